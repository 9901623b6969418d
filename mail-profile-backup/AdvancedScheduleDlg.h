#pragma once
// The advanced schedule dialog: the expiry, repetition and run-time limit of a scheduled task's trigger and
// the conditions of its start, edited on a TAdvancedSettings. Minutes are shown as a number with a unit
// (minutes, hours, days); the dialog changes the caller's record only after OK.

#include "mail-profile-backup/AdvancedSettings.h"

#include <QDialog>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTimeEdit;
class QWidget;

namespace sv {

class TKtButton;
class TSvgIconList;

class TAdvancedScheduleDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TAdvancedScheduleDialog(QWidget* parent = nullptr);

  // Loads the controls from the record, shows the dialog modally and writes the record back after OK; true
  // only for OK. For the trigger at logon, which starts at every logon at once, the expiry and the
  // repetition are not offered.
  bool Execute(TAdvancedSettings& AdvSet, bool AtLogon = false);
  // The loading and saving steps of Execute, for a dialog that is not shown.
  void Prepare(const TAdvancedSettings& AdvSet, bool AtLogon = false);
  void Save(TAdvancedSettings& AdvSet) const;

  QCheckBox* cbExpire;
  QDateEdit* dpExpire;
  QTimeEdit* dtExpire;
  QCheckBox* cbRepeat;
  QWidget* paRepeat;
  QLabel* laInterval;
  QSpinBox* udInterval; // its edit is edInterval
  QLineEdit* edInterval;
  QComboBox* cbRepUnit;
  QLabel* laDuration;
  QSpinBox* udDuration;
  QLineEdit* edDuration;
  QComboBox* cbDurUnit;
  QCheckBox* cbStopAtEnd;
  QWidget* paLimit;
  QCheckBox* cbLimit;
  QSpinBox* udLimit;
  QLineEdit* edLimit;
  QComboBox* cbLimitUnit;
  QCheckBox* cbReRun;
  QCheckBox* cbPower;
  QCheckBox* cbOnBatteries;
  QCheckBox* cbWakeUp;
  QCheckBox* cbNetwork;
  TKtButton* OKBtn;
  TKtButton* CancelBtn;
  TSvgIconList* imlGlyphs;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void cbExpireClick();
  void cbRepeatClick();
  void cbLimitClick();
  void cbPowerClick();
  // The user picked another unit: the up-down offers that unit's range and a value to start from.
  void UnitChosen(QComboBox* box, QSpinBox* upDown, bool limit);
  void ShowUnitValue(const TUnitValue& value, QComboBox* box, QSpinBox* upDown);
  void SetUnitHint(QComboBox* box, QSpinBox* upDown);
  void ApplyPickerFormats();
};

// Runs the dialog on the record; true after OK.
bool EditAdvancedSettings(TAdvancedSettings& AdvSet, bool AtLogon = false);

// An option that scheduled tasks on this computer cannot keep: switched off and disabled, with the reason as
// its hint and, where the caller shows it in a note of its own instead (InCaption false), after its caption.
void ShowUnavailable(QAbstractButton* Option, const QString& Reason, bool InCaption = true);

} // namespace sv
