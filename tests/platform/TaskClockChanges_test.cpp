// The times scheduled tasks run across the changes of the clocks, as their systemd timer and the guard run
// them, against an independent model of what each trigger means (tests/peers/task_times.py: dateutil's
// rrule with zoneinfo), for every kind of trigger in four time zones over two years.
#include "platform/TaskCalendar.h"
#include "platform/TaskUnits.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

#include <cstdlib>
#include <ctime>
#include <set>

namespace sv {
namespace {

const QDateTime kFrom = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
const QDateTime kUntil = QDateTime(QDate(2028, 1, 1), QTime(0, 0), Qt::UTC);

// Runs the calling test in a time zone.
class TZoneScope {
 public:
  explicit TZoneScope(const QByteArray& zone) : FOld(qgetenv("TZ")) {
    qputenv("TZ", zone);
    tzset();
  }
  ~TZoneScope() {
    qputenv("TZ", FOld);
    tzset();
  }

 private:
  QByteArray FOld;
};

QString Text(const QDateTime& t) {
  return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

struct TCase {
  const char* name;
  TTaskTriggerData trigger;
};

TTaskTriggerData Trigger(int type, const char* start) {
  TTaskTriggerData t;
  t.Type = type;
  t.StartBoundary = QString::fromLatin1(start);
  return t;
}

TTaskTriggerData Repeated(TTaskTriggerData t, const char* interval, const char* duration) {
  t.Repetition.Interval = QString::fromLatin1(interval);
  t.Repetition.Duration = QString::fromLatin1(duration);
  return t;
}

// Times near the changes in Berlin (the last Sundays of March and October at 02:00 and 03:00), New York
// (the second Sunday of March at 02:00, the first of November at 02:00) and Lord Howe (the first Sunday of
// October at 02:00, half an hour forward; the first of April at 02:00, half an hour back).
QList<TCase> Cases() {
  QList<TCase> cases;
  cases.append({"one time in Berlin's skipped hour", Trigger(TASK_TRIGGER_TIME, "2026-03-29T02:30:00")});
  cases.append({"one time in New York's skipped hour", Trigger(TASK_TRIGGER_TIME, "2026-03-08T02:30:00")});
  cases.append(
      {"one time in Lord Howe's skipped half hour", Trigger(TASK_TRIGGER_TIME, "2026-10-04T02:15:00")});
  cases.append({"one time in Berlin's repeated hour", Trigger(TASK_TRIGGER_TIME, "2026-10-25T02:30:00")});
  cases.append({"one time in New York's repeated hour", Trigger(TASK_TRIGGER_TIME, "2026-11-01T01:30:00")});
  cases.append(
      {"one time in Lord Howe's repeated half hour", Trigger(TASK_TRIGGER_TIME, "2026-04-05T01:45:00")});
  cases.append({"daily at 02:30", Trigger(TASK_TRIGGER_DAILY, "2026-01-01T02:30:00")});
  cases.append({"daily at 01:45", Trigger(TASK_TRIGGER_DAILY, "2026-01-01T01:45:00")});
  cases.append({"daily at 02:15", Trigger(TASK_TRIGGER_DAILY, "2026-01-01T02:15:00")});
  cases.append(
      {"daily from a start in Berlin's skipped hour", Trigger(TASK_TRIGGER_DAILY, "2026-03-29T02:30:00")});
  TTaskTriggerData every3 = Trigger(TASK_TRIGGER_DAILY, "2026-01-01T02:30:00");
  every3.DaysInterval = 3;
  cases.append({"every 3 days at 02:30", every3});
  TTaskTriggerData weekly = Trigger(TASK_TRIGGER_WEEKLY, "2026-01-04T02:30:00");
  weekly.WeeksInterval = 2;
  weekly.DaysOfWeek = 0x01 | 0x40; // Sunday, Saturday
  cases.append({"every 2 weeks on Saturday and Sunday at 02:30", weekly});
  TTaskTriggerData monthly = Trigger(TASK_TRIGGER_MONTHLY, "2026-01-01T02:30:00");
  monthly.DaysOfMonth = (1u << 28) | (1u << 29) | (1u << 30);
  monthly.RunOnLastDayOfMonth = true;
  cases.append({"days 29, 30, 31 and the last of every month at 02:30", monthly});
  TTaskTriggerData nth = Trigger(TASK_TRIGGER_MONTHLYDOW, "2026-01-01T01:45:00");
  nth.WeeksOfMonth = 0x1 | 0x2;
  nth.RunOnLastWeekOfMonth = true;
  nth.DaysOfWeek = 0x01;                        // Sunday
  nth.MonthsOfYear = 0x4 | 0x8 | 0x200 | 0x400; // March, April, October, November
  cases.append({"first, second and last Sunday of the months of change at 01:45", nth});
  cases.append({"daily at 12:00Z", Trigger(TASK_TRIGGER_DAILY, "2026-01-01T12:00:00Z")});
  TTaskTriggerData mondays = Trigger(TASK_TRIGGER_WEEKLY, "2026-01-05T00:30:00+01:00");
  mondays.DaysOfWeek = 0x02;
  cases.append({"Mondays at 00:30+01:00", mondays});
  cases.append({"daily at 07:30-05:30", Trigger(TASK_TRIGGER_DAILY, "2026-01-01T07:30:00-05:30")});
  TTaskTriggerData ends = Trigger(TASK_TRIGGER_DAILY, "2026-01-01T02:30:00");
  ends.EndBoundary = QStringLiteral("2027-03-28T02:30:00");
  cases.append({"daily at 02:30 until Berlin's skipped hour of 2027", ends});
  cases.append({"every 15 minutes for 4 hours from midnight",
                Repeated(Trigger(TASK_TRIGGER_DAILY, "2026-01-01T00:00:00"), "PT15M", "PT4H")});
  cases.append({"every 20 minutes for 3 hours from 00:50",
                Repeated(Trigger(TASK_TRIGGER_DAILY, "2026-01-01T00:50:00"), "PT20M", "PT3H")});
  cases.append({"every hour for 5 hours from 23:00Z",
                Repeated(Trigger(TASK_TRIGGER_DAILY, "2026-01-01T23:00:00Z"), "PT1H", "PT5H")});
  cases.append({"once, then every 90 minutes for ever",
                Repeated(Trigger(TASK_TRIGGER_TIME, "2026-03-01T00:45:00"), "PT1H30M", "")});
  return cases;
}

QJsonObject ModelTrigger(const TTaskTriggerData& t) {
  static const char* const kinds[] = {"", "time", "daily", "weekly", "monthly", "monthlydow"};
  QJsonObject o{{"type", kinds[t.Type]},
                {"start", t.StartBoundary},
                {"days_interval", t.DaysInterval},
                {"weeks_interval", t.WeeksInterval},
                {"days_of_week", t.DaysOfWeek},
                {"days_of_month", qint64(t.DaysOfMonth)},
                {"last_day", t.RunOnLastDayOfMonth},
                {"weeks_of_month", t.WeeksOfMonth},
                {"last_week", t.RunOnLastWeekOfMonth},
                {"months", t.MonthsOfYear},
                {"interval", qint64(TaskDurationSecs(t.Repetition.Interval))},
                {"duration", qint64(TaskDurationSecs(t.Repetition.Duration))}};
  if (!t.EndBoundary.isEmpty()) o.insert("end", t.EndBoundary);
  return o;
}

// One time span of one case in one zone.
struct TRun {
  QString Zone;
  const TCase* Case;
  QDateTime From, Until;
  QByteArray WriteZone; // the zone the units were written in; empty: the same
};

// The model's run times of each span, in one call of the model.
QList<QStringList> ModelRuns(const QList<TRun>& runs) {
  QJsonArray input;
  for (const TRun& r : runs)
    input.append(QJsonObject{{"zone", r.Zone},
                             {"from", Text(r.From)},
                             {"until", Text(r.Until)},
                             {"trigger", ModelTrigger(r.Case->trigger)}});
  const test::CommandResult out =
      test::RunCommand(QStringLiteral("python3"), {test::PeersDir() + QStringLiteral("/task_times.py")},
                       QJsonDocument(input).toJson());
  EXPECT_EQ(out.exitCode, 0) << out.err.toStdString();
  QList<QStringList> result;
  for (const QJsonValue& list : QJsonDocument::fromJson(out.out).array()) {
    QStringList times;
    for (const QJsonValue& t : list.toArray())
      times << t.toString();
    result << times;
  }
  return result;
}

// The instants systemd-analyze calendar gives for the expressions after `from`, up to `until`.
std::set<QDateTime> SystemdInstants(const QStringList& expressions, const QString& zone,
                                    const QDateTime& from, const QDateTime& until) {
  std::set<QDateTime> instants;
  if (expressions.isEmpty()) return instants;
  const int iterations = 800;
  const test::CommandResult r = test::RunCommand(
      QStringLiteral("env"), QStringList{QStringLiteral("TZ=") + zone, QStringLiteral("SYSTEMD_COLORS=0"),
                                         QStringLiteral("systemd-analyze"), QStringLiteral("calendar"),
                                         QStringLiteral("--iterations=%1").arg(iterations),
                                         QStringLiteral("--base-time=@%1").arg(from.toSecsSinceEpoch() - 1)} +
                                 expressions);
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  // In UTC itself systemd-analyze leaves out the line "(in UTC)".
  static const QRegularExpression line(
      QStringLiteral(R"((?:\(in UTC\)|Next elapse|Iter\. #\d+): \w+ (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) UTC)"));
  // Each expression's block begins with its normalized form; every block must reach `until`.
  for (const QString& block :
       QString::fromUtf8(r.out).split(QStringLiteral("Normalized form"), Qt::SkipEmptyParts)) {
    int count = 0;
    QDateTime last;
    for (auto it = line.globalMatch(block); it.hasNext();) {
      last = QDateTime::fromString(it.next().captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
      last.setTimeSpec(Qt::UTC);
      ++count;
      if (last >= from && last < until) instants.insert(last);
    }
    EXPECT_TRUE(count < iterations || last >= until) << "too few iterations for " << block.toStdString();
  }
  return instants;
}

// The run times of a span as the timer and its guard make them in the zone of the calling test, from units
// written in the span's WriteZone, and the failures of TaskNextRunTime near the changes of
// the clocks.
QStringList TimerRuns(const TRun& run, const QStringList& model, QStringList& nextRunFailures) {
  TTaskDefinitionData definition;
  definition.Triggers = {run.Case->trigger};
  TTaskActionData exec;
  exec.Path = QStringLiteral("/bin/true");
  definition.Actions = {exec};
  TTaskUnits units;
  {
    const TZoneScope written(run.WriteZone.isEmpty() ? run.Zone.toUtf8() : run.WriteZone);
    units = MakeTaskUnits(QStringLiteral("\\T"), QStringLiteral("/tmp/t.xml"), definition,
                          {QStringLiteral("/bin/true")}, run.From.toLocalTime());
  }
  EXPECT_EQ(units.ErrorCode, 0) << units.ErrorText.toStdString();
  QStringList calendars;
  for (const QString& l : units.Timer.split(u'\n'))
    if (l.startsWith(QStringLiteral("OnCalendar="))) calendars << l.mid(11);
  const bool guarded = units.Service.contains(QStringLiteral("ExecCondition="));
  QStringList runs;
  for (const QDateTime& t : SystemdInstants(calendars, run.Zone, run.From, run.Until))
    if (!guarded || TaskGuardAllows(definition, t)) runs << Text(t);

  // The next run named near every change of the clocks, and at a few times in the span.
  QList<QDateTime> probes = {run.From, run.From.addDays(40), run.From.addDays(200)};
  for (const QTimeZone::OffsetData& c : QTimeZone(run.Zone.toUtf8()).transitions(run.From, run.Until))
    for (int minutes : {-150, -90, -31, -1, 0, 1, 29, 59, 61, 120})
      probes << c.atUtc.addSecs(minutes * 60);
  for (const QDateTime& p : probes) {
    if (p < run.From || p >= run.Until) continue;
    const auto next = std::find_if(model.begin(), model.end(), [&](const QString& m) { return m > Text(p); });
    if (next == model.end()) continue; // past the span: the model does not say
    const QDateTime ours = TaskNextRunTime(definition, p);
    if (!ours.isValid() || Text(ours) != *next)
      nextRunFailures << QStringLiteral("after %1: %2 instead of %3")
                             .arg(Text(p), ours.isValid() ? Text(ours) : "none", *next);
  }
  return runs;
}

QString Difference(const QStringList& ours, const QStringList& model) {
  const std::set<QString> a(ours.begin(), ours.end()), b(model.begin(), model.end());
  QStringList extra, missing;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(extra));
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(missing));
  return QStringLiteral("runs the model does not: %1\nmissing runs: %2")
      .arg(extra.mid(0, 8).join(u' '), missing.mid(0, 8).join(u' '));
}

// Compares the runs of every span as the timer and its guard make them with the model's; the number of runs
// compared.
int CompareWithModel(const QList<TRun>& runs) {
  const QList<QStringList> model = ModelRuns(runs);
  EXPECT_EQ(model.size(), runs.size());
  if (model.size() != runs.size()) return 0;
  int compared = 0;
  for (int i = 0; i < runs.size(); ++i) {
    const TRun& run = runs[i];
    const TZoneScope zone(run.Zone.toUtf8());
    SCOPED_TRACE(QStringLiteral("%1 in %2 from %3%4")
                     .arg(QString::fromLatin1(run.Case->name), run.Zone, Text(run.From),
                          run.WriteZone.isEmpty()
                              ? QString()
                              : QStringLiteral(", units written in ") + QString::fromLatin1(run.WriteZone))
                     .toStdString());
    QStringList nextRunFailures;
    const QStringList ours = TimerRuns(run, model[i], nextRunFailures);
    EXPECT_TRUE(ours == model[i]) << Difference(ours, model[i]).toStdString();
    EXPECT_TRUE(nextRunFailures.isEmpty()) << nextRunFailures.mid(0, 8).join(u'\n').toStdString();
    compared += ours.size();
  }
  return compared;
}

// Every kind of trigger, in four zones, over two years; a repetition, whose grid fires all day, around each
// change of the clocks (a day on either side), where its faults would be.
TEST(TaskClockChanges, TimerAndGuardRunWhatTheTriggerMeans) {
  if (!test::HaveProgram(QStringLiteral("systemd-analyze"))) GTEST_SKIP() << "systemd-analyze is missing";
  if (!test::HaveProgram(QStringLiteral("python3"))) GTEST_SKIP() << "python3 is missing";
  const QList<TCase> cases = Cases();
  QList<TRun> runs;
  for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "UTC"}) {
    const QTimeZone::OffsetDataList changes = QTimeZone(zone).transitions(kFrom, kUntil);
    for (const TCase& c : cases) {
      if (c.trigger.Repetition.Interval.isEmpty()) {
        runs.append({QString::fromLatin1(zone), &c, kFrom, kUntil, {}});
        continue;
      }
      if (changes.isEmpty())
        runs.append({QString::fromLatin1(zone), &c, kFrom.addDays(59), kFrom.addDays(61), {}});
      for (const QTimeZone::OffsetData& change : changes)
        runs.append({QString::fromLatin1(zone), &c, change.atUtc.addDays(-1), change.atUtc.addDays(1), {}});
    }
  }
  const int compared = CompareWithModel(runs);
  EXPECT_GT(compared, 20000);
}

// The machine moved to another zone after the units were written: the runs follow the zone it is in when
// they fall due, and the next run shown is the one there, for every pair of four zones. A one-time task at
// 02:30 on Berlin's day of change written in New York runs at 03:30+02:00; one written in Berlin does not
// run in New York at the instant Berlin's moved run would have had.
TEST(TaskClockChanges, UnitsWrittenInOneZoneRunInTheZoneOfTheMoment) {
  if (!test::HaveProgram(QStringLiteral("systemd-analyze"))) GTEST_SKIP() << "systemd-analyze is missing";
  if (!test::HaveProgram(QStringLiteral("python3"))) GTEST_SKIP() << "python3 is missing";
  const QStringList picked = {"one time in Berlin's skipped hour",
                              "one time in New York's skipped hour",
                              "one time in Lord Howe's skipped half hour",
                              "one time in New York's repeated hour",
                              "daily at 02:30",
                              "daily at 02:15",
                              "every 2 weeks on Saturday and Sunday at 02:30",
                              "first, second and last Sunday of the months of change at 01:45",
                              "daily at 12:00Z",
                              "every 20 minutes for 3 hours from 00:50"};
  QList<TCase> cases;
  for (const TCase& c : Cases())
    if (picked.contains(QString::fromLatin1(c.name))) cases << c;
  ASSERT_EQ(cases.size(), picked.size());
  const QList<QByteArray> zones = {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "UTC"};
  const QDateTime until = QDateTime(QDate(2027, 1, 1), QTime(0, 0), Qt::UTC);
  QList<TRun> runs;
  for (const QByteArray& writeZone : zones)
    for (const QByteArray& runZone : zones) {
      if (writeZone == runZone) continue;
      const QTimeZone::OffsetDataList changes = QTimeZone(runZone).transitions(kFrom, until);
      for (const TCase& c : cases) {
        if (c.trigger.Repetition.Interval.isEmpty())
          runs.append({QString::fromLatin1(runZone), &c, kFrom, until, writeZone});
        for (const QTimeZone::OffsetData& change : changes)
          if (!c.trigger.Repetition.Interval.isEmpty())
            runs.append({QString::fromLatin1(runZone), &c, change.atUtc.addDays(-1), change.atUtc.addDays(1),
                         writeZone});
      }
    }
  const int compared = CompareWithModel(runs);
  EXPECT_GT(compared, 10000);

  // The examples by hand, as a second, plain statement of the same.
  const struct {
    const char* write;
    const char* run;
    const char* start;
    const char* expected; // the instant it runs, in UTC
  } examples[] = {
      {"America/New_York", "Europe/Berlin", "2026-03-29T02:30:00", "2026-03-29T01:30:00Z"},
      {"Europe/Berlin", "America/New_York", "2026-03-29T02:30:00", "2026-03-29T06:30:00Z"},
      {"Europe/Berlin", "America/New_York", "2026-03-08T02:30:00", "2026-03-08T07:30:00Z"},
  };
  for (const auto& e : examples) {
    const TTaskTriggerData trigger = Trigger(TASK_TRIGGER_TIME, e.start);
    const TCase c{"example", trigger};
    const TRun run{QString::fromLatin1(e.run), &c, QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC),
                   QDateTime(QDate(2026, 4, 1), QTime(0, 0), Qt::UTC), e.write};
    const TZoneScope zone(e.run);
    QStringList failures;
    EXPECT_EQ(TimerRuns(run, {QString::fromLatin1(e.expected)}, failures),
              QStringList{QString::fromLatin1(e.expected)})
        << e.start << " written in " << e.write << ", run in " << e.run;
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
  }
}

} // namespace
} // namespace sv
