/*
 * Checks how mail settings travel between a TMailData value, an ini section and the text forms of
 * attachments and recipients. One test writes a section and lets Python's configparser read it;
 * another reads sections that configparser wrote, so the format is held to an independent
 * implementation in both directions. The other tests need no Python and cover the text forms, the
 * 64 character limit on stored passwords, the recipient marks and the order of the settings check.
 * Tests that name files take them from the temporary directory of MailDataTest.
 */
#include "mail-profile-backup/BuMailDlg.h"

#include "foundation/Crypt.h"
#include "foundation/IniFileUtils.h"
#include "tests/mail-profile-backup/IniPeer.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>

namespace sv {
namespace {

using test::TPeerKeys;

// The values strain the ini format: the password holds a semicolon, an equals sign, a quote, a
// hash, a percent sign and a non-ASCII letter, and one attachment path holds a comma. The result
// is both the value to write and the filled starting value for reads, where a field that
// ReadMailData leaves alone would keep its content from here and fail the comparison.
TMailData FullMailData() {
  TMailData m;
  m.SMTP = "smtp.example.org";
  m.Port = 587;
  m.Username = "ann@example.org";
  m.Password = "pa;ss=wörd \"#%";
  m.Sender = "Backup Ann";
  m.ReplyTo = "ann@example.org";
  m.Recipients = "ann@example.org,#boss@example.org,*off@example.org";
  m.Subject = "Backup %taskname% on %computername%";
  m.Attachments = AttachmentsText({"/home/ann/a,b.log", "/home/ann/My Files/c.txt", "/tmp/plain.txt"});
  m.CryptKey = "zip-key ü";
  m.SecureMode = TSecTransfer::stRequired;
  m.LogMode = TMailMode::mmError;
  m.ZipMode = TZipMode::zmEncrypt;
  return m;
}

// gtest builds a new fixture for each test, so no test sees files of another, and QTemporaryDir
// removes the directory at the end. A failed ASSERT in SetUp keeps the test body from running.
class MailDataTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
  QString File(const QString& name) const { return FDir.filePath(name); }
  QTemporaryDir FDir;
};

TEST_F(MailDataTest, DefaultsAndTextForms) {
  TMailData m = FullMailData();
  InitMailData(m);
  EXPECT_EQ(m, TMailData());
  EXPECT_EQ(m.Port, 25);
  // TLS where the server offers it, so that the password does not cross the network in clear.
  EXPECT_EQ(m.SecureMode, TSecTransfer::stExplicit);

  // Blanks around an item are trimmed and empty items dropped, but the leading # or * stays part
  // of the item; ReadRecipients is what turns it into a state.
  EXPECT_EQ(RecipientList(" a@x ,,#b@y,*c@z, "), (QStringList{"a@x", "#b@y", "*c@z"}));

  // An item is quoted only when it holds a blank, a comma or a quote, and a quote inside is
  // doubled. Each pair is checked in both directions, so the text must also split back into the
  // same items.
  const struct {
    QStringList items;
    QString text;
  } cases[] = {
      {{"/a.log", "/b.txt"}, "/a.log,/b.txt"},
      {{"/My Files/a.log"}, "\"/My Files/a.log\""},
      {{"/a,b.log", "/c"}, "\"/a,b.log\",/c"},
      {{"/say \"hi\".txt"}, "\"/say \"\"hi\"\".txt\""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AttachmentsText(c.items), c.text);
    EXPECT_EQ(AttachmentsList(c.text), c.items) << c.text.toStdString();
  }
  // Blanks outside quotes separate as commas do; empty items drop out.
  EXPECT_EQ(AttachmentsList("/a /b,,\"/c d\" "), (QStringList{"/a", "/b", "/c d"}));
}

// The section written here is what configparser reads, key by key in the written order; read back it gives
// the same settings, an attachment holding a comma included.
TEST_F(MailDataTest, WrittenSectionIsReadByConfigparserAndBackHere) {
  if (!test::HaveProgram("python3")) GTEST_SKIP() << "python3 missing";
  const TMailData m = FullMailData();
  {
    // With this umask a plainly created file would normally get mode 0644, so the 0600 expected
    // below must come from the writer and not from the environment.
    test::ScopedUmask umask(022);
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(File("task.buj"), false);
    ini.WriteString("Mail", "SendLog", "1"); // an old key: dropped by the writer
    // Only three attachments are written, so number 7 has to be removed; left in place, it would
    // come back as a fourth attachment on the next read.
    ini.WriteString("Mail", "Attachment7", "/old");
    WriteMailData(ini, "Mail", m);
    ini.UpdateFile();
  }
  // Any file that holds the mail password is its owner's only.
  EXPECT_EQ(test::FileMode(File("task.buj")), 0600);
  const TPeerKeys keys = test::PeerSection(test::PeerDump(File("task.buj")), "Mail");
  QStringList names;
  for (const auto& key : keys)
    names << key.first;
  // Comparing the whole list fixes the key order and also proves that SendLog and Attachment7 are
  // gone.
  EXPECT_EQ(names, (QStringList{"SMTP", "Port", "Username", "Password", "Sender", "ReplyTo", "Recipients",
                                "Subject", "UseTLS", "AttachLog", "AsZip", "Encrypt", "Attachment0",
                                "Attachment1", "Attachment2"}))
      << test::Show(keys);
  // Password and Encrypt are left out because their stored values are encrypted; the loop further
  // down checks them separately. The three modes are stored as numbers: stRequired, mmError and
  // zmEncrypt each become 2.
  const TPeerKeys expected = {{"SMTP", "smtp.example.org"},
                              {"Port", "587"},
                              {"Username", "ann@example.org"},
                              {"Sender", "Backup Ann"},
                              {"ReplyTo", "ann@example.org"},
                              {"Recipients", "ann@example.org,#boss@example.org,*off@example.org"},
                              {"Subject", "Backup %taskname% on %computername%"},
                              {"UseTLS", "2"},
                              {"AttachLog", "2"},
                              {"AsZip", "2"},
                              {"Attachment0", "/home/ann/a,b.log"},
                              {"Attachment1", "/home/ann/My Files/c.txt"},
                              {"Attachment2", "/tmp/plain.txt"}};
  for (const auto& key : expected)
    EXPECT_TRUE(keys.contains(key)) << key.first.toStdString() << "\n" << test::Show(keys);
  // The passwords are stored encrypted, never in plain text.
  for (const auto& key : keys) {
    if (key.first != "Password" && key.first != "Encrypt") continue;
    EXPECT_FALSE(key.second.isEmpty());
    EXPECT_FALSE(key.second.contains("wörd") || key.second.contains("zip-key"));
  }

  TMailData back;
  ReadMailData(TUnicodeIniFile::CreateForRead(File("task.buj")), "Mail", back);
  EXPECT_EQ(back, m);
  EXPECT_EQ(AttachmentsList(back.Attachments).first(), "/home/ann/a,b.log");
}

// Files written by others (configparser, UTF-16LE with BOM and CRLF), with the old keys this reader still
// understands.
TEST_F(MailDataTest, SectionsWrittenByConfigparserAreRead) {
  if (!test::HaveProgram("python3")) GTEST_SKIP() << "python3 missing";
  // The same key that protects stored passwords, so that the cases can hand the reader values
  // encrypted outside WriteMailData.
  const QByteArray key = UnscrambleKey(StoredPasswordKey);
  TPeerKeys many;
  // Numbers 0 to 11 with an empty number 3: the reader stops after number 9 and skips the gap,
  // which leaves nine paths from /f0 to /f9 without /f3.
  for (int i = 0; i < 12; ++i)
    many.append({QString("Attachment%1").arg(i), i == 3 ? QString() : QString("/f%1").arg(i)});
  const struct {
    const char* what;
    TPeerKeys keys;
    TMailData expected;
  } cases[] = {
      {"empty section", {}, TMailData()},
      {"no TLS, as stored",
       {{"UseTLS", "0"}},
       [] {
         TMailData m;
         m.SecureMode = TSecTransfer::stNone;
         return m;
       }()},
      {"old SendLog without AttachLog",
       {{"SMTP", "s"}, {"SendLog", "1"}},
       [] {
         TMailData m;
         m.SMTP = "s";
         m.LogMode = TMailMode::mmAlways;
         return m;
       }()},
      {"SendLog beside AttachLog",
       {{"SendLog", "1"}, {"AttachLog", "2"}},
       [] {
         // When both keys are present AttachLog decides: 2 gives mmError, although SendLog alone
         // would give mmAlways.
         TMailData m;
         m.LogMode = TMailMode::mmError;
         return m;
       }()},
      {"encrypted zip without its password",
       {{"AsZip", "2"}, {"Encrypt", ""}},
       [] {
         // Without a stored zip password encryption is not possible, so mode 2 falls back to the
         // plain zip mode.
         TMailData m;
         m.ZipMode = TZipMode::zmYes;
         return m;
       }()},
      {"encrypted zip with its password",
       {{"AsZip", "2"},
        {"Encrypt", EncryptPadded(key, "k", 64, false)},
        {"Password", EncryptPadded(key, "p", 64, false)}},
       [] {
         TMailData m;
         m.ZipMode = TZipMode::zmEncrypt;
         m.CryptKey = "k";
         m.Password = "p";
         return m;
       }()},
      {"only ten attachments, empty ones skipped, old quotes removed", many + TPeerKeys{{"Attachment2", ""}},
       [] {
         TMailData m;
         m.Attachments = "/f0,/f1,/f2,/f4,/f5,/f6,/f7,/f8,/f9";
         return m;
       }()},
      {"values out of range",
       {{"UseTLS", "7"}, {"AttachLog", "-1"}, {"AsZip", "x"}, {"Port", "465"}},
       [] {
         // Numbers outside the range and text that is no number leave the defaults in place, while
         // the valid port in the same section is still taken.
         TMailData m;
         m.Port = 465;
         return m;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The first value of a repeated key wins, so the empty Attachment2 appended to the list of
    // twelve is dropped here and /f2 stays in the expected text.
    TPeerKeys keys;
    for (const auto& k : c.keys) // configparser refuses a key twice
      if (std::none_of(keys.begin(), keys.end(), [&](const auto& e) { return e.first == k.first; }))
        keys.append(k);
    test::PeerWrite(File("peer.buj"), {{"Global", {{"Note", "x"}}}, {"Mail", keys}});
    // Starts from filled settings, so the empty section passes only if the reader resets the
    // fields it finds no key for.
    TMailData read = FullMailData();
    ReadMailData(TUnicodeIniFile::CreateForRead(File("peer.buj")), "Mail", read);
    EXPECT_EQ(read, c.expected);
  }
  // An attachment stored in the quotes of its comma text comes back without them.
  test::PeerWrite(File("quoted.buj"), {{"Mail", {{"Attachment0", "\"/My Files/a.log\""}}}});
  TMailData read;
  ReadMailData(TUnicodeIniFile::CreateForRead(File("quoted.buj")), "Mail", read);
  EXPECT_EQ(AttachmentsList(read.Attachments), QStringList{"/My Files/a.log"});
}

// A password longer than the stored form holds is refused before anything changes; one that fits exactly
// comes back whole.
TEST_F(MailDataTest, PasswordsThatDoNotFitAreRefusedNotCut) {
  TMemIniFile ini(File("task.buj"));
  ini.WriteString("Mail", "SMTP", "old");
  TMailData m;
  m.SMTP = "new";
  // One character over the limit of 64.
  m.Password = QString(65, 'p');
  EXPECT_FALSE(CheckMailData(m).isEmpty());
  try {
    WriteMailData(ini, "Mail", m);
    ADD_FAILURE() << "no error";
  } catch (const EMailDataError& e) {
    EXPECT_TRUE(e.Message().contains("64")) << e.Message().toStdString();
  }
  // SMTP still has its old value, so the length check must run before the first key is written;
  // otherwise a refused save would leave a half changed section.
  EXPECT_EQ(ini.ReadString("Mail", "SMTP", ""), "old");

  // With the password emptied, only the zip key can cause the next refusal.
  m.Password.clear();
  m.CryptKey = QByteArray(65, 'k');
  EXPECT_THROW(WriteMailData(ini, "Mail", m), EMailDataError);

  // The limit counts characters for the password: 63 plus one is 64 and passes, although UTF-8
  // needs two bytes for the last letter and so 65 in all.
  m.Password = QString(63, 'p') + "ß"; // 64 characters, 65 bytes
  m.CryptKey = QByteArray(64, 'k');
  EXPECT_TRUE(CheckMailData(m).isEmpty());
  WriteMailData(ini, "Mail", m);
  TMailData back;
  ReadMailData(ini, "Mail", back);
  EXPECT_EQ(back.Password, m.Password);
  EXPECT_EQ(back.CryptKey, m.CryptKey);
}

// The recipient list's marks become states and come back as they were; empty items and blanks vanish.
TEST(MailRecipientsTest, MarksBecomeStatesAndComeBack) {
  // No mark means Checked, # PartiallyChecked and * Unchecked. The written text is the tidy form
  // and may differ from the input: in the third case the blank after the star goes, and a # with
  // no address behind it yields no item.
  struct Case {
    QString text;
    std::vector<TMailRecipient> items;
    QString written;
  } cases[] = {
      {"a@x.org,#b@x.org,*c@x.org",
       {{"a@x.org", Qt::Checked}, {"b@x.org", Qt::PartiallyChecked}, {"c@x.org", Qt::Unchecked}},
       "a@x.org,#b@x.org,*c@x.org"},
      {",a@x.org,, ,#b@x.org,",
       {{"a@x.org", Qt::Checked}, {"b@x.org", Qt::PartiallyChecked}},
       "a@x.org,#b@x.org"},
      {" * c@x.org , # ", {{"c@x.org", Qt::Unchecked}}, "*c@x.org"},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(ReadRecipients(c.text), c.items);
    EXPECT_EQ(RecipientsText(c.items), c.written);
  }
}

// The check finds the first thing to mend, in the order server, user, recipients, reply address, storage.
TEST(MailCheckTest, FirstProblemInOrder) {
  // Complete settings that each case damages. The only recipient carries a star, so an unticked
  // address is enough to pass, and the sender is a plain name, which makes the reply address
  // necessary.
  TMailData ok;
  ok.SMTP = "smtp.x.org";
  ok.Username = "ann";
  ok.Recipients = "*a@x.org";
  ok.Sender = "Backup";
  ok.ReplyTo = "b@x.org";
  struct Case {
    const char* name;
    std::function<void(TMailData&)> change;
    TMailCheck check;
  } cases[] = {
      {"complete", [](TMailData&) {}, TMailCheck::mcOk},
      {"an address as sender needs no reply address",
       [](TMailData& d) {
         d.Sender = "ops@x.org";
         d.ReplyTo.clear();
       },
       TMailCheck::mcOk},
      {"no server comes first",
       [](TMailData& d) {
         d.SMTP = " ";
         d.Username.clear();
       },
       TMailCheck::mcNoServer},
      {"no user", [](TMailData& d) { d.Username.clear(); }, TMailCheck::mcNoUser},
      {"only empty recipients", [](TMailData& d) { d.Recipients = ", ,"; }, TMailCheck::mcNoRecipient},
      {"name with a reply text that is no address", [](TMailData& d) { d.ReplyTo = "desk"; },
       TMailCheck::mcNoReplyAddress},
      {"name and no reply-to", [](TMailData& d) { d.ReplyTo.clear(); }, TMailCheck::mcNoReplyAddress},
      {"password too long to store", [](TMailData& d) { d.Password = QString(65, u'p'); },
       TMailCheck::mcNotStorable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMailData d = ok;
    c.change(d);
    const TMailCheckResult r = CheckMailSettings(d);
    EXPECT_EQ(r.Check, c.check);
    // The text is empty exactly when the check passes, so a caller may test either one.
    EXPECT_EQ(r.Text.isEmpty(), c.check == TMailCheck::mcOk);
  }
}

} // namespace
} // namespace sv
