// The task store on a real systemd user manager (see tests/support/UserManager.h): what it writes is read
// by systemd itself and run.
#include "platform/TaskService.h"

#include "platform/ChildProcess.h"
#include "platform/TaskUnits.h"

#include "tests/support/TestSupport.h"
#include "tests/support/UserManager.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace sv {
namespace {

// systemctl --user of the session, its output without the line end.
QString Systemctl(const QStringList& args) {
  const test::CommandResult r = test::RunCommand(QStringLiteral("systemctl"), QStringList{"--user"} + args);
  return QString::fromUtf8(r.out).chopped(r.out.endsWith('\n') ? 1 : 0);
}

QString UnitDir() {
  return QDir::homePath() + QStringLiteral("/.config/systemd/user");
}

// The units of a task, for failure messages.
std::string UnitText(const QString& name) {
  const QString base = UnitDir() + u'/' + TaskUnitBaseName(u'\\' + name);
  return (test::ReadFileBytes(base + ".service") + test::ReadFileBytes(base + ".timer")).toStdString();
}

// A store of its own, writing the session's real units.
class TaskStoreOnTheManager : public test::UserManagerTest {
 protected:
  void SetUp() override {
    test::UserManagerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(FDir.isValid());
    TTaskStoreOptions options;
    options.Root = FDir.filePath(QStringLiteral("tasks"));
    options.GuardCommand = {QStringLiteral("/bin/true")};
    FService = std::make_unique<TTaskStoreService>(options);
    ASSERT_EQ(FService->Connect(), S_OK);
    ASSERT_TRUE(FService->IsRunning());
  }

  QString Path(const QString& name) const { return FDir.filePath(name); }

  QTemporaryDir FDir;
  std::unique_ptr<TTaskStoreService> FService;
};

TTaskDefinitionData ProgramTask(const QString& program, const QStringList& arguments, const QString& folder) {
  TTaskDefinitionData d;
  TTaskTriggerData once;
  once.Type = TASK_TRIGGER_TIME;
  once.StartBoundary = QStringLiteral("2099-01-01T00:00:00");
  d.Triggers = {once};
  d.Settings.DisallowStartIfOnBatteries = false;
  TTaskActionData exec;
  exec.Path = program;
  exec.Arguments = JoinArguments(arguments);
  exec.WorkingDirectory = folder;
  d.Actions = {exec};
  return d;
}

// Names, programs, arguments and working folders with every character that means something in a unit file
// or a command line reach the program exactly, in units that systemd accepts as they are.
TEST_F(TaskStoreOnTheManager, HostileValuesReachTheProgramExactly) {
  // The recorder sits in a folder whose name holds all that systemd takes in the name of a program.
  const QString programDir = Path(QStringLiteral("-we$ird %h ;${HOME} $$ %% Ü"));
  ASSERT_TRUE(QDir().mkpath(programDir));
  const QString program = programDir + QStringLiteral("/rec $USER 100%.py");
  ASSERT_TRUE(QFile::copy(test::PeersDir() + QStringLiteral("/record_run.py"), program));
  const QStringList hostile = {QStringLiteral("-end:poweroff"),
                               QStringLiteral("/force"),
                               QStringLiteral("%h %n %%"),
                               QStringLiteral("$HOME ${USER} $$ $"),
                               QStringLiteral("semi;colon"),
                               QStringLiteral(";"),
                               QStringLiteral("\"quoted\""),
                               QStringLiteral("it's"),
                               QStringLiteral("back\\slash"),
                               QStringLiteral("trailing\\"),
                               QStringLiteral("\\"),
                               QString(),
                               QStringLiteral(" lead and trail "),
                               QStringLiteral("tab\there"),
                               QStringLiteral("line\nbreak"),
                               QStringLiteral("carriage\rreturn\r\nInjected=1"),
                               QStringLiteral("Ünïcødé ✓")};
  struct Case {
    const char* name;
    QStringList arguments;
    QString folder;   // as the task holds it
    QString expected; // the folder the program runs in
  };
  const QString weird = Path(QStringLiteral("-dir $HOME %h 'q' \"d\" a\\b;c"));
  const QString trailingBackslash = Path(QStringLiteral("trail\\"));
  const QString trailingBlank = Path(QStringLiteral("blank "));
  for (const QString& d : {weird, trailingBackslash, trailingBlank, Path(QStringLiteral("b"))})
    ASSERT_TRUE(QDir().mkpath(d)) << d.toStdString();
  const Case cases[] = {
      {"-end poweroff %n $HOME 'it''s'; x", hostile, weird, weird},
      {"Trailing backslash",
       {QStringLiteral("\\"), QStringLiteral("x\\")},
       trailingBackslash,
       trailingBackslash},
      // The wizard keeps a folder with a blank in double quotes.
      {"Trailing blank %", {}, u'"' + trailingBlank + u'"', trailingBlank},
      {"Dots", {QStringLiteral("..")}, Path(QStringLiteral("a/../b")), Path(QStringLiteral("b"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString name = QString::fromUtf8(c.name);
    ASSERT_EQ(FService->RegisterTask(QStringLiteral("\\"), name,
                                     ProgramTask(u'"' + program + u'"', c.arguments, c.folder), {}, {},
                                     TASK_LOGON_INTERACTIVE_TOKEN),
              S_OK)
        << FService->ErrorDetail().toStdString() << UnitText(name)
        << Systemctl({"status", TaskUnitBaseName(u'\\' + name) + ".timer"}).toStdString();
    const QString base = TaskUnitBaseName(u'\\' + name);
    const QString service = base + QStringLiteral(".service");
    const test::CommandResult verify =
        test::RunCommand(QStringLiteral("systemd-analyze"),
                         {QStringLiteral("verify"), QStringLiteral("--user"), UnitDir() + u'/' + service,
                          UnitDir() + u'/' + base + QStringLiteral(".timer")});
    EXPECT_EQ(verify.exitCode, 0) << verify.err.toStdString();
    EXPECT_TRUE(verify.err.isEmpty()) << verify.err.toStdString();

    QFile::remove(program + QStringLiteral(".json"));
    ASSERT_EQ(FService->Run(u'\\' + name), S_OK);
    ASSERT_TRUE(test::WaitFor([&] { return QFile::exists(program + QStringLiteral(".json")); }))
        << Systemctl({QStringLiteral("status"), service}).toStdString();
    test::WaitFor([&] {
      return Systemctl({"show", "-p", "ActiveState", "--value", service}) == u"inactive";
    });
    const QJsonObject run = QJsonDocument::fromJson(test::ReadFileBytes(program + ".json")).object();
    QStringList argv;
    for (const QJsonValue& a : run.value(QStringLiteral("argv")).toArray())
      argv << a.toString();
    EXPECT_EQ(argv, c.arguments);
    EXPECT_EQ(run.value(QStringLiteral("cwd")).toString(), c.expected);
    EXPECT_EQ(Systemctl({QStringLiteral("show"), QStringLiteral("-p"), QStringLiteral("Description"),
                         QStringLiteral("--value"), service}),
              QStringLiteral("Scheduled task \\") + name);
    EXPECT_EQ(Systemctl({QStringLiteral("show"), QStringLiteral("-p"), QStringLiteral("Result"),
                         QStringLiteral("--value"), service}),
              QStringLiteral("success"));
  }
}

} // namespace
} // namespace sv
