#include "platform/TaskCalendar.h"
#include "platform/TaskGuard.h"
#include "platform/TaskUnits.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdlib>
#include <ctime>

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}
QT_BEGIN_NAMESPACE
inline void PrintTo(const QDateTime& t, std::ostream* os) {
  *os << t.toString(Qt::ISODateWithMs).toStdString();
}
QT_END_NAMESPACE

namespace sv {
namespace {

// Runs the tests of this file in one zone with a change of the clocks inside the times tested.
class TaskCalendarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldTz = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
  }
  void TearDown() override {
    qputenv("TZ", FOldTz);
    tzset();
  }

 private:
  QByteArray FOldTz;
};

QDateTime Local(const char* text) {
  return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

TTaskTriggerData Trigger(int type, const char* start) {
  TTaskTriggerData t;
  t.Type = type;
  t.StartBoundary = QString::fromLatin1(start);
  return t;
}

// The definitions the suite writes, one trigger each.
struct TDefinitionCase {
  const char* name;
  TTaskTriggerData trigger;
};

QList<TDefinitionCase> DefinitionTable() {
  QList<TDefinitionCase> cases;
  cases.append({"one time", Trigger(TASK_TRIGGER_TIME, "2026-04-02T21:15:00")});
  TTaskTriggerData daily = Trigger(TASK_TRIGGER_DAILY, "2026-03-20T02:30:00");
  daily.DaysInterval = 3;
  cases.append({"daily every 3 days, at a time the clocks skip once", daily});
  TTaskTriggerData weekly = Trigger(TASK_TRIGGER_WEEKLY, "2026-03-20T07:00:00");
  weekly.DaysOfWeek = 0x02 | 0x08 | 0x40; // Monday, Wednesday, Saturday
  cases.append({"weekly on chosen days", weekly});
  TTaskTriggerData monthly = Trigger(TASK_TRIGGER_MONTHLY, "2026-01-01T23:59:59");
  monthly.DaysOfMonth = 1u | (1u << 14) | (1u << 30);
  monthly.RunOnLastDayOfMonth = true;
  monthly.MonthsOfYear = 0xFFF;
  cases.append({"monthly on days with last", monthly});
  TTaskTriggerData nth = Trigger(TASK_TRIGGER_MONTHLYDOW, "2026-01-01T08:30:00");
  nth.WeeksOfMonth = 0x2;
  nth.RunOnLastWeekOfMonth = true;
  nth.DaysOfWeek = 0x02;                // Monday
  nth.MonthsOfYear = 0x1 | 0x8 | 0x800; // January, April, December
  cases.append({"second and last Monday of some months", nth});
  cases.append({"logon", Trigger(TASK_TRIGGER_LOGON, "")});
  TTaskTriggerData repeat = Trigger(TASK_TRIGGER_DAILY, "2026-03-20T08:10:00");
  repeat.Repetition.Interval = QStringLiteral("PT30M");
  repeat.Repetition.Duration = QStringLiteral("PT2H");
  cases.append({"daily with a repetition", repeat});
  TTaskTriggerData odd = Trigger(TASK_TRIGGER_TIME, "2026-03-20T08:10:05");
  odd.Repetition.Interval = QStringLiteral("PT1H30M");
  cases.append({"one time repeated every 90 minutes for ever", odd});
  TTaskTriggerData random = Trigger(TASK_TRIGGER_WEEKLY, "2026-03-20T12:00:00");
  random.DaysOfWeek = 0x20;
  random.RandomDelay = QStringLiteral("PT1H");
  cases.append({"random delay", random});
  TTaskTriggerData end = Trigger(TASK_TRIGGER_DAILY, "2026-03-20T06:45:00");
  end.EndBoundary = QStringLiteral("2026-03-24T00:00:00+01:00");
  cases.append({"end boundary", end});
  return cases;
}

TEST(TaskDurations, ConvertInFullBothWays) {
  struct Case {
    const char* text;
    std::int64_t secs;
  };
  const Case read[] = {{"", 0},
                       {"PT0S", 0},
                       {"PT1H30M", 5400},
                       {"pt5m", 300},
                       {"P2D", 172800},
                       {"P1DT12H", 129600},
                       {"PT70000S", 70000},
                       {"P1W", 604800},
                       {"P1DT1H1M1S", 90061},
                       {"1H", -1},
                       {"P", -1},
                       {"PT5X", -1},
                       {"P1H", -1},
                       {"PT1D", -1}};
  for (const Case& c : read)
    EXPECT_EQ(TaskDurationSecs(QString::fromLatin1(c.text)), c.secs) << c.text;
  const Case write[] = {{"PT0S", 0},    {"PT59S", 59},     {"PT1H", 3600},  {"PT1H1M1S", 3661},
                        {"P1D", 86400}, {"P1DT1H", 90000}, {"P3D", 259200}, {"P1DT12H", 129600}};
  for (const Case& c : write) {
    EXPECT_EQ(TaskDurationText(c.secs), QString::fromLatin1(c.text));
    EXPECT_EQ(TaskDurationSecs(TaskDurationText(c.secs)), c.secs);
  }
}

TEST_F(TaskCalendarTest, BoundariesApplyTheirZone) {
  EXPECT_EQ(TaskBoundaryTime("2026-03-05T07:30:00Z"), Local("2026-03-05T08:30:00"));
  EXPECT_EQ(TaskBoundaryTime("2026-07-05T07:30:00Z"), Local("2026-07-05T09:30:00"));
  EXPECT_EQ(TaskBoundaryTime("2026-07-05T07:30:00-05:30"), Local("2026-07-05T15:00:00"));
  EXPECT_EQ(TaskBoundaryTime("2026-07-05T07:30:00"), Local("2026-07-05T07:30:00"));
  EXPECT_EQ(TaskBoundaryTime("2026-07-05"), Local("2026-07-05T00:00:00"));
  EXPECT_FALSE(TaskBoundaryTime("2026-02-30T07:30:00").isValid());
  EXPECT_FALSE(TaskBoundaryTime("").isValid());
  EXPECT_FALSE(TaskBoundaryTime("2026-03-05T07:30:00+15:00").isValid());
  EXPECT_FALSE(TaskBoundaryTime("05.03.2026 07:30").isValid());
  // The hour the clocks skip moves on by the skip; the hour they repeat is taken at its first occurrence.
  EXPECT_EQ(TaskBoundaryTime("2026-03-29T02:30:00"), Local("2026-03-29T03:30:00"));
  EXPECT_EQ(TaskBoundaryTime("2026-10-25T02:30:00").toUTC(),
            QDateTime::fromString("2026-10-25T00:30:00Z", Qt::ISODate));
  const TTaskBoundary zoned = ReadTaskBoundary("2026-07-05T07:30:00.125-05:30");
  EXPECT_TRUE(zoned.Zoned);
  EXPECT_EQ(zoned.Offset, -(5 * 3600 + 30 * 60));
  EXPECT_EQ(zoned.Date, QDate(2026, 7, 5));
  EXPECT_EQ(zoned.Time, QTime(7, 30));
}

// The instants systemd-analyze calendar gives for an expression, in UTC.
QList<QDateTime> SystemdIterations(const QString& expression, const QString& base, int count) {
  const test::CommandResult r = test::RunCommand(
      QStringLiteral("env"),
      {QStringLiteral("TZ=Europe/Berlin"), QStringLiteral("SYSTEMD_COLORS=0"),
       QStringLiteral("systemd-analyze"), QStringLiteral("calendar"),
       QStringLiteral("--iterations=%1").arg(count), QStringLiteral("--base-time=") + base, expression});
  EXPECT_EQ(r.exitCode, 0) << expression.toStdString() << r.err.toStdString();
  QList<QDateTime> times;
  static const QRegularExpression utc(
      QStringLiteral(R"(\(in UTC\): \w+ (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) UTC)"));
  for (auto it = utc.globalMatch(QString::fromUtf8(r.out)); it.hasNext();) {
    QDateTime t = QDateTime::fromString(it.next().captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    t.setTimeSpec(Qt::UTC);
    times << t;
  }
  return times;
}

// The calendar each trigger is turned into runs at the very times systemd computes for it, across the change
// to summer time (2026-03-29 in this zone, when 02:30 does not exist).
TEST_F(TaskCalendarTest, NextEventsEqualThoseOfSystemd) {
  if (!test::HaveProgram(QStringLiteral("systemd-analyze"))) GTEST_SKIP() << "systemd-analyze is missing";
  const QString base = QStringLiteral("2026-03-20 00:00:00");
  const QDateTime after = Local("2026-03-20T00:00:00");
  int compared = 0;
  for (const TDefinitionCase& c : DefinitionTable()) {
    for (const TCalendarRule& calendar : TriggerCalendarRules(c.trigger)) {
      const QList<QDateTime> expected = SystemdIterations(calendar.ToString(), base, 5);
      QList<QDateTime> ours;
      for (QDateTime t = calendar.Next(after); t.isValid() && ours.size() < 5; t = calendar.Next(t))
        ours << t.toUTC();
      EXPECT_EQ(ours, expected) << c.name << ": " << calendar.ToString().toStdString();
      ++compared;
      // The normalised form is the text itself.
      const test::CommandResult r = test::RunCommand(QStringLiteral("systemd-analyze"),
                                                     {QStringLiteral("calendar"), calendar.ToString()});
      EXPECT_TRUE(r.out.contains("Normalized form: " + calendar.ToString().toUtf8())) << r.out.toStdString();
    }
  }
  EXPECT_GE(compared, 10);
}

// Each guard on its own: what the calendar would run and the trigger does not.
TEST_F(TaskCalendarTest, GuardsKeepOnlyTheTriggersOwnRuns) {
  struct Case {
    const char* what;
    TTaskTriggerData trigger;
    const char* at;
    bool runs;
  };
  TTaskTriggerData every3 = Trigger(TASK_TRIGGER_DAILY, "2026-03-20T06:00:00");
  every3.DaysInterval = 3;
  TTaskTriggerData every2w = Trigger(TASK_TRIGGER_WEEKLY, "2026-03-18T06:00:00"); // a Wednesday
  every2w.DaysOfWeek = 0x02 | 0x10;                                               // Monday, Thursday
  every2w.WeeksInterval = 2;
  TTaskTriggerData ends = Trigger(TASK_TRIGGER_DAILY, "2026-03-20T06:00:00");
  ends.EndBoundary = QStringLiteral("2026-03-22T06:00:00Z");
  TTaskTriggerData repeat = Trigger(TASK_TRIGGER_DAILY, "2026-03-20T22:00:00");
  repeat.Repetition.Interval = QStringLiteral("PT45M");
  repeat.Repetition.Duration = QStringLiteral("PT3H");
  TTaskTriggerData disabled = every3;
  disabled.Enabled = false;
  const Case cases[] = {
      {"first day", every3, "2026-03-20T06:00:00", true},
      {"day 2", every3, "2026-03-21T06:00:00", false},
      {"day 4", every3, "2026-03-23T06:00:00", true},
      {"day 31, across the clock change", every3, "2026-04-19T06:00:00", true},
      {"before the start", every3, "2026-03-17T06:00:00", false},
      {"other time", every3, "2026-03-23T06:30:00", false},
      {"disabled", disabled, "2026-03-23T06:00:00", false},
      {"Thursday of the first week", every2w, "2026-03-19T06:00:00", true},
      {"Monday of the second week", every2w, "2026-03-23T06:00:00", false},
      {"Monday of the third week", every2w, "2026-03-30T06:00:00", true},
      {"before the end", ends, "2026-03-22T06:00:00", true},
      {"after the end", ends, "2026-03-23T06:00:00", false},
      {"repetition start", repeat, "2026-03-20T22:00:00", true},
      {"repetition after midnight", repeat, "2026-03-21T00:15:00", true},
      {"repetition off the interval", repeat, "2026-03-20T22:30:00", false},
      {"repetition at the end of its duration", repeat, "2026-03-21T01:00:00", false},
      {"repetition before the first start", repeat, "2026-03-20T21:15:00", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TriggerRunsAt(c.trigger, Local(c.at)), c.runs) << c.what;

  // The guard of a timer: the latest calendar event before the time it fired decides, also when the timer
  // fired late (random delay, catching up).
  TTaskDefinitionData definition;
  definition.Triggers = {every3};
  EXPECT_TRUE(TaskGuardAllows(definition, Local("2026-03-23T06:20:00")));
  EXPECT_FALSE(TaskGuardAllows(definition, Local("2026-03-24T06:20:00")));
  definition.Triggers << Trigger(TASK_TRIGGER_TIME, "2026-03-24T06:10:00");
  EXPECT_TRUE(TaskGuardAllows(definition, Local("2026-03-24T06:20:00")));
}

// One service runs for every schedule of a task: a schedule's own time limit bounds the runs only where every
// schedule asks the same, so that one schedule's limit never stops another's backup half way.
TEST_F(TaskCalendarTest, AScheduleTimeLimitBoundsTheRunsOnlyWhereAllSchedulesAgree) {
  const struct {
    const char* what;
    QStringList limits; // of each schedule; empty: none
    const char* runtime;
  } cases[] = {
      {"one schedule with a limit", {"PT1H"}, "RuntimeMaxSec=3600\n"},
      {"two with the same limit", {"PT1H", "PT1H"}, "RuntimeMaxSec=3600\n"},
      {"one limited, one not", {"PT1H", ""}, "RuntimeMaxSec=259200\n"},
      {"two different limits", {"PT1H", "PT2H"}, "RuntimeMaxSec=259200\n"},
  };
  for (const auto& c : cases) {
    TTaskDefinitionData definition;
    for (const QString& limit : c.limits) {
      TTaskTriggerData t = Trigger(TASK_TRIGGER_DAILY, "2026-03-20T02:30:00");
      t.ExecutionTimeLimit = limit;
      definition.Triggers << t;
    }
    TTaskActionData exec;
    exec.Path = QStringLiteral("/bin/echo");
    definition.Actions = {exec};
    const TTaskUnits units =
        MakeTaskUnits(QStringLiteral("\\Limits"), QStringLiteral("/tmp/limits.xml"), definition,
                      {QStringLiteral("/bin/true")}, Local("2026-03-20T00:00:00"));
    EXPECT_TRUE(units.Service.contains(QString::fromLatin1(c.runtime))) << c.what << "\n"
                                                                        << units.Service.toStdString();
  }
}

TEST_F(TaskCalendarTest, NextRunTimeFollowsTheGuards) {
  const QList<TDefinitionCase> table = DefinitionTable();
  struct Case {
    int index;
    const char* after;
    const char* next; // empty: none
  };
  const Case cases[] = {
      {0, "2026-03-20T00:00:00", "2026-04-02T21:15:00"},
      {0, "2026-04-02T21:15:00", ""},
      {1, "2026-03-20T03:00:00", "2026-03-23T02:30:00"},
      {1, "2026-03-26T03:00:00", "2026-03-29T03:30:00"}, // 03-29 02:30 does not exist: it runs moved
      {3, "2026-04-20T00:00:00", "2026-04-30T23:59:59"},
      {3, "2026-02-15T23:59:59", "2026-02-28T23:59:59"},
      {4, "2026-01-13T00:00:00", "2026-01-26T08:30:00"},
      {5, "2026-03-20T00:00:00", ""},
      {6, "2026-03-20T09:39:59", "2026-03-20T09:40:00"},
      {6, "2026-03-20T10:00:00", "2026-03-21T08:10:00"},
      {7, "2026-03-20T09:00:00", "2026-03-20T09:40:05"},
      {7, "2026-03-21T00:00:00", "2026-03-21T00:40:05"},
      {9, "2026-03-22T07:00:00", "2026-03-23T06:45:00"},
      {9, "2026-03-23T07:00:00", ""},
  };
  for (const Case& c : cases) {
    TTaskDefinitionData definition;
    definition.Triggers = {table[c.index].trigger};
    const QDateTime next = TaskNextRunTime(definition, Local(c.after));
    if (*c.next)
      EXPECT_EQ(next, Local(c.next)) << table[c.index].name << " after " << c.after;
    else
      EXPECT_FALSE(next.isValid()) << table[c.index].name << " after " << c.after;
  }
  TTaskDefinitionData disabled;
  disabled.Triggers = {table[2].trigger};
  disabled.Settings.Enabled = false;
  EXPECT_FALSE(TaskNextRunTime(disabled, Local("2026-03-20T00:00:00")).isValid());
}

// A zone that moved its clocks by a whole day (Samoa left out 30 December 2011, going from UTC-10 to UTC+14):
// a daily run follows on the next day that exists, and the one before the change is still found.
TEST_F(TaskCalendarTest, ADailyRunFollowsAZoneThatSkipsAWholeDay) {
  qputenv("TZ", "Pacific/Apia");
  tzset();
  TTaskTriggerData daily = Trigger(TASK_TRIGGER_DAILY, "2011-12-20T06:00:00");
  daily.DaysInterval = 1;
  TTaskDefinitionData definition;
  definition.Triggers = {daily};
  const QDateTime before = Local("2011-12-29T06:00:00");
  const QDateTime after = Local("2011-12-31T06:00:00");
  ASSERT_EQ(before.offsetFromUtc(), -10 * 3600);
  ASSERT_EQ(after.offsetFromUtc(), 14 * 3600);
  EXPECT_EQ(TaskNextRunTime(definition, Local("2011-12-28T07:00:00")), before);
  EXPECT_EQ(TaskNextRunTime(definition, Local("2011-12-29T07:00:00")), after);
  // The two runs lie one day apart, although their dates lie two apart.
  EXPECT_EQ(before.secsTo(after), 24 * 3600);
  EXPECT_TRUE(TriggerRunsAt(daily, before));
  EXPECT_TRUE(TriggerRunsAt(daily, after));
  EXPECT_TRUE(TaskGuardAllows(definition, after));
}

// The first run of the task after `after` as the timer and its guard make it: the timer fires at every event
// of the calendar rules of its units, and the guard lets the runs through.
QDateTime TimerRun(const TTaskDefinitionData& definition, QDateTime after, const QDateTime& until) {
  QList<TCalendarRule> rules;
  for (const TTaskTriggerData& t : definition.Triggers)
    rules << TriggerCalendarRules(t);
  while (after < until) {
    QDateTime fired;
    for (const TCalendarRule& r : rules)
      if (const QDateTime n = r.Next(after); n.isValid() && (!fired.isValid() || n < fired)) fired = n;
    if (!fired.isValid()) return {};
    if (TaskGuardAllows(definition, fired)) return fired;
    after = fired;
  }
  return {};
}

// The same zone: a run due on the skipped Friday runs on the Saturday at its time, whatever the schedule
// (the timer fires then, and the guard keeps that start); a run every other day counts on from the day it was
// due. A one-time run on the day the zone repeated (4 July 1892, when it moved the other way) runs once, at
// its first occurrence.
TEST_F(TaskCalendarTest, RunsOnADaySkippedOrRepeatedByTheZoneHappen) {
  qputenv("TZ", "Pacific/Apia");
  tzset();
  TTaskTriggerData fridays = Trigger(TASK_TRIGGER_WEEKLY, "2011-12-02T06:00:00");
  fridays.DaysOfWeek = 0x20;
  fridays.WeeksInterval = 1;
  TTaskTriggerData everyOtherFriday = fridays;
  everyOtherFriday.WeeksInterval = 2;
  TTaskTriggerData day30 = Trigger(TASK_TRIGGER_MONTHLY, "2011-11-01T06:00:00");
  day30.DaysOfMonth = 1u << 29;
  day30.MonthsOfYear = 0xFFF;
  TTaskTriggerData lastFriday = Trigger(TASK_TRIGGER_MONTHLYDOW, "2011-11-01T06:00:00");
  lastFriday.DaysOfWeek = 0x20;
  lastFriday.MonthsOfYear = 0xFFF;
  lastFriday.RunOnLastWeekOfMonth = true;
  TTaskTriggerData everyOtherDay = Trigger(TASK_TRIGGER_DAILY, "2011-12-26T06:00:00");
  everyOtherDay.DaysInterval = 2;
  const struct {
    const char* what;
    TTaskTriggerData trigger;
    const char* after;
    const char* run; // the first run after `after`, local
  } cases[] = {
      {"weekly on Friday", fridays, "2011-12-29T07:00:00", "2011-12-31T06:00:00"},
      {"every other Friday", everyOtherFriday, "2011-12-29T07:00:00", "2011-12-31T06:00:00"},
      {"monthly on day 30", day30, "2011-12-29T07:00:00", "2011-12-31T06:00:00"},
      {"the last Friday of the month", lastFriday, "2011-12-29T07:00:00", "2011-12-31T06:00:00"},
      {"every other day", everyOtherDay, "2011-12-29T07:00:00", "2011-12-31T06:00:00"},
      {"every other day, after the moved run", everyOtherDay, "2011-12-31T07:00:00", "2012-01-01T06:00:00"},
      {"one time on the repeated day", Trigger(TASK_TRIGGER_TIME, "1892-07-04T06:00:00"),
       "1892-07-03T07:00:00", "1892-07-04T06:00:00"},
  };
  for (const auto& c : cases) {
    TTaskDefinitionData definition;
    definition.Triggers = {c.trigger};
    const QDateTime after = Local(c.after);
    const QDateTime run = ReadTaskBoundary(QString::fromLatin1(c.run)).Instant;
    EXPECT_EQ(TimerRun(definition, after, after.addDays(40)), run) << c.what;
    EXPECT_EQ(TaskNextRunTime(definition, after), run) << c.what;
  }
  // The repeated day's second occurrence runs nothing more.
  TTaskDefinitionData once;
  once.Triggers = {Trigger(TASK_TRIGGER_TIME, "1892-07-04T06:00:00")};
  const QDateTime first = ReadTaskBoundary(once.Triggers[0].StartBoundary).Instant;
  EXPECT_FALSE(TimerRun(once, first, first.addDays(3)).isValid());
}

// The guard as the timer's service runs it: the task file, judged at the time the guard runs.
TEST_F(TaskCalendarTest, GuardStepReadsTheStoredTask) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("task.xml"));
  const QDateTime now = QDateTime::currentDateTime();
  for (const auto& [ago, runs] : {std::pair{2, 0}, std::pair{3600, 1}}) {
    TTaskDefinitionData definition;
    const QDateTime start = now.addSecs(-ago);
    definition.Triggers = {Trigger(TASK_TRIGGER_DAILY, "")};
    definition.Triggers[0].StartBoundary = start.addDays(-3).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    definition.Settings.DisallowStartIfOnBatteries = false;
    test::WriteFileBytes(file, TaskDefinitionToXml(definition).toUtf8());
    EXPECT_EQ(TaskGuardMain({file}), runs) << ago;
  }
  EXPECT_EQ(TaskGuardMain({dir.filePath(QStringLiteral("gone.xml"))}), 1);
}

// A schedule whose days never fall in its months is refused when it is stored, with the reason; the timer's
// calendar could not be computed for it (systemd gives up on such an expression).
TEST_F(TaskCalendarTest, AScheduleThatCanNeverRunIsRefused) {
  const auto monthly = [](std::uint32_t days, int months, bool last) {
    TTaskTriggerData t = Trigger(TASK_TRIGGER_MONTHLY, "2026-01-01T06:00:00");
    t.DaysOfMonth = days;
    t.MonthsOfYear = months;
    t.RunOnLastDayOfMonth = last;
    return t;
  };
  const int shortMonths = 0x2 | 0x8 | 0x20 | 0x100 | 0x400; // February, April, June, September, November
  TTaskTriggerData noWeekday = Trigger(TASK_TRIGGER_MONTHLYDOW, "2026-01-01T06:00:00");
  noWeekday.WeeksOfMonth = 0x1;
  TTaskTriggerData lastMonday = noWeekday;
  lastMonday.DaysOfWeek = 0x02;
  lastMonday.WeeksOfMonth = 0;
  lastMonday.RunOnLastWeekOfMonth = true;
  const struct {
    const char* what;
    TTaskTriggerData trigger;
    bool refused;
  } cases[] = {
      {"day 31 in the months without one", monthly(1u << 30, shortMonths, false), true},
      {"day 30 in February", monthly(1u << 29, 0x2, false), true},
      {"no day at all", monthly(0, 0xFFF, false), true},
      {"no weekday", noWeekday, true},
      {"day 29 in February: leap years", monthly(1u << 28, 0x2, false), false},
      {"day 31 or the last in the short months", monthly(1u << 30, shortMonths, true), false},
      {"days 15 and 31 in the short months", monthly((1u << 14) | (1u << 30), shortMonths, false), false},
      {"day 31 of every month", monthly(1u << 30, 0, false), false},
      {"the last Monday", lastMonday, false},
  };
  for (const auto& c : cases) {
    QString error;
    EXPECT_EQ(CheckTriggerTimes(c.trigger, 2, error), c.refused ? ERROR_INVALID_DATA : 0) << c.what;
    if (c.refused) {
      EXPECT_EQ(error,
                QStringLiteral("Schedule 2 can never run: no day it names falls in the months it names."))
          << c.what;
    }
  }
  // An expiry before the start leaves no time to run in; one at the start leaves that run. Boundaries in
  // different zones compare as the instants they are.
  TTaskTriggerData expired = Trigger(TASK_TRIGGER_DAILY, "2026-01-01T06:00:00+01:00");
  expired.EndBoundary = QStringLiteral("2026-01-01T04:59:59Z");
  QString error;
  EXPECT_EQ(CheckTriggerTimes(expired, 3, error), ERROR_INVALID_DATA);
  EXPECT_EQ(error, QStringLiteral("Schedule 3 can never run: it expires before it starts."));
  expired.EndBoundary = QStringLiteral("2026-01-01T05:00:00Z");
  EXPECT_EQ(CheckTriggerTimes(expired, 3, error), 0);
  if (!test::HaveProgram(QStringLiteral("systemd-analyze"))) return;
  const test::CommandResult r =
      test::RunCommand(QStringLiteral("systemd-analyze"),
                       {QStringLiteral("calendar"), QStringLiteral("*-02,04,06,09,11-31 06:00:00")});
  EXPECT_NE(r.exitCode, 0) << "systemd now accepts what the check refuses: " << r.out.toStdString();
}

// The units of each definition of the table pass systemd's own checks, and say what the settings ask.
TEST_F(TaskCalendarTest, GeneratedUnitsPassSystemdVerify) {
  if (!test::HaveProgram(QStringLiteral("systemd-analyze"))) GTEST_SKIP() << "systemd-analyze is missing";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QDateTime now = Local("2026-03-20T00:00:00");
  int n = 0;
  for (const TDefinitionCase& c : DefinitionTable()) {
    TTaskDefinitionData definition;
    definition.Triggers = {c.trigger};
    definition.Settings.StartWhenAvailable = true;
    // Every other task restarts after a failure; every one is stopped when the computer switches to
    // batteries.
    if (n % 2 == 0) {
      definition.Settings.RestartCount = 3;
      definition.Settings.RestartInterval = QStringLiteral("PT5M");
    }
    TTaskActionData exec;
    exec.Path = QStringLiteral("\"/bin/echo\"");
    exec.Arguments = QStringLiteral("\"My Profile\" 100% $HOME /status:1");
    exec.WorkingDirectory = dir.path();
    definition.Actions = {exec};
    const QString path =
        QStringLiteral("\\Sorvane Backup\\Mailkeep-%1 %2").arg(n++).arg(QString::fromLatin1(c.name));
    const TTaskUnits units = MakeTaskUnits(path, dir.filePath(QStringLiteral("task file.xml")), definition,
                                           {QStringLiteral("/bin/true")}, now);
    ASSERT_TRUE(units.Scheduled()) << c.name;
    QStringList files;
    test::WriteFileBytes(dir.filePath(units.ServiceName), units.Service.toUtf8());
    files << dir.filePath(units.ServiceName);
    if (!units.Timer.isEmpty()) {
      test::WriteFileBytes(dir.filePath(units.TimerName), units.Timer.toUtf8());
      files << dir.filePath(units.TimerName);
    }
    const test::CommandResult r = test::RunCommand(
        QStringLiteral("env"),
        QStringList{QStringLiteral("XDG_RUNTIME_DIR=") + dir.path(), QStringLiteral("SYSTEMD_COLORS=0"),
                    QStringLiteral("systemd-analyze"), QStringLiteral("verify"), QStringLiteral("--user")} +
            files);
    EXPECT_EQ(r.exitCode, 0) << c.name << "\n"
                             << r.err.toStdString() << units.Service.toStdString()
                             << units.Timer.toStdString();
    EXPECT_TRUE(r.err.trimmed().isEmpty()) << c.name << "\n" << r.err.toStdString();
    // The guard before and after every run, and around the program that is to be stopped on batteries or
    // started in its working folder: no folder of the task keeps the guard's own steps from running. Every
    // run is marked as scheduled.
    EXPECT_FALSE(units.Service.contains(QStringLiteral("WorkingDirectory="))) << units.Service.toStdString();
    EXPECT_TRUE(units.Service.contains(QStringLiteral("\nEnvironment=SORVANE_BACKUP_SCHEDULED_RUN=1\n")));
    const QString file = SystemdExecWord(dir.filePath(QStringLiteral("task file.xml")));
    EXPECT_TRUE(units.Service.contains(QStringLiteral("ExecCondition=:/bin/true %1\n").arg(file)));
    EXPECT_TRUE(units.Service.contains(
        QStringLiteral("ExecStart=:/bin/true --run %1 /bin/echo \"My Profile\" 100%% $HOME /status:1\n")
            .arg(file)))
        << units.Service.toStdString();
    EXPECT_TRUE(units.Service.contains(QStringLiteral("ExecStopPost=:/bin/true --ended %1\n").arg(file)));
    EXPECT_TRUE(units.Service.contains(QStringLiteral("RuntimeMaxSec=259200\n")));
    EXPECT_EQ(units.Service.contains(QStringLiteral("StartLimitIntervalSec=1200\nStartLimitBurst=4\n")) &&
                  units.Service.contains(QStringLiteral("Restart=on-failure\nRestartSec=300\n")),
              definition.Settings.RestartCount > 0)
        << units.Service.toStdString();
    if (!units.Timer.isEmpty()) {
      EXPECT_TRUE(units.Timer.contains(QStringLiteral("Persistent=true\n")));
      EXPECT_EQ(units.Timer.contains(QStringLiteral("RandomizedDelaySec=3600\n")),
                !c.trigger.RandomDelay.isEmpty());
    } else {
      EXPECT_TRUE(units.Service.contains(QStringLiteral("WantedBy=default.target"))) << c.name;
    }
  }
}

TEST(TaskUnits, NamesAndQuoting) {
  EXPECT_EQ(TaskUnitBaseName(QStringLiteral("\\Mailkeep-Home")),
            QStringLiteral("sorvane-task-Mailkeep\\x2dHome"));
  EXPECT_EQ(TaskUnitBaseName(QStringLiteral("\\A b\\.x")), QStringLiteral("sorvane-task-A\\x20b-.x"));
  EXPECT_EQ(TaskUnitBaseName(QStringLiteral("\\Ä")), QStringLiteral("sorvane-task-\\xc3\\x84"));
  const QString longName = TaskUnitBaseName(u'\\' + QString(300, u'x'));
  EXPECT_LE(longName.size(), 200);
  EXPECT_NE(longName, TaskUnitBaseName(u'\\' + QString(301, u'x')));
  // Each word as an Exec setting reads it back: the line switches variables off, so "$" stays single.
  const std::pair<const char*, const char*> words[] = {
      {"plain", "plain"},
      {"a b", "\"a b\""},
      {"say \"hi\" \\", "\"say \\\"hi\\\" \\\\\""},
      {"", "\"\""},
      {"5%$x", "5%%$x"},
      {";", "\";\""},
      {"it's", "\"it's\""},
      {"trailing\\", "\"trailing\\\\\""},
      {"line\nfeed\rreturn\ttab\x01", "\"line\\nfeed\\rreturn\\ttab\\x01\""},
      {"-end:poweroff", "-end:poweroff"},
  };
  for (const auto& [word, quoted] : words)
    EXPECT_EQ(SystemdExecWord(QString::fromUtf8(word)), QString::fromUtf8(quoted)) << word;
  EXPECT_EQ(SystemdExecLine({QStringLiteral("/a b/$x"), QStringLiteral("%h")}),
            QStringLiteral(":\"/a b/$x\" %%h"));
}

} // namespace
} // namespace sv
