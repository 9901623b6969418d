// The mail notice settings dialog driven as a user would, with its small dialogs and questions scripted:
// settings in and out through the task file's section, the check before OK and Test, the recipients and
// their conditions, the TLS choice and the port, the encrypted log, the attachment limit, the histories in
// the settings file, the keyboard, and the test mail against python3's aiosmtpd.
#include "mail-profile-backup/BuMailDlgForm.h"

#include "dialogs/EditHistListDlg.h"
#include "dialogs/HListBox.h"
#include "dialogs/InpText.h"
#include "dialogs/KtButtons.h"
#include "dialogs/NewPwdDlg.h"
#include "dialogs/NumberEd.h"
#include "dialogs/ShowMemo.h"
#include "dialogs/StatWind.h"
#include "foundation/BuConsts.h"
#include "foundation/MemIniFile.h"
#include "mail-profile-backup/MailTestDlg.h"
#include "mail-profile-backup/qMailer10.h"
#include "tests/dialogs/ModalDriver.h"
#include "tests/mail-profile-backup/SmtpPeer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <deque>

namespace sv {
namespace {

TMailData FullMailData() {
  TMailData m;
  m.SMTP = "smtp.example.org";
  m.Port = 587;
  m.Username = "ann@example.org";
  m.Password = "pa;ss=wörd";
  m.Sender = "Backup Ann";
  m.ReplyTo = "ann@example.org";
  m.Recipients = "ann@example.org,#boss@example.org,*off@example.org";
  m.Subject = "Backup %taskname%";
  m.Attachments = AttachmentsText({"/home/ann/a,b.log", "/home/ann/My Files/c.txt"});
  m.CryptKey = "zip-key ü";
  m.SecureMode = TSecTransfer::stRequired;
  m.LogMode = TMailMode::mmError;
  m.ZipMode = TZipMode::zmEncrypt;
  return m;
}

// Scripted answers of the small dialogs; each records what it was asked.
struct ScriptedInputs {
  std::deque<std::optional<QString>> texts;     // InputText: nullopt = Cancel
  std::deque<std::optional<QString>> passwords; // NewPassword: nullopt = Cancel
  QStringList files;                            // SelectFiles
  QStringList asked;                            // the titles, in order
  int fileDialogs = 0;

  void Install(TMailDialog& d) {
    d.Inputs().InputText = [this](const QPoint&, const QString& title, const QString&, QString& text,
                                  QStringList* history) {
      asked << title;
      if (texts.empty()) return false;
      const auto answer = texts.front();
      texts.pop_front();
      if (!answer) return false;
      text = *answer;
      if (history != nullptr) history->prepend(text);
      return true;
    };
    d.Inputs().NewPassword = [this](const QPoint&, const QString& title, QString& pwd, bool, bool, int) {
      asked << title;
      if (passwords.empty()) return false;
      const auto answer = passwords.front();
      passwords.pop_front();
      if (!answer) return false;
      pwd = *answer;
      return true;
    };
    d.Inputs().SelectFiles = [this](const QString& title, const QString&) {
      asked << title;
      ++fileDialogs;
      return files;
    };
  }
};

// The status window of a test mail while it is shown.
TStatusWindow* StatusWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* status = qobject_cast<TStatusWindow*>(w); status != nullptr && status->isVisible())
      return status;
  return nullptr;
}

// A click on the round mark of a radio button: its text may end before the middle of a wide button, and a
// click there misses.
void ClickRadio(QAbstractButton* Button) {
  QTest::mouseClick(Button, Qt::LeftButton, {}, QPoint(Button->height() / 2, Button->height() / 2));
}

class MailDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    inputs.Install(dialog);
    dialog.SetPrompt(&prompt);
  }
  void Show() {
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  }
  QStringList Asked() const {
    QStringList texts;
    for (const TMessageRequest& r : prompt.Asked)
      texts << r.Text;
    return texts;
  }

  QTemporaryDir FDir;
  TMailDialog dialog;
  TScriptedPrompt prompt;
  ScriptedInputs inputs;
};

// Settings read from a task file's section come out of the form unchanged and are written back the same;
// the recipients' marks become the items' states.
TEST_F(MailDialogTest, SettingsPassThroughTheFormUnchanged) {
  const QString file = FDir.filePath(QStringLiteral("task.buj"));
  {
    TMemIniFile ini(file);
    WriteMailData(ini, QStringLiteral("Mail"), FullMailData());
    ini.UpdateFile();
  }
  TMailData read;
  ReadMailData(TMemIniFile(file), QStringLiteral("Mail"), read);
  for (const TMailMode mode : {TMailMode::mmNone, TMailMode::mmAlways, TMailMode::mmError}) {
    dialog.LoadSettings(nullptr, QStringLiteral("Mail profile: default"), read, mode);
    EXPECT_EQ(dialog.Settings(), FullMailData());
    EXPECT_EQ(dialog.Mode(), mode);
  }
  ASSERT_EQ(dialog.lbRecipients->count(), 3);
  EXPECT_EQ(dialog.lbRecipients->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(dialog.lbRecipients->item(1)->checkState(), Qt::PartiallyChecked);
  EXPECT_EQ(dialog.lbRecipients->item(1)->text(), QStringLiteral("boss@example.org"));
  EXPECT_EQ(dialog.lbRecipients->item(2)->checkState(), Qt::Unchecked);
  EXPECT_EQ(dialog.lbRecipients->item(2)->toolTip(), QStringLiteral("No mails are sent to this recipient"));
  EXPECT_EQ(dialog.lbAttach->count(), 2);
  EXPECT_EQ(dialog.lbAttach->item(0)->text(), QStringLiteral("/home/ann/a,b.log"));
  EXPECT_EQ(dialog.cbSecure->currentIndex(), 2);
  EXPECT_EQ(dialog.edPort->Value(), 587);
  EXPECT_EQ(dialog.edtSmtpPwd->text(), QString(10, QChar(0x25CF)));
  EXPECT_TRUE(dialog.rbLogErrors->isChecked());
  EXPECT_TRUE(dialog.rgZip->isEnabled());
  EXPECT_EQ(dialog.lbTask->text(), QStringLiteral("Mail profile: default"));

  // Empty items between and after commas are not recipients.
  TMailData sparse = FullMailData();
  sparse.Recipients = QStringLiteral(",a@x.org,, ,#b@x.org,");
  dialog.LoadSettings(nullptr, {}, sparse, TMailMode::mmNone);
  EXPECT_EQ(dialog.lbRecipients->count(), 2);
  EXPECT_EQ(dialog.Settings().Recipients, QStringLiteral("a@x.org,#b@x.org"));
  // The archive password goes out only with encrypted packing.
  dialog.rgZipButtons->button(1)->setChecked(true);
  EXPECT_TRUE(dialog.Settings().CryptKey.isEmpty());
}

// OK and Test run the check in its order; a failure tells what to mend, moves the focus there and keeps
// the dialog open.
TEST_F(MailDialogTest, TheCheckKeepsTheDialogOpenAndPointsAtTheField) {
  struct Case {
    const char* name;
    QString server, user, recipients, sender, reply;
    QString message;
    const char* focus;
  } cases[] = {
      {"no server", "", "ann", "a@x.org", "Backup", "b@x.org", "Please specify an SMTP server!", "edServer"},
      {"no user", "smtp.x.org", "  ", "a@x.org", "Backup", "b@x.org", "Please specify a user name!",
       "edUsername"},
      {"name and no reply address", "smtp.x.org", "ann", "a@x.org", "Backup", "nowhere",
       "Please specify a valid reply address!", "edReply"},
      {"name without reply address", "smtp.x.org", "ann", "a@x.org", "Backup", "",
       "Please specify a valid reply address!", "edReply"},
  };
  Show();
  TqMailer mailer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMailData d;
    d.SMTP = c.server;
    d.Username = c.user;
    d.Recipients = c.recipients;
    d.Sender = c.sender;
    d.ReplyTo = c.reply;
    dialog.LoadSettings(&mailer, {}, d, TMailMode::mmAlways);
    for (TKtButton* button : {dialog.OKBtn, dialog.btnTest}) {
      prompt.Asked.clear();
      QTest::mouseClick(button, Qt::LeftButton);
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(Asked(), QStringList{c.message});
      ASSERT_NE(QApplication::focusWidget(), nullptr);
      const QWidget* focus = QApplication::focusWidget();
      EXPECT_TRUE(focus->objectName() == QLatin1String(c.focus) ||
                  focus->parentWidget()->objectName() == QLatin1String(c.focus))
          << focus->objectName().toStdString();
    }
    // Nothing was sent: the mailer was never filled.
    EXPECT_TRUE(mailer.Host().isEmpty());
  }
  // An address as sender needs no reply address.
  TMailData d;
  d.SMTP = "smtp.x.org";
  d.Username = "ann";
  d.Recipients = "a@x.org";
  d.Sender = "ops@x.org";
  dialog.LoadSettings(&mailer, {}, d, TMailMode::mmAlways);
  prompt.Asked.clear();
  QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
  EXPECT_TRUE(prompt.Asked.isEmpty());
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// Without a recipient the check opens the input of a new one; a password too long to store is refused
// before the dialog closes.
TEST_F(MailDialogTest, TheCheckAsksForAMissingRecipientAndRefusesAnUnstorablePassword) {
  Show();
  TMailData d = FullMailData();
  d.Recipients.clear();
  dialog.LoadSettings(nullptr, {}, d, TMailMode::mmAlways);
  inputs.texts.push_back(QStringLiteral("new@x.org"));
  QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
  EXPECT_EQ(Asked(), QStringList{"Please specify at least one recipient!"});
  EXPECT_EQ(inputs.asked, QStringList{"New mail recipient"});
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.Settings().Recipients, QStringLiteral("new@x.org"));

  inputs.passwords.push_back(QString(65, u'x'));
  QTest::mouseClick(dialog.bbPassword, Qt::LeftButton);
  EXPECT_EQ(dialog.edtSmtpPwd->text().size(), 65);
  prompt.Asked.clear();
  QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
  EXPECT_TRUE(dialog.isVisible());
  ASSERT_EQ(prompt.Asked.size(), 1);
  EXPECT_TRUE(prompt.Asked[0].Text.contains(QStringLiteral("too long")));
  // A password dialog closed with Cancel leaves the password as it was.
  QTest::mouseClick(dialog.bbPassword, Qt::LeftButton);
  EXPECT_EQ(dialog.MailPassword(), QString(65, u'x'));
}

// Adding, editing and removing recipients; the state is kept through an edit, an address is not added
// twice, and removing asks first and selects the neighbour.
TEST_F(MailDialogTest, RecipientsAreAddedEditedAndRemoved) {
  Show();
  TMailData d = FullMailData();
  dialog.LoadSettings(nullptr, {}, d, TMailMode::mmAlways);
  inputs.texts = {QStringLiteral("new@x.org"), QStringLiteral("BOSS@example.org"), std::nullopt};
  QTest::mouseClick(dialog.bbAddRecipient, Qt::LeftButton);
  QTest::mouseClick(dialog.bbAddRecipient, Qt::LeftButton);
  QTest::mouseClick(dialog.bbAddRecipient, Qt::LeftButton);
  EXPECT_EQ(dialog.Settings().Recipients,
            QStringLiteral("ann@example.org,#boss@example.org,*off@example.org,new@x.org"));
  // The address entered goes to the top of the address history.
  EXPECT_EQ(dialog.AddressHistory().value(0), QStringLiteral("BOSS@example.org"));
  EXPECT_EQ(dialog.lbRecipients->currentRow(), 1);

  inputs.texts = {QStringLiteral("chief@example.org")};
  const QRect second = dialog.lbRecipients->visualItemRect(dialog.lbRecipients->item(1));
  // A double click begins with a press, which the list needs to know the item.
  QTest::mouseClick(dialog.lbRecipients->viewport(), Qt::LeftButton, {}, second.center());
  QTest::mouseDClick(dialog.lbRecipients->viewport(), Qt::LeftButton, {}, second.center());
  EXPECT_EQ(inputs.asked.last(), QStringLiteral("Edit mail recipient"));
  EXPECT_EQ(dialog.Settings().Recipients,
            QStringLiteral("ann@example.org,#chief@example.org,*off@example.org,new@x.org"));

  // No, then Yes.
  dialog.lbRecipients->setCurrentRow(3);
  prompt.Answer(mrNo);
  prompt.Answer(mrYes);
  QTest::mouseClick(dialog.bbRemoveRecipient, Qt::LeftButton);
  EXPECT_EQ(dialog.lbRecipients->count(), 4);
  QTest::mouseClick(dialog.bbRemoveRecipient, Qt::LeftButton);
  EXPECT_EQ(dialog.lbRecipients->count(), 3);
  EXPECT_EQ(dialog.lbRecipients->currentRow(), 2);
  EXPECT_EQ(prompt.Asked.last().Text, QStringLiteral("Remove recipient:\nnew@x.org\nfrom list?"));

  // The check box cycles through the three conditions, and the hint follows.
  QListWidgetItem* first = dialog.lbRecipients->item(0);
  dialog.lbRecipients->setCurrentItem(first);
  QTest::keyClick(dialog.lbRecipients, Qt::Key_Space);
  EXPECT_NE(first->checkState(), Qt::Checked);
  EXPECT_NE(first->toolTip(), QStringLiteral("This recipient will receive a mail in any case"));
}

// Choosing "Always (implicit)" sets port 465, another entry 25; choosing the entry already chosen leaves a
// port typed by hand alone.
TEST_F(MailDialogTest, TheTlsChoiceSetsThePortOnlyWhenItChanges) {
  Show();
  dialog.LoadSettings(nullptr, {}, FullMailData(), TMailMode::mmAlways);
  dialog.cbSecure->setFocus();
  QTest::keyClick(dialog.cbSecure, Qt::Key_End);
  EXPECT_EQ(dialog.cbSecure->currentIndex(), 3);
  EXPECT_EQ(dialog.edPort->Value(), 465);
  dialog.edPort->SetValue(2465);
  dialog.SecureModeChosen(3);
  EXPECT_EQ(dialog.edPort->Value(), 2465);
  QTest::keyClick(dialog.cbSecure, Qt::Key_Home);
  EXPECT_EQ(dialog.edPort->Value(), 25);
  EXPECT_EQ(dialog.Settings().SecureMode, TSecTransfer::stNone);
}

// New settings use TLS where the server offers it; whenever the chosen connection may carry the password
// unencrypted, the dialog says so, and the note follows the choice and the password as the user changes them.
TEST_F(MailDialogTest, ThePasswordIsNeverSentInClearWithoutTheDialogSayingSo) {
  Show();
  TMailData fresh;
  InitMailData(fresh);
  dialog.LoadSettings(nullptr, {}, fresh, TMailMode::mmNone);
  EXPECT_EQ(dialog.cbSecure->currentIndex(), int(TSecTransfer::stExplicit));
  // No password yet: nothing to warn of.
  EXPECT_TRUE(dialog.lbPlainPassword->isHidden());
  inputs.passwords.push_back(QStringLiteral("secret-password"));
  QTest::mouseClick(dialog.bbPassword, Qt::LeftButton);
  ASSERT_EQ(dialog.MailPassword(), QStringLiteral("secret-password"));
  EXPECT_FALSE(dialog.lbPlainPassword->isHidden());
  EXPECT_TRUE(dialog.lbPlainPassword->text().contains("unencrypted where the server offers no TLS"));

  const struct {
    int key; // the key pressed on the choice, from the one before
    TSecTransfer mode;
    const char* note; // empty: none shown
  } steps[] = {
      {Qt::Key_Home, TSecTransfer::stNone, "The password is sent unencrypted over the network."},
      {Qt::Key_Down, TSecTransfer::stExplicit, "unencrypted where the server offers no TLS"},
      {Qt::Key_Down, TSecTransfer::stRequired, ""},
      {Qt::Key_Down, TSecTransfer::stImplicit, ""},
      {Qt::Key_Home, TSecTransfer::stNone, "The password is sent unencrypted over the network."},
  };
  dialog.cbSecure->setFocus();
  for (const auto& step : steps) {
    SCOPED_TRACE(int(step.mode));
    QTest::keyClick(dialog.cbSecure, Qt::Key(step.key));
    ASSERT_EQ(dialog.Settings().SecureMode, step.mode);
    EXPECT_EQ(dialog.lbPlainPassword->isHidden(), QString(step.note).isEmpty());
    EXPECT_TRUE(dialog.lbPlainPassword->text().contains(step.note))
        << dialog.lbPlainPassword->text().toStdString();
  }
  // Settings loaded with a secure connection show no note; with none and a password they do.
  TMailData stored = FullMailData();
  dialog.LoadSettings(nullptr, {}, stored, TMailMode::mmNone);
  EXPECT_TRUE(dialog.lbPlainPassword->isHidden());
  stored.SecureMode = TSecTransfer::stNone;
  dialog.LoadSettings(nullptr, {}, stored, TMailMode::mmNone);
  EXPECT_FALSE(dialog.lbPlainPassword->isHidden());
}

// The log's packing: off while the log is never attached; "Encrypted" asks for the password, and without
// one the choice goes back, so that no log leaves unencrypted under an "Encrypted" setting.
TEST_F(MailDialogTest, EncryptedPackingNeedsItsPassword) {
  Show();
  TMailData d = FullMailData();
  d.LogMode = TMailMode::mmNone;
  d.ZipMode = TZipMode::zmYes;
  d.CryptKey.clear();
  dialog.LoadSettings(nullptr, {}, d, TMailMode::mmAlways);
  EXPECT_FALSE(dialog.rgZip->isEnabled());
  ClickRadio(dialog.rbLogAlways);
  EXPECT_TRUE(dialog.rgZip->isEnabled());

  QAbstractButton* encrypted = dialog.rgZipButtons->button(2);
  inputs.passwords = {std::nullopt, QStringLiteral("archive-pass")};
  ClickRadio(encrypted);
  EXPECT_EQ(inputs.asked, QStringList{"File encryption"});
  EXPECT_EQ(dialog.Settings().ZipMode, TZipMode::zmYes);
  ClickRadio(encrypted);
  EXPECT_EQ(dialog.Settings().ZipMode, TZipMode::zmEncrypt);
  EXPECT_EQ(dialog.Settings().CryptKey, QByteArray("archive-pass"));
  // Cancelled with a password already set: it stays encrypted with that password.
  ClickRadio(dialog.rgZipButtons->button(0));
  ClickRadio(encrypted);
  EXPECT_EQ(dialog.Settings().ZipMode, TZipMode::zmEncrypt);
  EXPECT_EQ(dialog.Settings().CryptKey, QByteArray("archive-pass"));
}

// At most ten attachments: a choice of more adds what fits and says so; a full list opens no file dialog.
TEST_F(MailDialogTest, AttachmentsStopAtTen) {
  Show();
  TMailData d = FullMailData();
  d.Attachments.clear();
  dialog.LoadSettings(nullptr, {}, d, TMailMode::mmAlways);
  for (int i = 0; i < 12; ++i)
    inputs.files << QStringLiteral("/data/file %1.txt").arg(i);
  QTest::mouseClick(dialog.bbAddAttach, Qt::LeftButton);
  EXPECT_EQ(dialog.lbAttach->count(), MaxMailAttachments);
  ASSERT_EQ(prompt.Asked.size(), 1);
  EXPECT_TRUE(prompt.Asked[0].Text.startsWith(QStringLiteral("The maximum number of attachments is 10!")));
  QTest::mouseClick(dialog.bbAddAttach, Qt::LeftButton);
  EXPECT_EQ(inputs.fileDialogs, 1);
  EXPECT_EQ(prompt.Asked.last().Text, QStringLiteral("The maximum number of attachments is 10!"));
  // Stored and read back, all ten come back whole.
  TMemIniFile ini(FDir.filePath(QStringLiteral("t.buj")));
  WriteMailData(ini, QStringLiteral("Mail"), dialog.Settings());
  TMailData back;
  ReadMailData(ini, QStringLiteral("Mail"), back);
  EXPECT_EQ(AttachmentsList(back.Attachments), inputs.files.mid(0, 10));

  // Removing the selected ones asks first; editing with none selected adds one (no room now).
  dialog.lbAttach->clearSelection();
  dialog.lbAttach->item(0)->setSelected(true);
  dialog.lbAttach->item(5)->setSelected(true);
  prompt.Answer(mrYes);
  QTest::mouseClick(dialog.bbRemoveAttach, Qt::LeftButton);
  EXPECT_EQ(dialog.lbAttach->count(), 8);
  dialog.lbAttach->clearSelection();
  inputs.texts = {QStringLiteral("/data/typed.txt")};
  QTest::mouseClick(dialog.bbEditAttach, Qt::LeftButton);
  EXPECT_EQ(inputs.asked.last(), QStringLiteral("Add attachment"));
  EXPECT_EQ(dialog.lbAttach->item(8)->text(), QStringLiteral("/data/typed.txt"));
}

// The keyboard: Escape leaves the settings as they were, Enter takes the edits; sender and reply-to go to
// the top of the address history, which is stored in the settings file with the field histories.
TEST_F(MailDialogTest, KeyboardAndHistories) {
  const QString ini = FDir.filePath(QStringLiteral("SorvBackup.ini"));
  test::WriteFileBytes(ini, "[SmtpServer]\nHistory0=smtp.one.org\nHistory1=smtp.two.org\n"
                            "[MailTo]\nAddress0=old@x.org\n");
  TMailData d = FullMailData();
  TMailMode mode = TMailMode::mmAlways;
  {
    TMailDialog dlg;
    dlg.SetPrompt(&prompt);
    dlg.Init(ini);
    dlg.Init(FDir.filePath(QStringLiteral("other.ini")));
    EXPECT_EQ(dlg.edServer->count(), 2);
    EXPECT_EQ(dlg.AddressHistory(), QStringList{"old@x.org"});

    test::WhenOpen<TMailDialog>([](TMailDialog& m) {
      m.edSubject->setFocus();
      test::Key(m, Qt::Key_Escape);
    });
    EXPECT_FALSE(dlg.Execute(nullptr, {}, d, mode));
    EXPECT_EQ(d, FullMailData());

    test::WhenOpen<TMailDialog>([](TMailDialog& m) {
      m.edSubject->setFocus();
      m.edSubject->lineEdit()->selectAll();
      test::TypeText(m, QStringLiteral("Report"));
      m.mmError->setFocus();
      test::Key(m, Qt::Key_Space);
      m.edSender->setFocus();
      m.edSender->lineEdit()->selectAll();
      test::TypeText(m, QStringLiteral("ops@x.org"));
      test::Key(m, Qt::Key_Return);
    });
    EXPECT_TRUE(dlg.Execute(nullptr, {}, d, mode));
    EXPECT_EQ(d.Subject, QStringLiteral("Report"));
    EXPECT_EQ(d.Sender, QStringLiteral("ops@x.org"));
    EXPECT_EQ(mode, TMailMode::mmError);
    EXPECT_EQ(dlg.AddressHistory(), (QStringList{"ann@example.org", "ops@x.org", "old@x.org"}));
  }
  const TMemIniFile stored(ini);
  EXPECT_EQ(stored.ReadString(QStringLiteral("MailTo"), QStringLiteral("Address0"), {}),
            QStringLiteral("ann@example.org"));
  EXPECT_EQ(stored.ReadString(QStringLiteral("MailTo"), QStringLiteral("Address2"), {}),
            QStringLiteral("old@x.org"));
  EXPECT_EQ(stored.ReadString(QStringLiteral("SmtpServer"), QStringLiteral("History1"), {}),
            QStringLiteral("smtp.one.org"));
  // A missing settings file leaves the histories empty.
  TMailDialog fresh;
  fresh.Init(FDir.filePath(QStringLiteral("missing.ini")));
  EXPECT_EQ(fresh.edServer->count(), 0);
  EXPECT_TRUE(fresh.AddressHistory().isEmpty());
}

// The Test button sends to every recipient through the program's mailer, with the dialog disabled for the
// whole send, and reports the outcome; the log can be deleted from the report.
TEST_F(MailDialogTest, TheTestMailIsSentAndReported) {
  using namespace test::smtp;
  if (Python().isEmpty()) GTEST_SKIP() << "python3 with aiosmtpd is missing";
  SuiteSettings.Directories.LogDir = FDir.path() + u'/';
  const QString log = FDir.filePath(MailTestLogName);
  Show();
  TqMailer mailer;
  mailer.SetContentType(TContentType::ctUtf8);
  struct Case {
    const char* name;
    QStringList serverOptions;
    QString password;
    bool delivered;
    QString text;
  } cases[] = {
      {"delivered",
       {},
       kPassword,
       true,
       "Mail notifications were sent to:\nann@example.org, boss@example.org, off@example.org"},
      {"refused login",
       {QStringLiteral("--require-auth")},
       QStringLiteral("wrong"),
       false,
       "Error during mail delivery (SMTP: 127.0.0.1:%1)\n - Authentication Failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Server server(c.serverOptions);
    TMailData d = FullMailData();
    d.SMTP = QStringLiteral("127.0.0.1");
    d.Port = server.port;
    d.Username = kUser;
    d.Password = c.password;
    d.SecureMode = TSecTransfer::stNone;
    dialog.LoadSettings(&mailer, {}, d, TMailMode::mmAlways);
    bool disabledWhileSending = false;
    QString shown;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (StatusWindow() != nullptr && !dialog.isEnabled()) disabledWhileSending = true;
    });
    watch.start(5);
    prompt.Answer(mrYes);
    test::WhenModal<TMailTestDialog>([&](TMailTestDialog& t) {
      shown = t.stInfo->text();
      EXPECT_FALSE(t.imgIcon->pixmap().isNull());
      EXPECT_TRUE(t.btnDelete->isEnabled());
      QTest::mouseClick(t.btnDelete, Qt::LeftButton);
      EXPECT_FALSE(t.btnDelete->isEnabled());
      test::Key(t, Qt::Key_Return);
    });
    QTest::mouseClick(dialog.btnTest, Qt::LeftButton);
    watch.stop();
    EXPECT_EQ(shown, c.text.contains(u'%') ? c.text.arg(server.port) : c.text);
    EXPECT_EQ(server.Count(), c.delivered ? 1 : 0);
    EXPECT_TRUE(disabledWhileSending);
    EXPECT_TRUE(dialog.isEnabled());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(QFileInfo::exists(log));
    EXPECT_EQ(prompt.Asked.last().Text, QStringLiteral("Delete log file \"%1\"?").arg(log));
  }
}

// The history menu of a field, opened by the keyboard's menu key and chosen by keys: the sender and reply-to
// fields share the address history, the other fields edit their own; the placeholder replaces the selection
// of the subject.
TEST_F(MailDialogTest, HistoryMenuAndPlaceholder) {
  Show();
  const QString ini = FDir.filePath(QStringLiteral("SorvBackup.ini"));
  test::WriteFileBytes(ini, "[SmtpServer]\nHistory0=smtp.one.org\nHistory1=smtp.two.org\n"
                            "[MailTo]\nAddress0=a@x.org\nAddress1=b@x.org\nAddress2=c@x.org\n");
  dialog.Init(ini);
  dialog.LoadSettings(nullptr, QStringLiteral("Mail profile: default"), FullMailData(), TMailMode::mmAlways);
  QStringList edited;
  dialog.Inputs().EditHistList = [&](const QPoint&, const QString&, QStringList& list) {
    edited = list;
    list.removeAt(1);
    return true;
  };
  const auto openMenu = [](QComboBox* field) {
    QTimer::singleShot(0, [] {
      QWidget* menu = QApplication::activePopupWidget();
      ASSERT_NE(menu, nullptr);
      QTest::keyClick(menu, Qt::Key_Down);
      QTest::keyClick(menu, Qt::Key_Return);
    });
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(2, 2), QPoint(2, 2));
    QApplication::sendEvent(field->lineEdit(), &event);
  };
  openMenu(dialog.edReply);
  EXPECT_EQ(edited, (QStringList{"a@x.org", "b@x.org", "c@x.org"}));
  EXPECT_EQ(dialog.AddressHistory(), (QStringList{"a@x.org", "c@x.org"}));
  EXPECT_EQ(dialog.edSender->count(), 2);
  EXPECT_EQ(dialog.edSender->currentText(), QStringLiteral("Backup Ann"));
  EXPECT_EQ(dialog.edReply->currentText(), QStringLiteral("ann@example.org"));
  openMenu(dialog.edServer);
  // The field's own history: what the file held (and what the field took on its way).
  EXPECT_TRUE(edited.contains(QStringLiteral("smtp.one.org")));
  EXPECT_TRUE(edited.contains(QStringLiteral("smtp.two.org")));
  QStringList items;
  for (int i = 0; i < dialog.edServer->count(); ++i)
    items << dialog.edServer->itemText(i);
  edited.removeAt(1);
  EXPECT_EQ(items, edited);
  EXPECT_EQ(dialog.edServer->currentText(), QStringLiteral("smtp.example.org"));

  QString action;
  dialog.Inputs().SelectPlaceholder = [&](const QPoint&, const QString& a) {
    action = a;
    return QStringLiteral("%status%");
  };
  dialog.edSubject->lineEdit()->setSelection(0, 6);
  QTest::mouseClick(dialog.bbPlaceholder, Qt::LeftButton);
  EXPECT_EQ(action, QStringLiteral("Mail profile"));
  EXPECT_EQ(dialog.Settings().Subject, QStringLiteral("%status% %taskname%"));
}

// The status window's Cancel breaks off a test mail to a server that never answers; the report says so and
// the dialog is usable again.
TEST_F(MailDialogTest, ATestMailCanBeCancelled) {
  using namespace test::smtp;
  if (Python().isEmpty()) GTEST_SKIP() << "python3 with aiosmtpd is missing";
  SuiteSettings.Directories.LogDir = FDir.path() + u'/';
  Show();
  Server server({QStringLiteral("--mode"), QStringLiteral("silent")});
  TqMailer mailer;
  mailer.SetReadTimeout(60000);
  TMailData d = FullMailData();
  d.SMTP = QStringLiteral("127.0.0.1");
  d.Port = server.port;
  d.SecureMode = TSecTransfer::stNone;
  dialog.LoadSettings(&mailer, {}, d, TMailMode::mmAlways);
  QTimer press;
  QObject::connect(&press, &QTimer::timeout, [&] {
    TStatusWindow* status = StatusWindow();
    if (status == nullptr || !status->isVisible()) return;
    press.stop();
    auto* cancel = status->findChild<QPushButton*>(QStringLiteral("btnCancel"));
    ASSERT_NE(cancel, nullptr);
    // The dialog is disabled during the send; its status window must not be.
    EXPECT_TRUE(cancel->isEnabled());
    QTest::mouseClick(cancel, Qt::LeftButton);
  });
  press.start(20);
  QString shown;
  test::WhenModal<TMailTestDialog>([&](TMailTestDialog& t) {
    shown = t.stInfo->text();
    QTest::mouseClick(t.OKBtn, Qt::LeftButton);
  });
  QTest::mouseClick(dialog.btnTest, Qt::LeftButton);
  EXPECT_TRUE(shown.endsWith(QStringLiteral(" - The mail delivery was cancelled."))) << shown.toStdString();
  EXPECT_TRUE(dialog.isEnabled());
}

// With the suite's own small dialogs, driven by the keyboard: the account password, a new recipient from
// the address history, the archive password with its confirmation, and the address history's editor.
TEST(MailDialogSmallDialogs, TheSuitesDialogsAreAskedAndAnswered) {
  TMailDialog dialog;
  TScriptedPrompt prompt;
  dialog.SetPrompt(&prompt);
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  TMailData d = FullMailData();
  d.ZipMode = TZipMode::zmNo;
  d.CryptKey.clear();
  dialog.LoadSettings(nullptr, {}, d, TMailMode::mmAlways);

  test::WhenModal<TNewPwdDialog>([](TNewPwdDialog& p) {
    EXPECT_TRUE(p.edtPwd->text().isEmpty());
    EXPECT_FALSE(p.paConfirm->isVisible());
    p.edtPwd->setFocus();
    test::TypeText(p, QStringLiteral("new-secret"));
    test::Key(p, Qt::Key_Return);
  });
  QTest::mouseClick(dialog.bbPassword, Qt::LeftButton);
  EXPECT_EQ(dialog.MailPassword(), QStringLiteral("new-secret"));
  EXPECT_EQ(dialog.edtSmtpPwd->text(), QString(10, QChar(0x25CF)));

  test::WhenModal<TInputTextDialog>([](TInputTextDialog& t) {
    EXPECT_EQ(t.windowTitle(), QStringLiteral("New mail recipient"));
    t.TextFeld->setFocus();
    test::TypeText(t, QStringLiteral("desk@example.org"));
    test::Key(t, Qt::Key_Return);
  });
  QTest::mouseClick(dialog.bbAddRecipient, Qt::LeftButton);
  EXPECT_EQ(dialog.Recipients().back(), (TMailRecipient{"desk@example.org", Qt::Checked}));
  EXPECT_EQ(dialog.AddressHistory().value(0), QStringLiteral("desk@example.org"));

  test::WhenModal<TNewPwdDialog>([](TNewPwdDialog& p) {
    EXPECT_EQ(p.windowTitle(), QStringLiteral("File encryption"));
    p.edtPwd->setFocus();
    test::TypeText(p, QStringLiteral("Archive-Pass-1"));
    test::Key(p, Qt::Key_Tab);
    test::TypeText(p, QStringLiteral("Archive-Pass-1"));
    test::Key(p, Qt::Key_Return);
  });
  ClickRadio(dialog.rgZipButtons->button(2));
  EXPECT_EQ(dialog.Settings().ZipMode, TZipMode::zmEncrypt);
  EXPECT_EQ(dialog.Settings().CryptKey, QByteArray("Archive-Pass-1"));

  QTimer::singleShot(0, [] {
    QWidget* menu = QApplication::activePopupWidget();
    ASSERT_NE(menu, nullptr);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
  });
  test::WhenModal<TEditHistListDialog>([](TEditHistListDialog& e) {
    EXPECT_EQ(e.Entries().value(0), QStringLiteral("desk@example.org"));
    e.lbxStringList->setCurrentRow(0);
    QTest::mouseClick(e.btnRemove, Qt::LeftButton);
    QTest::mouseClick(e.OKBtn, Qt::LeftButton);
  });
  QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(2, 2), QPoint(2, 2));
  QApplication::sendEvent(dialog.edSender->lineEdit(), &event);
  EXPECT_FALSE(dialog.AddressHistory().contains(QStringLiteral("desk@example.org")));
  EXPECT_EQ(dialog.edSender->currentText(), QStringLiteral("Backup Ann"));
}

// The protocol log of a test mail opens in the viewer with Open (and its reload), Delete, Print and Search,
// and only those.
TEST(MailTestLog, TheViewerOffersOpenDeletePrintAndSearch) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString log = dir.filePath(QStringLiteral("SvSmtp.log"));
  test::WriteFileBytes(log, "220 ready\r\nQUIT\r\n");
  TMailTestDialog report;
  QStringList shown;
  test::WhenModal<TMailTestDialog>([&](TMailTestDialog& t) {
    test::WhenModal<TShowTextDialog>([&](TShowTextDialog& v) {
      for (auto* b : v.findChildren<TKtButton*>())
        if (b->isVisibleTo(&v) && b->objectName() != "EndeBtn") shown << b->objectName();
      v.reject();
    });
    QTest::mouseClick(t.btnShow, Qt::LeftButton);
    QTest::mouseClick(t.OKBtn, Qt::LeftButton);
  });
  report.Execute(QStringLiteral("Mail notifications were sent to:\nann@example.org"), log, mdtInformation);
  shown.sort();
  EXPECT_EQ(shown, (QStringList{"DeleteBtn", "OpenBtn", "PrintBtn", "SearchBtn", "UpdateBtn"}));
}

} // namespace
} // namespace sv
