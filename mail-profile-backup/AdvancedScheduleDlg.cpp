/*
 * Shows a modal form for the extra options of a scheduled task and copies the user's choices back
 * into the caller's settings. EditAdvancedSettings builds a new dialog for each call, and Execute
 * runs it: Prepare fills the widgets, the modal loop follows, and Save writes the settings after
 * an OK. Durations travel as minutes in the settings but appear as a number field with a unit box
 * beside it. The click handlers decide which fields are enabled; they react to user clicks alone,
 * so code that ticks boxes itself must bring the dependent fields into line afterwards.
 */
#include "mail-profile-backup/AdvancedScheduleDlg.h"

#include "dialogs/AccessibleNames.h"
#include "dialogs/FormUtils.h"
#include "dialogs/HintKey.h"
#include "dialogs/KtButtons.h"
#include "dialogs/SvgIconList.h"
#include "foundation/BuConsts.h"
#include "mail-profile-backup/WinTask.h"
#include "platform/GetText.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStyle>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace sv {

namespace {

QCheckBox* NewCheckBox(QWidget* parent, const char* name, const QString& caption) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(QLatin1String(name));
  return box;
}

// A number field with its up-down arrows; the edit inside carries the edit's name.
QSpinBox* NewUpDown(QWidget* parent, const char* upDownName, const char* editName, QLineEdit*& edit) {
  // The minimum of 1 keeps a zero out of the settings unless the caller lowers it. The maximum of
  // 9999 is a starting value that ShowUnitValue and UnitChosen replace with the one for the unit.
  auto* upDown = new QSpinBox(parent);
  upDown->setObjectName(QLatin1String(upDownName));
  upDown->setMinimum(1);
  upDown->setMaximum(9999);
  upDown->setAlignment(Qt::AlignRight);
  // The spin box creates and owns this editor, so the pointer handed back is valid only as long as
  // the spin box lives.
  edit = upDown->findChild<QLineEdit*>();
  edit->setObjectName(QLatin1String(editName));
  return upDown;
}

// Each item carries its unit as data, so the units can be listed in any order and their captions
// translated without affecting UnitOf or ShowUnitValue.
QComboBox* NewUnitBox(QWidget* parent, const char* name, std::initializer_list<TTimeUnit> units) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QLatin1String(name));
  for (TTimeUnit unit : units) {
    const QString text = unit == TTimeUnit::tuDays    ? _("day(s)")
                         : unit == TTimeUnit::tuHours ? _("hour(s)")
                                                      : _("minute(s)");
    box->addItem(text, int(unit));
  }
  return box;
}

TTimeUnit UnitOf(const QComboBox* box) {
  return TTimeUnit(box->currentData().toInt());
}

int MinutesOf(const QSpinBox* upDown, const QComboBox* box) {
  return UnitValueToMinutes(upDown->value(), UnitOf(box));
}

// Only direct children are switched; the editor inside a spin box follows its parent. With
// checkBoxesToo false the check boxes keep their state, which a panel needs when it holds the very
// box that controls it.
void EnableChildren(QWidget* panel, bool enabled, bool checkBoxesToo) {
  for (QWidget* w : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (checkBoxesToo || qobject_cast<QCheckBox*>(w) == nullptr) w->setEnabled(enabled);
}

} // namespace

TAdvancedScheduleDialog::TAdvancedScheduleDialog(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
  setObjectName(QStringLiteral("AdvancedScheduleDialog"));
  setWindowTitle(_("Advanced Schedule Options"));

  cbExpire = NewCheckBox(this, "cbExpire", _("Expire:"));
  dpExpire = new QDateEdit(QDate::currentDate(), this);
  dpExpire->setObjectName(QStringLiteral("dpExpire"));
  dpExpire->setCalendarPopup(true);
  dpExpire->setToolTip(_("Select date"));
  dtExpire = new QTimeEdit(QTime(12, 0), this);
  dtExpire->setObjectName(QStringLiteral("dtExpire"));
  dtExpire->setToolTip(_("Select time"));
  // Named by the check box before them and by what each holds.
  dpExpire->setAccessibleName(cbExpire->text() + u' ' + dpExpire->toolTip());
  dtExpire->setAccessibleName(cbExpire->text() + u' ' + dtExpire->toolTip());

  cbRepeat = NewCheckBox(this, "cbRepeat", _("Repeat task:"));
  paRepeat = new QWidget(this);
  paRepeat->setObjectName(QStringLiteral("paRepeat"));
  laInterval = new QLabel(_("Every:"), paRepeat);
  laInterval->setObjectName(QStringLiteral("laInterval"));
  udInterval = NewUpDown(paRepeat, "udInterval", "edInterval", edInterval);
  cbRepUnit = NewUnitBox(paRepeat, "cbRepUnit", {TTimeUnit::tuHours, TTimeUnit::tuMinutes});
  laInterval->setBuddy(udInterval);
  laDuration = new QLabel(_("for a duration of:"), paRepeat);
  laDuration->setObjectName(QStringLiteral("laDuration"));
  udDuration = NewUpDown(paRepeat, "udDuration", "edDuration", edDuration);
  // 0 repeats without end.
  udDuration->setMinimum(0);
  cbDurUnit = NewUnitBox(paRepeat, "cbDurUnit", {TTimeUnit::tuHours, TTimeUnit::tuMinutes});
  laDuration->setBuddy(udDuration);
  cbStopAtEnd =
      NewCheckBox(paRepeat, "cbStopAtEnd", _("Stop all running tasks at end of repetition duration"));

  paLimit = new QWidget(this);
  paLimit->setObjectName(QStringLiteral("paLimit"));
  cbLimit = NewCheckBox(paLimit, "cbLimit", _("Stop task if it runs longer than:"));
  udLimit = NewUpDown(paLimit, "udLimit", "edLimit", edLimit);
  // Its own name: the box before it only switches the limit on.
  udLimit->setAccessibleName(_("Run-time limit"));
  cbLimitUnit =
      NewUnitBox(paLimit, "cbLimitUnit", {TTimeUnit::tuDays, TTimeUnit::tuHours, TTimeUnit::tuMinutes});
  cbRepUnit->setAccessibleName(UnitBoxName(laInterval->text()));
  cbDurUnit->setAccessibleName(UnitBoxName(laDuration->text()));
  cbLimitUnit->setAccessibleName(UnitBoxName(udLimit->accessibleName()));

  cbReRun = NewCheckBox(this, "cbReRun", _("Run task as soon as possible after a scheduled start is missed"));
  cbPower = NewCheckBox(this, "cbPower", _("Start the task only if the computer is on AC power"));
  cbOnBatteries = NewCheckBox(this, "cbOnBatteries", _("Stop if the computer switches to battery power"));
  cbWakeUp = NewCheckBox(this, "cbWakeUp", _("Wake the computer to run this task"));
  cbNetwork = NewCheckBox(this, "cbNetwork", _("Start the task only if a network connection is available"));
  // Prepare does not touch this box again, so it stays unticked and Save stores WakeUp as false
  // whatever the settings held before.
  ShowUnavailable(cbWakeUp, _("only the system can wake the computer"));

  // The check boxes that open a row share the first column, so that their fields line up.
  auto* grid = new QGridLayout;
  grid->setColumnStretch(2, 1);
  auto* expireRow = new QHBoxLayout;
  expireRow->addWidget(dpExpire);
  expireRow->addWidget(dtExpire);
  expireRow->addStretch(1);
  grid->addWidget(cbExpire, 0, 0);
  grid->addLayout(expireRow, 0, 1, 1, 2);

  auto* repeatLayout = new QGridLayout(paRepeat);
  repeatLayout->setContentsMargins(0, 0, 0, 0);
  repeatLayout->addWidget(laInterval, 0, 0);
  repeatLayout->addWidget(udInterval, 0, 1);
  repeatLayout->addWidget(cbRepUnit, 0, 2);
  repeatLayout->addWidget(laDuration, 0, 3);
  repeatLayout->addWidget(udDuration, 0, 4);
  repeatLayout->addWidget(cbDurUnit, 0, 5);
  // The empty column 6 takes the spare width, which keeps the fields together on the left; the
  // check box below spans all seven columns.
  repeatLayout->setColumnStretch(6, 1);
  repeatLayout->addWidget(cbStopAtEnd, 1, 0, 1, 7);
  // The panel beside this box is two rows high, so without the top alignment the box would be
  // centred against both rows instead of standing level with the interval.
  grid->addWidget(cbRepeat, 1, 0, Qt::AlignTop);
  grid->addWidget(paRepeat, 1, 1, 1, 2);

  auto* limitLayout = new QHBoxLayout(paLimit);
  limitLayout->setContentsMargins(0, 0, 0, 0);
  limitLayout->addWidget(cbLimit);
  limitLayout->addWidget(udLimit);
  limitLayout->addWidget(cbLimitUnit);
  limitLayout->addStretch(1);

  auto* conditions = new QVBoxLayout;
  conditions->addWidget(paLimit);
  conditions->addWidget(cbReRun);
  conditions->addWidget(cbPower);
  // Only a start on AC power can be stopped on battery: the box sits under that one.
  auto* batteryRow = new QHBoxLayout;
  batteryRow->addSpacing(ScaleToFormPpi(20, this));
  batteryRow->addWidget(cbOnBatteries);
  conditions->addLayout(batteryRow);
  conditions->addWidget(cbWakeUp);
  conditions->addWidget(cbNetwork);

  imlGlyphs = new TSvgIconList(16, {QStringLiteral("ok"), QStringLiteral("cancel")}, this);
  LoadIconsFromZip(QStringLiteral("dialogs"), {imlGlyphs});
  QHBoxLayout* buttons = AddOkCancelButtons(*this, *this, imlGlyphs, OKBtn, CancelBtn);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addSpacing(ScaleToFormPpi(6, this));
  layout->addLayout(conditions);
  layout->addStretch(1);
  layout->addLayout(buttons);
  setMinimumWidth(ScaleToFormPpi(661, this));

  // The clicked signal is not sent by setChecked, unlike toggled. Prepare can therefore set the
  // boxes in any order without side effects, and calls the handlers itself where it wants them.
  connect(cbExpire, &QCheckBox::clicked, this, &TAdvancedScheduleDialog::cbExpireClick);
  connect(cbRepeat, &QCheckBox::clicked, this, &TAdvancedScheduleDialog::cbRepeatClick);
  connect(cbLimit, &QCheckBox::clicked, this, &TAdvancedScheduleDialog::cbLimitClick);
  connect(cbPower, &QCheckBox::clicked, this, &TAdvancedScheduleDialog::cbPowerClick);
  // The activated signal comes only from a choice by the user. With currentIndexChanged, the
  // setCurrentIndex in ShowUnitValue would run UnitChosen as well. The last argument selects the
  // limit's own steps instead of those for repetition.
  connect(cbRepUnit, &QComboBox::activated, this, [this] { UnitChosen(cbRepUnit, udInterval, false); });
  connect(cbDurUnit, &QComboBox::activated, this, [this] { UnitChosen(cbDurUnit, udDuration, false); });
  connect(cbLimitUnit, &QComboBox::activated, this, [this] { UnitChosen(cbLimitUnit, udLimit, true); });

  SetUnitHint(cbRepUnit, udInterval);
  SetUnitHint(cbDurUnit, udDuration);
  SetUnitHint(cbLimitUnit, udLimit);
  ApplyPickerFormats();
  SetReadOnlyTabStops(this, ScreenReaderActive);
  InstallHintKey(this);
}

void TAdvancedScheduleDialog::ApplyPickerFormats() {
  dpExpire->setDisplayFormat(PickerDateFormat);
  dtExpire->setDisplayFormat(PickerTimeFormat);
}

void TAdvancedScheduleDialog::showEvent(QShowEvent* event) {
  // The formats may have changed with the locale since the dialog was made.
  ApplyPickerFormats();
  QDialog::showEvent(event);
}

// The hint is built from the unit's caption, for example "Number of hour(s)" when untranslated, so
// it must be set again after each change of unit.
void TAdvancedScheduleDialog::SetUnitHint(QComboBox* box, QSpinBox* upDown) {
  const QString hint = _("Number of ") + box->currentText();
  upDown->setToolTip(hint);
  upDown->findChild<QLineEdit*>()->setToolTip(hint);
}

void TAdvancedScheduleDialog::ShowUnitValue(const TUnitValue& value, QComboBox* box, QSpinBox* upDown) {
  box->setCurrentIndex(box->findData(int(value.Unit)));
  // The maximum has to be set before the value, because a spin box clamps what it is given: with
  // 23 left over from another unit, a value of 45 would be shown, and later saved, as 23.
  upDown->setMaximum(value.Max);
  upDown->setSingleStep(RepetitionUnitStep(value.Unit).Increment);
  upDown->setValue(value.Value);
  SetUnitHint(box, upDown);
}

// Choosing another unit does not convert the number: it is replaced by the start value of the new
// unit, with that unit's maximum and increment.
void TAdvancedScheduleDialog::UnitChosen(QComboBox* box, QSpinBox* upDown, bool limit) {
  const TUnitStep step = limit ? LimitUnitStep(UnitOf(box)) : RepetitionUnitStep(UnitOf(box));
  upDown->setMaximum(step.Max);
  upDown->setValue(step.Value);
  upDown->setSingleStep(step.Increment);
  SetUnitHint(box, upDown);
}

void TAdvancedScheduleDialog::Prepare(const TAdvancedSettings& AdvSet, bool AtLogon) {
  cbExpire->setChecked(AdvSet.UseEndDate);
  QDate date;
  QTime time;
  // Without a stored end date the pickers still get a default counted from today, so ticking the
  // box later starts from a usable date.
  SplitDateTime(AdvSet.UseEndDate ? AdvSet.EndDate : DefaultExpiry(QDate::currentDate()), date, time);
  dpExpire->setDate(date);
  dtExpire->setTime(time);
  cbExpireClick();

  cbRepeat->setChecked(AdvSet.RepeatTask);
  ShowUnitValue(RepetitionUnitValue(AdvSet.MinutesInterval), cbRepUnit, udInterval);
  ShowUnitValue(RepetitionUnitValue(AdvSet.MinutesDuration), cbDurUnit, udDuration);
  cbStopAtEnd->setChecked(AdvSet.StopEndDuration);
  cbRepeatClick();

  cbLimit->setChecked(AdvSet.UseLimit);
  cbReRun->setChecked(AdvSet.ReRun);
  cbPower->setChecked(AdvSet.PowerOnly);
  // Set directly instead of through cbPowerClick, which ticks the battery box along with the power
  // box. Settings with PowerOnly true and StopBattery false would otherwise open with the battery
  // box ticked.
  cbOnBatteries->setEnabled(AdvSet.PowerOnly);
  cbOnBatteries->setChecked(AdvSet.PowerOnly && AdvSet.StopBattery);
  cbNetwork->setChecked(AdvSet.NetworkOnly);
  ShowUnitValue(LimitUnitValue(AdvSet.MinutesLimit), cbLimitUnit, udLimit);
  cbLimitClick();
  // This must come after the boxes were filled, since it overrides them: both are unticked and
  // locked, the handlers then disable their fields, and Save stores UseEndDate and RepeatTask as
  // false. Nothing here unlocks the boxes again, so a dialog prepared this way is for logon tasks
  // only.
  if (AtLogon) {
    const QString reason = _("a logon task starts at every logon");
    ShowUnavailable(cbExpire, reason);
    ShowUnavailable(cbRepeat, reason);
    cbExpireClick();
    cbRepeatClick();
  }
}

void TAdvancedScheduleDialog::Save(TAdvancedSettings& AdvSet) const {
  AdvSet.UseEndDate = cbExpire->isChecked();
  // With the box unticked, the EndDate already in the settings is kept.
  if (AdvSet.UseEndDate) AdvSet.EndDate = PickedExpiry(dpExpire->date(), dtExpire->time());
  AdvSet.RepeatTask = cbRepeat->isChecked();
  // The numbers are stored even when their option is off, so they are there again when the dialog
  // is next opened with these settings.
  AdvSet.MinutesInterval = MinutesOf(udInterval, cbRepUnit);
  AdvSet.MinutesDuration = MinutesOf(udDuration, cbDurUnit);
  AdvSet.StopEndDuration = cbStopAtEnd->isChecked();
  AdvSet.MinutesLimit = MinutesOf(udLimit, cbLimitUnit);
  AdvSet.UseLimit = cbLimit->isChecked();
  AdvSet.ReRun = cbReRun->isChecked();
  AdvSet.PowerOnly = cbPower->isChecked();
  AdvSet.StopBattery = cbOnBatteries->isChecked();
  AdvSet.WakeUp = cbWakeUp->isChecked();
  AdvSet.NetworkOnly = cbNetwork->isChecked();
}

bool TAdvancedScheduleDialog::Execute(TAdvancedSettings& AdvSet, bool AtLogon) {
  Prepare(AdvSet, AtLogon);
  adjustSize();
  // The settings are written only after OK; closing or cancelling returns false and leaves them as
  // they were.
  if (exec() != QDialog::Accepted) return false;
  Save(AdvSet);
  return true;
}

void TAdvancedScheduleDialog::cbExpireClick() {
  dpExpire->setEnabled(cbExpire->isChecked());
  dtExpire->setEnabled(cbExpire->isChecked());
}

void TAdvancedScheduleDialog::cbRepeatClick() {
  // The repeat box lies outside this panel, so everything inside can be switched, including the
  // stop box.
  EnableChildren(paRepeat, cbRepeat->isChecked(), true);
}

void TAdvancedScheduleDialog::cbLimitClick() {
  // The limit box is itself a child of this panel. Disabling it too would leave the user no way to
  // tick it again.
  EnableChildren(paLimit, cbLimit->isChecked(), false);
}

void TAdvancedScheduleDialog::cbPowerClick() {
  cbOnBatteries->setEnabled(cbPower->isChecked());
  // The battery box follows each click on the power box: ticking proposes the stop on battery,
  // which the user may then remove, and unticking clears it so that Save cannot store StopBattery
  // without PowerOnly.
  cbOnBatteries->setChecked(cbPower->isChecked());
}

bool EditAdvancedSettings(TAdvancedSettings& AdvSet, bool AtLogon) {
  // With no active window the parent is null and the dialog opens as a window of its own.
  TAdvancedScheduleDialog dialog(QApplication::activeWindow());
  return dialog.Execute(AdvSet, AtLogon);
}

// Unticks and locks an option and gives the reason as its hint and to screen readers. No click is
// signalled, so the caller must update dependent fields itself. With InCaption the reason is
// appended to the caption, so a second such call would append it twice.
void ShowUnavailable(QAbstractButton* Option, const QString& Reason, bool InCaption) {
  Option->setChecked(false);
  Option->setEnabled(false);
  if (InCaption) Option->setText(Option->text() + QStringLiteral(" (") + Reason + u')');
  Option->setToolTip(Reason);
  Option->setAccessibleDescription(Reason);
}

} // namespace sv
