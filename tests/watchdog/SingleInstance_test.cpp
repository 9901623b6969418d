#include "watchdog/SingleInstance.h"

#include "platform/PrivateAccess.h"
#include "platform/WinError.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <thread>

#include <sys/stat.h>

namespace sv {
namespace {

// A client in python3: connects to the socket, sends "force" and prints what it got ("answer:" and the
// answer, or "connect:" and the error); with a count it opens that many connections (each waiting for room
// in the server's queue), prints "held" and keeps them until its input ends.
const char* const ClientScript = R"(
import socket, sys
path = sys.argv[1]
if len(sys.argv) > 2:
    held = []
    for i in range(int(sys.argv[2])):
        s = socket.socket(socket.AF_UNIX)
        s.connect(path)
        held.append(s)
    print("held", flush=True)
    sys.stdin.read()
    sys.exit(0)
s = socket.socket(socket.AF_UNIX)
s.settimeout(10)
try:
    s.connect(path)
except OSError as e:
    print("connect:" + type(e).__name__)
    sys.exit(0)
try:
    s.sendall(b"force\n")
    data = s.recv(16)
except OSError:
    data = b""
print("answer:" + data.decode(errors="replace").strip())
)";

// Each test has a runtime folder of its own, as a session gives one, and a settings file.
class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    OldRuntime = qgetenv("XDG_RUNTIME_DIR");
    HadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(Dir.path()));
    Ini = Dir.path() + "/SvWatchdog.ini";
  }
  void TearDown() override {
    if (HadRuntime)
      qputenv("XDG_RUNTIME_DIR", OldRuntime);
    else
      qunsetenv("XDG_RUNTIME_DIR");
  }

  // Runs the client (Command: the program that starts python3, and its arguments) while this thread goes on
  // serving the socket; its output.
  static QString RunClient(const QStringList& Command, const QString& Socket) {
    QProcess client;
    client.start(Command[0], Command.mid(1) + QStringList{"-c", ClientScript, Socket});
    EXPECT_TRUE(client.waitForStarted());
    EXPECT_TRUE(test::WaitFor([&] { return client.state() == QProcess::NotRunning; }));
    return QString::fromUtf8(client.readAllStandardOutput() + client.readAllStandardError()).trimmed();
  }

  // A second start finds the first running (and says no error), and its request reaches the first once and
  // is answered with "1"; Requests counts the requests the first has served.
  void ExpectSecondStartHandsOver(const int& Requests, const QByteArray& Request) {
    TSingleInstance second(Ini);
    EXPECT_FALSE(second.Listen());
    EXPECT_TRUE(second.Error().isEmpty()) << second.Error().toStdString();
    const int before = Requests;
    QString answer;
    std::thread client([&] { answer = TSingleInstance::Send(Ini, Request); });
    test::WaitFor([&] { return Requests > before; });
    client.join();
    EXPECT_EQ(answer, "1");
    EXPECT_EQ(Requests, before + 1);
  }

  QTemporaryDir Dir;
  QByteArray OldRuntime;
  bool HadRuntime = false;
  QString Ini;
};

TEST_F(SingleInstanceTest, TheSocketLivesInAFolderOnlyTheUserCanEnter) {
  EXPECT_EQ(QFileInfo(TSingleInstance::SocketName(Ini)).absolutePath(), Dir.path());
  // Without a runtime folder (cron, su, ssh) the socket goes to a private folder of the user's own, never to
  // the shared temporary folder where another user could take the name first.
  qunsetenv("XDG_RUNTIME_DIR");
  const QString name = TSingleInstance::SocketName(Ini);
  ASSERT_FALSE(name.isEmpty());
  EXPECT_EQ(CheckPrivateFolder(QFileInfo(name).absolutePath()), ERROR_SUCCESS) << name.toStdString();
  // A runtime folder others may enter is passed over.
  QTemporaryDir open;
  ASSERT_TRUE(open.isValid());
  ASSERT_EQ(::chmod(QFile::encodeName(open.path()).constData(), 0777), 0);
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(open.path()));
  EXPECT_NE(QFileInfo(TSingleInstance::SocketName(Ini)).absolutePath(), open.path());

  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(Dir.path()));
  TSingleInstance server(Ini);
  int requests = 0;
  server.OnRequest = [&](const QByteArray& request) { requests += request == "force" ? 1 : 100; };
  ASSERT_TRUE(server.Listen()) << server.Error().toStdString();
  // A second start finds the first and hands its request over.
  TSingleInstance second(Ini);
  EXPECT_FALSE(second.Listen());
  EXPECT_TRUE(second.Error().isEmpty());
  QString answer;
  std::thread client([&] { answer = TSingleInstance::Send(Ini, "force"); });
  test::WaitFor([&] { return requests > 0; });
  client.join();
  EXPECT_EQ(answer, "1");
  EXPECT_EQ(requests, 1);
}

TEST_F(SingleInstanceTest, ALeftOverSocketFileIsReplacedByTheHolderOfTheLock) {
  test::WriteFileBytes(TSingleInstance::SocketName(Ini), "left over");
  TSingleInstance server(Ini);
  ASSERT_TRUE(server.Listen()) << server.Error().toStdString();
  server.OnRequest = [](const QByteArray&) {};
  QString answer;
  std::thread client([&] { answer = TSingleInstance::Send(Ini, "show"); });
  test::WaitFor([&] { return !answer.isEmpty(); });
  client.join();
  EXPECT_EQ(answer, "1");
}

TEST_F(SingleInstanceTest, AnotherUserIsNeitherLetInNorServed) {
  const int other = test::OtherUserId();
  if (other < 0) GTEST_SKIP() << "acting as a second user needs root";
  if (!test::HaveProgram("setpriv") || !QFileInfo::exists("/usr/bin/python3"))
    GTEST_SKIP() << "setpriv or /usr/bin/python3 missing";
  const QStringList asOther = {"setpriv", QStringLiteral("--reuid=%1").arg(other),
                               QStringLiteral("--regid=%1").arg(other), "--clear-groups", "/usr/bin/python3"};
  TSingleInstance server(Ini);
  int requests = 0;
  server.OnRequest = [&](const QByteArray&) { ++requests; };
  ASSERT_TRUE(server.Listen()) << server.Error().toStdString();
  const QString socket = TSingleInstance::SocketName(Ini);
  EXPECT_EQ(RunClient(asOther, socket), "connect:PermissionError");
  // Even where the folder and the socket were opened to everybody, another user's request is not served.
  ASSERT_EQ(::chmod(QFile::encodeName(Dir.path()).constData(), 0711), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(socket).constData(), 0777), 0);
  EXPECT_EQ(RunClient(asOther, socket), "answer:");
  EXPECT_EQ(requests, 0);
  // The user's own request is.
  EXPECT_EQ(RunClient({"/usr/bin/python3"}, socket), "answer:1");
  EXPECT_EQ(requests, 1);
}

int OpenDescriptors() {
  return int(QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

TEST_F(SingleInstanceTest, HeldConnectionsNeitherUseUpDescriptorsNorLetASecondStartIn) {
  if (!QFileInfo::exists("/usr/bin/python3")) GTEST_SKIP() << "/usr/bin/python3 missing";
  TSingleInstance server(Ini);
  server.SetConnectionLimits(4, 1500);
  int requests = 0;
  server.OnRequest = [&](const QByteArray&) { ++requests; };
  ASSERT_TRUE(server.Listen()) << server.Error().toStdString();
  const int before = OpenDescriptors();

  QProcess holder;
  holder.start("/usr/bin/python3", {"-c", ClientScript, TSingleInstance::SocketName(Ini), "300"});
  ASSERT_TRUE(holder.waitForStarted());
  QByteArray out;
  ASSERT_TRUE(test::WaitFor([&] { return (out += holder.readAllStandardOutput()).contains("held"); }))
      << holder.readAllStandardError().toStdString();
  EXPECT_LE(server.OpenConnections(), 4);
  EXPECT_LE(OpenDescriptors() - before, 4 + 8);
  // A second start while the connections are held finds the running instance.
  TSingleInstance second(Ini);
  EXPECT_FALSE(second.Listen());
  EXPECT_TRUE(second.Error().isEmpty());
  // The held connections are closed when their time is up, and a request gets through again.
  EXPECT_TRUE(test::WaitFor([&] { return server.OpenConnections() == 0; }));
  QString answer;
  std::thread client([&] { answer = TSingleInstance::Send(Ini, "force"); });
  test::WaitFor([&] { return !answer.isEmpty(); });
  client.join();
  EXPECT_EQ(answer, "1");
  EXPECT_EQ(requests, 1);
  holder.closeWriteChannel();
  holder.waitForFinished();
}

TEST_F(SingleInstanceTest, ALineThatIsNoRequestIsNotServed) {
  if (!QFileInfo::exists("/usr/bin/python3")) GTEST_SKIP() << "/usr/bin/python3 missing";
  TSingleInstance server(Ini);
  int requests = 0;
  server.OnRequest = [&](const QByteArray&) { ++requests; };
  ASSERT_TRUE(server.Listen()) << server.Error().toStdString();
  // A long line without its end is cut off; the connection goes and nothing is answered.
  QProcess client;
  client.start("/usr/bin/python3", {"-c", R"(
import socket, sys
s = socket.socket(socket.AF_UNIX); s.settimeout(10); s.connect(sys.argv[1])
try:
    s.sendall(b"x" * 100000)
    print("answer:" + s.recv(16).decode())
except OSError:
    print("answer:")
)",
                                    TSingleInstance::SocketName(Ini)});
  ASSERT_TRUE(client.waitForStarted());
  ASSERT_TRUE(test::WaitFor([&] { return client.state() == QProcess::NotRunning; }));
  EXPECT_EQ(client.readAllStandardOutput().trimmed(), "answer:");
  EXPECT_EQ(requests, 0);
}

// A request is one short line, acted on only when it is whole: a longer line is refused outright, never cut
// down to a request that its first bytes spell.
TEST_F(SingleInstanceTest, AnOverLongRequestIsRefusedNotCutToSize) {
  if (!QFileInfo::exists("/usr/bin/python3")) GTEST_SKIP() << "/usr/bin/python3 missing";
  TSingleInstance server(Ini);
  QList<QByteArray> requests;
  server.OnRequest = [&](const QByteArray& request) { requests << request; };
  ASSERT_TRUE(server.Listen()) << server.Error().toStdString();
  const struct {
    QByteArray sent;
    QByteArray request; // empty: refused, nothing answered
  } cases[] = {
      {"force\n", "force"},
      {"force\r\n", "force"},
      {" force \n", "force"},
      {"force" + QByteArray(59, ' ') + "xyz\n", ""},
      {"force" + QByteArray(59, ' ') + "\n", "force"}, // 64 bytes: still a request
      {"force" + QByteArray(60, ' ') + "\n", ""},
      {QByteArray(64, 'x') + "\r\n", QByteArray(64, 'x')},
      {QByteArray(65, 'x') + "\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent.toStdString());
    requests.clear();
    QProcess client;
    client.start("/usr/bin/python3", {"-c", R"(
import socket, sys
s = socket.socket(socket.AF_UNIX); s.settimeout(10); s.connect(sys.argv[1])
try:
    s.sendall(bytes.fromhex(sys.argv[2]))
    print("answer:" + s.recv(16).decode().strip())
except OSError:
    print("answer:")
)",
                                      server.ListenName(), QString::fromLatin1(c.sent.toHex())});
    ASSERT_TRUE(client.waitForStarted());
    ASSERT_TRUE(test::WaitFor([&] { return client.state() == QProcess::NotRunning; }));
    EXPECT_EQ(client.readAllStandardOutput().trimmed(), c.request.isEmpty() ? "answer:" : "answer:1");
    EXPECT_EQ(requests, c.request.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{c.request});
  }
}

// A runtime folder whose path leaves no room for the socket's name in a socket address: the socket goes
// into a private folder with a shorter path, and second starts find it through either lock; only where no
// such folder can be made does the start fail, saying why.
TEST_F(SingleInstanceTest, ASocketPathTooLongForAnAddressMovesToAShorterPrivateFolder) {
  QString runtime = Dir.path() + "/run";
  while (QFile::encodeName(runtime).size() < 120)
    runtime += "/deeper-folder";
  ASSERT_TRUE(QDir().mkpath(runtime));
  ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
  const QString longName = TSingleInstance::SocketName(Ini);
  ASSERT_EQ(QFileInfo(longName).absolutePath(), runtime);

  QString folder;
  {
    TSingleInstance server(Ini);
    int requests = 0;
    server.OnRequest = [&](const QByteArray& request) { requests += request == "force" ? 1 : 100; };
    ASSERT_TRUE(server.Listen()) << server.Error().toStdString();
    const QString name = server.ListenName();
    folder = QFileInfo(name).absolutePath();
    EXPECT_NE(name, longName);
    EXPECT_LE(QFile::encodeName(name).size(), 107) << name.toStdString();
    EXPECT_EQ(CheckPrivateFolder(folder), ERROR_SUCCESS) << folder.toStdString();

    // Found through the user's lock, and through the session's own lock where the user's cannot be made.
    const QByteArray oldState = qgetenv("XDG_STATE_HOME");
    test::WriteFileBytes(Dir.path() + "/file", "x");
    for (const bool userLock : {true, false}) {
      SCOPED_TRACE(userLock);
      if (!userLock) qputenv("XDG_STATE_HOME", QFile::encodeName(Dir.path() + "/file/state"));
      ExpectSecondStartHandsOver(requests, "force");
    }
    qputenv("XDG_STATE_HOME", oldState);
  }
  // The folder goes with the instance.
  EXPECT_FALSE(QFileInfo::exists(folder));

  // A temporary folder as deep: the start fails and names both paths.
  const QByteArray oldTmp = qgetenv("TMPDIR");
  qputenv("TMPDIR", QFile::encodeName(runtime));
  TSingleInstance server(Ini);
  const bool listening = server.Listen();
  qputenv("TMPDIR", oldTmp);
  if (oldTmp.isNull()) qunsetenv("TMPDIR");
  EXPECT_FALSE(listening);
  EXPECT_TRUE(server.Error().contains("longer than a socket's address holds"))
      << server.Error().toStdString();
  EXPECT_TRUE(server.Error().contains(longName)) << server.Error().toStdString();
  EXPECT_FALSE(server.Error().contains("Name error")) << server.Error().toStdString();
}

// A start from cron sees no runtime folder of the session, or another one than a start after login: the two
// still find each other through the user's lock, and the request reaches the first.
TEST_F(SingleInstanceTest, AStartInAnotherSessionFindsTheFirst) {
  TSingleInstance server(Ini);
  int requests = 0;
  server.OnRequest = [&](const QByteArray& request) { requests += request == "show" ? 1 : 100; };
  ASSERT_TRUE(server.Listen()) << server.Error().toStdString();
  EXPECT_TRUE(server.Warning().isEmpty()) << server.Warning().toStdString();
  const QString socket = TSingleInstance::SocketName(Ini);
  const QString lock = TSingleInstance::UserLockName(Ini);
  EXPECT_EQ(test::FileMode(lock), 0600);
  EXPECT_EQ(CheckPrivateFolder(QFileInfo(lock).path()), ERROR_SUCCESS);

  QTemporaryDir other;
  ASSERT_TRUE(other.isValid());
  for (const char* runtime : {"other", "none"}) {
    SCOPED_TRACE(runtime);
    if (QByteArray(runtime) == "none")
      qunsetenv("XDG_RUNTIME_DIR");
    else
      qputenv("XDG_RUNTIME_DIR", QFile::encodeName(other.path()));
    ASSERT_NE(TSingleInstance::SocketName(Ini), socket);
    ExpectSecondStartHandsOver(requests, "show");
  }
}

// Where the lock cannot be made, the program still runs as before and says why a second start elsewhere
// would not be noticed.
TEST_F(SingleInstanceTest, WithoutTheUsersLockTheProgramRunsAndSaysSo) {
  const QByteArray oldState = qgetenv("XDG_STATE_HOME");
  test::WriteFileBytes(Dir.path() + "/file", "x");
  qputenv("XDG_STATE_HOME", QFile::encodeName(Dir.path() + "/file/state"));
  TSingleInstance server(Ini);
  server.OnRequest = [](const QByteArray&) {};
  const bool listening = server.Listen();
  const QString warning = server.Warning();
  // A second start in the same session is still found by the socket's own lock.
  TSingleInstance second(Ini);
  EXPECT_FALSE(second.Listen());
  qputenv("XDG_STATE_HOME", oldState);
  ASSERT_TRUE(listening) << server.Error().toStdString();
  EXPECT_TRUE(warning.contains(Dir.path() + "/file/state/SorvaneBackup6/SvWatchdog-"))
      << warning.toStdString();
  EXPECT_TRUE(warning.contains("would not be noticed")) << warning.toStdString();
  EXPECT_TRUE(second.Error().isEmpty()) << second.Error().toStdString();
}

} // namespace
} // namespace sv
