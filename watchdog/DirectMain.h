#pragma once
// The main window of the watchdog program: the monitored directories with the settings of their backup
// tasks, the backup interval, start and stop of the monitoring, the countdown to the next backup and the
// log. It is a thin form over TWatchdogCore, which holds the tasks and does the work; the window shows what
// the core reports (IWatchdogView) and turns the user's commands into calls of the core.

#include "foundation/UserPrompt.h"
#include "watchdog/WatchdogCore.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QFontMetrics;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPlainTextEdit;

namespace sv {

class TClkProgress;
class TKtButton;
class TKtSpeedButton;
class TListSelectDialog;
class TNumUpDown;
class TRangeEdit;
class TSelectListItemDialog;
class TShowFilterDialog;
class TSvgIconList;

// The texts of the destination layout and the compression of a task, as the task panel shows them.
QString BackupMethodText(int DestMode);
QString CompressText(int Compress);
// The pending files of the tasks, one line each: the task number in two digits, ": " and the name; only
// enabled tasks when EnabledOnly. The single line "No files" when nothing is pending.
QStringList PendingFileLines(const std::vector<std::unique_ptr<TMonTask>>& Tasks, bool EnabledOnly);
// Why source folders of a task cannot be chosen: that the folder, or the folders, do not exist. Only the
// first few are named and each is cut in the middle to Width pixels of Metrics, so that the text stays a few
// lines however many and however long the names are; the chooser's list shows them all in full.
QString MissingFoldersText(const QStringList& Missing, const QFontMetrics& Metrics, int Width);

class TfrmSvWatchdog : public QMainWindow, public IWatchdogView {
  Q_OBJECT

 public:
  // ASettingsDir holds SvWatchdog.ini; AArgs are the program's options ("/hide", "/dark", "/force").
  TfrmSvWatchdog(const QString& ASettingsDir, const QStringList& AArgs, QWidget* Parent = nullptr);
  ~TfrmSvWatchdog() override;

  TWatchdogCore& Core() { return *FCore; }
  // Questions and messages go here (the suite's message dialog unless a test scripts them).
  void SetPrompt(IUserPrompt* Prompt) { FPrompt = Prompt ? Prompt : FDialogPrompt.get(); }
  // The choice of a task file (Add directory) and of a log file (Show log file): the path, or empty when
  // cancelled. By default the file dialog; tests give the answer.
  std::function<QString(const QString& StartDir)> ChooseTaskFile;
  std::function<QString(const QString& StartDir)> ChooseLogFile;
  // Shows a chosen log file; by default the text viewer.
  std::function<void(const QString& FileName)> ViewLogFile;
  // Puts the window's icon into the tray showing the monitoring state, with the notification when Notes is
  // set (TrayIconShow); false where there is no tray. Tests see what a tray would show.
  std::function<bool(TTaskBarStatus Status, const QString& Title, bool Notes)> ShowInTray;
  // The main backup program, started to edit a task; looked for again when it is not there.
  QString SvPath;

  // With /force: starts monitoring and goes into the background when "Keep running in background" is ticked
  // (true, with the start screen for a moment); otherwise, or where the desktop has no tray (which the log
  // then says once), the window is to be shown (false).
  bool CheckForce();
  // A request of a second start of the program: "force" (a backup now), "force 0" (no longer) or "show".
  void HandleRequest(const QByteArray& Request);

  // Commands of the window (also reached through its buttons and menus).
  void AddDirectory();
  void RemoveDirectory();
  void EditTask();
  void ShowFilters();
  void ShowLogFile();
  void CopyLog();
  void ClearLog();
  void ShowPendingFiles();
  void StartClick();
  void StopClick();
  void QuitClick();
  void ResetWindowSize();
  void ShowVersionInfo();
  // The pending-file list of the info window (all tasks).
  void GetChangedFiles(QStringList& List) const;

  bool StartMonitoring();
  void StopMonitoring();
  int GetIntervalSeconds() const;
  // The task of the selected entry, or null.
  TMonTask* SelectedTask() const;
  bool Editing() const { return FEditing != nullptr; }

  // IWatchdogView
  void AddLog(const QString& AText) override;
  void ShowMessage(const QString& AText) override;
  void ShowDestWarning(const QString& AText) override;
  void ShowState(const TState& AState) override;

  // The design client size, the default size of the window.
  static constexpr int kDesignWidth = 736;
  static constexpr int kDesignHeight = 590;

  // Controls, named as the tests find them.
  QLabel* laMonDirs = nullptr;
  QListWidget* lbDirs = nullptr;
  QLineEdit* edTask = nullptr;
  TKtSpeedButton* bbEdit = nullptr;
  QLineEdit* edBuDest = nullptr;
  QLabel* laBuMethod = nullptr;
  QLabel* laCompress = nullptr;
  TKtSpeedButton* bbFilter = nullptr;
  QLabel* laRetainBak = nullptr;
  TRangeEdit* edBakCount = nullptr;
  TNumUpDown* udBakCount = nullptr;
  TKtButton* btnAdd = nullptr;
  TKtButton* btnRemove = nullptr;
  QGroupBox* gbSettings = nullptr;
  QCheckBox* cbPeriodic = nullptr;
  TRangeEdit* reInterval = nullptr;
  TNumUpDown* udInterval = nullptr;
  QComboBox* cbIntUnit = nullptr;
  QCheckBox* cbSysTray = nullptr;
  QGroupBox* gbNext = nullptr;
  TClkProgress* cpWait = nullptr;
  QLabel* laCount = nullptr;
  QLabel* laFiles = nullptr;
  QLabel* laNoSched = nullptr;
  TKtSpeedButton* sbViewFiles = nullptr;
  TKtButton* bbStart = nullptr;
  TKtButton* bbStop = nullptr;
  TKtButton* bbMenu = nullptr;
  TKtButton* bbQuit = nullptr;
  QPlainTextEdit* meLog = nullptr;
  QCheckBox* cbWriteLog = nullptr;
  TKtButton* bbShowLog = nullptr;
  TKtButton* bbCopy = nullptr;
  TKtButton* bbClear = nullptr;
  QMenu* pmSettings = nullptr;
  QAction* pmiStartOnLogon = nullptr;
  QAction* pmiResetSize = nullptr;
  QAction* pmiHelp = nullptr;
  QAction* pmiVersion = nullptr;
  QMenu* pmTaskbar = nullptr;
  QAction* pmiSorvaneBackup = nullptr;
  QAction* pmiInstant = nullptr;
  QAction* pmiStartStop = nullptr;
  QAction* pmiEditMon = nullptr;
  QAction* pmiQuitMon = nullptr;
  TListSelectDialog* ChangedFiles = nullptr;
  TSvgIconList* imlTasks = nullptr;
  TSvgIconList* imlGlyphs = nullptr;

 signals:
  // The window closed for good: the program ends.
  void Closed();

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

 private:
  void BuildForm();
  void BuildMenus();
  void Connect();
  void ShowTaskInfo(const TMonTask* Task);
  void ClearTaskInfo();
  void UpdateDirList();
  void UpdateQuitButton();
  void UpdateCommands();
  void SelectEntry(int Row);
  void AppendEntry(const QString& Text);
  void CheckClicked(QListWidgetItem* Item);
  void IntervalUnitChanged(int Unit);
  void PeriodicClicked();
  void ShowInterval(const TIntervalShow& Show);
  void SetIntervalRange(int Unit);
  void AddCheckError(int Code, const QString& TaskFile);
  // Into the background, the settings saved first: the window hidden behind its tray icon. Where the desktop
  // has no tray the window stays reachable (which the log says once): minimised to the task bar with
  // MinimiseWithoutTray, else shown as it is.
  void GoIntoBackground(bool MinimiseWithoutTray);
  // A mouse message of the tray icon: a left click shows the window or the info window, a right click the
  // tray menu.
  void TrayMessage(int Message);
  void ShowTrayInfoWindow();
  void TrayStartStop();
  void EditMonitoring();
  void QuitMonitoring();
  // The main backup program (SvPath, looked for again when it is not there); empty, after telling the user
  // where it was looked for, when it cannot be found.
  QString SuiteProgram();
  void OpenSuite();
  void SaveWindowLayout();
  void Tick();

  std::unique_ptr<IUserPrompt> FDialogPrompt;
  IUserPrompt* FPrompt;
  std::unique_ptr<TWatchdogCore> FCore;
  QTimer tmBackup;
  TTaskBarStatus FTrayState = tbsOff;
  TMonTask* FEditing = nullptr;
  bool FUpdating = false;
  bool FValidated = false;
  bool FNoTraySaid = false;
  bool FQuitting = false;
};

} // namespace sv
