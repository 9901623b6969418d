#pragma once
// The device backup program's window: the attached devices, the folder tree of the chosen device (several
// folders, kept in the order the user chose them), the files of a folder, the backup settings (destination,
// overwrite rule, compression, file-name filter, time slot), the task files (.dbj) and the log of the runs.
//
// The form only shows and collects: the settings file, the task files, the device list and the run are the
// plain classes of PkProgram, PkTask and PkBackupRun. A run goes on a worker thread (TBackupJob); while it
// reads from the device, every command that could close, reload or read the device is disabled.

#include "device-backup/PkProgram.h"
#include "device-backup/PkTask.h"
#include "device-backup/PortableDevices.h"
#include "foundation/TextFilter.h"
#include "foundation/UserPrompt.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QRadioButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace sv {

class TElidedLabel;
class TKtButton;
class TRangeEdit;
class TSvgIconList;

// Where the window finds and keeps things; the program fills it from its start-up, tests with their own
// folders and devices.
struct TMainFormSetup {
  std::shared_ptr<IDeviceBackend> Backend; // empty: the devices of this machine
  QString IniName;                         // the settings file, Portakeep.ini
  QString JobDir;                          // the folder of the task files
  QString SettingsFolder;                  // where a task's log is saved
  QString DesktopFolder;                   // where desktop shortcuts go
  TPkCommandLine CommandLine;
  QString StartNotice;           // what the start has to tell the user (in the log), empty: nothing
  IUserPrompt* Prompt = nullptr; // questions and messages; empty: the suite's message dialog
};

class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainForm(TMainFormSetup Setup, QWidget* Parent = nullptr);
  ~TMainForm() override;

  // The device list and the task of the command line; started once by the start timer after the window
  // shows, or directly (tests).
  void StartUp();
  void LoadDeviceList();
  // Selects the device of that row of the device list and all its storages.
  void SelectDevice(int Row);
  // Opens a task file with its device; false (nothing changed on the device side) when it cannot be opened
  // or its device is not there and the user gives up.
  bool OpenTaskFile(const QString& FileName);
  // Writes the task file; false (the task then still counts as changed) when it cannot be written.
  bool SaveTaskFile(const QString& FileName);
  // Starts a backup of the selected folders on the worker; false when a run is going on already.
  bool StartBackup();
  void CancelBackup();
  bool Running() const { return FJob != nullptr; }
  // The session ends: a run is cancelled and the window closes without a question once it has ended.
  void EndSession();

  // The task the window shows.
  TDeviceTask CurrentTask();
  const TTaskState& TaskState() const { return FTaskState; }
  // The selected folders' object indexes in the order they were chosen.
  const QList<int>& SelectionOrder() const { return FSelOrder; }
  const TPkLog& Log() const { return FLog; }
  TPortableDevice* Device() const { return FDevice; }
  TTextFilter& Filter() { return FFilter; }
  const QStringList& NoCompTypes() const { return AktNoComp; }
  // The tree node of a folder (by its device path with "/"), or none.
  QTreeWidgetItem* FolderNode(const QString& Path) const;

  // Replaceable in tests: the choice of a task file to open (Save false) or to save to, starting at the
  // current task file or in the task folder (StartPath), and of a folder.
  std::function<QString(bool Save, const QString& Title, const QString& StartPath)> ChooseTaskFile;
  std::function<bool(const QString& Title, QString& Dir)> ChooseDir;

 signals:
  // A run has ended (its log is complete).
  void BackupFinished();

 public:
  QGroupBox* gbDevices;
  QListWidget* lbDevices;
  TKtButton* bbRefresh;
  QGroupBox* gbDevice;
  TElidedLabel* laManufacturer;
  TElidedLabel* laType;
  TElidedLabel* laDescription;
  TElidedLabel* laPower;
  TElidedLabel* laFirmware;
  QLabel* imgBattery;
  QLabel* imgWarning;
  QTreeWidget* tvObjects;
  QLabel* laTreeHint;
  QLabel* laFiles;
  QTreeWidget* lvFiles;
  QComboBox* edDestDir;
  TKtButton* bbDestDir;
  TKtButton* bbPhDir;
  QGroupBox* gbOverwrite;
  QRadioButton* rbOlder;
  QRadioButton* rbAlways;
  QRadioButton* rbNever;
  QGroupBox* gbProcessing;
  QCheckBox* cbArchive;
  QCheckBox* cbComp;
  QCheckBox* cbZipComp;
  QLabel* laNoComp;
  QLineEdit* lbNoComp;
  TKtButton* bbNoComp;
  QGroupBox* gbFilter;
  QLineEdit* edFilter;
  TKtButton* FilterBtn;
  QGroupBox* gbTimeSlot;
  QComboBox* cbTimeSlot;
  QLabel* laFrom;
  QDateTimeEdit* FromDate;
  QLabel* laTo;
  QDateTimeEdit* ToDate;
  TRangeEdit* reDays;
  QLabel* laDays;
  QPlainTextEdit* meProgress;
  QLabel* laLastDir;
  QLabel* laFileCount;
  QProgressBar* pbProgress;
  TKtButton* bbOpen;
  TKtButton* bbSave;
  TKtButton* bbSaveAs;
  TKtButton* bbShortcut;
  TKtButton* bbReset;
  TKtButton* bbStart;
  TKtButton* bbCopy;
  TKtButton* bbInfo;
  TKtButton* bbHelp;
  TKtButton* bbQuit;
  QTimer* tmStart;
  TSvgIconList* imlGlyphs;
  TSvgIconList* imlContent; // the file list's icons by content type

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

 private:
  void BuildForm();
  void ConnectControls();
  IUserPrompt& Prompt() { return *FPrompt; }
  QPoint PosBeside(const QWidget* Control) const;

  void ReadSettings();
  void WriteSettings();
  void ShowDeviceInfo();
  void ReadTree(bool Refresh);
  void AddTreeChildren(QTreeWidgetItem* Parent, TPortableDeviceObject& Object, int Depth);
  void ShowFiles(QTreeWidgetItem* Node);
  void SortFiles(int Column);
  void TreeSelectionChanged();
  void ClearDevice();

  void SetEditStatus(TEditStatus Status);
  void Changed() { SetEditStatus(esChanged); }
  void UpdateTitle();
  void TaskToForm(const TDeviceTask& Task);
  void TakePickers();
  void UpdateTimeSlotControls();
  void TimeSlotSelected(int Index);
  void UpdateFilterLine();
  void UpdateCompressionLayout();
  void UpdateNoCompText();
  void UpdateCommands();

  // Where the task file dialogs start: the current task file, else the task folder (made when missing).
  QString TaskDialogStart();
  void OpenClick();
  void SaveClick();
  bool SaveAsClick();
  bool SaveQuestion();
  void ShortcutClick();
  void ResetClick();
  void FilterClick();
  void NoCompClick();
  void DestDirClick();
  void PlaceholderClick();
  void StartClick();
  void CopyLogClick();
  void InfoClick();
  void HelpClick();

  void RunProgress(int Done, int Total);
  void RunFinished();

  TMainFormSetup FSetup;
  std::unique_ptr<IUserPrompt> FOwnPrompt;
  IUserPrompt* FPrompt;
  std::unique_ptr<TPortableDeviceManager> DevManager;
  TPortableDevice* FDevice = nullptr;
  TTextFilter FFilter{true, true};
  TTimePeriod TmPeriod = TTimePeriod::Defaults();
  QStringList AktNoComp = DefaultNoCompTypes();
  TTaskState FTaskState;
  TPkLog FLog;
  QList<int> FSelOrder;
  // The folders of the opened task that its device does not hold: errors of a run of the task's selection,
  // until the selection changes.
  QStringList FMissingDirs;
  std::unique_ptr<TBackupJob> FJob;
  TFileSort FSort{0, false};
  bool FUpdating = false; // the form changes its controls itself: no change of the task
  bool FCloseAfterRun = false;
  bool FEndSession = false; // nobody can answer a question: closing saves a task that has a file
  bool FStarted = false;
};

} // namespace sv
