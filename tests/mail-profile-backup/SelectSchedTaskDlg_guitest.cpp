/*
 * Runs the scheduled task dialog against a real task store in a temporary folder and checks what
 * it shows, what it returns and what it writes to the store. A test registers tasks, queues the
 * prompt answers in the order the questions will come, and then calls RunDialog with the actions
 * to perform on the open window. Those actions have to end by closing the dialog, or Execute does
 * not return. A second scheduler on the same folder plays the part of another process. The last
 * test checks the sort functions without a window.
 */
#include "mail-profile-backup/SelectSchedTaskDlg.h"

#include "dialogs/KtButtons.h"
#include "foundation/FileErrors.h"
#include "foundation/SvUtils.h"
#include "tests/dialogs/ModalDriver.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>

// GoogleTest finds PrintTo through the namespace of the argument's type. QString is in the global
// one, so this stands outside sv, and failed comparisons print readable text.
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace sv {
namespace {

// Serves both as the script's file name and as the filter given to Execute. If the two differed,
// the registered tasks would not be listed.
const QString kProgram = QStringLiteral("Mailkeep");

// A task store in a temporary folder, with no user manager and a clock the test sets. The program the
// tasks start is a script named like the filtered program: "sleep" keeps it running, a number is its exit
// code.
class SchedTaskList : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FProgram = FDir.filePath(kProgram);
    QFile script(FProgram);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // With the argument 3 the script ends with code 3, and with none it ends with 0. The exec
    // replaces the shell by sleep, so stopping the task ends the sleeping process itself and
    // leaves no child behind.
    script.write("#!/bin/sh\nif [ \"$1\" = sleep ]; then exec sleep 30; fi\nexit \"${1:-0}\"\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    FScheduler = MakeScheduler();
    ASSERT_EQ(FScheduler->Init(), S_OK);
    FPrompt = std::make_unique<TScriptedPrompt>();
  }

  // Each call builds a separate service on the same folders. Two schedulers therefore share only
  // what is in the store, which lets a test check that a change was really written.
  std::unique_ptr<TWinTaskScheduler> MakeScheduler() {
    TTaskStoreOptions options;
    options.Root = FDir.filePath(QStringLiteral("tasks"));
    options.UnitDir = FDir.filePath(QStringLiteral("units"));
    options.Systemctl = [](const QStringList&, QByteArray&) { return 1; };
    // The lambda copies the shared pointer, not the time, so assigning to *FNow moves the clock of
    // each scheduler made here.
    options.Clock = [now = FNow] { return *now; };
    return std::make_unique<TWinTaskScheduler>(std::make_shared<TTaskStoreService>(options));
  }

  // Registers a task that starts the program (or another one) with a daily trigger at 08:00.
  void Register(const QString& name, const QString& args = {}, const QString& program = {},
                const std::function<void(TWinTask&)>& more = {}) {
    std::unique_ptr<TWinTask> task = FScheduler->NewTask();
    task->SetLogonType(TLogonType::ltToken);
    TWinTaskTrigger* t = task->NewTrigger(TWinTaskTriggerType::ttDaily);
    t->SetStartTime(ToDateTime(QDate(2026, 3, 5), QTime(8, 0)));
    TWinTaskAction* a = task->NewAction(TWinTaskActionType::taExec);
    a->SetPath(program.isEmpty() ? FProgram : program);
    a->SetArguments(args);
    // Runs after the daily trigger and the action are in place, so the callback finds both at
    // index 0 and can change, delete or add to them before the task is registered.
    if (more) more(*task);
    // A failed ASSERT leaves only this helper. The calling test goes on, and its later checks may
    // then fail for want of the task.
    ASSERT_GE(FScheduler->TaskFolder()->RegisterTask(name, *task, {}, {}), 0)
        << FScheduler->TaskFolder()->ErrorMessage().toStdString();
  }

  // Runs the dialog, acting on it once it is up.
  int RunDialog(const std::function<void(TSelectSchedTaskDialog&)>& act, int& task, int& trigger) {
    // Each run gets a fresh dialog, so no selection or sort order carries over. The action has to
    // be queued before Execute, which blocks while the window is open. Without an action nothing
    // is queued, which suits runs that must end without a window.
    TSelectSchedTaskDialog dialog;
    dialog.SetPrompt(FPrompt.get());
    if (act) test::WhenOpen<TSelectSchedTaskDialog>(act);
    return dialog.Execute(QStringLiteral("Mailkeep"), FScheduler.get(), kProgram, task, trigger);
  }

  // Reads the rows from top to bottom as displayed, so the result also shows the sort order.
  static QStringList Column(const TSelectSchedTaskDialog& d, int column) {
    QStringList texts;
    for (int i = 0; i < d.lvTasks->topLevelItemCount(); ++i)
      texts << d.lvTasks->topLevelItem(i)->text(column);
    return texts;
  }

  static void Select(TSelectSchedTaskDialog& d, const QString& name) {
    // findItems searches column 0, the task name, unless told otherwise. The size check also keeps
    // first() from being called on an empty list.
    const QList<QTreeWidgetItem*> rows = d.lvTasks->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1) << name.toStdString();
    d.lvTasks->setCurrentItem(rows.first());
  }

  static void ClickColumn(TSelectSchedTaskDialog& d, int column) {
    QHeaderView* header = d.lvTasks->header();
    // Aims at the middle of the section, away from the edges where a press would start resizing. A
    // section at 100 that is 80 wide is clicked at x = 140.
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
  }

  // What a read-only detail holds: its text, or its hint when the text had to be shortened.
  static QString FullText(const QLineEdit* edit) {
    // The path of the temporary folder varies in length, so whether it is shortened depends on the
    // machine and font. Comparing text() alone would make such checks unreliable.
    return edit->text().contains(QChar(0x2026)) ? edit->toolTip() : edit->text();
  }

  // Twelve times 27 characters gives 324, too wide for the edit. The trailing space is part of the
  // text, and the hint is expected to keep it.
  static QString LongText() { return QStringLiteral("Backup of the profile Home ").repeated(12); }

  // Gives an empty string when fewer questions were asked, so a missing prompt shows as a failed
  // comparison and not as an access out of range.
  static QString Asked(const TScriptedPrompt& prompt, int i) {
    return i < prompt.Asked.size() ? prompt.Asked[i].Text : QString();
  }

  // Declared first and so destroyed last: the folder is removed only after the scheduler that
  // works in it is gone.
  QTemporaryDir FDir;
  QString FProgram;
  // Noon on 10 March is past the 08:00 start of the daily trigger, so the next run of a registered
  // task falls on 11 March.
  std::shared_ptr<QDateTime> FNow =
      std::make_shared<QDateTime>(QDate(2026, 3, 10), QTime(12, 0), Qt::LocalTime);
  std::unique_ptr<TWinTaskScheduler> FScheduler;
  std::unique_ptr<TScriptedPrompt> FPrompt;
};

TEST_F(SchedTaskList, NoTaskOfTheProgramAnswersNoWithoutAWindow) {
  // The odd start values reveal a write: both must still be 5 after the two runs, one on an empty
  // store and one with a task of another program only.
  int task = 5, trigger = 5;
  EXPECT_EQ(RunDialog({}, task, trigger), mrNo);
  Register(QStringLiteral("Other"), {}, QStringLiteral("/bin/true"));
  EXPECT_EQ(RunDialog({}, task, trigger), mrNo);
  EXPECT_EQ(task, 5);
  EXPECT_EQ(trigger, 5);
}

TEST_F(SchedTaskList, ListsTheTasksOfTheProgramWithTheirProperties) {
  Register(QStringLiteral("Other"), {}, QStringLiteral("/bin/true"));
  Register(QStringLiteral("Mk-Home"), QStringLiteral("/force Home"), {}, [this](TWinTask& t) {
    t.SetDescription(LongText());
    t.SetAuthor(QStringLiteral("someone"));
    t.Actions(0)->SetWorkingDirectory(FDir.path());
    TWinTaskTrigger* logon = t.NewTrigger(TWinTaskTriggerType::ttLogon);
    logon->SetStartTime(0);
  });
  Register(QStringLiteral("Mk-Work"), QStringLiteral("Work"), {}, [](TWinTask& t) {
    // Removes the daily trigger that Register added. Only the logon trigger is left, so the next
    // run column has no date to show and reads "on logon".
    t.DeleteTrigger(0);
    t.NewTrigger(TWinTaskTriggerType::ttLogon)->SetStartTime(0);
  });
  int task = -1, trigger = -1;
  const int result = RunDialog(
      [this](TSelectSchedTaskDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Select Scheduled Task (Mailkeep)");
        EXPECT_EQ(Column(d, stcName), QStringList({"Mk-Home", "Mk-Work"}));
        EXPECT_EQ(Column(d, stcStatus), QStringList({"Ready", "Ready"}));
        EXPECT_EQ(Column(d, stcLastRun), QStringList({"Not yet run", "Not yet run"}));
        // Mk-Home has a daily and a logon trigger, and the one with a date decides what is shown.
        EXPECT_EQ(Column(d, stcNextRun), QStringList({"2026-03-11 08:00", "on logon"}));
        // The first row is selected and shown.
        EXPECT_EQ(d.gbDetails->title(), "Properties of task: Mk-Home");
        EXPECT_EQ(FullText(d.edApplication), FProgram);
        EXPECT_EQ(FullText(d.edWorkDir), FDir.path());
        EXPECT_EQ(d.edParameters->text(), "/force Home");
        // A text wider than its edit is shortened in the middle and shown in full as the hint.
        EXPECT_TRUE(d.edComment->text().contains(QChar(0x2026)));
        EXPECT_EQ(d.edComment->toolTip(), LongText());
        EXPECT_EQ(d.edCreator->text(), "someone");
        EXPECT_EQ(d.edUserAccount->text(), CurrentUserName()); // the store registers for this user
        EXPECT_TRUE(d.tsStatus->isChecked());
        EXPECT_TRUE(d.tsStatus->isEnabled());
        ASSERT_EQ(d.lbTriggers->count(), 2);
        EXPECT_EQ(d.lbTriggers->item(0)->text(), "1: At 08:00 every day");
        EXPECT_EQ(d.lbTriggers->item(1)->text(), "2: At logon of any user");
        // Arrow keys in the list move to another task and show it.
        d.lvTasks->setFocus();
        test::Key(d, Qt::Key_Down);
        EXPECT_EQ(d.gbDetails->title(), "Properties of task: Mk-Work");
        EXPECT_EQ(d.edParameters->text(), "Work");
        EXPECT_EQ(d.lbTriggers->count(), 1);
        test::Key(d, Qt::Key_Up);
        EXPECT_EQ(d.gbDetails->title(), "Properties of task: Mk-Home");
        // The second schedule, by keyboard, then Enter edits it.
        d.lbTriggers->setFocus();
        // Down does not wrap and row 1 is the last line, so two presses end there whether or not
        // taking the focus has already made row 0 current.
        test::Key(d, Qt::Key_Down);
        test::Key(d, Qt::Key_Down);
        EXPECT_EQ(d.lbTriggers->currentRow(), 1);
        test::Key(d, Qt::Key_Return);
      },
      task, trigger);
  EXPECT_EQ(result, mrOk);
  // The returned number is a position in the task folder, which also holds "Other", and not a row
  // of the filtered and sorted list.
  EXPECT_EQ(FScheduler->TaskFolder()->Tasks(task)->TaskName(), "Mk-Home");
  // Triggers are counted from 0 here, although the line in the list is labelled "2:".
  EXPECT_EQ(trigger, 1);
}

TEST_F(SchedTaskList, EditReturnsTheTaskAndItsTrigger) {
  Register(QStringLiteral("Daily"));
  Register(QStringLiteral("Never"), {}, {}, [](TWinTask& t) { t.DeleteTrigger(0); });
  struct Case {
    const char* name;
    int trigger;
  };
  // No line picked is the first trigger; a task without triggers has none.
  for (const Case& c : {Case{"Daily", 0}, Case{"Never", -1}}) {
    int task = -1, trigger = 7;
    const int result = RunDialog(
        [&c](TSelectSchedTaskDialog& d) {
          Select(d, c.name);
          EXPECT_EQ(d.lbTriggers->currentRow(), -1);
          const QPoint at = d.lvTasks->visualItemRect(d.lvTasks->currentItem()).center();
          // The single click makes the row current first, and the double click on the same spot
          // then chooses the task as the Edit button would.
          QTest::mouseClick(d.lvTasks->viewport(), Qt::LeftButton, {}, at);
          QTest::mouseDClick(d.lvTasks->viewport(), Qt::LeftButton, {}, at);
        },
        task, trigger);
    EXPECT_EQ(result, mrOk) << c.name;
    EXPECT_EQ(FScheduler->TaskFolder()->Tasks(task)->TaskName(), c.name);
    EXPECT_EQ(trigger, c.trigger) << c.name;
  }
  // Close gives the selected task without touching the trigger.
  int task = -1, trigger = 7;
  EXPECT_EQ(RunDialog([](TSelectSchedTaskDialog& d) { test::Key(d, Qt::Key_Escape); }, task, trigger),
            mrCancel);
  EXPECT_EQ(FScheduler->TaskFolder()->Tasks(task)->TaskName(), "Daily");
  EXPECT_EQ(trigger, 7);
}

TEST_F(SchedTaskList, EditWithoutASelectedTaskAsksToRectify) {
  Register(QStringLiteral("Daily"));
  int task = 3, trigger = 3;
  FPrompt->Answer(mrYes); // rectify: stay
  FPrompt->Answer(mrNo);  // then close all the same
  const int result = RunDialog(
      [this](TSelectSchedTaskDialog& d) {
        // clearSelection leaves the current item in place, so this passes only if the dialog goes
        // by the selection and not by the current row.
        d.lvTasks->clearSelection();
        QTest::mouseClick(d.btbEdit, Qt::LeftButton);
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(Asked(*FPrompt, 0), "No task selected - rectify?");
        QTest::mouseClick(d.btbEdit, Qt::LeftButton);
      },
      task, trigger);
  EXPECT_EQ(result, mrYes);
  // The 3 passed in is overwritten with -1, so the caller is not left with a position that was
  // never chosen.
  EXPECT_EQ(task, -1);
}

TEST_F(SchedTaskList, DeletingTasks) {
  Register(QStringLiteral("A"));
  Register(QStringLiteral("B"));
  int task = -1, trigger = -1;
  // The answers are used up in this order: B is kept, then B is deleted, then A is deleted.
  FPrompt->Answer(mrNo);
  FPrompt->Answer(mrYes);
  FPrompt->Answer(mrYes);
  const int result = RunDialog(
      [this](TSelectSchedTaskDialog& d) {
        Select(d, "B");
        QTest::mouseClick(d.btnDelete, Qt::LeftButton); // declined
        EXPECT_EQ(Asked(*FPrompt, 0), "Delete selected task?");
        EXPECT_EQ(Column(d, stcName), QStringList({"A", "B"}));
        QTest::mouseClick(d.btnDelete, Qt::LeftButton);
        EXPECT_EQ(Column(d, stcName), QStringList({"A"}));
        // The selection has moved to the remaining task, so the next click on Delete needs no
        // Select before it.
        EXPECT_EQ(d.gbDetails->title(), "Properties of task: A");
        EXPECT_TRUE(d.Changed());
        // Deleting the last one closes the list.
        QTest::mouseClick(d.btnDelete, Qt::LeftButton);
      },
      task, trigger);
  EXPECT_EQ(result, mrYes);
  EXPECT_EQ(FScheduler->TaskFolder()->TaskCount(), 0);
  // A deletion and then a chosen task still answers mrYes: the positions the caller had are stale.
  Register(QStringLiteral("C"));
  Register(QStringLiteral("D"));
  // C is the first row and gets deleted. Edit then picks D, which has taken over the selection,
  // and its position is valid in the folder as it is after the deletion.
  FPrompt->Answer(mrYes);
  EXPECT_EQ(RunDialog(
                [](TSelectSchedTaskDialog& d) {
                  QTest::mouseClick(d.btnDelete, Qt::LeftButton);
                  QTest::mouseClick(d.btbEdit, Qt::LeftButton);
                },
                task, trigger),
            mrYes);
  EXPECT_EQ(FScheduler->TaskFolder()->Tasks(task)->TaskName(), "D");
}

TEST_F(SchedTaskList, RunStopEnableAndDisable) {
  Register(QStringLiteral("Long"), QStringLiteral("sleep"));
  int task = -1, trigger = -1;
  for (int i = 0; i < 4; ++i)
    FPrompt->Answer(mrYes);
  RunDialog(
      [this](TSelectSchedTaskDialog& d) {
        // The task object is kept to compare the scheduler's own status with what the row and the
        // button show after each click.
        TWinRegisteredTask* t = d.SelectedTask();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(d.btbRun->text(), "Run task");
        QTest::mouseClick(d.btbRun, Qt::LeftButton);
        EXPECT_EQ(Asked(*FPrompt, 0), "Run selected task?");
        EXPECT_EQ(t->Status(), TWinTaskStatus::tsRunning);
        EXPECT_EQ(Column(d, stcStatus), QStringList({"Running"}));
        EXPECT_EQ(d.btbRun->text(), "Stop task");
        EXPECT_FALSE(d.tsStatus->isEnabled()); // a running task is not switched off
        QTest::mouseClick(d.btbRun, Qt::LeftButton);
        EXPECT_EQ(Asked(*FPrompt, 1), "Stop selected task?");
        EXPECT_EQ(t->Status(), TWinTaskStatus::tsReady);
        EXPECT_EQ(d.btbRun->text(), "Run task");

        // Space on the switch disables the task in the store.
        d.tsStatus->setFocus();
        test::Key(d, Qt::Key_Space);
        EXPECT_EQ(Column(d, stcStatus), QStringList({"Disabled"}));
        EXPECT_FALSE(d.tsStatus->isChecked());
        EXPECT_EQ(d.tsStatus->text(), "No");
        EXPECT_FALSE(d.btbRun->isEnabled());
        // Reads the store afresh, so the check would fail if the switch had changed only the
        // dialog's own copy of the task.
        std::unique_ptr<TWinTaskScheduler> other = MakeScheduler();
        ASSERT_EQ(other->Init(), S_OK);
        EXPECT_FALSE(other->TaskFolder()->Tasks(0)->Enabled());
        test::Key(d, Qt::Key_Space);
        EXPECT_EQ(Column(d, stcStatus), QStringList({"Ready"}));
        EXPECT_TRUE(d.btbRun->isEnabled());
        test::Key(d, Qt::Key_Escape);
      },
      task, trigger);
}

TEST_F(SchedTaskList, FailedStartsAndRuns) {
  Register(QStringLiteral("Fails"), QStringLiteral("3"));
  // The path ends in the filtered program name, so the task is listed although neither the folder
  // nor the file exists.
  Register(QStringLiteral("Gone"), {}, FDir.filePath(QStringLiteral("missing/") + kProgram));
  int task = -1, trigger = -1;
  FPrompt->Answer(mrYes);
  FPrompt->Answer(mrCancel); // the error's only button
  FPrompt->Answer(mrYes);
  RunDialog(
      [this](TSelectSchedTaskDialog& d) {
        Select(d, "Gone");
        QTest::mouseClick(d.btbRun, Qt::LeftButton);
        // The question and the error make two entries. The check has to come first, as the lines
        // below index the second one directly.
        ASSERT_EQ(FPrompt->Asked.size(), 2);
        // With why: the program is not there.
        const QString text = FPrompt->Asked[1].Text;
        EXPECT_TRUE(text.startsWith("Could not start task: Gone\r\n")) << text.toStdString();
        // Both the "file not found" and the "path not found" code are accepted, since the folder
        // is missing along with the program.
        EXPECT_TRUE(text.contains("(0x80070002)") || text.contains("(0x80070003)")) << text.toStdString();
        EXPECT_EQ(FPrompt->Asked[1].DlgType, mdtError);

        Select(d, "Fails");
        QTest::mouseClick(d.btbRun, Qt::LeftButton);
        TWinRegisteredTask* t = d.SelectedTask();
        // Waits in two steps: first for the process to end, then for the row to catch up. qWaitFor
        // keeps the event loop running, without which the dialog's timer could not fire.
        ASSERT_TRUE(QTest::qWaitFor([t] { return t->Status() != TWinTaskStatus::tsRunning; }, 10000));
        // The timer notices the end of the run and shows its failure on the row.
        ASSERT_TRUE(QTest::qWaitFor(
            [&d] {
              // The row is looked up again on each poll, so no item pointer is held while the list
              // may be updated.
              return d.lvTasks->findItems("Fails", Qt::MatchExactly).first()->text(stcStatus) == "Ready";
            },
            5000));
        QTreeWidgetItem* row = d.lvTasks->findItems("Fails", Qt::MatchExactly).first();
        EXPECT_NE(row->text(stcLastRun), "Not yet run");
        // The program's exit code is no Windows error: its hint says what it is.
        EXPECT_EQ(row->toolTip(stcName).simplified(), "The program ended with the exit code 3.");
        for (const QString& line : row->toolTip(stcName).split('\n'))
          EXPECT_LE(line.size(), 50);
        EXPECT_TRUE(d.lvTasks->findItems("Gone", Qt::MatchExactly).first()->toolTip(stcName).isEmpty());
        test::Key(d, Qt::Key_Escape);
      },
      task, trigger);
}

// Changes made by others reach the list through its timer, also a task that is gone.
TEST_F(SchedTaskList, TheTimerFollowsChangesOfOthers) {
  Register(QStringLiteral("A"));
  Register(QStringLiteral("B"));
  int task = -1, trigger = -1;
  RunDialog(
      [this](TSelectSchedTaskDialog& d) {
        EXPECT_TRUE(d.tmUpdate->isActive());
        std::unique_ptr<TWinTaskScheduler> other = MakeScheduler();
        ASSERT_EQ(other->Init(), S_OK);
        TWinTaskFolder* folder = other->TaskFolder();
        // The position is asked from the other scheduler's folder, because the change must be made
        // through that one and not through the scheduler the dialog uses.
        folder->Tasks(folder->IndexOfTask("B"))->SetEnabled(false);
        EXPECT_TRUE(QTest::qWaitFor(
            [&d] {
              return Column(d, stcStatus) == QStringList({"Ready", "Disabled"});
            },
            5000))
            << Column(d, stcStatus).join(',').toStdString();
        ASSERT_TRUE(other->TaskFolder()->DeleteTask("A"));
        EXPECT_TRUE(QTest::qWaitFor(
            [&d] {
              // The deleted task keeps its row and only its status turns to "Unknown", so the
              // other rows do not shift under the user.
              return Column(d, stcStatus) == QStringList({"Unknown", "Disabled"});
            },
            5000))
            << Column(d, stcStatus).join(',').toStdString();
        test::Key(d, Qt::Key_Escape);
      },
      task, trigger);
}

TEST_F(SchedTaskList, ColumnClicksSortTheRows) {
  Register(QStringLiteral("b-second"), QStringLiteral("0"));
  Register(QStringLiteral("C-never"));
  Register(QStringLiteral("a-first"), QStringLiteral("0"));
  int task = -1, trigger = -1;
  FPrompt->Answer(mrYes);
  FPrompt->Answer(mrYes);
  RunDialog(
      [this](TSelectSchedTaskDialog& d) {
        // Case is ignored: by character code "C-never" would come before the two lower-case names.
        EXPECT_EQ(Column(d, stcName), QStringList({"a-first", "b-second", "C-never"}));
        // The clock moves on an hour after each run has ended, so a-first has run at 12:00 and
        // b-second at 13:00. Without that step the two runs would have equal times and no order to
        // test.
        for (const char* name : {"a-first", "b-second"}) {
          Select(d, name);
          QTest::mouseClick(d.btbRun, Qt::LeftButton);
          TWinRegisteredTask* t = d.SelectedTask();
          ASSERT_TRUE(QTest::qWaitFor([t] { return t->Status() != TWinTaskStatus::tsRunning; }, 10000));
          *FNow = FNow->addSecs(3600);
        }
        // Brings the finished runs into the rows at once, so the sorting below does not depend on
        // when the timer next fires.
        d.FillTaskList(false);
        ClickColumn(d, stcLastRun); // oldest first
        EXPECT_EQ(Column(d, stcName), QStringList({"C-never", "a-first", "b-second"}));
        EXPECT_EQ(d.lvTasks->header()->sortIndicatorSection(), stcLastRun);
        EXPECT_EQ(d.SelectedTask()->TaskName(), "b-second"); // the selection stays with its task
        ClickColumn(d, stcLastRun);                          // latest first
        EXPECT_EQ(Column(d, stcName), QStringList({"b-second", "a-first", "C-never"}));
        ClickColumn(d, stcName);
        EXPECT_EQ(Column(d, stcName), QStringList({"a-first", "b-second", "C-never"}));
        ClickColumn(d, stcName);
        EXPECT_EQ(Column(d, stcName), QStringList({"C-never", "b-second", "a-first"}));
        test::Key(d, Qt::Key_Escape);
      },
      task, trigger);
}

TEST(SchedTaskOrder, TagsAndComparisons) {
  struct Click {
    int tag, column, next;
  };
  // The descending flag flips in each of these pairs, also when the column changes: from
  // stcLastRun without the flag, a click on stcStatus gives stcStatus with it.
  const Click clicks[] = {{stcName, stcName, stcName | SortDescending},
                          {stcName | SortDescending, stcName, stcName},
                          {stcName, stcLastRun, stcLastRun | SortDescending},
                          {stcLastRun | SortDescending, stcLastRun, stcLastRun},
                          {stcLastRun, stcStatus, stcStatus | SortDescending},
                          {stcStatus | SortDescending, stcName, stcName}};
  for (const Click& c : clicks)
    EXPECT_EQ(NextSortTag(c.tag, c.column), c.next) << c.tag << " " << c.column;

  TSchedTaskItem early, late;
  // The mixed case is deliberate: by character code "Beta" would precede "alpha", and "ready"
  // would differ from "Ready".
  early.Name = "alpha";
  late.Name = "Beta";
  early.StatusText = "ready";
  late.StatusText = "Ready";
  early.LastRun = early.NextRun = 100;
  late.LastRun = late.NextRun = 200;
  EXPECT_LT(CompareSchedTasks(early, late, stcName), 0);
  EXPECT_GT(CompareSchedTasks(early, late, stcName | SortDescending), 0);
  // The names differ but the result is 0, so a tie in the status is not broken by the name.
  EXPECT_EQ(CompareSchedTasks(early, late, stcStatus), 0);
  // Times sort the other way round from names: without the flag the later one comes first, so 100
  // against 200 is positive, and SortDescending puts the oldest on top.
  for (int column : {stcLastRun, stcNextRun}) {
    EXPECT_GT(CompareSchedTasks(early, late, column), 0);
    EXPECT_LT(CompareSchedTasks(early, late, column | SortDescending), 0);
    EXPECT_EQ(CompareSchedTasks(early, early, column), 0);
  }
}

} // namespace
} // namespace sv
