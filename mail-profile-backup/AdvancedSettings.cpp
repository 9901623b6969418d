/*
 * Carries a task's less common options between three forms: the trigger's seconds, the record's
 * whole minutes and the dialog's number with a unit. The load functions fill a TAdvancedSettings
 * from the task's settings and trigger, and the save functions write it back. In between, the unit
 * functions split minutes into a value, a unit and a maximum, and UnitValueToMinutes multiplies
 * them together again. Nothing is kept between calls; the caller's record holds all the state.
 */
#include "mail-profile-backup/AdvancedSettings.h"

#include "mail-profile-backup/WinTask.h"

#include <algorithm>
#include <cstdint>

namespace sv {

namespace {

constexpr int kMinutesPerHour = 60;
constexpr int kMinutesPerDay = 1440;
constexpr TDateTime kOneMinute = 1.0 / kMinutesPerDay;
constexpr TDateTime kOneSecond = 1.0 / 86400;

// The usual maxima of the up-down controls: a day less a minute, a week less an hour, ten years.
int UnitMax(TTimeUnit unit) {
  switch (unit) {
  case TTimeUnit::tuMinutes:
    return 1439;
  case TTimeUnit::tuHours:
    return 167;
  case TTimeUnit::tuDays:
    return 3650;
  }
  return 0;
}

int UnitMinutes(TTimeUnit unit) {
  return unit == TTimeUnit::tuDays ? kMinutesPerDay : unit == TTimeUnit::tuHours ? kMinutesPerHour : 1;
}

// The division is exact only because both callers pick a unit that divides the minutes. 12000
// minutes in hours give 200 with Max 200 instead of 167, so the control can show the value
// unclipped.
TUnitValue InUnit(int minutes, TTimeUnit unit) {
  const int value = minutes / UnitMinutes(unit);
  return {value, unit, std::max(UnitMax(unit), value)};
}

// Minutes as the trigger's seconds; negative minutes count as none.
std::uint32_t Seconds(int minutes) {
  return minutes <= 0 ? 0u : std::uint32_t(minutes) * 60u;
}

// A rest below a minute is dropped: 90 seconds give 1.
int Minutes(std::uint32_t secs) {
  return int(secs / 60u);
}

} // namespace

TAdvancedSettings DefaultAdvancedSettings(TDateTime Start) {
  TAdvancedSettings a;
  // UseEndDate, RepeatTask and UseLimit stay false from their initialisers, so the minutes below
  // count only once an option is switched on.
  a.PowerOnly = true;
  a.StopBattery = true;
  a.MinutesInterval = 60;
  a.MinutesDuration = 480;
  a.MinutesLimit = 4320;
  a.EndDate = Start;
  return a;
}

void LoadAdvancedSettings(TAdvancedSettings& AdvSet, const TWinTaskSettings& Settings) {
  AdvSet.ReRun = Settings.RunIfMissed();
  AdvSet.PowerOnly = Settings.DisallowOnBatteries();
  AdvSet.StopBattery = Settings.StopOnBatteries();
  AdvSet.WakeUp = Settings.WakeToRun();
  AdvSet.NetworkOnly = Settings.RunOnlyIfNetwork();
}

void SaveAdvancedSettings(const TAdvancedSettings& AdvSet, TWinTaskSettings& Settings) {
  Settings.SetRunIfMissed(AdvSet.ReRun);
  Settings.SetDisallowOnBatteries(AdvSet.PowerOnly);
  Settings.SetStopOnBatteries(AdvSet.StopBattery);
  Settings.SetWakeToRun(AdvSet.WakeUp);
  Settings.SetRunOnlyIfNetwork(AdvSet.NetworkOnly);
}

void LoadAdvancedTrigger(TAdvancedSettings& AdvSet, const TWinTaskTrigger& Trigger, TDateTime Now,
                         TDateTime TaskDate) {
  const TDateTime end = Trigger.EndTime();
  // An end time of 0, which SaveAdvancedTrigger writes for no expiry, lies before any present Now
  // and so reads as none.
  AdvSet.UseEndDate = Now < end;
  // TDateTime counts in days: from a TaskDate at midnight this gives 23:59:59 on the day 365 days
  // later.
  AdvSet.EndDate = AdvSet.UseEndDate ? end : TaskDate + 366 - kOneSecond;
  AdvSet.RepeatTask = Trigger.Interval() != 0;
  if (AdvSet.RepeatTask) {
    AdvSet.MinutesInterval = Minutes(Trigger.Interval());
    AdvSet.MinutesDuration = Minutes(Trigger.Duration());
  }
  AdvSet.StopEndDuration = Trigger.StopAtDurationEnd();
  AdvSet.UseLimit = Trigger.ExecutionTimeLimit() != 0;
  if (AdvSet.UseLimit) AdvSet.MinutesLimit = Minutes(Trigger.ExecutionTimeLimit());
}

void SaveAdvancedTrigger(const TAdvancedSettings& AdvSet, TWinTaskTrigger& Trigger, TDateTime Start) {
  // The comparison is strict, so a start and an expiry both at 10:00 give an end at 10:01.
  if (AdvSet.UseEndDate)
    Trigger.SetEndTime(Start < AdvSet.EndDate ? AdvSet.EndDate : Start + kOneMinute);
  else
    Trigger.SetEndTime(0);
  Trigger.SetStopAtDurationEnd(AdvSet.StopEndDuration);
  // An interval of 0 is what LoadAdvancedTrigger takes for no repetition, so both items are
  // cleared together.
  Trigger.SetDuration(AdvSet.RepeatTask ? Seconds(AdvSet.MinutesDuration) : 0);
  Trigger.SetInterval(AdvSet.RepeatTask ? Seconds(AdvSet.MinutesInterval) : 0);
  Trigger.SetExecutionTimeLimit(AdvSet.UseLimit ? Seconds(AdvSet.MinutesLimit) : 0);
}

TUnitValue RepetitionUnitValue(int Minutes) {
  Minutes = std::max(Minutes, 0);
  // Days are not used here: 2880 minutes show as 48 hours, 90 as 90 minutes, and 0 as 0 hours.
  return InUnit(Minutes, Minutes % kMinutesPerHour == 0 ? TTimeUnit::tuHours : TTimeUnit::tuMinutes);
}

TUnitValue LimitUnitValue(int Minutes) {
  Minutes = std::max(Minutes, 0);
  // The larger unit is tested first, because whole days are whole hours too: 4320 gives 3 days,
  // 360 gives 6 hours.
  return InUnit(Minutes, Minutes % kMinutesPerDay == 0    ? TTimeUnit::tuDays
                         : Minutes % kMinutesPerHour == 0 ? TTimeUnit::tuHours
                                                          : TTimeUnit::tuMinutes);
}

int UnitValueToMinutes(int Value, TTimeUnit Unit) {
  return Value * UnitMinutes(Unit);
}

TUnitStep RepetitionUnitStep(TTimeUnit Unit) {
  switch (Unit) {
  case TTimeUnit::tuMinutes:
    return {UnitMax(Unit), 30, 10};
  case TTimeUnit::tuHours:
    return {UnitMax(Unit), 1, 1};
  case TTimeUnit::tuDays:
    return {UnitMax(Unit), 1, 1};
  }
  return {};
}

TUnitStep LimitUnitStep(TTimeUnit Unit) {
  switch (Unit) {
  case TTimeUnit::tuMinutes:
    return {UnitMax(Unit), 30, 10};
  case TTimeUnit::tuHours:
    return {UnitMax(Unit), 6, 1};
  case TTimeUnit::tuDays:
    return {UnitMax(Unit), 3, 1};
  }
  return {};
}

TDateTime DefaultExpiry(QDate Today) {
  return ToDateTime(Today.addYears(1), QTime(23, 59, 59));
}

TDateTime PickedExpiry(QDate Date, QTime Time) {
  // Leaving out the seconds turns a picked 23:59:59 into 23:59:00.
  return ToDateTime(Date, QTime(Time.hour(), Time.minute()));
}

} // namespace sv
