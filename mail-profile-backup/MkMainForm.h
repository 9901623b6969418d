#pragma once
// Mailkeep's main window ("Backup and restore Thunderbird mail data"): the current profile and its mail
// folder, the backup folder, the backup task's options on four pages, and the commands that back up,
// restore, schedule, put a shortcut on the desktop, move the mail folder and show the log and the files.
//
// The form only shows and collects: the program's state, the checks, the backup run and the settings are
// TMailkeepCore's, restore and move TMkRestore's, the schedule the wizard's, the shortcut BackupShortcut's.
// Every message and question goes through the IUserPrompt of the setup. While the main backup program runs,
// the commands are disabled and the window does not close. Closing with unsaved task settings asks whether
// to save them (Save being the default); a save that fails keeps the window open.

#include "foundation/UserPrompt.h"
#include "mail-profile-backup/MailkeepCore.h"
#include "mail-profile-backup/MkRestore.h"

#include <QMainWindow>
#include <QPoint>
#include <QString>

#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QTabWidget;
class QWidget;

namespace sv {

class TKtButton;
class TNumUpDown;
class TRangeEdit;
class TSvgIconList;
class TTaskScheduleDialog;

// Where the window finds and keeps things; the program leaves everything at its default, tests give their
// own folders, program and answers.
struct TMkFormSetup {
  TMkStartup Startup;                        // start-up state (see TMkStartup); this process's own by default
  IUserPrompt* Prompt = nullptr;             // questions and messages; empty: the suite's dialogs
  std::shared_ptr<ITaskService> TaskService; // the scheduled tasks; empty: the user's task store
  QString DesktopDir;                        // where shortcuts go; empty: the desktop folder
  QString ProgramFile;                       // the program shortcuts and tasks start; empty: this program
  QString ProcRoot = QStringLiteral("/proc"); // the process list, for the check that the client is closed
};

class TMkMainForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMkMainForm(TMkFormSetup Setup, QWidget* Parent = nullptr);
  ~TMkMainForm() override;

  TMailkeepCore& Core() { return *FCore; }
  TTaskScheduleDialog& ScheduleDialog() { return *FScheduleDialog; }

  // The checks and questions when the window first shows (the profile, the first run's backup folder) and
  // the task of the profile; false when the window closes instead. Runs once, on the first show.
  bool FormShow();
  // True once FormShow has passed: the window shows a profile and its task.
  bool Ready() const { return FReady; }
  // True while a command runs the main backup program.
  bool Running() const { return FRunning || FCore->Busy(); }
  // The end of the desktop session: nobody may be asked, so changed task settings are saved (the default
  // answer of the question on closing), then the settings, and the window closes. During a run the window
  // closes when the run has ended. While the start's questions are open, each counts as cancelled and the
  // window closes without writing anything, as when the start is cancelled.
  void EndSession();

  // Edits a comma list of filter expressions in the list dialog under Caption; true on OK (List then holds
  // the new comma list).
  bool EditFilterList(const QString& Caption, QString& List);

  // The commands, as the controls start them.
  void bbQuitClick();
  void btDestClick();
  void btnVolumeClick();
  void btnPlaceholderClick();
  void bbProfileClick();
  void cbMailClick();
  void MailBtnClick();
  void gbEncryptClick(bool Checked);
  void cbFixPwdClick(bool Checked);
  void btnCryptPasswordClick();
  void cbSyncClick();
  void bbBackupClick();
  void bbBackupShortcutClick();
  void bbWinTaskClick();
  void bbEditFilesClick();
  void bbEditTypesClick();
  void bbRestoreClick();
  void bbMoveClick();
  void bbShowFilesClick();
  void bbShowLogClick();
  void bbInfoClick();
  void bbHelpClick();

  // The top panel
  QWidget* pnTop;
  QLabel* laProfile;
  QLineEdit* leProfile;
  QLabel* laMailDir;
  QLineEdit* leMailDir;
  TKtButton* bbShowFiles;
  TKtButton* bbProfile;
  QLabel* laBackupDir;
  QLineEdit* leBackupDir;
  TKtButton* btnVolume;
  TKtButton* btnPlaceholder;
  TKtButton* btDest;
  // Backup
  QGroupBox* gbBackup;
  QCheckBox* cbCalendar;
  TKtButton* bbShowLog;
  TKtButton* bbWinTask;
  TKtButton* bbBackupShortcut;
  TKtButton* bbBackup;
  QTabWidget* pcOptions;
  QWidget* tsSettings;
  QGroupBox* gbEncrypt;
  QCheckBox* cbFixPwd;
  TKtButton* btnCryptPassword;
  QGroupBox* rgLog;
  QRadioButton* rbLogShort;
  QRadioButton* rbLogLong;
  QWidget* tsOptions;
  QCheckBox* cbSync;
  QCheckBox* cbSyncRecycle;
  QCheckBox* cbNoComp;
  QCheckBox* cbMail;
  TKtButton* MailBtn;
  QWidget* tsStatus;
  QComboBox* cbxStatus;
  QWidget* pnWait;
  QLabel* laWait;
  TRangeEdit* reWait;
  TNumUpDown* udWait;
  QLabel* laWaitUnit;
  QCheckBox* cbStatusOnTop;
  QWidget* tsSelections;
  QLabel* laExcludedFiles;
  QListWidget* lbExcludedFiles;
  TKtButton* bbEditFiles;
  QLabel* laExcludedTypes;
  QListWidget* lbExcludedTypes;
  TKtButton* bbEditTypes;
  // Restore and tools
  QGroupBox* gbRestore;
  TKtButton* bbRestore;
  QGroupBox* gbTools;
  TKtButton* bbMove;
  // The bottom panel
  QLabel* laProg;
  TKtButton* bbHelp;
  TKtButton* bbInfo;
  TKtButton* bbQuit;
  TSvgIconList* imlGlyphs;
  TSvgIconList* imlIcons;

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void moveEvent(QMoveEvent* Event) override;

 private:
  void BuildForm();
  void ConnectControls();
  IUserPrompt& Prompt() { return *FPrompt; }
  QPoint DialogPos();
  // Shows the current profile and reads its task into the controls.
  void ShowProfile();
  void TaskToForm();
  void SetChanged();
  // The backup folder as entered, and resolved when it names a medium by its volume name.
  void SetBackupDir(const QString& Text);
  void ShowExcludedLists();
  void UpdateStatusControls();
  void UpdateCommands();
  // Asks whether to save changed task settings before they would be lost; false when the user cancels or
  // the save failed.
  bool SaveQuestion(const QString& Text);
  // Runs a command that starts the main backup program, with the window's commands disabled meanwhile.
  template <typename F> void RunCommand(F Command);
  void FormClose();

  TMkFormSetup FSetup;
  std::unique_ptr<IUserPrompt> FOwnPrompt;
  IUserPrompt* FPrompt;
  std::unique_ptr<TMailkeepCore> FCore;
  TMkRestore FRestore;
  std::unique_ptr<TTaskScheduleDialog> FScheduleDialog;
  int FCryptMode = 0;     // the encryption mode of the task, kept while "Encrypt files" is off
  bool FUpdating = false; // the form fills its controls itself: no change of the task
  bool FStarted = false;
  bool FReady = false;
  bool FRunning = false;
  bool FCloseAfterRun = false;
  bool FEndSession = false; // the session ends: close without asking once the run is over
  bool FStarting = false;   // FormShow runs: its questions may be open
  bool FClosed = false;
};

} // namespace sv
