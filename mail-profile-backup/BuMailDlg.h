#pragma once
// The settings of the mail notice the main backup program sends after a run: when to send, to whom, how, and
// what to attach; their text forms and their section in a task file.

#include "foundation/MemIniFile.h"
#include "platform/Exceptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace sv {

// How a mail connection is secured; the ordinals are stored in task files.
enum class TSecTransfer {
  stNone,     // no TLS
  stExplicit, // TLS when the server offers it
  stRequired, // TLS required, started explicitly
  stImplicit  // TLS from the start of the connection
};

// When mails are sent, and when the log is attached; stored as the ordinal.
enum class TMailMode {
  mmNone,   // never
  mmAlways, // always (a recipient's mark may still hold it back)
  mmError   // only when errors occurred
};

// How an attached log is packed.
enum class TZipMode { zmNo, zmYes, zmEncrypt };

struct TMailData {
  QString SMTP;        // server name
  QString Username;    // account name
  QString Password;    // account password, plain in memory
  QString Sender;      // an address, or a display name when it holds no "@"
  QString ReplyTo;     // reply-to address
  QString Recipients;  // "a@x,#b@y,*c@z": "#" only on errors, "*" never (kept in the list)
  QString Subject;     // may hold placeholders
  QString Attachments; // further attachments as one comma text (AttachmentsText)
  QByteArray CryptKey; // password of the encrypted log archive (UTF-8)
  int Port = 25;
  // New settings use TLS where the server offers it: without, the password crosses the network in clear.
  TSecTransfer SecureMode = TSecTransfer::stExplicit;
  TMailMode LogMode = TMailMode::mmNone; // when the log is attached
  TZipMode ZipMode = TZipMode::zmNo;

  bool operator==(const TMailData&) const = default;
};

// A mail setting that cannot be stored as it is.
class EMailDataError : public Exception {
 public:
  using Exception::Exception;
};

// All strings empty, port 25, TLS when the server offers it, no log attached, not packed.
void InitMailData(TMailData& AMailData);

// The recipients of a list, blanks trimmed, empty items left out; each keeps its mark ("#", "*").
QStringList RecipientList(const QString& Recipients);

// The comma text of a list of attachments: items joined with ","; an item holding a blank, a comma or a
// double quote is enclosed in double quotes (inner ones doubled).
QString AttachmentsText(const QStringList& Items);
// The list back from such a text: commas and blanks outside quotes separate items, quotes are removed, empty
// items are left out.
QStringList AttachmentsList(const QString& Text);

// The longest password the stored form holds, in characters.
inline constexpr int MaxStoredMailPasswordLength = 64;
// Empty when the settings can be stored; else the message that tells the user what to change (a password
// longer than the stored form holds is refused, never cut).
QString CheckMailData(const TMailData& AMailData);

// One recipient as the settings dialog shows it: checked gets a mail in any case, partially checked ("#")
// only when errors occurred, unchecked ("*") none.
struct TMailRecipient {
  QString Address;
  Qt::CheckState State = Qt::Checked;
  bool operator==(const TMailRecipient&) const = default;
};
// The recipients of a list with their marks taken off into the state; empty items are left out.
std::vector<TMailRecipient> ReadRecipients(const QString& Recipients);
// The list back: the addresses in order, each with its mark, joined with ",".
QString RecipientsText(const std::vector<TMailRecipient>& Items);

// What the settings check before saving or sending found first.
enum class TMailCheck {
  mcOk,
  mcNoServer,       // no server
  mcNoUser,         // no user name
  mcNoRecipient,    // the list has no recipient
  mcNoReplyAddress, // the sender is a name and the reply-to text is no address
  mcNotStorable     // CheckMailData refuses the settings (a password too long to store)
};
struct TMailCheckResult {
  TMailCheck Check = TMailCheck::mcOk;
  QString Text; // the message for the user; empty for mcOk
};
// A sender without "@" is a display name; the mail then goes out from the reply-to address.
bool SenderIsName(const QString& Sender);
// The check in the order the user should mend things: server, user name, recipients, reply address, then
// whether the settings can be stored.
TMailCheckResult CheckMailSettings(const TMailData& AMailData);

// Reads the section: missing keys give the defaults of InitMailData; stored passwords are decrypted; an old
// SendLog=1 without AttachLog means the log is always attached; an encrypted archive without its password is
// packed without encryption; Attachment0 to Attachment9 give the attachments.
void ReadMailData(const TMemIniFile& IniFile, const QString& Section, TMailData& AMailData);
// Replaces the section by the settings (passwords encrypted, one key per attachment, numbered from 0), and
// marks the file private, as it now holds the mail password. Raises EMailDataError with the text of
// CheckMailData, before anything is changed, when they cannot be stored.
void WriteMailData(TMemIniFile& IniFile, const QString& Section, const TMailData& AMailData);

} // namespace sv
