#pragma once
// The logic of the scheduling wizard: it creates or edits one scheduled task that starts a program of the
// suite, with one trigger. A kind of task (TSvAction) decides the task's name, its user data, its program's
// arguments and whether the program page is shown. The wizard's values are plain data (TWizardValues); the
// form shows and edits them through IScheduleWizardUi, so that the whole way from choosing the task to
// registering it runs, and is tested, without a window.

#include "foundation/UserPrompt.h"
#include "mail-profile-backup/AdvancedSettings.h"
#include "mail-profile-backup/TaskSchedOptions.h"
#include "mail-profile-backup/WinTask.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace sv {

// ---- delays with a unit ---------------------------------------------------------------------------------

// The items of the unit boxes of the delays, in their order.
enum TDelayUnit { duHours, duMinutes, duSeconds };
QString DelayUnitText(TDelayUnit Unit);

// A delay as its edit shows it.
struct TDelayValue {
  int Value = 30;
  TDelayUnit Unit = duSeconds;
  int Max = 599;
  bool operator==(const TDelayValue&) const = default;
};

// The delay of Secs seconds in the unit that shows it: whole hours (up to a day) in hours, whole minutes (up
// to 719) in minutes, up to 599 seconds in seconds; a longer delay in the largest unit that holds it
// exactly, with a maximum raised to its value, so that showing and storing a task again never changes it.
TDelayValue SetTimeUnit(std::uint32_t Secs);
// What a unit box starts with when the user picks its unit.
TDelayValue UnitDefault(TDelayUnit Unit);
// 0 when the delay is not checked; else its value in seconds.
std::uint32_t GetSeconds(bool Checked, const TDelayValue& Delay);

// ---- day and month masks --------------------------------------------------------------------------------

// A day mask with bit 0 Sunday (the task's order) in the order Monday first (bit 0 Monday ... bit 6 Sunday),
// and back.
int MondayFirstDays(int Mask);
int SundayFirstDays(int Mask);

// ---- the wizard's values --------------------------------------------------------------------------------

// "Perform this task:", in the order of its choices.
enum TCycle { cyDaily, cyWeekly, cyMonthly, cyOneTime, cyLogon, cyWakeUp };
// The step page of a cycle: daily, weekly, monthly, one time, and the event page for both logon and wake-up.
int StepOfCycle(TCycle Cycle);
inline constexpr int UserStep = 5;

// The query of the default event trigger: the computer wakes up from sleep or hibernation.
QString DefaultWakeUpQuery();

// The schedule and account pages.
struct TSchedulePage {
  TCycle Cycle = cyDaily;
  bool Enabled = true;
  QString TriggerLabel;
  // The start that all date and time pickers show.
  QDate StartDate;
  QTime StartTime;
  // daily
  bool EveryDay = true;
  int Days = 2;
  // weekly
  int Weeks = 1;
  int DaysOfWeek = 2; // bit 0 Sunday ... bit 6 Saturday
  // monthly
  bool DayOfMonth = true;
  std::uint32_t MonthDays = 1; // bit 0 day 1 ... bit 30 day 31, bit 31 the last day
  int MonthStart = 1;          // bit 0 first week ... bit 4 last week
  int Weekdays = 1;            // bit 0 Monday ... bit 6 Sunday
  int Months = 0xFFF;
  // one time
  bool Random = false;
  TDelayValue RandomDelay;
  // logon and wake-up
  bool Activate = true;
  bool Delay = false;
  TDelayValue DelayValue;
  QString LogonUser; // the user of a logon trigger
  QString Query;     // the event query of a wake-up trigger
  // account
  QString Description;
  bool LoggedUser = true;
  QString User;
  QString Password;
  bool RunLevel = false;
  TAdvancedSettings AdvSet;
};

struct TWizardValues {
  QString ActionText;
  bool ShowProgPage = false;
  bool EditTaskList = false; // the task list can be edited (else it is read-only)
  QString JobName;
  QString WorkDir;
  QString Options; // the switches built from the program page, as shown
  TProgramPage Program;
  TSchedulePage Schedule;
};

// ---- what the wizard asks of its form -------------------------------------------------------------------

class IScheduleWizardUi {
 public:
  virtual ~IScheduleWizardUi() = default;
  virtual IUserPrompt& Prompt() = 0;
  // Shows the wizard's pages on Values; true when the user ended the last page with "Done", Values then
  // holding the choices.
  virtual bool ShowWizard(TWizardValues& Values) = 0;
  // Asks for one line of text; true for OK.
  virtual bool InputText(const QString& Title, const QString& Prompt, QString& Text) = 0;
  // The list of scheduled tasks whose program is Filter: a modal result, with the chosen task's position
  // (from 0) and trigger.
  virtual int SelectTask(const QString& Title, TWinTaskScheduler& Scheduler, const QString& Filter,
                         int& TaskNr, int& TrgNr) = 0;
  // The name and arguments of a starter task, the arguments editable; true for OK.
  virtual bool EditStarterArguments(const QString& Name, QString& Arguments) = 0;
  // Asks for a password; true for OK.
  virtual bool InputPassword(const QString& Title, const QString& Prompt, QString& Password) = 0;
};

// The text for a failed connection to the task scheduler; where no user manager runs, what is missing and
// what to do, with the code.
QString TaskSchedulerErrorText(HRESULT Status);

class TTaskScheduleWizard {
 public:
  explicit TTaskScheduleWizard(IScheduleWizardUi& Ui);

  // The scheduler the wizard works on; not owned.
  void InitTaskScheduler(TWinTaskScheduler* ATaskSchedule) { TaskSchedule = ATaskSchedule; }
  bool IsAvailable() const { return TaskSchedule != nullptr; }

  // Creates or edits a task. AIndex -1 makes a new task, -2 one from the task XML in the file ATask, 0 lets
  // the user choose one of the folder's tasks, n > 0 edits the task at position n - 1. Gives mrOk (ATaskNr
  // the task's position, ATrgNr its trigger), mrCancel, mrRetry (the account was refused: call again), or
  // the list's mrYes / mrNo.
  int Execute(int AIndex, int ATrgIndex, TSvAction ASvAction, const QString& APath, const QString& ATask,
              const QString& AOptions, int& ATaskNr, int& ATrgNr, bool Retry);
  int Execute(int AIndex, TSvAction ASvAction, const QString& APath, const QString& ATask,
              const QString& AOptions, int& ATaskNr, int& ATrgNr, bool Retry);
  int Execute(int AIndex, TSvAction ASvAction, const QString& APath, const QString& ATask,
              const QString& AOptions, bool Retry);

  // The position (from 1) of the first task whose user data is the kind's prefix, "-" and UserId, ignoring
  // case; 0 when there is none.
  int GetUserTask(TSvAction ASvAction, const QString& UserId);
  // Status, last and next run of the task at position AIndex (from 1); empty when there is none.
  QString GetStatus(int AIndex);
  void RunTask(int AIndex);
  void DeleteTask(int AIndex);
  // The names and positions (from 0) of the tasks that run the program AFilter.
  int GetActiveTasks(const QString& AFilter, std::vector<std::pair<QString, int>>& AList);
  // Removes one trigger of the task at AIndex (from 1) and registers the task again.
  int DeleteTrigger(int AIndex, int ATrgIndex);

  // The values the last run of the wizard showed.
  const TWizardValues& Values() const { return FValues; }
  // The schedule and advanced settings of a new run (Start as the start of every trigger).
  void SetDefaults(const QDateTime& Start);

  TWinTaskScheduler* TaskSchedule = nullptr;
  // What the wizard takes from its surroundings; tests set their own.
  QString ProgramPath;              // the program a new task runs (default: this one)
  QString UserName;                 // the account of a new task (default: this process's user)
  std::function<QDateTime()> Clock; // default: the system clock
  QString StarterName = QStringLiteral("Sorvane Backup Starter");
  QString ScheduleName = QStringLiteral("Sorvane Backup Schedule");

 private:
  IUserPrompt& Prompt() { return FUi.Prompt(); }
  QDateTime Now() const;
  TWinTaskFolder* Folder() const { return TaskSchedule->TaskFolder(); }
  // The name of the program a kind of task runs, for the question when no task uses it.
  QString KindProgramName(TSvAction Kind) const;
  // Loads the controls from the trigger; false for a trigger the wizard cannot edit.
  bool LoadTrigger(TWinTaskTrigger& Trigger, TDateTime Defined);
  // Writes the chosen trigger into the task.
  void StoreTrigger(TWinTask& Task, int& TrgIndex, TWinTaskTriggerType LoadedType, const QString& JobName,
                    int& ATrgNr);

  IScheduleWizardUi& FUi;
  TWizardValues FValues;
  // The settings of the loaded task that scheduled tasks here cannot keep, as the user is told of them.
  QStringList FDropped;
};

// The main window's way to schedule a mail profile: edits the profile's Mailkeep task, or makes it, and
// opens the wizard again while it asks for a retry. The profile is quoted as one argument where needed.
int ScheduleProfileTask(TTaskScheduleWizard& Wizard, const QString& Profile, const QString& StatusSwitches);

} // namespace sv
