// Pictures of the scheduling wizard: the program page of a backup task, every step page of the schedule and
// the account page.
#include "mail-profile-backup/TaskScheduleDlg.h"

#include "tests/shots/ShotSupport.h"

#include <QRadioButton>
#include <QStackedWidget>

// Keeps one dialog and one set of values for the whole run. The values are loaded once for the
// program page, then again for each cycle with just the cycle changed.
int main(int argc, char** argv) {
  return sv::test::RunShots(argc, argv, [](sv::test::ShotSession& s) {
    sv::TTaskScheduleDialog form;
    form.Wizard().UserName = QStringLiteral("anna");
    sv::TWizardValues v;
    v.ActionText = sv::SvActionText(sv::TSvAction::paBackup);
    v.ShowProgPage = true;
    v.EditTaskList = true;
    v.JobName = QStringLiteral("Backup-daily");
    v.Program.SvAction = sv::TSvAction::paBackup;
    v.Program.FPath = QStringLiteral("/home/anna/Backup tasks/");
    // The tasks are separated by a comma, and the name with spaces stands in quotes.
    v.Program.FTasks = QStringLiteral("daily.buj,\"photos and music.buj\"");
    v.Program.Prompt = sv::pcError;
    v.Program.Wait = 10;
    v.Program.End = sv::seShutdown;
    v.Program.UserOptions = QStringLiteral("/xyz");
    v.Schedule.StartDate = QDate(2026, 3, 10);
    v.Schedule.StartTime = QTime(20, 15);
    v.Schedule.TriggerLabel = QStringLiteral("New schedule");
    v.Schedule.User = QStringLiteral("anna");
    v.Schedule.Description = QStringLiteral("This task was created by Sorvane Backup");
    // Two bits are set in each mask: 0 and 6 here, 0 and 4 in MonthStart.
    v.Schedule.Weekdays = 0x41;
    v.Schedule.MonthStart = 0x11;
    v.Schedule.DayOfMonth = false;
    v.Schedule.Random = true;
    v.Schedule.RandomDelay = sv::SetTimeUnit(1800);
    v.Schedule.Delay = true;
    v.Schedule.DelayValue = sv::SetTimeUnit(90);
    form.LoadControls(v);
    s.Shoot(form, QStringLiteral("TaskScheduleProgram"));

    // The cycle does double duty: it goes into the values and is also the index of its radio
    // button in rbCycle, so the two orders must agree.
    const struct {
      sv::TCycle cycle;
      const char* name;
    } steps[] = {{sv::cyDaily, "TaskScheduleDaily"},
                 {sv::cyWeekly, "TaskScheduleWeekly"},
                 {sv::cyMonthly, "TaskScheduleMonthly"},
                 {sv::cyOneTime, "TaskScheduleOneTime"},
                 {sv::cyLogon, "TaskScheduleLogon"}};
    for (const auto& step : steps) {
      v.Schedule.Cycle = step.cycle;
      form.LoadControls(v);
      // Set after LoadControls, so that a page chosen while loading cannot replace the one wanted
      // for the picture.
      form.pcMain->setCurrentWidget(form.tsSchedule);
      form.rbCycle[std::size_t(step.cycle)]->setChecked(true);
      s.Shoot(form, QString::fromLatin1(step.name));
    }
    // pcMain still stands on tsSchedule from the last pass of the loop, so changing the inner page
    // is enough.
    form.pcSteps->setCurrentWidget(form.tsUser);
    s.Shoot(form, QStringLiteral("TaskScheduleUser"));
  });
}
