#pragma once
// The systemd user units that run a stored task: a .service that starts the task's program and, for tasks
// with time triggers, a .timer that starts the service at the triggers' calendar events. What the units
// cannot say is done by the task guard (TaskGuard.h): before every start (ExecCondition=), around the
// program where it is to be stopped while it runs or started in the task's working folder, and after every
// run (ExecStopPost=). The guard's own steps run in the home folder, so that a working folder that is gone
// (a disk not mounted) refuses the start with its reason instead of keeping the guard from running. Restarts
// after a failure are the service's own (Restart=on-failure), their count kept by the guard; the time limit
// is the service's RuntimeMaxSec=. Every run has ScheduledRunVariable set.
//
// Every value taken from a task is written by the rules systemd applies to that setting: command lines are
// quoted word by word with "%" specifiers and variables kept literal, a working folder is a clean absolute
// path that no line end or trailing backslash can alter. A value that no unit can hold (a line break in a
// working folder, a program that is no path) makes the units unwritable, with the reason: nothing of such a
// task is to be written.

#include "platform/TaskDefinition.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace sv {

struct TTaskUnits {
  QString ServiceName; // "sorvane-task-....service"
  QString TimerName;   // "sorvane-task-....timer"
  QString Service;     // the unit texts; empty when the task starts no program
  QString Timer;       // empty when no time trigger is enabled
  bool RunsAtLogon = false;
  // A value of the task that no unit can hold: the Windows error code, 0 when the units can be written, and
  // what is wrong, in words.
  int ErrorCode = 0;
  QString ErrorText;
  // Whether anything starts the task by itself (an enabled task with time or logon triggers).
  bool Scheduled() const { return !Service.isEmpty() && (!Timer.isEmpty() || RunsAtLogon); }
};

// The base of the unit names of a task path (\Folder\Name): a prefix and the path escaped as systemd-escape
// escapes a path, cut and completed with a hash when it grows too long for a unit name.
QString TaskUnitBaseName(const QString& taskPath);

// A program or folder path of an exec action without the double quotes it may be stored in.
QString TaskExecPath(const QString& path);
// The folder the task's program starts in, as a clean full path; empty where the task names none (or has no
// program).
QString TaskWorkingFolder(const TTaskDefinitionData& definition);

// The variable the service sets for every run of a scheduled task, with the value "1": what a program reads
// to know it was started by its schedule (or a Run of the task list) rather than by a person, whatever else
// the service manager or a desktop shell passes on.
inline const QString ScheduledRunVariable = QStringLiteral("SORVANE_BACKUP_SCHEDULED_RUN");

// One word of a command line as an Exec setting reads it back unchanged: quoted where needed, with C
// escapes for quotes, backslashes and control characters, and "%" doubled. "$" stays as it is: the lines
// SystemdExecLine builds switch variable expansion off.
QString SystemdExecWord(const QString& word);
// The value of an Exec setting that runs words[0] with the other words as its arguments, exactly as given:
// the ":" prefix keeps "$" literal, and each word is quoted by SystemdExecWord.
QString SystemdExecLine(const QStringList& words);

// Whether every value the units take from the definition can be written, and every setting is one the units
// keep: the triggers' boundaries and durations (see CheckTriggerTimes) and those of the settings, the program
// (a full path, or a name without "/" that does not begin with one of systemd's prefix characters), its
// arguments (no NUL) and its working folder (a full path without line breaks); no wake-up, highest
// privileges, idle condition or instance policy but "ignore the new start"; triggers of time or of the
// user's own logon, a logon trigger without delay, end, repetition or a start still ahead of now. 0 when
// all hold; else the Windows error code, with what is wrong in `error`.
int CheckTaskUnitValues(const TTaskDefinitionData& definition, const QDateTime& now, QString& error);

// The units for the task stored at xmlFile. guardCommand is the program (and its leading arguments) that
// runs the guard with the XML file as its last argument; now decides whether a start boundary lies ahead.
// When a value cannot be written, ErrorCode and ErrorText say so and the unit texts are empty.
TTaskUnits MakeTaskUnits(const QString& taskPath, const QString& xmlFile,
                         const TTaskDefinitionData& definition, const QStringList& guardCommand,
                         const QDateTime& now);

} // namespace sv
