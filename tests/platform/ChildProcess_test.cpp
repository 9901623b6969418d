#include "platform/ChildProcess.h"

#include "platform/FileNameCodec.h"
#include "platform/WinError.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cerrno>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace sv {
namespace {

// The splitting rules of Windows programs, with the examples their runtime documents.
TEST(ChildProcess, SplitsCommandLinesLikeWindowsPrograms) {
  struct Case {
    QString line;
    QStringList args;
  };
  const Case cases[] = {
      {R"(prog "a b c" d e)", {"prog", "a b c", "d", "e"}},
      {R"(prog "ab\"c" "\\" d)", {"prog", R"(ab"c)", R"(\)", "d"}},
      {R"(prog a\\\b d"e f"g h)", {"prog", R"(a\\\b)", "de fg", "h"}},
      {R"(prog a\\\"b c d)", {"prog", R"(a\"b)", "c", "d"}},
      {R"(prog a\\\\"b c" d e)", {"prog", R"(a\\b c)", "d", "e"}},
      {R"(prog a"b"" c d)", {"prog", R"(ab" c d)"}},
      // The program itself knows no backslash rules; quotes only group its blanks.
      {R"("/opt/My Tools/run" /x)", {"/opt/My Tools/run", "/x"}},
      // Options as the suite builds them: the whole option quoted when its value holds a blank.
      {R"(  sv  "/ini:/home/u/My Files/x.ini"	/force  )", {"sv", "/ini:/home/u/My Files/x.ini", "/force"}},
      {R"(prog "" "")", {"prog", "", ""}},
      {R"(prog "unterminated arg)", {"prog", "unterminated arg"}},
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line.toStdString();
}

// A folder whose name is not valid UTF-8 reaches the child byte for byte, as its working folder and inside
// its arguments.
// Arguments joined into one text (as a shortcut stores them) split back into the very same list, whatever
// blanks, quotes and backslashes they hold.
TEST(ChildProcess, JoinedArgumentsSplitBackUnchanged) {
  const QList<QStringList> lists = {
      {},
      {""},
      {"plain", "/f", "50%"},
      {"my task.buj", "tab\there"},
      {"\"hi\"", "say \"hi\""},
      {"C:\\dir\\", "C:\\my dir\\", "ends in \\\\"},
      {"\\\"", "a\\\\\"b", "\\ \\"},
  };
  for (const QStringList& list : lists) {
    const QString joined = JoinArguments(list);
    EXPECT_EQ(SplitArguments(joined), list) << joined.toStdString();
  }
  // Texts without quotes or backslashes before quotes stay as they are.
  EXPECT_EQ(JoinArguments({"say", "\"hi\"", "C:\\dir", "", "x"}), "say \\\"hi\\\" C:\\dir \"\" x");
}

TEST(ChildProcess, NamesThatAreNotUtf8ReachTheChildUnchanged) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const QByteArray folder = EncodeFileName(temp.path()) + "/dir-\xff\xfe-\xc3\xa9";
  ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
  const QString name = DecodeFileName(folder);
  TChildProcess child;
  ASSERT_EQ(
      child.Start({QStringLiteral("touch"), QStringLiteral("here"), name + QStringLiteral("/there")}, name),
      ERROR_SUCCESS);
  ASSERT_EQ(child.Wait(10000), TChildProcess::TWaitResult::wrEnded);
  EXPECT_EQ(child.ExitCode(), 0);
  struct stat st {};
  EXPECT_EQ(::stat((folder + "/here").constData(), &st), 0);
  EXPECT_EQ(::stat((folder + "/there").constData(), &st), 0);
  // Qt's own clean-up of the temporary folder cannot name these.
  ::unlink((folder + "/here").constData());
  ::unlink((folder + "/there").constData());
  ::rmdir(folder.constData());
}

// A child given up while it still runs keeps running, and once it ends it is reaped: it does not stay behind
// as a zombie for as long as the program runs.
TEST(ChildProcess, AChildGivenUpWhileItRunsIsReapedWhenItEnds) {
  TChildProcess child;
  ASSERT_EQ(child.Start({QStringLiteral("sleep"), QStringLiteral("0.3")}, QString()), ERROR_SUCCESS);
  const pid_t pid = child.Pid();
  ASSERT_EQ(child.Wait(0), TChildProcess::TWaitResult::wrTimeout);
  child.Close();
  EXPECT_EQ(::kill(pid, 0), 0); // still running
  // A zombie still takes signals; only a reaped child is gone.
  QElapsedTimer timer;
  timer.start();
  while (::kill(pid, 0) == 0 && timer.elapsed() < 5000)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG) == pid) ADD_FAILURE() << "the child was left as a zombie";
}

} // namespace
} // namespace sv
