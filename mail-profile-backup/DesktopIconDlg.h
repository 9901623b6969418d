#pragma once
// The settings of a desktop shortcut that starts a backup: its name and description, the status window,
// the after-run action with the errors that cancel it, and the other switches of the command line
// (ShortcutOptions). Several tasks may be started by one shortcut, or one of the automatic backups.

#include "dialogs/KtButtons.h"
#include "dialogs/SvgIconList.h"
#include "mail-profile-backup/ShortcutOptions.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace sv {

class TDesktopIconDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TDesktopIconDialog(QWidget* Parent = nullptr);

  // ATasks: the tasks the shortcut starts, separated by blanks (double quotes group). AAutoTasks: the
  // automatic backups to choose from, one "<number>: <name>" per line; empty offers none. RunAsStat below 0
  // hides "Run as administrator"; else it is 1 when checked. AutoTask becomes the chosen automatic backup,
  // -1 for none. After OK the outputs are set and the result is true; Options is rebuilt from the controls.
  bool Execute(const QString& ACaption, const QString& ATasks, const QString& AAutoTasks, QString& Shortcut,
               QString& Description, QString& Options, int& RunAsStat, int& AutoTask);
  // Everything Execute does before the dialog runs.
  void Prepare(const QString& ACaption, const QString& ATasks, const QString& AAutoTasks,
               const QString& Shortcut, const QString& Description, const QString& Options, int RunAsStat);
  // The switches as the controls show them.
  QString BuildOptions() const;
  // Hides what a program that ignores them would offer in vain: "Hybrid shutdown", "Action changeable by
  // user" and the error actions.
  void HideUnsupportedActions();

  int AutoTaskNr = -1; // the chosen automatic backup; -1 for none
  QString FOpt;        // the switches the dialog has no control for, as they came
  QString FTask;       // the task text as given
  QString FAct;        // caption of the chosen after-run action
  QString FDesc;       // the description as given
  int ActErr = 0;      // the error-action mask

  QLabel* laShortcut;
  QLineEdit* edShortcut;
  QLabel* laDescription;
  QLineEdit* edDescription;
  QLabel* laTasks;
  QLineEdit* edTasks;
  QComboBox* cbAutoTask;
  TKtButton* btAutoTask;
  QGroupBox* gbAction;
  QRadioButton* rbNone;
  QRadioButton* rbStandby;
  QRadioButton* rbHibernate;
  QRadioButton* rbLogoff;
  QRadioButton* rbRestart;
  QRadioButton* rbShutdown;
  QRadioButton* rbLockDown;
  QRadioButton* rbHybridDown;
  QCheckBox* cbAction;
  QGroupBox* rgStatus;
  std::array<QRadioButton*, 5> StatusItems{};
  QCheckBox* cbSplash;
  QCheckBox* cbRunAs;
  QCheckBox* cbParallel;
  TKtButton* bbErrorAction;
  TKtButton* OKBtn;
  TKtButton* CancelBtn;
  TSvgIconList* imlGlyphs;

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

 private:
  // The action radio buttons in the order of TAfterRunAction, "None" first.
  std::array<QRadioButton*, 8> ActionButtons() const;
  void rbActionClick(QRadioButton* Button);
  void bbErrorActionClick();
  void cbParallelClick();
  void btAutoTaskClick();
  void cbAutoTaskCloseUp(int Index);

  bool FActionsLimited = false;
};

// Creates the dialog, runs it and frees it.
bool EditShortcutSettings(const QString& ACaption, const QString& ATasks, const QString& AAutoTasks,
                          QString& Shortcut, QString& Description, QString& Options, int& RunAsStat,
                          int& AutoTask, QWidget* Parent = nullptr);
// For a program that starts one task: no automatic backups, no "Run as administrator", and none of the
// choices the mail-profile program does not carry out (see HideUnsupportedActions).
bool EditShortcutSettings(const QString& ACaption, const QString& ATasks, QString& Shortcut, QString& Options,
                          QString& Description, QWidget* Parent = nullptr);

} // namespace sv
