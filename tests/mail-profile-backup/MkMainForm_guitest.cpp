// Mailkeep's main window driven as a user would, by mouse and keyboard, in a temporary home with two mail
// profiles, the stand-in of the main backup program and a task store in a temporary folder. The messages and
// questions are answered from a script; the suite's own dialogs that the window opens are driven as they
// come up.

#include "mail-profile-backup/MkMainForm.h"

#include "dialogs/HListBox.h"
#include "dialogs/InpText.h"
#include "dialogs/KtButtons.h"
#include "dialogs/NewPwdDlg.h"
#include "dialogs/NumberEd.h"
#include "dialogs/PhDlg.h"
#include "dialogs/SelectDlg.h"
#include "dialogs/SelectFromListDlg.h"
#include "dialogs/ShowMemo.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/SvGuiUtils.h"
#include "dialogs/TextView.h"
#include "foundation/MainBackupProgram.h"
#include "foundation/SvUtils.h"
#include "foundation/WinShell.h"
#include "mail-profile-backup/BuMailDlgForm.h"
#include "mail-profile-backup/DesktopIconDlg.h"
#include "mail-profile-backup/MkSettings.h"
#include "mail-profile-backup/ProfileList.h"
#include "mail-profile-backup/SelectProfileDlg.h"
#include "mail-profile-backup/ShowFilesDlg.h"
#include "mail-profile-backup/TaskScheduleDlg.h"
#include "platform/TaskService.h"
#include "platform/TerminationSignals.h"
#include "tests/dialogs/ModalDriver.h"
#include "tests/dialogs/ShellDirDriver.h"
#include "tests/mail-profile-backup/IniPeer.h"
#include "tests/mail-profile-backup/MailUserFixture.h"
#include "tests/support/StandInOpener.h"
#include "tests/support/SuiteFormats.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <csignal>

inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace sv {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;

// Messages from the script, button choices through the real button-choice dialog.
class TChoiceDialogPrompt : public TScriptedPrompt {
 public:
  int Select(const TSelectRequest& Request) override {
    Selects.append(Request);
    return TDialogPrompt().Select(Request);
  }
};

void Click(QAbstractButton* button) {
  ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->objectName().toStdString();
  // Check boxes and radio buttons take a click on their box and text only: near the left edge.
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

void Space(QWidget* control) {
  control->setFocus();
  QTest::keyClick(control, Qt::Key_Space);
}

// The user of MailUserFixture, whose client also keeps its install records, with a task store in the
// temporary folder.
class MkMainFormTest : public test::MailUserFixture {
 protected:
  void SetUp() override {
    MailUserFixture::SetUp();
    // The install records, as the mail client writes them.
    WriteFileBytes(Root + "/profiles.ini",
                   ReadFileBytes(Root + "/profiles.ini") +
                       "\n[Install4F96D1932A9F858E]\nDefault=abc.default-release\nLocked=1\n");
    WriteFileBytes(Root + "/installs.ini", "[4F96D1932A9F858E]\nDefault=abc.default-release\nLocked=1\n");
    SettingsDir = T + "/home/.config/SorvBackup6/";
    DefaultTask = T + "/home/Documents/SorvBackup/mk-default-release.buj";
    // What a scheduled task starts: a stand-in of the program that notes its arguments.
    TaskProgram = T + "/mailkeep-task";
    WriteFileBytes(TaskProgram, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (T + "/task-run.tmp").toUtf8() +
                                    "\"\nmv \"" + (T + "/task-run.tmp").toUtf8() + "\" \"" +
                                    (T + "/task-run").toUtf8() + "\"\n");
    QFile::setPermissions(TaskProgram, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(QDir().mkpath(T + "/proc"));
    TTaskStoreOptions options;
    options.Root = T + "/tasks";
    options.UnitDir = T + "/units";
    // A user manager that answers, and starts a unit as systemd would: its ExecStart line (without the ":"
    // that keeps "$" literal) in a shell.
    options.Systemctl = [this](const QStringList& args, QByteArray&) {
      SystemctlCalls << args.join(' ');
      if (args.size() == 2 && args[0] == "start")
        for (const QByteArray& line : ReadFileBytes(T + "/units/" + args[1]).split('\n'))
          if (line.startsWith("ExecStart="))
            QProcess::startDetached(
                "/bin/sh", {"-c", QString::fromUtf8(line.mid(line.startsWith("ExecStart=:") ? 11 : 10))});
      return 0;
    };
    // The task guard's stand-in: every start runs, and a program it is to watch runs as it is.
    const QString guard = T + "/guard";
    WriteFileBytes(guard, "#!/bin/sh\nif [ \"$1\" = --run ]; then shift 2; exec \"$@\"; fi\nexit 0\n");
    QFile::setPermissions(guard, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    options.GuardCommand = {guard};
    Tasks = std::make_shared<TTaskStoreService>(options);
  }
  // Mailkeep.ini of a user who chose Dest as the backup folder before.
  void WriteSettings(const QString& profile = {}) {
    ASSERT_TRUE(QDir().mkpath(SettingsDir));
    TMkSettings settings;
    settings.BackupDirectory = Dest;
    settings.MailProfile = profile;
    settings.Save(SettingsDir + "Mailkeep.ini", "Mailkeep", "4.8");
  }

  // The window as the program opens it, its start done.
  std::unique_ptr<TMkMainForm> Open(IUserPrompt* prompt = nullptr, QString svPath = {}) {
    TMkFormSetup setup;
    setup.Startup = {Env, svPath, Root};
    setup.Prompt = prompt ? prompt : &Prompt;
    setup.TaskService = Tasks;
    setup.DesktopDir = T + "/desktop";
    setup.ProgramFile = TaskProgram;
    setup.ProcRoot = T + "/proc";
    auto form = std::make_unique<TMkMainForm>(setup);
    form->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->Ready() || !form->isVisible(); }, 10000));
    QApplication::setActiveWindow(form.get());
    return form;
  }

  QStringList Messages() const {
    QStringList texts;
    for (const TMessageRequest& r : Prompt.Asked)
      texts << r.Text;
    return texts;
  }
  QStringList RecordedArgs() const {
    QStringList args;
    for (const auto& a : QJsonDocument::fromJson(ReadFileBytes(Record + "/args.json")).array())
      args << a.toString();
    return args;
  }
  // The folder of a profile's files in the backup.
  QString CopyOf(const QString& mailDir) const {
    return Dest + "/" + PathInDriveFolder("Drv?", mailDir) + "/";
  }
  TBackupTaskSettings StoredTask(const QString& file) const {
    TBackupTaskSettings task;
    EXPECT_TRUE(LoadTaskSettings(file, task));
    return task;
  }
  // Everything in the temporary folder, for the checks that a failure made nothing.
  QStringList AllEntries() const {
    QStringList entries;
    QDirIterator it(T, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
      entries << it.next();
    entries.sort();
    return entries;
  }

  QString SettingsDir, DefaultTask, TaskProgram;
  std::shared_ptr<TTaskStoreService> Tasks;
  QStringList SystemctlCalls;
};

// The first start without a backup folder chosen: the window closes with a word why, and the next start
// asks again.
TEST_F(MkMainFormTest, FirstRunWithoutABackupFolderSaysWhyItEnds) {
  auto form = Open(); // the chooser is cancelled: no folder scripted
  EXPECT_FALSE(form->Ready());
  EXPECT_FALSE(form->isVisible());
  ASSERT_EQ(Prompt.DirRequests.size(), 1);
  const QStringList messages = Messages();
  ASSERT_EQ(messages.size(), 2);
  EXPECT_TRUE(messages[1].startsWith("No backup directory was chosen, so the program ends now."))
      << messages[1].toStdString();
  form.reset();

  Prompt.Asked.clear();
  Prompt.AnswerDir(Dest + "/");
  auto again = Open();
  ASSERT_TRUE(again->Ready());
  EXPECT_EQ(Prompt.DirRequests.size(), 2);
  EXPECT_EQ(again->leBackupDir->text(), Dest + "/");
}

// The first start asks for the backup folder; the choices the window keeps are there after a restart, and
// python's configparser reads them from Mailkeep.ini.
TEST_F(MkMainFormTest, FirstRunAsksForTheBackupFolderAndSettingsSurviveARestart) {
  Prompt.AnswerDir(Dest + "/");
  auto form = Open();
  ASSERT_TRUE(form->Ready());
  EXPECT_EQ(Messages(), QStringList{"The program was started on this computer for the first time.\r\nPlease "
                                    "select a directory where the mail data should be backed up."});
  ASSERT_EQ(Prompt.DirRequests.size(), 1);
  EXPECT_EQ(Prompt.DirRequests[0].Title, "Select destination directory");
  EXPECT_TRUE(Prompt.DirRequests[0].AllowNew); // a backup folder typed there may be made on the spot
  EXPECT_EQ(form->leBackupDir->text(), Dest + "/");
  EXPECT_EQ(form->leProfile->text(), "Default user");
  EXPECT_TRUE(form->leMailDir->text().endsWith("abc.default-release"))
      << form->leMailDir->text().toStdString();
  EXPECT_EQ(form->pcOptions->currentWidget(), form->tsSettings);

  // Calendar off by keyboard; the status window waits on errors for 12 seconds.
  Space(form->cbCalendar);
  EXPECT_FALSE(form->cbCalendar->isChecked());
  form->pcOptions->setCurrentWidget(form->tsStatus);
  EXPECT_TRUE(form->pnWait->isVisible());
  form->cbxStatus->setFocus();
  QTest::keyClick(form->cbxStatus, Qt::Key_Down);
  EXPECT_FALSE(form->pnWait->isVisible());
  QTest::keyClick(form->cbxStatus, Qt::Key_Down);
  EXPECT_EQ(form->cbxStatus->currentIndex(), 3);
  EXPECT_TRUE(form->pnWait->isVisible());
  form->reWait->setFocus();
  form->reWait->selectAll();
  QTest::keyClicks(form->reWait, "12");
  Click(form->bbQuit);
  EXPECT_FALSE(form->isVisible());
  // "Quit program and save settings" saved the changed task without asking.
  EXPECT_TRUE(Prompt.Selects.isEmpty());
  // The calendar's folder is the second folder of the task.
  EXPECT_TRUE(test::PeerSection(test::PeerDump(DefaultTask), "Dir001").contains({"Enabled", "0"}));
  const auto config = test::PeerSection(test::PeerDump(SettingsDir + "Mailkeep.ini"), "Config");
  EXPECT_TRUE(config.contains({"BackupDirectory", Dest + "/"}));
  EXPECT_TRUE(config.contains({"StatusWindow", "3"}));
  EXPECT_TRUE(config.contains({"WaitTime", "12"}));
  EXPECT_TRUE(config.contains({"BackupCalendar", "0"}));
  form.reset();

  Prompt.Asked.clear();
  auto again = Open();
  ASSERT_TRUE(again->Ready());
  EXPECT_TRUE(Messages().isEmpty());
  EXPECT_EQ(Prompt.DirRequests.size(), 1);
  EXPECT_EQ(again->leBackupDir->text(), Dest + "/");
  EXPECT_FALSE(again->cbCalendar->isChecked());
  EXPECT_EQ(again->cbxStatus->currentIndex(), 3);
  EXPECT_EQ(again->reWait->Value(), 12);
  again->pcOptions->setCurrentWidget(again->tsStatus);
  EXPECT_TRUE(again->pnWait->isVisible());
}

// A first start without a backup folder chosen ends the window; so does one without any profile.
TEST_F(MkMainFormTest, NoBackupFolderOrNoProfileAtTheFirstStartClosesTheWindow) {
  auto form = Open();
  EXPECT_FALSE(form->Ready());
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(Prompt.DirRequests.size(), 1);

  WriteSettings("work");
  const QByteArray settings = ReadFileBytes(SettingsDir + "Mailkeep.ini");
  QFile::remove(Root + "/profiles.ini");
  Prompt.Asked.clear();
  form = Open();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(Messages(), QStringList{"No Thunderbird profiles found!"});
  // The profile chosen before is still remembered for when the profiles are back.
  EXPECT_EQ(ReadFileBytes(SettingsDir + "Mailkeep.ini"), settings);
}

// On a new machine the profile holds no mail yet: the first start offers the restore from a backup, and the
// backup folder then starts where the restore came from.
TEST_F(MkMainFormTest, FirstRunOnANewMachineRestoresFromTheBackup) {
  WriteSettings();
  {
    auto form = Open();
    Click(form->bbBackup);
    ASSERT_EQ(Messages(), QStringList());
    Click(form->bbQuit);
  }
  QFile::remove(SettingsDir + "Mailkeep.ini");
  ASSERT_TRUE(QDir(DefaultDir + "/Mail").removeRecursively());
  Prompt.Asked.clear();
  Prompt.Answer(mrYes);                        // import the mail data
  Prompt.AnswerDir(Dest + "/");                // from the backup
  Prompt.AnswerSelect(1 + SelectOptionTicked); // into the profile itself
  Prompt.AnswerDir(Dest + "/");                // and back up there from now on
  auto form = Open();
  ASSERT_TRUE(form->Ready());
  ASSERT_GE(Messages().size(), 1);
  EXPECT_EQ(Messages()[0],
            "The mail profile \"Default user\" does not yet contain any accounts.\r\nDo you want "
            "to import the mail data from a backup?");
  EXPECT_EQ(ReadFileBytes(DefaultDir + "/Mail/Local Folders/Inbox"), "mail");
  ASSERT_EQ(Prompt.DirStarts.size(), 2);
  EXPECT_EQ(Prompt.DirStarts[1], Dest + "/");
  EXPECT_EQ(form->leBackupDir->text(), Dest + "/");
}

// The options of the settings and options pages go into the task file as the user set them, by keyboard
// and mouse; "Use fixed password" asks for the password whichever way it is ticked, and Cancel unticks it.
TEST_F(MkMainFormTest, OptionsReachTheTaskFileAndComeBack) {
  WriteSettings();
  auto form = Open();
  ASSERT_TRUE(form->Ready());
  EXPECT_FALSE(form->cbFixPwd->isEnabled());
  Space(form->gbEncrypt);
  ASSERT_TRUE(form->gbEncrypt->isChecked());
  EXPECT_TRUE(form->cbFixPwd->isEnabled());
  EXPECT_FALSE(form->btnCryptPassword->isEnabled());

  bool asked = false;
  test::WhenModal<TNewPwdDialog>([&](TNewPwdDialog& d) {
    asked = true;
    EXPECT_EQ(d.windowTitle(), "File encryption");
    test::Key(d, Qt::Key_Escape);
  });
  Space(form->cbFixPwd);
  EXPECT_TRUE(asked);
  EXPECT_FALSE(form->cbFixPwd->isChecked());
  EXPECT_FALSE(form->btnCryptPassword->isEnabled());

  test::WhenModal<TNewPwdDialog>([](TNewPwdDialog& d) {
    d.edtPwd->setFocus();
    test::TypeText(d, "Secret#2024");
    d.edtRepPwd->setFocus();
    test::TypeText(d, "Secret#2024");
    test::Key(d, Qt::Key_Return);
  });
  Space(form->cbFixPwd);
  EXPECT_TRUE(form->cbFixPwd->isChecked());
  EXPECT_TRUE(form->btnCryptPassword->isEnabled());
  // The same dialog by mouse gives the same result.
  test::WhenModal<TNewPwdDialog>([](TNewPwdDialog& d) {
    d.edtPwd->setFocus();
    test::TypeText(d, "Other#Secret1");
    d.edtRepPwd->setFocus();
    test::TypeText(d, "Other#Secret1");
    test::Key(d, Qt::Key_Return);
  });
  Click(form->cbFixPwd);
  EXPECT_FALSE(form->cbFixPwd->isChecked());
  Click(form->cbFixPwd);
  EXPECT_TRUE(form->cbFixPwd->isChecked());
  Click(form->rbLogLong);

  form->pcOptions->setCurrentWidget(form->tsOptions);
  EXPECT_FALSE(form->cbSyncRecycle->isEnabled());
  Click(form->cbSync);
  Click(form->cbSyncRecycle);
  Space(form->cbNoComp);
  EXPECT_TRUE(form->Core().Changed);
  Click(form->bbQuit);
  ASSERT_FALSE(form->isVisible());

  const TBackupTaskSettings task = StoredTask(DefaultTask);
  EXPECT_EQ(task.Encrypt, 1);
  EXPECT_TRUE(task.FixPassword);
  EXPECT_EQ(task.CryptPwd, "Other#Secret1");
  EXPECT_EQ(task.LogIndex, 1);
  EXPECT_TRUE(task.SyncMode);
  EXPECT_TRUE(task.UseRecycler);
  EXPECT_FALSE(task.Compress);
  const auto global = test::PeerSection(test::PeerDump(DefaultTask), "Global");
  EXPECT_TRUE(global.contains({"Encrypt", "1"}));
  EXPECT_TRUE(global.contains({"LogFile", "2"}));
  EXPECT_TRUE(global.contains({"SyncMode", "1"}));

  form = Open();
  EXPECT_TRUE(form->gbEncrypt->isChecked());
  EXPECT_TRUE(form->cbFixPwd->isChecked());
  EXPECT_TRUE(form->btnCryptPassword->isEnabled());
  EXPECT_TRUE(form->rbLogLong->isChecked());
  EXPECT_TRUE(form->cbSyncRecycle->isChecked());
  EXPECT_TRUE(form->cbNoComp->isChecked());
  EXPECT_FALSE(form->Core().Changed);
  // Without synchronisation there is nothing to put in the trash.
  form->pcOptions->setCurrentWidget(form->tsOptions);
  Click(form->cbSync);
  EXPECT_FALSE(form->cbSyncRecycle->isEnabled());
  EXPECT_FALSE(form->cbSyncRecycle->isChecked());
  // Encryption off keeps the password setting for when it comes back, and writes no encryption.
  form->pcOptions->setCurrentWidget(form->tsSettings);
  Space(form->gbEncrypt);
  EXPECT_FALSE(form->cbFixPwd->isEnabled());
  Click(form->bbQuit);
  EXPECT_EQ(StoredTask(DefaultTask).Encrypt, 0);
}

// The mail notice: ticked by keyboard it opens the mail settings, Cancel leaves it off; "Edit" opens them
// for a ticked box and the chosen mode goes into the task.
TEST_F(MkMainFormTest, MailNoticeThroughTheMailDialog) {
  WriteSettings();
  // A task whose mail settings are complete, but sends no mail.
  TBackupTaskSettings stored;
  stored.Destination = Dest;
  stored.MailData.SMTP = "smtp.example.org";
  stored.MailData.Port = 25;
  stored.MailData.Username = "ann";
  stored.MailData.ReplyTo = "ann@example.org";
  stored.MailData.Sender = "ann@example.org";
  stored.MailData.Recipients = "ann@example.org";
  QString message;
  ASSERT_TRUE(QDir().mkpath(QFileInfo(DefaultTask).path()));
  ASSERT_TRUE(SaveBackupTask(DefaultTask, stored, "4.8", message)) << message.toStdString();
  auto form = Open();
  ASSERT_TRUE(form->Ready());
  form->pcOptions->setCurrentWidget(form->tsOptions);
  EXPECT_FALSE(form->cbMail->isChecked());

  test::WhenModal<TMailDialog>([](TMailDialog& m) {
    EXPECT_TRUE(m.mmAlways->isChecked());
    m.edSubject->setFocus();
    test::Key(m, Qt::Key_Escape);
  });
  Space(form->cbMail);
  EXPECT_FALSE(form->cbMail->isChecked());
  EXPECT_EQ(form->Core().Task.SendMail, TMailMode::mmNone);

  test::WhenModal<TMailDialog>([](TMailDialog& m) {
    EXPECT_EQ(m.edServer->currentText(), "smtp.example.org");
    Click(m.OKBtn);
  });
  Click(form->MailBtn);
  EXPECT_TRUE(form->cbMail->isChecked());
  EXPECT_EQ(form->Core().Task.SendMail, TMailMode::mmAlways);

  test::WhenModal<TMailDialog>([](TMailDialog& m) {
    m.mmError->setFocus();
    test::Key(m, Qt::Key_Space);
    Click(m.OKBtn);
  });
  Click(form->MailBtn);
  EXPECT_TRUE(form->cbMail->isChecked());
  Click(form->bbQuit);
  EXPECT_EQ(StoredTask(DefaultTask).SendMail, TMailMode::mmError);
}

// "Start backup": the main backup program gets the task and the window's status switches, the files arrive,
// and the log of the run opens in the viewer at its sections and errors.
TEST_F(MkMainFormTest, BackupFromTheWindowAndItsLog) {
  WriteSettings();
  auto form = Open();
  ASSERT_TRUE(form->Ready());
  Click(form->bbBackup);
  EXPECT_EQ(Messages(), QStringList());
  EXPECT_EQ(RecordedArgs(), (QStringList{"/startapp:mailkeep", "/prompt:delay", "/wait:5", "/status:normal",
                                         "/hide", "/force", "--", DefaultTask}));
  EXPECT_EQ(ReadFileBytes(CopyOf(DefaultDir) + "/Mail/Local Folders/Inbox"), "mail");
  EXPECT_EQ(ReadProfileInfo(Dest + "/bu-profiles.ini", "default-release"), DefaultDir);
  EXPECT_TRUE(form->centralWidget()->isEnabled());

  const QString log = GetTaskLogFile(DefaultTask, QDateTime::currentDateTime(), Env.Roots);
  ASSERT_FALSE(log.isEmpty());
  ASSERT_TRUE(QDir().mkpath(QFileInfo(log).path()));
  WriteFileBytes(log, "Sorvane Backup - first run\r\nCopied 3 files\r\n\r\nSorvane Backup - second run\r\n"
                      "  *** Error copying Inbox\r\nCopied 2 files\r\n");
  QString title, section, error;
  test::WhenOpen<TShowTextDialog>([&](TShowTextDialog& d) {
    title = d.windowTitle();
    auto* view = d.findChild<TTextView*>();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([view] { return view->Text().contains("second run"); }, 10000));
    const auto lineText = [view] {
      const int line = view->CursorLine();
      return view->Text().mid(view->LineStart(line), view->LineEnd(line) - view->LineStart(line));
    };
    view->GoToLine(1);
    d.NextSection();
    section = lineText();
    d.NextError();
    error = lineText();
    d.reject();
  });
  Click(form->bbShowLog);
  EXPECT_TRUE(title.contains("Show log file")) << title.toStdString();
  EXPECT_EQ(section, "Sorvane Backup - second run");
  EXPECT_EQ(error, "  *** Error copying Inbox");
  QFile::remove(log);
  Click(form->bbShowLog);
  EXPECT_EQ(Messages(), QStringList{"Log file not found: " + log});
}

// The log view's Open offers the logs in the log's folder, and every file under "all".
TEST_F(MkMainFormTest, TheLogViewsOpenOffersTheLogFiles) {
  WriteSettings();
  auto form = Open();
  ASSERT_TRUE(form->Ready());
  Click(form->bbBackup);
  const QString log = GetTaskLogFile(DefaultTask, QDateTime::currentDateTime(), Env.Roots);
  ASSERT_FALSE(log.isEmpty());
  const QString folder = QFileInfo(log).path();
  ASSERT_TRUE(QDir().mkpath(folder));
  WriteFileBytes(log, "Sorvane Backup - run\r\n");
  WriteFileBytes(folder + "/older.log", "x");
  WriteFileBytes(folder + "/notes.txt", "x");
  QStringList logs, all;
  test::WhenOpen<TShowTextDialog>([&](TShowTextDialog& d) {
    test::WhenModal<QFileDialog>([&](QFileDialog& f) {
      logs = test::ShownFiles(f);
      f.selectNameFilter(f.nameFilters().last());
      all = test::ShownFiles(f);
      f.reject();
    });
    Click(d.findChild<TKtButton*>("OpenBtn"));
    d.reject();
  });
  Click(form->bbShowLog);
  // The folder holds other settings too: what matters is which of the files are offered.
  EXPECT_TRUE(logs.contains(QFileInfo(log).fileName()) && logs.contains("older.log"))
      << logs.join(", ").toStdString();
  EXPECT_FALSE(logs.contains("notes.txt"));
  EXPECT_TRUE(all.contains("notes.txt") && all.contains("older.log")) << all.join(", ").toStdString();
}

// While the main backup program runs the commands are disabled and the window does not close; it closes
// when the run has ended.
TEST_F(MkMainFormTest, TheWindowWaitsForTheRunningBackupBeforeItCloses) {
  WriteSettings();
  const QString slow = T + "/slow-backup";
  WriteFileBytes(slow, "#!/bin/sh\nsleep 1\nexec \"" + QByteArray(SV_FAKE_SORVBACKUP) + "\" \"$@\"\n");
  QFile::setPermissions(slow, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  auto form = Open(nullptr, slow);
  ASSERT_TRUE(form->Ready());
  bool disabledMeanwhile = false, stayedOpen = false;
  QTimer::singleShot(400, form.get(), [&] {
    disabledMeanwhile = !form->bbBackup->isEnabled() && !form->bbRestore->isEnabled() && form->Running();
    form->close();
    stayedOpen = form->isVisible();
  });
  Click(form->bbBackup);
  EXPECT_TRUE(disabledMeanwhile);
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(ReadFileBytes(CopyOf(DefaultDir) + "/Mail/Local Folders/Inbox"), "mail");
  EXPECT_FALSE(form->isVisible());
}

// Restore from the backup into the spoilt profile, then the move of its mail folder, which points the
// profile at the new place.
TEST_F(MkMainFormTest, RestoreAndMoveFromTheWindow) {
  WriteSettings();
  auto form = Open();
  ASSERT_TRUE(form->Ready());
  Click(form->bbBackup);
  ASSERT_EQ(Messages(), QStringList());
  WriteFileBytes(DefaultDir + "/Mail/Local Folders/Inbox", "spoilt");
  WriteFileBytes(DefaultDir + "/junk", "junk");
  Prompt.AnswerSelect(1 + SelectOptionTicked); // "Continue", clearing the profile first
  Click(form->bbRestore);
  EXPECT_EQ(Messages(), QStringList());
  EXPECT_EQ(ReadFileBytes(DefaultDir + "/Mail/Local Folders/Inbox"), "mail");
  EXPECT_FALSE(QFileInfo::exists(DefaultDir + "/junk"));
  EXPECT_EQ(RecordedArgs().mid(0, 4), (QStringList{"/hide", "/prompt:wait", "/restore", "--"}));

  const QString moved = T + "/home/Mail/default";
  Prompt.Answer(mrYes);
  Prompt.AnswerDir(moved + "/");
  Click(form->bbMove);
  EXPECT_EQ(Messages().last(), "Mail data successfully moved to:\r\n\"" + moved + "\"");
  EXPECT_EQ(form->leMailDir->text(), moved);
  EXPECT_EQ(ReadFileBytes(moved + "/Mail/Local Folders/Inbox"), "mail");
  TProfileList profiles;
  ASSERT_TRUE(profiles.ReadUserProfiles(Root));
  EXPECT_EQ(profiles.GetFullPath("default-release"), moved);
  EXPECT_EQ(form->Core().MailDir, moved);
}

// The scheduled task of the profile: made through the wizard, then run (the user manager starts its unit)
// and removed through the button-choice dialog that an existing task brings up.
TEST_F(MkMainFormTest, ScheduledTaskCreatedRunAndRemoved) {
  WriteSettings();
  TChoiceDialogPrompt prompt;
  auto form = Open(&prompt);
  ASSERT_TRUE(form->Ready());
  TTaskScheduleDialog& wizard = form->ScheduleDialog();
  wizard.Wizard().UserName = CurrentUserName();

  test::WhenModal<TInputTextDialog>([](TInputTextDialog& d) { test::Key(d, Qt::Key_Return); });
  test::WhenModal<TTaskScheduleDialog>([](TTaskScheduleDialog& f) {
    Click(f.btnNext);
    ASSERT_EQ(f.btnNext->text(), "Done");
    Click(f.btnNext);
  });
  Click(form->bbWinTask);
  const int index = wizard.GetUserTask(TSvAction::paMailkeep, "default-release");
  ASSERT_GT(index, 0);
  // The destination and the task the scheduled run needs are there.
  EXPECT_TRUE(QFileInfo(Dest).isDir());
  EXPECT_TRUE(QFileInfo::exists(DefaultTask));

  QString caption;
  test::WhenModal<TSelectDialog>([&](TSelectDialog& d) {
    caption = d.stCaption->text();
    EXPECT_EQ(d.windowTitle(), "Scheduled task for mail profile: default-release");
    ASSERT_EQ(d.Buttons.size(), 4u);
    EXPECT_TRUE(d.Buttons.back()->hasFocus()); // nothing chosen in advance: Cancel has the focus
    Click(qobject_cast<QAbstractButton*>(d.Buttons[0]));
  });
  Click(form->bbWinTask);
  EXPECT_FALSE(caption.isEmpty());
  EXPECT_TRUE(SystemctlCalls.filter(QRegularExpression("^start [^ ]*\\.service$")).size() == 1)
      << SystemctlCalls.join('|').toStdString();
  ASSERT_TRUE(test::WaitFor([&] { return QFileInfo::exists(T + "/task-run"); }));
  EXPECT_EQ(
      QString::fromUtf8(ReadFileBytes(T + "/task-run")).split('\n', Qt::SkipEmptyParts),
      (QStringList{"default-release", "/prompt:delay", "/wait:5", "/status:normal", "/hide", "/force"}));

  test::WhenModal<TSelectDialog>(
      [&](TSelectDialog& d) { Click(qobject_cast<QAbstractButton*>(d.Buttons[2])); });
  Click(form->bbWinTask);
  EXPECT_EQ(wizard.GetUserTask(TSvAction::paMailkeep, "default-release"), 0);
  EXPECT_EQ(prompt.Selects.size(), 2);
}

// Without a user manager, the Schedule button says what is missing and what to do, and makes nothing.
TEST_F(MkMainFormTest, SchedulingWithoutAUserManagerSaysWhatToDo) {
  WriteSettings();
  TTaskStoreOptions options = Tasks->Options();
  options.Systemctl = [](const QStringList&, QByteArray&) { return 1; };
  Tasks = std::make_shared<TTaskStoreService>(options);
  auto form = Open();
  ASSERT_TRUE(form->Ready());
  Prompt.Asked.clear();
  Click(form->bbWinTask);
  ASSERT_EQ(Messages().size(), 1) << Messages().join('|').toStdString();
  const QString text = Messages().first();
  EXPECT_TRUE(text.contains("No systemd user manager runs for this user")) << text.toStdString();
  EXPECT_TRUE(text.contains("loginctl enable-linger")) << text.toStdString();
  EXPECT_TRUE(text.endsWith("(0x80041315)")) << text.toStdString();
  EXPECT_FALSE(QFileInfo::exists(T + "/units"));
}

// The desktop shortcut starts the program on the profile with the window's status switches; the desktop
// entry is valid.
TEST_F(MkMainFormTest, DesktopShortcutToStartTheBackup) {
  WriteSettings();
  auto form = Open();
  ASSERT_TRUE(form->Ready());
  test::WhenModal<TDesktopIconDialog>([](TDesktopIconDialog& d) {
    EXPECT_EQ(d.edShortcut->text(), "Backup mk-default-release");
    Click(d.OKBtn);
  });
  Click(form->bbBackupShortcut);
  const QString entry = T + "/desktop/Backup mk-default-release.desktop";
  ASSERT_TRUE(QFileInfo::exists(entry)) << Messages().join('|').toStdString();
  QString target, arguments, workDir, description;
  bool admin = false;
  ASSERT_EQ(ReadShellLink(entry, target, arguments, workDir, description, admin), S_OK);
  EXPECT_EQ(target, TaskProgram);
  // The shortcut dialog writes the switches in its own order.
  EXPECT_EQ(arguments, "default-release /prompt:delay /hide /wait:5 /status:normal /force");
  // Drawn with the program's icon as the install names it in the icon theme, not with the program file.
  const QString text = QString::fromUtf8(ReadFileBytes(entry));
  EXPECT_TRUE(text.contains("\nIcon=example.sorvane_backup.Mailkeep\n")) << text.toStdString();
  EXPECT_TRUE(QFileInfo::exists(SV_SOURCE_DIR "/resources/desktop/example.sorvane_backup.Mailkeep.svg"));
  EXPECT_TRUE(QFileInfo::exists(DefaultTask));
  if (test::HaveProgram("desktop-file-validate")) {
    const auto result = test::RunCommand("desktop-file-validate", {entry});
    EXPECT_EQ(result.exitCode, 0) << result.out.toStdString() << result.err.toStdString();
  }
}

// Both filter lists are edited in the list dialog; the file view shows the profile and never goes above it.
TEST_F(MkMainFormTest, FilterListsAndTheFileView) {
  WriteSettings();
  auto form = Open();
  ASSERT_TRUE(form->Ready());
  form->pcOptions->setCurrentWidget(form->tsSelections);
  EXPECT_EQ(ListWidgetTexts(form->lbExcludedFiles),
            (QStringList{"parent.lock", "lock", ".parentlock", "global-messages-db.sqlite"}));
  test::WhenModal<TSelectFromListDialog>([](TSelectFromListDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Excluded files");
    EXPECT_EQ(d.lbDesc->text(), "Filter expressions:");
    d.EditEntry = [](const QPoint&, const QString&, const QString&, QString& text) {
      text = "*.tmp";
      return true;
    };
    Click(d.btnInsert);
    Click(d.OKBtn);
  });
  Click(form->bbEditFiles);
  EXPECT_TRUE(ListWidgetTexts(form->lbExcludedFiles).contains("*.tmp"));
  EXPECT_EQ(form->Core().ExcludedFiles.split(',').size(), 5);
  EXPECT_TRUE(form->Core().Changed);

  Prompt.Answer(mrYes); // remove the entry
  test::WhenModal<TSelectFromListDialog>([](TSelectFromListDialog& d) {
    d.lbxStringList->setCurrentRow(0);
    Click(d.btnDelete);
    Click(d.OKBtn);
  });
  Click(form->bbEditTypes);
  EXPECT_EQ(ListWidgetTexts(form->lbExcludedTypes), (QStringList{"SQLITE-WAL", "LZ4", "BAK", "LOCK"}));
  EXPECT_EQ(form->Core().ExcludedTypes, "SQLITE-WAL,LZ4,BAK,LOCK");

  QStringList shown;
  bool upAtRoot = true, upBelow = false;
  test::WhenModal<TShowFilesDialog>([&](TShowFilesDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Mail profile: Default user");
    EXPECT_EQ(d.pnTop->text(), DefaultDir);
    upAtRoot = d.btnDirUp->isEnabled();
    QModelIndex mail;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          mail = d.Model->index(DefaultDir + "/Mail");
          return mail.isValid() && d.Model->rowCount(d.lvFiles->rootIndex()) == 2;
        },
        10000));
    d.lvFiles->setFocus();
    d.lvFiles->setCurrentIndex(mail);
    QTest::keyClick(d.lvFiles, Qt::Key_Return);
    EXPECT_EQ(d.CurrentDir(), DefaultDir + "/Mail/");
    upBelow = d.btnDirUp->isEnabled();
    Click(d.btnDirUp);
    shown << d.CurrentDir();
    EXPECT_FALSE(d.btnDirUp->isEnabled());
    d.btnDirUpClick();
    shown << d.CurrentDir();
    Click(d.OKBtn);
  });
  Click(form->bbShowFiles);
  EXPECT_FALSE(upAtRoot);
  EXPECT_TRUE(upBelow);
  EXPECT_EQ(shown, (QStringList{DefaultDir + "/", DefaultDir + "/"}));

  QDir(DefaultDir).removeRecursively();
  Click(form->bbShowFiles);
  EXPECT_EQ(Messages().last(), "Directory not found:\r\n" + DefaultDir + "!");
}

// The file view gives the time a file was changed in the one format the suite's settings chose (here the
// German one), as the directory chooser and the logs do, not in the locale's own.
TEST_F(MkMainFormTest, TheFileViewGivesDatesInTheSuitesFormat) {
  test::SetModifiedTime(DefaultDir + "/prefs.js", QDateTime(QDate(2026, 3, 4), QTime(10, 20)));
  const test::TSuiteFormatsFor german(QLocale("de_DE"));
  TShowFilesDialog d(nullptr, &Prompt);
  ASSERT_TRUE(d.Prepare({}, DefaultDir));
  QModelIndex prefs;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        prefs = d.Model->index(DefaultDir + "/prefs.js", 3);
        return prefs.isValid() && d.Model->rowCount(d.lvFiles->rootIndex()) == 2;
      },
      10000));
  EXPECT_EQ(prefs.data().toString(), "04.03.2026 10:20");
}

// F1 opens the help page; F11 explains the focused control by its group, its
// hint or its label. Every control that takes the focus has a name a screen reader can say.
TEST_F(MkMainFormTest, HelpAndHintKeys) {
  WriteSettings();
  auto form = Open();
  ASSERT_TRUE(form->Ready());
  for (int page = 0; page < form->pcOptions->count(); ++page) {
    form->pcOptions->setCurrentIndex(page);
    for (const QWidget* w : form->findChildren<QWidget*>()) {
      if (!w->isVisibleTo(form.get()) || !(w->focusPolicy() & Qt::TabFocus)) continue;
      QString name = w->accessibleName();
      if (const auto* b = qobject_cast<const QAbstractButton*>(w)) name += b->text();
      if (const auto* g = qobject_cast<const QGroupBox*>(w)) name += g->title();
      if (const auto* t = qobject_cast<const QTabBar*>(w)) name += t->tabText(t->currentIndex());
      for (const QLabel* l : form->findChildren<QLabel*>())
        if (l->buddy() == w) name += l->text();
      EXPECT_FALSE(name.isEmpty()) << w->objectName().toStdString() << " " << w->metaObject()->className();
    }
  }
  form->pcOptions->setCurrentIndex(0);
  form->bbBackup->setFocus();
  // The pages are found from the program's folder, here that of this test program in the build tree.
  PrgPath = QCoreApplication::applicationDirPath() + "/";
  QString page;
  {
    const test::TStandInOpener browser;
    QTest::keyClick(form.get(), Qt::Key_F1);
    const QList<QUrl> opened = browser.Opened();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].fileName(), "sv-mkbu.html");
    page = opened[0].toLocalFile();
    EXPECT_TRUE(QFileInfo(page).isFile());
    EXPECT_TRUE(Messages().isEmpty());
  }
  {
    // No program shows the page: the user learns so, and where the page lies.
    const test::TStandInOpener none(3);
    QTest::keyClick(form.get(), Qt::Key_F1);
    EXPECT_EQ(none.Opened().size(), 1);
    EXPECT_EQ(Messages(),
              QStringList{"Help is not available on this system!\r\nNo program could show the help "
                          "page. It lies at:\r\n" +
                          page});
    Prompt.Asked.clear();
  }
  const struct {
    QWidget* control;
    QString text;
  } cases[] = {{form->rbLogLong, "Log file"},
               {form->leBackupDir, "Backup directory:"},
               {form->bbBackup, "Start backup"},
               {form->btnVolume, "Use volume name instead of mount point"}};
  for (const auto& c : cases) {
    Prompt.Asked.clear();
    c.control->setFocus();
    QTest::keyClick(c.control, Qt::Key_F11);
    ASSERT_EQ(Prompt.Asked.size(), 1) << c.text.toStdString();
    EXPECT_EQ(Prompt.Asked[0].Text, c.text);
    EXPECT_EQ(Prompt.Asked[0].DlgType, mdtCustom);
  }
}

// The title and the about text name the program, its version from the build and the platform once each.
TEST_F(MkMainFormTest, TitleAndAboutNameTheProgramOnce) {
  WriteSettings();
  auto form = Open();
  ASSERT_TRUE(form->Ready());
  EXPECT_EQ(form->windowTitle(), "Mailkeep - Backup and restore Thunderbird mail data");
  Click(form->bbInfo);
  ASSERT_EQ(Messages().size(), 1);
  const QString text = Messages()[0];
  // The version with the three fields the rest of the suite shows.
  const QString version =
      QStringLiteral("%1.%2.%3").arg(SV_VERSION_MAJOR).arg(SV_VERSION_MINOR).arg(SV_VERSION_PATCH);
  EXPECT_TRUE(text.startsWith("Mailkeep" + PlatformText() + " (Version " + version +
                              ") - Backup and restore Thunderbird mail data\r\n"))
      << text.toStdString();
  EXPECT_EQ(text.count("Mailkeep"), 1) << text.toStdString();
  EXPECT_EQ(text.count("-bit"), 1) << text.toStdString();
}

// Closing with changed task settings asks Save / Discard / Cancel with Save the default, the same by the
// title bar and by the keyboard; a save that fails keeps the window; the end of the session saves.
TEST_F(MkMainFormTest, ClosingWithUnsavedChanges) {
  WriteSettings();
  const struct {
    const char* name;
    int answer;
    bool open, saved;
  } cases[] = {{"cancel", -1, true, false}, {"discard", 1, false, false}, {"save", 0, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(DefaultTask);
    Prompt.Selects.clear();
    auto form = Open();
    ASSERT_TRUE(form->Ready());
    form->pcOptions->setCurrentWidget(form->tsOptions);
    Click(form->cbNoComp);
    Prompt.AnswerSelect(c.answer);
    form->close();
    ASSERT_EQ(Prompt.Selects.size(), 1);
    EXPECT_EQ(Prompt.Selects[0].Buttons, (QStringList{"Save", "Discard"}));
    EXPECT_EQ(Prompt.Selects[0].PreSelection, 0);
    EXPECT_EQ(form->isVisible(), c.open);
    EXPECT_EQ(QFileInfo::exists(DefaultTask), c.saved);
  }

  // A task file that cannot be written keeps the window open with the reason.
  QFile::remove(DefaultTask);
  ASSERT_TRUE(QDir().mkpath(DefaultTask));
  auto form = Open();
  form->pcOptions->setCurrentWidget(form->tsOptions);
  Click(form->cbNoComp);
  Prompt.Asked.clear();
  Prompt.AnswerSelect(0);
  form->close();
  EXPECT_TRUE(form->isVisible());
  ASSERT_EQ(Prompt.Asked.size(), 1);
  EXPECT_TRUE(Prompt.Asked[0].Text.startsWith("Error saving task")) << Prompt.Asked[0].Text.toStdString();
  Click(form->bbQuit);
  EXPECT_TRUE(form->isVisible());
  Prompt.AnswerSelect(1);
  form->close();
  EXPECT_FALSE(form->isVisible());
  ASSERT_TRUE(QDir().rmdir(DefaultTask));

  // Without changes no question; at the end of the session the changes are saved without one.
  Prompt.Selects.clear();
  form = Open();
  form->close();
  EXPECT_FALSE(form->isVisible());
  form = Open();
  form->pcOptions->setCurrentWidget(form->tsOptions);
  Click(form->cbNoComp);
  form->EndSession();
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(Prompt.Selects.isEmpty());
  EXPECT_FALSE(StoredTask(DefaultTask).Compress);
}

// Answers from the script, except that one question of the start is shown in its real dialog.
class TOneRealQuestionPrompt : public TScriptedPrompt {
 public:
  QString RealText; // the message shown in its dialog; empty: the directory chooser is
  int Message(const TMessageRequest& Request) override {
    if (!RealText.isEmpty() && Request.Text.startsWith(RealText)) {
      Asked.append(Request);
      return TDialogPrompt().Message(Request);
    }
    return TScriptedPrompt::Message(Request);
  }
  bool ChooseDir(const TDirRequest& Request, QString& Dir) override {
    if (!RealText.isEmpty()) return TScriptedPrompt::ChooseDir(Request, Dir);
    DirRequests.append(Request);
    return TDialogPrompt().ChooseDir(Request, Dir);
  }
};

// The end of the session while a question of the first start waits for an answer: the question counts as
// cancelled, no other one follows, the program ends, and nothing is written.
TEST_F(MkMainFormTest, TheEndOfTheSessionEndsTheQuestionsOfTheFirstStart) {
  struct Case {
    const char* what;
    QString realText;
    bool mailThere;
  };
  const Case cases[] = {
      {"restore from a backup", "The mail profile \"Default user\" does not yet contain any accounts.",
       false},
      {"first start", "The program was started on this computer for the first time.", true},
      {"backup folder", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.mailThere) QDir(DefaultDir + "/Mail").removeRecursively();
    TOneRealQuestionPrompt prompt;
    prompt.RealText = c.realText;
    // Should the question stay open, it is closed after a while, so that the test fails instead of waiting.
    bool stayedOpen = false;
    // As the program does: the signal ends the session of the main window (which Open is still making).
    const TTerminationSignals endOfSession([] {
      for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* main = qobject_cast<TMkMainForm*>(window)) main->EndSession();
    });
    QTimer terminate;
    terminate.setInterval(20);
    int ticksOpen = 0;
    QObject::connect(&terminate, &QTimer::timeout, [&] {
      QWidget* question = QApplication::activeModalWidget();
      if (!question) return;
      if (++ticksOpen == 5) ::raise(SIGTERM);
      if (ticksOpen == 500) {
        stayedOpen = true;
        if (auto* dialog = qobject_cast<QDialog*>(question)) dialog->reject();
      }
    });
    terminate.start();
    const auto form = Open(&prompt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible() && !QApplication::activeModalWidget(); }));
    terminate.stop();
    EXPECT_GE(ticksOpen, 5) << "the question was not shown";
    EXPECT_FALSE(stayedOpen);
    EXPECT_FALSE(form->Ready());
    // No question after the cancelled one, and no settings or task written.
    EXPECT_EQ(prompt.Asked.size(), 1);
    EXPECT_EQ(prompt.DirRequests.size(), c.realText.isEmpty() ? 1 : 0);
    // The directory chooser keeps its own section on every close, Cancel too; the program's settings are not
    // written.
    const QString ini = SettingsDir + "Mailkeep.ini";
    if (c.realText.isEmpty() && QFileInfo::exists(ini)) {
      const test::TPeerIni written = test::PeerDump(ini);
      ASSERT_EQ(written.size(), 1);
      EXPECT_EQ(written[0].first, DirectoriesSection);
    } else {
      EXPECT_FALSE(QFileInfo::exists(ini));
    }
    EXPECT_FALSE(QFileInfo::exists(DefaultTask));
    for (QWidget* window : QApplication::topLevelWidgets())
      EXPECT_FALSE(window->isVisible()) << window->metaObject()->className();
    if (!c.mailThere) {
      ASSERT_TRUE(QDir().mkpath(DefaultDir + "/Mail/Local Folders"));
    }
  }
}

// The keyboard works the window's buttons: Enter presses the one with the focus as Space does, and the
// captions' mnemonics reach their buttons and fields.
TEST_F(MkMainFormTest, EnterAndMnemonicsWorkTheWindow) {
  WriteSettings();
  auto form = Open();
  ASSERT_TRUE(form->Ready());
  const int asked = Prompt.Asked.size();
  form->bbShowLog->setFocus();
  QTest::keyClick(form->bbShowLog, Qt::Key_Return);
  ASSERT_EQ(Prompt.Asked.size(), asked + 1);
  EXPECT_TRUE(Prompt.Asked.last().Text.startsWith("Log file not found"))
      << Prompt.Asked.last().Text.toStdString();
  QTest::keyClick(form->bbShowLog, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(Prompt.Asked.size(), asked + 2);
  form->bbBackup->setFocus();
  // A shortcut reaches the window through the event queue.
  QTest::keyClick(form->bbBackup, Qt::Key_L, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Prompt.Asked.size() == asked + 3; }, 2000));
  QTest::keyClick(form->bbBackup, Qt::Key_K, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == form->leBackupDir; }, 2000));
}

// The backup folder is chosen in the chooser with hidden folders shown and the file view offered.
TEST_F(MkMainFormTest, TheBackupFolderChooserShowsHiddenFoldersAndOffersTheFiles) {
  WriteSettings();
  ASSERT_TRUE(QDir().mkpath(Dest + "/.snapshots"));
  ASSERT_TRUE(QDir().mkpath(Dest + "/older"));
  TOneRealQuestionPrompt prompt;
  auto form = Open(&prompt);
  ASSERT_TRUE(form->Ready());
  const auto seen = test::LookAtChooser();
  Click(form->btDest);
  EXPECT_TRUE(seen->FileBox);
  EXPECT_TRUE(seen->Folders.contains(".snapshots")) << seen->Folders.join(", ").toStdString();
  EXPECT_TRUE(seen->Folders.contains("older"));
}

// "Select Thunderbird profile" changes to the chosen profile and its task, offering to save the changes of
// the last one; finding no profiles it says so and the window stays.
TEST_F(MkMainFormTest, ChoosingAnotherProfile) {
  WriteSettings();
  auto form = Open();
  ASSERT_TRUE(form->Ready());
  form->pcOptions->setCurrentWidget(form->tsOptions);
  Click(form->cbNoComp);
  Prompt.AnswerSelect(0);
  test::WhenModal<TSelectProfileDialog>([](TSelectProfileDialog& d) {
    d.lbProfiles->setFocus();
    QTest::keyClick(d.lbProfiles, Qt::Key_End);
    test::Key(d, Qt::Key_Return);
  });
  Click(form->bbProfile);
  EXPECT_EQ(form->leProfile->text(), "work");
  EXPECT_TRUE(form->leMailDir->text().endsWith("xyz.work"));
  EXPECT_EQ(form->Core().MailDir, WorkDir);
  EXPECT_TRUE(form->Core().BuTaskName.endsWith("/mk-work.buj"));
  ASSERT_EQ(Prompt.Selects.size(), 1);
  EXPECT_FALSE(StoredTask(DefaultTask).Compress);

  QFile::remove(Root + "/profiles.ini");
  Click(form->bbProfile);
  EXPECT_EQ(Messages().last(), "No Thunderbird profiles found!");
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->leProfile->text(), "work");
}

// A backup folder on a medium that is not there, and a profile whose folder went away: each command says so,
// and nothing is made anywhere. The volume name placeholder needs a mail folder on a drive with a name.
TEST_F(MkMainFormTest, NothingIsMadeForPlacesThatAreNotThere) {
  WriteSettings();
  auto form = Open();
  ASSERT_TRUE(form->Ready());
  const QStringList before = AllEntries();

  form->leBackupDir->setFocus();
  form->leBackupDir->selectAll();
  QTest::keyClicks(form->leBackupDir, ":NOSTICK:/backup");
  EXPECT_EQ(form->Core().DestDir, ":NOSTICK:/backup");
  const QString volumeMissing = "Volume \"NOSTICK\" not found!";
  for (TKtButton* command : {form->bbBackup, form->bbWinTask, form->bbBackupShortcut}) {
    SCOPED_TRACE(command->objectName().toStdString());
    Prompt.Asked.clear();
    Click(command);
    ASSERT_FALSE(Prompt.Asked.isEmpty());
    EXPECT_EQ(Prompt.Asked.last().Text, volumeMissing);
  }
  EXPECT_EQ(AllEntries(), before);

  form->leBackupDir->selectAll();
  QTest::keyClicks(form->leBackupDir, Dest);
  QDir(WorkDir).removeRecursively();
  ASSERT_TRUE(QDir(DefaultDir).removeRecursively());
  const QStringList left = AllEntries();
  for (TKtButton* command : {form->bbBackup, form->bbWinTask, form->bbBackupShortcut}) {
    SCOPED_TRACE(command->objectName().toStdString());
    Prompt.Asked.clear();
    Click(command);
    EXPECT_EQ(Messages(), QStringList{"The mail directory of profile \"Default user\" was not found:\r\n\"" +
                                      DefaultDir + "\""});
  }
  EXPECT_EQ(AllEntries(), left);

  // The picker's volume name of the source: this mail folder lies on no drive with a name.
  const QString typed = form->leBackupDir->text();
  test::WhenModal<TPlaceHolderDialog>([](TPlaceHolderDialog& d) {
    d.SelectItem(int(PhItems(pgDate).size()) - 1); // "Other" leads to the time page
    ASSERT_EQ(d.CurrentPage(), pgTime);
    d.SelectItem(int(PhItems(pgTime).indexOf("Volume name of source")));
    Click(d.btnOk);
  });
  Prompt.Asked.clear();
  Click(form->btnPlaceholder);
  ASSERT_EQ(Prompt.Asked.size(), 1);
  EXPECT_TRUE(Prompt.Asked[0].Text.startsWith("The placeholder for the volume name cannot be used"));
  EXPECT_EQ(form->leBackupDir->text(), typed);
  // Another placeholder goes to the end of the folder.
  test::WhenModal<TPlaceHolderDialog>([](TPlaceHolderDialog& d) {
    d.SelectItem(0);
    Click(d.btnOk);
  });
  Click(form->btnPlaceholder);
  EXPECT_EQ(form->leBackupDir->text(), typed + "%date%");
  EXPECT_EQ(form->focusWidget(), form->leBackupDir);
}

// Without the main backup program the window opens all the same; backup and restore say that it was not
// found and where it was looked for.
TEST_F(MkMainFormTest, WithoutTheMainBackupProgramTheWindowOpens) {
  WriteSettings();
  QFile::remove(Program);
  auto form = Open();
  ASSERT_TRUE(form->Ready());
  EXPECT_TRUE(Messages().isEmpty());
  for (TKtButton* command : {form->bbBackup, form->bbRestore}) {
    SCOPED_TRACE(command->objectName().toStdString());
    Prompt.Asked.clear();
    Click(command);
    ASSERT_EQ(Prompt.Asked.size(), 1);
    const QString text = Prompt.Asked[0].Text;
    EXPECT_TRUE(text.startsWith("\"SorvBackup\" not found on this system!")) << text.toStdString();
    EXPECT_TRUE(text.contains(T + "/prog/SorvBackup")) << text.toStdString();
    EXPECT_FALSE(text.contains(T + "/cwd")) << text.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(Dest));
  // Installed while the window is open, the program is found at the next command.
  ASSERT_TRUE(QFile::link(SV_FAKE_SORVBACKUP, Program));
  Prompt.Asked.clear();
  Click(form->bbBackup);
  EXPECT_EQ(Messages(), QStringList());
  EXPECT_EQ(ReadFileBytes(CopyOf(DefaultDir) + "/Mail/Local Folders/Inbox"), "mail");
}

} // namespace
} // namespace sv
