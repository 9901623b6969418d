/*
 * Drives the shortcut dialog through its real widgets and checks the switches, texts and numbers
 * it hands back. RunDialog queues a callback that acts as the user, opens the dialog and returns
 * the edited values as a TResult. The tests cover the order of the written switches, the nested
 * dialog for error actions, several tasks, automatic backups and cancelling. The last test goes
 * through EditShortcutSettings instead, which shows fewer choices.
 */
#include "mail-profile-backup/DesktopIconDlg.h"

#include "mail-profile-backup/ErrorActionDlg.h"
#include "tests/dialogs/ModalDriver.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

#include <memory>

namespace sv {
namespace {

using test::Key;
using test::TypeText;
using test::WhenModal;
using test::WhenOpen;

// The order differs from the one the dialog writes: /hide moves up behind /prompt, while /wait,
// /status and /force follow at the end in their given order.
const QString kBackupSwitches = " /prompt:silent /wait:5 /status:normal /hide /force";

// Holds the values that go into the dialog and those that come out. A runAs of -1 hides the run-as
// box, 0 shows it unticked and 1 ticked. The 7 in autoTask is a marker: OK replaces it, and a
// cancelled dialog must leave it alone.
struct TResult {
  bool ok = false;
  QString shortcut = "Backup mk-work";
  QString description = "Thunderbird mail backup: work";
  QString options = kBackupSwitches;
  int runAs = -1;
  int autoTask = 7;
};

TResult RunDialog(const QString& Tasks, const QString& AutoTasks, TResult r,
                  std::function<void(TDesktopIconDialog&)> Act) {
  // The callback has to be queued first, because Execute returns only once the dialog is closed
  // and the callback is what closes it.
  WhenOpen<TDesktopIconDialog>(std::move(Act));
  TDesktopIconDialog d;
  r.ok = d.Execute("Backup mail data", Tasks, AutoTasks, r.shortcut, r.description, r.options, r.runAs,
                   r.autoTask);
  return r;
}

TEST(DesktopIconGui, ShowsTheSwitchesAndWritesThemBackInOrder) {
  const TResult r = RunDialog("work", {}, {}, [](TDesktopIconDialog& dlg) {
    EXPECT_EQ(dlg.windowTitle(), "Backup mail data");
    EXPECT_EQ(dlg.edShortcut->text(), "Backup mk-work");
    EXPECT_EQ(dlg.edDescription->text(), "Thunderbird mail backup: work");
    EXPECT_EQ(dlg.edTasks->text(), "work");
    EXPECT_TRUE(dlg.edTasks->isReadOnly());
    EXPECT_TRUE(dlg.StatusItems[4]->isChecked()); // "Show only on errors"
    EXPECT_EQ(dlg.StatusItems[4]->text(), "Show only on errors");
    EXPECT_TRUE(dlg.cbSplash->isChecked());
    EXPECT_TRUE(dlg.rbNone->isChecked());
    EXPECT_TRUE(dlg.cbAction->isChecked());
    EXPECT_FALSE(dlg.bbErrorAction->isEnabled());
    // One task, no automatic ones, no run-as state: those choices are hidden.
    EXPECT_FALSE(dlg.cbParallel->isVisible());
    EXPECT_FALSE(dlg.btAutoTask->isVisible());
    EXPECT_FALSE(dlg.cbRunAs->isVisible());
    EXPECT_EQ(dlg.focusWidget(), dlg.edShortcut);
    Key(dlg, Qt::Key_Return);
  });
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.options, " /prompt:silent /hide /wait:5 /status:normal /force");
  EXPECT_EQ(r.shortcut, "Backup mk-work");
  // The marker 7 has become -1, which stands for no automatic backup.
  EXPECT_EQ(r.autoTask, -1);
  EXPECT_EQ(r.runAs, -1);
}

TEST(DesktopIconGui, EditedByTheUser) {
  TResult start;
  // Zero instead of -1 makes the run-as box appear, so that it can be clicked.
  start.runAs = 0;
  const TResult r = RunDialog("work", {}, start, [](TDesktopIconDialog& dlg) {
    // A new name typed over the selected one.
    TypeText(dlg, "Nächtliche Sicherung");
    QTest::mouseClick(dlg.StatusItems[2], Qt::LeftButton);
    QTest::mouseClick(dlg.cbSplash, Qt::LeftButton);
    QTest::mouseClick(dlg.cbAction, Qt::LeftButton);
    ASSERT_TRUE(dlg.cbRunAs->isVisible());
    QTest::mouseClick(dlg.cbRunAs, Qt::LeftButton);
    QTest::mouseClick(dlg.rbHibernate, Qt::LeftButton);
    EXPECT_TRUE(dlg.bbErrorAction->isEnabled());
    EXPECT_EQ(dlg.bbErrorAction->toolTip(), "Disable Hibernate on errors");
    QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
  });
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.shortcut, "Nächtliche Sicherung");
  // Unticking cbSplash removes /hide and unticking cbAction adds /noaction. No error was ticked,
  // so there is no /erractions either.
  EXPECT_EQ(r.options, " /prompt:wait /noaction /suspend:hibernate /wait:5 /status:normal /force");
  EXPECT_EQ(r.runAs, 1);
}

TEST(DesktopIconGui, ErrorActionsFollowTheChosenAction) {
  // Counts how often the nested dialog opens; the shared pointer keeps the counter alive for both
  // callbacks that hold a copy.
  auto errorDialogs = std::make_shared<int>(0);
  const TResult r = RunDialog("work", {}, {}, [errorDialogs](TDesktopIconDialog& dlg) {
    // Back to "None" leaves the button enabled, but then it does nothing.
    QTest::mouseClick(dlg.rbStandby, Qt::LeftButton);
    QTest::mouseClick(dlg.rbNone, Qt::LeftButton);
    EXPECT_TRUE(dlg.bbErrorAction->isEnabled());
    QTest::mouseClick(dlg.bbErrorAction, Qt::LeftButton);
    EXPECT_EQ(QApplication::activeModalWidget(), &dlg);
    QTest::mouseClick(dlg.rbShutdown, Qt::LeftButton);
    // Queued only after the click that must open nothing, and before the click that opens the
    // nested dialog, since that click does not return until the dialog is closed.
    WhenModal<TErrorActionDialog>([errorDialogs](TErrorActionDialog& e) {
      ++*errorDialogs;
      EXPECT_EQ(e.gbSettings->title(), "No Shutdown on these errors");
      QTest::mouseClick(e.cbErr2, Qt::LeftButton);
      QTest::mouseClick(e.cbErr16, Qt::LeftButton);
      QTest::mouseClick(e.OKBtn, Qt::LeftButton);
    });
    QTest::mouseClick(dlg.bbErrorAction, Qt::LeftButton);
    // The boxes are named after their bits, so errors 2 and 16 give 18.
    EXPECT_EQ(dlg.ActErr, 18);
    QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
  });
  EXPECT_EQ(*errorDialogs, 1);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.options, " /prompt:silent /hide /end:shutdown /erractions:18 /wait:5 /status:normal /force");

  // An action and a mask that came in are shown and kept; back to "None" drops the action.
  TResult start;
  start.options = " /end:lockdown /erractions:3";
  const TResult none = RunDialog("work", {}, start, [](TDesktopIconDialog& dlg) {
    EXPECT_TRUE(dlg.rbLockDown->isChecked());
    EXPECT_TRUE(dlg.bbErrorAction->isEnabled());
    EXPECT_EQ(dlg.ActErr, 3);
    QTest::mouseClick(dlg.rbNone, Qt::LeftButton);
    QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
  });
  // The mask 3 outlives the dropped action, and since the options came in without /prompt, OK
  // writes /prompt:delay.
  EXPECT_EQ(none.options, " /prompt:delay /hide /erractions:3");
}

TEST(DesktopIconGui, SeveralTasksOfferParallelProcessing) {
  // Without quotes the blank separates two task names, Default and user.
  const TResult r = RunDialog("Default user", {}, {}, [](TDesktopIconDialog& dlg) {
    EXPECT_EQ(dlg.edTasks->text(), "2 selected tasks");
    EXPECT_EQ(dlg.edTasks->toolTip(), "Default\nuser");
    ASSERT_TRUE(dlg.cbParallel->isVisible());
    EXPECT_TRUE(dlg.cbAction->isVisible());
    QTest::mouseClick(dlg.cbAction, Qt::LeftButton); // would be /noaction
    QTest::mouseClick(dlg.cbParallel, Qt::LeftButton);
    // Parallel processing hides the action box, and its state no longer counts: the box was
    // unticked just before, yet the written options hold no /noaction.
    EXPECT_FALSE(dlg.cbAction->isVisible());
    QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
  });
  EXPECT_EQ(r.options, " /prompt:silent /parallel /hide /wait:5 /status:normal /force");

  // A name with a blank in quotes is one task.
  RunDialog("\"Default user\"", {}, {}, [](TDesktopIconDialog& dlg) {
    EXPECT_EQ(dlg.edTasks->text(), "Default user");
    EXPECT_FALSE(dlg.cbParallel->isVisible());
    Key(dlg, Qt::Key_Escape);
  });
}

TEST(DesktopIconGui, CancelLeavesEverything) {
  TResult start;
  start.runAs = 1;
  const TResult r = RunDialog("work", {}, start, [](TDesktopIconDialog& dlg) {
    EXPECT_TRUE(dlg.cbRunAs->isChecked());
    TypeText(dlg, "other");
    QTest::mouseClick(dlg.rbStandby, Qt::LeftButton);
    QTest::mouseClick(dlg.CancelBtn, Qt::LeftButton);
  });
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.shortcut, start.shortcut);
  EXPECT_EQ(r.options, start.options);
  EXPECT_EQ(r.runAs, 1);
  EXPECT_EQ(r.autoTask, 7);
}

TEST(DesktopIconGui, AutomaticBackupReplacesTheTask) {
  const TResult r = RunDialog("work", "1: Daily\n3: Weekly", {}, [](TDesktopIconDialog& dlg) {
    ASSERT_TRUE(dlg.btAutoTask->isVisible());
    // Two automatic tasks and three fixed entries make five. Number 0 sits at index 1, the tasks
    // follow from index 2, and "None" comes last.
    ASSERT_EQ(dlg.cbAutoTask->count(), 5);
    EXPECT_EQ(dlg.cbAutoTask->itemText(1), "0: All \"By request\"");
    EXPECT_EQ(dlg.cbAutoTask->itemText(4), "None");
    QTest::mouseClick(dlg.btAutoTask, Qt::LeftButton);
    ASSERT_TRUE(dlg.cbAutoTask->view()->isVisible());
    // The list opens without a selection; Down goes to the first entry.
    for (int i = 0; i < 3; ++i)
      QTest::keyClick(dlg.cbAutoTask->view(), Qt::Key_Down);
    QTest::keyClick(dlg.cbAutoTask->view(), Qt::Key_Return);
    // This is the number in front of the name, not the list index; the two merely agree here. In
    // the second dialog below, index 1 gives 0.
    EXPECT_EQ(dlg.AutoTaskNr, 3);
    EXPECT_EQ(dlg.edTasks->text(), "Automatic backup 3: Weekly");
    EXPECT_EQ(dlg.edDescription->text(), "Automatic backup 3: Weekly");
    EXPECT_FALSE(dlg.cbAction->isVisible());
    QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
  });
  EXPECT_EQ(r.autoTask, 3);
  EXPECT_EQ(r.description, "Automatic backup 3: Weekly");

  // "None" returns to the given task; entry 0 stands for all automatic backups.
  RunDialog("work", "1: Daily", {}, [](TDesktopIconDialog& dlg) {
    dlg.cbAutoTask->setCurrentIndex(1);
    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex, so
    // the test has to send the signal itself.
    emit dlg.cbAutoTask->activated(1);
    EXPECT_EQ(dlg.AutoTaskNr, 0);
    EXPECT_EQ(dlg.edTasks->text(), "Automatic backups: All \"By request\"");
    // With a single automatic task "None" moves up to index 3.
    dlg.cbAutoTask->setCurrentIndex(3);
    emit dlg.cbAutoTask->activated(3);
    EXPECT_EQ(dlg.AutoTaskNr, -1);
    EXPECT_EQ(dlg.edTasks->text(), "work");
    EXPECT_EQ(dlg.edDescription->text(), "Thunderbird mail backup: work");
    EXPECT_TRUE(dlg.cbAction->isVisible());
    Key(dlg, Qt::Key_Escape);
  });
}

TEST(DesktopIconGui, TheMailProfileProgramsFormHidesWhatItIgnores) {
  QString shortcut = "Backup mk-work", options = " /prompt:delay /end:hybrid /erractions:4",
          description = "d";
  WhenOpen<TDesktopIconDialog>([](TDesktopIconDialog& dlg) {
    EXPECT_FALSE(dlg.rbHybridDown->isVisible());
    EXPECT_FALSE(dlg.cbAction->isVisible());
    EXPECT_FALSE(dlg.bbErrorAction->isVisible());
    EXPECT_FALSE(dlg.cbRunAs->isVisible());
    EXPECT_FALSE(dlg.btAutoTask->isVisible());
    EXPECT_TRUE(dlg.rbShutdown->isVisible());
    QTest::mouseClick(dlg.rbShutdown, Qt::LeftButton);
    Key(dlg, Qt::Key_Return);
  });
  // Options come before the description here, the reverse of Execute. Both are strings, so a swap
  // would still compile.
  EXPECT_TRUE(EditShortcutSettings("Backup mail data", "work", shortcut, options, description));
  // The mask 4 is kept although the button that edits it is hidden in this form.
  EXPECT_EQ(options, " /prompt:delay /hide /end:shutdown /erractions:4");
}

} // namespace
} // namespace sv
