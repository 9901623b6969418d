/*
 * Checks mail settings and moves them between a TMailData and a section of an ini file. Recipients
 * and attachments are held as single texts in the record, and paired functions here split them
 * into lists and join them again. Passwords are encrypted on writing and decrypted on reading with
 * the same key. CheckMailSettings looks at what sending needs and ends with CheckMailData, the
 * length check that WriteMailData repeats before it touches the section.
 */
#include "mail-profile-backup/BuMailDlg.h"

#include "foundation/Crypt.h"
#include "foundation/StringUtils.h"
#include "platform/GetText.h"

#include <algorithm>

namespace sv {

namespace {

constexpr int MaxReadAttachments = 10;

QByteArray PasswordKey() {
  return UnscrambleKey(StoredPasswordKey);
}

// A stored ordinal up to Last; another value gives Default.
template <typename E> E EnumFromInt(int value, E Last, E Default = E(0)) {
  return value >= 0 && value <= int(Last) ? E(value) : Default;
}

} // namespace

void InitMailData(TMailData& AMailData) {
  AMailData = TMailData();
}

// Splits at every comma, with no quoting, and drops blank entries: "a, ,b" gives a and b. Marks
// before an address stay on the item; ReadRecipients takes them off.
QStringList RecipientList(const QString& Recipients) {
  QStringList result;
  for (const QString& item : Recipients.split(u',')) {
    const QString address = item.trimmed();
    if (!address.isEmpty()) result << address;
  }
  return result;
}

// Quoting keeps an item whole when AttachmentsList splits the text again: the items a b.txt and
// c.txt become "a b.txt",c.txt.
QString AttachmentsText(const QStringList& Items) {
  QStringList parts;
  for (const QString& item : Items)
    parts << QuoteIfContains(item, u" ,\"");
  return parts.join(u',');
}

// Walks the text once. Outside quotes a comma, blank or tab ends the item; inside them these
// characters belong to it. In a.txt, "b c.txt" the comma ends a.txt, the blank after it finds no
// item begun and adds nothing, and the quoted part becomes b c.txt.
QStringList AttachmentsList(const QString& Text) {
  QStringList result;
  QString item;
  bool quoted = false;
  bool any = false; // the item has begun (a quoted empty text counts)
  const auto finish = [&] {
    if (any && !item.isEmpty()) result << item;
    item.clear();
    any = false;
  };
  for (qsizetype i = 0; i < Text.size(); ++i) {
    const QChar c = Text[i];
    if (quoted) {
      if (c != u'"') {
        item += c;
      } else if (i + 1 < Text.size() && Text[i + 1] == u'"') {
        // A doubled quote inside quotes stands for one quote character, and the step past the
        // second keeps it from closing the item: "a""b" gives a"b.
        item += c;
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == u'"') {
      quoted = true;
      any = true;
    } else if (c == u',' || c == u' ' || c == u'\t') {
      finish();
    } else {
      item += c;
      any = true;
    }
  }
  // The last item has no separator after it, so it is added here. That also covers a quote left
  // open, which takes in the rest of the text.
  finish();
  return result;
}

QString CheckMailData(const TMailData& AMailData) {
  if (AMailData.Password.size() > MaxStoredMailPasswordLength)
    return _("The mail account password is too long: at most %1 characters can be stored.")
        .arg(MaxStoredMailPasswordLength);
  // The key is held as UTF-8, so it is converted back to be measured in characters: an "é" counts
  // as one, not as two bytes.
  if (QString::fromUtf8(AMailData.CryptKey).size() > MaxStoredMailPasswordLength)
    return _("The password of the log archive is too long: at most %1 characters can be stored.")
        .arg(MaxStoredMailPasswordLength);
  return {};
}

// The first character of an item may carry its check state: "#" is partially checked, "*"
// unchecked, and without a mark the initial state of TMailRecipient stays. Blanks after the mark
// are trimmed, and an item that is nothing but a mark is dropped.
std::vector<TMailRecipient> ReadRecipients(const QString& Recipients) {
  std::vector<TMailRecipient> result;
  for (const QString& item : RecipientList(Recipients)) {
    TMailRecipient r;
    r.Address = item;
    if (item.startsWith(u'#')) {
      r.State = Qt::PartiallyChecked;
      r.Address.remove(0, 1);
    } else if (item.startsWith(u'*')) {
      r.State = Qt::Unchecked;
      r.Address.remove(0, 1);
    }
    r.Address = r.Address.trimmed();
    if (!r.Address.isEmpty()) result.push_back(r);
  }
  return result;
}

// The reverse of ReadRecipients: the state goes back in front of the address as its mark, and
// entries with a blank address are left out.
QString RecipientsText(const std::vector<TMailRecipient>& Items) {
  QStringList parts;
  for (const TMailRecipient& r : Items) {
    if (r.Address.trimmed().isEmpty()) continue;
    const QString mark = r.State == Qt::PartiallyChecked ? QStringLiteral("#")
                         : r.State == Qt::Unchecked      ? QStringLiteral("*")
                                                         : QString();
    parts << mark + r.Address.trimmed();
  }
  return parts.join(u',');
}

bool SenderIsName(const QString& Sender) {
  return !Sender.contains(u'@');
}

// The first problem found is returned, so the order of the tests decides which message the user
// sees.
TMailCheckResult CheckMailSettings(const TMailData& AMailData) {
  if (AMailData.SMTP.trimmed().isEmpty())
    return {TMailCheck::mcNoServer, _("Please specify an SMTP server!")};
  if (AMailData.Username.trimmed().isEmpty()) return {TMailCheck::mcNoUser, _("Please specify a user name!")};
  if (ReadRecipients(AMailData.Recipients).empty())
    return {TMailCheck::mcNoRecipient, _("Please specify at least one recipient!")};
  // An empty sender holds no "@" either and so counts as a name, which makes a reply address
  // necessary.
  if (SenderIsName(AMailData.Sender) && !AMailData.ReplyTo.contains(u'@'))
    return {TMailCheck::mcNoReplyAddress, _("Please specify a valid reply address!")};
  if (const QString problem = CheckMailData(AMailData); !problem.isEmpty())
    return {TMailCheck::mcNotStorable, problem};
  return {};
}

void ReadMailData(const TMemIniFile& IniFile, const QString& Section, TMailData& AMailData) {
  const QByteArray key = PasswordKey();
  const auto text = [&](const char* ident) {
    return IniFile.ReadString(Section, QString::fromLatin1(ident), {});
  };
  const auto number = [&](const char* ident, int def) {
    return IniFile.ReadInteger(Section, QString::fromLatin1(ident), def);
  };
  // The reset comes first because the fallback for UseTLS below is the record's own initial
  // SecureMode.
  InitMailData(AMailData);
  AMailData.SMTP = text("SMTP");
  AMailData.Port = number("Port", 25);
  AMailData.Username = text("Username");
  AMailData.Password = DecryptText(key, text("Password"), false);
  AMailData.Sender = text("Sender");
  AMailData.ReplyTo = text("ReplyTo");
  AMailData.Recipients = text("Recipients");
  AMailData.Subject = text("Subject");
  AMailData.SecureMode = EnumFromInt(number("UseTLS", int(AMailData.SecureMode)), TSecTransfer::stImplicit,
                                     AMailData.SecureMode);
  AMailData.LogMode = EnumFromInt(number("AttachLog", 0), TMailMode::mmError);
  // SendLog counts only while AttachLog gives no mode. WriteMailData does not write it and erases
  // the section, so after a save AttachLog alone decides.
  if (AMailData.LogMode == TMailMode::mmNone && IniFile.ReadBool(Section, QStringLiteral("SendLog"), false))
    AMailData.LogMode = TMailMode::mmAlways;
  AMailData.ZipMode = EnumFromInt(number("AsZip", 0), TZipMode::zmEncrypt);
  AMailData.CryptKey = DecryptText(key, text("Encrypt"), false).toUtf8();
  // Encryption needs a key; when none was stored or it decrypts to nothing, the log is still
  // zipped, but without encryption.
  if (AMailData.ZipMode == TZipMode::zmEncrypt && AMailData.CryptKey.isEmpty())
    AMailData.ZipMode = TZipMode::zmYes;

  QStringList attachments;
  for (int i = 0; i < MaxReadAttachments; ++i) {
    QString value = IniFile.ReadString(Section, QStringLiteral("Attachment%1").arg(i), {});
    // Older files may hold an attachment still in the quotes of its comma text.
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"')) value = DequotedStr(value, u'"');
    if (!value.isEmpty()) attachments << value;
  }
  // Gaps in the numbering close up here: Attachment0 and Attachment2 become a text of two items,
  // which are written back as 0 and 1.
  AMailData.Attachments = AttachmentsText(attachments);
}

void WriteMailData(TMemIniFile& IniFile, const QString& Section, const TMailData& AMailData) {
  // Thrown before the section is erased, so a password that is too long leaves the stored settings
  // as they were.
  if (const QString problem = CheckMailData(AMailData); !problem.isEmpty()) throw EMailDataError(problem);
  const QByteArray key = PasswordKey();
  const auto text = [&](const char* ident, const QString& value) {
    IniFile.WriteString(Section, QString::fromLatin1(ident), value);
  };
  const auto number = [&](const char* ident, int value) {
    IniFile.WriteInteger(Section, QString::fromLatin1(ident), value);
  };
  // Erasing first removes keys that would not be overwritten: going from three attachments to one
  // would otherwise leave Attachment1 and Attachment2 to be read again.
  IniFile.EraseSection(Section);
  IniFile.SetPrivate(true);
  text("SMTP", AMailData.SMTP);
  number("Port", AMailData.Port);
  text("Username", AMailData.Username);
  text("Password", EncryptPadded(key, AMailData.Password, StoredPasswordPadLength, false));
  text("Sender", AMailData.Sender);
  text("ReplyTo", AMailData.ReplyTo);
  text("Recipients", AMailData.Recipients);
  text("Subject", AMailData.Subject);
  number("UseTLS", int(AMailData.SecureMode));
  number("AttachLog", int(AMailData.LogMode));
  number("AsZip", int(AMailData.ZipMode));
  text("Encrypt", EncryptPadded(key, QString::fromUtf8(AMailData.CryptKey), StoredPasswordPadLength, false));
  // Split by the rules of the comma text, so that a path holding a comma or a blank stays one attachment.
  int n = 0;
  // The byte array from toLatin1 lives until the call to text returns, so the pointer passed stays
  // valid for as long as it is used.
  for (const QString& item : AttachmentsList(AMailData.Attachments))
    text(QStringLiteral("Attachment%1").arg(n++).toLatin1().constData(), item);
}

} // namespace sv
