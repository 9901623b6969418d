#include "platform/TaskGuard.h"

#include "platform/TaskCalendar.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <functional>

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace sv {
namespace {

// A folder of the kernel's classes: each entry a folder of small files.
void WriteClass(const QString& dir, const QList<std::pair<QString, QByteArray>>& files) {
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  for (const auto& [file, text] : files) {
    QDir().mkpath(QFileInfo(dir + u'/' + file).path());
    test::WriteFileBytes(dir + u'/' + file, text + '\n');
  }
}

TEST(TaskGuard, PowerAndNetworkAsTheKernelTellsThem) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString power = dir.filePath(QStringLiteral("power_supply"));
  struct PowerCase {
    const char* what;
    QList<std::pair<QString, QByteArray>> files;
    bool onAc;
  };
  const PowerCase powerCases[] = {
      {"no supply known (a desktop)", {}, true},
      {"mains online", {{"AC/type", "Mains"}, {"AC/online", "1"}, {"BAT0/type", "Battery"}}, true},
      {"mains offline with a battery",
       {{"AC/type", "Mains"}, {"AC/online", "0"}, {"BAT0/type", "Battery"}},
       false},
      {"only a battery", {{"BAT0/type", "Battery"}, {"BAT0/scope", "System"}}, false},
      {"a mouse's battery", {{"hid-mouse/type", "Battery"}, {"hid-mouse/scope", "Device"}}, true},
      {"USB-C charger online", {{"ucsi/type", "USB"}, {"ucsi/online", "1"}, {"BAT1/type", "Battery"}}, true},
  };
  for (const PowerCase& c : powerCases) {
    WriteClass(power, c.files);
    EXPECT_EQ(OnAcPower(power), c.onAc) << c.what;
  }
  const QString net = dir.filePath(QStringLiteral("net"));
  struct NetCase {
    const char* what;
    QList<std::pair<QString, QByteArray>> files;
    bool available;
  };
  const NetCase netCases[] = {
      {"loopback only", {{"lo/type", "772"}, {"lo/operstate", "unknown"}, {"lo/carrier", "1"}}, false},
      {"cable plugged", {{"lo/type", "772"}, {"eth0/type", "1"}, {"eth0/operstate", "up"}}, true},
      {"cable unplugged", {{"eth0/type", "1"}, {"eth0/operstate", "down"}, {"eth0/carrier", "0"}}, false},
      {"wireless not associated", {{"wlan0/type", "1"}, {"wlan0/operstate", "dormant"}}, false},
      {"a tunnel that tells no state",
       {{"tun0/type", "65534"}, {"tun0/operstate", "unknown"}, {"tun0/carrier", "1"}},
       true},
  };
  for (const NetCase& c : netCases) {
    WriteClass(net, c.files);
    EXPECT_EQ(NetworkAvailable(net), c.available) << c.what;
  }
}

// What systemd tells a step after a run becomes the task's result.
TEST(TaskGuard, RunEndsBecomeResults) {
  struct Case {
    const char* result;
    const char* code;
    const char* status;
    int expected;
    const char* text;
  };
  const Case cases[] = {
      {"success", "exited", "0", 0, ""},
      {"exit-code", "exited", "3", 3, "The program ended with the exit code 3."},
      {"signal", "killed", "SEGV", 128 + 11, "The program was ended by the signal 11 (SIGSEGV)."},
      {"core-dump", "dumped", "ABRT", 128 + 6, "The program was ended by the signal 6 (SIGABRT)."},
      {"timeout", "killed", "TERM", HResultFromWin32(ERROR_TIMEOUT),
       "Stopped: it ran longer than its time limit."},
      {"success", "killed", "TERM", SCHED_S_TASK_TERMINATED, "Stopped on request."},
      {"resources", "", "", E_FAIL, "The service manager ended the run: resources."},
  };
  for (const Case& c : cases) {
    TTaskRunRecord record;
    record.LastResult = SCHED_S_TASK_RUNNING;
    RecordRunEnd(record, c.result, c.code, c.status);
    EXPECT_EQ(record.LastResult, c.expected) << c.result << " " << c.status;
    EXPECT_EQ(record.Text, QString::fromUtf8(c.text)) << c.result << " " << c.status;
  }
  // A start the guard refused has its result from the guard.
  TTaskRunRecord refused;
  refused.LastResult = SCHED_E_TASK_ATTEMPTED;
  refused.Text = QStringLiteral("Not started");
  RecordRunEnd(refused, QStringLiteral("exec-condition"), {}, {});
  EXPECT_EQ(refused.LastResult, SCHED_E_TASK_ATTEMPTED);
}

// The guard around a program: its exit code passes through, the signal that ended it is recorded, and a run
// of a repetition that stops its runs at the end of its duration is stopped then, with the reason recorded.
TEST(TaskGuard, WatchedProgramEndsAsItSaysOrAtTheEndOfItsRepetition) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("task.xml"));
  const QDateTime firedAt = QDateTime::currentDateTimeUtc().addSecs(-10);
  TTaskDefinitionData definition;
  TTaskTriggerData t;
  t.Type = TASK_TRIGGER_TIME;
  t.StartBoundary = firedAt.toString(Qt::ISODate);
  t.Repetition.Interval = QStringLiteral("PT1M");
  t.Repetition.Duration = QStringLiteral("PT12S");
  t.Repetition.StopAtDurationEnd = true;
  definition.Triggers = {t};
  definition.Settings.DisallowStartIfOnBatteries = false;
  test::WriteFileBytes(file, TaskDefinitionToXml(definition).toUtf8());
  // What systemd hands a service of an earlier timer start says nothing about this one.
  qputenv("TRIGGER_TIMER_REALTIME_USEC", "1700000000000000");

  // As a start of the timer: allowed and recorded as running.
  ASSERT_EQ(TaskGuardMain({file}), 0);
  EXPECT_EQ(TTaskRunRecord::Read(file).LastResult, SCHED_S_TASK_RUNNING);
  EXPECT_EQ(TaskGuardMain({QStringLiteral("--run"), file, QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                           QStringLiteral("exit 7")}),
            7);
  // A program ended by a signal: the service manager sees only the guard's exit code, so the guard tells it.
  EXPECT_EQ(TaskGuardMain({QStringLiteral("--run"), file, QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                           QStringLiteral("kill -KILL $$")}),
            128 + 9);
  EXPECT_EQ(TTaskRunRecord::Read(file).LastResult, 128 + 9);
  EXPECT_EQ(TTaskRunRecord::Read(file).Text,
            QStringLiteral("The program was ended by the signal 9 (SIGKILL)."));
  QElapsedTimer timer;
  timer.start();
  EXPECT_EQ(TaskGuardMain({QStringLiteral("--run"), file, QStringLiteral("sleep"), QStringLiteral("60")}), 0);
  EXPECT_LT(timer.elapsed(), 20000);
  TTaskRunRecord record = TTaskRunRecord::Read(file);
  EXPECT_EQ(record.LastResult, SCHED_S_TASK_TERMINATED);
  EXPECT_EQ(record.Text, QStringLiteral("Stopped at the end of its repetition duration."));
  // The step after the run keeps that.
  qputenv("SERVICE_RESULT", "success");
  qputenv("EXIT_CODE", "exited");
  qputenv("EXIT_STATUS", "0");
  EXPECT_EQ(TaskGuardMain({QStringLiteral("--ended"), file}), 0);
  EXPECT_EQ(TTaskRunRecord::Read(file).Text, record.Text);
  // A program that is not there.
  EXPECT_EQ(TaskGuardMain({QStringLiteral("--run"), file, dir.filePath(QStringLiteral("none"))}), 127);
  EXPECT_TRUE(TTaskRunRecord::Read(file).Text.contains(QStringLiteral("could not be started")));
  for (const char* name : {"TRIGGER_TIMER_REALTIME_USEC", "SERVICE_RESULT", "EXIT_CODE", "EXIT_STATUS"})
    qunsetenv(name);
}

TTaskTriggerData UtcTrigger(int type, const char* start, const char* interval = "", const char* duration = "",
                            const char* end = "") {
  TTaskTriggerData t;
  t.Type = type;
  t.StartBoundary = QString::fromLatin1(start);
  t.EndBoundary = QString::fromLatin1(end);
  t.Repetition.Interval = QString::fromLatin1(interval);
  t.Repetition.Duration = QString::fromLatin1(duration);
  return t;
}

// A time in UTC, or with "L" at its end in local time.
QDateTime Utc(const char* text) {
  QString s = QString::fromLatin1(text);
  const bool local = s.endsWith(u'L');
  QDateTime t = QDateTime::fromString(local ? s.chopped(1) : s, Qt::ISODate);
  if (!local) t.setTimeSpec(Qt::UTC);
  return t;
}

// A start of the timer is judged by the time the guard runs at: it must be one of the task's runs, on time,
// and not one that fell while the run before was still going; a timer event that is no run is skipped
// without a word, the others are refused with their reason.
TEST(TaskGuard, TimerStartsAreJudgedByTheTimeTheyComeAt) {
  const TTaskTriggerData daily = UtcTrigger(TASK_TRIGGER_DAILY, "2026-03-20T06:00:00Z");
  const TTaskTriggerData everyMinute = UtcTrigger(TASK_TRIGGER_DAILY, "2026-03-20T06:00:00Z", "PT1M", "PT2M");
  const TTaskTriggerData expires =
      UtcTrigger(TASK_TRIGGER_TIME, "2026-03-20T06:00:00Z", "PT1M", "", "2026-03-20T06:01:10Z");
  TTaskRunRecord none;
  TTaskRunRecord longRun; // started at 06:00 and ran 90 seconds
  longRun.LastRun = Utc("2026-03-20T06:00:00.4");
  longRun.LastEnd = Utc("2026-03-20T06:01:30");
  longRun.LastResult = 0;
  TTaskRunRecord shortRun = longRun;
  shortRun.LastEnd = Utc("2026-03-20T06:00:40");
  TTaskRunRecord refusedBefore = longRun; // a refused start after the run: no run went on past it
  refusedBefore.LastRun = Utc("2026-03-20T06:01:40");
  const TTaskTriggerData longMinute = UtcTrigger(TASK_TRIGGER_DAILY, "2026-03-20T06:00:00Z", "PT1M", "P1D");
  // At a local time: the timer also fires at the times a skip of the clocks would move it to.
  const TTaskTriggerData localDaily = UtcTrigger(TASK_TRIGGER_DAILY, "2026-03-01T02:30:00");
  TTaskRunRecord yesterday;
  yesterday.LastRun = Utc("2026-03-20T02:30:00L");
  yesterday.LastEnd = Utc("2026-03-20T02:31:00L");
  TTaskRunRecord today = yesterday;
  today.LastRun = Utc("2026-03-21T02:30:00L");
  today.LastEnd = Utc("2026-03-21T02:31:00L");
  struct Case {
    const char* what;
    TTaskTriggerData trigger;
    bool late; // the task runs late runs
    TTaskRunRecord previous;
    const char* now;
    bool runs;
    int result; // of a refusal
    const char* event;
  };
  const Case cases[] = {
      {"on time", daily, false, none, "2026-03-21T06:00:00.3", true, 0, "2026-03-21T06:00:00"},
      {"an hour late", daily, false, none, "2026-03-21T07:00:00", false, SCHED_E_TASK_ATTEMPTED,
       "2026-03-21T06:00:00"},
      {"late, the task runs late runs", daily, true, none, "2026-03-21T07:00:00", true, 0,
       "2026-03-21T06:00:00"},
      {"repetition inside its duration", everyMinute, false, none, "2026-03-20T06:01:00.2", true, 0,
       "2026-03-20T06:01:00"},
      {"repetition at the end of its duration", everyMinute, false, none, "2026-03-20T06:02:00.2", false, 0,
       ""},
      {"repetition after the end of the task", expires, false, none, "2026-03-20T06:02:00.2", false, 0, ""},
      {"repetition before the end of the task", expires, false, none, "2026-03-20T06:01:00.2", true, 0,
       "2026-03-20T06:01:00"},
      {"a run that fell while the one before went on", longMinute, true, longRun, "2026-03-20T06:01:30.1",
       false, SCHED_E_ALREADY_RUNNING, "2026-03-20T06:01:00"},
      {"the next run after that one ended", longMinute, false, longRun, "2026-03-20T06:02:00.1", true, 0,
       "2026-03-20T06:02:00"},
      {"the run before ended in time", longMinute, false, shortRun, "2026-03-20T06:01:00.1", true, 0,
       "2026-03-20T06:01:00"},
      {"after a refused start", longMinute, false, refusedBefore, "2026-03-20T06:02:00.1", true, 0,
       "2026-03-20T06:02:00"},
      // A timer catching up fires once at its last event, which may be no run of the task.
      {"catching up on a run at an event that is none", localDaily, true, yesterday, "2026-03-21T03:10:00L",
       true, 0, "2026-03-21T02:30:00L"},
      // Late past such an event (the timer fires at 03:00 and 03:30 too), without running late runs: the run
      // is listed as passed, 20 minutes late as 40 or 70.
      {"20 minutes late, not running late", localDaily, false, yesterday, "2026-03-21T02:50:00L", false,
       SCHED_E_TASK_ATTEMPTED, "2026-03-21T02:30:00L"},
      {"40 minutes late, at an event that is none", localDaily, false, yesterday, "2026-03-21T03:10:00L",
       false, SCHED_E_TASK_ATTEMPTED, "2026-03-21T02:30:00L"},
      {"70 minutes late, at an event that is none", localDaily, false, yesterday, "2026-03-21T03:40:00L",
       false, SCHED_E_TASK_ATTEMPTED, "2026-03-21T02:30:00L"},
      {"late at an event that is none, after the run ran", localDaily, false, today, "2026-03-21T03:40:00L",
       false, 0, ""},
      {"catching up on a run that ran", localDaily, true, today, "2026-03-21T03:10:00L", false, 0, ""},
      {"catching up on a run before the task was stored", localDaily, true, none, "2026-03-21T03:10:00L",
       false, 0, ""},
  };
  for (const Case& c : cases) {
    TTaskDefinitionData definition;
    definition.Triggers = {c.trigger};
    definition.Settings.StartWhenAvailable = c.late;
    // Each task stored before its first run, but the one that never ran: just before its call.
    const TTimerStartVerdict verdict = JudgeTimerStart(
        definition, Utc(c.now), c.previous,
        c.previous.LastRun.isValid() ? Utc("2026-03-01T00:00:00") : Utc("2026-03-21T02:45:00L"));
    EXPECT_EQ(verdict.Runs, c.runs) << c.what;
    EXPECT_EQ(verdict.Result, c.result) << c.what;
    EXPECT_EQ(verdict.Text.isEmpty(), c.result == 0) << c.what << ": " << verdict.Text.toStdString();
    if (*c.event) {
      EXPECT_EQ(verdict.Event, Utc(c.event)) << c.what;
    }
  }
  // The refusal names the run and the run that was still going, in local time.
  TTaskDefinitionData definition;
  definition.Triggers = {longMinute};
  const TTimerStartVerdict overlap = JudgeTimerStart(definition, Utc("2026-03-20T06:01:30.1"), longRun);
  EXPECT_TRUE(overlap.Text.contains(Utc("2026-03-20T06:01:00").toLocalTime().toString("yyyy-MM-dd HH:mm:ss")))
      << overlap.Text.toStdString();
  // A random delay makes a later start on time.
  definition.Triggers = {daily};
  definition.Triggers[0].RandomDelay = QStringLiteral("PT2H");
  EXPECT_TRUE(JudgeTimerStart(definition, Utc("2026-03-21T07:30:00"), none).Runs);
  // Also where the delay carries the start past an event of the timer that is no run.
  definition.Triggers = {localDaily};
  definition.Triggers[0].RandomDelay = QStringLiteral("PT1H");
  const TTimerStartVerdict delayed = JudgeTimerStart(definition, Utc("2026-03-21T03:10:00L"), yesterday);
  EXPECT_TRUE(delayed.Runs) << delayed.Text.toStdString();
  EXPECT_EQ(delayed.Event, Utc("2026-03-21T02:30:00L"));
}

// The guard's steps on a stored task with the real clock: a start by hand is told by the service's request,
// which is used up; a timer start long after the task's only run is refused and recorded; a stop the
// service asked for is recorded as such whatever the program's exit code.
TEST(TaskGuard, RequestsOfTheServiceTellStartsAndStopsByHand) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("task.xml"));
  TTaskDefinitionData definition;
  definition.Triggers = {UtcTrigger(TASK_TRIGGER_TIME, "2026-01-01T06:00:00Z")};
  definition.Settings.DisallowStartIfOnBatteries = false;
  test::WriteFileBytes(file, TaskDefinitionToXml(definition).toUtf8());
  qputenv("TRIGGER_TIMER_REALTIME_USEC",
          QByteArray::number(Utc("2026-01-01T06:00:00").toMSecsSinceEpoch() * 1000));

  EXPECT_EQ(TaskGuardMain({file}), 1);
  TTaskRunRecord record = TTaskRunRecord::Read(file);
  EXPECT_EQ(record.LastResult, SCHED_E_TASK_ATTEMPTED);
  EXPECT_TRUE(record.Text.contains(QStringLiteral("had passed"))) << record.Text.toStdString();

  const QString request = TaskRunRequestFile(file);
  ASSERT_EQ(WriteTaskRequest(request, QDateTime::currentDateTimeUtc()), 0);
  EXPECT_EQ(test::FileMode(request), 0600);
  EXPECT_EQ(TaskGuardMain({file}), 0);
  EXPECT_FALSE(QFile::exists(request));
  record = TTaskRunRecord::Read(file);
  EXPECT_EQ(record.LastResult, SCHED_S_TASK_RUNNING);
  EXPECT_FALSE(record.Event.isValid());
  EXPECT_FALSE(record.LastEnd.isValid());
  // A request an hour old is no longer this start's.
  ASSERT_EQ(WriteTaskRequest(request, QDateTime::currentDateTimeUtc().addSecs(-3600)), 0);
  EXPECT_EQ(TaskGuardMain({file}), 1);
  EXPECT_FALSE(QFile::exists(request));

  // A program that ends with 143 on its SIGTERM: stopped on request only when the service asked.
  qputenv("SERVICE_RESULT", "exit-code");
  qputenv("EXIT_CODE", "exited");
  qputenv("EXIT_STATUS", "143");
  const struct {
    bool asked;
    int result;
    const char* text;
  } ends[] = {{true, SCHED_S_TASK_TERMINATED, "Stopped on request."},
              {false, 143, "The program ended with the exit code 143."}};
  for (const auto& c : ends) {
    ASSERT_EQ(WriteTaskRequest(request, QDateTime::currentDateTimeUtc()), 0);
    ASSERT_EQ(TaskGuardMain({file}), 0);
    if (c.asked) {
      ASSERT_EQ(WriteTaskRequest(TaskStopRequestFile(file), QDateTime::currentDateTimeUtc()), 0);
    }
    EXPECT_EQ(TaskGuardMain({QStringLiteral("--ended"), file}), 0);
    record = TTaskRunRecord::Read(file);
    EXPECT_EQ(record.LastResult, c.result);
    EXPECT_EQ(record.Text, QString::fromLatin1(c.text));
    EXPECT_TRUE(record.LastEnd.isValid());
    EXPECT_FALSE(QFile::exists(TaskStopRequestFile(file)));
  }
  for (const char* name : {"TRIGGER_TIMER_REALTIME_USEC", "SERVICE_RESULT", "EXIT_CODE", "EXIT_STATUS"})
    qunsetenv(name);
}

// Where a task's schedules name different time limits, a run stops at the limit of the schedule that
// started it; a run by hand keeps the task's own.
TEST(TaskGuard, ARunStopsAtTheLimitOfTheScheduleThatStartedIt) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("task.xml"));
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const QDateTime event = now.addSecs(-1).addMSecs(-now.time().msec());
  TTaskDefinitionData definition;
  TTaskTriggerData shortOne;
  shortOne.Type = TASK_TRIGGER_TIME;
  shortOne.StartBoundary = event.toString(Qt::ISODate);
  shortOne.ExecutionTimeLimit = QStringLiteral("PT2S");
  TTaskTriggerData longOne = shortOne;
  longOne.StartBoundary = event.addDays(1).toString(Qt::ISODate);
  longOne.ExecutionTimeLimit = QStringLiteral("PT72H");
  definition.Triggers = {shortOne, longOne};
  definition.Settings.DisallowStartIfOnBatteries = false;
  EXPECT_TRUE(TaskNeedsWatch(definition));
  test::WriteFileBytes(file, TaskDefinitionToXml(definition).toUtf8());
  TTaskRunRecord started;
  started.LastRun = now;
  started.LastResult = SCHED_S_TASK_RUNNING;
  started.Event = event;
  ASSERT_EQ(started.Write(file), 0);
  QElapsedTimer timer;
  timer.start();
  EXPECT_EQ(TaskGuardMain({QStringLiteral("--run"), file, QStringLiteral("sleep"), QStringLiteral("60")}), 0);
  EXPECT_LT(timer.elapsed(), 20000);
  TTaskRunRecord record = TTaskRunRecord::Read(file);
  EXPECT_EQ(record.LastResult, HResultFromWin32(ERROR_TIMEOUT));
  EXPECT_EQ(record.Text, QStringLiteral("Stopped: it ran longer than its time limit."));
  // By hand, the program runs to its end.
  started.Event = QDateTime();
  ASSERT_EQ(started.Write(file), 0);
  EXPECT_EQ(TaskGuardMain({QStringLiteral("--run"), file, QStringLiteral("sh"), QStringLiteral("-c"),
                           QStringLiteral("sleep 3; exit 5")}),
            5);
  // Schedules that agree leave the limit to the service.
  definition.Triggers[1].ExecutionTimeLimit = QStringLiteral("PT2S");
  EXPECT_FALSE(TaskNeedsWatch(definition));
}

} // namespace
} // namespace sv
