#pragma once
// The logic of the watchdog program without its window: the monitor tasks and their settings, the check and
// reading of the main backup program's task files, the collection of changed files from the directory
// watches, the one-second tick that counts down to the next backup, the backup runs and the daily log.
// The main window drives it and shows what it reports through IWatchdogView; a forced start and the tests
// run it without a window.

#include "foundation/CommandLineHelp.h"
#include "foundation/TextFilter.h"
#include "watchdog/BackupThread.h"
#include "watchdog/DirectoryWatch.h"
#include "watchdog/MatchList.h"

#include <QDateTime>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QFile;

namespace sv {

enum TMonTaskStatus { mtEnabled, mtDisabled, mtInvalid };
enum TRunStatus { rsNone, rsWatch, rsBackup };
enum TTaskBarStatus { tbsOff, tbsWait, tbsRun };

// What marks the start of a backup run and an error in the log (its lines and the daily log file), so that a
// viewer can jump between them.
inline constexpr const char* kLogSectionMark = "  ==> ";
inline constexpr const char* kLogErrorMark = " *** ";

// The most monitor tasks the settings file holds.
inline constexpr int kMaxMonTasks = 25;
// The built-in list of extensions that are not compressed.
extern const char* const kDefaultNoCompress;

struct TMonFilter {
  bool IncludeSubDirs = false;
  bool IncludeExts = false;
  TMatchList SubDirList;
  TMatchList ExtList;
  TTextFilter SubDirFilter{false, true};
  TTextFilter FileFilter{true, true};
};

class TMonTask {
 public:
  TMonTask(const QString& ATask, const QString& ADir) : BuTask(ATask), Dir(ADir) {}
  TMonTask(const TMonTask&) = delete;
  TMonTask& operator=(const TMonTask&) = delete;
  ~TMonTask();

  TRunStatus GetRunStatus() const;
  // The user's choice (the check mark): enabled or disabled, also remembered for a task that is invalid now.
  void SetEnabled(bool AValue);
  // A check failed: invalid until checked again, the user's choice kept.
  void MarkInvalid();

  TMonTaskStatus MonStatus = mtEnabled;
  bool StoredEnabled = true; // the user's choice, kept while the task is invalid
  QString BuTask;
  QString Dir;
  QString DestDir;
  QString DrvId;
  QString NoCompCommaText;
  int ErrCount = 0;
  int DestMode = 0;
  int Compress = 0;
  int RetainBak = 0;
  TMonFilter MonFilter;
  TMatchList FileList{false}; // pending files, relative to Dir
  TMatchList InFlight{false}; // handed to the running backup thread, under their names of now
  // Renames and removals of files and folders since the running backup took its files, in order (an empty
  // second name: gone from the tree), so that the files it hands back are found where they are now.
  std::vector<std::pair<QString, QString>> RunMoves;
  QString RenamedFrom;               // the old name of a rename whose new name is still to come
  TBackupThread::TReported Reported; // files that failed in the last run, with the error the log told
  QDateTime LastScan;                // changes after this are caught by a scan after an overflow
  TWatchOptions Watches{woFileName, woDirName, woSize, woLastWrite, woCreation};
  std::unique_ptr<TDirectoryWatch> DirWatch;
  std::unique_ptr<TBackupThread> BuThread;
};

// What the window shows, reported by the core.
class IWatchdogView {
 public:
  virtual ~IWatchdogView() = default;
  // A line of the log memo.
  virtual void AddLog(const QString& AText) { (void)AText; }
  // A message the user must see (a message dialog in the window).
  virtual void ShowMessage(const QString& AText) { (void)AText; }
  // A warning in the hint window, which asks for no answer: an unavailable destination, or the directories
  // that a start from the command line could not monitor.
  virtual void ShowDestWarning(const QString& AText) { (void)AText; }
  // The state after each tick: tray state, pending count text, remaining time, tray tip, clock progress.
  struct TState {
    TTaskBarStatus Tray = tbsOff;
    int FileCount = 0;
    QString CountText;
    QString NextText;
    QString Tip;
    int Progress = 0;
  };
  virtual void ShowState(const TState& AState) { (void)AState; }
};

// The window's place and client size as SvWatchdog.ini holds them; a value the file does not hold is empty,
// and the window keeps its own (its current position, its design size).
struct TWindowLayout {
  std::optional<int> Top, Left, Height, Width;
};

// The section of the main backup program's settings that holds the log viewer's printer settings.
inline constexpr char kPrinterSection[] = "Printer";

// 0 usable, 1 unsuitable for the watchdog, 2 missing, 3 unreadable; List gets the task's source folders that
// exist, Missing those that do not.
int CheckTaskFile(const QString& FileName, QStringList* List = nullptr, QStringList* Missing = nullptr);
bool HasDestPlaceholders(const QString& TaskFile);
QString InvalidTaskText(const TMonTask& Task);
// How an interval in seconds is shown: a value in a unit (0 seconds, 1 minutes, 2 hours) with the unit's
// range. Intervals above 7199 s are rounded down to whole hours, above 299 s to whole minutes; below 1
// (on demand) gives 10 minutes.
struct TIntervalShow {
  int Value = 10;
  int Unit = 1;
  int Min = 1;
  int Max = 360;
  bool operator==(const TIntervalShow&) const = default;
};
TIntervalShow IntervalDisplay(int ASeconds);
// The seconds of a shown interval.
int IntervalSeconds(const TIntervalShow& AShow);

// "No files", "1 file" or "<n> files" (thousands separated above 9999).
QString CountText(int ACount);

// The program's switches: "/hide", "/dark", "/force" by abbreviation, also with "-", up to a "--", which
// ends the switches; other arguments, the suite's common start options (ReadStartOption) and everything after
// "--" are passed over.
struct TWdCommandLine {
  bool Hide = false;
  bool Dark = false;
  bool Force = false;
  QStringList Unknown; // the switches that match no name, as given
};
TWdCommandLine ParseWdCommandLine(const QStringList& AArgs);
// The program's synopsis and switches for "--help".
TProgramHelp WdProgramHelp();

class TWatchdogCore : public QObject {
  Q_OBJECT

 public:
  using TClock = std::function<QDateTime()>;

  // ASettingsDir holds SvWatchdog.ini and the main backup program's SorvBackup.ini.
  TWatchdogCore(const QString& ASettingsDir, IWatchdogView* AView, TClock AClock = {});
  ~TWatchdogCore() override;

  // Reads SvWatchdog.ini and the values taken from SorvBackup.ini.
  void LoadSettings();
  // Writes SvWatchdog.ini; false (with a message) when it cannot be written.
  bool SaveSettings();
  // Takes the switches of ParseWdCommandLine.
  void ParseCommandLine(const QStringList& AArgs);
  // With /force: starts monitoring; true when the program goes into the background, false when the window
  // is to be shown.
  bool CheckForce();

  // The check of every task when the main window is shown: a missing task file or directory, or a task file
  // that does not suit, marks the task invalid with a line in the log; the settings of the others are read
  // again. Disabled tasks are read too and stay disabled; no task becomes enabled here. A task being watched
  // keeps its settings until monitoring stops.
  void CheckTasks();

  // Adds a monitor task; refused with a message beyond the most the settings can hold.
  TMonTask* AddTask(const QString& ATask, const QString& ADir);
  int LoadTaskSettings(TMonTask& Task);

  bool StartMonitoring();
  void StopMonitoring();
  bool Monitoring() const { return FMonitoring; }

  // A change reported by the watch of task number AId.
  void FileChanged(int AId, TWatchAction Action, const QString& FileName);
  // An error reported by the watch of task number AId; after an overflow the tree is scanned.
  void WatchError(int AId, int ACode, const QString& AMessage);
  // The one-second tick.
  void Tick();
  void RunBackups(bool Wait);
  void ReportDestErrors(int Threshold);
  QString NextBackupText() const;
  // Writes a line to the open daily log and the view; callable from any thread.
  void AddLogLine(const QString& AText);
  // A warning with the time, in the view and the daily log when it is kept.
  void LogWarning(const QString& AText);
  // The force request: a backup now (AValue true) or no longer (false).
  void Force(bool AValue) { FInstantBackup = AValue; }
  // Waits for every running backup thread (and reaps it).
  void WaitForBackups();

  // Settings and state.
  std::vector<std::unique_ptr<TMonTask>>& Tasks() { return FTasks; }
  QString IniName() const { return FIniName; }
  QString LogDir() const { return FLogDir; }
  QString DriveId() const { return FDriveId; }
  QString NoCompress() const { return FNoCompress; }
  int BuInterval() const { return FBuInterval; }
  void SetBuInterval(int ASeconds) { FBuInterval = ASeconds < 1 ? -1 : ASeconds; }
  int TimeCount() const { return FTimeCount; }
  int FileCount() const { return FFileCount; }
  bool SysTray() const { return FSysTray; }
  void SetSysTray(bool v) { FSysTray = v; }
  bool WriteLog() const { return FWriteLog; }
  void SetWriteLog(bool v) { FWriteLog = v; }
  bool UseDarkMode() const { return FUseDarkMode; }
  bool ForceStart() const { return FForce; }
  bool GoStandby() const { return FGoStandby; }
  void SetGoStandby(bool v) { FGoStandby = v; }
  // The window's place and client size as stored; a zero size is the design size.
  QRect WindowRect() const {
    return {FLayout.Left.value_or(0), FLayout.Top.value_or(0), FLayout.Width.value_or(0),
            FLayout.Height.value_or(0)};
  }
  void SetWindowRect(const QRect& ARect) {
    SetWindowLayout(ARect.top(), ARect.left(), ARect.height(), ARect.width());
  }
  bool WNotes() const { return FWNotes; }
  QString JobDir() const { return FJobDir; }
  void SetJobDir(const QString& ADir) { FJobDir = ADir; }
  const TWindowLayout& WindowLayout() const { return FLayout; }
  void SetWindowLayout(int ATop, int ALeft, int AHeight, int AWidth) {
    FLayout = {ATop, ALeft, AHeight, AWidth};
  }
  // SorvBackup.ini when it existed as the settings were read (the log viewer reads its printer settings from
  // the section kPrinterSection there), else empty: the viewer's defaults.
  QString PrinterIniName() const { return FPrinterIniName; }
  void SetShared(TBackupThread::TShared AShared) { FShared = std::move(AShared); }
  // Bounds of the directory watches below the system's, taken at the next start (tests reach an overflow).
  void SetWatchLimits(TDirWatchThread::TLimits ALimits) { FWatchLimits = ALimits; }

 private:
  TMonTask* TaskOf(int AId);
  bool Filtered(TMonTask& Task, const QString& FileName);
  bool InDestination(const TMonTask& Task, const QString& FileName) const;
  // A changed file becomes pending unless it lies in the destination, is pending already or is filtered out.
  void Collect(TMonTask& Task, const QString& FileName);
  // Collect for every file below the folder AFolder of the tree.
  void CollectFolder(TMonTask& Task, const QString& AFolder);
  // The pending files named AFrom or below it follow a rename to ATo, or (ATo empty) leave the tree; the
  // number of pending files that were below AFrom.
  int MoveEntries(TMonTask& Task, const QString& AFrom, const QString& ATo);
  // Pending files that no longer exist are dropped, each with a line in the log.
  void DropVanished(TMonTask& Task, int AId);
  // A line for the log that also reaches the daily log when it is kept.
  void Notice(const QString& AText);
  // A warning about a task, with the time and the task's number, as Notice.
  void TaskNotice(const TMonTask& Task, const QString& AText);
  void ReapThreads();
  bool AnyRunning() const;
  void OpenDailyLog();
  void CloseDailyLog();
  void ScanTree(TMonTask& Task);
  void CountFiles();
  QString NowText() const;

  QString FSettingsDir;
  QString FIniName;
  IWatchdogView* FView;
  TClock FClock;
  std::vector<std::unique_ptr<TMonTask>> FTasks;
  QString FJobDir, FLogDir, FDriveId, FNoCompress;
  int FBuInterval = 1800;
  int FTimeCount = -1;
  int FFileCount = 0;
  bool FInstantBackup = false;
  bool FSysTray = false, FWriteLog = false, FUseDarkMode = false, FForce = false, FGoStandby = false;
  bool FWNotes = true;
  bool FMonitoring = false;
  bool FUnattendedStart = false; // the start asked for on the command line is still to come
  TTaskBarStatus FTray = tbsOff;
  TWindowLayout FLayout;
  QString FPrinterIniName;
  TBackupThread::TShared FShared;
  TDirWatchThread::TLimits FWatchLimits;
  std::mutex FLogMutex;
  std::unique_ptr<QFile> FLog;
};

} // namespace sv
