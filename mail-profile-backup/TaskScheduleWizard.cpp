/*
 * Carries a scheduled task from its stored definition into one set of wizard values and back
 * again. Execute finds or creates the task, loads it into FValues, has the form behind
 * IScheduleWizardUi edit them, then writes them into the definition and registers it. FValues and
 * FDropped are shared state: the values outlive a run, so that a retry can show them again, while
 * FDropped collects the settings to be switched off until one warning names them. Changes to a
 * registered task are made on the folder's own objects, so a run that ends without registering
 * refreshes the folder. The functions before the class convert delays and weekday masks.
 */
#include "mail-profile-backup/TaskScheduleWizard.h"

#include "foundation/FileErrors.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/SvUtils.h"
#include "platform/ChildProcess.h"
#include "platform/GetText.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace sv {

namespace {

// The full file name as a task keeps it: in double quotes when it holds a blank.
QString QuoteIfBlank(const QString& s) {
  // Quotes already in the text are not recognised: a quoted path with a blank would get a second
  // pair. Execute therefore runs DequoteText over a stored path before it comes here.
  return s.contains(u' ') ? u'"' + s + u'"' : s;
}

QString NameWithoutExt(const QString& file) {
  return RemoveExt(QFileInfo(file).fileName());
}

// Looks at the low 16 bits alone, so a plain code and the same code packed into an HRESULT match
// alike: 0x8007052E & 0xFFFF is 0x052E, which is 1326 and inside the range.
bool IsRetryCode(std::uint32_t code) {
  const std::uint32_t low = code & 0xFFFF;
  return (low >= 1326 && low <= 1332) || low == 87;
}

} // namespace

// ---- delays with a unit ---------------------------------------------------------------------------------

QString DelayUnitText(TDelayUnit Unit) {
  switch (Unit) {
  case duHours:
    return _("hour(s)");
  case duMinutes:
    return _("minute(s)");
  case duSeconds:
    return _("seconds(s)");
  }
  return {};
}

// Picks the unit in which the seconds come out whole, and the upper limit for the field. 7200
// gives 2 hours, 5400 gives 90 minutes, 90 gives 90 seconds, and 0 passes the first test as 0
// hours. 90000 is 25 hours, beyond both usual ranges, and falls through to the exact hours branch
// with 25 as its limit.
TDelayValue SetTimeUnit(std::uint32_t Secs) {
  TDelayValue d;
  if (Secs % 3600 == 0 && Secs / 3600 <= 24) {
    d = {int(Secs / 3600), duHours, 24};
  } else if (Secs % 60 != 0 && Secs < 1800) {
    d = {int(Secs), duSeconds, 599};
  } else if (Secs % 60 == 0 && Secs / 60 <= 719) {
    d = {int(Secs / 60), duMinutes, 719};
  } else if (Secs % 3600 == 0) {
    // Longer than the units' usual ranges: the largest unit that holds the value exactly.
    d = {int(Secs / 3600), duHours, int(Secs / 3600)};
  } else if (Secs % 60 == 0) {
    d = {int(Secs / 60), duMinutes, int(Secs / 60)};
  } else {
    d = {int(Secs), duSeconds, int(Secs)};
  }
  // The seconds branch accepts values up to 1799 with a limit of 599, so 1700 would lie outside
  // its own range; raising the limit to 1700 keeps the loaded value from being cut.
  d.Max = std::max(d.Max, d.Value);
  return d;
}

// The limits are those SetTimeUnit uses for values in the usual ranges, so a field keeps the same
// bounds whether its value was loaded or its unit newly chosen.
TDelayValue UnitDefault(TDelayUnit Unit) {
  switch (Unit) {
  case duHours:
    return {1, duHours, 24};
  case duMinutes:
    return {1, duMinutes, 719};
  case duSeconds:
    return {30, duSeconds, 599};
  }
  return {};
}

// An unticked delay is stored as 0, which LoadTrigger reads back as "no delay". Negative values
// count as 0, since the cast to unsigned would otherwise turn them into huge ones.
std::uint32_t GetSeconds(bool Checked, const TDelayValue& Delay) {
  if (!Checked) return 0;
  const std::uint32_t value = std::uint32_t(std::max(Delay.Value, 0));
  switch (Delay.Unit) {
  case duHours:
    return value * 3600;
  case duMinutes:
    return value * 60;
  case duSeconds:
    return value;
  }
  return value;
}

// ---- masks ----------------------------------------------------------------------------------------------

int MondayFirstDays(int Mask) {
  Mask &= 0x7F;
  return (Mask >> 1) | ((Mask & 1) << 6);
}

// The inverse of MondayFirstDays: 65 becomes 2 for Monday plus 1 for Sunday, which is 3. The 0x7E
// removes the bit that the shift pushes out of the week.
int SundayFirstDays(int Mask) {
  Mask &= 0x7F;
  return ((Mask << 1) & 0x7E) | ((Mask >> 6) & 1);
}

// The last two cycles share step 4, the table's only repeated entry. A value outside 0 to 5 is
// clamped first, so the table is not read past its ends.
int StepOfCycle(TCycle Cycle) {
  static constexpr int steps[] = {0, 1, 2, 3, 4, 4};
  return steps[std::clamp(int(Cycle), 0, 5)];
}

QString DefaultWakeUpQuery() {
  return QStringLiteral(
      "<QueryList><Query Id=\"0\" Path=\"System\"><Select Path=\"System\">*[System[Provider[@Name='Microsoft-"
      "Windows-Kernel-Power'] and (EventID=107 or EventID=507)]]</Select></Query></QueryList>");
}

// Codes without a case of their own show the system's text inside the connection message. Where
// the systemd explanation replaces that text, the code is added in hex, so that it can still be
// read from the message.
QString TaskSchedulerErrorText(HRESULT Status) {
  if (std::uint32_t(Status) == 0xA0001322u)
    return _("Windows Task Scheduler 2.0 is not available on Windows XP");
  QString reason = SystemErrorMessage(Status);
  // Scheduled tasks run on the user's own systemd service manager: where none runs, say so and how to get
  // one, rather than name a service the user cannot find.
  if (Status == SCHED_E_SERVICE_NOT_RUNNING)
    reason = _("No systemd user manager runs for this user, so nothing could start a scheduled task. Log in "
               "to a desktop session started by systemd, or keep a user manager running with \"loginctl "
               "enable-linger\", then try again") +
             Format(QStringLiteral(" (0x%.8x)"), {Status});
  return SafeFormat(_("Error on connecting to the task scheduler:\r\n%s"), {reason});
}

// ---- the wizard -----------------------------------------------------------------------------------------

TTaskScheduleWizard::TTaskScheduleWizard(IScheduleWizardUi& Ui) : FUi(Ui) {
  // Set once here because SetDefaults leaves the query alone; what ShowWizard puts into it stays
  // for later runs of the same wizard object.
  FValues.Schedule.Query = DefaultWakeUpQuery();
}

// Every start time and date comparison of the wizard takes its time from here, so setting Clock
// moves them all together.
QDateTime TTaskScheduleWizard::Now() const {
  return Clock ? Clock() : QDateTime::currentDateTime();
}

QString TTaskScheduleWizard::KindProgramName(TSvAction Kind) const {
  switch (Kind) {
  case TSvAction::paMailkeep:
    return QStringLiteral("Mailkeep");
  case TSvAction::paSchedule:
    return ScheduleName;
  case TSvAction::paStarter:
    return StarterName;
  default:
    return TaskProgramName.toString();
  }
}

// Puts a known state under the values of a task. Execute calls it before it reads the task, so
// that fields a trigger of one kind does not hold show these values. The cycle is not set here;
// Execute or LoadTrigger must do that afterwards.
void TTaskScheduleWizard::SetDefaults(const QDateTime& Start) {
  TSchedulePage& s = FValues.Schedule;
  s.Enabled = true;
  s.StartDate = Start.date();
  // Seconds are cut off: 14:05:48 becomes 14:05:00. StoreTrigger does the same when it writes the
  // start.
  s.StartTime = QTime(Start.time().hour(), Start.time().minute());
  s.EveryDay = true;
  s.Days = 2;
  s.AdvSet = DefaultAdvancedSettings(ToDateTime(Start));
  FValues.Program.ActErr = 0;
  s.RandomDelay = SetTimeUnit(30);
  s.Random = false;
  s.Activate = true;
  s.DelayValue = SetTimeUnit(30);
  s.Delay = false;
  s.Weeks = 1;
  // This mask begins with Sunday, so Monday is bit 1; Weekdays below begins with Monday, so the
  // same day is 1 there. The two must not be copied into each other without SundayFirstDays or
  // MondayFirstDays.
  s.DaysOfWeek = 2; // Monday
  s.DayOfMonth = true;
  s.MonthStart = 1;
  s.Weekdays = 1; // Monday
  s.LoggedUser = true;
  s.RunLevel = false;
  s.User = UserName.isEmpty() ? CurrentUserName() : UserName;
  s.LogonUser = s.User;
  // The values outlive a run, so a password typed for one task would otherwise be passed on when
  // the next one is registered.
  s.Password.clear();
  // Twelve bits set, one for each month.
  s.Months = 0xFFF;
}

// Returns false for a trigger the pages cannot show: a kind without a case here, such as an event,
// or a logon trigger that names no user. The schedule values may be partly filled by then, so the
// caller must give up the run. Settings that cannot be kept are added to FDropped, which the
// caller has to clear beforehand.
bool TTaskScheduleWizard::LoadTrigger(TWinTaskTrigger& Trigger, TDateTime Defined) {
  TSchedulePage& s = FValues.Schedule;
  s.Enabled = Trigger.Enabled();
  TDateTime start = Trigger.StartTime();
  bool hasStart = true;
  // A start below 1 counts as not set; StoreTrigger writes 0 for that. The page then shows the
  // current minute, and hasStart remembers that this date did not come from the trigger.
  if (start < 1) {
    const QDateTime now = Now();
    start = ToDateTime(now.date(), QTime(now.time().hour(), now.time().minute()));
    hasStart = false;
  }
  s.Activate = true;
  SplitDateTime(start, s.StartDate, s.StartTime);
  // Must run before the switch: the logon case inspects the expiry and repetition loaded here,
  // reports them and then clears them.
  LoadAdvancedTrigger(s.AdvSet, Trigger, ToDateTime(Now()), Defined);
  switch (Trigger.TriggerType()) {
  case TWinTaskTriggerType::ttTime:
    s.Cycle = cyOneTime;
    // Without a random delay the field shows 30 seconds with its box unticked, a usable value
    // should the user tick it; a stored 7200 shows as 2 hours, ticked.
    s.RandomDelay = SetTimeUnit(Trigger.RandomDelay() != 0 ? Trigger.RandomDelay() : 30);
    s.Random = Trigger.RandomDelay() != 0;
    return true;
  case TWinTaskTriggerType::ttDaily:
    s.Cycle = cyDaily;
    // An interval of 0 or 1 is shown as every day and leaves Days at its default of 2; an interval
    // of 3 selects the other choice with 3 days.
    s.EveryDay = Trigger.DaysInterval() <= 1;
    if (!s.EveryDay) s.Days = Trigger.DaysInterval();
    return true;
  case TWinTaskTriggerType::ttWeekly:
    s.Cycle = cyWeekly;
    s.Weeks = Trigger.WeeksInterval();
    s.DaysOfWeek = Trigger.DaysOfWeek() & 0x7F;
    // A weekly trigger without any day would never start, so Monday is taken; StoreTrigger falls
    // back in the same way.
    if (s.DaysOfWeek == 0) s.DaysOfWeek = 2;
    return true;
  case TWinTaskTriggerType::ttMonthly:
    s.Cycle = cyMonthly;
    s.DayOfMonth = true;
    s.MonthDays = Trigger.DaysOfMonth();
    s.Months = Trigger.MonthsOfYear();
    return true;
  case TWinTaskTriggerType::ttMonthlyDow:
    s.Cycle = cyMonthly;
    s.DayOfMonth = false;
    s.MonthStart = Trigger.WeeksOfMonth();
    // The trigger's mask begins with Sunday, the page's with Monday.
    s.Weekdays = MondayFirstDays(Trigger.DaysOfWeek());
    s.Months = Trigger.MonthsOfYear();
    return true;
  case TWinTaskTriggerType::ttLogon:
    if (Trigger.LogonUserId().isEmpty()) return false;
    s.Cycle = cyLogon;
    // A task starts at every logon at once: a delay, a later activation, an expiry or a repetition cannot be
    // kept.
    s.Activate = false;
    s.Delay = false;
    s.DelayValue = SetTimeUnit(Trigger.Delay() != 0 ? Trigger.Delay() : 30);
    if (Trigger.Delay() != 0) FDropped << _("a delay of the start after logon");
    if (hasStart && start > ToDateTime(Now()))
      FDropped << _("an activation of the start at logon on a later date");
    // Both settings are reported before they are cleared below; the other way round the user would
    // lose them without a word.
    if (s.AdvSet.UseEndDate) FDropped << _("an expiry of the start at logon");
    if (s.AdvSet.RepeatTask) FDropped << _("a repetition after logon");
    s.AdvSet.UseEndDate = false;
    s.AdvSet.RepeatTask = false;
    s.LogonUser = Trigger.LogonUserId();
    if (s.LogonUser.isEmpty()) s.LogonUser = s.User;
    return true;
  default:
    return false;
  }
}

// Writes the schedule values into the definition alone; nothing reaches the scheduler until the
// task is registered. A TrgIndex below 0 adds a trigger, and LoadedType tells whether an existing
// one can be kept. TrgIndex and ATrgNr come back as the position of the trigger that was written.
void TTaskScheduleWizard::StoreTrigger(TWinTask& Task, int& TrgIndex, TWinTaskTriggerType LoadedType,
                                       const QString& JobName, int& ATrgNr) {
  const TSchedulePage& s = FValues.Schedule;
  TWinTaskTriggerType type = TWinTaskTriggerType::ttDaily;
  switch (s.Cycle) {
  case cyDaily:
    type = TWinTaskTriggerType::ttDaily;
    break;
  case cyWeekly:
    type = TWinTaskTriggerType::ttWeekly;
    break;
  case cyMonthly:
    type = s.DayOfMonth ? TWinTaskTriggerType::ttMonthly : TWinTaskTriggerType::ttMonthlyDow;
    break;
  case cyOneTime:
    type = TWinTaskTriggerType::ttTime;
    break;
  case cyLogon:
    type = TWinTaskTriggerType::ttLogon;
    break;
  case cyWakeUp:
    type = TWinTaskTriggerType::ttEvent;
    break;
  }
  TWinTaskTrigger* trigger = nullptr;
  if (TrgIndex < 0) {
    trigger = Task.NewTrigger(type);
    TrgIndex = Task.TriggerCount() - 1;
  } else if (type != LoadedType) {
    // A trigger of another kind is replaced, not converted, and the new one goes to the end. With
    // three triggers and TrgIndex 0, two remain after the deletion, and the new one gets index 2.
    if (Task.DeleteTrigger(TrgIndex)) {
      trigger = Task.NewTrigger(type);
      TrgIndex = Task.TriggerCount() - 1;
    } else {
      Prompt().Error(SafeFormat(_("Could not delete trigger (%u)\r\nTask: "), {unsigned(TrgIndex)}) +
                     JobName);
      // The old trigger still has its old kind. The switch below asks the trigger for its type
      // rather than using the chosen one, so it sets only properties that fit.
      trigger = Task.Triggers(TrgIndex);
    }
  } else {
    trigger = Task.Triggers(TrgIndex);
  }
  try {
    // Set before the first setter that may throw, so the caller has the position even when an
    // error ends the block early.
    ATrgNr = TrgIndex;
    trigger->SetEnabled(s.Enabled);
    TDateTime start = ToDateTime(s.StartDate, QTime(s.StartTime.hour(), s.StartTime.minute()));
    switch (trigger->TriggerType()) {
    case TWinTaskTriggerType::ttEvent:
      trigger->SetSubscription(s.Query);
      // A start of 0 means no activation date; LoadTrigger recognises it by its value below 1.
      if (!s.Activate) start = 0;
      trigger->SetDelay(GetSeconds(s.Delay, s.DelayValue));
      break;
    case TWinTaskTriggerType::ttLogon:
      // It starts at every logon at once, with neither activation nor delay.
      trigger->SetLogonUserId(s.LogonUser);
      start = 0;
      trigger->SetDelay(0);
      break;
    case TWinTaskTriggerType::ttTime:
      trigger->SetRandomDelay(GetSeconds(s.Random, s.RandomDelay));
      break;
    case TWinTaskTriggerType::ttDaily:
      trigger->SetDaysInterval(std::int16_t(s.EveryDay ? 1 : s.Days));
      break;
    case TWinTaskTriggerType::ttWeekly:
      trigger->SetWeeksInterval(s.Weeks);
      trigger->SetDaysOfWeek((s.DaysOfWeek & 0x7F) != 0 ? s.DaysOfWeek & 0x7F : 2);
      break;
    case TWinTaskTriggerType::ttMonthly:
      // An empty mask would name no day, so the first bit is taken.
      trigger->SetDaysOfMonth(s.MonthDays != 0 ? s.MonthDays : 1);
      trigger->SetMonthsOfYear(s.Months & 0xFFF);
      break;
    case TWinTaskTriggerType::ttMonthlyDow: {
      trigger->SetWeeksOfMonth(s.MonthStart != 0 ? s.MonthStart : 1);
      // Back to the trigger's order, with Sunday first. The fallback 2 is therefore Monday,
      // although Monday is 1 on the page.
      const int days = SundayFirstDays(s.Weekdays);
      trigger->SetDaysOfWeek(days != 0 ? days : 2);
      trigger->SetMonthsOfYear(s.Months & 0xFFF);
      break;
    }
    default:
      break;
    }
    // Comes after the switch, because the event and logon cases may have set the start to 0.
    trigger->SetStartTime(start);
    // A copy, so that switching off expiry and repetition for a logon trigger leaves the wizard's
    // own values as they are.
    TAdvancedSettings advanced = s.AdvSet;
    if (trigger->TriggerType() == TWinTaskTriggerType::ttLogon)
      advanced.UseEndDate = advanced.RepeatTask = false;
    SaveAdvancedTrigger(advanced, *trigger, start);
  } catch (const ETaskSchedulerError& e) {
    Prompt().Error(_("Error setting trigger: ") + SystemErrorMessage(e.ErrorCode()) + QStringLiteral(" - ") +
                   e.Message());
  }
}

// AIndex above 0 is a task's position counted from 1, 0 lets the user choose, and a negative value
// makes a new task, with -2 taking its definition from the XML file named by ATask. ATaskNr and
// ATrgNr are counted from 0. The result is mrOk once registered, mrRetry when another attempt with
// the same values may help, and mrCancel, or mrYes and mrNo from the selection, otherwise.
int TTaskScheduleWizard::Execute(int AIndex, int ATrgIndex, TSvAction ASvAction, const QString& APath,
                                 const QString& ATask, const QString& AOptions, int& ATaskNr, int& ATrgNr,
                                 bool Retry) {
  int result = mrCancel;
  ATaskNr = 0;
  if (!IsAvailable()) {
    Prompt().Error(_("Scheduled tasks are not available on this computer!"));
    return result;
  }
  TWizardValues& v = FValues;
  TProgramPage& page = v.Program;
  page.FPath = AddPathDelimiter(APath);
  page.ActErr = 0;
  page.SvAction = ASvAction;
  // Starter and Mailkeep tasks have no program page; their arguments travel through args instead
  // of being built from the page.
  v.ShowProgPage = ASvAction != TSvAction::paStarter && ASvAction != TSvAction::paMailkeep;
  v.ActionText = SvActionText(ASvAction);
  const QString program = ProgramPath.isEmpty() ? QCoreApplication::applicationFilePath() : ProgramPath;

  QString jobName;
  QString args;
  int taskNr = -1;
  int trgIndex = -1;
  // Owns a definition made in this run, while task merely points to it or to one held by the
  // folder. An empty newTask thus means that a registered task is being edited and that giving up
  // needs a Refresh.
  std::unique_ptr<TWinTask> newTask;
  TWinTask* task = nullptr;
  const auto loadExisting = [&](int position, int trigger) {
    TWinRegisteredTask* registered = Folder()->Tasks(position);
    taskNr = position;
    jobName = registered->TaskName();
    task = &registered->Definition();
    // The wanted trigger is moved into the existing range: of two triggers, 5 selects index 1. A
    // task without triggers gives -1, which later means a new schedule.
    trgIndex = task->TriggerCount() > 0 ? std::clamp(trigger, 0, task->TriggerCount() - 1) : -1;
  };

  // Which task.
  if (AIndex > 0) {
    if (AIndex > Folder()->TaskCount()) return result;
    loadExisting(AIndex - 1, ATrgIndex);
  } else if (AIndex == 0) {
    int chosen = 0;
    int chosenTrigger = 0;
    const int answer =
        FUi.SelectTask(v.ActionText, *TaskSchedule, QFileInfo(program).fileName(), chosen, chosenTrigger);
    if (answer == mrOk && chosen >= 0 && chosen < Folder()->TaskCount()) {
      loadExisting(chosen, chosenTrigger);
      // The program page is not shown for this kind, so its arguments are asked for here, before
      // the wizard opens.
      if (ASvAction == TSvAction::paStarter) {
        TWinTaskAction* exec = nullptr;
        const int e = task->IndexOfNextExecAction(0);
        if (e >= 0) exec = task->Actions(e);
        args = exec != nullptr ? exec->Arguments() : QString();
        if (!FUi.EditStarterArguments(jobName, args)) {
          ATaskNr = chosen;
          ATrgNr = 0;
          return result;
        }
      }
    } else if (answer == mrNo) {
      if (ASvAction == TSvAction::paStarter) {
        Prompt().Error(SafeFormat(_("No scheduled tasks using %s found!"), {StarterName}));
        return mrNo;
      }
      if (!Prompt().Confirm(SafeFormat(_("No scheduled tasks using %s found!\r\nCreate new task?"),
                                       {KindProgramName(ASvAction)})))
        return mrCancel;
      // Leaves task empty, so the branch below creates one; any value but -2 makes it build the
      // definition itself instead of reading a file.
      AIndex = -1;
    } else if (answer == mrYes) {
      return mrYes;
    } else {
      ATaskNr = chosen;
      ATrgNr = 0;
      return result;
    }
  }
  v.EditTaskList = ASvAction != TSvAction::paSchedule && ASvAction != TSvAction::paStarter &&
                   ASvAction != TSvAction::paMailkeep;

  if (task == nullptr) {
    // A new task: its name and arguments by kind.
    QString name;
    switch (ASvAction) {
    case TSvAction::paMailkeep:
      name = QStringLiteral("Mailkeep-") + ATask;
      args = AOptions;
      break;
    case TSvAction::paStarter:
      name = QStringLiteral("Starter-") + ATask;
      args = AOptions;
      break;
    case TSvAction::paSchedule:
      name = QStringLiteral("Schedule-") + ATask;
      args = QuoteTaskItem(ATask) + u' ' + AOptions;
      break;
    case TSvAction::paBackup: {
      QString rest = ATask;
      QStringList items;
      QString first;
      // ReadNextQuotedItem takes one entry off rest in each round, so commas inside double quotes
      // do not split a name. Empty entries, as between two commas, are skipped. The first real one
      // names the task: a list that starts with docs.x gives "Backup-docs".
      while (!rest.trimmed().isEmpty()) {
        const QString item = ReadNextQuotedItem(rest, u',', u'"');
        if (item.isEmpty()) continue;
        if (first.isEmpty()) first = item;
        // An item for which no relative path comes back is kept as it was given.
        const QString relative = MakeRelativePath(page.FPath, item);
        items << QuoteTaskItem(relative.isEmpty() ? item : relative);
      }
      name = QStringLiteral("Backup-") + NameWithoutExt(first);
      args = items.join(u' ') + u' ' + AOptions;
      break;
    }
    case TSvAction::paRestore:
    case TSvAction::paCleanup:
    case TSvAction::paVerify: {
      const QString relative = MakeRelativePath(page.FPath, ATask);
      args = QuoteTaskItem(relative.isEmpty() ? ATask : relative) + u' ' + AOptions;
      name = SvActionPrefix[std::size_t(ASvAction)].toString() + u'-' + NameWithoutExt(ATask);
      break;
    }
    }
    // Brings the folder up to date first, so that the name is compared with the tasks that exist
    // now.
    TaskSchedule->Refresh();
    const bool askName = ASvAction != TSvAction::paStarter && ASvAction != TSvAction::paSchedule;
    bool asked = false;
    // Runs at most twice. If "Backup-docs" is free, the user is asked and may enter "Backup-mail";
    // that name is looked up in the second round and either taken or, if it exists, offered for
    // editing. Starter and Schedule tasks skip the question and keep the name built above.
    for (;;) {
      const int existing = Folder()->IndexOfTask(name);
      if (existing >= 0) {
        // A name taken by another task: editing it is offered, never replacing it unasked.
        if (!Prompt().Confirm(SafeFormat(_("Task \"%s\" already exists - edit?"), {name}))) return mrCancel;
        loadExisting(existing, 0);
        break;
      }
      if (!askName || asked) break;
      QString entered = name;
      for (;;) {
        if (!FUi.InputText(v.ActionText, _("Name of new scheduled task:"), entered)) return mrCancel;
        entered = entered.trimmed();
        if (!entered.isEmpty() && IsValidFileName(entered)) break;
        Prompt().Error(_("Task Scheduler") + QStringLiteral("\r\n") +
                       SafeFormat(_("\"%s\" contains invalid characters (%s)!"),
                                  {entered, QStringLiteral("* ? < > : \" / \\ |")}));
      }
      asked = true;
      // The same name, apart from upper and lower case, was found free a moment ago and needs no
      // second lookup; the user's spelling is kept.
      if (QString::compare(entered, name, Qt::CaseInsensitive) == 0) {
        name = entered;
        break;
      }
      name = entered; // looked up again: the user may have named another task
    }
    if (task == nullptr) {
      jobName = name;
      try {
        newTask = TaskSchedule->NewTask();
      } catch (const Exception& e) {
        Prompt().Error(_("Error creating new scheduled task!") + QStringLiteral("\r\n- ") + e.Message());
        return mrCancel;
      }
      task = newTask.get();
      trgIndex = -1;
      // The file supplies the whole definition, so description, user and action are not filled in
      // here, and its first trigger, if it has one, is the one to edit.
      if (AIndex == -2) {
        QFile file(ATask);
        try {
          if (!file.open(QIODevice::ReadOnly)) throw Exception(SystemErrorMessage(ERROR_FILE_NOT_FOUND));
          task->SetXmlText(QString::fromUtf8(file.readAll()));
        } catch (const Exception& e) {
          Prompt().Error(_("Error creating new scheduled task!") + QStringLiteral("\r\n- ") + e.Message());
          return mrCancel;
        }
        trgIndex = task->TriggerCount() > 0 ? 0 : -1;
      } else {
        const QString user = UserName.isEmpty() ? CurrentUserName() : UserName;
        task->SetDescription(_("This task was created by Sorvane Backup"));
        task->SetAuthor(user);
        task->SetUserId(user);
        task->SetDate(ToDateTime(Now()));
        TWinTaskAction* exec = task->NewAction(TWinTaskActionType::taExec);
        exec->SetPath(QuoteIfBlank(program));
        exec->SetWorkingDirectory({});
        exec->SetArguments(args);
      }
    }
    // A task created here, or found by its name, has to be loaded from its own definition; FValues
    // may still describe another one.
    Retry = false;
  }

  // The exec action the task runs.
  int execIndex = task->IndexOfNextExecAction(0);
  TWinTaskAction* exec =
      execIndex >= 0 ? task->Actions(execIndex) : task->NewAction(TWinTaskActionType::taExec);
  // The arguments of a task whose page is not shown are kept as they are.
  if (!v.ShowProgPage && args.isEmpty()) args = exec->Arguments();

  TWinTaskTriggerType loadedType = TWinTaskTriggerType::ttDaily;
  // On a retry this block is skipped, and the form shows what the user entered in the failed run,
  // password included. Otherwise the order matters: defaults first, then the task's values over
  // them.
  if (!Retry) {
    ResetProgramPage(page);
    SetDefaults(Now());
    v.JobName = jobName;
    TSchedulePage& s = v.Schedule;
    s.Description = task->Description();
    s.LoggedUser = task->LogonType() == TLogonType::ltToken || task->LogonType() == TLogonType::ltNone;
    s.RunLevel = task->HighestRunLevel();
    page.FTasks.clear();
    page.UserOptions.clear();
    v.WorkDir = DequoteText(exec->WorkingDirectory(), u'"');
    if (v.ShowProgPage) SetOptions(page, exec->Arguments());
    v.Options = BuildOptions(page, false).trimmed();
    if (!task->UserId().isEmpty()) s.User = task->UserId();
    s.LogonUser = s.User;
    TWinTaskSettings& settings = task->Settings();
    LoadAdvancedSettings(s.AdvSet, settings);
    if (settings.Compatibility() < TWinTaskCompatibility::tcVista)
      settings.SetCompatibility(OsCompatibility());
    // Collecting starts afresh here; LoadTrigger adds its own entries below, so the warning can
    // come only after it.
    FDropped.clear();
    if (s.AdvSet.WakeUp) FDropped << _("waking the computer to run the task");
    if (s.RunLevel) FDropped << _("running with highest privileges");
    // Such a task is turned into one of the current user that runs while logged on, and LogonUser
    // follows, so that a logon trigger does not keep the old name.
    if (!s.LoggedUser) {
      FDropped << _("running as a user with a stored password");
      s.LoggedUser = true;
      s.User = s.LogonUser = UserName.isEmpty() ? CurrentUserName() : UserName;
    }
    // Not offered by the forms, but held by tasks another program made.
    if (settings.RunOnlyIfIdle()) FDropped << _("starting only when the computer is idle");
    if (settings.MultipleInstances() != TMultipleInstances::miIgnoreNew)
      FDropped << _("a second run beside a running one");
    // Changed on the settings object itself, not in the wizard's values, since no page holds these
    // two. From here on, leaving without registering must refresh the folder.
    settings.SetRunOnlyIfIdle(false);
    settings.SetMultipleInstances(TMultipleInstances::miIgnoreNew);
    s.AdvSet.WakeUp = false;
    s.RunLevel = false;
    if (trgIndex < 0) {
      s.TriggerLabel = _("New schedule");
      s.Cycle = cyDaily;
    } else {
      s.TriggerLabel = OrdinalText(trgIndex + 1) + _("Schedule");
      TWinTaskTrigger* trigger = task->Triggers(trgIndex);
      loadedType = trigger->TriggerType();
      const QString typeText = trigger->TriggerTypeAsString();
      if (!LoadTrigger(*trigger, task->Date())) {
        ATaskNr = taskNr;
        ATrgNr = trgIndex;
        Prompt().Error(SafeFormat(_("The trigger mode \"%s\" is not supported by Sorvane Backup.\r\nPlease "
                                    "use the Windows Task Scheduler for editing!"),
                                  {typeText}));
        // The settings of the registered task were already altered above; reading the folder again
        // restores them.
        if (!newTask) Folder()->Refresh();
        return mrCancel;
      }
      s.TriggerLabel = OrdinalText(trgIndex + 1) + _("Schedule");
    }
    if (!FDropped.isEmpty())
      Prompt().Warning(
          _("This task holds settings that scheduled tasks on this computer cannot keep; they are "
            "switched off:") +
          QStringLiteral("\r\n- ") + FDropped.join(QStringLiteral("\r\n- ")));
  } else if (trgIndex >= 0) {
    // StoreTrigger needs the stored kind even when the values are not loaded again. After a failed
    // run the folder was refreshed, so a trigger whose kind the user changed has to be replaced
    // once more.
    loadedType = task->Triggers(trgIndex)->TriggerType();
  }
  ATaskNr = taskNr;
  ATrgNr = trgIndex;

  if (!FUi.ShowWizard(v)) {
    // Changes the wizard made to a registered task's objects are dropped.
    if (!newTask) Folder()->Refresh();
    return mrCancel;
  }

  // Into the definition.
  TSchedulePage& s = v.Schedule;
  task->SetDescription(s.Description);
  // The user data is the mark by which GetUserTask finds a task again, so for these three kinds it
  // must keep the form prefix, hyphen, ATask.
  const QString prefix = SvActionPrefix[std::size_t(page.SvAction)].toString();
  if (ASvAction == TSvAction::paSchedule || ASvAction == TSvAction::paStarter ||
      ASvAction == TSvAction::paMailkeep)
    task->SetUserData(prefix + u'-' + ATask);
  else
    task->SetUserData(prefix);
  task->SetLogonType(s.LoggedUser ? TLogonType::ltToken : TLogonType::ltPassword);
  task->SetHighestRunLevel(s.RunLevel);
  TWinTaskSettings& settings = task->Settings();
  SaveAdvancedSettings(s.AdvSet, settings);

  // The program: this program's folder, and this program where the action names none.
  const QString oldPath = DequoteText(exec->Path(), u'"');
  const QString programDir = QFileInfo(program).absolutePath();
  if (oldPath.isEmpty())
    exec->SetPath(QuoteIfBlank(program));
  else if (QString::compare(QFileInfo(oldPath).absolutePath(), programDir, Qt::CaseInsensitive) != 0)
    exec->SetPath(QuoteIfBlank(JoinPath(programDir, QFileInfo(oldPath).fileName())));
  exec->SetWorkingDirectory(QuoteIfBlank(v.WorkDir));
  if (ASvAction == TSvAction::paStarter || ASvAction == TSvAction::paMailkeep)
    exec->SetArguments(args);
  else
    exec->SetArguments(BuildTaskArguments(page));

  // Has to precede RegisterTask, which is given the finished definition.
  StoreTrigger(*task, trgIndex, loadedType, jobName, ATrgNr);

  const int position = Folder()->RegisterTask(jobName, *task, s.User, s.Password);
  if (position >= 0) {
    ATaskNr = position;
    return mrOk;
  }
  // Code and message are read before the Refresh below. FValues stays filled, so after mrRetry the
  // caller can call again with Retry set.
  const std::uint32_t code = Folder()->ErrorCode();
  result = IsRetryCode(code) ? mrRetry : mrCancel;
  Prompt().Error(_("Could not create or modify scheduled task!") + QStringLiteral("\r\n") +
                 SystemErrorMessage(HRESULT(code)) + QStringLiteral(" - ") + Folder()->ErrorMessage());
  if (!newTask) Folder()->Refresh();
  return result;
}

int TTaskScheduleWizard::Execute(int AIndex, TSvAction ASvAction, const QString& APath, const QString& ATask,
                                 const QString& AOptions, int& ATaskNr, int& ATrgNr, bool Retry) {
  return Execute(AIndex, 0, ASvAction, APath, ATask, AOptions, ATaskNr, ATrgNr, Retry);
}

int TTaskScheduleWizard::Execute(int AIndex, TSvAction ASvAction, const QString& APath, const QString& ATask,
                                 const QString& AOptions, bool Retry) {
  int taskNr = 0;
  int trgNr = 0;
  return Execute(AIndex, 0, ASvAction, APath, ATask, AOptions, taskNr, trgNr, Retry);
}

// Returns the first match counted from 1, so that the result fits Execute's AIndex and 0 is left
// for "none": a match at i = 0 gives 1.
int TTaskScheduleWizard::GetUserTask(TSvAction ASvAction, const QString& UserId) {
  if (!IsAvailable()) return 0;
  const QString data = SvActionPrefix[std::size_t(ASvAction)].toString() + u'-' + UserId;
  TWinTaskFolder* folder = Folder();
  for (int i = 0; i < folder->TaskCount(); ++i)
    if (QString::compare(folder->Tasks(i)->Definition().UserData(), data, Qt::CaseInsensitive) == 0)
      return i + 1;
  return 0;
}

// The position is counted from 1, as GetUserTask returns it; anything outside the folder gives an
// empty text.
QString TTaskScheduleWizard::GetStatus(int AIndex) {
  if (!IsAvailable() || AIndex < 1 || AIndex > Folder()->TaskCount()) return {};
  TWinRegisteredTask* task = Folder()->Tasks(AIndex - 1);
  return _("Status") + QStringLiteral(": ") + task->StatusAsString() + QStringLiteral("\r\n") +
         _("Last run time") + QStringLiteral(": ") + task->LastRunTimeAsString() + QStringLiteral("\r\n") +
         _("Next run time") + QStringLiteral(": ") + task->NextRunTimeAsString();
}

void TTaskScheduleWizard::RunTask(int AIndex) {
  if (!IsAvailable() || AIndex < 1 || AIndex > Folder()->TaskCount()) return;
  try {
    Folder()->Tasks(AIndex - 1)->Run();
  } catch (const ETaskSchedulerError& e) {
    Prompt().Error(e.Message());
  }
}

void TTaskScheduleWizard::DeleteTask(int AIndex) {
  if (!IsAvailable() || AIndex < 1 || AIndex > Folder()->TaskCount()) return;
  if (!Folder()->DeleteTask(Folder()->Tasks(AIndex - 1)->TaskName()))
    Prompt().Error(Folder()->ErrorMessage());
}

// The list receives positions counted from 0, so 1 must be added before one is passed to RunTask,
// DeleteTask or Execute.
int TTaskScheduleWizard::GetActiveTasks(const QString& AFilter, std::vector<std::pair<QString, int>>& AList) {
  AList.clear();
  if (!IsAvailable()) return 0;
  for (int i = 0; i < Folder()->TaskCount(); ++i)
    if (Folder()->Tasks(i)->IndexOfApp(AFilter) >= 0) AList.emplace_back(Folder()->Tasks(i)->TaskName(), i);
  return 0;
}

// AIndex is counted from 1 but ATrgIndex from 0, which is why the message adds 1. The trigger
// first leaves the definition in memory; the deletion takes effect when the task is registered
// again under its own name, and each way out after that without success refreshes the folder to
// bring the trigger back.
int TTaskScheduleWizard::DeleteTrigger(int AIndex, int ATrgIndex) {
  if (!IsAvailable() || AIndex < 1 || AIndex > Folder()->TaskCount()) return mrCancel;
  TWinRegisteredTask* registered = Folder()->Tasks(AIndex - 1);
  TWinTask& task = registered->Definition();
  if (ATrgIndex < 0 || ATrgIndex >= task.TriggerCount() || !task.DeleteTrigger(ATrgIndex)) {
    Prompt().Error(SafeFormat(_("Error deleting schedule %u"), {unsigned(ATrgIndex + 1)}));
    return mrCancel;
  }
  QString password;
  // A task with token logon is registered with an empty password; the others need one, and
  // declining ends the deletion.
  if (task.LogonType() != TLogonType::ltToken &&
      !FUi.InputPassword(registered->TaskName(), _("To change this scheduled task requires a password!"),
                         password)) {
    Folder()->Refresh();
    return mrCancel;
  }
  const QString name = registered->TaskName();
  if (Folder()->RegisterTask(name, task, task.UserId(), password) >= 0) return mrOk;
  const std::uint32_t code = Folder()->ErrorCode();
  const std::uint32_t low = code & 0xFFFF;
  int result = mrCancel;
  // Narrower than IsRetryCode: code 87 leads to mrCancel here, as another password prompt is the
  // only thing a repeat could change.
  if (low >= 1326 && low <= 1332) {
    Prompt().Error(SystemErrorMessage(HRESULT(code)) + QStringLiteral("\r\n") +
                   _("Could not create or modify scheduled task!"));
    result = mrRetry;
  } else {
    Prompt().Error(SystemErrorMessage(HRESULT(code)) + QStringLiteral(" - \"") + Folder()->ErrorMessage() +
                   u'"');
  }
  Folder()->Refresh();
  return result;
}

// Edits the profile's task if there is one and creates it otherwise. StatusSwitches matter for a
// new task; one found by its position keeps the arguments it has.
int ScheduleProfileTask(TTaskScheduleWizard& Wizard, const QString& Profile, const QString& StatusSwitches) {
  int result = mrCancel;
  do {
    int position = Wizard.GetUserTask(TSvAction::paMailkeep, Profile);
    // GetUserTask reports "none" as 0, but for Execute 0 would open the task selection; -1 asks
    // for a new task.
    if (position == 0) position = -1;
    // Retry stays false, so each round looks the task up again and loads the form anew.
    result = Wizard.Execute(position, TSvAction::paMailkeep, {}, Profile,
                            CmdNameAndOptions(Profile, StatusSwitches), false);
  } while (result == mrRetry);
  return result;
}

} // namespace sv
