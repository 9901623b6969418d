#pragma once
// The scheduled task service: task folders, registered tasks, their run state. Two implementations:
// - TTaskStoreService keeps each task's definition as task XML in folders on disk (the source of truth) and
//   drives systemd user units from it; when no user manager answers, it still keeps the store, runs a task on
//   request as a child of this process and computes next run times itself, but reports that it is not
//   running, since nothing would start the tasks by themselves. A task's last run and result come from the
//   run record that the task guard (TaskGuard.h) or this service writes; a task whose triggers have all
//   ended is deleted when its settings ask for that, the next time the store reads it;
// - TMemoryTaskService keeps everything in memory, for tests.
// Paths are the Task Scheduler's: "\" is the root folder, "\Folder\Task" a task. Failures are HRESULTs; a
// Windows error code comes wrapped (0x8007xxxx).

#include "platform/ChildProcess.h"
#include "platform/TaskDefinition.h"
#include "platform/WinError.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

namespace sv {

// A start by hand of a task that runs already (the Windows code).
constexpr int ERROR_SERVICE_ALREADY_RUNNING = 1056;

// Task states as the Task Scheduler numbers them.
enum : int {
  TASK_STATE_UNKNOWN = 0,
  TASK_STATE_DISABLED = 1,
  TASK_STATE_QUEUED = 2,
  TASK_STATE_READY = 3,
  TASK_STATE_RUNNING = 4
};

struct TRegisteredTaskData {
  QString Name; // as registered
  QString Path; // \Folder\Name
  TTaskDefinitionData Definition;
  QString Xml;
};

struct TTaskRunState {
  int State = TASK_STATE_UNKNOWN;
  QDateTime LastRunTime; // invalid: never ran
  QDateTime NextRunTime; // invalid: none
  int LastResult = SCHED_S_TASK_HAS_NOT_RUN;
  QString LastResultText; // what the result means, where its code's system text does not say it
  int MissedRuns = 0;
};

class ITaskService {
 public:
  virtual ~ITaskService() = default;

  // Whether a scheduler that starts the tasks by themselves answers.
  virtual bool IsRunning() = 0;
  virtual HRESULT Connect() = 0;
  // S_OK when the folder exists.
  virtual HRESULT GetFolder(const QString& path) = 0;
  virtual HRESULT GetTasks(const QString& folder, bool includeHidden, QList<TRegisteredTaskData>& tasks) = 0;
  virtual HRESULT GetTask(const QString& taskPath, TRegisteredTaskData& task) = 0;
  virtual HRESULT GetFolders(const QString& folder, QStringList& names) = 0;
  // Creates or replaces the task (names compare without regard to case). The logon type and the account
  // must have a meaning for a user's own scheduler: see CheckTaskPrincipal. A task whose values no systemd
  // unit can hold is refused before anything is stored (see CheckTaskUnitValues and ErrorDetail).
  virtual HRESULT RegisterTask(const QString& folder, const QString& name,
                               const TTaskDefinitionData& definition, const QString& user,
                               const QString& password, int logonType) = 0;
  virtual HRESULT DeleteTask(const QString& folder, const QString& name) = 0;
  virtual HRESULT CreateFolder(const QString& folder, const QString& name) = 0;
  // Only an empty folder can be deleted.
  virtual HRESULT DeleteFolder(const QString& folder, const QString& name) = 0;
  virtual HRESULT SetEnabled(const QString& taskPath, bool enabled) = 0;
  // Starts the task by hand. The store tells a start that cannot happen: ERROR_SERVICE_ALREADY_RUNNING
  // while the task runs (or another start by hand is on its way), ERROR_DIRECTORY when its working folder is
  // gone (recorded as the task's last run, with why), ERROR_GEN_FAILURE when the service manager starts
  // nothing; ErrorDetail says why.
  virtual HRESULT Run(const QString& taskPath) = 0;
  virtual HRESULT Stop(const QString& taskPath) = 0;
  virtual HRESULT GetRunState(const QString& taskPath, TTaskRunState& state) = 0;
  // What the last registration, change of the enabled state or run found wrong with the task, in words,
  // when it failed for a value that its code alone does not name; empty otherwise.
  QString ErrorDetail() const { return FErrorDetail; }

 protected:
  // A failure for a value of the task: keeps the text for ErrorDetail and gives the code as an HRESULT.
  HRESULT Refuse(int code, const QString& detail);
  QString FErrorDetail;
};

// "\A\B" from a folder path and a name.
QString JoinTaskPath(const QString& folder, const QString& name);
// A folder path with one leading "\" and none at the end; "\" for the root.
QString NormalTaskFolder(const QString& folder);
// S_OK or the wrapped ERROR_INVALID_NAME for a name that cannot be a task or folder name.
HRESULT CheckTaskName(const QString& name);

// Whether a task may be registered with this logon type and account. Tasks run as the user who registers
// them, while that user's session manager runs: a task for another account, a stored password or a service
// account means nothing there. Password logons are refused with ERROR_ACCOUNT_RESTRICTION, an account that
// does not exist with ERROR_NONE_MAPPED, another user's account with ERROR_ACCOUNT_RESTRICTION, and S4U,
// group and service-account logons with ERROR_INVALID_PARAMETER (all wrapped as HRESULTs).
HRESULT CheckTaskPrincipal(const QString& user, const QString& password, int logonType);

// The name of the account this process runs as.
QString CurrentUserName();

class TMemoryTaskService : public ITaskService {
 public:
  bool Running = true;        // what IsRunning reports
  HRESULT FailListing = S_OK; // when set, listing folders and tasks fails with this code
  std::function<QDateTime()> Clock = [] { return QDateTime::currentDateTime(); };
  // What Run did: the paths of the tasks started, in order.
  QStringList Started;

  bool IsRunning() override { return Running; }
  HRESULT Connect() override { return S_OK; }
  HRESULT GetFolder(const QString& path) override;
  HRESULT GetTasks(const QString& folder, bool includeHidden, QList<TRegisteredTaskData>& tasks) override;
  HRESULT GetTask(const QString& taskPath, TRegisteredTaskData& task) override;
  HRESULT GetFolders(const QString& folder, QStringList& names) override;
  HRESULT RegisterTask(const QString& folder, const QString& name, const TTaskDefinitionData& definition,
                       const QString& user, const QString& password, int logonType) override;
  HRESULT DeleteTask(const QString& folder, const QString& name) override;
  HRESULT CreateFolder(const QString& folder, const QString& name) override;
  HRESULT DeleteFolder(const QString& folder, const QString& name) override;
  HRESULT SetEnabled(const QString& taskPath, bool enabled) override;
  HRESULT Run(const QString& taskPath) override;
  HRESULT Stop(const QString& taskPath) override;
  HRESULT GetRunState(const QString& taskPath, TTaskRunState& state) override;

 private:
  struct TTask {
    TRegisteredTaskData Data;
    TTaskRunState Run;
  };
  TTask* Find(const QString& taskPath);
  QStringList FFolders{QStringLiteral("\\")};
  QList<TTask> FTasks;
};

struct TTaskStoreOptions {
  QString Root;    // the task folders; default $XDG_DATA_HOME/SorvaneBackup6/tasks
  QString UnitDir; // the user units; default $XDG_CONFIG_HOME/systemd/user
  // The guard program and its leading arguments; the task file is added as the last one. Default: this
  // program with --task-guard, whose start hands the arguments after that switch to TaskGuardMain.
  QStringList GuardCommand;
  // Runs systemctl --user with the arguments, giving its exit code and output; -1 when it cannot run.
  std::function<int(const QStringList& args, QByteArray& output)> Systemctl;
  std::function<QDateTime()> Clock; // default: the system clock
};

class TTaskStoreService : public ITaskService {
 public:
  explicit TTaskStoreService(TTaskStoreOptions options = {});
  ~TTaskStoreService() override;

  const TTaskStoreOptions& Options() const { return FOptions; }
  // The task's XML file in the store.
  QString TaskFile(const QString& taskPath) const;

  bool IsRunning() override;
  HRESULT Connect() override;
  HRESULT GetFolder(const QString& path) override;
  HRESULT GetTasks(const QString& folder, bool includeHidden, QList<TRegisteredTaskData>& tasks) override;
  HRESULT GetTask(const QString& taskPath, TRegisteredTaskData& task) override;
  HRESULT GetFolders(const QString& folder, QStringList& names) override;
  HRESULT RegisterTask(const QString& folder, const QString& name, const TTaskDefinitionData& definition,
                       const QString& user, const QString& password, int logonType) override;
  HRESULT DeleteTask(const QString& folder, const QString& name) override;
  HRESULT CreateFolder(const QString& folder, const QString& name) override;
  HRESULT DeleteFolder(const QString& folder, const QString& name) override;
  HRESULT SetEnabled(const QString& taskPath, bool enabled) override;
  HRESULT Run(const QString& taskPath) override;
  HRESULT Stop(const QString& taskPath) override;
  HRESULT GetRunState(const QString& taskPath, TTaskRunState& state) override;

 private:
  QString FolderDir(const QString& folder) const;
  // The file of an existing task, found without regard to case; empty when there is none.
  QString FindTaskFile(const QString& folder, const QString& name) const;
  HRESULT ReadTask(const QString& file, const QString& folder, TRegisteredTaskData& task) const;
  // Deletes a task whose every trigger has ended, once its time to be kept after that has passed (the
  // setting DeleteExpiredTaskAfter); true when it did.
  bool DeleteIfExpired(const QString& folder, const TRegisteredTaskData& task);
  HRESULT WriteTask(const QString& file, const TTaskDefinitionData& definition);
  // Makes the task's units, written by an earlier version readable by everyone, the user's alone.
  void KeepUnitsPrivate(const QString& taskPath) const;
  // Rewrites the units of the task as this version writes them where an earlier version wrote them (without
  // the mark of a scheduled run, and with the working folder for the guard's steps too), without stopping a
  // run that goes on: the service manager takes them at the next start.
  void UpdateEarlierUnits(const TRegisteredTaskData& task);
  // Writes or removes the task's units and tells the user manager, when one answers.
  HRESULT SyncUnits(const QString& taskPath, const QString& file, const TTaskDefinitionData* definition);
  int Systemctl(const QStringList& args, QByteArray& output) const;
  // Records the end of a child started by Run, if it has ended.
  void ReapChild(const QString& taskPath, const QString& file);

  TTaskStoreOptions FOptions;
  std::map<QString, TChildProcess> FChildren; // by lower-case task path
};

} // namespace sv
