#pragma once
// The device backup program without its window: the command line, loading the device list, opening a task
// on its device, and the forced run that backs the task up, saves the log and ends with an exit code.

#include "device-backup/PkBackupRun.h"
#include "device-backup/PkTask.h"
#include "device-backup/PortableDevices.h"
#include "foundation/CommandLineHelp.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <thread>

namespace sv {

// The program's name, as its title, log and settings show it.
inline const QString PortakeepName = QStringLiteral("Portakeep");
// Fills the program information (PrgInfo) with the program's name and the build's version. Called once at the
// program's start: the window's title and the log of a run without a window both name the program by it.
void InitPortakeepInfo();

// The folder of the task files, made when it does not exist yet; false (with the reason in Error) when it
// cannot be made.
bool PrepareTaskDir(const QString& JobDir, QString& Error);

struct TPkCommandLine {
  QString TaskName; // absolute, with ".dbj"; empty when none was given
  bool UseDarkMode = false;
  bool CloseProg = false;
  bool ForceTask = false;
  QStringList Unknown; // the options that match no keyword, as given
};

// The suite's common start options (ReadStartOption: /lang:, /ini:, /portable, /design:) are passed over:
// the program's start reads them. Options after "/" or "-" by any prefix of "dark", "close", "force" ("/"
// then only before a plain word, so that an absolute path is not taken for an option); any other parameter
// is the task,
// placeholders expanded and made absolute to JobDir (the last one wins). "--" ends the options: every
// parameter after it is a task.
TPkCommandLine ParsePkCommandLine(const QStringList& Args, const QString& JobDir);
// The program's synopsis and switches for "--help".
TProgramHelp PkProgramHelp();

// The program's settings file (Portakeep.ini): the window's place, the backup settings a task also holds
// (all but device, destination and folders) and the destination history, newest first.
struct TPkSettings {
  static constexpr int MaxDestinations = 15;
  int Top = -1; // -1: where the window system puts it
  int Left = -1;
  TDeviceTask Task;
  QStringList Destinations;

  // A missing or unreadable file leaves the defaults.
  void Load(const QString& IniName);
  // Keeps other keys of the file; raises EWriteError when it cannot be written.
  void Save(const QString& IniName) const;
};

// The order in which the user selected the folders: Order keeps the folders still selected in their order and
// appends the newly selected ones (in the order of Selected).
void UpdateSelectionOrder(QList<int>& Order, const QList<int>& Selected);

// The icon of the file list for a file of that content type (the icon set group "content": "ct-image",
// "ct-audio", ...); "ct-file" for a type without an icon of its own.
QString ContentIconName(TContentType Type);
// Every name ContentIconName gives, once.
QStringList ContentIconNames();

// The battery picture (0 to 3, emptiest first) of a charge level in percent.
int BatteryIconIndex(std::uint32_t PowerLevel);

// The file list's order: by name (0), date (1) or size (2). A click on the sorted column reverses it; a
// click on another column sorts it, dates and sizes newest and largest first, names from A.
struct TFileSort {
  int Column = 0;
  bool Descending = false;
};
TFileSort NextFileSort(TFileSort Current, int Column);

// The desktop shortcut of a task: its file name in Folder, its description and the arguments that start it
// (" /f" and the task file, which follows "--" as it begins with "/").
struct TTaskShortcut {
  QString LinkFile;
  QString Description;
  QString Arguments;
};
TTaskShortcut TaskShortcut(const QString& TaskName, const QString& Folder);

// How a forced run ended, as the program's exit code.
enum TForcedRunResult {
  frOk = 0,          // every chosen file was backed up or skipped by the rules
  frFileErrors = 1,  // the run went through, but some files could not be backed up
  frNotStarted = 2,  // the task, its device or its destination could not be used
  frLogNotSaved = 3, // the backup ran, but its log could not be written
};

// The log: lines of text, each with its indent.
class TPkLog {
 public:
  void Add(int Indent, const QString& Text);
  void Clear() { FLines.clear(); }
  const QStringList& Lines() const { return FLines; }
  // Written in UTF-8 with byte order mark, replacing the file, readable by its owner alone (it names the
  // user's folders and files); false when it cannot be written. The bytes of a file name that are no valid
  // UTF-8 are written as they are on disk.
  bool SaveTo(const QString& FileName) const;
  // Called for every new line (the window shows it).
  std::function<void(const QString& Line)> OnLine;

 private:
  QStringList FLines;
};

// The log file of a task: SettingsFolder + "db-" + the task's file name with the extension "log".
QString TaskLogFileName(const QString& SettingsFolder, const QString& TaskName);

// Fills the log with the device list (names only: a device that cannot be opened never stops the list).
void LoadDeviceList(TPortableDeviceManager& Manager, TPkLog& Log, const QString& FirstLine = {});

// Opens the task's device and finds its folders; the list indexes of the folders found, in task order, and
// the task's paths of those the device does not hold. False (with the reason logged) when the device is not
// there or cannot be read.
bool OpenTaskDevice(TPortableDeviceManager& Manager, const TDeviceTask& Task, TPkLog& Log,
                    TPortableDevice*& Device, QList<int>& Folders, QStringList& MissingFolders);

// A backup of the task's folders framed by the log's start and end lines ("==> Start: ...", "==> Backup
// finished: ... (hh:nn:ss)"); TaskName names the task file in the start line. Missing: the task's folders
// that the device does not hold, errors of the run (TBackupRun::Run).
TRunResult RunLoggedBackup(TPortableDevice& Device, const TDeviceTask& Task, const QList<int>& Folders,
                           const QString& TaskName, TPkLog& Log, TRunHooks Hooks = {},
                           const QStringList& Missing = {});

// A backup run on a worker thread, so that the window stays responsive. The hooks (log, progress, folder) are
// called on that thread; the owner passes what they report into its window itself. The device and its objects
// must stay open and untouched by anyone else until the run has finished: the owner disables every command
// that could close, reload or read the device meanwhile.
class TBackupJob {
 public:
  // The log lines go to Hooks.Log; Cancelled and the copy are the job's own. Missing as for RunLoggedBackup.
  TBackupJob(TPortableDevice& Device, TDeviceTask Task, QList<int> Folders, QString TaskName, TRunHooks Hooks,
             QStringList Missing = {});
  TBackupJob(const TBackupJob&) = delete;
  TBackupJob& operator=(const TBackupJob&) = delete;
  // Cancels a run still going and waits for its end.
  ~TBackupJob();

  void Start();
  // Asks the run to stop after the block being copied; the file being copied stays as it was.
  void Cancel() { FCancel.store(true); }
  bool CancelRequested() const { return FCancel.load(); }
  bool Finished() const { return FFinished.load(std::memory_order_acquire); }
  // Waits for the end of the run.
  void Wait();
  // The outcome, once Finished.
  const TRunResult& Result() const { return FResult; }
  // Called on the worker thread when the run has ended (Result is then set).
  std::function<void()> OnFinished;

 private:
  TPortableDevice& FDevice;
  TDeviceTask FTask;
  QList<int> FFolders;
  QStringList FMissing;
  QString FTaskName;
  TRunHooks FHooks;
  TRunResult FResult;
  std::atomic<bool> FCancel{false};
  std::atomic<bool> FFinished{false};
  std::thread FThread;
};

// The whole unattended run of a task file: load it, open the device, back up, log, save the log (when
// SaveLog), with no question asked on the way.
TForcedRunResult RunForcedTask(const QString& TaskFile, TPortableDeviceManager& Manager, TPkLog& Log,
                               const QString& SettingsFolder, bool SaveLog, TRunHooks Hooks = {});

} // namespace sv
