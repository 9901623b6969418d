#include "mail-profile-backup/MkRestore.h"

#include "foundation/IniFileUtils.h"
#include "foundation/SvUtils.h"
#include "mail-profile-backup/MailkeepCore.h"
#include "mail-profile-backup/ProfileList.h"
#include "mail-profile-backup/TaskFiles.h"
#include "tests/fakes/PowerRecorder.h"
#include "tests/mail-profile-backup/IniPeer.h"
#include "tests/mail-profile-backup/MailUserFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace sv {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;

TEST(MkRestoreFormat, DetectedByTheCopyOfThePrefsFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const struct {
    QStringList files;
    int format;
  } cases[] = {
      {{}, bfNone},
      {{"prefs.js.bak", "Mail/prefs.js"}, bfNone},
      {{"prefs.js"}, bfPlain},
      {{"prefs.js.gz"}, bfGzip},
      {{"prefs.js.gze"}, bfGzip},
      {{"prefs.js", "prefs.js.zip"}, bfZip}, // zip wins over the plain copy
      {{"prefs.js", "prefs.js.gz"}, bfGzip},
      {{"prefs.js.gz", "prefs.js.zip"}, bfZip},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files.join(u',').toStdString());
    const QString folder = dir.path() + "/" + QString::number(n++);
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& file : c.files) {
      ASSERT_TRUE(QDir().mkpath(QFileInfo(folder + "/" + file).absolutePath()));
      WriteFileBytes(folder + "/" + file, "x");
    }
    EXPECT_EQ(DetectBackupFormat(folder), c.format);
    EXPECT_EQ(DetectBackupFormat(folder + "/"), c.format);
  }
  // A folder named like the file is no copy of it.
  ASSERT_TRUE(QDir().mkpath(dir.path() + "/dir/prefs.js"));
  EXPECT_EQ(DetectBackupFormat(dir.path() + "/dir"), bfNone);
}

// A process list as /proc shows it: pid folders with an "exe" link or a command line.
class FakeProcs {
 public:
  FakeProcs() { EXPECT_TRUE(FDir.isValid()); }
  QString Root() const { return FDir.path(); }
  void AddExe(int pid, const QString& exe) {
    const QString dir = Root() + "/" + QString::number(pid);
    QDir().mkpath(dir);
    QFile::link(exe, dir + "/exe");
  }
  void AddCmdline(int pid, const QByteArray& argv0) {
    const QString dir = Root() + "/" + QString::number(pid);
    QDir().mkpath(dir);
    WriteFileBytes(dir + "/cmdline", argv0 + '\0');
  }
  // The process's real user id, as its status shows it (without, the owner of its folder counts).
  void SetUser(int pid, uint uid) {
    WriteFileBytes(Root() + "/" + QString::number(pid) + "/status",
                   QStringLiteral("Name:\tx\nUid:\t%1\t%1\t%1\t%1\n").arg(uid).toUtf8());
  }

 private:
  QTemporaryDir FDir;
};

TEST(MkRestoreClient, RunningByProcessOrLiveLock) {
  QTemporaryDir profile;
  ASSERT_TRUE(profile.isValid());
  const QString lock = profile.path() + "/lock";
  const struct {
    const char* name;
    std::function<void(FakeProcs&)> setUp;
    QString lockTarget; // empty: no lock link
    bool parentLock;
    bool running;
  } cases[] = {
      {"nothing", [](FakeProcs&) {}, "", false, false},
      {"other programs",
       [](FakeProcs& p) {
         p.AddExe(10, "/usr/bin/firefox");
         p.AddCmdline(11, "bash");
       },
       "", false, false},
      {"client", [](FakeProcs& p) { p.AddExe(10, "/usr/lib/thunderbird/thunderbird"); }, "", false, true},
      {"client binary", [](FakeProcs& p) { p.AddExe(12, "/opt/thunderbird/thunderbird-bin"); }, "", false,
       true},
      // Another user's client keeps a profile of its own and blocks nothing here.
      {"another user's client",
       [](FakeProcs& p) {
         p.AddCmdline(13, "/usr/bin/Thunderbird");
         p.SetUser(13, ::getuid() + 1);
       },
       "", false, false},
      {"own client seen by its command line",
       [](FakeProcs& p) {
         p.AddCmdline(13, "/usr/bin/Thunderbird");
         p.SetUser(13, ::getuid());
       },
       "", false, true},
      // The parent lock stays after the client ended: no sign of a running one.
      {"parent lock only", [](FakeProcs&) {}, "", true, false},
      {"lock of a live process", [](FakeProcs& p) { p.AddCmdline(4242, "mail-wrapper"); }, "127.0.1.1:+4242",
       false, true},
      {"stale lock", [](FakeProcs&) {}, "127.0.1.1:+4242", true, false},
      {"odd lock", [](FakeProcs& p) { p.AddCmdline(4242, "x"); }, "somewhere", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProcs procs;
    c.setUp(procs);
    QFile::remove(lock);
    QFile::remove(profile.path() + "/.parentlock");
    if (!c.lockTarget.isEmpty()) {
      ASSERT_TRUE(QFile::link(c.lockTarget, lock));
    }
    if (c.parentLock) WriteFileBytes(profile.path() + "/.parentlock", "");
    EXPECT_EQ(MailClientRunning(profile.path(), procs.Root()), c.running);
  }
}

// The user of MailUserFixture, whose "work" profile is restored and moved by the main window's commands.
class MkRestoreTest : public test::MailUserFixture {
 protected:
  void SetUp() override {
    MailUserFixture::SetUp();
    Env.Args = QStringList{"work"};
    Core = std::make_unique<TMailkeepCore>(Prompt, Power, TMkStartup{Env, {}, Root});
    Core->ProcessMessages = [] {};
    Core->Initialize();
    Core->WindowVisible = true; // the main window runs these commands
    ASSERT_TRUE(Core->UseProfile("work"));
    ASSERT_TRUE(Core->CheckPrerequisites()); // makes the task folder
    Restore = std::make_unique<TMkRestore>(*Core);
    Restore->ProcRoot = Procs.Root();
  }
  void TearDown() override {
    Restore.reset();
    Core.reset();
    MailUserFixture::TearDown();
  }

  // A backup of the work profile through the main backup program's stand-in, then a change to the profile
  // that the restore must undo.
  void BackUpAndSpoil() {
    Core->DestDir = Core->RealDir = Dest;
    ASSERT_EQ(Core->StartBackup(Core->BuTaskName, false), 0);
    QDir(Record).removeRecursively();
    ASSERT_TRUE(QFile::remove(WorkDir + "/Mail/Local Folders/Inbox"));
    WriteFileBytes(WorkDir + "/junk", "junk");
    Prompt.Asked.clear();
  }
  // The backup's copy of the profile.
  QString Backup() const { return Dest + "/" + PathInDriveFolder(DriveNameTemplate(), WorkDir); }
  bool Ran() const { return QFileInfo::exists(Record + "/args.json"); }
  QString RestoreTask() const { return Core->ReTaskName; }
  // The work profile's section of profiles.ini as configparser reads it.
  test::TPeerKeys WorkSection() const {
    return test::PeerSection(test::PeerDump(Root + "/profiles.ini"), "Profile1");
  }

  test::TPowerRecorder Power;
  FakeProcs Procs;
  std::unique_ptr<TMailkeepCore> Core;
  std::unique_ptr<TMkRestore> Restore;
};

TEST_F(MkRestoreTest, RestoresTheProfileFromTheRecordedBackup) {
  BackUpAndSpoil();
  Prompt.AnswerSelect(1 + SelectOptionTicked); // "Continue", clearing the profile
  EXPECT_TRUE(Restore->StartRestore(Dest));
  EXPECT_EQ(Messages(), QStringList());
  ASSERT_EQ(Prompt.Selects.size(), 1);
  const TSelectRequest& choice = Prompt.Selects[0];
  EXPECT_EQ(choice.Title, "Restore mail data from: " + Dest + "/");
  EXPECT_EQ(choice.Caption, "Restoring mail data to \"" + WorkDir +
                                "\"\r\nwill overwrite all existing mails of profile \"work\"!");
  EXPECT_EQ(choice.Buttons, (QStringList{"Other directory", "Continue"}));
  EXPECT_EQ(choice.PreSelection, -1); // overwriting the mails is not the default

  EXPECT_EQ(RecordedArgs(), (QStringList{"/hide", "/prompt:wait", "/restore", "--", RestoreTask()}));
  EXPECT_EQ(ReadFileBytes(WorkDir + "/Mail/Local Folders/Inbox"), "mail");
  EXPECT_FALSE(QFileInfo::exists(WorkDir + "/junk"));
  const auto restore = test::PeerSection(test::PeerDump(RestoreTask()), "Restore");
  EXPECT_TRUE(restore.contains({"Source", Backup()}));
  EXPECT_TRUE(restore.contains({"DestDir", WorkDir}));
  EXPECT_TRUE(restore.contains({"ClearDest", "1"}));
  EXPECT_TRUE(restore.contains({"UnCompress", "0"}));
  // Restoring into the profile's own folder changes nothing of the profile list.
  EXPECT_FALSE(Core->Changed);
  EXPECT_EQ(Core->MailDir, WorkDir);
}

// The questions on the way to the backup folder; each No ends the restore before anything is run.
TEST_F(MkRestoreTest, RefusedQuestionsStopBeforeTheRun) {
  BackUpAndSpoil();
  const QString info = Dest + "/bu-profiles.ini";
  const struct {
    const char* name;
    std::function<void()> setUp;
    QString question;
  } cases[] = {
      {"no profile information", [&] { QFile::remove(info); },
       "Could not find backup information for selected profile!\r\nSelect backup directory manually?"},
      {"profile not recorded",
       [&] {
         QFile::remove(info);
         WriteProfileInfo(Dest, "other", WorkDir);
       },
       "No matching profile found for \"work\" in the backup!\r\nSelect a backup directory manually?"},
      {"profile moved since", [&] { WriteProfileInfo(Dest, "work", T + "/elsewhere"); },
       "Thunderbird configuration was changed since last backup!\r\nRestore data of profile \"work\" "
       "anyway?"},
      {"backup folder gone", [&] { QDir(Backup()).removeRecursively(); },
       "Could not find backup directory \"" + Backup() + "\"!\r\nRestore from another directory?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(Dest).removeRecursively();
    Core->DestDir = Core->RealDir = Dest;
    ASSERT_EQ(Core->StartBackup(Core->BuTaskName, false), 0);
    QDir(Record).removeRecursively();
    QFile::remove(RestoreTask());
    Prompt.Asked.clear();
    Prompt.Selects.clear();
    c.setUp();
    Prompt.Answer(mrNo);
    EXPECT_FALSE(Restore->StartRestore(Dest));
    EXPECT_EQ(Messages(), QStringList{c.question});
    EXPECT_EQ(Prompt.Asked.value(0).DlgType, mdtConfirm);
    EXPECT_TRUE(Prompt.Selects.isEmpty());
    EXPECT_FALSE(Ran());
    EXPECT_FALSE(QFileInfo::exists(RestoreTask()));
  }
}

TEST_F(MkRestoreTest, ManualSelectionLoopsUntilAFolderHoldsABackup) {
  // No profile information: the user picks folders by hand, starting at the destination.
  const QString empty = T + "/other/empty";
  const QString zipped = T + "/other/zipped";
  ASSERT_TRUE(QDir().mkpath(empty));
  ASSERT_TRUE(QDir().mkpath(zipped + "/Mail"));
  WriteFileBytes(zipped + "/prefs.js.zip", "zip");
  WriteFileBytes(zipped + "/prefs.js", "plain");
  ASSERT_TRUE(QDir().mkpath(Dest));
  Prompt.Answer(mrYes);
  Prompt.AnswerDir(empty);
  Prompt.AnswerDir(zipped);
  Prompt.AnswerSelect(1); // "Continue" without clearing
  EXPECT_TRUE(Restore->StartRestore(Dest));
  EXPECT_EQ(Messages(),
            (QStringList{
                "Could not find backup information for selected profile!\r\nSelect backup directory "
                "manually?",
                "No Thunderbird data found in \"" + empty + "\"!",
            }));
  EXPECT_EQ(Prompt.DirStarts, (QStringList{Dest + "/", empty + "/"}));
  ASSERT_EQ(Prompt.DirRequests.size(), 2);
  EXPECT_EQ(Prompt.DirRequests[0].Title, "Select directory from which to restore files");
  // A backup is read from: the chooser does not offer to make a folder that is not there.
  EXPECT_FALSE(Prompt.DirRequests[0].AllowNew);
  const auto restore = test::PeerSection(test::PeerDump(RestoreTask()), "Restore");
  EXPECT_TRUE(restore.contains({"Source", zipped}));
  EXPECT_TRUE(restore.contains({"UnCompress", "3"}));
  EXPECT_TRUE(restore.contains({"ClearDest", "0"}));
  EXPECT_TRUE(Ran());

  // Cancelling the chooser ends the restore; with placeholders in the destination the chooser starts at the
  // part before them.
  QDir(Record).removeRecursively();
  Prompt.Asked.clear();
  Prompt.DirStarts.clear();
  Prompt.Answer(mrYes);
  EXPECT_FALSE(Restore->StartRestore(T + "/backup/%date%/x"));
  EXPECT_EQ(Prompt.DirStarts, QStringList{T + "/backup/"});
  EXPECT_FALSE(Ran());
}

TEST_F(MkRestoreTest, RecordedFolderWithoutBackupGoesToManualSelection) {
  BackUpAndSpoil();
  ASSERT_TRUE(QFile::remove(Backup() + "/prefs.js"));
  Prompt.AnswerDir({});
  EXPECT_FALSE(Restore->StartRestore(Dest));
  EXPECT_EQ(Messages(), QStringList{"No Thunderbird data found in \"" + Backup() + "\"!"});
  EXPECT_EQ(Prompt.DirStarts, QStringList{Backup() + "/"});
  EXPECT_FALSE(Ran());
  EXPECT_FALSE(QFileInfo::exists(RestoreTask()));
}

TEST_F(MkRestoreTest, OtherDirectoryAndTheProfileAdjustment) {
  BackUpAndSpoil();
  const QString full = T + "/restored/full";
  const QString empty = T + "/restored/empty";
  ASSERT_TRUE(QDir().mkpath(empty));
  ASSERT_TRUE(QDir().mkpath(full));
  WriteFileBytes(full + "/old", "old");
  const QByteArray profilesBefore = ReadFileBytes(Root + "/profiles.ini");

  const struct {
    const char* name;
    QString exit; // the stand-in's exit code
    bool adjust;  // the answer to "Adjust Thunderbird profile?"
    bool asked;   // whether that question comes
  } cases[] = {
      {"kept", "0", false, true},
      {"failed run", "5", true, false},
      {"adjusted", "0", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qputenv("SV_FAKE_EXIT", c.exit.toUtf8());
    QDir(empty).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(empty));
    Prompt.Asked.clear();
    Prompt.Selects.clear();
    Prompt.DirStarts.clear();
    // A folder with files first: back to the chooser; then an empty one, taken at once.
    Prompt.AnswerSelect(0);
    Prompt.AnswerDir(full);
    Prompt.AnswerSelect(0);
    Prompt.AnswerDir(empty);
    if (c.asked) Prompt.Answer(c.adjust ? mrYes : mrNo);
    EXPECT_TRUE(Restore->StartRestore(Dest));
    ASSERT_EQ(Prompt.Selects.size(), 2);
    EXPECT_EQ(Prompt.Selects[1].Caption, "The selected directory \"" + full + "\" is not empty!");
    EXPECT_EQ(Prompt.Selects[1].Option, "Clear directory completely prior to restoring?");
    // Another folder is the default; clearing the chosen one is not ticked in advance.
    EXPECT_EQ(Prompt.Selects[1].PreSelection, 0);
    EXPECT_EQ(Prompt.DirStarts, (QStringList{WorkDir + "/", full + "/"}));
    EXPECT_EQ(ReadFileBytes(empty + "/Mail/Local Folders/Inbox"), "mail");
    EXPECT_EQ(ReadFileBytes(full + "/old"), "old");
    EXPECT_EQ(Messages().contains("Adjust Thunderbird profile?"), c.asked);
    if (!c.adjust || !c.asked) {
      EXPECT_EQ(ReadFileBytes(Root + "/profiles.ini"), profilesBefore);
      EXPECT_EQ(Core->MailDir, WorkDir);
      EXPECT_FALSE(Core->Changed);
    }
  }
  // The profile now points to the restored folder, as the client reads its list.
  const auto work = WorkSection();
  EXPECT_TRUE(work.contains({"Name", "work"}));
  EXPECT_TRUE(work.contains({"Path", empty}));
  EXPECT_TRUE(work.contains({"IsRelative", "0"}));
  EXPECT_EQ(Core->MailDir, empty);
  EXPECT_EQ(Restore->MailDirText, empty);
  EXPECT_TRUE(Core->Changed);
}

TEST_F(MkRestoreTest, NotEmptyTargetClearedOnRequestButNeverTheBackup) {
  BackUpAndSpoil();
  const QString full = T + "/restored/full";
  ASSERT_TRUE(QDir().mkpath(full));
  WriteFileBytes(full + "/old", "old");
  // The backup itself as target is refused: clearing it would destroy what is restored.
  Prompt.AnswerSelect(0);
  Prompt.AnswerDir(Dest);
  Prompt.AnswerDir(full);
  Prompt.AnswerSelect(1 + SelectOptionTicked);
  Prompt.Answer(mrCancel); // the error's
  Prompt.Answer(mrNo);
  EXPECT_TRUE(Restore->StartRestore(Dest));
  EXPECT_EQ(Messages(),
            (QStringList{"The source directory is the same as the destination directory:\r\n" + Dest,
                         "Adjust Thunderbird profile?"}));
  EXPECT_TRUE(QFileInfo::exists(Backup() + "/prefs.js"));
  EXPECT_FALSE(QFileInfo::exists(full + "/old"));
  EXPECT_EQ(ReadFileBytes(full + "/prefs.js"), "prefs of xyz.work");
  EXPECT_TRUE(test::PeerSection(test::PeerDump(RestoreTask()), "Restore").contains({"ClearDest", "1"}));
}

TEST_F(MkRestoreTest, RunningClientStopsTheRestore) {
  BackUpAndSpoil();
  Procs.AddExe(77, "/usr/lib/thunderbird/thunderbird");
  for (const int answer : {0, -1}) {
    SCOPED_TRACE(answer);
    Prompt.Asked.clear();
    Prompt.Selects.clear();
    Prompt.AnswerSelect(1);
    Prompt.AnswerSelect(answer); // "Continue" while it still runs, or cancel
    EXPECT_FALSE(Restore->StartRestore(Dest));
    ASSERT_EQ(Prompt.Selects.size(), 2);
    EXPECT_EQ(Prompt.Selects[1].Caption, "Please close the running Thunderbird application\r\nand then click "
                                         "\"Continue\" to start the restore!");
    EXPECT_EQ(Prompt.Selects[1].Buttons, QStringList{"Continue"});
    EXPECT_EQ(Prompt.Selects[1].Option, "");
    EXPECT_EQ(Messages(),
              answer == 0 ? QStringList{"Thunderbird is still running - restore aborted!"} : QStringList{});
    EXPECT_FALSE(Ran());
    EXPECT_FALSE(QFileInfo::exists(WorkDir + "/Mail/Local Folders/Inbox"));
  }
}

// ---- moving the mail folder ----

TEST_F(MkRestoreTest, MovesTheMailFolderAndPointsTheProfileThere) {
  const QString target = T + "/data/mail-of-work";
  Prompt.Answer(mrYes);
  Prompt.AnswerDir(target);
  EXPECT_TRUE(Restore->MoveMailData());
  EXPECT_EQ(Messages(), (QStringList{"Move mail data of the selected profile to a different location?",
                                     "Mail data successfully moved to:\r\n\"" + target + "\""}));
  ASSERT_EQ(Prompt.DirRequests.size(), 1);
  EXPECT_EQ(Prompt.DirRequests[0].Title, "Select new mail folder");
  EXPECT_TRUE(Prompt.DirRequests[0].AllowNew); // the new mail folder may be typed and made in the chooser
  EXPECT_EQ(Prompt.DirStarts, QStringList{T + "/home/Documents/Mail/"});
  EXPECT_EQ(ReadFileBytes(target + "/Mail/Local Folders/Inbox"), "mail");
  EXPECT_EQ(ReadFileBytes(target + "/prefs.js"), "prefs of xyz.work");
  // No empty folder stays at the old place.
  EXPECT_FALSE(QFileInfo::exists(WorkDir));
  const auto work = WorkSection();
  EXPECT_TRUE(work.contains({"Path", target}));
  EXPECT_TRUE(work.contains({"IsRelative", "0"}));
  EXPECT_EQ(Core->MailDir, target);
  EXPECT_TRUE(Core->Changed);
  // The other profile's entry stays.
  EXPECT_TRUE(test::PeerSection(test::PeerDump(Root + "/profiles.ini"), "Profile0")
                  .contains({"Path", "abc.default-release"}));
}

TEST_F(MkRestoreTest, MoveRefusalsChangeNothing) {
  const QByteArray profiles = ReadFileBytes(Root + "/profiles.ini");
  const QString same = "The source directory is the same as the destination directory:\r\n";
  const struct {
    const char* name;
    QList<int> answers;
    QString dir; // empty: the chooser is cancelled
    QStringList messages;
  } cases[] = {
      {"not confirmed", {mrNo}, {}, {"Move mail data of the selected profile to a different location?"}},
      {"chooser cancelled", {mrYes}, {}, {"Move mail data of the selected profile to a different location?"}},
      {"own folder",
       {mrYes},
       WorkDir + "/",
       {"Move mail data of the selected profile to a different location?", same + WorkDir}},
      {"inside itself",
       {mrYes},
       WorkDir + "/Mail/x",
       {"Move mail data of the selected profile to a different location?", same + WorkDir + "/Mail/x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Prompt.Asked.clear();
    for (const int a : c.answers)
      Prompt.Answer(a);
    if (c.answers != QList<int>{mrNo}) Prompt.AnswerDir(c.dir);
    EXPECT_FALSE(Restore->MoveMailData());
    EXPECT_EQ(Messages(), c.messages);
    EXPECT_EQ(ReadFileBytes(WorkDir + "/Mail/Local Folders/Inbox"), "mail");
    EXPECT_FALSE(QFileInfo::exists(WorkDir + "/Mail/x"));
    EXPECT_EQ(ReadFileBytes(Root + "/profiles.ini"), profiles);
    EXPECT_EQ(Core->MailDir, WorkDir);
    EXPECT_FALSE(Core->Changed);
    // The start folder made for the chooser does not stay behind.
    EXPECT_FALSE(QFileInfo::exists(T + "/home/Documents/Mail"));
  }
}

TEST_F(MkRestoreTest, FailedMoveKeepsTheWholeSource) {
  // The chosen folder holds a folder where the profile has a file: the move cannot complete.
  const QString target = T + "/data/taken";
  ASSERT_TRUE(QDir().mkpath(target + "/prefs.js"));
  WriteFileBytes(target + "/a-first", "other");
  Prompt.Answer(mrYes);
  Prompt.AnswerDir(target);
  Prompt.AnswerSelect(1); // merge into the folder that holds files
  EXPECT_FALSE(Restore->MoveMailData());
  ASSERT_EQ(Prompt.Asked.size(), 2);
  EXPECT_TRUE(Prompt.Asked[1].Text.startsWith("Error moving mail data from \"" + WorkDir + "\"\r\nto \"" +
                                              target + "\"\r\n"))
      << Prompt.Asked[1].Text.toStdString();
  EXPECT_EQ(ReadFileBytes(WorkDir + "/Mail/Local Folders/Inbox"), "mail");
  EXPECT_EQ(ReadFileBytes(WorkDir + "/prefs.js"), "prefs of xyz.work");
  EXPECT_TRUE(WorkSection().contains({"Path", "xyz.work"}));
  EXPECT_EQ(Core->MailDir, WorkDir);
}

TEST_F(MkRestoreTest, MoveToAnotherFileSystemCopiesThenDeletes) {
  // /dev/shm is a memory file system of its own on most machines.
  struct stat here, there;
  if (::stat(T.toUtf8().constData(), &here) != 0 || ::stat("/dev/shm", &there) != 0 ||
      here.st_dev == there.st_dev)
    GTEST_SKIP() << "no second file system at hand";
  QTemporaryDir other("/dev/shm/mkrestore-XXXXXX");
  ASSERT_TRUE(other.isValid());
  const QString target = other.path() + "/mail";
  // A non-empty folder is merged into.
  ASSERT_TRUE(QDir().mkpath(target));
  WriteFileBytes(target + "/kept", "kept");
  Prompt.Answer(mrYes);
  Prompt.AnswerDir(target);
  Prompt.AnswerSelect(1);
  EXPECT_TRUE(Restore->MoveMailData());
  EXPECT_EQ(ReadFileBytes(target + "/Mail/Local Folders/Inbox"), "mail");
  EXPECT_EQ(ReadFileBytes(target + "/kept"), "kept");
  EXPECT_FALSE(QFileInfo::exists(WorkDir));
  EXPECT_TRUE(WorkSection().contains({"Path", target}));
}

// A folder that holds files already is merged into only after the same question the restore asks; its
// default, and a cancel, change nothing, and "Other directory" goes back to the chooser.
TEST_F(MkRestoreTest, MoveIntoAFolderWithFilesAsksFirst) {
  const QString full = T + "/data/full";
  const QString empty = T + "/data/empty";
  ASSERT_TRUE(QDir().mkpath(empty));
  const QByteArray profiles = ReadFileBytes(Root + "/profiles.ini");
  const struct {
    const char* name;
    QList<int> selects; // the answers to the question, one per time it is asked
    QString second;     // the folder chosen after "Other directory"
    bool moved;
  } cases[] = {
      {"cancelled", {-1}, {}, false},
      {"the default: another folder, then the chooser cancelled", {0}, {}, false},
      {"another folder, which is empty", {0}, empty, true},
      {"continue", {1}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh profile folder for each case, and a target that holds a file the profile has too.
    QDir(full).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(full));
    WriteFileBytes(full + "/prefs.js", "someone else's prefs");
    WriteFileBytes(full + "/.hidden-only", "x");
    Prompt.Asked.clear();
    Prompt.Selects.clear();
    Prompt.DirRequests.clear();
    Prompt.DirStarts.clear();
    Prompt.Answer(mrYes);
    Prompt.AnswerDir(full);
    for (const int a : c.selects)
      Prompt.AnswerSelect(a);
    if (c.selects.front() == 0) Prompt.AnswerDir(c.second);
    EXPECT_EQ(Restore->MoveMailData(), c.moved);

    ASSERT_EQ(Prompt.Selects.size(), 1);
    const TSelectRequest& asked = Prompt.Selects[0];
    EXPECT_EQ(asked.Caption, "The selected directory \"" + full +
                                 "\" is not empty!\r\nFiles of the same name in it will be overwritten.");
    EXPECT_EQ(asked.Buttons, (QStringList{"Other directory", "Continue"}));
    EXPECT_EQ(asked.PreSelection, 0); // Enter chooses another folder
    EXPECT_EQ(asked.Option, "");      // nothing offers to clear the folder
    EXPECT_EQ(Prompt.DirRequests.size(), c.selects.front() == 0 ? 2 : 1);
    if (!c.moved) {
      EXPECT_EQ(ReadFileBytes(full + "/prefs.js"), "someone else's prefs");
      EXPECT_EQ(ReadFileBytes(WorkDir + "/prefs.js"), "prefs of xyz.work");
      EXPECT_EQ(ReadFileBytes(Root + "/profiles.ini"), profiles);
      EXPECT_EQ(Core->MailDir, WorkDir);
      continue;
    }
    const QString target = c.second.isEmpty() ? full : c.second;
    EXPECT_EQ(ReadFileBytes(target + "/prefs.js"), "prefs of xyz.work");
    EXPECT_EQ(ReadFileBytes(target + "/Mail/Local Folders/Inbox"), "mail");
    EXPECT_EQ(Core->MailDir, target);
    if (target == empty) {
      EXPECT_EQ(ReadFileBytes(full + "/prefs.js"), "someone else's prefs");
    }
    // Back to the old place for the next case.
    Prompt.Answer(mrYes);
    Prompt.AnswerDir(WorkDir);
    ASSERT_TRUE(Restore->MoveMailData());
    QDir(empty).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(empty));
  }
}

TEST_F(MkRestoreTest, MoveWaitsForTheClient) {
  Procs.AddExe(77, "/usr/bin/thunderbird");
  Prompt.Answer(mrYes);
  Prompt.AnswerSelect(0);
  EXPECT_FALSE(Restore->MoveMailData());
  ASSERT_EQ(Prompt.Selects.size(), 1);
  EXPECT_EQ(
      Prompt.Selects[0].Caption,
      "Please close the running Thunderbird application\r\nand then click \"Continue\" to move mail data!");
  EXPECT_EQ(Messages().value(1), "Thunderbird is still running - cannot move mail data!");
  EXPECT_TRUE(Prompt.DirRequests.isEmpty());
  EXPECT_EQ(ReadFileBytes(WorkDir + "/prefs.js"), "prefs of xyz.work");
}

} // namespace
} // namespace sv
