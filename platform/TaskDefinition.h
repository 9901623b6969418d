#pragma once
// One scheduled task's definition as plain data, and its text form: the Task Scheduler's task XML, which the
// task store keeps as the source of truth. Durations and boundaries stay in the text forms of that XML (ISO
// 8601 durations such as PT30M, local date-times with an optional zone such as 2024-03-05T07:30:00+01:00);
// the layers above convert them. Enumerated items hold the Task Scheduler's numeric values.

#include <QList>
#include <QString>

#include <cstdint>

namespace sv {

// Numeric values of the Task Scheduler's enumerations, as they are kept in TTaskDefinitionData.
enum : int {
  TASK_TRIGGER_EVENT = 0,
  TASK_TRIGGER_TIME = 1,
  TASK_TRIGGER_DAILY = 2,
  TASK_TRIGGER_WEEKLY = 3,
  TASK_TRIGGER_MONTHLY = 4,
  TASK_TRIGGER_MONTHLYDOW = 5,
  TASK_TRIGGER_IDLE = 6,
  TASK_TRIGGER_REGISTRATION = 7,
  TASK_TRIGGER_BOOT = 8,
  TASK_TRIGGER_LOGON = 9,
  TASK_TRIGGER_SESSION_STATE_CHANGE = 11,
  TASK_TRIGGER_CUSTOM_TRIGGER_01 = 12,
};
enum : int {
  TASK_ACTION_EXEC = 0,
  TASK_ACTION_COM_HANDLER = 5,
  TASK_ACTION_SEND_EMAIL = 6,
  TASK_ACTION_SHOW_MESSAGE = 7
};
enum : int {
  TASK_LOGON_NONE = 0,
  TASK_LOGON_PASSWORD = 1,
  TASK_LOGON_S4U = 2,
  TASK_LOGON_INTERACTIVE_TOKEN = 3,
  TASK_LOGON_GROUP = 4,
  TASK_LOGON_SERVICE_ACCOUNT = 5,
  TASK_LOGON_INTERACTIVE_TOKEN_OR_PASSWORD = 6,
};
enum : int {
  TASK_INSTANCES_PARALLEL = 0,
  TASK_INSTANCES_QUEUE = 1,
  TASK_INSTANCES_IGNORE_NEW = 2,
  TASK_INSTANCES_STOP_EXISTING = 3
};

struct TTaskRepetitionData {
  QString Interval; // empty: no repetition
  QString Duration; // empty: indefinitely
  bool StopAtDurationEnd = false;
};

// A trigger; the items that do not belong to its type are kept but have no meaning.
struct TTaskTriggerData {
  int Type = TASK_TRIGGER_TIME;
  QString Id;
  bool Enabled = true;
  QString StartBoundary, EndBoundary, ExecutionTimeLimit;
  TTaskRepetitionData Repetition;
  QString Delay;       // event, boot, logon, registration and session-state triggers
  QString RandomDelay; // time and calendar triggers
  int DaysInterval = 1;
  int WeeksInterval = 1;
  int DaysOfWeek = 0;   // bit 0 Sunday .. bit 6 Saturday
  int WeeksOfMonth = 0; // bit 0 first .. bit 3 fourth week
  bool RunOnLastWeekOfMonth = false;
  std::uint32_t DaysOfMonth = 0; // bit 0 day 1 .. bit 30 day 31
  bool RunOnLastDayOfMonth = false;
  int MonthsOfYear = 0; // bit 0 January .. bit 11 December
  QString UserId;       // logon trigger: the user; empty is any user
  QString Subscription; // event trigger: the query
  int StateChange = 0;  // session-state trigger
};

struct TTaskActionData {
  int Type = TASK_ACTION_EXEC;
  QString Id;
  QString Path, Arguments, WorkingDirectory;                 // exec action
  QString ClassId, Data;                                     // COM handler
  QString Server, Subject, To, Cc, Bcc, ReplyTo, From, Body; // e-mail
  QString Title, MessageBody;                                // message
};

struct TTaskIdleData {
  QString IdleDuration = QStringLiteral("PT10M");
  QString WaitTimeout = QStringLiteral("PT1H");
  bool StopOnIdleEnd = true;
  bool RestartOnIdle = false;
};

struct TTaskSettingsData {
  bool AllowDemandStart = true;
  bool AllowHardTerminate = true;
  int Compatibility = 2;
  QString DeleteExpiredTaskAfter;
  bool DisallowStartIfOnBatteries = true;
  bool StopIfGoingOnBatteries = true;
  bool Enabled = true;
  QString ExecutionTimeLimit = QStringLiteral("PT72H");
  bool Hidden = false;
  int MultipleInstances = TASK_INSTANCES_IGNORE_NEW;
  int Priority = 7;
  int RestartCount = 0;
  QString RestartInterval;
  bool StartWhenAvailable = false;
  bool RunOnlyIfIdle = false;
  bool RunOnlyIfNetworkAvailable = false;
  bool WakeToRun = false;
  TTaskIdleData Idle;
};

struct TTaskPrincipalData {
  QString Id = QStringLiteral("Author");
  QString UserId, GroupId, DisplayName;
  int LogonType = TASK_LOGON_INTERACTIVE_TOKEN;
  int RunLevel = 0; // 0 least privilege, 1 highest
};

struct TTaskRegistrationData {
  QString Author, Description, Documentation, Date, Uri, Source, Version;
};

struct TTaskDefinitionData {
  TTaskRegistrationData RegistrationInfo;
  TTaskPrincipalData Principal;
  TTaskSettingsData Settings;
  QList<TTaskTriggerData> Triggers;
  QList<TTaskActionData> Actions;
  QString Data;
};

// The task XML of a definition (UTF-8 text with its declaration).
QString TaskDefinitionToXml(const TTaskDefinitionData& definition);

// Reads task XML. Elements the layer does not know are skipped; a text that is no task XML, or a value that
// does not fit its element, fails with a message naming the line.
bool TaskDefinitionFromXml(const QString& xml, TTaskDefinitionData& definition, QString& error);

} // namespace sv
