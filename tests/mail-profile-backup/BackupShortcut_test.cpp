/*
 * Runs the command that puts a backup shortcut on the desktop, in a temporary folder and with
 * scripted answers in place of the user. TWindow holds the request and supplies two callbacks, one
 * that saves the task and one that stands for the shortcut dialog, and records what they were
 * given. The tests then read the written desktop entry back and compare its target, arguments,
 * folder and description. They also fix the order of the work: the question about an existing
 * shortcut, the dialog and the destination folder come before the task is saved, and the entry is
 * written last.
 */
#include "mail-profile-backup/BackupShortcut.h"

#include "foundation/UserPrompt.h"
#include "foundation/WinShell.h"
#include "mail-profile-backup/MkCommandLine.h"
#include "platform/ChildProcess.h"
#include "platform/DesktopEntry.h"
#include "platform/WinError.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace sv {
namespace {

// The main window's side of the command: its folders, and a record of what the dialog and the task saver
// were asked.
struct TWindow {
  // Uses EXPECT because GoogleTest's ASSERT macros return from the function, which a constructor
  // does not allow. The tasks folder is made here but Desktop is not, so a successful run also
  // shows that the command creates it.
  TWindow() {
    EXPECT_TRUE(FDir.isValid());
    EXPECT_TRUE(QDir().mkpath(FDir.path() + "/tasks"));
    R.TaskFile = FDir.path() + "/tasks/mk-default-release.buj";
    R.Profile = "default-release";
    R.ProfileText = "Default user";
    R.Destination = FDir.path() + "/backup/%date%";
    R.BackupCount = 3;
    R.StatusSwitches = " /prompt:delay /wait:5 /status:normal /hide /force";
    R.Caption = "Backup mail data";
    R.Program = "/opt/sv/bin/Mailkeep";
    R.DesktopDir = FDir.path() + "/Desktop";
  }

  bool Run() {
    return CreateBackupShortcut(
        R, Prompt,
        [this] {
          // Counts the calls, so that a test can tell a run that stopped before saving from one
          // that failed afterwards.
          ++Saves;
          return SaveResult;
        },
        [this](const QString& Caption, const QString& Tasks, QString& Shortcut, QString& Options,
               QString& Description) {
          // The proposals are recorded before they are replaced below, so the tests see what the
          // dialog was offered and not what it answered.
          EditedCaption = Caption;
          EditedTasks = Tasks;
          EditedShortcut = Shortcut;
          EditedOptions = Options;
          EditedDescription = Description;
          // Null means that the test leaves the proposal as it is. An empty or blank text is not
          // null and is passed on, as if the user had cleared the field.
          if (!NewName.isNull()) Shortcut = NewName;
          if (!NewOptions.isNull()) Options = NewOptions;
          return EditResult;
        });
  }

  // The default is the proposed name, made from the task file's name and not from the profile's.
  QString Link(const QString& Name = "Backup mk-default-release") const {
    return BackupShortcutFile(R.DesktopDir, Name);
  }

  QTemporaryDir FDir;
  TBackupShortcutRequest R;
  TScriptedPrompt Prompt;
  int Saves = 0;
  bool SaveResult = true;
  bool EditResult = true;
  QString NewName, NewOptions;
  QString EditedCaption, EditedTasks, EditedShortcut, EditedOptions, EditedDescription;
};

TEST(BackupShortcut, WritesAnEntryThatStartsTheBackupOfTheProfile) {
  TWindow w;
  // The blank in the name shows whether the profile stays one argument; the shortcut is still
  // named after the task file.
  w.R.Profile = "My Mail";
  w.R.ProfileText = "My Mail";
  ASSERT_TRUE(w.Run());
  EXPECT_TRUE(w.Prompt.Asked.isEmpty());
  EXPECT_EQ(w.Saves, 1);
  // The dialog got the name, the description, the switches and the profile as one task.
  EXPECT_EQ(w.EditedCaption, "Backup mail data");
  EXPECT_EQ(w.EditedTasks, "\"My Mail\"");
  EXPECT_EQ(w.EditedShortcut, "Backup mk-default-release");
  EXPECT_EQ(w.EditedDescription, "Thunderbird mail backup: My Mail");
  EXPECT_EQ(w.EditedOptions, w.R.StatusSwitches);
  // The destination exists with its placeholders expanded.
  EXPECT_TRUE(QFileInfo(w.FDir.path() + "/backup").isDir());
  EXPECT_FALSE(QFileInfo::exists(w.FDir.path() + "/backup/%date%"));
  // Exactly one folder must have been made under backup, and its name is no longer the raw
  // placeholder.
  EXPECT_EQ(QDir(w.FDir.path() + "/backup").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);

  QString target, arguments, workDir, description;
  // Starts as true, so the false expected below must have been set by ReadShellLink.
  bool admin = true;
  ASSERT_EQ(ReadShellLink(w.Link(), target, arguments, workDir, description, admin), 0);
  EXPECT_EQ(target, "/opt/sv/bin/Mailkeep");
  EXPECT_EQ(SplitArguments(arguments),
            (QStringList{"My Mail", "/prompt:delay", "/wait:5", "/status:normal", "/hide", "/force"}));
  // The entry starts in the folder that holds the task file, not in the program's own.
  EXPECT_EQ(workDir, w.FDir.path() + "/tasks");
  EXPECT_EQ(description, "Thunderbird mail backup: My Mail");
  EXPECT_FALSE(admin);
  EXPECT_TRUE(QFileInfo(w.Link()).isExecutable());
  EXPECT_EQ(test::FileMode(w.Link()), 0700) << "it names the user's task: for the user alone";
  if (test::HaveProgram("desktop-file-validate")) {
    const auto check = test::RunCommand("desktop-file-validate", {w.Link()});
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
  }
}

// A name from the profile list never becomes a switch, a second argument or a field code: read back from the
// entry and parsed as Mailkeep parses its command line, it is exactly the profile, and the switches are
// exactly the dialog's.
TEST(BackupShortcut, HostileProfileNamesStayOneProfile) {
  // The same switches that TWindow puts into StatusSwitches, split into single arguments.
  const QStringList switches = {"/prompt:delay", "/wait:5", "/status:normal", "/hide", "/force"};
  const QString names[] = {
      "-end:poweroff", "-work",          "/force",     "--",         "line\nbreak", "carriage\rreturn",
      "back\\slash\\", "$HOME and `id`", "100% %f %%", "say \"hi\"", "it's",        "tab\there",
      " blank "};
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    TWindow w;
    w.R.Profile = name;
    w.R.ProfileText = name;
    ASSERT_TRUE(w.Run());
    TDesktopEntry entry;
    ASSERT_EQ(ReadDesktopEntry(w.Link(), entry), ERROR_SUCCESS);
    // A name that starts with a dash or slash could be taken for a switch, so it goes last, behind
    // "--": for "-work" the arguments end in /force, --, -work. Other names come first, before the
    // switches.
    const bool afterDashes = name.startsWith(u'-') || name.startsWith(u'/');
    const QStringList expected =
        afterDashes ? switches + QStringList{"--", name} : QStringList{name} + switches;
    EXPECT_EQ(entry.Arguments, expected);
    EXPECT_EQ(entry.Comment, "Thunderbird mail backup: " + name);
    const TMkCommandLine cl = ParseMkCommandLine(entry.Arguments);
    EXPECT_EQ(cl.Profile, name);
    EXPECT_TRUE(cl.Force);
    // The name "-end:poweroff" would set this mode if it were parsed as a switch.
    EXPECT_EQ(cl.LogOffMode, TDownMode::dmNone);
    EXPECT_EQ(cl.StatusPrompt, 1);
    if (test::HaveProgram("desktop-file-validate")) {
      const auto check = test::RunCommand("desktop-file-validate", {w.Link()});
      EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
    }
  }
}

TEST(BackupShortcut, NameAndOptionsFromTheDialog) {
  TWindow w;
  // The colon and the slash each become an underscore in the file name, while the blanks stay.
  w.NewName = "Mail: nightly/full";
  // The edited options replace the proposed switches completely: no /wait or /force is left in the
  // arguments.
  w.NewOptions = " /prompt:silent /hide /end:shutdown";
  ASSERT_TRUE(w.Run());
  const QString link = w.Link("Mail_ nightly_full");
  EXPECT_EQ(link, w.R.DesktopDir + "/Mail_ nightly_full.desktop");
  QString target, arguments, workDir, description;
  ASSERT_TRUE(GetShellLinkInfo(link, target, arguments, workDir, description));
  EXPECT_EQ(SplitArguments(arguments),
            (QStringList{"default-release", "/prompt:silent", "/hide", "/end:shutdown"}));
  // An emptied name falls back to the proposed one.
  w.NewName = "  ";
  // The second run writes to another file name than the first, so no question about replacing
  // comes up.
  ASSERT_TRUE(w.Run());
  EXPECT_TRUE(QFileInfo::exists(w.Link()));
}

TEST(BackupShortcut, NothingIsWrittenWhenRefusedOrFailing) {
  struct TCase {
    const char* what;
    std::function<void(TWindow&)> arrange;
    // How often the task was saved shows how far the command got: 0 for a stop at or before the
    // destination folder, 1 for a failure of the save itself or of the desktop entry.
    int saves;
    QString message; // the error told, empty for none
  };
  const QList<TCase> cases{
      {"no task", [](TWindow& t) { t.R.TaskFile.clear(); }, 0, {}},
      {"no destination", [](TWindow& t) { t.R.Destination.clear(); }, 0,
       "Destination: No directory specified!"},
      {"dialog cancelled", [](TWindow& t) { t.EditResult = false; }, 0, {}},
      {"destination cannot be made",
       [](TWindow& t) {
         // A plain file where a folder is needed makes creating the path fail, without relying on
         // access rights.
         test::WriteFileBytes(t.FDir.path() + "/file", "x");
         t.R.Destination = t.FDir.path() + "/file/backup";
       },
       0, "Could not create directory:\r\n\"" + QString("%1/file/backup\"")},
      {"task not saved", [](TWindow& t) { t.SaveResult = false; }, 1, {}},
      {"desktop cannot be made", [](TWindow& t) { test::WriteFileBytes(t.FDir.path() + "/Desktop", "x"); }, 1,
       "Error creating desktop shortcut \"%1/Desktop/Backup mk-default-release.desktop\"!\r\n"},
      // Desktops refuse an entry with a control character that the format cannot escape.
      {"a control character in the profile name",
       [](TWindow& t) { t.R.Profile = t.R.ProfileText = "bell\a"; }, 1,
       "Error creating desktop shortcut \"%1/Desktop/Backup mk-default-release.desktop\"!\r\nThe data is "
       "invalid"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh window and folder, so one case's files cannot affect the next.
    TWindow t;
    c.arrange(t);
    EXPECT_FALSE(t.Run());
    EXPECT_EQ(t.Saves, c.saves);
    EXPECT_FALSE(QFileInfo::exists(t.Link()));
    if (c.message.isEmpty()) {
      EXPECT_TRUE(t.Prompt.Asked.isEmpty());
    } else {
      ASSERT_EQ(t.Prompt.Asked.size(), 1);
      // The temporary folder is known only now, so the table holds %1 in its place.
      const QString message = QString(c.message).replace("%1", t.FDir.path());
      // Only the beginning is compared, as one expected text ends where the reason for the failure
      // would follow.
      EXPECT_TRUE(t.Prompt.Asked[0].Text.startsWith(message)) << t.Prompt.Asked[0].Text.toStdString();
      EXPECT_EQ(t.Prompt.Asked[0].DlgType, mdtError);
    }
  }
}

TEST(BackupShortcut, AnExistingShortcutIsReplacedOnlyWhenTheUserAgrees) {
  TWindow w;
  // The folder has to be made by hand here, because the old shortcut must be there before the
  // command runs.
  ASSERT_TRUE(QDir().mkpath(w.R.DesktopDir));
  test::WriteFileBytes(w.Link(), "old");
  // The answer is set before the run, since the question comes up inside Run.
  w.Prompt.Answer(mrNo);
  EXPECT_FALSE(w.Run());
  ASSERT_EQ(w.Prompt.Asked.size(), 1);
  EXPECT_EQ(w.Prompt.Asked[0].Text, "Replace existing desktop shortcut \"Backup mk-default-release\"?");
  EXPECT_EQ(w.Prompt.Asked[0].DefaultButton, mbNo); // keeping it is the default
  EXPECT_EQ(test::ReadFileBytes(w.Link()), "old");
  // The question comes before the save, so a No leaves the task unsaved as well as the old
  // shortcut untouched.
  EXPECT_EQ(w.Saves, 0);
  w.Prompt.Answer(mrYes);
  EXPECT_TRUE(w.Run());
  QString target, arguments, workDir, description;
  EXPECT_TRUE(GetShellLinkInfo(w.Link(), target, arguments, workDir, description));
  // Still 1 after two runs: the refused one added nothing.
  EXPECT_EQ(w.Saves, 1);
}

} // namespace
} // namespace sv
