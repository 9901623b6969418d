#pragma once
// "Scheduled Task Wizard": the form of the scheduling wizard. It shows the wizard's values (TWizardValues)
// on its pages and leads the user through them with Back and Next; what is made of the values, and the task
// folder, are the business of TTaskScheduleWizard, which the form owns and drives. The form is made once
// and reused: every Execute sets its pages again.

#include "dialogs/ShowMessageDlg.h"
#include "mail-profile-backup/TaskScheduleWizard.h"

#include <QDialog>
#include <QPoint>

#include <array>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTimeEdit;
class QWidget;

namespace sv {

class TCheckComboBox;
class TKtButton;
class TSvgIconList;

class TTaskScheduleDialog : public QDialog, public IScheduleWizardUi {
  Q_OBJECT
 public:
  explicit TTaskScheduleDialog(QWidget* Parent = nullptr);

  TTaskScheduleWizard& Wizard() { return FWizard; }
  void InitTaskScheduler(TWinTaskScheduler* ATaskSchedule) { FWizard.InitTaskScheduler(ATaskSchedule); }
  bool IsAvailable() const { return FWizard.IsAvailable(); }
  int Execute(int AIndex, int ATrgIndex, TSvAction ASvAction, const QString& APath, const QString& ATask,
              const QString& AOptions, int& ATaskNr, int& ATrgNr, bool Retry) {
    return FWizard.Execute(AIndex, ATrgIndex, ASvAction, APath, ATask, AOptions, ATaskNr, ATrgNr, Retry);
  }
  int Execute(int AIndex, TSvAction ASvAction, const QString& APath, const QString& ATask,
              const QString& AOptions, int& ATaskNr, int& ATrgNr, bool Retry) {
    return FWizard.Execute(AIndex, ASvAction, APath, ATask, AOptions, ATaskNr, ATrgNr, Retry);
  }
  int Execute(int AIndex, TSvAction ASvAction, const QString& APath, const QString& ATask,
              const QString& AOptions, bool Retry) {
    return FWizard.Execute(AIndex, ASvAction, APath, ATask, AOptions, Retry);
  }
  int GetUserTask(TSvAction ASvAction, const QString& UserId) {
    return FWizard.GetUserTask(ASvAction, UserId);
  }
  QString GetStatus(int AIndex) { return FWizard.GetStatus(AIndex); }
  void RunTask(int AIndex) { FWizard.RunTask(AIndex); }
  void DeleteTask(int AIndex) { FWizard.DeleteTask(AIndex); }
  int DeleteTrigger(int AIndex, int ATrgIndex) { return FWizard.DeleteTrigger(AIndex, ATrgIndex); }

  // Where questions and messages go; the suite's message dialog unless set.
  IUserPrompt* Prompter = nullptr;

  // IScheduleWizardUi
  IUserPrompt& Prompt() override;
  bool ShowWizard(TWizardValues& Values) override;
  bool InputText(const QString& Title, const QString& Prompt, QString& Text) override;
  int SelectTask(const QString& Title, TWinTaskScheduler& Scheduler, const QString& Filter, int& TaskNr,
                 int& TrgNr) override;
  bool EditStarterArguments(const QString& Name, QString& Arguments) override;
  bool InputPassword(const QString& Title, const QString& Prompt, QString& Password) override;

  // Shows the values on the pages, first page first, without running the form; and reads them back.
  void LoadControls(const TWizardValues& Values);
  void StoreControls(TWizardValues& Values);

  QWidget* pnlTop;
  QLineEdit* edJobName;
  QStackedWidget* pcMain;
  // the program page
  QWidget* tsProgram;
  QLabel* laTasks;
  QLineEdit* edTasks;
  TKtButton* btnEditTaskList;
  QLineEdit* edWorkDir;
  TKtButton* btWorkDir;
  QCheckBox* cbHide;
  QGroupBox* rgEnd;
  std::array<QRadioButton*, 6> rbEnd;
  TKtButton* bbErrorAction;
  QLineEdit* edIniFile;
  QComboBox* cbxPrompt;
  QLabel* laWait;
  QSpinBox* udWait;
  QLineEdit* reWait;
  QLabel* laWaitUnit;
  QComboBox* cbxPriority;
  QComboBox* cbLog;
  QCheckBox* cbParallel;
  QLineEdit* edOptions;
  QLineEdit* edUserOptions;
  // the schedule page
  QWidget* tsSchedule;
  QGroupBox* rgCycle;
  std::array<QRadioButton*, 6> rbCycle;
  QCheckBox* cbEnabled;
  QLabel* laTrigger;
  QStackedWidget* pcSteps;
  QWidget* tsDaily;
  QDateEdit* dpStartDaily;
  QTimeEdit* tpStartDaily;
  QRadioButton* rbEveryDay;
  QRadioButton* rbSkipDays;
  QSpinBox* udDays;
  QLineEdit* reDays;
  QLabel* laDays;
  TKtButton* btAdvDaily;
  QWidget* tsWeekly;
  QDateEdit* dpStartWeekly;
  QTimeEdit* tpStartWeekly;
  QSpinBox* udWeeks;
  QLineEdit* reWeeks;
  std::array<QCheckBox*, 7> cbDays; // cbMonday ... cbSunday
  TKtButton* btExtWeek;
  QWidget* tsMonthly;
  QDateEdit* dpStartMonthly;
  QTimeEdit* tpStartMonthly;
  QRadioButton* rbDayOfMonth;
  TCheckComboBox* ccMonthDays;
  QRadioButton* rbSpecialday;
  TCheckComboBox* ccMonthStart;
  TCheckComboBox* ccWeekdays;
  std::array<QCheckBox*, 12> cbMonths; // cbJan ... cbDec
  TKtButton* btExtMon;
  QWidget* tsOneTime;
  QDateEdit* dpOneTime;
  QTimeEdit* tpOneTime;
  QCheckBox* cbRandom;
  QSpinBox* udRandom;
  QLineEdit* reRandom;
  QComboBox* cbRndUnit;
  TKtButton* btAdvOneTime;
  QWidget* tsEvent;
  QLabel* laEvent;
  QCheckBox* cbActivate;
  QDateEdit* dpEventTime;
  QTimeEdit* tpEventTime;
  QCheckBox* cbDelay;
  QSpinBox* udDelay;
  QLineEdit* reDelay;
  QComboBox* cbDelUnit;
  QLabel* laUser;
  TKtButton* btEventEdit;
  TKtButton* btEventReset;
  TKtButton* btEvAdv;
  QWidget* tsUser;
  QLineEdit* leDesc;
  QRadioButton* rbAnyUser;
  QRadioButton* rbLoggedUser;
  QLineEdit* edUser;
  QLabel* laPwd;
  QLineEdit* edPwd;
  QCheckBox* cbRunLevel;
  // the buttons
  QWidget* pnlBottom;
  TKtButton* btnBack;
  TKtButton* btnNext;
  TKtButton* btnCancel;
  TSvgIconList* imlGlyphs;

 private:
  QWidget* MakeProgramPage();
  QWidget* MakeSchedulePage();
  QWidget* MakeUserPage();
  TCycle Cycle() const;
  void ShowStep();
  void btnNextClick();
  void btnBackClick();
  void SetNextCaption(bool Done);
  void OptionsClick();
  void UpdateWaitControls();
  void ShowTasks();
  void btnEditTaskListClick();
  void btWorkDirClick();
  void bbErrorActionClick();
  void UpdateUserControls();
  void EnableRandomDelay(bool On);
  void EnableDelay(bool On);
  void EnableActivation(bool On);
  void ShowDelay(const TDelayValue& Delay, QSpinBox* UpDown, QLineEdit* Edit, QComboBox* UnitBox);
  TDelayValue ReadDelay(const QSpinBox* UpDown, const QComboBox* UnitBox) const;
  void UnitChosen(QSpinBox* UpDown, QLineEdit* Edit, QComboBox* UnitBox);
  void SyncDates(const QDate& Date);
  void SyncTimes(const QTime& Time);
  void btAdvDailyClick();
  void btEventEditClick();

  TTaskScheduleWizard FWizard;
  TDialogPrompt FDialogPrompt;
  TWizardValues FCurrent; // the run's values that have no control: task list, error actions, event query
  std::array<QDateEdit*, 5> FDates{};
  std::array<QTimeEdit*, 5> FTimes{};
  bool FSyncing = false;
};

} // namespace sv
