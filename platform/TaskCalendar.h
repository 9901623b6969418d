#pragma once
// When scheduled tasks run. A task's time triggers are turned into calendar events of the form a systemd
// timer understands (OnCalendar=), and the rest of each trigger (intervals of several days or weeks, the
// start and end boundaries, the repetition inside a duration) into a guard that decides for one event whether
// the task really runs then. The same two pieces compute a task's next run time, so what this layer shows is
// what the timer does.
//
// Times across clock changes, one rule for every trigger:
// - A trigger's times of day are local times of the process's time zone (the timer's), unless its start
//   boundary is written with a zone (Z or an offset): then they are times of day in that zone, so 12:00Z runs
//   at 12:00 UTC all year.
// - A local time that the clocks skip when they go forward runs at the moved time, later by the length of
//   the skip (02:30 runs at 03:30), for a one-time task as for a daily one; a start boundary in the skip
//   moves alike.
// - A local time that occurs twice when the clocks go back runs once, at its first occurrence.
// - A repetition counts elapsed time from each start, so every interval runs once, also in both occurrences
//   of a repeated hour.
// The timer skips a local time the clocks skip, so its units also name the local times later by each length
// the clocks may skip, and the guard, deciding in the zone of the moment, keeps the moved runs among them:
// nothing in the units depends on the zone they were written in.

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

// A boundary of a trigger as written: 2024-03-05T07:30:00 (seconds and a fraction optional, or a date alone
// for its midnight), with an optional zone Z, +hh:mm or -hh:mm.
struct TTaskBoundary {
  QDateTime Instant; // in UTC; invalid for an empty or unreadable text
  QDate Date;        // the date and time of day as written, in the zone of the boundary
  QTime Time;
  bool Zoned = false; // written with a zone
  int Offset = 0;     // that zone, in seconds east of UTC
};
// Reads a boundary. A local time is taken as the rules above say: moved when the clocks skip it, its first
// occurrence when it occurs twice.
TTaskBoundary ReadTaskBoundary(const QString& text);
// The instant with the offset of the local time zone then: it reads as local time, and stays the instant it
// is also where the clocks repeat that local time (a local QDateTime there may stand for either occurrence).
QDateTime TaskLocalTime(const QDateTime& at);
// The boundary's instant in local time (TaskLocalTime); invalid for an empty or unreadable text.
QDateTime TaskBoundaryTime(const QString& text);

// One component of a calendar time: Start alone, or Start, Start + Step, ... up to the component's end; Start
// -1 is every value.
struct TCalendarField {
  int Start = 0;
  int Step = 0;
};

// One OnCalendar= expression: fields read as wall-clock times either in the local time zone, with the
// timer's own meaning (a time the clocks skip has no event, a time that occurs twice has one, at its first
// occurrence), or in a zone with a fixed offset from UTC (Offset 0 is UTC; only that one can be written).
struct TCalendarRule {
  int Weekdays = 0;       // bit 0 Sunday .. bit 6 Saturday; 0 is every day of the week
  int Year = 0;           // 0 is every year
  int Months = 0;         // bit 0 January .. bit 11 December; 0 is every month
  std::uint32_t Days = 0; // bit 0 day 1 .. bit 30 day 31; 0 (and LastDays 0) is every day
  int LastDays = 0;       // instead of Days: the last n days of the month
  TCalendarField Hour, Minute, Second;
  bool Fixed = false; // the fields are times in the zone of Offset, not local times
  int Offset = 0;     // seconds east of UTC

  // The expression, in the form systemd-analyze calendar normalises to.
  QString ToString() const;
  // The first event strictly after `after`; invalid when there is none in the next 30 years.
  QDateTime Next(const QDateTime& after) const;
  // The last event at or before `at`; invalid when there is none in the 8 years before.
  QDateTime Previous(const QDateTime& at) const;
  bool Matches(const QDateTime& at) const;
  // Whether the date and the time of day, read in the rule's zone, fit the fields.
  bool FieldsMatch(QDate date, QTime time) const;
};

// Whether the trigger is one a timer fires (time and calendar triggers).
bool IsTimerTrigger(const TTaskTriggerData& trigger);

// The calendar events of a timer for the trigger, the same in every time zone: the trigger's own schedule
// (for a trigger written with a zone turned into UTC, a day wider where the shift crosses midnight), its
// local times moved by each length the clocks may skip, and with a repetition a grid in UTC that holds all
// repeated runs. A superset of the trigger's runs wherever the machine is when they fall due; the guard keeps
// its runs.
QList<TCalendarRule> TriggerCalendarRules(const TTaskTriggerData& trigger);

// Whether the trigger, enabled and a timer trigger, runs the task at the event `at` (one of its calendar
// events): the start and end boundaries, the days or weeks interval counted from the start and the
// repetition window.
bool TriggerRunsAt(const TTaskTriggerData& trigger, const QDateTime& at);

// The end of the repetition duration of the trigger's run at `at` (the start it repeats plus the duration);
// invalid when the trigger does not run then or repeats without a duration.
QDateTime TriggerRepetitionEnd(const TTaskTriggerData& trigger, const QDateTime& at);

// Whether the boundaries and durations of a trigger can be read, and a timer trigger has a start and days
// that occur in its months; 0 when they can, else ERROR_INVALID_DATA with what is wrong in `error` (position
// is the trigger's, from 1).
int CheckTriggerTimes(const TTaskTriggerData& trigger, int position, QString& error);

// The calendar event a timer that fired at `firedAt` stands for: the latest event of the enabled timer
// triggers at or before that time (the timer may fire late); invalid when there is none.
QDateTime TaskTimerEvent(const TTaskDefinitionData& definition, const QDateTime& firedAt);

// The guard's decision for a timer that fired at `firedAt`: the task runs when the latest calendar event of
// its enabled timer triggers at or before that time is one at which some trigger runs it.
bool TaskGuardAllows(const TTaskDefinitionData& definition, const QDateTime& firedAt);

// The task's next run after `after`, in local time (TaskLocalTime); invalid when the task is disabled or no
// trigger runs it again.
QDateTime TaskNextRunTime(const TTaskDefinitionData& definition, const QDateTime& after);

} // namespace sv
