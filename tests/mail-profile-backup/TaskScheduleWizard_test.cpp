/*
 * Exercises the schedule wizard from the typed task name to the stored task, first its delay,
 * day-mask and error-text helpers alone, then whole runs of Execute on a task store in a temporary
 * folder. The fixture builds service, scheduler and wizard on each other, and a scripted form
 * stands in for the dialogs. A wizard test sets the answers, calls Execute, then checks the return
 * code, the folder, the stored data and the recorded messages. Task positions given to the wizard
 * count from one, with 0 for the task list, -1 for a new task and -2 for a task XML file; the task
 * and trigger numbers it hands back count from zero. A fixed clock and a replaced systemctl call
 * keep results independent of the machine's time and user manager.
 */
#include "mail-profile-backup/TaskScheduleWizard.h"

#include "mail-profile-backup/MkCommandLine.h"
#include "platform/ChildProcess.h"
#include "platform/TaskUnits.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <deque>
#include <optional>

// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the global
// namespace beside QString and not in sv. Without it a failed comparison would not show the text
// in quotes.
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace sv {
namespace {

// The wizard's form, answered from a script: names typed into the name question (nullopt cancels), what the
// user does on the pages, and the list dialog's answer.
class TScriptedWizardUi : public IScheduleWizardUi {
 public:
  TScriptedPrompt Messages;
  // Answers are taken from the front, one for each name question. An empty queue accepts the
  // proposed name as it stands, so a test that does not care about names leaves it alone.
  std::deque<std::optional<QString>> Names;
  QStringList NamesProposed;
  // Plays the user on the pages: it may check and change the values, and its result says whether
  // the form was confirmed. The default confirms without a change.
  std::function<bool(TWizardValues&)> OnWizard = [](TWizardValues&) { return true; };
  QList<TWizardValues> Shown;
  int SelectAnswer = mrCancel;
  int SelectTaskNr = 0;

  IUserPrompt& Prompt() override { return Messages; }
  bool ShowWizard(TWizardValues& Values) override {
    const bool done = OnWizard(Values);
    // Copied after OnWizard has run, so Shown holds the values as the user left them, even when
    // the form was cancelled.
    Shown << Values;
    return done;
  }
  bool InputText(const QString&, const QString&, QString& Text) override {
    // Recorded before the answer overwrites Text, so the list shows what the wizard proposed and
    // not what was typed.
    NamesProposed << Text;
    if (Names.empty()) return true;
    const std::optional<QString> answer = Names.front();
    Names.pop_front();
    if (!answer) return false;
    Text = *answer;
    return true;
  }
  int SelectTask(const QString&, TWinTaskScheduler&, const QString&, int& TaskNr, int& TrgNr) override {
    // Both numbers are filled in whatever the answer is; SelectAnswer alone tells the wizard how
    // to go on.
    TaskNr = SelectTaskNr;
    TrgNr = 0;
    return SelectAnswer;
  }
  bool EditStarterArguments(const QString&, QString&) override { return true; }
  bool InputPassword(const QString&, const QString&, QString& Password) override {
    Password = QStringLiteral("pw");
    return true;
  }
  // Despite its name this returns the text of each recorded message, questions such as "already
  // exists - edit?" included, in the order they were asked. Tests clear Messages.Asked between
  // runs to look at one run alone.
  QStringList Errors() const {
    QStringList texts;
    for (const TMessageRequest& r : Messages.Asked)
      texts << r.Text;
    return texts;
  }
};

// The 56 seconds are there to be lost: a new schedule has to start at 12:34, to the minute.
const QDateTime Now(QDate(2026, 3, 10), QTime(12, 34, 56));

// A task store in a temporary folder, a scheduler on it and the wizard with a scripted form.
class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    Options.Root = Dir.filePath(QStringLiteral("tasks"));
    Options.UnitDir = Dir.filePath(QStringLiteral("units"));
    // Answers each systemctl call with exit code 1 and starts no process, so registering a task
    // here does not reach the user manager of the machine running the tests.
    Options.Systemctl = [](const QStringList&, QByteArray&) { return 1; };
    Options.Clock = [] { return Now; };
    Options.GuardCommand = {QStringLiteral("/bin/true")};
    Service = std::make_shared<TTaskStoreService>(Options);
    Scheduler = std::make_unique<TWinTaskScheduler>(Service);
    ASSERT_EQ(Scheduler->Init(), S_OK);
    // The wizard gets a plain pointer and the fixture keeps the ownership, so Scheduler has to
    // live as long as the wizard uses it.
    Wizard.InitTaskScheduler(Scheduler.get());
    // The program tasks run, in a folder with a blank.
    QDir(Dir.path()).mkdir(QStringLiteral("sorvane backup"));
    Program = Dir.filePath(QStringLiteral("sorvane backup/Mailkeep"));
    test::WriteFileBytes(Program, "#!/bin/sh\n");
    // WriteFileBytes only supplies the content; the owner's execute bit is set here so that the
    // file can pass as a program, also when systemd checks the units that name it.
    QFile::setPermissions(Program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Wizard.ProgramPath = Program;
    Wizard.UserName = CurrentUserName();
    Wizard.Clock = [] { return Now; };
  }

  TWinTaskFolder& Folder() { return *Scheduler->TaskFolder(); }
  // A task as another program stored it, with settings this system cannot keep; its position.
  int StoreDirectly(const QString& name, const TWinTask& task) {
    // Writes the XML file past RegisterTask, so its checks do not apply and the task can hold
    // values that registering would refuse. The folder learns of the file only through the Refresh
    // that follows.
    test::WriteFileBytes(Options.Root + u'/' + name + QStringLiteral(".xml"), task.XmlText().toUtf8());
    EXPECT_EQ(Scheduler->Refresh(), S_OK);
    return Folder().IndexOfTask(name);
  }
  // Takes an index counted from zero, as Execute hands it back in taskNr. A position from
  // GetUserTask counts from one and needs 1 subtracted first.
  TWinTask& TaskAt(int index) { return Folder().Tasks(index)->Definition(); }

  // Members are destroyed in reverse order: the wizard goes first, then the form and the scheduler
  // it refers to, and the temporary folder last. Wizard also has to come after Ui because it is
  // built with a reference to it.
  QTemporaryDir Dir;
  QString Program;
  TTaskStoreOptions Options;
  std::shared_ptr<TTaskStoreService> Service;
  std::unique_ptr<TWinTaskScheduler> Scheduler;
  TScriptedWizardUi Ui;
  TTaskScheduleWizard Wizard{Ui};
};

// A delay is shown in the largest unit that divides it evenly: 7200 s is 2 hours, 5400 s is 90
// minutes since 1.5 hours is not whole, and 45 s stays in seconds. The round trip steps by 7,
// which shares no factor with 3600, so it meets whole hours such as 14400 as well as odd values.
TEST(TaskScheduleHelpers, DelaysShowInAUnitThatKeepsThem) {
  struct Case {
    std::uint32_t secs;
    int value;
    TDelayUnit unit;
    // Upper limit of the number box for this unit, normally 599 seconds, 719 minutes or 24 hours.
    // A stored value above it raises the limit to itself: 45000 s is 750 whole minutes, so Max
    // becomes 750 and the value is not cut off.
    int max;
  };
  const Case cases[] = {
      {5400, 90, duMinutes, 719},
      {7200, 2, duHours, 24},
      {45, 45, duSeconds, 599},
      {30, 30, duSeconds, 599},
      {86400, 24, duHours, 24},
      {43140, 719, duMinutes, 719},
      // beyond the usual ranges: exact, with the maximum raised
      {50000, 50000, duSeconds, 50000},
      {1830, 1830, duSeconds, 1830},
      {45000, 750, duMinutes, 750},
      {172800, 48, duHours, 48},
  };
  for (const Case& c : cases) {
    const TDelayValue d = SetTimeUnit(c.secs);
    EXPECT_EQ(d.Value, c.value) << c.secs;
    EXPECT_EQ(d.Unit, c.unit) << c.secs;
    EXPECT_EQ(d.Max, c.max) << c.secs;
  }
  // Shown and stored again, no delay changes.
  for (std::uint32_t secs = 1; secs < 200000; secs += 7)
    ASSERT_EQ(GetSeconds(true, SetTimeUnit(secs)), secs);
  // With the delay switched off the result is 0, whatever value the box still holds.
  EXPECT_EQ(GetSeconds(false, SetTimeUnit(90)), 0u);
  EXPECT_EQ(UnitDefault(duHours), (TDelayValue{1, duHours, 24}));
  EXPECT_EQ(UnitDefault(duMinutes), (TDelayValue{1, duMinutes, 719}));
  EXPECT_EQ(UnitDefault(duSeconds), (TDelayValue{30, duSeconds, 599}));
}

// A trigger's mask has Sunday in bit 0, the check box list has Monday there, so the helpers rotate
// seven bits by one place in opposite directions. Saturday and Sunday are 0x41 in the trigger and
// 0x60 in the box.
TEST(TaskScheduleHelpers, DayMasksTurnBothWays) {
  for (int mask = 0; mask < 128; ++mask) {
    // Covers the 128 possible masks, from no day to the whole week, so no combination is lost on
    // the way to the form and back.
    EXPECT_EQ(SundayFirstDays(MondayFirstDays(mask)), mask);
    // Guards the wrap-around: bit 6, Sunday in the box, has to return to bit 0. A plain shift to
    // the left would put it in bit 7, outside the week.
    EXPECT_LT(SundayFirstDays(mask), 128);
  }
  EXPECT_EQ(MondayFirstDays(1), 64); // Sunday is the last in the box
  EXPECT_EQ(MondayFirstDays(2), 1);  // Monday the first
  EXPECT_EQ(SundayFirstDays(64), 1); // only Sunday checked: the task's mask 1
  // Monday to Friday are bits 0 to 4 in the box and move up one place to bits 1 to 5, which leaves
  // bit 0 free for Sunday.
  EXPECT_EQ(SundayFirstDays(0x1F), 0x3E);
  EXPECT_EQ(StepOfCycle(cyLogon), StepOfCycle(cyWakeUp));
  EXPECT_EQ(TaskSchedulerErrorText(HRESULT(0xA0001322u)),
            "Windows Task Scheduler 2.0 is not available on Windows XP");
  // Without a user manager: what is missing, what to do, and the code.
  const QString notRunning = TaskSchedulerErrorText(SCHED_E_SERVICE_NOT_RUNNING);
  // The whole text comes from a code the caller passes in, so no scheduler has to fail for this
  // check.
  EXPECT_TRUE(notRunning.startsWith("Error on connecting to the task scheduler:\r\n"));
  for (const char* part :
       {"No systemd user manager runs", "loginctl enable-linger", "try again", "(0x80041315)"})
    EXPECT_TRUE(notRunning.contains(QLatin1String(part))) << part << " in " << notRunning.toStdString();
  EXPECT_FALSE(notRunning.contains("Task Scheduler service")) << notRunning.toStdString();
}

// Each kind of task gets its name, user data and arguments; the task files are relative to the folder where
// they lie in it.
TEST_F(WizardTest, NewTasksByKind) {
  struct Case {
    TSvAction kind;
    // A profile or name for the first three kinds; for the others a comma-separated list of task
    // files, whose first entry gives the proposed name: "/jobs/a b.buj,/elsewhere/c.buj" leads to
    // "Backup-a b".
    const char* task;
    const char* options;
    const char* name;
    const char* data;
    // Expected arguments of the stored action. For the file kinds the switches come first, then
    // "--", then the files with their full paths, and a path is quoted only where it holds a
    // blank.
    const char* args;
    // Starter and Schedule tasks take their name without a question, so for them the list of
    // proposals has to stay empty.
    bool asksName;
  };
  const Case cases[] = {
      {TSvAction::paMailkeep, "My Home", "\"My Home\" /prompt:delay", "Mailkeep-My Home", "Mk-Backup-My Home",
       "\"My Home\" /prompt:delay", true},
      {TSvAction::paStarter, "all", "/x", "Starter-all", "Starter-all", "/x", false},
      {TSvAction::paSchedule, "Week end", "/mode", "Schedule-Week end", "Schedule-Week end",
       "\"Week end\"  /hide /prompt:delay /wait:3", false},
      {TSvAction::paBackup, "/jobs/a b.buj,/elsewhere/c.buj", "/force", "Backup-a b", "Backup",
       "/force /startapp:scheduler /hide /prompt:delay /wait:3 -- \"/jobs/a b.buj\" /elsewhere/c.buj", true},
      {TSvAction::paRestore, "/jobs/r.rsj", "/restore", "Restore-r", "Restore",
       "/restore /hide /prompt:delay /wait:3 -- /jobs/r.rsj", true},
      {TSvAction::paCleanup, "/jobs/c.cuj", "/clean", "Cleanup-c", "Cleanup",
       "/clean /hide /prompt:delay /wait:3 -- /jobs/c.cuj", true},
      {TSvAction::paVerify, "/jobs/v.vfj", "/verify", "Verify-v", "Verify",
       "/verify /hide /prompt:delay /wait:3 -- /jobs/v.vfj", true},
  };
  for (const Case& c : cases) {
    Ui.NamesProposed.clear();
    int taskNr = -1, trgNr = -1;
    // Position -1 makes a new task. The name queue is empty, so the wizard's own proposal becomes
    // the task name and can be looked up below through taskNr.
    ASSERT_EQ(Wizard.Execute(-1, c.kind, QStringLiteral("/jobs"), QString::fromUtf8(c.task),
                             QString::fromUtf8(c.options), taskNr, trgNr, false),
              mrOk)
        << c.name << Ui.Errors().join('\n').toStdString();
    EXPECT_EQ(Ui.NamesProposed, c.asksName ? QStringList{QString::fromUtf8(c.name)} : QStringList())
        << c.name;
    EXPECT_EQ(Wizard.Values().ShowProgPage,
              c.kind != TSvAction::paMailkeep && c.kind != TSvAction::paStarter);
    TWinRegisteredTask* registered = Folder().Tasks(taskNr);
    EXPECT_EQ(registered->TaskName(), QString::fromUtf8(c.name));
    TWinTask& task = registered->Definition();
    EXPECT_EQ(task.UserData(), QString::fromUtf8(c.data)) << c.name;
    ASSERT_EQ(task.ActionCount(), 1);
    EXPECT_EQ(task.Actions(0)->Arguments(), QString::fromUtf8(c.args)) << c.name;
    EXPECT_EQ(task.Actions(0)->Path(), Program);
    // The program's folder holds a blank, so the stored definition carries the path in quotes
    // while Path() gives it back without them. Both forms are checked because a change to one of
    // them can easily break the other.
    EXPECT_EQ(task.Definition().Actions[0].Path, u'"' + Program + u'"');
    EXPECT_EQ(task.Description(), "This task was created by Sorvane Backup");
    EXPECT_EQ(trgNr, 0);
  }
  // The program page shows a backup task's files relative to its folder.
  Ui.OnWizard = [](TWizardValues& v) {
    // The arguments are taken apart again for the form: what follows "--" returns to the file
    // list, with the /jobs folder removed from the first file and the second left absolute as it
    // lies elsewhere.
    EXPECT_EQ(v.Program.FTasks, "\"a b.buj\",/elsewhere/c.buj");
    EXPECT_EQ(v.Options, "/force /startapp:scheduler /hide /prompt:delay /wait:3");
    // Cancels the form, so this run only looks at the loaded values and stores nothing.
    return false;
  };
  EXPECT_EQ(Wizard.Execute(Folder().IndexOfTask(QStringLiteral("Backup-a b")) + 1, TSvAction::paBackup,
                           QStringLiteral("/jobs"), {}, {}, false),
            mrCancel);
}

// A new Mailkeep task: its name asked for (an invalid one refused), the daily step with today's date and
// time, the logged-on user; stored as task XML and systemd units that systemd accepts; then edited again.
TEST_F(WizardTest, MailkeepTaskMadeStoredAndEdited) {
  // The first name holds a colon and is refused, so the question comes a second time and uses up
  // the second entry.
  Ui.Names = {QStringLiteral("Mail: Home"), QStringLiteral("Mail Home")};
  Ui.OnWizard = [](TWizardValues& v) {
    const TSchedulePage& s = v.Schedule;
    EXPECT_EQ(v.JobName, "Mail Home");
    EXPECT_EQ(s.Cycle, cyDaily);
    EXPECT_EQ(s.StartDate, Now.date());
    EXPECT_EQ(s.StartTime, QTime(12, 34));
    EXPECT_TRUE(s.EveryDay);
    EXPECT_TRUE(s.LoggedUser);
    EXPECT_TRUE(s.Enabled);
    EXPECT_EQ(s.TriggerLabel, "New schedule");
    v.Schedule.StartTime = QTime(20, 15);
    v.Schedule.Description = QStringLiteral("Nightly mail");
    return true;
  };
  int taskNr = 0, trgNr = 0;
  ASSERT_EQ(Wizard.Execute(-1, TSvAction::paMailkeep, {}, QStringLiteral("Home"),
                           QStringLiteral("Home /prompt:delay /wait:5"), taskNr, trgNr, false),
            mrOk);
  // The second proposal is the refused text itself, which lets the user correct it instead of
  // typing the name anew.
  EXPECT_EQ(Ui.NamesProposed, (QStringList{"Mailkeep-Home", "Mail: Home"}));
  ASSERT_EQ(Ui.Errors().size(), 1);
  EXPECT_EQ(Ui.Errors()[0],
            "Task Scheduler\r\n\"Mail: Home\" contains invalid characters (* ? < > : \" / \\ |)!");

  // The stored XML, read back as the store keeps it.
  TRegisteredTaskData stored;
  // The service addresses tasks by path, so the name needs the leading backslash of the root
  // folder; the folder's own lookups take the bare name.
  ASSERT_EQ(Service->GetTask(QStringLiteral("\\Mail Home"), stored), S_OK);
  TWinTask back{TTaskDefinitionData()};
  back.SetXmlText(stored.Xml);
  // The user data is built from the profile, not from the task name. That is how GetUserTask still
  // finds the task for profile Home although the user called it "Mail Home".
  EXPECT_EQ(back.UserData(), "Mk-Backup-Home");
  EXPECT_EQ(back.Description(), "Nightly mail");
  EXPECT_EQ(back.LogonType(), TLogonType::ltToken);
  ASSERT_EQ(back.TriggerCount(), 1);
  EXPECT_EQ(back.Triggers(0)->TriggerType(), TWinTaskTriggerType::ttDaily);
  EXPECT_EQ(back.Triggers(0)->StartTimeBoundary(), "2026-03-10T20:15:00");
  EXPECT_EQ(back.Triggers(0)->DaysInterval(), 1);
  EXPECT_EQ(back.Actions(0)->Arguments(), "Home /prompt:delay /wait:5");
  EXPECT_TRUE(back.Settings().DisallowOnBatteries());
  // The profile is compared without regard to case, and the result counts from one so that 0 can
  // mean that no task was found.
  EXPECT_EQ(Wizard.GetUserTask(TSvAction::paMailkeep, QStringLiteral("HOME")), taskNr + 1);
  EXPECT_EQ(Wizard.GetUserTask(TSvAction::paMailkeep, QStringLiteral("Work")), 0);
  EXPECT_TRUE(Wizard.GetStatus(taskNr + 1).startsWith("Status: Ready\r\nLast run time: \r\nNext run time: "));
  // One position past the last task gives an empty text instead of an error.
  EXPECT_EQ(Wizard.GetStatus(taskNr + 2), "");

  // The units systemd would run, checked by systemd itself.
  const QStringList units = QDir(Options.UnitDir).entryList(QDir::Files);
  ASSERT_EQ(units.size(), 2) << units.join(' ').toStdString();
  // The check by systemd runs only where the tool is installed; elsewhere the count of unit files
  // above is what remains.
  if (test::HaveProgram(QStringLiteral("systemd-analyze"))) {
    QStringList files;
    for (const QString& u : units)
      files << QDir(Options.UnitDir).filePath(u);
    // The variables are set through env so that they apply to this one child process. The runtime
    // folder points to the temporary folder, and colours are off to keep the error text readable
    // in a failure message.
    const test::CommandResult r = test::RunCommand(
        QStringLiteral("env"),
        QStringList{QStringLiteral("XDG_RUNTIME_DIR=") + Dir.path(), QStringLiteral("SYSTEMD_COLORS=0"),
                    QStringLiteral("systemd-analyze"), QStringLiteral("verify"), QStringLiteral("--user")} +
            files);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  }

  // Edited: the daily trigger becomes a weekly one on Sunday only, which is the task's last trigger, and the
  // arguments stay.
  Ui.OnWizard = [](TWizardValues& v) {
    EXPECT_EQ(v.JobName, "Mail Home");
    EXPECT_EQ(v.Schedule.TriggerLabel, "1st Schedule");
    EXPECT_EQ(v.Schedule.StartTime, QTime(20, 15));
    EXPECT_EQ(v.Schedule.Description, "Nightly mail");
    v.Schedule.Cycle = cyWeekly;
    // The weekly page takes the trigger's own order, Sunday in bit 0, so 1 is Sunday and arrives
    // in the trigger unchanged. The Weekdays field of the monthly page counts from Monday instead.
    v.Schedule.DaysOfWeek = 1;
    v.Schedule.Weeks = 2;
    return true;
  };
  // The position is already counted from one, as Execute expects it, and is passed on as it is.
  const int position = Wizard.GetUserTask(TSvAction::paMailkeep, QStringLiteral("Home"));
  ASSERT_EQ(Wizard.Execute(position, TSvAction::paMailkeep, {}, QStringLiteral("Home"),
                           QStringLiteral("Home /other"), taskNr, trgNr, false),
            mrOk);
  TWinTask& edited = TaskAt(taskNr);
  ASSERT_EQ(edited.TriggerCount(), 1);
  EXPECT_EQ(trgNr, 0);
  EXPECT_EQ(edited.Triggers(0)->TriggerType(), TWinTaskTriggerType::ttWeekly);
  EXPECT_EQ(edited.Triggers(0)->DaysOfWeek(), 1);
  EXPECT_EQ(edited.Triggers(0)->WeeksInterval(), 2);
  // The run was given "Home /other", but an existing task keeps its stored arguments; the options
  // passed in serve new tasks.
  EXPECT_EQ(edited.Actions(0)->Arguments(), "Home /prompt:delay /wait:5");
  EXPECT_EQ(Folder().TaskCount(), 1);
}

// A task with a second trigger of another type: changing the type removes the edited one and appends the new.
TEST_F(WizardTest, ChangedTypeReplacesTheEditedTrigger) {
  std::unique_ptr<TWinTask> task = Scheduler->NewTask();
  task->SetLogonType(TLogonType::ltToken);
  task->NewTrigger(TWinTaskTriggerType::ttDaily)->SetStartTime(ToDateTime(Now.date(), QTime(8, 0)));
  TWinTaskTrigger* monthly = task->NewTrigger(TWinTaskTriggerType::ttMonthlyDow);
  monthly->SetStartTime(ToDateTime(Now.date(), QTime(9, 30)));
  // Bit 1 is the second week and bit 4 the last one, so 0x12 runs in both.
  monthly->SetWeeksOfMonth(0x12);
  monthly->SetDaysOfWeek(0x41); // Sunday and Saturday
  // Bit 0 is January and bit 11 December; using both ends of the mask shows that no month is cut
  // off.
  monthly->SetMonthsOfYear(0x801);
  TWinTaskAction* a = task->NewAction(TWinTaskActionType::taExec);
  // A path other than the wizard's ProgramPath, so that the check after editing can tell that it
  // was replaced.
  a->SetPath(QStringLiteral("/usr/bin/elsewhere/Mailkeep"));
  a->SetArguments(QStringLiteral("Work"));
  ASSERT_EQ(Folder().RegisterTask(QStringLiteral("Mailkeep-Work"), *task, {}, {}), 0);

  Ui.OnWizard = [](TWizardValues& v) {
    const TSchedulePage& s = v.Schedule;
    EXPECT_EQ(s.Cycle, cyMonthly);
    EXPECT_FALSE(s.DayOfMonth);
    EXPECT_EQ(s.MonthStart, 0x12);
    EXPECT_EQ(s.Weekdays, 0x60); // Saturday and Sunday, Monday first
    EXPECT_EQ(s.Months, 0x801);
    EXPECT_EQ(s.StartTime, QTime(9, 30));
    EXPECT_EQ(s.TriggerLabel, "2nd Schedule");
    v.Schedule.Cycle = cyLogon;
    return true;
  };
  int taskNr = 0, trgNr = 0;
  // This overload also names the trigger to edit. The task position counts from one but the
  // trigger number from zero, so 1, 1 is the second trigger of the first task, shown as "2nd
  // Schedule".
  ASSERT_EQ(Wizard.Execute(1, 1, TSvAction::paMailkeep, {}, QStringLiteral("Work"), QStringLiteral("Work"),
                           taskNr, trgNr, false),
            mrOk);
  TWinTask& edited = TaskAt(taskNr);
  ASSERT_EQ(edited.TriggerCount(), 2);
  // Trigger 1 was removed, which leaves one, and the new trigger was appended behind it, so its
  // number is 1 again.
  EXPECT_EQ(trgNr, 1);
  EXPECT_EQ(edited.Triggers(0)->TriggerType(), TWinTaskTriggerType::ttDaily);
  TWinTaskTrigger* logon = edited.Triggers(1);
  EXPECT_EQ(logon->TriggerType(), TWinTaskTriggerType::ttLogon);
  // The 09:30 of the old monthly trigger is not carried over: a start at logon has no start time.
  EXPECT_EQ(logon->StartTimeBoundary(), "");
  EXPECT_EQ(logon->LogonUserId(), CurrentUserName());
  EXPECT_EQ(logon->TriggerString(), "At logon of " + CurrentUserName());
  // The program is taken from this program's folder.
  EXPECT_EQ(edited.Actions(0)->Path(), Program);
  EXPECT_EQ(edited.UserData(), "Mk-Backup-Work");
}

// Triggers the wizard cannot edit end it with a message and change nothing.
TEST_F(WizardTest, UnsupportedTriggersChangeNothing) {
  const TWinTaskTriggerType types[] = {TWinTaskTriggerType::ttIdle, TWinTaskTriggerType::ttBoot,
                                       TWinTaskTriggerType::ttLogon, TWinTaskTriggerType::ttEvent};
  int n = 0;
  for (TWinTaskTriggerType type : types) {
    std::unique_ptr<TWinTask> task = Scheduler->NewTask();
    task->SetLogonType(TLogonType::ltToken);
    // No user is set here, and that is what makes the logon trigger one the wizard cannot edit.
    // The test with a logon trigger of the current user further down gets as far as the form.
    task->NewTrigger(type); // a logon trigger of any user
    task->NewAction(TWinTaskActionType::taExec)->SetPath(QStringLiteral("/bin/true"));
    const QString name = QStringLiteral("T%1").arg(n++);
    const int index = StoreDirectly(name, *task);
    ASSERT_GE(index, 0);
    TRegisteredTaskData before;
    ASSERT_EQ(Service->GetTask(u'\\' + name, before), S_OK);
    // The form is shared by the rounds of the loop, so both records are emptied to make the checks
    // below speak of this trigger type only.
    Ui.Messages.Asked.clear();
    Ui.Shown.clear();
    EXPECT_EQ(Wizard.Execute(index + 1, TSvAction::paMailkeep, {}, QStringLiteral("x"), {}, false), mrCancel);
    EXPECT_TRUE(Ui.Shown.isEmpty());
    ASSERT_EQ(Ui.Errors().size(), 1);
    EXPECT_TRUE(Ui.Errors()[0].startsWith("The trigger mode \"")) << Ui.Errors()[0].toStdString();
    TRegisteredTaskData after;
    ASSERT_EQ(Service->GetTask(u'\\' + name, after), S_OK);
    // Comparing the whole XML shows that the task was not written again, not even with changed
    // details outside the trigger.
    EXPECT_EQ(after.Xml, before.Xml);
  }
}

// The task of the proposed name exists under other user data: the wizard asks, edits it and gives it the
// Mailkeep user data. A name typed that belongs to another task is asked about too, never replaced unasked.
TEST_F(WizardTest, ExistingNamesAreEditedOnlyWhenConfirmed) {
  std::unique_ptr<TWinTask> task = Scheduler->NewTask();
  task->SetLogonType(TLogonType::ltToken);
  task->SetUserData(QStringLiteral("Other"));
  task->NewTrigger(TWinTaskTriggerType::ttDaily)->SetStartTime(ToDateTime(Now.date(), QTime(8, 0)));
  task->NewAction(TWinTaskActionType::taExec)->SetPath(QStringLiteral("/bin/true"));
  ASSERT_GE(Folder().RegisterTask(QStringLiteral("Mailkeep-Home"), *task, {}, {}), 0);
  ASSERT_GE(Folder().RegisterTask(QStringLiteral("Keep"), *task, {}, {}), 0);
  // Taken before the runs, as the proof at the end that refusing the question left this task
  // alone.
  const QString keepXml = Folder().Tasks(Folder().IndexOfTask(QStringLiteral("Keep")))->Xml();

  Ui.Messages.Answer(mrNo);
  EXPECT_EQ(
      Wizard.Execute(-1, TSvAction::paMailkeep, {}, QStringLiteral("Home"), QStringLiteral("Home"), false),
      mrCancel);
  ASSERT_EQ(Ui.Errors().size(), 1);
  EXPECT_EQ(Ui.Errors()[0], "Task \"Mailkeep-Home\" already exists - edit?");

  Ui.Messages.Answer(mrYes);
  int taskNr = 0, trgNr = 0;
  EXPECT_EQ(Wizard.Execute(-1, TSvAction::paMailkeep, {}, QStringLiteral("Home"), QStringLiteral("Home"),
                           taskNr, trgNr, false),
            mrOk);
  EXPECT_EQ(TaskAt(taskNr).UserData(), "Mk-Backup-Home");
  // Still two tasks: the confirmed one was edited in place and not stored a second time beside the
  // old one.
  EXPECT_EQ(Folder().TaskCount(), 2);

  // A new profile's task named like an existing one by the user.
  Ui.Messages.Asked.clear();
  // Typed in lower case while the task is called "Keep". The question has to come all the same, as
  // names that differ only in case mean the same task.
  Ui.Names = {QStringLiteral("keep")};
  Ui.Messages.Answer(mrNo);
  EXPECT_EQ(
      Wizard.Execute(-1, TSvAction::paMailkeep, {}, QStringLiteral("Work"), QStringLiteral("Work"), false),
      mrCancel);
  EXPECT_EQ(Ui.Errors(), QStringList{"Task \"keep\" already exists - edit?"});
  EXPECT_EQ(Folder().Tasks(Folder().IndexOfTask(QStringLiteral("Keep")))->Xml(), keepXml);
  // Cancel at the name question ends the wizard.
  Ui.Names = {std::nullopt};
  EXPECT_EQ(
      Wizard.Execute(-1, TSvAction::paMailkeep, {}, QStringLiteral("Work"), QStringLiteral("Work"), false),
      mrCancel);
  EXPECT_EQ(Folder().TaskCount(), 2);
}

// A password account is refused by the user's own scheduler with a code that asks for a retry; the main
// window's loop opens the wizard again, where the user takes the logged-on account.
TEST_F(WizardTest, RefusedAccountAsksForARetry) {
  // Counts how often the form was shown, which is the number of rounds the retry loop made.
  int runs = 0;
  Ui.OnWizard = [&runs](TWizardValues& v) {
    ++runs;
    // False in the first round, which asks for the password account and is refused, and true from
    // the second on, which ends the loop with success.
    v.Schedule.LoggedUser = runs > 1;
    v.Schedule.Password = QStringLiteral("wrong");
    return true;
  };
  EXPECT_EQ(ScheduleProfileTask(Wizard, QStringLiteral("My Home"), QStringLiteral(" /prompt:delay")), mrOk);
  EXPECT_EQ(runs, 2);
  ASSERT_FALSE(Ui.Errors().isEmpty());
  EXPECT_TRUE(Ui.Errors()[0].startsWith("Could not create or modify scheduled task!\r\n"));
  // The new task's name was asked for again in the second run.
  EXPECT_EQ(Ui.NamesProposed, (QStringList{"Mailkeep-My Home", "Mailkeep-My Home"}));
  const int position = Wizard.GetUserTask(TSvAction::paMailkeep, QStringLiteral("my home"));
  ASSERT_GT(position, 0);
  // The profile is quoted because of its blank and the options are appended with the blank they
  // begin with, so they must be passed with it.
  EXPECT_EQ(TaskAt(position - 1).Actions(0)->Arguments(), "\"My Home\" /prompt:delay");
}

// A task whose working folder no scheduled task can start in (stored by another program) is not registered
// again, and the message names the folder.
TEST_F(WizardTest, AValueNoUnitCanHoldIsNamed) {
  std::unique_ptr<TWinTask> task = Scheduler->NewTask();
  task->SetLogonType(TLogonType::ltToken);
  TWinTaskAction* exec = task->NewAction(TWinTaskActionType::taExec);
  exec->SetPath(Program);
  // A unit file is read line by line, so if this value were written as it stands, the part after
  // the break would count as a setting of its own. The task has to be stored directly, since
  // registering refuses it.
  exec->SetWorkingDirectory(QStringLiteral("/tmp/a\nExecStartPre=/bin/false"));
  const int index = StoreDirectly(QStringLiteral("Hostile"), *task);
  const QString file = Options.Root + QStringLiteral("/Hostile.xml");
  const QByteArray stored = test::ReadFileBytes(file);
  int taskNr = 0, trgNr = 0;
  EXPECT_EQ(
      Wizard.Execute(index + 1, TSvAction::paMailkeep, {}, QStringLiteral("P"), {}, taskNr, trgNr, false),
      mrCancel);
  ASSERT_EQ(Ui.Errors().size(), 1);
  EXPECT_TRUE(Ui.Errors()[0].endsWith(
      " - The working folder \"/tmp/a\nExecStartPre=/bin/false\" holds a line break, which a scheduled task "
      "cannot start in."))
      << Ui.Errors()[0].toStdString();
  // Compares the file byte for byte: a refused registration must not leave a half-changed task
  // behind.
  EXPECT_EQ(test::ReadFileBytes(file), stored);
}

// A task holding settings that scheduled tasks here cannot keep: the wizard names them, switches them off,
// and the task is registered without them.
TEST_F(WizardTest, SettingsThatCannotBeKeptAreNamedAndSwitchedOff) {
  std::unique_ptr<TWinTask> task = Scheduler->NewTask();
  task->SetLogonType(TLogonType::ltPassword);
  task->SetUserId(QStringLiteral("someone-else"));
  task->SetHighestRunLevel(true);
  task->Settings().SetWakeToRun(true);
  task->Settings().SetRunOnlyIfIdle(true);
  task->Settings().SetMultipleInstances(TMultipleInstances::miParallel);
  TWinTaskTrigger* logon = task->NewTrigger(TWinTaskTriggerType::ttLogon);
  logon->SetLogonUserId(CurrentUserName());
  // Both dates lie far after the fixed clock, so the activation and the expiry still count as
  // settings to be named and switched off.
  logon->SetStartTime(ToDateTime(QDateTime(QDate(2099, 1, 1), QTime(8, 0))));
  logon->SetEndTime(ToDateTime(QDateTime(QDate(2099, 2, 1), QTime(8, 0))));
  logon->SetDelay(300);
  logon->SetInterval(3600);
  task->NewAction(TWinTaskActionType::taExec)->SetPath(Program);
  const int index = StoreDirectly(QStringLiteral("Windows"), *task);
  ASSERT_GE(index, 0);
  int taskNr = 0, trgNr = 0;
  ASSERT_EQ(
      Wizard.Execute(index + 1, TSvAction::paMailkeep, {}, QStringLiteral("P"), {}, taskNr, trgNr, false),
      mrOk)
      << Ui.Errors().join('\n').toStdString();
  // One message lists them together, so the user is not asked nine times. The comparison is exact,
  // which makes the order of the lines part of what is tested.
  EXPECT_EQ(Ui.Errors(),
            QStringList{
                "This task holds settings that scheduled tasks on this computer cannot keep; they are "
                "switched off:\r\n- waking the computer to run the task\r\n- running with highest "
                "privileges\r\n- running as a user with a stored password\r\n- starting only when the "
                "computer is idle\r\n- a second run beside a "
                "running one\r\n- a delay of the start after logon\r\n- an activation of the start at logon "
                "on a later date\r\n- an expiry of the start at logon\r\n- a repetition after logon"});
  // The scripted user changed nothing, so these values show that the settings were off by the time
  // the form opened, and not only when the task was stored.
  const TWizardValues& shown = Ui.Shown.back();
  EXPECT_FALSE(shown.Schedule.AdvSet.WakeUp);
  EXPECT_FALSE(shown.Schedule.RunLevel);
  EXPECT_FALSE(shown.Schedule.Delay);
  EXPECT_FALSE(shown.Schedule.Activate);
  TRegisteredTaskData stored;
  ASSERT_EQ(Service->GetTask(QStringLiteral("\\Windows"), stored), S_OK);
  EXPECT_FALSE(stored.Definition.Settings.WakeToRun);
  EXPECT_EQ(stored.Definition.Principal.RunLevel, 0);
  EXPECT_EQ(stored.Definition.Principal.LogonType, TASK_LOGON_INTERACTIVE_TOKEN);
  // With the password logon gone the foreign account cannot stay either, so "someone-else" gives
  // way to the current user.
  EXPECT_EQ(stored.Definition.Principal.UserId, CurrentUserName());
  EXPECT_FALSE(stored.Definition.Settings.RunOnlyIfIdle);
  EXPECT_EQ(stored.Definition.Settings.MultipleInstances, TASK_INSTANCES_IGNORE_NEW);
  ASSERT_EQ(stored.Definition.Triggers.size(), 1);
  EXPECT_TRUE(stored.Definition.Triggers[0].StartBoundary.isEmpty());
  EXPECT_TRUE(stored.Definition.Triggers[0].EndBoundary.isEmpty());
  // An empty text and "PT0S", a duration of zero, both mean that there is no delay, so either is
  // accepted.
  EXPECT_TRUE(stored.Definition.Triggers[0].Delay.isEmpty() || stored.Definition.Triggers[0].Delay == "PT0S");
  EXPECT_TRUE(stored.Definition.Triggers[0].Repetition.Interval.isEmpty());
}

// The profile is the one argument that comes from a user: one that looks like a switch follows "--", and
// Mailkeep reads back exactly that profile and the status switches.
TEST_F(WizardTest, AProfileThatLooksLikeASwitchStaysTheProfile) {
  int n = 0;
  for (const QString& profile : {QStringLiteral("-end:poweroff"), QStringLiteral("/force"),
                                 QStringLiteral("-work \"x\""), QStringLiteral("plain")}) {
    SCOPED_TRACE(profile.toStdString());
    Ui.Names.push_back(QStringLiteral("Task %1").arg(++n));
    ASSERT_EQ(ScheduleProfileTask(Wizard, profile, QStringLiteral(" /force /prompt:quiet")), mrOk)
        << Ui.Errors().join('\n').toStdString();
    const int position = Wizard.GetUserTask(TSvAction::paMailkeep, profile);
    ASSERT_GT(position, 0);
    // Splits the stored text into arguments and parses them with Mailkeep's own parser, so that
    // quoting and switch order are judged by what the program would understand and not by
    // comparing strings.
    const QStringList args = SplitArguments(TaskAt(position - 1).Actions(0)->Arguments());
    const TMkCommandLine cl = ParseMkCommandLine(args);
    EXPECT_EQ(cl.Profile, profile);
    EXPECT_TRUE(cl.Force);
    EXPECT_EQ(cl.StatusPrompt, 2);
    // For the profile "-end:poweroff" this shows that the text was not also taken as a switch.
    EXPECT_EQ(cl.LogOffMode, TDownMode::dmNone);
    // The separator is written only where the profile could be mistaken for a switch; "plain" does
    // without it.
    EXPECT_EQ(args.contains("--"), profile != "plain");
  }
}

// Schedules of every step written as the trigger says; the end boundary never lies before the start.
TEST_F(WizardTest, TriggersOfEveryStep) {
  struct Case {
    const char* name;
    // Runs inside the form as the user's choice; check then looks at the trigger that was stored.
    std::function<void(TSchedulePage&)> set;
    std::function<void(TWinTaskTrigger&)> check;
  };
  const QDate day(2026, 4, 1);
  const Case cases[] = {
      {"every third day",
       [](TSchedulePage& s) {
         s.Cycle = cyDaily;
         s.EveryDay = false;
         s.Days = 3;
       },
       [](TWinTaskTrigger& t) { EXPECT_EQ(t.DaysInterval(), 3); }},
      {"monthly on days 1, 15 and the last",
       [](TSchedulePage& s) {
         s.Cycle = cyMonthly;
         // Bit 0 is day 1, bit 14 day 15, and bit 31, which no day number needs, stands for the
         // last day of the month.
         s.MonthDays = 1u | (1u << 14) | (1u << 31);
         s.Months = 0x003;
       },
       [](TWinTaskTrigger& t) {
         EXPECT_EQ(t.TriggerType(), TWinTaskTriggerType::ttMonthly);
         EXPECT_EQ(t.DaysOfMonth(), 1u | (1u << 14) | (1u << 31));
         EXPECT_EQ(t.MonthsOfYear(), 3);
       }},
      {"monthly on the last Sunday",
       [](TSchedulePage& s) {
         s.Cycle = cyMonthly;
         s.DayOfMonth = false;
         s.MonthStart = 0x10;
         // Sunday is bit 6 on this page and has to arrive as bit 0 in the trigger, which is the 1
         // expected below.
         s.Weekdays = 0x40;
       },
       [](TWinTaskTrigger& t) {
         EXPECT_EQ(t.TriggerType(), TWinTaskTriggerType::ttMonthlyDow);
         EXPECT_EQ(t.DaysOfWeek(), 1);
         EXPECT_TRUE(t.RunOnLastWeekOfMonth());
       }},
      {"one time with a random delay and an end before the start",
       [day](TSchedulePage& s) {
         s.Cycle = cyOneTime;
         s.Random = true;
         s.RandomDelay = {2, duHours, 24};
         s.AdvSet.UseEndDate = true;
         s.AdvSet.EndDate = ToDateTime(day.addDays(-1), QTime(0, 0));
       },
       [](TWinTaskTrigger& t) {
         EXPECT_EQ(t.RandomDelay(), 7200u);
         // The chosen end, midnight of the day before, lies ahead of the start and is moved behind
         // it: with 06:30:45 on the page the end becomes 06:31:00 on the start day.
         EXPECT_EQ(t.TaskTrigger()->EndBoundary, "2026-04-01T06:31:00");
       }},
      // It starts at every logon at once: no activation, delay, expiry or repetition is written.
      {"at logon, with a limit",
       [](TSchedulePage& s) {
         s.Cycle = cyLogon;
         s.Activate = true;
         s.Delay = true;
         s.AdvSet.UseEndDate = true;
         s.AdvSet.RepeatTask = true;
         s.AdvSet.MinutesInterval = 30;
         s.AdvSet.UseLimit = true;
         s.AdvSet.MinutesLimit = 90;
       },
       [](TWinTaskTrigger& t) {
         EXPECT_EQ(t.LogonUserId(), CurrentUserName());
         EXPECT_EQ(t.StartTimeBoundary(), "");
         EXPECT_EQ(t.TaskTrigger()->EndBoundary, "");
         EXPECT_EQ(t.Delay(), 0u);
         EXPECT_EQ(t.Interval(), 0u);
         // The limit is entered in minutes and read back in seconds: 90 * 60 = 5400. It is the one
         // advanced setting of this case that survives on a logon trigger.
         EXPECT_EQ(t.ExecutionTimeLimit(), 5400u);
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    Ui.OnWizard = [&c, day](TWizardValues& v) {
      v.Schedule.StartDate = day;
      v.Schedule.StartTime = QTime(6, 30, 45);
      // Comes after the common date and time, so a case can replace them if it needs others.
      c.set(v.Schedule);
      return true;
    };
    Ui.Names = {QStringLiteral("Task %1").arg(n++)};
    int taskNr = 0, trgNr = 0;
    ASSERT_EQ(Wizard.Execute(-1, TSvAction::paMailkeep, {}, QStringLiteral("P"), QStringLiteral("P"), taskNr,
                             trgNr, false),
              mrOk)
        << c.name;
    TWinTask& task = TaskAt(taskNr);
    ASSERT_EQ(task.TriggerCount(), 1) << c.name;
    SCOPED_TRACE(c.name);
    c.check(*task.Triggers(0));
    // Loaded again, the wizard shows what was chosen.
    TSchedulePage chosen = Ui.Shown.back().Schedule;
    // The chosen page is a copy, because showing the form again appends to Shown and may move the
    // elements a reference would point to.
    Ui.OnWizard = [&chosen](TWizardValues& v) {
      EXPECT_EQ(v.Schedule.Cycle, chosen.Cycle);
      EXPECT_EQ(v.Schedule.DelayValue, chosen.DelayValue);
      EXPECT_EQ(v.Schedule.Random, chosen.Random);
      // A logon is not repeated.
      EXPECT_EQ(v.Schedule.AdvSet.RepeatTask, chosen.AdvSet.RepeatTask && chosen.Cycle != cyLogon);
      // Cancelling keeps the stored task as the first run left it; this run only compares what was
      // loaded.
      return false;
    };
    EXPECT_EQ(Wizard.Execute(taskNr + 1, TSvAction::paMailkeep, {}, QStringLiteral("P"), {}, false),
              mrCancel);
  }
}

// A task without a program gets this program, not a folder; a task read from task XML without triggers gets a
// new one; with Retry an existing task keeps its arguments.
TEST_F(WizardTest, TasksWithoutProgramOrTrigger) {
  // It has neither an action nor a trigger, so the wizard has to supply both.
  std::unique_ptr<TWinTask> bare = Scheduler->NewTask();
  bare->SetLogonType(TLogonType::ltToken);
  ASSERT_GE(Folder().RegisterTask(QStringLiteral("Bare"), *bare, {}, {}), 0);
  int taskNr = 0, trgNr = 0;
  ASSERT_EQ(Wizard.Execute(Folder().IndexOfTask(QStringLiteral("Bare")) + 1, TSvAction::paMailkeep, {},
                           QStringLiteral("P"), QStringLiteral("P"), taskNr, trgNr, false),
            mrOk);
  ASSERT_EQ(TaskAt(taskNr).ActionCount(), 1);
  EXPECT_EQ(TaskAt(taskNr).Actions(0)->Path(), Program);
  EXPECT_EQ(TaskAt(taskNr).TriggerCount(), 1);

  // Task XML of a task without a trigger.
  std::unique_ptr<TWinTask> xml = Scheduler->NewTask();
  xml->SetDescription(QStringLiteral("From a file"));
  xml->NewAction(TWinTaskActionType::taExec)->SetPath(Program);
  const QString file = Dir.filePath(QStringLiteral("task.xml"));
  test::WriteFileBytes(file, xml->XmlText().toUtf8());
  Ui.Names = {QStringLiteral("From file")};
  // Position -2 reads the task from the XML file whose path stands in the place of the profile.
  // Its name is not in the file here, so it comes from the name question.
  ASSERT_EQ(Wizard.Execute(-2, TSvAction::paMailkeep, {}, file, {}, taskNr, trgNr, false), mrOk)
      << Ui.Errors().join('\n').toStdString();
  EXPECT_EQ(TaskAt(taskNr).Description(), "From a file");
  EXPECT_EQ(TaskAt(taskNr).TriggerCount(), 1);

  // Opened again after a refused account, the arguments of the existing task stay.
  TWinTask& task = TaskAt(Folder().IndexOfTask(QStringLiteral("Bare")));
  // Changes only the definition held in memory; registering it under the same name below is what
  // stores the new arguments.
  task.Actions(0)->SetArguments(QStringLiteral("P /keep"));
  ASSERT_GE(Folder().RegisterTask(QStringLiteral("Bare"), task, {}, {}), 0);
  // The last argument is the retry flag. The options are empty here, so arguments built anew would
  // lose "/keep".
  ASSERT_EQ(Wizard.Execute(Folder().IndexOfTask(QStringLiteral("Bare")) + 1, TSvAction::paMailkeep, {},
                           QStringLiteral("P"), {}, taskNr, trgNr, true),
            mrOk);
  EXPECT_EQ(TaskAt(taskNr).Actions(0)->Arguments(), "P /keep");
}

TEST_F(WizardTest, NoSchedulerAndTheTaskList) {
  // InitTaskScheduler is not called for this one, which is the state of a program that could not
  // get a scheduler.
  TTaskScheduleWizard none(Ui);
  EXPECT_EQ(none.Execute(-1, TSvAction::paMailkeep, {}, QStringLiteral("P"), {}, false), mrCancel);
  EXPECT_EQ(Ui.Errors(), QStringList{"Scheduled tasks are not available on this computer!"});
  EXPECT_EQ(none.GetUserTask(TSvAction::paMailkeep, QStringLiteral("P")), 0);

  // No task in the list: asked whether to make one.
  Ui.Messages.Asked.clear();
  // Position 0 opens the task list, and mrNo is the answer that leads to the "none found" message.
  Ui.SelectAnswer = mrNo;
  Ui.Messages.Answer(mrNo);
  EXPECT_EQ(Wizard.Execute(0, TSvAction::paMailkeep, {}, QStringLiteral("P"), {}, false), mrCancel);
  EXPECT_EQ(Ui.Errors(), QStringList{"No scheduled tasks using Mailkeep found!\r\nCreate new task?"});
  Ui.Messages.Asked.clear();
  // Without a Mailkeep task to offer, the message is plain information and the list's mrNo is
  // handed back, where the Mailkeep run above returned mrCancel after its question was declined.
  EXPECT_EQ(Wizard.Execute(0, TSvAction::paStarter, {}, QStringLiteral("P"), {}, false), mrNo);
  EXPECT_EQ(Ui.Errors(), QStringList{"No scheduled tasks using Sorvane Backup Starter found!"});
  Ui.SelectAnswer = mrYes;
  EXPECT_EQ(Wizard.Execute(0, TSvAction::paMailkeep, {}, QStringLiteral("P"), {}, false), mrYes);

  // A task chosen in the list, its trigger removed again.
  Ui.SelectAnswer = mrNo;
  // Yes to "Create new task?" lets the same call go on as if for a new task, so it ends with
  // "Mailkeep-P" under its proposed name.
  Ui.Messages.Answer(mrYes);
  int taskNr = 0, trgNr = 0;
  ASSERT_EQ(Wizard.Execute(0, TSvAction::paMailkeep, {}, QStringLiteral("P"), QStringLiteral("P"), taskNr,
                           trgNr, false),
            mrOk);
  std::vector<std::pair<QString, int>> active;
  Wizard.GetActiveTasks(QStringLiteral("Mailkeep"), active);
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0].first, "Mailkeep-P");
  // The task position counts from one, the trigger number from zero. The task itself stays, now
  // without a trigger.
  EXPECT_EQ(Wizard.DeleteTrigger(taskNr + 1, 0), mrOk);
  EXPECT_EQ(TaskAt(taskNr).TriggerCount(), 0);
  Ui.Messages.Asked.clear();
  EXPECT_EQ(Wizard.DeleteTrigger(taskNr + 1, 0), mrCancel);
  // The message counts schedules from one for the user, so trigger number 0 is called schedule 1.
  EXPECT_EQ(Ui.Errors(), QStringList{"Error deleting schedule 1"});
  Wizard.DeleteTask(taskNr + 1);
  EXPECT_EQ(Folder().TaskCount(), 0);
}

} // namespace
} // namespace sv
