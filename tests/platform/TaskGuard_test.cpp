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

// The guard around a program: its exit code passes through, and a run of a repetition that stops its runs
// at the end of its duration is stopped then, with the reason recorded.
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
  qputenv("TRIGGER_TIMER_REALTIME_USEC", QByteArray::number(firedAt.toMSecsSinceEpoch() * 1000));

  // As a start of the timer: allowed and recorded as running.
  ASSERT_EQ(TaskGuardMain({file}), 0);
  EXPECT_EQ(TTaskRunRecord::Read(file).LastResult, SCHED_S_TASK_RUNNING);
  EXPECT_EQ(TaskGuardMain({QStringLiteral("--run"), file, QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                           QStringLiteral("exit 7")}),
            7);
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

} // namespace
} // namespace sv
