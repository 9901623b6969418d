/*
 * Checks how advanced settings turn into numbers for the dialog and into a task's trigger and
 * conditions, and back again. The unit tests take minutes to a value, unit and maximum, and
 * require that the same minutes come back. The trigger tests save a record to the fixture's daily
 * trigger, look at the stored ISO texts and load them into a second record. The conditions are
 * saved to a task's settings and also carried through its XML. Loading changes an existing record,
 * so what it held before matters wherever an option is off.
 */
#include "mail-profile-backup/AdvancedSettings.h"

#include "mail-profile-backup/WinTask.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QTime>

#include <memory>

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace sv {
namespace {

constexpr TTimeUnit Min = TTimeUnit::tuMinutes;
constexpr TTimeUnit Hour = TTimeUnit::tuHours;
constexpr TTimeUnit Day = TTimeUnit::tuDays;

TDateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0) {
  return ToDateTime(QDate(y, m, d), QTime(h, n, s));
}

// Dates are compared as text, so a failure shows a readable time down to the second.
QString Iso(TDateTime t) {
  return DateTimeToIso(t, false);
}

// The minutes as the dialog shows them, and that what it shows gives the same minutes back.
TEST(AdvancedSettingsUnits, LimitsShowInTheLargestExactUnit) {
  struct Case {
    int minutes;
    TUnitValue shown;
  };
  // Each result holds the number, its unit and the maximum of the up-down. The maximum is normally
  // 1439 minutes, 167 hours or 3650 days, and grows to the value when that is larger: 10200
  // minutes are 170 hours, so the maximum becomes 170. Zero and negative minutes show as 0 days.
  const Case cases[] = {
      {4320, {3, Day, 3650}},
      {90, {90, Min, 1439}},
      {1500, {25, Hour, 167}},
      {60, {1, Hour, 167}},
      {1440, {1, Day, 3650}},
      {30, {30, Min, 1439}},
      {525600, {365, Day, 3650}},
      {1441, {1441, Min, 1441}},
      // Not whole days: hours or minutes, never rounded down to days.
      {20000, {20000, Min, 20000}},
      {10200, {170, Hour, 170}},
      // Beyond the usual maximum the up-down reaches the value, so that it is not cut.
      {7200000, {5000, Day, 5000}},
      {0, {0, Day, 3650}},
      {-5, {0, Day, 3650}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LimitUnitValue(c.minutes), c.shown) << c.minutes;
    // A negative count is left out of the way back: -5 shows as 0 days, which gives 0 and not -5.
    if (c.minutes >= 0) {
      EXPECT_EQ(UnitValueToMinutes(c.shown.Value, c.shown.Unit), c.minutes) << c.minutes;
    }
  }
}

TEST(AdvancedSettingsUnits, IntervalsShowInHoursOrMinutes) {
  struct Case {
    int minutes;
    TUnitValue shown;
  };
  // Days are not used here, so 10080 minutes show as 168 hours rather than 7 days, and the maximum
  // rises from 167 to 168. Zero shows in hours, and 1439 minutes just fit the usual maximum.
  const Case cases[] = {
      {45, {45, Min, 1439}},     {120, {2, Hour, 167}},     {480, {8, Hour, 167}}, {1500, {25, Hour, 167}},
      {10080, {168, Hour, 168}}, {1450, {1450, Min, 1450}}, {0, {0, Hour, 167}},   {1439, {1439, Min, 1439}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RepetitionUnitValue(c.minutes), c.shown) << c.minutes;
    EXPECT_EQ(UnitValueToMinutes(c.shown.Value, c.shown.Unit), c.minutes) << c.minutes;
  }
}

// Whatever the minutes, showing and taking them back loses nothing and stays within the up-down's range.
TEST(AdvancedSettingsUnits, EveryCountOfMinutesSurvivesTheDialog) {
  // Steps of 7 keep the run short and still meet whole hours, every 420 minutes, and whole days,
  // every 10080, besides the many counts that fit minutes alone.
  for (int minutes = 0; minutes <= 30 * 1440; minutes += 7) {
    for (const TUnitValue& v : {LimitUnitValue(minutes), RepetitionUnitValue(minutes)}) {
      // ASSERT stops at the first bad count instead of reporting thousands of them.
      ASSERT_EQ(UnitValueToMinutes(v.Value, v.Unit), minutes);
      ASSERT_LE(v.Value, v.Max) << minutes;
    }
  }
}

TEST(AdvancedSettingsUnits, APickedUnitStartsFromItsOwnValue) {
  // The three numbers are the maximum, the starting value and the step of the up-down; minutes
  // start at 30 and move by 10.
  EXPECT_EQ(RepetitionUnitStep(Min), (TUnitStep{1439, 30, 10}));
  EXPECT_EQ(RepetitionUnitStep(Hour), (TUnitStep{167, 1, 1}));
  EXPECT_EQ(LimitUnitStep(Min), (TUnitStep{1439, 30, 10}));
  // Hours start at 6 for a limit but at 1 for a repetition, so the two functions are not
  // interchangeable.
  EXPECT_EQ(LimitUnitStep(Hour), (TUnitStep{167, 6, 1}));
  // Days reach as far when picked as when loaded.
  EXPECT_EQ(LimitUnitStep(Day), (TUnitStep{3650, 3, 1}));
  // If the two maxima differed, the range for days would depend on whether the unit was loaded or
  // picked.
  EXPECT_EQ(LimitUnitStep(Day).Max, LimitUnitValue(1440).Max);
}

TEST(AdvancedSettingsUnits, ExpiryDates) {
  struct Case {
    QDate today;
    const char* offered;
  };
  // The same day a year later, also across a 29 February on either side.
  const Case cases[] = {
      {QDate(2025, 6, 10), "2026-06-10T23:59:59"}, {QDate(2024, 1, 15), "2025-01-15T23:59:59"},
      {QDate(2024, 3, 1), "2025-03-01T23:59:59"},  {QDate(2023, 3, 1), "2024-03-01T23:59:59"},
      {QDate(2024, 2, 29), "2025-02-28T23:59:59"}, {QDate(2026, 12, 31), "2027-12-31T23:59:59"}};
  // Adding 365 days would fail here: from 2024-01-15 it gives 2025-01-14, as 29 February lies
  // between. From 29 February itself the next year has no such day, so the 28th is offered.
  for (const Case& c : cases)
    EXPECT_EQ(Iso(DefaultExpiry(c.today)), c.offered) << c.today.toString(Qt::ISODate).toStdString();
  // What is stored drops the seconds.
  EXPECT_EQ(Iso(PickedExpiry(QDate(2026, 6, 10), QTime(23, 59, 59))), "2026-06-10T23:59:00");
  // The seconds are cut, not rounded; rounding 23:59:59 up would move the expiry to the next day.
  EXPECT_EQ(Iso(PickedExpiry(QDate(2026, 6, 10), QTime(0, 0, 30))), "2026-06-10T00:00:00");
}

// ---- the task's trigger and settings --------------------------------------------------------------------

class AdvancedTrigger : public ::testing::Test {
 protected:
  // Runs before each test on a fresh fixture, so no test sees a trigger that another one has
  // written.
  void SetUp() override {
    FTask = std::make_unique<TWinTask>(TTaskDefinitionData{});
    FTrigger = FTask->NewTrigger(TWinTaskTriggerType::ttDaily);
  }
  // Reads through the trigger at each call, so it shows what the latest save wrote.
  const TTaskTriggerData& Data() const { return *FTrigger->TaskTrigger(); }

  std::unique_ptr<TWinTask> FTask;
  // Comes from FTask and is not deleted here; it must not be used after FTask is gone.
  TWinTaskTrigger* FTrigger = nullptr;
  const TDateTime FStart = At(2026, 5, 4, 8, 0);
};

TEST_F(AdvancedTrigger, SavedItemsReadBackAsTheyWere) {
  TAdvancedSettings a = DefaultAdvancedSettings(FStart);
  a.UseEndDate = true;
  a.EndDate = At(2027, 5, 4, 23, 59);
  a.RepeatTask = true;
  a.MinutesInterval = 45;
  // 1500 minutes are 1 day and 1 hour, hence P1DT1H. The limit of 20000 splits into 13 days
  // (18720), 21 hours (1260) and 20 minutes, hence P13DT21H20M.
  a.MinutesDuration = 1500;
  a.StopEndDuration = true;
  a.UseLimit = true;
  a.MinutesLimit = 20000;
  SaveAdvancedTrigger(a, *FTrigger, FStart);
  EXPECT_EQ(Data().EndBoundary, "2027-05-04T23:59:00");
  EXPECT_EQ(Data().Repetition.Interval, "PT45M");
  EXPECT_EQ(Data().Repetition.Duration, "P1DT1H");
  EXPECT_TRUE(Data().Repetition.StopAtDurationEnd);
  EXPECT_EQ(Data().ExecutionTimeLimit, "P13DT21H20M");

  // The defaults of 60, 480 and 4320 minutes differ from the saved values, so a match below can
  // only come from the trigger.
  TAdvancedSettings back = DefaultAdvancedSettings(0);
  LoadAdvancedTrigger(back, *FTrigger, FStart, At(2026, 1, 1));
  EXPECT_TRUE(back.UseEndDate);
  EXPECT_EQ(Iso(back.EndDate), "2027-05-04T23:59:00");
  EXPECT_TRUE(back.RepeatTask);
  EXPECT_EQ(back.MinutesInterval, 45);
  EXPECT_EQ(back.MinutesDuration, 1500);
  EXPECT_TRUE(back.StopEndDuration);
  EXPECT_TRUE(back.UseLimit);
  EXPECT_EQ(back.MinutesLimit, 20000);
}

TEST_F(AdvancedTrigger, OptionsSwitchedOffClearTheTrigger) {
  TAdvancedSettings a = DefaultAdvancedSettings(FStart);
  a.UseEndDate = a.RepeatTask = a.UseLimit = true;
  SaveAdvancedTrigger(a, *FTrigger, FStart);
  // Makes sure there is something to clear; otherwise the empty texts below would prove nothing.
  ASSERT_FALSE(Data().Repetition.Interval.isEmpty());
  a.UseEndDate = a.RepeatTask = a.UseLimit = false;
  SaveAdvancedTrigger(a, *FTrigger, FStart);
  EXPECT_EQ(Data().EndBoundary, "");
  EXPECT_EQ(Data().Repetition.Interval, "");
  EXPECT_EQ(Data().Repetition.Duration, "");
  EXPECT_EQ(Data().ExecutionTimeLimit, "");

  // Loading such a trigger keeps the minutes the record had, for the dialog to offer.
  TAdvancedSettings back = DefaultAdvancedSettings(FStart);
  // 15 and 90 differ from the defaults of 60 and 4320, so the test can tell a kept value from one
  // reset to its default. The duration stays at its default of 480.
  back.MinutesInterval = 15;
  back.MinutesLimit = 90;
  LoadAdvancedTrigger(back, *FTrigger, FStart, At(2026, 1, 10, 12, 0));
  EXPECT_FALSE(back.UseEndDate);
  EXPECT_FALSE(back.RepeatTask);
  EXPECT_FALSE(back.UseLimit);
  EXPECT_EQ(back.MinutesInterval, 15);
  EXPECT_EQ(back.MinutesDuration, 480);
  EXPECT_EQ(back.MinutesLimit, 90);
  // Without an expiry the record offers one a leap year's length after the task's date.
  EXPECT_EQ(Iso(back.EndDate), "2027-01-11T11:59:59");
}

TEST_F(AdvancedTrigger, ExpiriesAroundTheStart) {
  struct Case {
    TDateTime end;
    const char* written;
  };
  const Case cases[] = {{At(2026, 5, 4, 8, 1), "2026-05-04T08:01:00"},
                        // Not after the start: a minute after it, so the trigger can fire once.
                        {At(2026, 5, 4, 8, 0), "2026-05-04T08:01:00"},
                        {At(2025, 1, 1), "2026-05-04T08:01:00"}};
  for (const Case& c : cases) {
    TAdvancedSettings a = DefaultAdvancedSettings(FStart);
    a.UseEndDate = true;
    a.EndDate = c.end;
    SaveAdvancedTrigger(a, *FTrigger, FStart);
    EXPECT_EQ(Data().EndBoundary, c.written) << Iso(c.end).toStdString();
  }
  // An expiry that has passed is not offered as one when the task is edited again.
  TAdvancedSettings back;
  // The third argument is the time the expiry is measured against. The loop leaves 08:01 on the
  // trigger, and an expiry equal to that time already counts as passed; a minute earlier it is
  // still offered.
  LoadAdvancedTrigger(back, *FTrigger, At(2026, 5, 4, 8, 1), At(2026, 1, 1));
  EXPECT_FALSE(back.UseEndDate);
  LoadAdvancedTrigger(back, *FTrigger, At(2026, 5, 4, 8, 0), At(2026, 1, 1));
  EXPECT_TRUE(back.UseEndDate);
}

TEST(AdvancedSettingsTask, EachConditionGoesToItsOwnSetting) {
  using Field = bool TAdvancedSettings::*;
  using Getter = bool (TWinTaskSettings::*)() const;
  struct Case {
    Field field;
    Getter getter;
    const char* name;
  };
  // Pairs each field with the getter that must answer for it. One field is set at a time and the
  // five getters are read, so two swapped settings would show up.
  const Case cases[] = {
      {&TAdvancedSettings::ReRun, &TWinTaskSettings::RunIfMissed, "ReRun"},
      {&TAdvancedSettings::PowerOnly, &TWinTaskSettings::DisallowOnBatteries, "PowerOnly"},
      {&TAdvancedSettings::StopBattery, &TWinTaskSettings::StopOnBatteries, "StopBattery"},
      {&TAdvancedSettings::WakeUp, &TWinTaskSettings::WakeToRun, "WakeUp"},
      {&TAdvancedSettings::NetworkOnly, &TWinTaskSettings::RunOnlyIfNetwork, "NetworkOnly"}};
  for (const Case& c : cases) {
    // StopBattery is also tried without PowerOnly and is saved as it stands; it is the dialog that
    // drops this combination, not the save.
    TAdvancedSettings a;
    a.*c.field = true;
    TWinTask task{TTaskDefinitionData{}};
    SaveAdvancedSettings(a, task.Settings());
    for (const Case& other : cases)
      EXPECT_EQ((task.Settings().*other.getter)(), other.field == c.field) << c.name << " -> " << other.name;
    // Through the task XML and back.
    TWinTask reread{TTaskDefinitionData{}};
    reread.SetXmlText(task.XmlText());
    TAdvancedSettings back;
    // With no limit in the task, loading must leave the minutes alone; 7 is a value that neither
    // the record's default nor the task supplies.
    back.MinutesLimit = 7;
    LoadAdvancedSettings(back, reread.Settings());
    TAdvancedSettings expected = a;
    expected.MinutesLimit = 7;
    EXPECT_EQ(back, expected) << c.name;
  }
}

TEST(AdvancedSettingsTask, DefaultsOfANewSchedule) {
  const TAdvancedSettings a = DefaultAdvancedSettings(At(2026, 5, 4, 8, 0));
  EXPECT_FALSE(a.UseEndDate || a.RepeatTask || a.UseLimit || a.ReRun || a.WakeUp || a.NetworkOnly ||
               a.StopEndDuration);
  EXPECT_TRUE(a.PowerOnly && a.StopBattery);
  EXPECT_EQ(a.MinutesInterval, 60);
  EXPECT_EQ(a.MinutesDuration, 480);
  EXPECT_EQ(a.MinutesLimit, 4320);
  // The expiry starts out as the date passed in and is switched off, so it has no effect until the
  // user turns it on.
  EXPECT_EQ(Iso(a.EndDate), "2026-05-04T08:00:00");
}

} // namespace
} // namespace sv
