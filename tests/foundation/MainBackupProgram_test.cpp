#include "foundation/MainBackupProgram.h"

#include "foundation/SvUtils.h"
#include "mail-profile-backup/TaskFiles.h"
#include "platform/ChildProcess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace sv {
namespace {

TEST(MainBackupProgram, StatusSwitchesOfEachChoice) {
  // The seconds are used by choices 1 and 3 and dropped by the others, so the 5 of row 0 does not
  // appear. The text starts with a blank because it is appended to a command line.
  const struct {
    int prompt;
    int wait;
    bool onTop;
    const char* switches;
  } cases[] = {
      {0, 5, false, " /prompt:wait /status:normal /hide /force"},
      {1, 7, true, " /prompt:delay /wait:7 /status:ontop /hide /force"},
      {2, 5, false, " /prompt:quiet /status:normal /hide /force"},
      {3, 99, false, " /prompt:error /wait:99 /status:normal /hide /force"},
      {4, 5, true, " /prompt:silent /status:ontop /hide /force"},
      {9, 5, false, " /prompt:delay /status:normal /hide /force"}, // unknown: delay without seconds
  };
  for (const auto& c : cases)
    EXPECT_EQ(StatusSwitches(c.prompt, c.wait, c.onTop), c.switches) << c.prompt;
}

// The command lines are the ones python's subprocess.list2cmdline makes of the same arguments, and the
// suite's splitter gives the arguments back unchanged, for paths with blanks, quotes, backslashes and
// letters beyond ASCII. A task path that begins like a switch follows the switches after "--".
TEST(MainBackupProgram, CommandLinesJoinAndSplitLikeWindowsPrograms) {
  if (!test::HaveProgram("python3")) GTEST_SKIP() << "python3 missing";
  const QString switches = StatusSwitches(1, 5, false);
  // BackupCommandLine puts /startapp:mailkeep in front by itself; the other arguments are those
  // StatusSwitches gives for the call above.
  const QStringList switchArgs = {"/startapp:mailkeep", "/prompt:delay", "/wait:5",
                                  "/status:normal",     "/hide",         "/force"};
  const struct {
    QString program;
    QString task;
  } cases[] = {
      {"/opt/sorvane/SorvBackup", "/home/ann/jobs/mk-default.buj"},
      {"/opt/Sorvane Backup/SorvBackup", "/home/ann/My Jobs/mk-work.old.buj"},
      {"/opt/x/SorvBackup", "/home/ann/jobs/mk-say \"hi\".buj"},
      {"/opt/x/SorvBackup", "/home/ann/jobs\\with back\\slash\\"},
      {"/opt/Größe/SorvBackup", "/home/ann/Tâches – 日本/mk-ü.buj"},
      {"/opt/x/SorvBackup", "/tab\tin/it.buj"},
      {"/opt/x/SorvBackup", "-relative.buj"},
      {"/opt/x/SorvBackup", "relative/mk-plain.buj"},
  };
  QJsonArray lists;
  QList<QStringList> expected;
  for (const auto& c : cases) {
    // The kinds stand for backup, restore and edit. The second loop below builds its lines in the
    // same order, and the two must stay in step because results are matched by position alone.
    for (int kind = 0; kind < 3; ++kind) {
      const QStringList switches = kind == 0   ? switchArgs
                                   : kind == 1 ? QStringList{"/hide", "/prompt:wait", "/restore"}
                                               : QStringList{"/edit"};
      // A path that starts with "/" or "-" could be read as a switch, so it goes last, behind
      // "--". Another relative path follows the program directly and the switches come after it.
      const QStringList args = c.task.startsWith(u'/') || c.task.startsWith(u'-')
                                   ? QStringList{c.program} + switches + QStringList{"--", c.task}
                                   : QStringList{c.program, c.task} + switches;
      expected << args;
      lists.append(QJsonArray::fromStringList(args));
    }
  }
  // All argument lists go to python in one run as a JSON array, and the joined lines come back in
  // the same order. Eight paths with three kinds each make 24.
  const auto peer =
      test::RunCommand("python3", {test::PeersDir() + "/list2cmdline.py"}, QJsonDocument(lists).toJson());
  ASSERT_EQ(peer.exitCode, 0) << peer.err.toStdString();
  const QJsonArray joined = QJsonDocument::fromJson(peer.out).array();
  ASSERT_EQ(joined.size(), expected.size());
  int i = 0;
  for (const auto& c : cases) {
    const QString lines[] = {BackupCommandLine(c.program, c.task, switches),
                             RestoreCommandLine(c.program, c.task), EditCommandLine(c.program, c.task)};
    for (const QString& line : lines) {
      SCOPED_TRACE(line.toStdString());
      EXPECT_EQ(line, joined[i].toString());
      // The expected list begins with the program, so the splitter has to return that as the first
      // argument too.
      EXPECT_EQ(SplitCommandLine(line), expected[i]);
      ++i;
    }
  }
}

TEST(MainBackupProgram, ResultTexts) {
  // ExitCodeFlag marks a code the program itself returned; without it the number is a system error
  // met on running it. So 5 reads as an aborted backup with the flag and as denied access without
  // it. A flagged code with no text of its own, such as 134, becomes "Unexpected error!", and 0
  // gives no text.
  const struct {
    int result;
    const char* text;
  } cases[] = {
      {0, ""},
      {ExitCodeFlag | 2, "Error reported by Sorvane Backup: Destination path not found!"},
      {ExitCodeFlag | 5,
       "Error reported by Sorvane Backup: The backup was aborted by the user or due to an error!"},
      {ExitCodeFlag | 134, "Error reported by Sorvane Backup: Unexpected error!"},
      {5, "Error on executing Sorvane Backup: Access is denied (0x00000005)"},
      {2, "Error on executing Sorvane Backup: The system cannot find the file specified (0x00000002)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RunResultText(c.result), c.text) << c.result;
}

// The stand-in of the main backup program started the way Mailkeep starts it, on a task file written the
// way Mailkeep writes it.
class FakeProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
    // folders and the program being there.
    ASSERT_TRUE(FDir.isValid());
    // Links in the temporary path are resolved here, so that every path built from T has one
    // spelling. The tests compare paths as text.
    T = QDir(FDir.path()).canonicalPath();
    // The program lies in a folder with a blank, as installed programs may.
    Program = T + "/Sorvane Backup/SorvBackup";
    ASSERT_TRUE(QDir().mkpath(T + "/Sorvane Backup"));
    // QFile::copy carries the permissions over, so the copy can be started. A test may also take
    // them away without touching the built program.
    ASSERT_TRUE(QFile::copy(SV_FAKE_SORVBACKUP, Program));
    Record = T + "/record";
    // The child process inherits these variables. SV_FAKE_EXIT is cleared so that a value from
    // outside cannot change the exit code of a run.
    qputenv("SV_FAKE_RECORD", Record.toUtf8());
    qunsetenv("SV_FAKE_EXIT");

    // The profile has a file for each case the backup test looks at: one at the top, one in a
    // folder with a blank in its name, one of an excluded type and one in the calendar folder.
    MailDir = T + "/home/.thunderbird/abc.default";
    ASSERT_TRUE(QDir().mkpath(MailDir + "/calendar-data"));
    test::WriteFileBytes(MailDir + "/prefs.js", "user_pref(1);");
    ASSERT_TRUE(QDir().mkpath(MailDir + "/Mail/Local Folders"));
    test::WriteFileBytes(MailDir + "/Mail/Local Folders/Inbox", "mail");
    test::WriteFileBytes(MailDir + "/global-messages-db.sqlite-wal", "skip");
    test::WriteFileBytes(MailDir + "/calendar-data/local.sqlite", "cal");
  }
  void TearDown() override {
    // The variables belong to the whole process and would otherwise reach the tests that run
    // later.
    qunsetenv("SV_FAKE_RECORD");
    qunsetenv("SV_FAKE_EXIT");
  }

  // Saves a backup task for the profile and returns its path. The checks are EXPECT ones because
  // ASSERT cannot be used in a function that returns a value, so the path comes back even after a
  // failed save.
  QString WriteTask(const QString& name) {
    TBackupTaskSettings s;
    // The part between the percent signs is a counter, which the first run replaces by 1.
    s.Destination = T + "/backup dest/%v#3%";
    s.DriveId = "Drv?";
    s.MailDir = MailDir;
    s.IncludeCalendar = true;
    // The type is compared without regard to case and as a whole: the "-wal" file is left out,
    // while "local.sqlite" is still copied.
    s.ExcludedTypes = "SQLITE-WAL";
    const QString task = TaskFileName(T + "/My Jobs", name);
    EXPECT_TRUE(QDir().mkpath(T + "/My Jobs"));
    QString message;
    EXPECT_TRUE(SaveBackupTask(task, s, "4.8", message)) << message.toStdString();
    return task;
  }

  QStringList RecordedArgs() const {
    QStringList args;
    for (const auto& a : QJsonDocument::fromJson(test::ReadFileBytes(Record + "/args.json")).array())
      args << a.toString();
    return args;
  }

  // Owns the temporary folder and deletes it with all its contents when the fixture is destroyed;
  // the strings below are plain paths inside it.
  QTemporaryDir FDir;
  QString T, Program, Record, MailDir;
};

TEST_F(FakeProgramTest, ABackupRunRecordsItsCallAndCopiesTheProfile) {
  const QString task = WriteTask("work.old");
  // Read before the run, because the program changes the task file; the record must hold the bytes
  // it was given.
  const QByteArray written = test::ReadFileBytes(task);
  // The old text shows that a run without an error empties the message.
  QString message = "old";
  int pumped = 0;
  const int result = RunBackupProgram(BackupCommandLine(Program, task, StatusSwitches(3, 9, true)), message,
                                      [&] { ++pumped; });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(message, "");
  EXPECT_EQ(RecordedArgs(), (QStringList{"/startapp:mailkeep", "/prompt:error", "/wait:9", "/status:ontop",
                                         "/hide", "/force", "--", task}));
  EXPECT_EQ(test::ReadFileBytes(Record + "/task"), written);

  // The backup lies below the drive folder of the profile, in the first folder of the counter's cycle.
  const QString copy = T + "/backup dest/1/" + PathInDriveFolder("Drv?", MailDir) + "/";
  EXPECT_EQ(test::ReadFileBytes(copy + "prefs.js"), "user_pref(1);");
  EXPECT_EQ(test::ReadFileBytes(copy + "Mail/Local Folders/Inbox"), "mail");
  EXPECT_EQ(test::ReadFileBytes(copy + "calendar-data/local.sqlite"), "cal");
  EXPECT_FALSE(QFile::exists(copy + "global-messages-db.sqlite-wal"));

  // The program stamped the task; the next save keeps its stamp and counter.
  TBackupTaskSettings read;
  ASSERT_TRUE(LoadTaskSettings(task, read));
  EXPECT_EQ(read.BackupCount, 2);
  // WriteTask starts from fresh settings, so the counter of 2 can only come from the file that was
  // already there.
  WriteTask("work.old");
  ASSERT_TRUE(LoadTaskSettings(task, read));
  EXPECT_EQ(read.BackupCount, 2);
  // Only the ending is exchanged; the dot inside "work.old" belongs to the name.
  EXPECT_TRUE(GetTaskLogFile(task).endsWith("/mk-work.old.log")) << GetTaskLogFile(task).toStdString();
}

TEST_F(FakeProgramTest, ResultsTheCallerSees) {
  const QString task = WriteTask("default");
  // The first column is the value given to SV_FAKE_EXIT. A plain number comes back with
  // ExitCodeFlag added unless it is 0, and a crash is reported in the same flagged form.
  const struct {
    const char* exit;
    int result;
    const char* message;
  } cases[] = {
      {"0", 0, ""},
      {"4", ExitCodeFlag | 4, "Error reported by Sorvane Backup: Errors during backup!"},
      {"6", ExitCodeFlag | 6, "Error reported by Sorvane Backup: Invalid task configuration!"},
      {"9", ExitCodeFlag | 9, "Error reported by Sorvane Backup: Unexpected error!"},
      {"crash", ExitCodeFlag | 134, "Error reported by Sorvane Backup: Unexpected error!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exit);
    qputenv("SV_FAKE_EXIT", c.exit);
    QString message;
    EXPECT_EQ(RunBackupProgram(EditCommandLine(Program, task), message, [] {}), c.result);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(RecordedArgs(), (QStringList{"/edit", "--", task}));
  }

  // A program that cannot be started is told apart from one that failed.
  ASSERT_TRUE(QFile::setPermissions(Program, QFile::ReadOwner | QFile::WriteOwner));
  QString message;
  EXPECT_EQ(RunBackupProgram(EditCommandLine(Program, task), message, [] {}), rbStartFailed);
  EXPECT_TRUE(message.startsWith("Error on starting Sorvane Backup: ")) << message.toStdString();
  EXPECT_EQ(RunBackupProgram(EditCommandLine(T + "/missing/SorvBackup", task), message, [] {}),
            rbStartFailed);
}

TEST_F(FakeProgramTest, ARestoreRunCopiesTheBackupBack) {
  // The backup is laid out by hand, so this test does not depend on a backup run.
  const QString backup = T + "/backup dest/1/home/.thunderbird/abc.default";
  ASSERT_TRUE(QDir().mkpath(backup));
  test::WriteFileBytes(backup + "/prefs.js", "restored");
  // This file is not in the backup, so only ClearDest can make it disappear; prefs.js is
  // overwritten.
  test::WriteFileBytes(MailDir + "/stale.txt", "x");
  TRestoreTaskSettings r;
  r.Source = backup;
  r.DestDir = MailDir;
  r.ClearDest = true;
  const QString task = RestoreTaskFileName(TaskFileName(T + "/My Jobs", "default"));
  // Made here because this test does not call WriteTask, which creates the folder for the others.
  ASSERT_TRUE(QDir().mkpath(T + "/My Jobs"));
  QString message;
  ASSERT_TRUE(SaveRestoreTask(task, r, "4.8", message));
  EXPECT_EQ(RunBackupProgram(RestoreCommandLine(Program, task), message, [] {}), 0);
  EXPECT_EQ(RecordedArgs(), (QStringList{"/hide", "/prompt:wait", "/restore", "--", task}));
  EXPECT_EQ(test::ReadFileBytes(MailDir + "/prefs.js"), "restored");
  EXPECT_FALSE(QFile::exists(MailDir + "/stale.txt"));
}

} // namespace
} // namespace sv
