#pragma once
// The less common settings of a scheduled task, which the scheduling wizard keeps apart from its main page
// and lets the user change in the advanced schedule dialog: when the trigger expires, how it repeats, how
// long a run may take, and the conditions of a start (missed starts, power, wake-up, network).
//
// Times are whole minutes here; the trigger keeps seconds (as ISO 8601 durations) and the dialog shows a
// number with a unit. The conversions between the three live here, so that the wizard and the dialog agree.

#include "foundation/FileTimes.h"

#include <QDate>

namespace sv {

class TWinTaskSettings;
class TWinTaskTrigger;

struct TAdvancedSettings {
  bool UseEndDate = false;      // the trigger expires at EndDate
  bool RepeatTask = false;      // the trigger repeats every MinutesInterval for MinutesDuration
  bool StopEndDuration = false; // running instances stop at the end of the repetition duration
  bool UseLimit = false;        // a run is stopped after MinutesLimit
  bool ReRun = false;           // a missed start runs as soon as possible
  bool PowerOnly = false;       // start only on AC power
  bool StopBattery = false;     // stop when the computer switches to battery power
  bool WakeUp = false;          // wake the computer to run the task
  bool NetworkOnly = false;     // start only with a network connection
  TDateTime EndDate = 0;        // local time
  int MinutesLimit = 0;
  int MinutesInterval = 0;
  int MinutesDuration = 0; // 0: the repetition goes on indefinitely

  bool operator==(const TAdvancedSettings&) const = default;
};

// What a new schedule starting at Start begins with: on AC power only and stopped on battery, repeated (when
// switched on) every hour for eight hours, limited (when switched on) to three days, expiring (when switched
// on) at Start.
TAdvancedSettings DefaultAdvancedSettings(TDateTime Start);

// ReRun, PowerOnly, StopBattery, WakeUp and NetworkOnly from the task's settings, and back; the other
// fields stay as they are.
void LoadAdvancedSettings(TAdvancedSettings& AdvSet, const TWinTaskSettings& Settings);
void SaveAdvancedSettings(const TAdvancedSettings& AdvSet, TWinTaskSettings& Settings);

// Expiry, repetition and run-time limit from a trigger. An end time still to come (after Now) sets
// UseEndDate and EndDate; otherwise EndDate becomes TaskDate plus 366 days less one second. Interval and
// duration are taken only from a trigger that repeats, the limit only from one that has a limit: the
// minute fields keep their values otherwise, so that switching the option on in the dialog offers them.
void LoadAdvancedTrigger(TAdvancedSettings& AdvSet, const TWinTaskTrigger& Trigger, TDateTime Now,
                         TDateTime TaskDate);
// Expiry, repetition and run-time limit into a trigger whose start is Start. An expiry not after the start
// becomes the start plus one minute; options switched off clear the trigger's items.
void SaveAdvancedTrigger(const TAdvancedSettings& AdvSet, TWinTaskTrigger& Trigger, TDateTime Start);

// ---- the dialog's numbers with a unit -------------------------------------------------------------------

enum class TTimeUnit { tuMinutes, tuHours, tuDays };

// A count of minutes as the dialog shows it: Value in Unit, on an up-down control that reaches up to Max.
struct TUnitValue {
  int Value = 0;
  TTimeUnit Unit = TTimeUnit::tuHours;
  int Max = 0;
  bool operator==(const TUnitValue&) const = default;
};

// What the up-down control of a unit offers when the user picks that unit.
struct TUnitStep {
  int Max = 0;
  int Value = 0;
  int Increment = 1;
  bool operator==(const TUnitStep&) const = default;
};

// Repetition interval and duration: hours when the minutes are whole hours, else minutes. Limit: days when
// they are whole days, else hours when they are whole hours, else minutes. The value is always exact, so
// that OK without a change stores the minutes that were loaded; a value beyond a unit's usual maximum
// raises the maximum to it.
TUnitValue RepetitionUnitValue(int Minutes);
TUnitValue LimitUnitValue(int Minutes);
int UnitValueToMinutes(int Value, TTimeUnit Unit);
// Up to 1439 minutes in steps of 10 from 30, up to 167 hours from 1, up to 3650 days from 3; the limit
// starts its hours at 6.
TUnitStep RepetitionUnitStep(TTimeUnit Unit);
TUnitStep LimitUnitStep(TTimeUnit Unit);

// The expiry a setting without one offers: the same day a year after Today (28 February for 29 February),
// at 23:59:59.
TDateTime DefaultExpiry(QDate Today);
// The expiry as the dialog stores it: the picked day and the picked time's hours and minutes.
TDateTime PickedExpiry(QDate Date, QTime Time);

} // namespace sv
