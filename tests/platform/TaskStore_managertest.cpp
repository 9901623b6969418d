// The task store on a real systemd user manager (see tests/support/UserManager.h): what it writes is read
// by systemd itself and run, with Mailkeep as the task guard.
#include "platform/TaskService.h"

#include "foundation/FileErrors.h"
#include "mail-profile-backup/SelectSchedTaskDlg.h"
#include "mail-profile-backup/TaskScheduleWizard.h"
#include "mail-profile-backup/WinTask.h"
#include "platform/ChildProcess.h"
#include "platform/GetText.h"
#include "platform/TaskGuard.h"
#include "platform/TaskUnits.h"

#include "tests/support/TestSupport.h"
#include "tests/support/UserManager.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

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

QString Show(const QString& unit, const QString& property) {
  return Systemctl({QStringLiteral("show"), QStringLiteral("-p"), property, QStringLiteral("--value"), unit});
}

QString UnitDir() {
  return QDir::homePath() + QStringLiteral("/.config/systemd/user");
}

QString ServiceOf(const QString& name) {
  return TaskUnitBaseName(u'\\' + name) + QStringLiteral(".service");
}
QString TimerOf(const QString& name) {
  return TaskUnitBaseName(u'\\' + name) + QStringLiteral(".timer");
}

// The units of a task, for failure messages.
std::string UnitText(const QString& name) {
  return (test::ReadFileBytes(UnitDir() + u'/' + ServiceOf(name)) +
          test::ReadFileBytes(UnitDir() + u'/' + TimerOf(name)))
      .toStdString();
}

// The simulated power supplies and network interfaces of the manager's programs.
void Simulate(const QString& file, const QByteArray& text) {
  const QString path = test::SimulatedSysClass() + u'/' + file;
  QDir().mkpath(QFileInfo(path).path());
  test::WriteFileBytes(path, text + '\n');
}
void SimulateBatteries(bool onBatteries) {
  Simulate(QStringLiteral("power_supply/AC/online"), onBatteries ? "0" : "1");
  Simulate(QStringLiteral("power_supply/BAT0/type"), "Battery");
}
void SimulateNetwork(bool up) {
  Simulate(QStringLiteral("net/eth0/operstate"), up ? "up" : "down");
}

// A store of its own, writing the session's real units; the tasks' guard is Mailkeep's.
class TaskStoreOnTheManager : public test::UserManagerTest {
 protected:
  void SetUp() override {
    test::UserManagerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(FDir.isValid());
    TTaskStoreOptions options;
    options.Root = FDir.filePath(QStringLiteral("tasks"));
    options.GuardCommand = {QStringLiteral(SV_MAILKEEP), QStringLiteral("--task-guard")};
    FService = std::make_shared<TTaskStoreService>(options);
    ASSERT_EQ(FService->Connect(), S_OK);
    ASSERT_TRUE(FService->IsRunning());
    SimulateBatteries(false);
    SimulateNetwork(true);
  }

  QString Path(const QString& name) const { return FDir.filePath(name); }

  // Registers the task in the root folder and checks its units with systemd-analyze verify.
  void Register(const QString& name, const TTaskDefinitionData& task) {
    ASSERT_EQ(FService->RegisterTask(QStringLiteral("\\"), name, task, {}, {}, TASK_LOGON_INTERACTIVE_TOKEN),
              S_OK)
        << FService->ErrorDetail().toStdString() << UnitText(name);
    Verify(name);
  }
  void Verify(const QString& name) {
    QStringList files{UnitDir() + u'/' + ServiceOf(name)};
    if (QFile::exists(UnitDir() + u'/' + TimerOf(name))) files << UnitDir() + u'/' + TimerOf(name);
    const test::CommandResult verify =
        test::RunCommand(QStringLiteral("systemd-analyze"),
                         QStringList{QStringLiteral("verify"), QStringLiteral("--user")} + files);
    EXPECT_EQ(verify.exitCode, 0) << verify.err.toStdString() << UnitText(name);
    EXPECT_TRUE(verify.err.isEmpty()) << verify.err.toStdString();
  }
  // Whether the task's service has come to rest.
  static bool AtRest(const QString& name) {
    const QString active = Show(ServiceOf(name), QStringLiteral("ActiveState"));
    return active == u"inactive" || active == u"failed";
  }
  // The task's run state once its service has come to rest.
  TTaskRunState Rested(const QString& name, int ms = kWaitMs) {
    test::WaitFor([&] { return AtRest(name); }, ms);
    TTaskRunState state;
    EXPECT_EQ(FService->GetRunState(u'\\' + name, state), S_OK);
    return state;
  }
  // The task's run state once a start at or after `since` has been recorded with how it ended (or why it
  // did not start) and its service has come to rest; a busy machine may take its time for each step.
  TTaskRunState Ended(const QString& name, const QDateTime& since) {
    const QString file = FService->TaskFile(u'\\' + name);
    EXPECT_TRUE(test::WaitFor(
        [&] {
          const TTaskRunRecord record = TTaskRunRecord::Read(file);
          // The record keeps whole seconds.
          return record.LastRun >= since.addSecs(-1) && record.LastResult != SCHED_S_TASK_RUNNING &&
                 AtRest(name);
        },
        kWaitMs))
        << test::ReadFileBytes(TaskRunRecordFile(file)).toStdString()
        << Systemctl({QStringLiteral("status"), ServiceOf(name)}).toStdString();
    TTaskRunState state;
    EXPECT_EQ(FService->GetRunState(u'\\' + name, state), S_OK);
    return state;
  }
  // How long a test waits for what it checks to happen.
  static constexpr int kWaitMs = 60000;

  QTemporaryDir FDir;
  std::shared_ptr<TTaskStoreService> FService;
};

TTaskDefinitionData ProgramTask(const QString& program, const QStringList& arguments,
                                const QString& folder = {}) {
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
    ASSERT_TRUE(test::WaitFor([&] { return QFile::exists(program + QStringLiteral(".json")); }, kWaitMs))
        << Systemctl({QStringLiteral("status"), service}).toStdString();
    test::WaitFor([&] { return AtRest(name); }, kWaitMs);
    const QJsonObject run = QJsonDocument::fromJson(test::ReadFileBytes(program + ".json")).object();
    QStringList argv;
    for (const QJsonValue& a : run.value(QStringLiteral("argv")).toArray())
      argv << a.toString();
    EXPECT_EQ(argv, c.arguments);
    EXPECT_EQ(run.value(QStringLiteral("cwd")).toString(), c.expected);
    EXPECT_EQ(run.value(QStringLiteral("scheduled")).toString(), QStringLiteral("1"));
    EXPECT_EQ(Systemctl({QStringLiteral("show"), QStringLiteral("-p"), QStringLiteral("Description"),
                         QStringLiteral("--value"), service}),
              QStringLiteral("Scheduled task \\") + name);
    EXPECT_EQ(Systemctl({QStringLiteral("show"), QStringLiteral("-p"), QStringLiteral("Result"),
                         QStringLiteral("--value"), service}),
              QStringLiteral("success"));
  }
}

// What really ran shows in the scheduled-task list: a program's failure, a run stopped at its time limit
// and one stopped on request, each with its own result and words, never as success.
TEST_F(TaskStoreOnTheManager, ResultsAreWhatReallyRan) {
  auto scheduler = std::make_unique<TWinTaskScheduler>(FService);
  ASSERT_EQ(scheduler->Init(), S_OK);
  struct Case {
    const char* name;
    QStringList command;
    const char* limit;
    bool stop;
    int result;
    const char* text;
  };
  const Case cases[] = {
      {"Fails", {"/bin/sh", "-c", "exit 3"}, "", false, 3, "The program ended with the exit code 3."},
      {"Succeeds", {"/bin/true"}, "", false, 0, ""},
      {"Limited",
       {"sleep", "60"},
       "PT2S",
       false,
       HResultFromWin32(ERROR_TIMEOUT),
       "Stopped: it ran longer than its time limit."},
      {"Stopped", {"sleep", "60"}, "", true, SCHED_S_TASK_TERMINATED, "Stopped on request."},
      // A program that ends with its own exit code when asked to stop.
      {"Stopped handling the signal",
       {"/bin/sh", "-c", "trap 'exit 143' TERM; sleep 60 & wait"},
       "",
       true,
       SCHED_S_TASK_TERMINATED,
       "Stopped on request."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString name = QString::fromLatin1(c.name);
    TTaskDefinitionData task = ProgramTask(c.command.first(), c.command.mid(1));
    task.Settings.ExecutionTimeLimit = QString::fromLatin1(c.limit);
    Register(name, task);
    TTaskRunState state;
    ASSERT_EQ(FService->GetRunState(u'\\' + name, state), S_OK);
    EXPECT_EQ(state.LastResult, SCHED_S_TASK_HAS_NOT_RUN);
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    ASSERT_EQ(FService->Run(u'\\' + name), S_OK);
    if (c.stop) {
      ASSERT_TRUE(test::WaitFor(
          [&] {
            return FService->GetRunState(u'\\' + name, state) == S_OK && state.State == TASK_STATE_RUNNING;
          },
          kWaitMs));
      EXPECT_EQ(state.LastResult, SCHED_S_TASK_RUNNING);
      ASSERT_EQ(FService->Stop(u'\\' + name), S_OK);
    }
    state = Ended(name, before);
    EXPECT_EQ(state.State, TASK_STATE_READY);
    EXPECT_EQ(state.LastResult, c.result);
    EXPECT_EQ(state.LastResultText, QString::fromLatin1(c.text));
    EXPECT_GE(state.LastRunTime, before);
    // As the list shows it.
    ASSERT_EQ(scheduler->Refresh(), S_OK);
    const int index = scheduler->TaskFolder()->IndexOfTask(name);
    ASSERT_GE(index, 0);
    const TSchedTaskItem item = SchedTaskItem(*scheduler->TaskFolder()->Tasks(index));
    EXPECT_EQ(item.LastResult, c.result);
    EXPECT_EQ(item.LastResultText, *c.text ? QString::fromLatin1(c.text) : SystemErrorMessage(0));
    EXPECT_NE(item.LastRunText, _("Not yet run"));
  }
}

// The conditions of a start hold as the task asks, checked by the guard: without a network, or on
// batteries, the task does not run and says why; with them back, it runs.
TEST_F(TaskStoreOnTheManager, ConditionsRefuseAStartAndSayWhy) {
  const QString marker = Path(QStringLiteral("ran"));
  TTaskDefinitionData task =
      ProgramTask(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), "echo ran >> '" + marker + "'"});
  task.Settings.RunOnlyIfNetworkAvailable = true;
  task.Settings.DisallowStartIfOnBatteries = true;
  task.Settings.StopIfGoingOnBatteries = false;
  Register(QStringLiteral("Conditions"), task);
  struct Case {
    bool network, batteries;
    const char* text;
  };
  const Case cases[] = {{false, false, "Not started: no network connection is available."},
                        {true, true, "Not started: the computer runs on batteries."},
                        {true, false, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SimulateNetwork(c.network);
    SimulateBatteries(c.batteries);
    QFile::remove(marker);
    const QDateTime before = QDateTime::currentDateTime();
    ASSERT_EQ(FService->Run(QStringLiteral("\\Conditions")), S_OK);
    const TTaskRunState state = Ended(QStringLiteral("Conditions"), before);
    EXPECT_EQ(QFile::exists(marker), !*c.text);
    EXPECT_EQ(state.LastResult, *c.text ? SCHED_E_TASK_ATTEMPTED : 0);
    EXPECT_EQ(state.LastResultText, QString::fromLatin1(c.text));
    EXPECT_TRUE(state.LastRunTime.isValid());
  }
}

// A task whose working folder is gone (a disk that is not mounted) does not start, and says why: a start by
// hand is refused with the reason, which the task list shows, and leaves nothing behind; a start of the
// timer is recorded with it. With the folder back, the task runs there.
TEST_F(TaskStoreOnTheManager, AWorkingFolderThatIsGoneRefusesTheStartWithWhy) {
  const QString folder = Path(QStringLiteral("media/backup disk"));
  const QString marker = Path(QStringLiteral("ran"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString name = QStringLiteral("Folder");
  TTaskDefinitionData task =
      ProgramTask(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), "pwd > '" + marker + "'"}, folder);
  Register(name, task);
  ASSERT_TRUE(QDir(folder).removeRecursively());
  const QString why = QStringLiteral("Not started: the working folder \"%1\" does not exist.").arg(folder);
  const QString file = FService->TaskFile(u'\\' + name);

  EXPECT_EQ(FService->Run(u'\\' + name), HResultFromWin32(ERROR_DIRECTORY));
  EXPECT_EQ(FService->ErrorDetail(), why);
  EXPECT_FALSE(QFile::exists(TaskRunRequestFile(file)));
  auto scheduler = std::make_unique<TWinTaskScheduler>(FService);
  ASSERT_EQ(scheduler->Init(), S_OK);
  const int index = scheduler->TaskFolder()->IndexOfTask(name);
  ASSERT_GE(index, 0);
  TSchedTaskItem item = SchedTaskItem(*scheduler->TaskFolder()->Tasks(index));
  EXPECT_EQ(item.LastResult, HResultFromWin32(ERROR_DIRECTORY));
  EXPECT_EQ(item.LastResultText, why);
  EXPECT_NE(item.LastRunText, _("Not yet run"));

  // Due a few seconds from now, on the timer.
  QFile::remove(TaskRunRecordFile(file));
  const QDateTime before = QDateTime::currentDateTime();
  task.Triggers[0].StartBoundary = before.addSecs(4).toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
  Register(name, task);
  TTaskRunState state = Ended(name, before);
  EXPECT_EQ(state.LastResult, HResultFromWin32(ERROR_DIRECTORY));
  EXPECT_EQ(state.LastResultText, why);
  EXPECT_FALSE(QFile::exists(marker));

  // Back, the folder is where the task runs.
  ASSERT_TRUE(QDir().mkpath(folder));
  const QDateTime again = QDateTime::currentDateTime();
  ASSERT_EQ(FService->Run(u'\\' + name), S_OK) << FService->ErrorDetail().toStdString();
  state = Ended(name, again);
  EXPECT_EQ(state.LastResult, 0) << state.LastResultText.toStdString();
  EXPECT_EQ(test::ReadFileBytes(marker).trimmed(), QFile::encodeName(folder));
}

// A run is stopped when the computer switches to batteries, as the task asks.
TEST_F(TaskStoreOnTheManager, ARunStopsWhenTheComputerSwitchesToBatteries) {
  const QString marker = Path(QStringLiteral("started"));
  TTaskDefinitionData task =
      ProgramTask(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), "touch '" + marker + "'; exec sleep 60"});
  task.Settings.DisallowStartIfOnBatteries = true;
  task.Settings.StopIfGoingOnBatteries = true;
  Register(QStringLiteral("Battery"), task);
  const QDateTime before = QDateTime::currentDateTime();
  ASSERT_EQ(FService->Run(QStringLiteral("\\Battery")), S_OK);
  ASSERT_TRUE(test::WaitFor([&] { return QFile::exists(marker); }, kWaitMs));
  SimulateBatteries(true);
  const TTaskRunState state = Ended(QStringLiteral("Battery"), before);
  EXPECT_EQ(state.LastResult, SCHED_S_TASK_TERMINATED);
  EXPECT_EQ(state.LastResultText, QStringLiteral("Stopped: the computer switched to battery power."));
  EXPECT_EQ(Show(ServiceOf(QStringLiteral("Battery")), QStringLiteral("ActiveState")), "inactive");
}

// A failing program is started again after its interval, as often as the task asks, and no more.
TEST_F(TaskStoreOnTheManager, AFailingProgramRunsAgainTheSetNumberOfTimes) {
  const QString runs = Path(QStringLiteral("runs"));
  TTaskDefinitionData task =
      ProgramTask(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), "echo run >> '" + runs + "'; exit 4"});
  task.Settings.RestartCount = 2;
  task.Settings.RestartInterval = QStringLiteral("PT1S");
  Register(QStringLiteral("Restart"), task);
  ASSERT_EQ(FService->Run(QStringLiteral("\\Restart")), S_OK);
  const auto count = [&] { return test::ReadFileBytes(runs).count('\n'); };
  ASSERT_TRUE(test::WaitFor([&] { return QFile::exists(runs) && count() >= 3; }, kWaitMs));
  QThread::msleep(4000); // time for a fourth that must not come
  EXPECT_EQ(count(), 3);
  const TTaskRunState state = Rested(QStringLiteral("Restart"));
  EXPECT_EQ(state.LastResult, 4);
  // A new start begins a new series.
  QFile::remove(runs);
  ASSERT_EQ(FService->Run(QStringLiteral("\\Restart")), S_OK);
  ASSERT_TRUE(test::WaitFor([&] { return QFile::exists(runs) && count() >= 3; }, kWaitMs));
  QThread::msleep(4000);
  EXPECT_EQ(count(), 3);
}

// The times a program logged its starts at, one "date +%s" a line.
QList<qint64> LoggedStarts(const QString& log) {
  QList<qint64> starts;
  for (const QByteArray& line : test::ReadFileBytes(log).split('\n'))
    if (!line.trimmed().isEmpty()) starts << line.trimmed().toLongLong();
  return starts;
}

// A task whose one-time trigger at `start` (UTC) repeats every `interval` for `duration`, running a shell
// command; it does not run late runs.
TTaskDefinitionData RepeatingTask(const QDateTime& start, const QString& interval, const QString& duration,
                                  const QString& command, const QString& end = {}) {
  TTaskDefinitionData task = ProgramTask(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
  task.Triggers[0].StartBoundary = start.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
  task.Triggers[0].EndBoundary = end;
  task.Triggers[0].Repetition.Interval = interval;
  task.Triggers[0].Repetition.Duration = duration;
  return task;
}

// The start of a timer is judged by when it comes, not by what systemd hands the service from an earlier
// start (which it keeps after a daemon-reload): a repetition ends with its duration, a task ends at its end,
// and a start by hand after a start the guard refused runs. Each with the user manager reloaded after the
// first run and without.
TEST_F(TaskStoreOnTheManager, TimerStartsEndWithTheirScheduleAndRunsByHandRun) {
  for (const bool reload : {false, true}) {
    struct Case {
      const char* name;
      const char* duration;
      bool ends; // the task ends 30 seconds after its start
    };
    const Case cases[] = {{"Repeats for 40 seconds", "PT40S", false}, {"Ends after 30 seconds", "", true}};
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(8);
    const QDateTime first = start.addMSecs(-start.time().msec());
    QStringList logs;
    for (const Case& c : cases) {
      const QString name = QString::fromLatin1(c.name) + (reload ? QStringLiteral(" reloaded") : QString());
      const QString log = Path(name + QStringLiteral(".log"));
      logs << log;
      const QString end =
          c.ends ? first.addSecs(30).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")) : QString();
      Register(name, RepeatingTask(first, QStringLiteral("PT20S"), QString::fromLatin1(c.duration),
                                   "date +%s >> '" + log + "'", end));
    }
    // The runs at the start and 20 seconds later; not at 40 and 60 seconds, when the timer fires too. The
    // intervals leave a busy machine time for the guard's steps around each run.
    ASSERT_TRUE(test::WaitFor([&] { return QFile::exists(logs[0]) && QFile::exists(logs[1]); }, kWaitMs))
        << UnitText(QString::fromLatin1(cases[0].name));
    if (reload) Systemctl({QStringLiteral("daemon-reload")});
    const qint64 wait = QDateTime::currentDateTimeUtc().msecsTo(first.addSecs(72));
    QThread::msleep(std::uint64_t(std::max<qint64>(0, wait)));
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(std::string(cases[i].name) + (reload ? " after a daemon-reload" : ""));
      const QList<qint64> starts = LoggedStarts(logs[i]);
      ASSERT_EQ(starts.size(), 2) << test::ReadFileBytes(logs[i]).toStdString();
      EXPECT_LE(std::abs(starts[0] - first.toSecsSinceEpoch()), 5);
      EXPECT_LE(std::abs(starts[1] - first.toSecsSinceEpoch() - 20), 5);
      // By hand, the task runs, also after the timer's refused starts, and the list shows that run.
      const QString name =
          QString::fromLatin1(cases[i].name) + (reload ? QStringLiteral(" reloaded") : QString());
      const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
      ASSERT_EQ(FService->Run(u'\\' + name), S_OK) << FService->ErrorDetail().toStdString();
      ASSERT_TRUE(test::WaitFor([&] { return LoggedStarts(logs[i]).size() == 3; }, kWaitMs))
          << Systemctl({QStringLiteral("status"), ServiceOf(name)}).toStdString();
      const TTaskRunState state = Ended(name, before);
      EXPECT_EQ(state.LastResult, 0) << state.LastResultText.toStdString();
      EXPECT_GE(state.LastRunTime, before);
    }
  }
}

// "Do not start a new instance": a run of the schedule that falls while the previous one still goes does
// not start when that one ends, and the list says so; the next run on time starts.
TEST_F(TaskStoreOnTheManager, ARunLongerThanItsIntervalIsNotFollowedBackToBack) {
  for (const bool reload : {false, true}) {
    SCOPED_TRACE(reload ? "after a daemon-reload" : "without a daemon-reload");
    const QString name = reload ? QStringLiteral("Long reloaded") : QStringLiteral("Long");
    const QString log = Path(name + QStringLiteral(".log"));
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(8);
    const QDateTime first = start.addMSecs(-start.time().msec());
    // Runs due at 0, 20, 40 and 60 seconds; each takes 30.
    Register(name, RepeatingTask(first, QStringLiteral("PT20S"), QStringLiteral("PT70S"),
                                 "date +%s >> '" + log + "'; sleep 30"));
    ASSERT_TRUE(test::WaitFor([&] { return QFile::exists(log); }, kWaitMs)) << UnitText(name);
    if (reload) Systemctl({QStringLiteral("daemon-reload")});
    const qint64 wait = QDateTime::currentDateTimeUtc().msecsTo(first.addSecs(90));
    QThread::msleep(std::uint64_t(std::max<qint64>(0, wait)));
    const TTaskRunState state = Rested(name);
    const QList<qint64> starts = LoggedStarts(log);
    ASSERT_EQ(starts.size(), 2) << test::ReadFileBytes(log).toStdString();
    EXPECT_LE(std::abs(starts[0] - first.toSecsSinceEpoch()), 5);
    EXPECT_LE(std::abs(starts[1] - first.toSecsSinceEpoch() - 40), 5);
    // The last start, at the end of the second run, was the one due at 60 seconds: refused and told. After a
    // daemon-reload systemd may forget a run that fell during the one going on, and nothing starts late.
    if (!reload || state.LastResult != 0) {
      EXPECT_EQ(state.LastResult, SCHED_E_ALREADY_RUNNING);
      EXPECT_TRUE(state.LastResultText.contains(QStringLiteral("was still going")))
          << state.LastResultText.toStdString();
    }
  }
}

// The scheduling wizard's form, answered from a script.
class TScriptedWizardUi : public IScheduleWizardUi {
 public:
  TScriptedPrompt Messages;
  std::function<void(TWizardValues&)> OnWizard;

  IUserPrompt& Prompt() override { return Messages; }
  bool ShowWizard(TWizardValues& Values) override {
    OnWizard(Values);
    return true;
  }
  bool InputText(const QString&, const QString&, QString&) override { return true; }
  int SelectTask(const QString&, TWinTaskScheduler&, const QString&, int&, int&) override { return mrCancel; }
  bool EditStarterArguments(const QString&, QString&) override { return true; }
  bool InputPassword(const QString&, const QString&, QString&) override { return false; }
};

// A Mailkeep task made as the main window makes it fires on its timer and backs the profile up through the
// main backup program; the list shows its next run, its last run and result; disabled it does not fire;
// deleted, its units are gone.
TEST_F(TaskStoreOnTheManager, AMailkeepTaskRunsOnItsTimer) {
  // A Thunderbird profile "work" and the stand-in of the main backup program in the home folder.
  const QString home = QDir::homePath();
  ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.thunderbird/xyz.work/Mail/Local Folders")));
  test::WriteFileBytes(home + QStringLiteral("/.thunderbird/xyz.work/prefs.js"), "prefs");
  test::WriteFileBytes(
      home + QStringLiteral("/.thunderbird/profiles.ini"),
      "[Profile0]\nName=work\nIsRelative=1\nPath=xyz.work\nDefault=1\n\n[General]\nVersion=2\n");
  ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/Documents")) &&
              QDir().mkpath(home + QStringLiteral("/.config")));
  test::WriteFileBytes(home + QStringLiteral("/.config/user-dirs.dirs"),
                       "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
  // The program is looked for beside Mailkeep, never in the folder the task starts in: Mailkeep as a hard
  // link (a copy where the file systems differ) in a folder of its own, the stand-in beside it. A symbolic
  // link would not do, as a program knows its folder by its own file.
  const QString programs = home + QStringLiteral("/programs");
  const QString mailkeep = programs + QStringLiteral("/Mailkeep");
  QDir(programs).removeRecursively();
  ASSERT_TRUE(QDir().mkpath(programs));
  if (::link(SV_MAILKEEP, QFile::encodeName(mailkeep).constData()) != 0) {
    ASSERT_TRUE(QFile::copy(QStringLiteral(SV_MAILKEEP), mailkeep));
  }
  ASSERT_TRUE(QFile::link(QStringLiteral(SV_FAKE_SORVBACKUP), programs + QStringLiteral("/SorvBackup")));
  const QString record = Path(QStringLiteral("record"));
  Systemctl({QStringLiteral("set-environment"), QStringLiteral("SV_FAKE_RECORD=") + record});

  auto scheduler = std::make_unique<TWinTaskScheduler>(FService);
  ASSERT_EQ(scheduler->Init(), S_OK);
  TScriptedWizardUi ui;
  TTaskScheduleWizard wizard(ui);
  wizard.InitTaskScheduler(scheduler.get());
  wizard.ProgramPath = mailkeep;
  ui.OnWizard = [home](TWizardValues& v) {
    v.WorkDir = home;
    v.Schedule.Cycle = cyOneTime;
    v.Schedule.AdvSet.PowerOnly = true;
    v.Schedule.AdvSet.StopBattery = true;
  };
  const QString dest = Path(QStringLiteral("backup"));
  ASSERT_EQ(
      ScheduleProfileTask(wizard, QStringLiteral("work"),
                          QStringLiteral(" /prompt:silent /status:normal /hide /force /backupdir:") + dest),
      mrOk)
      << ui.Messages.Asked.size();
  const QString name = QStringLiteral("Mailkeep-work");
  const int index = wizard.GetUserTask(TSvAction::paMailkeep, QStringLiteral("work")) - 1;
  ASSERT_GE(index, 0);
  // Due a few seconds from now.
  const auto dueIn = [&](int secs) {
    TWinTask& task = scheduler->TaskFolder()->Tasks(index)->Definition();
    task.Triggers(0)->SetStartTime(ToDateTime(QDateTime::currentDateTime().addSecs(secs)));
    ASSERT_GE(scheduler->TaskFolder()->RegisterTask(name, task, {}, {}), 0)
        << scheduler->TaskFolder()->ErrorMessage().toStdString();
    Verify(name);
  };
  dueIn(6);
  ASSERT_EQ(scheduler->Refresh(), S_OK);
  TSchedTaskItem item = SchedTaskItem(*scheduler->TaskFolder()->Tasks(index));
  EXPECT_EQ(item.LastRunText, _("Not yet run"));
  EXPECT_FALSE(item.NextRunText.isEmpty());
  EXPECT_EQ(Show(TimerOf(name), QStringLiteral("ActiveState")), "active");

  ASSERT_TRUE(test::WaitFor([&] { return QFile::exists(record + QStringLiteral("/args.json")); }, kWaitMs))
      << Systemctl({QStringLiteral("status"), ServiceOf(name)}).toStdString() << UnitText(name);
  QStringList args;
  for (const QJsonValue& a : QJsonDocument::fromJson(test::ReadFileBytes(record + "/args.json")).array())
    args << a.toString();
  EXPECT_EQ(args.value(args.size() - 1), home + QStringLiteral("/Documents/SorvBackup/mk-work.buj"));
  EXPECT_TRUE(args.contains(QStringLiteral("/force")));
  EXPECT_TRUE(QFile::exists(dest));
  const TTaskRunState state = Rested(name);
  EXPECT_EQ(state.LastResult, 0) << state.LastResultText.toStdString();
  ASSERT_EQ(scheduler->Refresh(), S_OK);
  item = SchedTaskItem(*scheduler->TaskFolder()->Tasks(index));
  EXPECT_NE(item.LastRunText, _("Not yet run"));
  EXPECT_EQ(item.LastResult, 0);
  EXPECT_TRUE(item.NextRunText.isEmpty()); // one time only: no further run

  // Disabled, it does not fire.
  QDir(record).removeRecursively();
  dueIn(4);
  ASSERT_EQ(scheduler->Refresh(), S_OK);
  scheduler->TaskFolder()->Tasks(index)->SetEnabled(false);
  EXPECT_NE(Show(TimerOf(name), QStringLiteral("ActiveState")), "active");
  QThread::msleep(7000);
  EXPECT_FALSE(QFile::exists(record));

  // Deleted, both units are gone.
  wizard.DeleteTask(index + 1);
  EXPECT_FALSE(QFile::exists(UnitDir() + u'/' + ServiceOf(name)));
  EXPECT_FALSE(QFile::exists(UnitDir() + u'/' + TimerOf(name)));
  EXPECT_EQ(Show(ServiceOf(name), QStringLiteral("LoadState")), "not-found");
  EXPECT_EQ(Show(TimerOf(name), QStringLiteral("LoadState")), "not-found");
}

} // namespace
} // namespace sv
