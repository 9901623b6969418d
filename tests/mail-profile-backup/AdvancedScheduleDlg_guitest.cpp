/*
 * Drives the advanced schedule dialog as a user would and checks what it shows and what it writes
 * back to a TAdvancedSettings record. Some tests call Prepare, look at the controls and then call
 * Save, without opening the dialog. The others go through RunDialog, which opens it modally, acts
 * on it from a callback and returns Execute's answer. The record carries the settings both ways:
 * it is read when the dialog is filled, written on OK and left alone on Cancel. Sample supplies a
 * record with many options on, so that a lost value shows up.
 */
#include "mail-profile-backup/AdvancedScheduleDlg.h"

#include "dialogs/HintKey.h"
#include "dialogs/KtButtons.h"
#include "mail-profile-backup/WinTask.h"
#include "tests/dialogs/ModalDriver.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>

#include <functional>

// Has to stand in the global namespace, where QString lives, because GoogleTest finds PrintTo
// through the namespace of the argument's type.
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace sv {
namespace {

// The seconds stay 0, which matches the precision the dialog stores: an expiry built here can come
// back equal.
TDateTime At(int y, int m, int d, int h = 0, int n = 0) {
  return ToDateTime(QDate(y, m, d), QTime(h, n));
}

// Runs the dialog on the record, acting on it once it is up; gives Execute's answer.
bool RunDialog(TAdvancedSettings& a, const std::function<void(TAdvancedScheduleDialog&)>& act) {
  TAdvancedScheduleDialog dialog;
  // The action has to be registered before Execute, because Execute returns only after the dialog
  // is closed, and it is the action that closes it.
  test::WhenOpen<TAdvancedScheduleDialog>(act);
  return dialog.Execute(a);
}

// Moves the focus by Tab, as a user would, until it reaches the control.
void TabTo(QWidget& form, QWidget* control) {
  // The bound of 40 presses ends the loop when the control is disabled or not in the tab order;
  // the check below then reports it by name.
  for (int i = 0; i < 40 && form.focusWidget() != control; ++i)
    test::Key(form, Qt::Key_Tab);
  // A failure here leaves TabTo alone: the calling test carries on and sends its next keys to
  // whatever has the focus.
  ASSERT_EQ(form.focusWidget(), control) << control->objectName().toStdString();
}

// The power condition and the battery stop are not set here; they come switched on from
// DefaultAdvancedSettings, and the battery test relies on that. The limit of 4320 minutes is 3
// days, the duration of 120 minutes is 2 hours, and 45 minutes fit no larger unit.
TAdvancedSettings Sample() {
  TAdvancedSettings a = DefaultAdvancedSettings(At(2026, 5, 4, 8));
  a.UseEndDate = true;
  a.EndDate = At(2027, 2, 3, 17, 45);
  a.RepeatTask = true;
  a.MinutesInterval = 45;
  a.MinutesDuration = 120;
  a.UseLimit = true;
  a.MinutesLimit = 4320;
  a.NetworkOnly = true;
  return a;
}

TEST(AdvancedScheduleDialog, ShowsMinutesWithTheirUnits) {
  struct Case {
    int minutes;
    int value;
    const char* unit;
  };
  // The largest unit that divides the minutes exactly wins: 4320 is 3 * 1440, 1500 is no whole
  // number of days but 25 * 60, and 20000 leaves 20 minutes over after 333 hours, so it stays in
  // minutes.
  const Case limits[] = {
      {4320, 3, "day(s)"}, {90, 90, "minute(s)"}, {1500, 25, "hour(s)"}, {20000, 20000, "minute(s)"}};
  for (const Case& c : limits) {
    TAdvancedSettings a = Sample();
    a.MinutesLimit = c.minutes;
    TAdvancedScheduleDialog dialog;
    dialog.Prepare(a);
    // The number is checked in the spin box and in its edit field, as both have to follow the
    // loaded record.
    EXPECT_EQ(dialog.udLimit->value(), c.value) << c.minutes;
    EXPECT_EQ(dialog.edLimit->text(), QString::number(c.value)) << c.minutes;
    EXPECT_EQ(dialog.cbLimitUnit->currentText(), c.unit) << c.minutes;
  }
  const Case intervals[] = {{45, 45, "minute(s)"}, {120, 2, "hour(s)"}};
  for (const Case& c : intervals) {
    TAdvancedSettings a = Sample();
    // One count goes into both the interval and the duration, so the two pairs of controls must
    // show the same number and unit.
    a.MinutesInterval = c.minutes;
    a.MinutesDuration = c.minutes;
    TAdvancedScheduleDialog dialog;
    dialog.Prepare(a);
    EXPECT_EQ(dialog.udInterval->value(), c.value);
    EXPECT_EQ(dialog.cbRepUnit->currentText(), c.unit);
    EXPECT_EQ(dialog.udDuration->value(), c.value);
    EXPECT_EQ(dialog.cbDurUnit->currentText(), c.unit);
  }
}

// OK without a change gives back what was loaded, for settings whose minutes fit no larger unit too.
TEST(AdvancedScheduleDialog, OkWithoutChangesKeepsTheRecord) {
  TAdvancedSettings odd = Sample();
  // These values lie outside the usual ranges of 1439 minutes and 167 hours: 20000 and 1450 are
  // not whole hours, and 10080 is 168 hours. With a fixed maximum the spin box would cut them, and
  // a plain OK would change the task.
  odd.MinutesLimit = 20000;
  odd.MinutesInterval = 1450;
  odd.MinutesDuration = 10080;
  odd.PowerOnly = false;
  odd.StopBattery = false;
  odd.StopEndDuration = true;
  TAdvancedSettings off; // everything off, minutes 0
  for (const TAdvancedSettings& loaded : {Sample(), odd}) {
    TAdvancedSettings a = loaded;
    EXPECT_TRUE(RunDialog(a, [](TAdvancedScheduleDialog& d) { test::Key(d, Qt::Key_Return); }));
    EXPECT_EQ(a, loaded);
  }
  TAdvancedSettings a = off;
  EXPECT_TRUE(RunDialog(a, [](TAdvancedScheduleDialog& d) { test::Key(d, Qt::Key_Return); }));
  EXPECT_FALSE(a.UseEndDate || a.RepeatTask || a.UseLimit);
  EXPECT_EQ(a.MinutesDuration, 0); // a repetition without end stays one
}

TEST(AdvancedScheduleDialog, CancelLeavesTheRecord) {
  TAdvancedSettings a = Sample();
  EXPECT_FALSE(RunDialog(a, [](TAdvancedScheduleDialog& d) {
    d.cbWakeUp->click();
    // Sample has the repetition on, so this click makes a real change that would show in the
    // record if Escape saved it.
    d.cbRepeat->click();
    test::Key(d, Qt::Key_Escape);
  }));
  EXPECT_EQ(a, Sample());
}

TEST(AdvancedScheduleDialog, ANewExpiryIsAYearAheadAndStoredToTheMinute) {
  TAdvancedSettings a = DefaultAdvancedSettings(At(2026, 5, 4, 8));
  const QDate today = QDate::currentDate();
  EXPECT_TRUE(RunDialog(a, [today](TAdvancedScheduleDialog& d) {
    EXPECT_FALSE(d.cbExpire->isChecked());
    EXPECT_FALSE(d.dpExpire->isEnabled());
    EXPECT_FALSE(d.dtExpire->isEnabled());
    EXPECT_EQ(d.dpExpire->date(), today.addYears(1));
    // The dialog offers the last second of the day, but the record gets the time without its
    // seconds, so the last check of this test expects T23:59:00.
    EXPECT_EQ(d.dtExpire->time(), QTime(23, 59, 59));
    TabTo(d, d.cbExpire);
    test::Key(d, Qt::Key_Space);
    EXPECT_TRUE(d.dpExpire->isEnabled());
    EXPECT_TRUE(d.dtExpire->isEnabled());
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
  }));
  EXPECT_TRUE(a.UseEndDate);
  EXPECT_EQ(DateTimeToIso(a.EndDate, false), today.addYears(1).toString(Qt::ISODate) + "T23:59:00");
}

TEST(AdvancedScheduleDialog, BatteryStopFollowsThePowerCondition) {
  TAdvancedSettings a = Sample(); // on AC power only, stopped on battery
  // The focus stays on cbPower, so each Space toggles the power condition: off clears and disables
  // the battery stop, on brings its tick back, and the third press leaves it off for the OK. Both
  // flags are therefore stored as false.
  EXPECT_TRUE(RunDialog(a, [](TAdvancedScheduleDialog& d) {
    EXPECT_TRUE(d.cbOnBatteries->isEnabled());
    EXPECT_TRUE(d.cbOnBatteries->isChecked());
    TabTo(d, d.cbPower);
    test::Key(d, Qt::Key_Space);
    EXPECT_FALSE(d.cbOnBatteries->isChecked());
    EXPECT_FALSE(d.cbOnBatteries->isEnabled());
    test::Key(d, Qt::Key_Space);
    EXPECT_TRUE(d.cbOnBatteries->isChecked());
    EXPECT_TRUE(d.cbOnBatteries->isEnabled());
    test::Key(d, Qt::Key_Space);
    test::Key(d, Qt::Key_Return);
  }));
  EXPECT_FALSE(a.PowerOnly);
  EXPECT_FALSE(a.StopBattery);

  // A battery stop without the power condition is not shown, and not stored.
  TAdvancedSettings b = Sample();
  // StopBattery is still true from Sample, which makes a combination the dialog cannot show.
  // Prepare clears the tick, and Save then writes false over the loaded true.
  b.PowerOnly = false;
  TAdvancedScheduleDialog dialog;
  dialog.Prepare(b);
  EXPECT_FALSE(dialog.cbOnBatteries->isEnabled());
  EXPECT_FALSE(dialog.cbOnBatteries->isChecked());
  dialog.Save(b);
  EXPECT_FALSE(b.StopBattery);
}

// What scheduled tasks here cannot keep is shown switched off, with the reason: waking the computer always,
// and for the trigger at logon the expiry and the repetition.
TEST(AdvancedScheduleDialog, OptionsThatCannotBeKeptShowWhy) {
  TAdvancedSettings a = Sample();
  a.WakeUp = true;
  TAdvancedScheduleDialog d;
  d.Prepare(a);
  EXPECT_FALSE(d.cbWakeUp->isEnabled());
  EXPECT_FALSE(d.cbWakeUp->isChecked());
  EXPECT_EQ(d.cbWakeUp->text(), "Wake the computer to run this task (only the system can wake the computer)");
  EXPECT_EQ(d.cbWakeUp->toolTip(), "only the system can wake the computer");
  // Without the logon argument the expiry stays available; the wake-up option is switched off for
  // either kind of trigger.
  EXPECT_TRUE(d.cbExpire->isEnabled() && d.cbExpire->isChecked());
  d.Save(a);
  EXPECT_FALSE(a.WakeUp);

  TAdvancedSettings logon = Sample();
  TAdvancedScheduleDialog atLogon;
  // The second argument marks a trigger at logon. It disables the expiry and repetition controls,
  // while the limit and the network condition remain usable.
  atLogon.Prepare(logon, true);
  for (QWidget* w :
       std::initializer_list<QWidget*>{atLogon.cbExpire, atLogon.dpExpire, atLogon.dtExpire, atLogon.cbRepeat,
                                       atLogon.udInterval, atLogon.cbStopAtEnd})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_EQ(atLogon.cbRepeat->toolTip(), "a logon task starts at every logon");
  EXPECT_TRUE(atLogon.cbLimit->isEnabled() && atLogon.cbNetwork->isEnabled());
  atLogon.Save(logon);
  // Save writes the switched-off state into the record, so the expiry and repetition that Sample
  // had set are gone, while the limit and network flags survive.
  EXPECT_FALSE(logon.UseEndDate || logon.RepeatTask);
  EXPECT_TRUE(logon.UseLimit && logon.NetworkOnly);
}

TEST(AdvancedScheduleDialog, OptionsEnableTheirFields) {
  // A default record has the options off, so the dependent fields must start disabled and wake up
  // when their check boxes are clicked.
  TAdvancedSettings a;
  TAdvancedScheduleDialog d;
  d.Prepare(a);
  for (QWidget* w : std::initializer_list<QWidget*>{d.udInterval, d.cbRepUnit, d.udDuration, d.cbDurUnit,
                                                    d.cbStopAtEnd, d.laInterval, d.udLimit, d.cbLimitUnit})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_TRUE(d.cbLimit->isEnabled());
  d.cbRepeat->click();
  d.cbLimit->click();
  for (QWidget* w : std::initializer_list<QWidget*>{d.udInterval, d.cbRepUnit, d.udDuration, d.cbDurUnit,
                                                    d.cbStopAtEnd, d.laInterval, d.udLimit, d.cbLimitUnit})
    EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
  d.cbLimit->click();
  EXPECT_FALSE(d.udLimit->isEnabled());
  // The check box itself must stay enabled after it is cleared, or the limit could not be switched
  // on again.
  EXPECT_TRUE(d.cbLimit->isEnabled());
}

// Picking another unit by keyboard restarts the number in that unit; what is stored follows.
TEST(AdvancedScheduleDialog, PickingAUnitRestartsTheNumber) {
  TAdvancedSettings a = Sample(); // limit 3 days, interval 45 minutes
  EXPECT_TRUE(RunDialog(a, [](TAdvancedScheduleDialog& d) {
    TabTo(d, d.cbLimitUnit);
    // The limit units are listed as days, hours, minutes, so Down goes to the smaller unit. The 3
    // days are not converted to 72 hours: the number restarts at the 6 that belongs to hours.
    test::Key(d, Qt::Key_Down); // hours
    EXPECT_EQ(d.cbLimitUnit->currentText(), "hour(s)");
    EXPECT_EQ(d.udLimit->value(), 6);
    EXPECT_EQ(d.udLimit->maximum(), 167);
    EXPECT_EQ(FocusHintText(d.udLimit), "Number of hour(s)");
    test::Key(d, Qt::Key_Down); // minutes
    EXPECT_EQ(d.udLimit->value(), 30);
    EXPECT_EQ(d.udLimit->singleStep(), 10);
    EXPECT_EQ(d.udLimit->maximum(), 1439);
    test::Key(d, Qt::Key_Up);
    test::Key(d, Qt::Key_Up); // days
    EXPECT_EQ(d.udLimit->value(), 3);
    EXPECT_EQ(d.udLimit->maximum(), 3650);
    // Up in the number: 4 days.
    d.udLimit->setFocus();
    // Raises the restarted 3 to 4, so the stored limit differs from the loaded one: 4 * 1440 =
    // 5760 minutes.
    test::Key(d, Qt::Key_Up);

    TabTo(d, d.cbRepUnit);
    // This list has no days: one Up from minutes reaches hours, where the number restarts at 1.
    test::Key(d, Qt::Key_Up); // hours
    EXPECT_EQ(d.udInterval->value(), 1);
    EXPECT_EQ(FocusHintText(d.udInterval), "Number of hour(s)");
    d.udInterval->setFocus();
    // Selecting the text first makes the typed 12 replace the 1 instead of joining it; 12 hours
    // are stored as 720 minutes.
    d.edInterval->selectAll();
    test::TypeText(d, "12");
    TabTo(d, d.cbDurUnit);
    // The duration was loaded as 2 hours, so one Down reaches minutes and the number restarts at
    // 30, which is stored as it is.
    test::Key(d, Qt::Key_Down); // minutes
    EXPECT_EQ(d.udDuration->value(), 30);
    test::Key(d, Qt::Key_Return);
  }));
  EXPECT_EQ(a.MinutesLimit, 4 * 1440);
  EXPECT_EQ(a.MinutesInterval, 12 * 60);
  EXPECT_EQ(a.MinutesDuration, 30);
}

} // namespace
} // namespace sv
