/*
 * Checks the system helpers against a real child process, made-up /proc trees, the tools of the
 * machine and recorded power requests. Process listing is tested twice: live, through a copied
 * program, and on temporary folders laid out like /proc, where rare states can be built at will.
 * Suspend requests go to a recorder or a shell script in place of the real client, so the machine
 * keeps running.
 */
#include "foundation/WinApiUtils.h"
#include "platform/FileNameCodec.h"
#include "platform/ProcessList.h"
#include "platform/WinError.h"
#include "tests/fakes/PowerRecorder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <fenv.h>
#include <unistd.h>

namespace sv {
namespace {

using test::WriteFileBytes;

// Copies a program under a name much longer than the kernel's 15-character short name and runs it.
class LongNamedChild {
 public:
  // The file name has 36 characters, so a lookup that relied on the kernel's short name could not
  // find it. The program sleeps 30 seconds, and the checks must be done before it ends by itself.
  explicit LongNamedChild(const QString& folder) : FPath(folder + "/sv_an_unusually_long_executable_name") {
    QDir().mkpath(folder);
    EXPECT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), FPath));
    QFile::setPermissions(FPath, QFile::permissions(FPath) | QFile::ExeOwner);
    FProcess.start(FPath, {QStringLiteral("30")});
    EXPECT_TRUE(FProcess.waitForStarted());
  }
  // Waiting after the kill makes sure the process is gone before its QProcess and the folder
  // holding the program are destroyed.
  ~LongNamedChild() {
    FProcess.kill();
    FProcess.waitForFinished();
  }
  QString Path() const { return FPath; }
  qint64 Pid() const { return FProcess.processId(); }

 private:
  QString FPath;
  QProcess FProcess;
};

TEST(Processes, ARunningChildIsFoundByItsWholeNameAndFullPath) {
  QTemporaryDir tmp;
  // Declared after `tmp`, so the child is stopped before its folder is removed.
  LongNamedChild child(tmp.filePath("bin"));
  const QString name = QFileInfo(child.Path()).fileName();
  EXPECT_TRUE(IsProcessRunning(name, false));
  EXPECT_TRUE(IsProcessRunning(name.toUpper(), false));
  EXPECT_FALSE(IsProcessRunning(name.left(15), false)); // the kernel's short name is not the name
  EXPECT_TRUE(IsProcessRunning(child.Path(), true));
  EXPECT_FALSE(IsProcessRunning(tmp.filePath("other/") + name, true)); // the same program in another folder
  // With the second argument true the text is compared with the full path, so a bare name finds
  // nothing.
  EXPECT_FALSE(IsProcessRunning(name, true));
  EXPECT_EQ(GetProcessImagePath(child.Pid()), child.Path());
  EXPECT_EQ(GetProcessImagePath(0), "");
  EXPECT_FALSE(IsProcessRunning("", false));
}

TEST(Processes, ListFallsBackToTheCommandLineAndTheShortName) {
  // The folder takes the place of /proc: three entries can be named, one has nothing readable and
  // "self" is not a number, which leaves three in the list.
  QTemporaryDir proc;
  QDir().mkpath(proc.filePath("120"));
  // The kernel adds " (deleted)" to the link of a program whose file was removed or replaced while
  // it runs. The listed path must come without it.
  ASSERT_TRUE(QFile::link("/opt/app/bin/replaced-program (deleted)", proc.filePath("120/exe")));
  QDir().mkpath(proc.filePath("123"));
  // The arguments are separated by NUL bytes, so the length has to be given; otherwise the array
  // would end after the program's path. The name is taken from here because comm is cut to 15
  // characters.
  WriteFileBytes(proc.filePath("123/cmdline"),
                 QByteArray("/usr/lib/x/a-very-long-program-name\0--arg\0", 43));
  WriteFileBytes(proc.filePath("123/comm"), "a-very-long-pro\n");
  QDir().mkpath(proc.filePath("124"));
  // Kernel threads have an empty command line, so the short name in comm is what remains, without
  // its newline.
  WriteFileBytes(proc.filePath("124/cmdline"), "");
  WriteFileBytes(proc.filePath("124/comm"), "kworker/0:1\n");
  QDir().mkpath(proc.filePath("125")); // ended while listed: nothing readable
  QDir().mkpath(proc.filePath("self"));

  QList<TProcessEntry> list = ListProcesses(proc.path());
  // Folder entries come in no fixed order; sorting by process id makes the indexes below mean 120,
  // 123 and 124.
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.Pid < b.Pid; });
  ASSERT_EQ(list.size(), 3);
  EXPECT_EQ(list[0].ExePath, "/opt/app/bin/replaced-program");
  EXPECT_EQ(list[0].ExeName, "replaced-program");
  EXPECT_EQ(list[1].ExeName, "a-very-long-program-name");
  // The command line supplies a name but no path: its first argument is whatever the starter
  // passed.
  EXPECT_EQ(list[1].ExePath, "");
  EXPECT_EQ(list[2].ExeName, "kworker/0:1");
}

// A program in a folder whose name is not valid UTF-8 is listed under the very name other file functions
// use for it, so that looking it up by path finds it.
TEST(Processes, NamesThatAreNotUtf8AreListedWithoutLoss) {
  QTemporaryDir proc;
  const QByteArray exe = "/opt/\xff\xfe-app/bin/prog-\xe9";
  QDir().mkpath(proc.filePath("130"));
  // The system call is used directly so that the bytes FF, FE and E9 reach the link's target
  // unchanged, without a conversion through QString.
  ASSERT_EQ(::symlink(exe.constData(), QFile::encodeName(proc.filePath("130/exe")).constData()), 0);
  QDir().mkpath(proc.filePath("131"));
  WriteFileBytes(proc.filePath("131/cmdline"), QByteArray("/usr/bin/other-\xff\0-x\0", 20));

  QList<TProcessEntry> list = ListProcesses(proc.path());
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.Pid < b.Pid; });
  ASSERT_EQ(list.size(), 2);
  // Encoding the listed path must give back the same bytes. Comparing QStrings alone would not
  // show whether bytes had been lost in decoding.
  EXPECT_EQ(EncodeFileName(list[0].ExePath), exe);
  EXPECT_EQ(list[0].ExePath, DecodeFileName(exe));
  EXPECT_EQ(EncodeFileName(list[0].ExeName), "prog-\xe9");
  EXPECT_EQ(EncodeFileName(list[1].ExeName), "other-\xff");
  EXPECT_EQ(EncodeFileName(ProcessExePath(130, proc.path())), exe);
}

TEST(SystemNames, UserAndComputerNamesOfThisMachine) {
  const auto id = test::RunCommand("id", {"-un"});
  ASSERT_EQ(id.exitCode, 0);
  EXPECT_EQ(GetCurrentUserName(), QString::fromUtf8(id.out.trimmed()));
  const QString host = QSysInfo::machineHostName().section(u'.', 0, 0);
  EXPECT_EQ(GetComputerNameText(), host);
  EXPECT_EQ(GetDomainUserName(), host + u'\\' + GetCurrentUserName());
  // The old content shows that a failed call clears its output.
  QString name = "stale";
  EXPECT_FALSE(GetUserNameExText(8, name)); // a format that has no meaning here
  EXPECT_EQ(name, "");
  EXPECT_EQ(GetWindowsDir(), "");
  EXPECT_FALSE(IsRunningOnWine());
  EXPECT_FALSE(ClearShutdownBlockReason(0));
  EXPECT_EQ(IsProcess64Bit(), sizeof(void*) == 8);

  // A hand-made environment keeps the results independent of the user who runs the tests. The
  // temporary folder ends in a slash, the public folder does not.
  QProcessEnvironment env;
  env.insert("HOME", "/home/ann");
  env.insert("TMPDIR", "/var/tmp/ann");
  EXPECT_EQ(GetTempDir(TXdgDirs(env)), "/var/tmp/ann/");
  env.remove("TMPDIR");
  EXPECT_EQ(GetTempDir(TXdgDirs(env)), "/tmp/");
  EXPECT_EQ(GetPublicDir(TXdgDirs(env)), "/home/ann");
}

TEST(FileVersion, OnlyThisProgramCarriesTheVersionItWasBuiltWith) {
  const QString version =
      QStringLiteral("%1.%2.%3").arg(SV_VERSION_MAJOR).arg(SV_VERSION_MINOR).arg(SV_VERSION_PATCH);
  TFileVersionInfo info;
  ASSERT_TRUE(GetFileVersionRecord(QCoreApplication::applicationFilePath(), info));
  EXPECT_EQ(info.Version, version + ".0");
  EXPECT_EQ(info.ProductVersion, version + ".0");
  EXPECT_EQ(GetFileVersionText(QCoreApplication::applicationFilePath(), "none"), version);

  // The record is used again with old content, which must be gone after a file without a version.
  info.Company = "stale";
  EXPECT_FALSE(GetFileVersionRecord("/bin/sh", info));
  EXPECT_EQ(info.Company, "");
  EXPECT_EQ(info.Version, "");
  EXPECT_EQ(GetFileVersionText("/no/such/file", "1.2"), "1.2");
}

TEST(Libraries, LoadByNameAndKeepTheFloatingPointState) {
  ::feenableexcept(FE_DIVBYZERO);
  void* zlib = SafeLoadLibrary("libz.so.1");
  // The traps are read before they are switched off, and switched off before the first ASSERT,
  // which would leave the test with them still enabled.
  const int traps = ::fegetexcept();
  ::fedisableexcept(FE_ALL_EXCEPT);
  ASSERT_NE(zlib, nullptr);
  EXPECT_EQ(traps, FE_DIVBYZERO);
  EXPECT_NE(::dlsym(zlib, "zlibVersion"), nullptr);
  FreeLibrary(zlib);
  EXPECT_EQ(SafeLoadLibrary("libno-such-library.so"), nullptr);
  EXPECT_EQ(SafeLoadLibrary(""), nullptr);
  FreeLibrary(nullptr);
}

TEST(Suspend, GoesThroughThePowerControlAndNeverTouchesTheMachine) {
  test::TPowerRecorder recorder;
  // The first argument chooses hibernation over suspending and the second becomes Force. The
  // recorder's Result decides the return value, and a refused request is recorded too.
  EXPECT_TRUE(SuspendComputer(false, false, true, recorder));
  EXPECT_TRUE(SuspendComputer(true, true, false, recorder));
  recorder.Result = ERROR_ACCESS_DENIED;
  EXPECT_FALSE(SuspendComputer(false, true, false, recorder));
  ASSERT_EQ(recorder.Calls.size(), 3);
  EXPECT_EQ(recorder.Calls[0].Action, TPowerAction::paSuspend);
  EXPECT_FALSE(recorder.Calls[0].Force);
  EXPECT_EQ(recorder.Calls[1].Action, TPowerAction::paHibernate);
  EXPECT_TRUE(recorder.Calls[1].Force);
}

TEST(Suspend, LogindControlRunsTheClientWithTheAction) {
  QTemporaryDir tmp;
  const QString log = tmp.filePath("calls.log");
  const QString client = tmp.filePath("fake-systemctl");
  // The script appends its arguments to the log and ends with the result of its last test, so it
  // fails for "reboot" and succeeds otherwise.
  WriteFileBytes(client,
                 "#!/bin/sh\necho \"$*\" >> '" + QFile::encodeName(log) + "'\n[ \"$1\" != reboot ]\n");
  QFile::setPermissions(client, QFile::permissions(client) | QFile::ExeOwner);

  TLogindPowerControl control(client, client);
  EXPECT_TRUE(SuspendComputer(true, true, false, control));
  EXPECT_EQ(control.Perform(TPowerAction::paSuspend, false), ERROR_SUCCESS);
  EXPECT_EQ(control.Perform(TPowerAction::paReboot, false), ERROR_GEN_FAILURE);
  EXPECT_EQ(test::ReadFileBytes(log), "hibernate --ignore-inhibitors\nsuspend\nreboot\n");
  // CommandLine builds the arguments without running the client; value(1) gives an empty text, and
  // so a failed check, if there is no second word.
  EXPECT_TRUE(control.CommandLine(TPowerAction::paLogOff, false).value(1).startsWith("terminate-"));

  TLogindPowerControl missing(tmp.filePath("no-such-client"));
  // A client that cannot be started gives another error than one that ran and failed, which is
  // ERROR_GEN_FAILURE above.
  EXPECT_EQ(missing.Perform(TPowerAction::paPowerOff, false), ERROR_CALL_NOT_IMPLEMENTED);
}

} // namespace
} // namespace sv
