#pragma once
// The systemd user units that run a stored task: a .service that starts the task's program and, for tasks
// with time triggers, a .timer that starts the service at the triggers' calendar events. What a calendar
// cannot say is decided at each event by a guard step (ExecCondition=) that reads the task's stored XML.

#include "platform/TaskDefinition.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace sv {

struct TTaskUnits {
  QString ServiceName; // "sorvane-task-....service"
  QString TimerName;   // "sorvane-task-....timer"
  QString Service;     // the unit texts
  QString Timer;       // empty when no time trigger is enabled
  bool RunsAtLogon = false;
  // Whether anything starts the task by itself (an enabled task with time or logon triggers).
  bool Scheduled() const { return !Timer.isEmpty() || RunsAtLogon; }
};

// The base of the unit names of a task path (\Folder\Name): a prefix and the path escaped as systemd-escape
// escapes a path, cut and completed with a hash when it grows too long for a unit name.
QString TaskUnitBaseName(const QString& taskPath);

// A program or folder path of an exec action without the double quotes it may be stored in.
QString TaskExecPath(const QString& path);

// One word of an Exec line: quoted where needed, with "%" and "$" made literal.
QString SystemdQuote(const QString& word);

// The units for the task stored at xmlFile. guardCommand is the program (and its leading arguments) that
// runs the guard with the XML file as its last argument; now decides whether a start boundary lies ahead.
TTaskUnits MakeTaskUnits(const QString& taskPath, const QString& xmlFile,
                         const TTaskDefinitionData& definition, const QStringList& guardCommand,
                         const QDateTime& now);

} // namespace sv
