#include "mail-profile-backup/MailkeepCore.h"

#include "foundation/IniFileUtils.h"
#include "foundation/MainBackupProgram.h"
#include "foundation/SvUtils.h"
#include "foundation/WinExecute.h"
#include "tests/fakes/PowerRecorder.h"
#include "tests/mail-profile-backup/IniPeer.h"
#include "tests/mail-profile-backup/MailUserFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

namespace sv {
namespace {

using test::TPowerRecorder;

// The user of MailUserFixture and the folders the program makes for that user.
class MailkeepCoreTest : public test::MailUserFixture {
 protected:
  void SetUp() override {
    MailUserFixture::SetUp();
    JobDir = T + "/home/Documents/SorvBackup/";
    SettingsDir = T + "/home/.config/SorvBackup6/";
  }
  // Back to the state after SetUp, for the next case of a table.
  void Reset() {
    WriteProfiles();
    if (!QFileInfo::exists(Program)) {
      ASSERT_TRUE(QFile::link(SV_FAKE_SORVBACKUP, Program));
    }
    QFile::remove(T + "/home/Documents/SorvBackup");
    QFile::remove(T + "/file");
    QDir(Record).removeRecursively();
    Prompt.Asked.clear();
    Power.Calls.clear();
  }

  // A core started with these arguments.
  std::unique_ptr<TMailkeepCore> Start(const QStringList& args, QString svPath = {}) {
    Env.Args = args;
    auto core = std::make_unique<TMailkeepCore>(Prompt, Power, TMkStartup{Env, svPath, Root});
    core->ProcessMessages = [] {};
    core->Initialize();
    return core;
  }

  // The environment of the program itself, run as the fixture's user.
  QProcessEnvironment ProgramEnvironment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", T + "/home");
    env.insert("XDG_CONFIG_HOME", T + "/home/.config");
    env.remove("TRIGGER_TIMER_REALTIME_USEC");
    // As a scheduled task runs: no display to show messages on.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    return env;
  }
  QString JobDir, SettingsDir;
  TPowerRecorder Power;
};

TEST_F(MailkeepCoreTest, StartStateFromFoldersCommandLineAndSettings) {
  const auto core = Start({"work", "/logdir:%userprofile%/logs", "/exclude:junk*", "/dark", "/logmode:2"});
  EXPECT_EQ(core->SettingsFolder, SettingsDir);
  EXPECT_EQ(core->IniName, SettingsDir + "Mailkeep.ini");
  EXPECT_EQ(core->JobDir, JobDir);
  EXPECT_EQ(core->SvPath, Program);
  EXPECT_TRUE(core->ProfFound);
  EXPECT_EQ(core->MailProfile, "work");
  EXPECT_EQ(core->LogDir, T + "/home/logs/");
  EXPECT_EQ(core->ExcludedDirs, "junk*");
  EXPECT_TRUE(core->UseDarkMode);
  EXPECT_FALSE(core->Force);
  EXPECT_EQ(core->LogMode, 2);
  EXPECT_EQ(core->ExcludedFiles, DefaultExcludedFiles);
  EXPECT_EQ(core->ExcludedTypes, DefaultExcludedTypes);
  EXPECT_EQ(core->WaitTime, 5);
  EXPECT_EQ(core->StatusWindow, 1);
  EXPECT_TRUE(core->BackupCalendar);
  EXPECT_EQ(core->DestDir, "");
  EXPECT_FALSE(core->CheckForce());
  EXPECT_TRUE(Prompt.Asked.isEmpty());
  EXPECT_FALSE(core->DarkMode);
  // The suite's configuration file asks for the dark style.
  CfgFileName = T + "/conf/Sorvbackup.cfg";
  test::WriteFileBytes(CfgFileName, "[Config]\nDarkMode=1\n");
  EXPECT_TRUE(Start({})->DarkMode);
}

TEST_F(MailkeepCoreTest, SettingsSurviveARestart) {
  {
    const auto core = Start({});
    EXPECT_EQ(core->MailProfile, "default-release");
    core->DestDir = T + "/backup/%date%";
    core->MailProfile = "work";
    core->BackupCalendar = false;
    core->WaitTime = 12;
    core->StatusWindow = 3;
    core->ExcludedTypes = "TMP,BAK";
    core->Top = 50;
    core->Left = 60;
    ASSERT_TRUE(core->SaveSettings());
  }
  const auto core = Start({});
  EXPECT_EQ(core->DestDir, T + "/backup/%date%");
  EXPECT_EQ(core->RealDir, T + "/backup/%date%");
  EXPECT_EQ(core->MailProfile, "work"); // the last profile, still in the list
  EXPECT_FALSE(core->BackupCalendar);
  EXPECT_EQ(core->WaitTime, 12);
  EXPECT_EQ(core->StatusWindow, 3);
  EXPECT_EQ(core->ExcludedTypes, "TMP,BAK");
  EXPECT_EQ(core->Top, 50);
  EXPECT_EQ(core->Left, 60);
  // A forced run takes the list's default profile all the same.
  EXPECT_EQ(Start({"/force"})->MailProfile, "default-release");
  // Settings that cannot be written are reported.
  core->IniName = T + "/conf/Mailkeep.ini/sub.ini";
  test::WriteFileBytes(T + "/conf/Mailkeep.ini", "a file");
  EXPECT_FALSE(core->SaveSettings());
  ASSERT_EQ(Prompt.Asked.size(), 1);
  EXPECT_EQ(Prompt.Asked[0].DlgType, mdtError);
  EXPECT_TRUE(Prompt.Asked[0].Text.contains(core->IniName)) << Prompt.Asked[0].Text.toStdString();
  // A profile that is gone gives way to the default.
  test::WriteFileBytes(SettingsDir + "Mailkeep.ini", "[Config]\nMailProfile=gone\n");
  EXPECT_EQ(Start({})->MailProfile, "default-release");
}

TEST_F(MailkeepCoreTest, SettingsFileAndTaskFolderFromSwitchesAndSuiteSettings) {
  ASSERT_TRUE(QDir().mkpath(T + "/jobs"));
  ASSERT_TRUE(QDir().mkpath(T + "/suite-jobs"));
  ASSERT_TRUE(QDir().mkpath(SettingsDir));
  test::PeerWrite(SettingsDir + "SorvBackup.ini",
                  {{"Config", {{"JobDir", T + "/suite-jobs"}, {"ProtDir", T + "/logs/"}}}});
  const struct {
    QStringList args;
    QString ini, jobDir, protDir;
  } cases[] = {
      {{}, SettingsDir + "Mailkeep.ini", T + "/suite-jobs/", T + "/logs/"},
      // A usable /taskdir: wins, and SorvBackup.ini is then not read.
      {{"/taskdir:" + T + "/jobs", "/ini:my"}, SettingsDir + "my.ini", T + "/jobs/", ""},
      {{"/taskdir:../jobs", "/ini:" + T + "/conf/"}, T + "/conf/Mailkeep.ini", T + "/jobs/", ""},
      // One that does not exist is no task folder.
      {{"/t:" + T + "/missing", "/ini:sub/x"}, T + "/cwd/sub/x.ini", T + "/suite-jobs/", T + "/logs/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(u' ').toStdString());
    const auto core = Start(c.args);
    EXPECT_EQ(core->IniName, c.ini);
    EXPECT_EQ(core->JobDir, c.jobDir);
    EXPECT_EQ(core->ProtDir, c.protDir);
    EXPECT_EQ(core->PrinterIniName, SettingsDir + "SorvBackup.ini");
  }
}

TEST_F(MailkeepCoreTest, ForcedRunBacksUpTheDefaultProfileAndShutsDown) {
  test::ScopedUmask umask(022);
  const auto core = Start({"/force", "/backupdir:" + Dest + "/%v#3%", "/end:shutdown", "/w:12", "/p:error"});
  EXPECT_TRUE(core->CheckForce());
  EXPECT_EQ(Messages(), QStringList());
  EXPECT_EQ(core->ExitCode(), 0);

  const QString task = JobDir + "mk-default-release.buj";
  // The task folder made for the run and the task in it are the user's only: the task holds passwords.
  EXPECT_EQ(test::FileMode(JobDir), 0700);
  EXPECT_EQ(test::FileMode(task), 0600);
  EXPECT_EQ(RecordedArgs(), (QStringList{"/startapp:mailkeep", "/prompt:error", "/wait:12", "/status:normal",
                                         "/hide", "/force", "--", task}));
  // A task that never ran counts its first backup as 1, in the main backup program and here alike.
  const QString backup = CopyOf(Dest + "/1", DefaultDir);
  EXPECT_EQ(test::ReadFileBytes(backup + "prefs.js"), "prefs of abc.default-release");
  EXPECT_EQ(test::ReadFileBytes(backup + "Mail/Local Folders/Inbox"), "mail");
  EXPECT_FALSE(QFileInfo::exists(CopyOf(Dest + "/1", WorkDir)));
  // The task holds the /backupdir: text, not the window's folder, and the profile is recorded beside the
  // backup for a restore.
  const TUnicodeIniFile written = TUnicodeIniFile::CreateForRead(task);
  EXPECT_EQ(written.ReadString("Global", "Destination", ""), Dest + "/%v#3%");
  EXPECT_FALSE(QFileInfo::exists(Dest + "/%v#3%"));
  EXPECT_EQ(ReadProfileInfo(Dest + "/1/bu-profiles.ini", "default-release"), DefaultDir);

  ASSERT_EQ(Power.Calls.size(), 1);
  EXPECT_EQ(Power.Calls[0].Action, TPowerAction::paPowerOff);
}

TEST_F(MailkeepCoreTest, AfterRunActions) {
  const struct {
    QStringList args;
    QList<TPowerAction> actions;
  } cases[] = {
      {{}, {}},
      {{"/end:lockdown"}, {TPowerAction::paPowerOff}},
      {{"/end:poweroff"}, {TPowerAction::paPowerOff}},
      {{"/end:restart"}, {TPowerAction::paReboot}},
      {{"/end:logoff"}, {TPowerAction::paLogOff}},
      {{"/suspend:standby"}, {TPowerAction::paSuspend}},
      {{"/suspend:hibernate"}, {TPowerAction::paHibernate}},
      {{"/suspend:hibernate", "/end:restart"}, {TPowerAction::paReboot}}, // shutting down comes first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(u' ').toStdString());
    Power.Calls.clear();
    const auto core = Start(QStringList{"/force", "/backupdir:" + Dest} + c.args);
    EXPECT_TRUE(core->CheckForce());
    QList<TPowerAction> actions;
    for (const auto& call : Power.Calls) {
      actions << call.Action;
      EXPECT_FALSE(call.Force);
    }
    EXPECT_EQ(actions, c.actions);
  }
  EXPECT_EQ(Messages(), QStringList());
}

TEST_F(MailkeepCoreTest, AFailedAfterRunActionIsReported) {
  Power.Result = 5; // access denied
  Start({"/force", "/backupdir:" + Dest, "/end:shutdown"})->CheckForce();
  Start({"/force", "/backupdir:" + Dest, "/suspend:standby"})->CheckForce();
  EXPECT_EQ(Messages(),
            (QStringList{"  *** Error on shutting down or logging off!\r\nAccess is denied (0x00000005)",
                         "  *** Error on suspending system!\r\nAccess is denied (0x00000005)"}));
  for (const TMessageRequest& r : Prompt.Asked)
    EXPECT_EQ(r.DlgType, mdtError);
}

// The forced run ends with the backup's result: a failed backup is never reported as success.
TEST_F(MailkeepCoreTest, ResultsOfTheMainBackupProgram) {
  const struct {
    const char* exit;
    int code;
    const char* message;
  } cases[] = {
      {"1", 1, "Error reported by Sorvane Backup: Task not found!"},
      {"2", 2, "Error reported by Sorvane Backup: Destination path not found!"},
      {"3", 3, "Error reported by Sorvane Backup: Source directory not found!"},
      {"4", 4, "Error reported by Sorvane Backup: Errors during backup!"},
      {"5", 5, "Error reported by Sorvane Backup: The backup was aborted by the user or due to an error!"},
      {"6", 6, "Error reported by Sorvane Backup: Invalid task configuration!"},
      {"9", 9, "Error reported by Sorvane Backup: Unexpected error!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exit);
    qputenv("SV_FAKE_EXIT", c.exit);
    Prompt.Asked.clear();
    Power.Calls.clear();
    const auto core = Start({"/force", "/backupdir:" + Dest, "/end:poweroff"});
    EXPECT_TRUE(core->CheckForce());
    EXPECT_EQ(core->ExitCode(), c.code);
    EXPECT_EQ(Messages(), QStringList{QString("Mailkeep\n") + c.message});
    EXPECT_EQ(Prompt.Asked.value(0).Pos, ScreenCenterPos);
    // The machine still goes down as asked: the message and the exit code tell what failed.
    EXPECT_EQ(Power.Calls.size(), 1);
  }

  // A program that cannot be started.
  qunsetenv("SV_FAKE_EXIT");
  ASSERT_TRUE(QFile::remove(Program));
  test::WriteFileBytes(Program, "not a program");
  ASSERT_TRUE(QFile::setPermissions(Program, QFile::ReadOwner | QFile::WriteOwner));
  Prompt.Asked.clear();
  const auto core = Start({"/force", "/backupdir:" + Dest});
  EXPECT_TRUE(core->CheckForce());
  EXPECT_EQ(core->ExitCode(), 7);
  ASSERT_EQ(Prompt.Asked.size(), 1);
  EXPECT_EQ(Messages()[0], "Mailkeep\nError on starting Sorvane Backup: \"" + Program +
                               "\" is not marked as a program that may be started.");
}

TEST_F(MailkeepCoreTest, FailedChecksBeforeTheRun) {
  const struct {
    const char* name;
    std::function<void()> arrange;
    QStringList args;
    QString message;
    bool afterRunAction;
  } cases[] = {
      {"no profiles",
       [&] { QFile::remove(Root + "/profiles.ini"); },
       {},
       "No Thunderbird profiles found!",
       true},
      {"no main program",
       [&] { QFile::remove(Program); },
       {},
       "\"SorvBackup\" not found on this system!\r\nIt was looked for as:\r\n" + Program +
           "\r\nthe path of the value \"Program\" of [Software\\SorvaneBackup6] in "
           "/etc/SorvaneBackup6/registry.ini",
       true},
      {"task folder",
       [&] { test::WriteFileBytes(T + "/home/Documents/SorvBackup", "a file"); },
       {},
       "Error accessing directory: \"" + JobDir + "\"",
       true},
      // Nothing of the run was tried: no after-run action either.
      {"unknown profile", [] {}, {"nobody"}, "Profile \"nobody\" not found!", false},
      {"medium missing",
       [] {},
       {"/backupdir::NO SUCH STICK:/mail"},
       "Volume \"NO SUCH STICK\" not found!",
       true},
      {"no destination", [] {}, {"/backupdir:"}, "Destination: No directory specified!", true},
      {"destination",
       [&] { test::WriteFileBytes(T + "/file", "x"); },
       {"/backupdir:" + T + "/file/sub"},
       "Could not create directory:\r\n\"" + T + "/file/sub\"",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    c.arrange();
    const auto core = Start(QStringList{"/force", "/end:shutdown"} + c.args);
    EXPECT_TRUE(core->CheckForce());
    EXPECT_EQ(core->ExitCode(), mkNotRun);
    EXPECT_EQ(Messages(), QStringList{"Mailkeep\n" + c.message});
    EXPECT_EQ(Power.Calls.size(), c.afterRunAction ? 1 : 0);
    EXPECT_FALSE(QFileInfo::exists(Record + "/args.json")); // the main backup program never ran
    EXPECT_FALSE(QFileInfo::exists(Env.CurrentDir + "/:NO SUCH STICK:"));
  }
}

TEST_F(MailkeepCoreTest, ErrorsInTheWindowGoToItsDialogPosition) {
  const auto core = Start({});
  core->WindowVisible = true;
  core->DialogPos = QPoint(30, 40);
  QFile::remove(Program);
  core->SvPath.clear();
  EXPECT_FALSE(core->CheckPrerequisites());
  ASSERT_EQ(Prompt.Asked.size(), 1);
  EXPECT_TRUE(Prompt.Asked[0].Text.startsWith("\"SorvBackup\" not found on this system!\r\n"));
  EXPECT_EQ(Prompt.Asked[0].Pos, QPoint(30, 40));
  EXPECT_EQ(Prompt.Asked[0].DlgType, mdtError);
}

// While the main backup program runs, the window's events are processed: a second start from there must not
// run it again on the same task.
TEST_F(MailkeepCoreTest, NoSecondRunWhileOneIsGoing) {
  // The main backup program takes a moment, so that the wait processes events at least once; it lies in a
  // folder with a blank, as installed programs may.
  const QString slow = T + "/slow program/SorvBackup";
  ASSERT_TRUE(QDir().mkpath(T + "/slow program"));
  test::WriteFileBytes(slow, ("#!/bin/sh\nsleep 0.5\nexec '" + Program + "' \"$@\"\n").toUtf8());
  ASSERT_TRUE(QFile::setPermissions(slow, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  const auto core = Start({"work"}, slow);
  ASSERT_TRUE(core->CheckPrerequisites());
  ASSERT_TRUE(core->UseProfile("work"));
  core->DestDir = core->RealDir = Dest;
  int inner = 1;
  int calls = 0;
  core->ProcessMessages = [&] {
    ++calls;
    EXPECT_TRUE(core->Busy());
    if (calls == 1) inner = core->StartBackup(core->BuTaskName, false);
  };
  EXPECT_FALSE(core->Busy());
  EXPECT_EQ(core->StartBackup(core->BuTaskName, false), 0);
  EXPECT_GE(calls, 1);
  EXPECT_EQ(inner, rbBusy);
  EXPECT_FALSE(core->Busy());
  // The window's status choice: close after its delay, not on top.
  EXPECT_EQ(RecordedArgs(), (QStringList{"/startapp:mailkeep", "/prompt:delay", "/wait:5", "/status:normal",
                                         "/hide", "/force", "--", JobDir + "mk-work.buj"}));
  EXPECT_EQ(test::ReadFileBytes(CopyOf(Dest, WorkDir) + "prefs.js"), "prefs of xyz.work");
  EXPECT_TRUE(Messages().isEmpty()) << Messages().join(u'|').toStdString();
  // A run from the window never shuts down.
  EXPECT_TRUE(Power.Calls.isEmpty());
}

TEST_F(MailkeepCoreTest, TheWindowsMailComponentAndScheduler) {
  const auto core = Start({});
  EXPECT_EQ(core->qMailer, nullptr);
  auto stopped = std::make_shared<TMemoryTaskService>();
  stopped->Running = false;
  core->InitWindowServices(stopped);
  ASSERT_NE(core->qMailer, nullptr);
  EXPECT_EQ(core->qMailer->ContentType(), TContentType::ctUtf8);
  EXPECT_LT(core->TaskSchedStatus, 0);
  EXPECT_EQ(core->TaskScheduler, nullptr);
  core->InitWindowServices(std::make_shared<TMemoryTaskService>());
  EXPECT_EQ(core->TaskSchedStatus, S_OK);
  EXPECT_NE(core->TaskScheduler, nullptr);
}

// The program itself, started as a scheduled task or a shortcut starts it.
class MailkeepProgramTest : public MailkeepCoreTest {
 protected:
  void SetUp() override {
    MailkeepCoreTest::SetUp();
    ProcessEnv = ProgramEnvironment();
  }
  // The real program in the fixture's program folder, beside the stand-in of the main backup program: a
  // hard link (a copy where the file system has none), since a program knows its folder by its own file.
  QString ProgramBesideTheStandIn() {
    const QString copy = T + "/prog/Mailkeep";
    if (!QFileInfo::exists(copy) && test::RunCommand("ln", {SV_MAILKEEP, copy}).exitCode != 0) {
      EXPECT_TRUE(QFile::copy(SV_MAILKEEP, copy));
    }
    return copy;
  }
  // Runs the program with these arguments from the fixture's current folder; its exit code (-1 when it
  // crashed) and its standard error.
  int Run(const QString& program, const QStringList& args, QByteArray& err) {
    QProcess p;
    p.setProcessEnvironment(ProcessEnv);
    p.setWorkingDirectory(T + "/cwd");
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(120000));
    err = p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }
  QProcessEnvironment ProcessEnv;
};

TEST_F(MailkeepProgramTest, TheProgramRunsABackupWithoutWindow) {
  const QString mailkeep = ProgramBesideTheStandIn();
  QByteArray err;
  EXPECT_EQ(Run(mailkeep, {"/force", "work", "/backupdir:" + Dest}, err), 0) << err.toStdString();
  EXPECT_EQ(test::ReadFileBytes(CopyOf(Dest, WorkDir) + "prefs.js"), "prefs of xyz.work");
  EXPECT_EQ(RecordedArgs().constLast(), JobDir + "mk-work.buj");

  // The suite's common start options, by their abbreviations, are no unknown switches: the backup runs.
  QFile::remove(CopyOf(Dest, WorkDir) + "prefs.js");
  EXPECT_EQ(Run(mailkeep,
                {"/l:de", "/force", "-lang:de", "/p", "/d:plain", "-Port", "work", "/backupdir:" + Dest},
                err),
            0)
      << err.toStdString();
  EXPECT_FALSE(err.contains("unknown switch")) << err.toStdString();
  EXPECT_EQ(test::ReadFileBytes(CopyOf(Dest, WorkDir) + "prefs.js"), "prefs of xyz.work");

  ProcessEnv.insert("SV_FAKE_EXIT", "4");
  EXPECT_EQ(Run(mailkeep, {"-f", "/backupdir:" + Dest}, err), 4);
  EXPECT_TRUE(err.contains("Error reported by Sorvane Backup: Errors during backup!")) << err.toStdString();
  EXPECT_EQ(RecordedArgs().constLast(), JobDir + "mk-default-release.buj");

  // The guard of a scheduled task: a task that is gone does not run, whoever starts it.
  EXPECT_EQ(Run(mailkeep, {"--task-guard", T + "/gone.xml"}, err), 1);
  ProcessEnv.insert("TRIGGER_TIMER_REALTIME_USEC", "1700000000000000");
  EXPECT_EQ(Run(mailkeep, {"--task-guard", T + "/gone.xml"}, err), 1);
}

// A program of the main backup program's name in the folder a forced run is started from (a shared folder
// another user can write to) never runs: the run fails, and says where the program was looked for.
TEST_F(MailkeepProgramTest, AMainBackupProgramInTheCurrentFolderNeverRuns) {
  ASSERT_TRUE(QFile::rename(Program, T + "/cwd/SorvBackup"));
  // The program as built: nothing of that name beside it.
  ASSERT_FALSE(QFileInfo::exists(QFileInfo(SV_MAILKEEP).path() + "/SorvBackup"));
  QByteArray err;
  EXPECT_NE(Run(SV_MAILKEEP, {"work", "/force", "/backupdir:" + Dest}, err), 0);
  EXPECT_FALSE(QFileInfo::exists(Record)) << "the planted program ran";
  EXPECT_FALSE(QFileInfo::exists(Dest));
  EXPECT_TRUE(err.contains("\"SorvBackup\" not found on this system!")) << err.toStdString();
  EXPECT_TRUE(err.contains((QFileInfo(SV_MAILKEEP).path() + "/SorvBackup").toUtf8())) << err.toStdString();
  EXPECT_FALSE(err.contains((T + "/cwd").toUtf8())) << err.toStdString();

  // The same for the window's core, whose start environment names that folder.
  const auto core = Start({"work", "/force"});
  EXPECT_EQ(core->SvPath, "");
}

// A forced run whose display cannot be opened: a job started after logout keeps DISPLAY, or a platform that
// shows no one a window was asked for. The run fails (no main backup program beside the program as built)
// and must end by itself with its exit code and the whole message on the error output, never wait for an
// answer to a window nobody sees.
TEST_F(MailkeepProgramTest, AForcedRunWithoutAVisibleDisplayEndsAndTells) {
  const QString display = ":199";
  if (QFileInfo::exists("/tmp/.X11-unix/X199"))
    GTEST_SKIP() << "a display " << display.toStdString() << " runs";
  const QStringList cases[] = {
      // NAME=value
      {"DISPLAY=" + display},
      {"DISPLAY=" + display, "WAYLAND_DISPLAY=sv-no-such-display"},
      {"DISPLAY=" + display, "QT_QPA_PLATFORM=offscreen"},
  };
  const QString notFound = QFileInfo(SV_MAILKEEP).path() + "/SorvBackup";
  for (const QStringList& vars : cases) {
    SCOPED_TRACE(vars.join(' ').toStdString());
    QProcessEnvironment env = ProcessEnv;
    for (const char* name : {"QT_QPA_PLATFORM", "INVOCATION_ID", "WAYLAND_DISPLAY"})
      env.remove(name);
    for (const QString& v : vars)
      env.insert(v.section(u'=', 0, 0), v.section(u'=', 1));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(T + "/cwd");
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(SV_MAILKEEP, {"work", "/prompt:error", "/force", "/backupdir:" + Dest});
    if (!p.waitForFinished(45000)) {
      ADD_FAILURE() << "the run still waits; error output so far: " << p.readAllStandardError().toStdString();
      p.kill();
      p.waitForFinished();
      continue;
    }
    const QByteArray err = p.readAllStandardError();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), mkNotRun) << err.toStdString();
    EXPECT_TRUE(err.contains("\"SorvBackup\" not found on this system!")) << err.toStdString();
    EXPECT_TRUE(err.contains(notFound.toUtf8())) << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Dest));
  }
}

// The program on a machine shared with another user, who can write to the task folder the run is given (a
// shared 1777 folder) and plants a link at the task file's name that leads to a file of the user's. The run
// neither writes through the link nor starts a backup, and says why: a task folder others can change is
// not used at all. Where the tests run as root the link belongs to a real other user; elsewhere it is the
// test's own, which a folder open to all makes as doubtful.
TEST_F(MailkeepProgramTest, TheProgramWritesThroughNoLinkPlantedInASharedTaskFolder) {
  const QString mailkeep = ProgramBesideTheStandIn();
  const auto run = [&](const QStringList& args, QByteArray& err) { return Run(mailkeep, args, err); };
  const QString shared = T + "/shared";
  ASSERT_TRUE(QDir().mkpath(shared));
  ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
  const QString precious = T + "/home/precious.txt";
  test::WriteFileBytes(precious, "the user's own words");
  const QString planted = shared + "/mk-work.buj";
  ASSERT_TRUE(QFile::link(precious, planted));
  if (const int other = test::OtherUserId(); other >= 0) {
    ASSERT_EQ(::lchown(QFile::encodeName(planted).constData(), uid_t(other), gid_t(-1)), 0);
  }

  QByteArray err;
  EXPECT_NE(run({"/force", "work", "/backupdir:" + Dest, "/taskdir:" + shared}, err), 0);
  EXPECT_TRUE(
      err.contains("The folder \"" + shared.toUtf8() + "\" belongs to another user or others can change it."))
      << err.toStdString();
  EXPECT_EQ(test::ReadFileBytes(precious), "the user's own words");
  EXPECT_TRUE(QFileInfo(planted).isSymLink());
  EXPECT_FALSE(QFileInfo::exists(Record + "/args.json")) << "the main backup program was started";
  EXPECT_FALSE(QFileInfo::exists(Dest));

  // Closed to others and without the link, the same folder serves, and every file the run writes is the
  // user's alone: the task, the profile record in the backup, the settings, in folders it made for the user.
  ASSERT_TRUE(QFile::remove(planted));
  ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0755), 0);
  EXPECT_EQ(run({"/force", "work", "/backupdir:" + Dest, "/taskdir:" + shared}, err), 0) << err.toStdString();
  EXPECT_EQ(RecordedArgs().constLast(), planted);
  EXPECT_EQ(test::FileMode(planted), 0600);
  EXPECT_EQ(test::FileMode(Dest + "/bu-profiles.ini"), 0600);
  for (const QString& name : QDir(SettingsDir).entryList(QDir::Files)) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(test::FileMode(SettingsDir + name), 0600);
  }
  EXPECT_EQ(test::FileMode(SettingsDir), 0700);
}

// Another user of the machine was first at a task, backup, settings or log folder the run is told to use: a
// folder of his own in a shared 1777 folder, open to all, or his link there to the user's own folder. The
// forced run refuses it before it writes anything, says which folder and what to do, and never starts the
// main backup program, which would else carry out a task he swapped in. The user's own files stay as they
// were.
TEST_F(MailkeepProgramTest, NoTaskOrBackupFolderOfAnotherUserIsUsed) {
  const int other = test::OtherUserId();
  if (other < 0) GTEST_SKIP() << "another user's folders need root";
  const QString mailkeep = ProgramBesideTheStandIn();
  const QString pub = T + "/pub"; // as /tmp
  ASSERT_TRUE(QDir().mkpath(pub));
  ASSERT_EQ(::chmod(QFile::encodeName(pub).constData(), 01777), 0);
  const auto his = [&](const QString& path) {
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), uid_t(other), gid_t(-1)), 0);
  };
  // His folder, open to all, as he made it first.
  const QString hisTasks = pub + "/tasks";
  ASSERT_TRUE(QDir().mkpath(hisTasks));
  ASSERT_EQ(::chmod(QFile::encodeName(hisTasks).constData(), 0777), 0);
  his(hisTasks);
  // The user's own task and backup folders, with what an earlier run left there, and his links to them.
  const QString myTasks = T + "/home/tasks", myBackup = T + "/home/backup";
  ASSERT_TRUE(QDir().mkpath(myTasks) && QDir().mkpath(myBackup));
  test::WriteFileBytes(myTasks + "/mk-work.buj", "the user's task");
  test::WriteFileBytes(myBackup + "/bu-profiles.ini", "the user's record");
  ASSERT_TRUE(QFile::link(myTasks, pub + "/tasks-link"));
  his(pub + "/tasks-link");
  ASSERT_TRUE(QFile::link(myBackup, pub + "/backup-link"));
  his(pub + "/backup-link");

  const struct {
    QString folder; // refused
    QStringList args;
  } cases[] = {
      {hisTasks, {"/taskdir:" + hisTasks, "/backupdir:" + Dest}},
      {pub + "/tasks-link", {"/taskdir:" + pub + "/tasks-link", "/backupdir:" + Dest}},
      {pub + "/backup-link", {"/backupdir:" + pub + "/backup-link"}},
      {hisTasks + "/sub", {"/taskdir:" + hisTasks + "/sub/", "/backupdir:" + Dest}},
      // The settings file the command line names, and the log folder the main backup program writes into.
      {hisTasks, {"/ini:" + hisTasks + "/mk.ini", "/backupdir:" + Dest}},
      {pub + "/tasks-link", {"/logdir:" + pub + "/tasks-link", "/backupdir:" + Dest}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(u' ').toStdString());
    // The user's own folder, but below his, who may swap it for another.
    if (c.folder.endsWith("/sub")) {
      ASSERT_TRUE(QDir().mkpath(c.folder));
    }
    QByteArray err;
    EXPECT_NE(Run(mailkeep, QStringList{"/force", "work"} + c.args, err), 0);
    EXPECT_TRUE(err.contains("\"" + c.folder.toUtf8() + "\"")) << err.toStdString();
    EXPECT_TRUE(err.contains("Choose a folder of your own that only you can change")) << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Record + "/args.json")) << "the main backup program was started";
    EXPECT_EQ(QDir(hisTasks).entryList(QDir::Files | QDir::Hidden), QStringList{});
    EXPECT_EQ(QDir(myTasks).entryList(QDir::Files | QDir::Hidden), QStringList{"mk-work.buj"});
    EXPECT_EQ(test::ReadFileBytes(myTasks + "/mk-work.buj"), "the user's task");
    EXPECT_EQ(QDir(myBackup).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"bu-profiles.ini"});
    EXPECT_EQ(test::ReadFileBytes(myBackup + "/bu-profiles.ini"), "the user's record");
    EXPECT_FALSE(QFileInfo::exists(Dest));
  }

  // A settings folder of his (IniPath) is not used either, and the run stops rather than go on with other
  // settings than the user chose.
  const QString hisSettings = pub + "/settings";
  ASSERT_TRUE(QDir().mkpath(hisSettings));
  ASSERT_EQ(::chmod(QFile::encodeName(hisSettings).constData(), 0777), 0);
  his(hisSettings);
  SetIniPathValue(hisSettings);
  QByteArray err;
  EXPECT_NE(Run(mailkeep, {"/force", "work", "/backupdir:" + Dest}, err), 0);
  EXPECT_TRUE(err.contains("The folder \"" + hisSettings.toUtf8() + "\" belongs to another user"))
      << err.toStdString();
  EXPECT_EQ(QDir(hisSettings).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{});
  EXPECT_FALSE(QFileInfo::exists(Record + "/args.json")) << "the main backup program was started";
  EXPECT_FALSE(QFileInfo::exists(Dest));
  ASSERT_TRUE(QFile::remove(T + "/home/.config/SorvaneBackup6/registry.ini"));

  // The user's own folders, named as they are, serve.
  EXPECT_EQ(Run(mailkeep, {"/force", "work", "/taskdir:" + myTasks, "/backupdir:" + myBackup}, err), 0)
      << err.toStdString();
  EXPECT_EQ(RecordedArgs().constLast(), myTasks + "/mk-work.buj");
}

} // namespace
} // namespace sv
