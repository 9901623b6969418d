#pragma once
// The task guard: the suite's own steps around every run of a scheduled task on a systemd user manager, for
// what systemd's units cannot say. The programs run them as "<program> --task-guard ..." (see TaskGuardMain):
// - before every start (ExecCondition=): whether the task runs now. A start the timer made must fall on an
//   event of one of the task's triggers, a restart after a failure must be within the task's restart count,
//   and the task's conditions must hold (on AC power, a network available). A start refused for a condition
//   is recorded with the reason; an allowed start is recorded as running.
// - around the program (ExecStart=), for a task to be stopped while it runs (when the computer switches to
//   batteries, at the end of its repetition duration): runs the program, watches, and stops it with the
//   reason recorded.
// - after every run (ExecStopPost=): records how the run ended, from what systemd tells it.
// The record is a small file beside the task's XML; the task store reads it as the task's last run and
// result, so that what the list shows is what really ran.

#include "platform/TaskDefinition.h"
#include "platform/WinError.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace sv {

// The file of the run record of a task file.
QString TaskRunRecordFile(const QString& xmlFile);

// The last run of a task and how it ended.
struct TTaskRunRecord {
  QDateTime LastRun; // invalid: never ran
  int LastResult = SCHED_S_TASK_HAS_NOT_RUN;
  QString Text; // what the result means, where its code alone does not say it

  // The record of a task file (empty when there is none), and written back (a Windows error code, 0 when
  // done).
  static TTaskRunRecord Read(const QString& xmlFile);
  int Write(const QString& xmlFile) const;
};

// The record of a run that ended as systemd tells an ExecStopPost= step (SERVICE_RESULT, EXIT_CODE and
// EXIT_STATUS); the start of the run stays as it is.
void RecordRunEnd(TTaskRunRecord& record, const QString& serviceResult, const QString& exitCode,
                  const QString& exitStatus);
// The text of a program's own end with an exit code, or with the signal that ended it (128 + its number).
QString ProgramEndText(int exitCode, bool signaled);

// Whether the computer runs on AC power: some mains or USB supply of the power-supply class folder
// (/sys/class/power_supply) is online, or no battery that powers the computer is there.
bool OnAcPower(const QString& powerSupplies = QStringLiteral("/sys/class/power_supply"));
// Whether a network connection is available: an interface of the network class folder (/sys/class/net)
// other than the loopback one is up.
bool NetworkAvailable(const QString& interfaces = QStringLiteral("/sys/class/net"));
// Why the task's conditions keep it from starting now; empty when they hold.
QString ConditionRefusal(const TTaskSettingsData& settings);

// Whether the task is to be stopped while it runs, so that its program runs inside the guard.
bool TaskNeedsWatch(const TTaskDefinitionData& definition);

// The guard's steps; args are those after the switch:
//   <task file>                          before a start: 0 runs the task, 1 skips this start
//   --run <task file> <program> [args]   runs the program as the guard watches it; its exit code
//   --ended <task file>                  records the end of a run; 0
int TaskGuardMain(const QStringList& args);

} // namespace sv
