/*
 * Runs real child processes to check how command lines are split, started and waited for.
 * StartProcess returns a TChildProcess or throws EProcessError, and WaitForProcess turns its end
 * into 0, a flagged exit code or WAIT_TIMEOUT. The process object stays valid after a timeout and
 * becomes invalid once the end has been reported, so a result can be fetched only once.
 */
#include "foundation/WinExecute.h"
#include "platform/WinError.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <signal.h>

namespace sv {
namespace {

// A timeout of 0 means waiting without limit, not returning at once.
int RunToEnd(const QString& commandLine, int timeout = 0) {
  TChildProcess process = StartProcess(commandLine);
  return WaitForProcess(process, timeout);
}

TEST(WinExecute, ExitCodesComeBackWithTheFlagAndSuccessAsZero) {
  EXPECT_EQ(RunToEnd(R"(sh -c "exit 0")"), 0);
  // The flag keeps a program's own code apart from a system error: plain 3 would read as
  // ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(RunToEnd(R"(sh -c "exit 3")"), 3 | ExitCodeFlag);
  EXPECT_EQ(RunToEnd(R"(sh -c "exit 255")", 30000), 255 | ExitCodeFlag);
  // A child ended by a signal is never success, and never a Windows error code.
  EXPECT_EQ(RunToEnd(R"(sh -c "kill -9 $$")"), (128 + SIGKILL) | ExitCodeFlag);
}

TEST(WinExecute, AStillRunningProgramGivesTimeoutAndCanBeWaitedForAgain) {
  TChildProcess process = StartProcess("sleep 30");
  ASSERT_TRUE(process.Valid());
  EXPECT_EQ(WaitForProcess(process, 200), WAIT_TIMEOUT);
  EXPECT_TRUE(process.Valid());
  // Asking for the exit code does not turn a running program into one that ended with 259.
  EXPECT_EQ(WaitForProcess(process, 200, true), WAIT_TIMEOUT);
  // This has to stop the test before the kill below, because kill treats a process id of 0 or -1
  // as a whole group of processes.
  ASSERT_TRUE(process.Valid());

  ::kill(process.Pid(), SIGTERM);
  int calls = 0;
  // SIGTERM is 15, so the expected value is 143 with the flag.
  EXPECT_EQ(WaitForProcess(process, 0, false, [&] { ++calls; }), (128 + SIGTERM) | ExitCodeFlag);
  EXPECT_FALSE(process.Valid());
  EXPECT_EQ(WaitForProcess(process), ERROR_INVALID_HANDLE);
}

TEST(WinExecute, TheUnlimitedWaitProcessesMessagesWhileTheProgramRuns) {
  TChildProcess process = StartProcess(R"(sh -c "sleep 0.35")");
  int calls = 0;
  EXPECT_EQ(WaitForProcess(process, 0, false, [&] { ++calls; }), 0);
  // Two calls show that the callback is repeated during the wait. The exact count depends on
  // timing, so only a lower bound is checked.
  EXPECT_GE(calls, 2);
}

TEST(WinExecute, AProgramThatCannotBeStartedRaisesWithTheSystemText) {
  QTemporaryDir dir;
  // A missing file and a missing parent folder must give different errors, and the quoted case
  // shows that a path with a blank stays one program name.
  const struct {
    QString commandLine;
    int error;
  } cases[] = {
      {"sv-no-such-program-here /x", ERROR_FILE_NOT_FOUND},
      {"\"" + dir.filePath("missing program") + "\" /x", ERROR_FILE_NOT_FOUND},
      {dir.filePath("no/such/folder/prog"), ERROR_PATH_NOT_FOUND},
      {dir.path(), ERROR_ACCESS_DENIED}, // a folder is no program
      {"   ", ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    try {
      StartProcess(c.commandLine);
      ADD_FAILURE() << "started " << c.commandLine.toStdString();
    } catch (const EProcessError& e) {
      EXPECT_EQ(e.Message(), WinErrorText(c.error)) << c.commandLine.toStdString();
    }
  }
  try {
    // The program itself can be found, which leaves the working folder as the cause of the error.
    StartProcess("sh -c true", dir.filePath("missing"));
    ADD_FAILURE() << "started in a missing folder";
  } catch (const EProcessError& e) {
    EXPECT_EQ(e.Message(), WinErrorText(ERROR_DIRECTORY));
  }
}

TEST(WinExecute, TheChildGetsItsArgumentsFolderAndNullStandardFiles) {
  if (!test::HaveProgram("python3")) GTEST_SKIP() << "python3 missing";
  QTemporaryDir dir;
  const QString out = dir.filePath("args.json");
  const QString script = test::PeersDir() + "/echo_args.py";
  const QString line =
      QString(
          R"(python3 "%1" "%2" plain "with blank" "say \"hi\"" C:\path\ "/ini:/home/u/My Files/x.ini" "trail\\" a\\\"b "")")
          .arg(script, out);
  EXPECT_EQ(RunToEnd(line), 0);
  const QJsonArray args = QJsonDocument::fromJson(test::ReadFileBytes(out)).array();
  const QStringList expected = {"plain",
                                "with blank",
                                R"(say "hi")",
                                R"(C:\path\)",
                                "/ini:/home/u/My Files/x.ini",
                                R"(trail\)",
                                R"(a\"b)",
                                ""};
  EXPECT_EQ(args.toVariantList().size(), expected.size());
  QStringList got;
  for (const auto& v : args)
    got << v.toString();
  EXPECT_EQ(got, expected);

  // The shell tests its own standard files (exit 1 when one is not /dev/null) and notes its folder.
  TChildProcess process = StartProcess(
      R"(sh -c "pwd > where; for f in 0 1 2; do test /proc/$$/fd/$f -ef /dev/null || exit 1; done")",
      dir.path());
  EXPECT_EQ(WaitForProcess(process), 0);
  // The temporary folder may be reached through a symbolic link, so the canonical path is
  // compared. The redirection covers pwd alone, which leaves the shell's own standard output
  // untouched for the test.
  EXPECT_EQ(test::ReadFileBytes(dir.filePath("where")).toStdString(),
            (QDir(dir.path()).canonicalPath() + "\n").toStdString());
}

} // namespace
} // namespace sv
