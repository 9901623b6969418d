#pragma once
// The scheduled-task object layer Mailkeep uses to create, edit, run and remove the task that starts it for a
// mail profile: the scheduler service, one task folder with its registered tasks and subfolders, task
// definitions with their settings, triggers and actions, the enumerations with the values the task service
// uses, their display texts, and the conversions between the service's ISO 8601 texts and the layer's
// date-times (TDateTime, local time) and second counts.
//
// The objects work on an ITaskService (platform/TaskService.h): a store of task XML that drives systemd user
// timers, or an in-memory service in tests. A definition's objects change the definition at once; the
// service sees the change when the task is registered.

#include "foundation/FileTimes.h"
#include "platform/Exceptions.h"
#include "platform/TaskService.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace sv {

enum class TWinTaskStatus { tsUnknown, tsReady, tsQueued, tsRunning, tsDisabled };
enum class TWinTaskCompatibility { tcAT, tcXP, tcVista, tcWin7, tcWin10 };
enum class TMultipleInstances { miParallel, miQueue, miIgnoreNew, miStopExisting };
enum class TWinTaskActionType { taExec, taCom, taMail, taMessage };
enum class TWinTaskTriggerType {
  ttEvent,
  ttTime,
  ttDaily,
  ttWeekly,
  ttMonthly,
  ttMonthlyDow,
  ttIdle,
  ttRegistration,
  ttBoot,
  ttLogon,
  ttSessionStateChange,
  ttCustom
};
enum class TLogonType { ltNone, ltPassword, ltS4U, ltToken, ltGroup, ltService, ltTokenPassword };
// The thread priorities of the class library, as a task's priority.
enum class TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// The values each member is written as, and how a value read maps back.
int WinTaskValue(TWinTaskCompatibility v);
int WinTaskValue(TMultipleInstances v);
int WinTaskValue(TWinTaskActionType v);
int WinTaskValue(TWinTaskTriggerType v);
int WinTaskValue(TLogonType v);
int WinTaskValue(TThreadPriority v);
TWinTaskStatus WinTaskStatusOf(int state);
TWinTaskCompatibility WinTaskCompatibilityOf(int value);
TMultipleInstances MultipleInstancesOf(int value);
TWinTaskActionType WinTaskActionTypeOf(int value);
TWinTaskTriggerType WinTaskTriggerTypeOf(int value);
TLogonType LogonTypeOf(int value);
TThreadPriority TaskPriorityOf(int value);

// Display texts (translated).
QString WinTaskStatusText(TWinTaskStatus v);
QString WinTaskActionTypeText(TWinTaskActionType v);
QString WinTaskTriggerTypeText(TWinTaskTriggerType v);
QString WinTaskCompatibilityText(TWinTaskCompatibility v);
// "First" .. "Fourth", "Last" for 0 .. 4.
QString WeekOfMonthText(int index);

// A failed call of the task service, with its HRESULT.
class ETaskSchedulerError : public Exception {
 public:
  explicit ETaskSchedulerError(HRESULT code);
  // With what the service found wrong, in words, before the code's own text.
  ETaskSchedulerError(HRESULT code, const QString& detail);
  HRESULT ErrorCode() const noexcept { return FCode; }

 private:
  HRESULT FCode;
};

// ---- helpers --------------------------------------------------------------------------------------------

// The local date and time of day of a TDateTime (days since 1899-12-30, the time as the fraction), and back.
// A QDateTime is taken in local time; an invalid one gives 0.
void SplitDateTime(TDateTime value, QDate& date, QTime& time);
TDateTime ToDateTime(QDate date, QTime time);
TDateTime ToDateTime(const QDateTime& dt);

// Takes the first run of digits of s (its value modulo 65536) and deletes s up to its end; 0 and s emptied
// when there is none.
std::uint16_t ReadNextNumber(QString& s);
// SafeFormat of singular for n = 1, else of plural, with n as the argument.
QString FormatPlural(const QString& singular, const QString& plural, unsigned n);
// A task date-time text as local time: year, month, day, hour, minute and second in that order; a zone
// suffix (Z, +hh:mm, -hh:mm) is applied and sets hasZone. 0 and false for an empty or invalid text.
TDateTime IsoToDateTime(const QString& s, bool& hasZone);
TDateTime IsoStrToDateTime(const QString& s);
// The local date-time as 2024-03-05T07:30:00; withZone appends the offset valid at that date ("Z" or
// +hh:mm / -hh:mm). Empty below 1.
QString DateTimeToIso(TDateTime value, bool withZone);
// The suite's date and time with seconds (TimeStampText); empty before the year 2000.
QString DateTimeToText(TDateTime value);
TWinTaskCompatibility OsCompatibility();
// Seconds of an ISO 8601 duration (P2D, PT1H30M, P1DT12H ...), 0 for an empty or invalid text.
std::uint32_t IsoDurationToSecs(const QString& s);
// The duration text of secs (P1DT1H for 90000); empty for 0.
QString SecsToIsoDuration(std::uint32_t secs);
// A path read from a task: the text in double quotes when it begins with one, else unchanged; a text in
// doubled quotes keeps one pair.
QString DequoteText(const QString& s, QChar quote);
// The state of a service: 4 running, 1 stopped, 0 when it cannot be read. The only service known is
// "schedule", the task scheduler of this user.
std::uint8_t GetServiceState(const QString& machineName, const QString& serviceName);

// Text helpers of trigger descriptions.
QString DaysOfWeekText(int mask);
QString WeeksOfMonthText(int mask);
QString DaysOfMonthText(std::uint32_t mask);
QString MonthsText(int mask);
QString IntervalText(std::uint32_t secs);
QString TimeText(TDateTime value);
// A span of time in its largest whole unit: "30 minutes", "1 day", "90 seconds".
QString SpanText(std::uint32_t secs);

// ---- task definitions -----------------------------------------------------------------------------------

// A definition as the objects below share it: items are held by reference so that a trigger or action object
// stays attached to its item while others are added or removed.
struct TTaskDefinitionObject {
  TTaskDefinitionData Data; // its Triggers and Actions stay empty; the live items are below
  std::vector<std::shared_ptr<TTaskTriggerData>> Triggers;
  std::vector<std::shared_ptr<TTaskActionData>> Actions;

  explicit TTaskDefinitionObject(const TTaskDefinitionData& data);
  TTaskDefinitionData ToData() const;
};

class TWinTask;

class TWinTaskIdleSettings {
 public:
  explicit TWinTaskIdleSettings(std::shared_ptr<TTaskDefinitionObject> definition);
  std::uint32_t IdleDuration() const;
  void SetIdleDuration(std::uint32_t secs);
  std::uint32_t WaitTimeout() const;
  void SetWaitTimeout(std::uint32_t secs);
  bool RestartOnIdle() const;
  void SetRestartOnIdle(bool value);
  bool StopOnIdleEnd() const;
  void SetStopOnIdleEnd(bool value);

 private:
  TTaskIdleData& Idle() const { return pIdleSettings->Data.Settings.Idle; }
  std::shared_ptr<TTaskDefinitionObject> pIdleSettings;
};

class TWinTaskSettings {
 public:
  explicit TWinTaskSettings(std::shared_ptr<TTaskDefinitionObject> definition);

  bool AllowDemandStart() const { return S().AllowDemandStart; }
  void SetAllowDemandStart(bool v) { S().AllowDemandStart = v; }
  bool AllowHardTerminate() const { return S().AllowHardTerminate; }
  void SetAllowHardTerminate(bool v) { S().AllowHardTerminate = v; }
  TWinTaskCompatibility Compatibility() const;
  void SetCompatibility(TWinTaskCompatibility v);
  int DeleteExpiredTaskAfter() const; // hours; -1 when not set
  void SetDeleteExpiredTaskAfter(int hours);
  bool DisallowOnBatteries() const { return S().DisallowStartIfOnBatteries; }
  void SetDisallowOnBatteries(bool v) { S().DisallowStartIfOnBatteries = v; }
  std::uint32_t ExecutionTimeLimit() const; // hours; 0 is no limit
  void SetExecutionTimeLimit(std::uint32_t hours);
  bool Hidden() const { return S().Hidden; }
  void SetHidden(bool v) { S().Hidden = v; }
  TWinTaskIdleSettings& IdleSettings() { return FIdleSettings; }
  TMultipleInstances MultipleInstances() const;
  void SetMultipleInstances(TMultipleInstances v);
  TThreadPriority Priority() const;
  void SetPriority(TThreadPriority v);
  std::uint32_t RestartCount() const;
  void SetRestartCount(std::uint32_t v);
  std::uint32_t RestartInterval() const; // minutes
  void SetRestartInterval(std::uint32_t minutes);
  bool RunIfMissed() const { return S().StartWhenAvailable; }
  void SetRunIfMissed(bool v) { S().StartWhenAvailable = v; }
  bool RunOnlyIfIdle() const { return S().RunOnlyIfIdle; }
  void SetRunOnlyIfIdle(bool v) { S().RunOnlyIfIdle = v; }
  bool RunOnlyIfNetwork() const { return S().RunOnlyIfNetworkAvailable; }
  void SetRunOnlyIfNetwork(bool v) { S().RunOnlyIfNetworkAvailable = v; }
  bool StopOnBatteries() const { return S().StopIfGoingOnBatteries; }
  void SetStopOnBatteries(bool v) { S().StopIfGoingOnBatteries = v; }
  bool WakeToRun() const { return S().WakeToRun; }
  void SetWakeToRun(bool v) { S().WakeToRun = v; }

 private:
  TTaskSettingsData& S() const { return pSettings->Data.Settings; }
  std::shared_ptr<TTaskDefinitionObject> pSettings;
  TWinTaskIdleSettings FIdleSettings;
};

class TWinTaskTriggers;

class TWinTaskTrigger {
 public:
  explicit TWinTaskTrigger(TWinTaskTriggers* collection) : FCollection(collection) {}

  // Attaches the item: keeps it, caches its type and takes UseTimeZone from its start boundary.
  void SetTaskTrigger(std::shared_ptr<TTaskTriggerData> value);
  const std::shared_ptr<TTaskTriggerData>& TaskTrigger() const { return pTrigger; }
  // StartTime := now, LogonUserId := userId.
  void SetToDefault(const QString& userId);

  TWinTaskTriggerType TriggerType() const;
  QString TriggerTypeAsString() const;
  QString TriggerString() const;
  bool Enabled() const { return pTrigger->Enabled; }
  void SetEnabled(bool v) { pTrigger->Enabled = v; }
  QString Id() const { return pTrigger->Id; }
  void SetId(const QString& v) { pTrigger->Id = v; }
  bool UseTimeZone() const { return FTimeZone; }
  void SetUseTimeZone(bool v) { FTimeZone = v; }
  TDateTime StartTime() const;
  void SetStartTime(TDateTime v);
  QString StartTimeBoundary() const { return pTrigger->StartBoundary; }
  TDateTime EndTime() const;
  void SetEndTime(TDateTime v);
  std::uint32_t ExecutionTimeLimit() const;
  void SetExecutionTimeLimit(std::uint32_t secs);
  std::uint32_t Interval() const;
  void SetInterval(std::uint32_t secs);
  std::uint32_t Duration() const;
  void SetDuration(std::uint32_t secs);
  bool StopAtDurationEnd() const { return pTrigger->Repetition.StopAtDurationEnd; }
  void SetStopAtDurationEnd(bool v) { pTrigger->Repetition.StopAtDurationEnd = v; }
  std::uint32_t Delay() const;
  void SetDelay(std::uint32_t secs);
  std::uint32_t RandomDelay() const;
  void SetRandomDelay(std::uint32_t secs);
  std::int16_t DaysInterval() const;
  void SetDaysInterval(std::int16_t v);
  int WeeksInterval() const;
  void SetWeeksInterval(int v);
  int DaysOfWeek() const;
  void SetDaysOfWeek(int v);
  int WeeksOfMonth() const;
  void SetWeeksOfMonth(int v);
  // Bit 31 is the last day of the month.
  std::uint32_t DaysOfMonth() const;
  void SetDaysOfMonth(std::uint32_t v);
  int MonthsOfYear() const;
  void SetMonthsOfYear(int v);
  bool RunOnLastDayOfMonth() const;
  void SetRunOnLastDayOfMonth(bool v);
  bool RunOnLastWeekOfMonth() const;
  void SetRunOnLastWeekOfMonth(bool v);
  QString LogonUserId() const;
  void SetLogonUserId(const QString& v);
  QString Subscription() const;
  void SetSubscription(const QString& v);

 private:
  bool Is(std::initializer_list<TWinTaskTriggerType> types) const;

  TWinTaskTriggers* FCollection;
  std::shared_ptr<TTaskTriggerData> pTrigger;
  TWinTaskTriggerType FTriggerType = TWinTaskTriggerType::ttCustom;
  bool FTimeZone = false;
  int FTimeOffset = 0;
};

class TWinTaskTriggers {
 public:
  explicit TWinTaskTriggers(TWinTask* task) : FTask(task) {}
  TWinTaskTrigger* New(TWinTaskTriggerType type);
  TWinTaskTrigger* Add(std::shared_ptr<TTaskTriggerData> trigger);
  void ClearAll();
  void Remove(int index);
  // Empties the collection alone, leaving the definition as it is.
  void Clear() { FItems.clear(); }
  int Count() const { return int(FItems.size()); }
  TWinTaskTrigger* Items(int index) const { return FItems.at(std::size_t(index)).get(); }

 private:
  TWinTask* FTask;
  std::vector<std::unique_ptr<TWinTaskTrigger>> FItems;
};

class TWinTaskAction {
 public:
  void SetTaskAction(std::shared_ptr<TTaskActionData> value);
  const std::shared_ptr<TTaskActionData>& TaskAction() const { return pAction; }
  TWinTaskActionType ActionType() const;
  QString ActionTypeAsString() const;
  QString Id() const { return pAction->Id; }
  void SetId(const QString& v) { pAction->Id = v; }
  // Exec actions only; raise on others.
  QString Path() const;
  void SetPath(const QString& v);
  QString Arguments() const;
  void SetArguments(const QString& v);
  QString WorkingDirectory() const;
  void SetWorkingDirectory(const QString& v);

 private:
  TTaskActionData& Exec() const;
  std::shared_ptr<TTaskActionData> pAction;
  TWinTaskActionType FActionType = TWinTaskActionType::taExec;
};

class TWinTaskActions {
 public:
  explicit TWinTaskActions(TWinTask* task) : FTask(task) {}
  TWinTaskAction* New(TWinTaskActionType type);
  TWinTaskAction* Add(std::shared_ptr<TTaskActionData> action);
  void ClearAll();
  void Remove(int index);
  void Clear() { FItems.clear(); }
  int Count() const { return int(FItems.size()); }
  TWinTaskAction* Items(int index) const { return FItems.at(std::size_t(index)).get(); }

 private:
  TWinTask* FTask;
  std::vector<std::unique_ptr<TWinTaskAction>> FItems;
};

class TWinTask {
 public:
  explicit TWinTask(const TTaskDefinitionData& definition);
  TWinTask(const TWinTask&) = delete;
  TWinTask& operator=(const TWinTask&) = delete;

  // Rebuilds both collections from the definition.
  void Refresh();
  TWinTaskAction* NewAction(TWinTaskActionType type);
  bool DeleteAction(int index);
  TWinTaskTrigger* NewTrigger(TWinTaskTriggerType type);
  bool DeleteTrigger(int index);
  int IndexOfApp(const QString& appFilter);
  int IndexOfNextExecAction(int fromIndex);

  QString Author() const { return R().Author; }
  void SetAuthor(const QString& v) { R().Author = v; }
  QString Description() const { return R().Description; }
  void SetDescription(const QString& v) { R().Description = v; }
  QString Documentation() const { return R().Documentation; }
  void SetDocumentation(const QString& v) { R().Documentation = v; }
  TDateTime Date() const;
  void SetDate(TDateTime v);
  QString DateAsString() const;
  QString DisplayName() const { return P().DisplayName; }
  void SetDisplayName(const QString& v) { P().DisplayName = v; }
  QString GroupId() const { return P().GroupId; }
  void SetGroupId(const QString& v) { P().GroupId = v; }
  QString Id() const { return P().Id; }
  void SetId(const QString& v) { P().Id = v; }
  QString UserId() const { return P().UserId; }
  void SetUserId(const QString& v) { P().UserId = v; }
  TLogonType LogonType() const { return LogonTypeOf(P().LogonType); }
  void SetLogonType(TLogonType v) { P().LogonType = WinTaskValue(v); }
  bool HighestRunLevel() const { return P().RunLevel == 1; }
  void SetHighestRunLevel(bool v) { P().RunLevel = v ? 1 : 0; }
  QString UserData() const { return pDefinition->Data.Data; }
  void SetUserData(const QString& v) { pDefinition->Data.Data = v; }
  QString XmlText() const;
  // Replaces the definition by the XML and refreshes; raises for text that is no task XML.
  void SetXmlText(const QString& xml);
  QString CompatibilityAsString() const;
  TWinTaskSettings& Settings() { return FSettings; }
  int SelectedAction() const { return FSelectedAction; }
  int ActionCount() const { return FActions.Count(); }
  int TriggerCount() const { return FTriggers.Count(); }
  TWinTaskAction* Actions(int index) const { return FActions.Items(index); }
  TWinTaskTrigger* Triggers(int index) const { return FTriggers.Items(index); }

  // The definition as the service registers it.
  TTaskDefinitionData Definition() const { return pDefinition->ToData(); }
  TTaskDefinitionObject& DefinitionObject() { return *pDefinition; }

 private:
  TTaskRegistrationData& R() const { return pDefinition->Data.RegistrationInfo; }
  TTaskPrincipalData& P() const { return pDefinition->Data.Principal; }

  std::shared_ptr<TTaskDefinitionObject> pDefinition;
  TWinTaskActions FActions;
  int FSelectedAction = -1;
  TWinTaskTriggers FTriggers;
  TWinTaskSettings FSettings;
};

// ---- service, folders, registered tasks -----------------------------------------------------------------

class TWinRegisteredTask {
 public:
  TWinRegisteredTask(std::shared_ptr<ITaskService> service, const TRegisteredTaskData& task);

  void Refresh();
  void Run();
  void Stop();
  int IndexOfApp(const QString& appFilter) { return FTask->IndexOfApp(appFilter); }

  QString TaskName() const { return FTaskName; }
  int TaskIndex() const { return FIndex; }
  void SetTaskIndex(int v) { FIndex = v; }
  TWinTask& Definition() { return *FTask; }
  bool Enabled() const;
  void SetEnabled(bool v);
  int LastResult() const;
  // What the last result means where the system text of its code does not say it (a program's exit code,
  // the reason a run was refused or stopped); empty otherwise.
  QString LastResultText() const;
  TDateTime LastRunTime() const;
  TDateTime NextRunTime() const;
  QString LastRunTimeAsString() const { return DateTimeToText(LastRunTime()); }
  QString NextRunTimeAsString() const { return DateTimeToText(NextRunTime()); }
  int NumberOfMissedRuns() const;
  QString Path() const { return DequoteText(FData.Path, u'"'); }
  TWinTaskStatus Status() const;
  QString StatusAsString() const { return WinTaskStatusText(Status()); }
  QString Xml() const { return FData.Xml; }
  // Everything the getters above tell of the task's runs, asked of the service once (each getter asks anew).
  TTaskRunState RunState() const;

 private:
  std::shared_ptr<ITaskService> pRegisteredTask;
  TRegisteredTaskData FData;
  QString FTaskName;
  int FIndex = -1;
  std::unique_ptr<TWinTask> FTask;
};

class TWinTaskSubFolder {
 public:
  TWinTaskSubFolder(const QString& name, const QString& path) : FName(name), FPath(path) {}
  QString Name() const { return FName; }
  QString Path() const { return FPath; }

 private:
  QString FName, FPath;
};

class TWinTaskFolder {
 public:
  TWinTaskFolder(std::shared_ptr<ITaskService> service, const QString& path);

  HRESULT Refresh();
  int IndexOfTask(const QString& taskName) const;
  int IndexOfFolder(const QString& folderName) const;
  int RegisterTask(const QString& taskName, const TWinTask& task, const QString& userName,
                   const QString& password);
  bool DeleteTask(const QString& taskName);
  int CreateFolder(const QString& name);
  bool DeleteFolder(const QString& name);

  std::uint32_t ErrorCode() const { return FErrorCode; }
  QString ErrorMessage() const { return FErrMsg; }
  QString FolderName() const;
  QString FolderPath() const { return FPath; }
  // The counts are those of the lists.
  int FolderCount() const { return int(FFolders.size()); }
  int TaskCount() const { return int(FTasks.size()); }
  int NumberOfTasks() const { return TaskCount(); }
  TWinRegisteredTask* Tasks(int index) const { return FTasks.at(std::size_t(index)).get(); }
  TWinTaskSubFolder* Folders(int index) const { return FFolders.at(std::size_t(index)).get(); }
  // Records a failure as ErrorCode and ErrorMessage.
  void SetError(HRESULT code);

 private:
  void ClearError();

  std::shared_ptr<ITaskService> pRootFolder;
  QString FPath;
  std::vector<std::unique_ptr<TWinRegisteredTask>> FTasks;
  std::vector<std::unique_ptr<TWinTaskSubFolder>> FFolders;
  QString FErrMsg;
  std::uint32_t FErrorCode = 0;
};

class TWinTaskScheduler {
 public:
  explicit TWinTaskScheduler(std::shared_ptr<ITaskService> service);

  HRESULT Init();
  static bool IsRunning(ITaskService& service);
  // (Re)opens the folder of Path. The folder object always exists afterwards: after a failure it is empty
  // and carries the error.
  HRESULT Refresh();
  std::unique_ptr<TWinTask> NewTask();

  QString Path() const { return FFolder; }
  HRESULT SetPath(const QString& path);
  TWinTaskFolder* TaskFolder() const { return FTaskFolder.get(); }
  HRESULT Result() const { return FResult; }
  const std::shared_ptr<ITaskService>& Service() const { return pService; }

 private:
  std::shared_ptr<ITaskService> pService;
  QString FFolder = QStringLiteral("\\");
  std::unique_ptr<TWinTaskFolder> FTaskFolder;
  HRESULT FResult = S_OK;
};

// Makes the scheduler object on the service (the user's task store when none is given). Without a user
// manager that starts tasks, no object is made and the result is SCHED_E_SERVICE_NOT_RUNNING.
HRESULT InitTaskScheduler(std::unique_ptr<TWinTaskScheduler>& scheduler,
                          std::shared_ptr<ITaskService> service = nullptr);

} // namespace sv
