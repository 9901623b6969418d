#pragma once
// When scheduled tasks run. A task's time triggers are turned into calendar events of the form a systemd
// timer understands (OnCalendar=), and the rest of each trigger (intervals of several days or weeks, the
// start and end boundaries, the repetition inside a duration) into a guard that decides for one event whether
// the task really runs then. The same two pieces compute a task's next run time, so what this layer shows is
// what the timer does. All times are local times of the process's time zone.

#include "platform/TaskDefinition.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace sv {

// Seconds of an ISO 8601 duration (PnW, PnDTnHnMnS; letters in any case); -1 for a text that is none, 0 for
// an empty one.
std::int64_t TaskDurationSecs(const QString& text);
// The shortest such duration: "P1DT1H" for 90000, "PT0S" for 0.
QString TaskDurationText(std::int64_t secs);

// A boundary of a trigger (2024-03-05T07:30:00, with an optional Z or +hh:mm zone) as local time; an
// invalid date-time for an empty or unreadable text.
QDateTime TaskBoundaryTime(const QString& text);

// One component of a calendar time: Start alone, or Start, Start + Step, ... up to the component's end; Start
// -1 is every value.
struct TCalendarField {
  int Start = 0;
  int Step = 0;
};

// One OnCalendar= expression.
struct TCalendarRule {
  int Weekdays = 0;       // bit 0 Sunday .. bit 6 Saturday; 0 is every day of the week
  int Year = 0;           // 0 is every year
  int Months = 0;         // bit 0 January .. bit 11 December; 0 is every month
  std::uint32_t Days = 0; // bit 0 day 1 .. bit 30 day 31; 0 (and LastDays 0) is every day
  int LastDays = 0;       // instead of Days: the last n days of the month
  TCalendarField Hour, Minute, Second;

  // The expression, in the form systemd-analyze calendar normalises to.
  QString ToString() const;
  // The first event strictly after `after` (local time); invalid when there is none in the next 30 years.
  QDateTime Next(const QDateTime& after) const;
  // The last event at or before `at`; invalid when there is none in the 8 years before.
  QDateTime Previous(const QDateTime& at) const;
  bool Matches(const QDateTime& at) const;
};

// Whether the trigger is one a timer fires (time and calendar triggers).
bool IsTimerTrigger(const TTaskTriggerData& trigger);

// The events of the trigger's own schedule, before the guard: the calendar of its type and, with a
// repetition, a grid every so many seconds that holds all repeated runs.
QList<TCalendarRule> TriggerCalendarRules(const TTaskTriggerData& trigger);

// Whether the trigger, enabled and a timer trigger, runs the task at the event `at` (one of its calendar
// events): the start and end boundaries, the days or weeks interval counted from the start and the
// repetition window.
bool TriggerRunsAt(const TTaskTriggerData& trigger, const QDateTime& at);

// Whether a guard is needed for the trigger: what the calendar alone would run more often than the trigger.
bool TriggerNeedsGuard(const TTaskTriggerData& trigger, const QDateTime& now);

// The guard's decision for a timer that fired at `firedAt`: the task runs when the latest calendar event of
// its enabled timer triggers at or before that time is one at which some trigger runs it.
bool TaskGuardAllows(const TTaskDefinitionData& definition, const QDateTime& firedAt);

// The task's next run after `after`; invalid when the task is disabled or no trigger runs it again.
QDateTime TaskNextRunTime(const TTaskDefinitionData& definition, const QDateTime& after);

// The guard as a program step: args are the task XML file; firedAt comes from the timer's environment
// (TRIGGER_TIMER_REALTIME_USEC), and without it the start did not come from the timer and is allowed.
// Returns 0 to run, 1 to skip (also for a task file that is gone or unreadable).
int TaskGuardMain(const QStringList& args);

} // namespace sv
