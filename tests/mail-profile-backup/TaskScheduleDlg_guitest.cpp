#include "mail-profile-backup/TaskScheduleDlg.h"

#include "dialogs/CheckBoxes.h"
#include "dialogs/EditFileListDlg.h"
#include "dialogs/InpText.h"
#include "dialogs/KtButtons.h"
#include "mail-profile-backup/ErrorActionDlg.h"
#include "tests/dialogs/ModalDriver.h"
#include "tests/dialogs/ShellDirDriver.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>

inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace sv {
namespace {

const QDateTime Now(QDate(2026, 3, 10), QTime(12, 34, 56));

// A monthly Mailkeep backup at 8:00 from today, as the wizard loads it.
TWizardValues MonthlyMailBackup() {
  TWizardValues v;
  v.ActionText = QStringLiteral("Thunderbird mail backup");
  v.Program.SvAction = TSvAction::paMailkeep;
  v.Schedule.StartDate = Now.date();
  v.Schedule.StartTime = QTime(8, 0);
  v.Schedule.Cycle = cyMonthly;
  return v;
}

// The wizard's form on a task store in a temporary folder, its messages answered from a script.
class TaskScheduleDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    TTaskStoreOptions options;
    options.Root = Dir.filePath(QStringLiteral("tasks"));
    options.UnitDir = Dir.filePath(QStringLiteral("units"));
    options.Systemctl = [](const QStringList&, QByteArray&) { return 1; };
    options.Clock = [] { return Now; };
    options.GuardCommand = {QStringLiteral("/bin/true")};
    Service = std::make_shared<TTaskStoreService>(options);
    Scheduler = std::make_unique<TWinTaskScheduler>(Service);
    ASSERT_EQ(Scheduler->Init(), S_OK);
    Form.InitTaskScheduler(Scheduler.get());
    Form.Prompter = &Messages;
    Form.Wizard().ProgramPath = QStringLiteral("/usr/bin/mailkeep");
    Form.Wizard().UserName = CurrentUserName();
    Form.Wizard().Clock = [] { return Now; };
  }

  TWinTask& TaskAt(int index) { return Scheduler->TaskFolder()->Tasks(index)->Definition(); }

  QTemporaryDir Dir;
  std::shared_ptr<TTaskStoreService> Service;
  std::unique_ptr<TWinTaskScheduler> Scheduler;
  TScriptedPrompt Messages;
  TTaskScheduleDialog Form;
};

void Click(QAbstractButton* button) {
  ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->objectName().toStdString();
  // Radio buttons and check boxes take a click on their box and text only: near the left edge.
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// A new Mailkeep task made by keyboard and mouse: the name typed, the daily step shown first with Back
// disabled, the weekly step chosen with Sunday and Monday, the account page, Back and Done.
TEST_F(TaskScheduleDlgTest, NewMailkeepTaskThroughThePages) {
  test::WhenModal<TInputTextDialog>([](TInputTextDialog& d) {
    EXPECT_EQ(d.TextFeld->currentText(), "Mailkeep-Home");
    d.TextFeld->lineEdit()->selectAll();
    test::TypeText(d, QStringLiteral("Mailkeep Home"));
    test::Key(d, Qt::Key_Return);
  });
  test::WhenModal<TTaskScheduleDialog>([](TTaskScheduleDialog& f) {
    EXPECT_EQ(f.pcMain->currentWidget(), f.tsSchedule);
    EXPECT_EQ(f.pcSteps->currentWidget(), f.tsDaily);
    EXPECT_FALSE(f.btnBack->isEnabled());
    EXPECT_EQ(f.edJobName->text(), "Mailkeep Home");
    EXPECT_EQ(f.dpStartDaily->date(), Now.date());
    EXPECT_EQ(f.tpStartDaily->time(), QTime(12, 34));
    EXPECT_TRUE(f.rbEveryDay->isChecked());
    EXPECT_TRUE(f.cbEnabled->isChecked());
    EXPECT_EQ(f.laTrigger->text(), "New schedule");
    // Weekly, on Sunday besides Monday; the start time typed on the weekly step shows on all steps.
    Click(f.rbCycle[1]);
    EXPECT_EQ(f.pcSteps->currentWidget(), f.tsWeekly);
    EXPECT_TRUE(f.cbDays[0]->isChecked());
    Click(f.cbDays[6]);
    // The last day box unchecked checks Monday again.
    Click(f.cbDays[0]);
    Click(f.cbDays[6]);
    EXPECT_TRUE(f.cbDays[0]->isChecked());
    Click(f.cbDays[6]);
    f.tpStartWeekly->setFocus();
    f.tpStartWeekly->setSelectedSection(QDateTimeEdit::HourSection);
    test::TypeText(f, QStringLiteral("07"));
    EXPECT_EQ(f.tpStartDaily->time().hour(), 7);
    // Next (the default button, by Enter) leads to the account page, Back returns to the weekly step.
    f.btnNext->setFocus();
    test::Key(f, Qt::Key_Return);
    EXPECT_EQ(f.pcSteps->currentWidget(), f.tsUser);
    EXPECT_EQ(f.btnNext->text(), "Done");
    EXPECT_TRUE(f.rbLoggedUser->isChecked());
    EXPECT_FALSE(f.edPwd->isVisible());
    EXPECT_FALSE(f.edUser->isEnabled());
    Click(f.btnBack);
    EXPECT_EQ(f.pcSteps->currentWidget(), f.tsWeekly);
    EXPECT_FALSE(f.btnBack->isEnabled());
    EXPECT_EQ(f.btnNext->text(), "Next");
    Click(f.btnNext);
    f.leDesc->setFocus();
    f.leDesc->selectAll();
    test::TypeText(f, QStringLiteral("Weekly mail"));
    Click(f.btnNext);
  });
  int taskNr = -1, trgNr = -1;
  ASSERT_EQ(Form.Execute(-1, TSvAction::paMailkeep, {}, QStringLiteral("Home"),
                         QStringLiteral("Home /prompt:delay"), taskNr, trgNr, false),
            mrOk);
  TRegisteredTaskData stored;
  ASSERT_EQ(Service->GetTask(QStringLiteral("\\Mailkeep Home"), stored), S_OK);
  TWinTask back{TTaskDefinitionData()};
  back.SetXmlText(stored.Xml);
  ASSERT_EQ(back.TriggerCount(), 1);
  EXPECT_EQ(back.Triggers(0)->TriggerType(), TWinTaskTriggerType::ttWeekly);
  EXPECT_EQ(back.Triggers(0)->DaysOfWeek(), 0x03); // Sunday and Monday
  EXPECT_EQ(back.Triggers(0)->StartTimeBoundary(), "2026-03-10T07:34:00");
  EXPECT_EQ(back.Description(), "Weekly mail");
  EXPECT_EQ(back.UserData(), "Mk-Backup-Home");
  EXPECT_EQ(back.Actions(0)->Arguments(), "Home /prompt:delay");

  // Edited again: waking the computer cannot be chosen, and the logon starts the task at once, so its
  // activation and delay show switched off with the reason, as running with highest privileges does. Back
  // from the account page shows the logon step.
  test::WhenModal<TTaskScheduleDialog>([](TTaskScheduleDialog& f) {
    EXPECT_EQ(f.pcSteps->currentWidget(), f.tsWeekly);
    EXPECT_TRUE(f.cbDays[6]->isChecked());
    EXPECT_EQ(f.laTrigger->text(), "1st Schedule");
    EXPECT_FALSE(f.rbCycle[5]->isEnabled());
    EXPECT_EQ(f.rbCycle[5]->toolTip(), "A task here cannot wait for the computer to wake up.");
    EXPECT_TRUE(f.findChild<QLabel*>("laCycleNote")->isVisible());
    QTest::mouseClick(f.rbCycle[5], Qt::LeftButton, {}, QPoint(6, f.rbCycle[5]->height() / 2));
    EXPECT_FALSE(f.rbCycle[5]->isChecked());
    EXPECT_EQ(f.pcSteps->currentWidget(), f.tsWeekly);
    Click(f.rbCycle[4]);
    EXPECT_EQ(f.pcSteps->currentWidget(), f.tsEvent);
    EXPECT_FALSE(f.btEventEdit->isVisible());
    EXPECT_TRUE(f.laUser->isVisible());
    EXPECT_EQ(f.laEvent->text(), "On logon of:");
    for (QWidget* w : std::initializer_list<QWidget*>{f.cbActivate, f.dpEventTime, f.cbDelay, f.udDelay})
      EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_FALSE(f.cbActivate->isChecked() || f.cbDelay->isChecked());
    EXPECT_EQ(f.cbDelay->toolTip(),
              "A logon task starts at every logon, at once: it cannot wait for a date or be delayed.");
    EXPECT_TRUE(f.findChild<QLabel*>("laEventNote")->isVisible());
    Click(f.btnNext);
    EXPECT_FALSE(f.cbRunLevel->isEnabled());
    EXPECT_EQ(f.cbRunLevel->toolTip(), "A task runs with the user's own rights.");
    EXPECT_TRUE(f.findChild<QLabel*>("laRunLevelNote")->isVisible());
    EXPECT_FALSE(f.rbAnyUser->isEnabled());
    EXPECT_TRUE(f.rbLoggedUser->isChecked());
    EXPECT_EQ(f.rbAnyUser->toolTip(),
              "A task runs as the logged-on user: no other account or stored password.");
    EXPECT_TRUE(f.findChild<QLabel*>("laAnyUserNote")->isVisible());
    Click(f.btnBack);
    EXPECT_EQ(f.pcSteps->currentWidget(), f.tsEvent);
    Click(f.btnNext);
    Click(f.btnNext);
  });
  ASSERT_EQ(
      Form.Execute(taskNr + 1, TSvAction::paMailkeep, {}, QStringLiteral("Home"), {}, taskNr, trgNr, false),
      mrOk);
  TWinTask& edited = TaskAt(taskNr);
  ASSERT_EQ(edited.TriggerCount(), 1);
  EXPECT_EQ(edited.Triggers(0)->TriggerType(), TWinTaskTriggerType::ttLogon);
  EXPECT_EQ(edited.Triggers(0)->StartTimeBoundary(), "");
  EXPECT_EQ(edited.Triggers(0)->Delay(), 0u);
  EXPECT_EQ(edited.Actions(0)->Arguments(), "Home /prompt:delay");
  EXPECT_TRUE(Messages.Asked.isEmpty());
}

// A backup task shows the program page first: a missing task file keeps it there with a message; the
// switches chosen show as the command line and become the task's arguments.
TEST_F(TaskScheduleDlgTest, ProgramPageOfABackupTask) {
  const QString jobs = Dir.filePath(QStringLiteral("jobs"));
  QDir().mkpath(jobs);
  test::WriteFileBytes(jobs + QStringLiteral("/daily.buj"), "x");
  test::WhenModal<TInputTextDialog>([](TInputTextDialog& d) { test::Key(d, Qt::Key_Return); });
  test::WhenModal<TTaskScheduleDialog>([this, jobs](TTaskScheduleDialog& f) {
    EXPECT_EQ(f.pcMain->currentWidget(), f.tsProgram);
    EXPECT_EQ(f.windowTitle(), "Scheduled Task Wizard (Backup)");
    EXPECT_EQ(f.laTasks->text(), "Tasks (Backup)");
    EXPECT_EQ(f.edTasks->text(), "2 selected tasks");
    EXPECT_EQ(f.edTasks->toolTip(), "daily.buj\r\nweekly.buj");
    EXPECT_TRUE(f.bbErrorAction->isVisible());
    EXPECT_FALSE(f.bbErrorAction->isEnabled());
    EXPECT_EQ(f.edOptions->text(), "/force /startapp:scheduler /hide /prompt:delay /wait:3");
    Click(f.btnNext);
    ASSERT_EQ(Messages.Asked.size(), 1);
    EXPECT_EQ(Messages.Asked[0].Text, "File not found:\r\n" + jobs + "/weekly.buj");
    EXPECT_EQ(f.pcMain->currentWidget(), f.tsProgram);
    test::WriteFileBytes(jobs + QStringLiteral("/weekly.buj"), "x");
    // Waiting only on errors for 10 seconds, then shutting down.
    f.cbxPrompt->setFocus();
    f.cbxPrompt->setCurrentIndex(int(pcError));
    emit f.cbxPrompt->activated(int(pcError));
    EXPECT_TRUE(f.udWait->isEnabled());
    f.udWait->setValue(10);
    Click(f.rbEnd[seShutdown]);
    EXPECT_TRUE(f.bbErrorAction->isEnabled());
    EXPECT_EQ(f.bbErrorAction->toolTip(), "Disable Shutdown on errors");
    EXPECT_EQ(f.edOptions->text(), "/force /startapp:scheduler /hide /prompt:error /wait:10 /end:shutdown");
    // No shutdown after the second kind of error.
    test::WhenModal<TErrorActionDialog>([](TErrorActionDialog& d) {
      d.cbErr2->setChecked(true);
      d.OKBtn->click();
    });
    Click(f.bbErrorAction);
    EXPECT_EQ(f.edOptions->text(),
              "/force /startapp:scheduler /hide /prompt:error /wait:10 /erractions:2 /end:shutdown");
    f.edUserOptions->setText(QStringLiteral("/xyz"));
    Click(f.btnNext);
    EXPECT_EQ(f.pcMain->currentWidget(), f.tsSchedule);
    EXPECT_TRUE(f.btnBack->isEnabled());
    Click(f.btnBack);
    EXPECT_EQ(f.pcMain->currentWidget(), f.tsProgram);
    Click(f.btnNext);
    Click(f.btnNext);
    Click(f.btnNext);
  });
  int taskNr = -1, trgNr = -1;
  ASSERT_EQ(Form.Execute(-1, TSvAction::paBackup, jobs, jobs + QStringLiteral("/daily.buj,weekly.buj"),
                         QStringLiteral("/force"), taskNr, trgNr, false),
            mrOk);
  EXPECT_EQ(TaskAt(taskNr).Actions(0)->Arguments(),
            "/force /startapp:scheduler /hide /prompt:error /wait:10 /erractions:2 /end:shutdown /xyz -- " +
                jobs + "/daily.buj " + jobs + "/weekly.buj");
  EXPECT_EQ(TaskAt(taskNr).UserData(), "Backup");
}

// The program page opens its dialogs as a user meets them: the task list's Add offers the task files of
// the kind in the task folder, and the work folder's chooser shows hidden folders and offers the file view.
TEST_F(TaskScheduleDlgTest, TheProgramPagesFileAndFolderDialogs) {
  const QString jobs = Dir.filePath(QStringLiteral("jobs"));
  QDir().mkpath(jobs + QStringLiteral("/.hidden"));
  QDir().mkpath(jobs + QStringLiteral("/old"));
  for (const char* name : {"daily.buj", "WEEKLY.BUJ", "restore.rsj", "notes.txt"})
    test::WriteFileBytes(jobs + u'/' + QString::fromUtf8(name), "x");
  QStringList offered, folders;
  bool fileBox = false;
  test::WhenModal<TInputTextDialog>([](TInputTextDialog& d) { test::Key(d, Qt::Key_Return); });
  test::WhenModal<TTaskScheduleDialog>([&](TTaskScheduleDialog& f) {
    test::WhenModal<TEditFileListDialog>([&](TEditFileListDialog& e) {
      test::WhenModal<QFileDialog>([&](QFileDialog& o) {
        offered = test::ShownFiles(o);
        o.reject();
      });
      Click(e.btnAdd);
      e.reject();
    });
    Click(f.btnEditTaskList);
    f.edWorkDir->setText(jobs);
    const auto seen = test::LookAtChooser();
    Click(f.btWorkDir);
    fileBox = seen->FileBox;
    folders = seen->Folders;
    Click(f.btnCancel);
  });
  int taskNr = -1, trgNr = -1;
  Form.Execute(-1, TSvAction::paBackup, jobs, jobs + QStringLiteral("/daily.buj"), QStringLiteral("/force"),
               taskNr, trgNr, false);
  // Folders are offered too, to go into.
  EXPECT_EQ(offered, (QStringList{"WEEKLY.BUJ", "daily.buj", "old"}));
  EXPECT_TRUE(fileBox);
  EXPECT_EQ(folders, (QStringList{".hidden", "old"}));
}

// The delay boxes show a loaded delay in its unit; picking a unit offers that unit's start value.
TEST_F(TaskScheduleDlgTest, DelaysAndMonthlyChoicesShowAsLoaded) {
  TWizardValues v = MonthlyMailBackup();
  v.Schedule.DayOfMonth = false;
  v.Schedule.MonthStart = 0x11;
  v.Schedule.Weekdays = 0x41;
  v.Schedule.Months = 0x801;
  v.Schedule.RandomDelay = SetTimeUnit(7200);
  v.Schedule.DelayValue = SetTimeUnit(50000);
  v.Schedule.Delay = true;
  Form.LoadControls(v);
  EXPECT_EQ(Form.pcSteps->currentWidget(), Form.tsMonthly);
  EXPECT_FALSE(Form.ccMonthDays->isEnabled());
  EXPECT_TRUE(Form.ccWeekdays->isEnabled());
  EXPECT_EQ(Form.ccMonthStart->DisplayText(), "1st,Last");
  EXPECT_EQ(Form.ccWeekdays->DisplayText(), "Mo,Su");
  EXPECT_TRUE(Form.cbMonths[0]->isChecked() && Form.cbMonths[11]->isChecked() &&
              !Form.cbMonths[5]->isChecked());
  EXPECT_EQ(Form.udRandom->value(), 2);
  EXPECT_EQ(Form.cbRndUnit->currentText(), "hour(s)");
  EXPECT_EQ(Form.reRandom->toolTip(), "Number of hour(s)");
  EXPECT_EQ(Form.udDelay->value(), 50000);
  EXPECT_EQ(Form.cbDelUnit->currentText(), "seconds(s)");
  TWizardValues back;
  Form.StoreControls(back);
  // The delay shows as it was kept, but a logon starts at once.
  EXPECT_EQ(back.Schedule.DelayValue, v.Schedule.DelayValue);
  EXPECT_FALSE(back.Schedule.Delay);
  EXPECT_EQ(back.Schedule.Weekdays, 0x41);
  EXPECT_EQ(back.Schedule.MonthStart, 0x11);
  EXPECT_EQ(back.Schedule.Months, 0x801);
  EXPECT_FALSE(back.Schedule.DayOfMonth);
}

// Shrunk as far as it goes on the monthly step, the wizard keeps every month box whole: the tab key goes
// through them in the order they are shown and Space ticks one.
TEST_F(TaskScheduleDlgTest, AtItsSmallestTheMonthlyStepIsWholeAndWorkedByKeys) {
  TWizardValues v = MonthlyMailBackup();
  v.Schedule.Months = 0x801;
  Form.LoadControls(v);
  Form.pcMain->setCurrentWidget(Form.tsSchedule);
  Form.show();
  QApplication::setActiveWindow(&Form);
  test::ShrinkToSmallest(Form);
  Form.cbMonths[0]->setFocus();
  const std::string round = test::TabRound(Form);
  EXPECT_EQ(round.substr(0, round.find(", btExtMon")),
            "cbFeb, cbMar, cbApr, cbMay, cbJun, cbJul, cbAug, cbSep, cbOct, cbNov, cbDec");
  Form.cbMonths[1]->setFocus();
  test::Key(Form, Qt::Key_Space);
  TWizardValues back;
  Form.StoreControls(back);
  EXPECT_EQ(back.Schedule.Months, 0x803);
}

} // namespace
} // namespace sv
