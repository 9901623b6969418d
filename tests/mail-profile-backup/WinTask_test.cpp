/*
 * Checks the task scheduler layer from its text helpers up to tasks that really run. The first
 * tests feed tables of inputs to the conversions of durations, dates, bit masks and enumerations.
 * The next build task objects on an empty definition, with no service behind them, and compare
 * what the setters store with what the getters, the display texts and the XML give back. The last
 * register tasks through a service kept in memory and then through a store in a temporary folder,
 * which starts a child process. Time zone and default locale are state of the whole process, so
 * tests that depend on them hold a guard object, which has to exist before the first date is read.
 */
#include "mail-profile-backup/WinTask.h"

#include "foundation/FileErrors.h"

#include "tests/support/SuiteFormats.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QTemporaryDir>
#include <QThread>

#include <cstdlib>
#include <ctime>

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace sv {
namespace {

// Sets the process's time zone for the life of the object.
class TZone {
 public:
  // The old value is taken in the initializer, before the body overwrites the variable. Changing
  // the environment alone is not enough: tzset makes the C library read TZ again.
  explicit TZone(const char* zone) : FOld(qgetenv("TZ")) {
    qputenv("TZ", zone);
    tzset();
  }
  ~TZone() {
    qputenv("TZ", FOld);
    tzset();
  }

 private:
  QByteArray FOld;
};

// A pinned locale for texts with day, month and date names.
class TLocale {
 public:
  // The default applies to QLocale objects made without arguments from here on, so the guard has
  // to come before the texts are built.
  TLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
  // Leaves the C locale as the default, whatever was set before the guard, so that later tests do
  // not inherit English names.
  ~TLocale() { QLocale::setDefault(QLocale::c()); }
};

// Reads an ISO text in the zone in force at the moment of the call and drops the flag that tells
// whether the text named a zone. A text without a zone therefore gives a wall time of the current
// TZone.
TDateTime Local(const char* text) {
  bool zone = false;
  return IsoToDateTime(QString::fromLatin1(text), zone);
}

// ---- helpers --------------------------------------------------------------------------------------------

TEST(WinTaskHelpers, ReadNextNumberAndDequote) {
  struct Number {
    const char* in;
    int value;
    const char* rest;
  };
  // Characters before the first digit are dropped, the digits are consumed and the rest stays in
  // the string, so "abc" ends empty with 0. The number is kept to 16 bits: 70000 comes back as
  // 70000 - 65536 = 4464.
  const Number numbers[] = {
      {"abc", 0, ""}, {"12-34", 12, "-34"}, {"", 0, ""}, {"x70000y", 70000 % 65536, "y"}};
  for (const Number& n : numbers) {
    QString s = QString::fromLatin1(n.in);
    EXPECT_EQ(ReadNextNumber(s), n.value) << n.in;
    EXPECT_EQ(s, QString::fromLatin1(n.rest)) << n.in;
  }
  struct Quote {
    const char* in;
    const char* out;
  };
  // Quotes go only when the text opens with one and has its partner: a lone opening quote leaves
  // the text as it is. What follows the closing quote is dropped, as " /x" is here, and a doubled
  // quote inside stands for one.
  const Quote quotes[] = {
      {R"("/usr/bin/mailkeep")", "/usr/bin/mailkeep"},
      {R"(""/usr/bin/mailkeep"")", R"("/usr/bin/mailkeep")"},
      {"/usr/bin/mailkeep", "/usr/bin/mailkeep"},
      {R"("/usr/bin/mailkeep)", R"("/usr/bin/mailkeep)"},
      {R"("/opt/my tools/mk" /x)", "/opt/my tools/mk"},
      {R"("a ""b"" c")", R"(a "b" c)"},
      {"", ""},
  };
  for (const Quote& q : quotes)
    EXPECT_EQ(DequoteText(QString::fromLatin1(q.in), u'"'), QString::fromLatin1(q.out)) << q.in;
}

TEST(WinTaskHelpers, DurationsConvertInFull) {
  struct Read {
    const char* text;
    std::uint32_t secs;
  };
  // Lower case is accepted, a text without the leading P counts as 0, and the parts add up:
  // P1DT1H1M1S is 86400 + 3600 + 60 + 1 = 90061. PT70000S shows that a part is not cut to 16 bits
  // as ReadNextNumber cuts its result.
  const Read reads[] = {{"", 0},         {"PT0S", 0},          {"PT1H30M", 5400},   {"pt5m", 300},
                        {"P2D", 172800}, {"P1DT12H", 129600},  {"PT70000S", 70000}, {"1H", 0},
                        {"P3D", 259200}, {"P1DT1H1M1S", 90061}};
  for (const Read& r : reads)
    EXPECT_EQ(IsoDurationToSecs(QString::fromLatin1(r.text)), r.secs) << r.text;
  const Read writes[] = {{"", 0},        {"PT59S", 59},     {"PT1H", 3600},    {"PT1H1M1S", 3661},
                         {"P1D", 86400}, {"P1DT1H", 90000}, {"P1DT1S", 86401}, {"PT25H", 0}};
  for (const Read& w : writes) {
    // Zero seconds are written as an empty text, so a row that pairs 0 with another text has
    // nothing to compare and is passed over.
    if (w.secs == 0 && *w.text) continue;
    EXPECT_EQ(SecsToIsoDuration(w.secs), QString::fromLatin1(w.text)) << w.secs;
  }
  // A repetition of 25 hours keeps its hour.
  EXPECT_EQ(IsoDurationToSecs(SecsToIsoDuration(25 * 3600)), 25u * 3600);
}

TEST(WinTaskHelpers, IsoDatesAndTheirTexts) {
  TZone zone("UTC");
  // Starts as true so that the first check proves the flag is written even when the date, here a
  // 30 February, cannot be read.
  bool hasZone = true;
  EXPECT_EQ(IsoToDateTime("2024-02-30T10:00:00", hasZone), 0);
  EXPECT_FALSE(hasZone);
  EXPECT_EQ(DateTimeToIso(IsoToDateTime("2024-03-05T07:30:00Z", hasZone), false), "2024-03-05T07:30:00");
  EXPECT_TRUE(hasZone);
  EXPECT_EQ(DateTimeToIso(IsoToDateTime("2024-03-05T07:30:00", hasZone), false), "2024-03-05T07:30:00");
  EXPECT_FALSE(hasZone);
  EXPECT_EQ(DateTimeToIso(IsoToDateTime("2024-03-05", hasZone), false), "2024-03-05T00:00:00");
  EXPECT_FALSE(hasZone);
  EXPECT_EQ(IsoToDateTime("", hasZone), 0);
  // A value with a fraction but no whole day counts as no date, just as 0 does.
  EXPECT_EQ(DateTimeToIso(0.5, true), "");
  EXPECT_EQ(DateTimeToIso(Local("2024-03-05T07:30:00"), true), "2024-03-05T07:30:00Z");
  {
    // In a POSIX zone text the offset counts westwards, so 5:30 means UTC-05:30; the part in angle
    // brackets is only the name. The inner guard saved "UTC" and puts it back at the end of the
    // block.
    TZone west("<-0530>5:30");
    EXPECT_TRUE(DateTimeToIso(Local("2024-03-05T07:30:00"), true).endsWith("-05:30"));
  }
  EXPECT_EQ(DateTimeToText(0), "");
  // The last second of 1999 still gives an empty text, although it is a valid date.
  EXPECT_EQ(DateTimeToText(Local("1999-12-31T23:59:59")), "");
  // The suite's date and time format, not the locale's.
  EXPECT_EQ(DateTimeToText(Local("2024-03-05T07:30:00")), "2024-03-05 07:30:00");
}

// Read with their zone and written with the offset of their own date, as python's datetime does, in zones
// with and without summer time and on both sides of its changes.
TEST(WinTaskHelpers, IsoDatesAgreeWithPythonAcrossZonesAndDst) {
  if (!test::HaveProgram(QStringLiteral("python3"))) GTEST_SKIP() << "python3 is missing";
  // St. John's lies half an hour off the full hour and Lord Howe moves its clock by only 30
  // minutes, so code that assumes whole hours or a summer shift of one hour fails here.
  const char* zones[] = {"UTC",          "Europe/Berlin",    "America/New_York",
                         "Asia/Kolkata", "America/St_Johns", "Australia/Lord_Howe"};
  // Several of these lie on either side of a clock change. In New York 06:59:59Z on 8 March is
  // 01:59:59, and one second later the clock shows 03:00:00; in Berlin 00:30Z on 29 March is 01:30
  // and 01:30Z is 03:30.
  const char* parsed[] = {
      "2026-03-29T00:30:00Z",      "2026-03-29T01:30:00Z",      "2026-10-25T00:30:00Z",
      "2026-10-25T01:30:00Z",      "2026-03-08T06:59:59Z",      "2026-03-08T07:00:00Z",
      "2026-07-01T12:00:00+05:30", "2026-01-01T00:00:00-03:30", "2026-12-31T23:59:59+14:00",
      "2026-06-15T08:00:00",       "2024-02-29T12:00:00Z"};
  // These wall times avoid the hours that a clock change skips or repeats in the listed zones.
  // Each therefore has exactly one offset, which the read-back at the end of the test needs.
  const char* formatted[] = {"2026-01-15T12:00:00", "2026-07-15T12:00:00", "2026-03-29T03:30:00",
                             "2026-03-28T23:00:00", "2026-10-25T04:00:00", "2026-11-01T00:30:00",
                             "2026-03-08T03:30:00", "2026-04-05T03:00:00"};
  // Each request line added here has one entry in the list of own results, added in the same
  // order, so that answer i of the script belongs to result i.
  QByteArray input;
  QStringList ours;
  for (const char* z : zones) {
    TZone zone(z);
    for (const char* p : parsed) {
      input += QByteArray("parse ") + z + ' ' + p + '\n';
      ours << DateTimeToIso(Local(p), false);
    }
    for (const char* f : formatted) {
      input += QByteArray("format ") + z + ' ' + f + '\n';
      ours << DateTimeToIso(Local(f), true);
    }
  }
  const test::CommandResult r = test::RunCommand(QStringLiteral("python3"),
                                                 {test::PeersDir() + QStringLiteral("/iso_dates.py")}, input);
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QStringList expected = QString::fromUtf8(r.out).trimmed().split(u'\n');
  // Has to stop the test, not just note a failure, because the loop below indexes both lists by
  // the length of one.
  ASSERT_EQ(expected.size(), ours.size());
  // Trimmed first, since the final line break would otherwise add an empty entry.
  const QList<QByteArray> lines = input.trimmed().split('\n');
  for (qsizetype i = 0; i < ours.size(); ++i)
    EXPECT_EQ(ours[i], expected[i]) << lines[i].toStdString();
  // Written and read back, a date-time with a zone is the same instant.
  TZone zone("Europe/Berlin");
  // For example 2026-07-15T12:00:00 goes out with +02:00 and 2026-01-15T12:00:00 with +01:00; read
  // by that offset, both must give the value they started from.
  for (const char* f : formatted)
    EXPECT_EQ(Local(DateTimeToIso(Local(f), true).toLatin1()), Local(f)) << f;
}

TEST(WinTaskHelpers, TextsInAPinnedLocale) {
  TLocale locale;
  EXPECT_EQ(DaysOfWeekText(0x7F), "Sunday, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday");
  // Bit 0 is Sunday and bit 6 Saturday: 0x22 has bits 1 and 5, Monday and Friday.
  EXPECT_EQ(DaysOfWeekText(0x22), "Monday, Friday");
  EXPECT_EQ(DaysOfWeekText(0), "");
  EXPECT_EQ(WeeksOfMonthText(0x1F), "First, Second, Third, Fourth, Last");
  // Bits 0 to 3 are the first to fourth week and bit 4 is the last one, so 0x12 gives bits 1 and
  // 4.
  EXPECT_EQ(WeeksOfMonthText(0x12), "Second, Last");
  // Bit n stands for day n + 1, so bit 30 is the 31st; bit 31 is no day number but the last day of
  // the month.
  EXPECT_EQ(DaysOfMonthText(0x80000000u | 1u | (1u << 30)), "1, 31, Last");
  EXPECT_EQ(MonthsText(0x801), "January, December");
  struct Interval {
    std::uint32_t secs;
    const char* text;
  };
  // The largest unit that fits is chosen and a remainder is not shown: 5400 seconds are an hour
  // and a half and read as "every hour". A count of one drops the number, and 0 stays with the
  // seconds.
  const Interval intervals[] = {{1, "every second"},      {59, "every 59 seconds"}, {60, "every minute"},
                                {120, "every 2 minutes"}, {3600, "every hour"},     {5400, "every hour"},
                                {28800, "every 8 hours"}, {86400, "every day"},     {172800, "every 2 days"},
                                {0, "every 0 seconds"}};
  for (const Interval& i : intervals)
    EXPECT_EQ(IntervalText(i.secs), QString::fromLatin1(i.text)) << i.secs;
  // The seconds are cut, not rounded: 07:05:59 does not become 07:06.
  EXPECT_EQ(TimeText(Local("2026-03-05T07:05:59")), "07:05");
  EXPECT_EQ(FormatPlural("one", "%u many", 1), "one");
  EXPECT_EQ(FormatPlural("one", "%u many", 7), "7 many");
  // A pattern with a placeholder other than %u comes back as an error text, instead of the number
  // being formatted as a string.
  EXPECT_EQ(FormatPlural("one", "%s bad", 7), "Format error: %s bad");
}

TEST(WinTaskEnumerations, WriteAndReadBack) {
  EXPECT_EQ(WinTaskValue(TWinTaskTriggerType::ttSessionStateChange), 11);
  EXPECT_EQ(WinTaskValue(TWinTaskTriggerType::ttCustom), 12);
  // The Task Scheduler's numbers skip 10, between logon (9) and session state change (11). Reading
  // it gives ttCustom, although ttCustom itself is written as 12.
  EXPECT_EQ(WinTaskTriggerTypeOf(10), TWinTaskTriggerType::ttCustom);
  EXPECT_EQ(WinTaskTriggerTypeOf(11), TWinTaskTriggerType::ttSessionStateChange);
  EXPECT_EQ(WinTaskTriggerTypeOf(9), TWinTaskTriggerType::ttLogon);
  EXPECT_EQ(WinTaskValue(TWinTaskActionType::taMessage), 7);
  // Numbers that belong to no member fall back to a fixed one instead of failing: 3 becomes an
  // exec action, and further down 7 becomes miParallel or ltNone.
  EXPECT_EQ(WinTaskActionTypeOf(3), TWinTaskActionType::taExec);
  EXPECT_EQ(WinTaskActionTypeOf(6), TWinTaskActionType::taMail);
  EXPECT_EQ(WinTaskCompatibilityOf(6), TWinTaskCompatibility::tcWin10);
  EXPECT_EQ(WinTaskCompatibilityOf(3), TWinTaskCompatibility::tcWin7);
  EXPECT_EQ(MultipleInstancesOf(7), TMultipleInstances::miParallel);
  EXPECT_EQ(LogonTypeOf(7), TLogonType::ltNone);
  EXPECT_EQ(LogonTypeOf(3), TLogonType::ltToken);
  // The scheduler counts downwards, with 0 as the most urgent and 10 as the least, while the
  // enumeration counts upwards. The index is the member's ordinal, and the loop checks both
  // directions with the same table.
  const int priorities[] = {10, 9, 7, 5, 3, 1, 0};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(WinTaskValue(TThreadPriority(i)), priorities[i]);
    EXPECT_EQ(TaskPriorityOf(priorities[i]), TThreadPriority(i));
  }
  // Values no member is written as read back as the nearest member.
  const std::pair<int, TThreadPriority> readBack[] = {
      {2, TThreadPriority::tpHigher}, {4, TThreadPriority::tpNormal},  {6, TThreadPriority::tpNormal},
      {8, TThreadPriority::tpLower},  {11, TThreadPriority::tpNormal}, {-1, TThreadPriority::tpNormal}};
  // Between two written values the choice leans towards normal: 8 lies between 7 and 9 and gives
  // tpLower, which is 7. Numbers outside 0 to 10 are not moved to the nearer end but read as
  // tpNormal.
  for (const auto& [value, priority] : readBack)
    EXPECT_EQ(TaskPriorityOf(value), priority) << value;
  // Runs one past the highest known state, 4, to show that an unknown number reads as tsUnknown.
  for (int s = 0; s <= 5; ++s) {
    const TWinTaskStatus expected[] = {TWinTaskStatus::tsUnknown, TWinTaskStatus::tsDisabled,
                                       TWinTaskStatus::tsQueued,  TWinTaskStatus::tsReady,
                                       TWinTaskStatus::tsRunning, TWinTaskStatus::tsUnknown};
    EXPECT_EQ(WinTaskStatusOf(s), expected[s]);
  }
  EXPECT_EQ(WinTaskStatusText(TWinTaskStatus::tsDisabled), "Disabled");
  EXPECT_EQ(WinTaskTriggerTypeText(TWinTaskTriggerType::ttMonthlyDow), "Monthly");
  EXPECT_EQ(WinTaskCompatibilityText(TWinTaskCompatibility::tcAT), "deprecated");
  EXPECT_EQ(WinTaskActionTypeText(TWinTaskActionType::taCom), "File handler");
}

// ---- definitions ----------------------------------------------------------------------------------------

TEST(WinTaskDefinition, TriggerPropertiesKeepToTheirTypes) {
  TWinTask task{TTaskDefinitionData()};
  TWinTaskTrigger* weekly = task.NewTrigger(TWinTaskTriggerType::ttWeekly);
  weekly->SetDaysOfWeek(0x22);
  // A week mask must lie in 1 to 127. 128 has only a bit beyond Saturday and 0 has no day, so both
  // calls are ignored and 0x22 stays.
  weekly->SetDaysOfWeek(128);
  weekly->SetDaysOfWeek(0);
  EXPECT_EQ(weekly->DaysOfWeek(), 0x22);
  // A property that belongs to another trigger type reads as 0 instead of failing; the same holds
  // for the delay below, while the random delay is kept.
  EXPECT_EQ(weekly->DaysOfMonth(), 0u);
  weekly->SetRandomDelay(600);
  EXPECT_EQ(weekly->RandomDelay(), 600u);
  weekly->SetDelay(60);
  EXPECT_EQ(weekly->Delay(), 0u);

  TWinTaskTrigger* nth = task.NewTrigger(TWinTaskTriggerType::ttMonthlyDow);
  nth->SetMonthsOfYear(0x0F0);
  // 4096 is bit 12, one beyond December in bit 11, so the mask for May to August stays.
  nth->SetMonthsOfYear(4096);
  EXPECT_EQ(nth->MonthsOfYear(), 0x0F0);
  nth->SetRunOnLastWeekOfMonth(true);
  // The last week is one state seen through two properties. A mask without bit 4 takes back the
  // flag set just before, and 0x12, which contains bit 4, sets it again.
  nth->SetWeeksOfMonth(0x3);
  EXPECT_EQ(nth->WeeksOfMonth(), 0x03);
  nth->SetWeeksOfMonth(0x12);
  EXPECT_EQ(nth->WeeksOfMonth(), 0x12);
  EXPECT_TRUE(nth->RunOnLastWeekOfMonth());

  // "Last day" is bit 31: written with the others and read back.
  TWinTaskTrigger* monthly = task.NewTrigger(TWinTaskTriggerType::ttMonthly);
  monthly->SetDaysOfMonth(0x80000001u);
  EXPECT_EQ(monthly->DaysOfMonth(), 0x80000001u);
  EXPECT_TRUE(monthly->RunOnLastDayOfMonth());
  TWinTask copy{task.Definition()};
  TWinTask fromXml{TTaskDefinitionData()};
  // Goes through the XML because the last day is not an ordinary day number there and must come
  // back as bit 31. The monthly trigger was added third, hence index 2.
  fromXml.SetXmlText(copy.XmlText());
  EXPECT_EQ(fromXml.Triggers(2)->DaysOfMonth(), 0x80000001u);

  for (TWinTaskTriggerType t :
       {TWinTaskTriggerType::ttRegistration, TWinTaskTriggerType::ttSessionStateChange}) {
    TWinTaskTrigger* other = task.NewTrigger(t);
    // Written straight into the data, past the setter, to show that the getter too looks at the
    // trigger type: PT5M would be 300 seconds but reads as 0.
    other->TaskTrigger()->Delay = QStringLiteral("PT5M");
    EXPECT_EQ(other->Delay(), 0u);
  }
  TWinTaskTrigger* logon = task.NewTrigger(TWinTaskTriggerType::ttLogon);
  logon->SetDelay(90);
  EXPECT_EQ(logon->Delay(), 90u);
  TWinTaskTrigger* daily = task.NewTrigger(TWinTaskTriggerType::ttDaily);
  // Intervals below 1 are ignored, so the initial value of 1 stays until the 3 is set.
  daily->SetDaysInterval(0);
  daily->SetDaysInterval(-2);
  EXPECT_EQ(daily->DaysInterval(), 1);
  daily->SetDaysInterval(3);
  EXPECT_EQ(daily->DaysInterval(), 3);

  const int count = task.TriggerCount();
  // An index outside the list removes nothing and still returns true, so the result does not tell
  // whether a trigger went.
  EXPECT_TRUE(task.DeleteTrigger(count + 3));
  EXPECT_TRUE(task.DeleteTrigger(-1));
  EXPECT_EQ(task.TriggerCount(), count);
  EXPECT_TRUE(task.DeleteTrigger(0));
  EXPECT_EQ(task.TriggerCount(), count - 1);
  // The definition has its own list, which must shrink together with the trigger objects;
  // otherwise the same index would mean different triggers in the two.
  EXPECT_EQ(task.Definition().Triggers.size(), count - 1);
  // The objects stay attached to their items when others go.
  EXPECT_EQ(task.Triggers(0)->WeeksOfMonth(), 0x12);
}

TEST(WinTaskDefinition, StartTimesKeepTheirZone) {
  TZone zone("Europe/Berlin");
  TWinTask task{TTaskDefinitionData()};
  TWinTaskTrigger* t = task.NewTrigger(TWinTaskTriggerType::ttTime);
  EXPECT_FALSE(t->UseTimeZone());
  t->SetStartTime(Local("2026-07-01T08:00:00"));
  EXPECT_EQ(t->StartTimeBoundary(), "2026-07-01T08:00:00");
  t->SetUseTimeZone(true);
  // Set again after the flag, and now the text carries the offset of a July date in Berlin.
  t->SetStartTime(Local("2026-07-01T08:00:00"));
  EXPECT_EQ(t->StartTimeBoundary(), "2026-07-01T08:00:00+02:00");
  t->SetEndTime(Local("2026-12-01T08:00:00"));
  // The end takes the offset of its own date, +01:00 in December, not the one of the start in
  // July.
  EXPECT_EQ(t->TaskTrigger()->EndBoundary, "2026-12-01T08:00:00+01:00");
  // A boundary read with "Z" is the same instant when it is written back.
  t->TaskTrigger()->StartBoundary = QStringLiteral("2026-07-01T06:00:00Z");
  // Makes the task take up the boundary that was put straight into its data. The "Z" alone
  // switches UseTimeZone on, and 06:00 UTC is 08:00 in Berlin in July.
  task.Refresh();
  t = task.Triggers(0);
  EXPECT_TRUE(t->UseTimeZone());
  t->SetStartTime(t->StartTime());
  EXPECT_EQ(t->StartTimeBoundary(), "2026-07-01T08:00:00+02:00");
  t->SetStartTime(0.5);
  EXPECT_EQ(t->StartTimeBoundary(), "");
}

TEST(WinTaskDefinition, TriggerStrings) {
  TLocale locale;
  TZone zone("UTC");
  TWinTask task{TTaskDefinitionData()};
  // The returned pointers are used after many more triggers have been added, so the test relies on
  // NewTrigger leaving earlier trigger objects where they are.
  const auto add = [&](TWinTaskTriggerType type) {
    TWinTaskTrigger* t = task.NewTrigger(type);
    t->SetStartTime(Local("2026-03-05T08:00:00"));
    return t;
  };
  struct Case {
    TWinTaskTrigger* trigger;
    const char* text;
  };
  TWinTaskTrigger* daily1 = add(TWinTaskTriggerType::ttDaily);
  // Has the same repetition as the trigger for every third day below, but the text for a plain
  // "every day" does not mention it.
  daily1->SetInterval(1800);
  daily1->SetDuration(8 * 3600);
  TWinTaskTrigger* daily3 = add(TWinTaskTriggerType::ttDaily);
  daily3->SetDaysInterval(3);
  daily3->SetInterval(1800);
  daily3->SetDuration(8 * 3600);
  TWinTaskTrigger* daily2 = add(TWinTaskTriggerType::ttDaily);
  daily2->SetDaysInterval(2);
  TWinTaskTrigger* weekly = add(TWinTaskTriggerType::ttWeekly);
  weekly->SetDaysOfWeek(0x22);
  TWinTaskTrigger* weekly3 = add(TWinTaskTriggerType::ttWeekly);
  weekly3->SetDaysOfWeek(0x01);
  weekly3->SetWeeksInterval(3);
  TWinTaskTrigger* monthly = add(TWinTaskTriggerType::ttMonthly);
  // Bits 31, 0 and 14 are the last day, the 1st and the 15th; the text lists them in the order of
  // the bits.
  monthly->SetDaysOfMonth(0x80000000u | 1u | (1u << 14));
  monthly->SetMonthsOfYear(0x801);
  TWinTaskTrigger* nth = add(TWinTaskTriggerType::ttMonthlyDow);
  nth->SetWeeksOfMonth(0x11);
  nth->SetDaysOfWeek(0x02);
  nth->SetMonthsOfYear(0xFFF);
  TWinTaskTrigger* logon = add(TWinTaskTriggerType::ttLogon);
  TWinTaskTrigger* logonUser = add(TWinTaskTriggerType::ttLogon);
  logonUser->SetLogonUserId(QStringLiteral("anna"));
  // Made without the helper, and with its start cleared, so that its text has no "starting at"
  // part as the logon texts have.
  TWinTaskTrigger* boot = task.NewTrigger(TWinTaskTriggerType::ttBoot);
  boot->SetStartTime(0);
  // All but the boot trigger have the same start. The idle and registration texts leave it out,
  // while the event and logon texts append it.
  const Case cases[] = {
      {add(TWinTaskTriggerType::ttTime), "At 08:00 on 2026-03-05"},
      {daily1, "At 08:00 every day"},
      {daily3, "At 08:00 every 3 days - After triggered, repeat every 30 minutes for a duration of 8 hours"},
      {daily2, "At 08:00 every 2 days"},
      {weekly, "At 08:00 every Monday, Friday of every week, starting 2026-03-05"},
      {weekly3, "At 08:00 every Sunday of every 3 weeks, starting 2026-03-05"},
      {monthly, "At 08:00 on 1, 15, Last of January, December, starting 2026-03-05"},
      {nth, "Runs on the First, Last Monday, each January, February, March, April, May, June, July, August, "
            "September, October, November, December starting 2026-03-05"},
      {add(TWinTaskTriggerType::ttIdle), "When computer is idle"},
      {add(TWinTaskTriggerType::ttRegistration), "When task is created or modified"},
      {add(TWinTaskTriggerType::ttEvent), "On an event, starting at 08:00 on 2026-03-05"},
      {boot, "At system startup"},
      {logon, "At logon of any user, starting at 08:00 on 2026-03-05"},
      {logonUser, "At logon of anna, starting at 08:00 on 2026-03-05"},
      {add(TWinTaskTriggerType::ttSessionStateChange), "Unknown"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.trigger->TriggerString(), QString::fromUtf8(c.text));
  // Dates and times follow the suite's formats, whatever the locale of the texts.
  const test::TSuiteFormatsFor german(QLocale("de_DE"));
  EXPECT_EQ(cases[0].trigger->TriggerString(), "At 08:00 on 05.03.2026");
  // Made while the German formats are still in force, so the newer object must win. The text is
  // built anew at each call, and the same trigger follows the change.
  const test::TSuiteFormatsFor american(QLocale("en_US"));
  EXPECT_EQ(cases[0].trigger->TriggerString(), "At 08:00 AM on 03/05/2026");
}

TEST(WinTaskDefinition, ActionsAndSettings) {
  TWinTask task{TTaskDefinitionData()};
  task.NewAction(TWinTaskActionType::taMessage);
  // A new action becomes the selected one.
  EXPECT_EQ(task.SelectedAction(), 0);
  // A path belongs to exec actions; asking a message for it throws instead of giving an empty
  // text.
  EXPECT_THROW(task.Actions(0)->Path(), ETaskSchedulerError);
  TWinTaskAction* exec = task.NewAction(TWinTaskActionType::taExec);
  exec->SetPath(QStringLiteral("\"/usr/local/bin/MailKeep\""));
  exec->SetArguments(QStringLiteral("Home /s"));
  EXPECT_EQ(task.SelectedAction(), 1);
  // The search compares the program's name without its folder and without regard to case. It also
  // moves the selection: a miss, as with the next name, leaves it at -1.
  EXPECT_EQ(task.IndexOfApp(QStringLiteral("mailkeep")), 1);
  EXPECT_EQ(task.Actions(1)->Path(), "/usr/local/bin/MailKeep");
  EXPECT_EQ(task.IndexOfApp(QStringLiteral("portakeep")), -1);
  EXPECT_EQ(task.SelectedAction(), -1);
  // The given index is itself part of the search: from 0 it passes over the message to 1, and from
  // 2, which is past the end, it finds nothing.
  EXPECT_EQ(task.IndexOfNextExecAction(0), 1);
  EXPECT_EQ(task.IndexOfNextExecAction(2), -1);
  EXPECT_TRUE(task.DeleteAction(0));
  EXPECT_EQ(task.Actions(0)->Arguments(), "Home /s");
  EXPECT_EQ(task.Actions(0)->ActionTypeAsString(), "Start a program");

  TWinTaskSettings& s = task.Settings();
  // The limit counts in hours, so 72 becomes P3D.
  s.SetExecutionTimeLimit(72);
  EXPECT_EQ(task.Definition().Settings.ExecutionTimeLimit, "P3D");
  EXPECT_EQ(s.ExecutionTimeLimit(), 72u);
  s.SetExecutionTimeLimit(0);
  EXPECT_EQ(s.ExecutionTimeLimit(), 0u);
  EXPECT_EQ(TWinTask(task.Definition()).Settings().ExecutionTimeLimit(), 0u); // not the default of 72 hours
  // Here 0 and "not set" must stay apart: 0 hours are written as PT0S, and only -1 empties the
  // text. Above that the value counts in hours, so 30 becomes P1DT6H.
  s.SetDeleteExpiredTaskAfter(0);
  EXPECT_EQ(task.Definition().Settings.DeleteExpiredTaskAfter, "PT0S");
  EXPECT_EQ(s.DeleteExpiredTaskAfter(), 0);
  s.SetDeleteExpiredTaskAfter(-1);
  EXPECT_EQ(task.Definition().Settings.DeleteExpiredTaskAfter, "");
  EXPECT_EQ(s.DeleteExpiredTaskAfter(), -1);
  s.SetDeleteExpiredTaskAfter(30);
  EXPECT_EQ(task.Definition().Settings.DeleteExpiredTaskAfter, "P1DT6H");
  // Unlike the limits above, this value counts in minutes.
  s.SetRestartInterval(90);
  EXPECT_EQ(task.Definition().Settings.RestartInterval, "PT1H30M");
  EXPECT_EQ(s.RestartInterval(), 90u);
  s.SetPriority(TThreadPriority::tpLower);
  EXPECT_EQ(task.Definition().Settings.Priority, 7);
  s.IdleSettings().SetIdleDuration(600);
  EXPECT_EQ(s.IdleSettings().IdleDuration(), 600u);
  task.SetLogonType(TLogonType::ltToken);
  task.SetHighestRunLevel(true);
  task.SetDate(Local("2026-03-05T07:30:00"));
  EXPECT_EQ(task.Definition().RegistrationInfo.Date, "2026-03-05T07:30:00");
  TWinTask back{TTaskDefinitionData()};
  back.SetXmlText(task.XmlText());
  // Comparing the whole text finds whatever reading loses. A field that is never written would be
  // missing from both texts, which is why single values are checked as well.
  EXPECT_EQ(back.XmlText(), task.XmlText());
  EXPECT_TRUE(back.HighestRunLevel());
  EXPECT_EQ(back.ActionCount(), 1);
  EXPECT_THROW(back.SetXmlText(QStringLiteral("<NoTask/>")), ETaskSchedulerError);
}

// ---- service, folders, registered tasks -----------------------------------------------------------------

std::unique_ptr<TWinTask> MailkeepTask(TWinTaskScheduler& scheduler, const QString& program,
                                       const QString& args) {
  std::unique_ptr<TWinTask> task = scheduler.NewTask();
  task->SetDescription(QStringLiteral("This task was created by Sorvane Backup"));
  task->SetUserData(QStringLiteral("Mk-Backup-Home"));
  // With this logon type the task needs no password, so the tests can register it without
  // credentials.
  task->SetLogonType(TLogonType::ltToken);
  TWinTaskTrigger* t = task->NewTrigger(TWinTaskTriggerType::ttDaily);
  t->SetStartTime(Local("2026-03-05T08:00:00"));
  TWinTaskAction* a = task->NewAction(TWinTaskActionType::taExec);
  a->SetPath(program);
  a->SetArguments(args);
  return task;
}

TEST(WinTaskScheduler, StartsOnlyWhenTheServiceRuns) {
  auto stopped = std::make_shared<TMemoryTaskService>();
  stopped->Running = false;
  std::unique_ptr<TWinTaskScheduler> scheduler;
  EXPECT_EQ(InitTaskScheduler(scheduler, stopped), SCHED_E_SERVICE_NOT_RUNNING);
  // A failed start leaves the caller's pointer empty, so callers can test either the code or the
  // pointer.
  EXPECT_EQ(scheduler, nullptr);
  EXPECT_EQ(SystemErrorMessage(SCHED_E_SERVICE_NOT_RUNNING),
            "The Task Scheduler service is not running (0x80041315)");
  EXPECT_EQ(InitTaskScheduler(scheduler, std::make_shared<TMemoryTaskService>()), S_OK);
  ASSERT_NE(scheduler, nullptr);
  TWinTaskFolder* root = scheduler->TaskFolder();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->FolderName(), "");
  EXPECT_EQ(root->FolderPath(), "\\");
  EXPECT_EQ(scheduler->NewTask()->Settings().Compatibility(), TWinTaskCompatibility::tcWin10);
  // No user manager answers in the test environment: the user's store reports "not running".
  std::unique_ptr<TWinTaskScheduler> real;
  // State 4 is "running" and 1 "stopped", as in the Windows service API. Where the user's store
  // does run, these two checks do not apply; an unknown service name gives 0 in either case.
  if (GetServiceState({}, QStringLiteral("schedule")) != 4) {
    EXPECT_EQ(InitTaskScheduler(real), SCHED_E_SERVICE_NOT_RUNNING);
    EXPECT_EQ(GetServiceState({}, QStringLiteral("schedule")), 1);
  }
  EXPECT_EQ(GetServiceState({}, QStringLiteral("spooler")), 0);
}

TEST(WinTaskScheduler, FoldersListTasksAndReportFailures) {
  auto service = std::make_shared<TMemoryTaskService>();
  TWinTaskScheduler scheduler(service);
  ASSERT_EQ(scheduler.Init(), S_OK);
  TWinTaskFolder* root = scheduler.TaskFolder();
  EXPECT_EQ(root->CreateFolder(QStringLiteral("Sorvane Backup")), 0);
  // Names are compared without regard to case, so this is the same folder: the result is -1
  // instead of an index, and the reason is in ErrorCode, here 0x800700B7.
  EXPECT_EQ(root->CreateFolder(QStringLiteral("sorvane backup")), -1);
  EXPECT_EQ(root->ErrorCode(), std::uint32_t(HResultFromWin32(ERROR_ALREADY_EXISTS)));
  EXPECT_EQ(root->FolderCount(), 1);
  EXPECT_EQ(root->IndexOfFolder(QStringLiteral("SORVANE backup")), 0);
  ASSERT_EQ(scheduler.SetPath(QStringLiteral("\\Sorvane Backup")), S_OK);
  // Fetched again after the path has changed, since the earlier pointer was for the root folder.
  TWinTaskFolder* folder = scheduler.TaskFolder();
  EXPECT_EQ(folder->FolderName(), "Sorvane Backup");

  std::unique_ptr<TWinTask> task =
      MailkeepTask(scheduler, QStringLiteral("/bin/true"), QStringLiteral("Home"));
  // An interactive-token task goes in without user and password, whatever the caller passes.
  EXPECT_EQ(folder->RegisterTask(QStringLiteral("Mailkeep-Home"), *task, QStringLiteral("someone-else"),
                                 QStringLiteral("pw")),
            0);
  EXPECT_EQ(folder->ErrorCode(), 0u);
  EXPECT_EQ(folder->IndexOfTask(QStringLiteral("MAILKEEP-home")), 0);
  EXPECT_EQ(folder->Tasks(0)->Path(), "\\Sorvane Backup\\Mailkeep-Home");
  EXPECT_EQ(folder->Tasks(0)->Definition().UserData(), "Mk-Backup-Home");

  // A password logon is refused with a code the wizard answers by asking again.
  task->SetLogonType(TLogonType::ltPassword);
  EXPECT_EQ(folder->RegisterTask(QStringLiteral("Other"), *task, QStringLiteral("me"), QStringLiteral("pw")),
            -1);
  // The low 16 bits of the code hold the Win32 error; 1327 is a failed logon.
  EXPECT_EQ(folder->ErrorCode() & 0xFFFF, 1327u);
  EXPECT_FALSE(folder->ErrorMessage().isEmpty());

  // A hidden task is not listed; registering one still reports success and gives its position.
  task->SetLogonType(TLogonType::ltToken);
  task->Settings().SetHidden(true);
  // Gets position 1, right after Mailkeep-Home, because the refused task took none. The entry
  // lasts only until the next Refresh, which lists visible tasks alone.
  const int hidden = folder->RegisterTask(QStringLiteral("Hidden"), *task, {}, {});
  EXPECT_EQ(hidden, 1);
  EXPECT_EQ(folder->ErrorCode(), 0u);
  EXPECT_EQ(folder->Tasks(hidden)->TaskName(), "Hidden");
  ASSERT_EQ(folder->Refresh(), S_OK);
  EXPECT_EQ(folder->TaskCount(), 1);

  // A listing that fails keeps the counts to what the lists hold and says why.
  service->FailListing = HResultFromWin32(ERROR_ACCESS_DENIED);
  EXPECT_EQ(folder->Refresh(), HResultFromWin32(ERROR_ACCESS_DENIED));
  EXPECT_EQ(folder->ErrorCode(), std::uint32_t(HResultFromWin32(ERROR_ACCESS_DENIED)));
  EXPECT_EQ(folder->TaskCount(), 1);
  EXPECT_EQ(folder->NumberOfTasks(), 1);
  // A scheduler refresh that fails leaves a folder object that carries the error.
  EXPECT_EQ(scheduler.Refresh(), HResultFromWin32(ERROR_ACCESS_DENIED));
  ASSERT_NE(scheduler.TaskFolder(), nullptr);
  EXPECT_EQ(scheduler.TaskFolder()->TaskCount(), 0);
  EXPECT_NE(scheduler.TaskFolder()->ErrorCode(), 0u);
  // The set failure holds for every listing until it is cleared, so it has to go before the
  // missing path is tried; otherwise that call could not show its own error.
  service->FailListing = S_OK;
  EXPECT_EQ(scheduler.SetPath(QStringLiteral("\\Missing")), HResultFromWin32(ERROR_FILE_NOT_FOUND));
  ASSERT_NE(scheduler.TaskFolder(), nullptr);
  EXPECT_EQ(scheduler.TaskFolder()->ErrorCode(), std::uint32_t(HResultFromWin32(ERROR_FILE_NOT_FOUND)));

  ASSERT_EQ(scheduler.SetPath(QStringLiteral("\\Sorvane Backup")), S_OK);
  folder = scheduler.TaskFolder();
  EXPECT_TRUE(folder->DeleteTask(QStringLiteral("mailkeep-home")));
  // The first call already removed the task despite the different case, so the second has to fail
  // and name a missing file.
  EXPECT_FALSE(folder->DeleteTask(QStringLiteral("mailkeep-home")));
  EXPECT_EQ(folder->ErrorCode(), std::uint32_t(HResultFromWin32(ERROR_FILE_NOT_FOUND)));
}

// The whole way through the user's store in a temporary folder: register, list, disable, enable, run a real
// child, read its result and delete.
TEST(WinTaskScheduler, RegisteredTasksRunThroughTheStore) {
  TZone zone("UTC");
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TTaskStoreOptions options;
  options.Root = dir.filePath(QStringLiteral("tasks"));
  options.UnitDir = dir.filePath(QStringLiteral("units"));
  // Stands in for systemctl and always reports failure, so the test does not touch the user's
  // units; registering and running must work regardless.
  options.Systemctl = [](const QStringList&, QByteArray&) { return 1; };
  // A fixed noon on 10 March makes the next run predictable: the task's daily 08:00 has passed
  // that day, so 11 March at 08:00 is expected.
  options.Clock = [] { return QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::LocalTime); };
  TWinTaskScheduler scheduler(std::make_shared<TTaskStoreService>(options));
  ASSERT_EQ(scheduler.Init(), S_OK);
  TWinTaskFolder* folder = scheduler.TaskFolder();
  const QString marker = dir.filePath(QStringLiteral("out"));
  // The shell gets three arguments: -c, the script and Home, which the script sees as $0 and
  // writes to the marker file. The nested quotes work only if the store splits the argument text
  // correctly and removes the quotes around /bin/sh.
  std::unique_ptr<TWinTask> task =
      MailkeepTask(scheduler, QStringLiteral("\"/bin/sh\""),
                   QStringLiteral("-c \"printf '%s' \\\"$0\\\" > '%1'\" Home").arg(marker));
  const int index = folder->RegisterTask(QStringLiteral("Mailkeep-Home"), *task, {}, {});
  ASSERT_EQ(index, 0) << folder->ErrorMessage().toStdString();
  TWinRegisteredTask* registered = folder->Tasks(index);
  EXPECT_EQ(registered->TaskName(), "Mailkeep-Home");
  EXPECT_EQ(registered->Status(), TWinTaskStatus::tsReady);
  EXPECT_EQ(registered->StatusAsString(), "Ready");
  EXPECT_EQ(registered->LastResult(), SCHED_S_TASK_HAS_NOT_RUN);
  EXPECT_EQ(registered->LastRunTimeAsString(), "");
  EXPECT_EQ(DateTimeToIso(registered->NextRunTime(), false), "2026-03-11T08:00:00");
  EXPECT_TRUE(registered->Xml().contains("Mk-Backup-Home"));
  EXPECT_EQ(registered->IndexOfApp(QStringLiteral("SH")), 0);

  registered->SetEnabled(false);
  EXPECT_FALSE(registered->Enabled());
  EXPECT_EQ(registered->Status(), TWinTaskStatus::tsDisabled);
  // A disabled task has no next run, although its trigger is unchanged.
  EXPECT_EQ(registered->NextRunTime(), 0);
  registered->SetEnabled(true);
  EXPECT_TRUE(registered->Enabled());

  registered->Run();
  // Polls for the end of the child, for at most 1000 times 10 ms or about ten seconds, so that a
  // hanging child fails the checks below instead of blocking the test.
  for (int i = 0; i < 1000 && registered->Status() == TWinTaskStatus::tsRunning; ++i)
    QThread::msleep(10);
  EXPECT_EQ(registered->Status(), TWinTaskStatus::tsReady);
  EXPECT_EQ(registered->LastResult(), 0);
  EXPECT_EQ(test::ReadFileBytes(marker), "Home");
  EXPECT_NE(registered->LastRunTime(), 0);

  ASSERT_EQ(folder->Refresh(), S_OK);
  EXPECT_EQ(folder->TaskCount(), 1);
  EXPECT_TRUE(folder->DeleteTask(QStringLiteral("Mailkeep-Home")));
  // Deleting updates the folder's list at once, with no Refresh in between.
  EXPECT_EQ(folder->TaskCount(), 0);
  // A task object made by hand for a path the store does not hold can be built, but running it
  // throws.
  EXPECT_THROW(TWinRegisteredTask(scheduler.Service(), TRegisteredTaskData{"x", "\\x", {}, {}}).Run(),
               ETaskSchedulerError);
}

} // namespace
} // namespace sv
