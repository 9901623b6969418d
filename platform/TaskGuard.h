#pragma once
// The task guard: the suite's own steps around every run of a scheduled task on a systemd user manager, for
// what systemd's units cannot say. The programs run them as "<program> --task-guard ..." (see TaskGuardMain):
// - before every start (ExecCondition=): whether the task runs now, and which start this is. A start by
//   hand is one the task service announced in a request file (Run); a restart after a failure is one systemd
//   counts, and must be within the task's restart count; a start at logon comes while the user manager
//   starts; any other is the timer's, judged by the time the guard runs at, never by what systemd hands the
//   service (its timer variables stay from an earlier start): it must fall on a run of one of the task's
//   triggers in the zone of the moment, come no later than a random delay allows (or the task runs late
//   runs), and not be a run that fell while the previous run was still going. The task's conditions must
//   hold (on AC power, a network available), and its working folder must be there. A refused start is
//   recorded with the reason, except a timer event that is no run of the task at all; an allowed start is
//   recorded as running.
// - around the program (ExecStart=), for a task to be stopped while it runs (when the computer switches to
//   batteries, at the end of its repetition duration, at the time limit of the schedule that started it):
//   runs the program, watches, and stops it with the reason recorded. For a task with a working folder it
//   starts the program there (the service's own steps run in the home folder).
// - after every run (ExecStopPost=): records how the run ended, from what systemd tells it and whether the
//   task service asked for the stop.
// The record is a small file beside the task's XML; the task store reads it as the task's last run and
// result, so that what the list shows is what really ran.

#include "platform/TaskDefinition.h"
#include "platform/WinError.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace sv {

// The result of a start refused because the task's previous run still went on.
constexpr HRESULT SCHED_E_ALREADY_RUNNING = HRESULT(0x8004131Fu);

// The file of the run record of a task file.
QString TaskRunRecordFile(const QString& xmlFile);

// The last run of a task and how it ended.
struct TTaskRunRecord {
  QDateTime LastRun; // invalid: never ran
  int LastResult = SCHED_S_TASK_HAS_NOT_RUN;
  QString Text;      // what the result means, where its code alone does not say it
  QDateTime LastEnd; // when the last run that started ended; invalid while it runs
  QDateTime Event;   // the run of the schedule the last start was; invalid for a start by hand

  // The record of a task file (empty when there is none), and written back (a Windows error code, 0 when
  // done).
  static TTaskRunRecord Read(const QString& xmlFile);
  int Write(const QString& xmlFile) const;
};

// The files by which the task service tells the guard of what it asked for: a start by hand (Run) and a
// stop (Stop). Each holds the time of the request, in a 0600 file.
QString TaskRunRequestFile(const QString& xmlFile);
QString TaskStopRequestFile(const QString& xmlFile);
// The file a start by hand holds locked while it starts the task, so that of two at once only one starts
// it and the other is told that it runs.
QString TaskRunLockFile(const QString& xmlFile);
int WriteTaskRequest(const QString& requestFile, const QDateTime& at);
// Whether the request was made within the ten minutes before `now`; the request is used up either way.
bool TakeTaskRequest(const QString& requestFile, const QDateTime& now);

// How the guard judges a start of the timer at `now`, after the previous run of the record, for a task
// stored (registered or changed) at `storedAt`: a run before that was never missed.
struct TTimerStartVerdict {
  bool Runs = false;
  // A refusal to record, with its result and reason; none for a timer event that is no run of the task.
  int Result = 0;
  QString Text;
  QDateTime Event; // the run of the schedule the start stands for
};
TTimerStartVerdict JudgeTimerStart(const TTaskDefinitionData& definition, const QDateTime& now,
                                   const TTaskRunRecord& previous, const QDateTime& storedAt = {});

// The time limit, in seconds, that every enabled time trigger of the task names (0: none); nothing when they
// differ, so that one service cannot hold each schedule's limit and the guard keeps them.
std::optional<std::int64_t> CommonTriggerTimeLimit(const TTaskDefinitionData& definition);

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
// Why the task cannot start in its working folder (gone, as on a disk that is not mounted, or not to be
// entered); empty when it can, or names none. Such a start is refused with HResultFromWin32(ERROR_DIRECTORY).
QString WorkingFolderRefusal(const TTaskDefinitionData& definition);

// Whether the task is to be stopped while it runs, so that its program runs inside the guard.
bool TaskNeedsWatch(const TTaskDefinitionData& definition);

// The guard's steps; args are those after the switch:
//   <task file>                          before a start: 0 runs the task, 1 skips this start
//   --run <task file> <program> [args]   runs the program in the task's working folder, as the guard
//                                        watches it where it is to be stopped while it runs; its exit code
//   --ended <task file>                  records the end of a run; 0
int TaskGuardMain(const QStringList& args);

} // namespace sv
