#pragma once
// The backup of a monitor task's changed files: one worker thread per run copies each file into the
// destination (plain, as .gz or as a one-member .zip) and keeps older versions under ".bak-<n>" names.
//
// Replacing a backup never loses data. The new copy is staged under a fresh name beside the target, and the
// current backup gets a second name (a link, or a copy where the file system has no links) before anything
// moves: that is the one step that needs room on the destination. The versions then move up by renames,
// each undone when a later one fails, so that a rotation either completes or leaves every version where and
// as it was; the staged copy finally replaces the target in one rename, and only then is the oldest version
// that the rotation drops deleted. A file whose backup fails is handed back to the owner, which keeps it
// pending for the next run.

#include "platform/Thread.h"
#include "watchdog/MatchList.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

namespace sv {

// Result numbers of the rotation, in the numbering of copy errors (class error, operation copy).
inline constexpr int kWdErrRename = 0x123;  // 291: the staged copy could not take the target's name
inline constexpr int kWdErrDelete = 0x126;  // 294: an old version could not be deleted
inline constexpr int kWdErrVersion = 0x127; // 295: a version could not be moved to its next name
inline constexpr int kWdErrTarget = 0x101;  // 257: the destination folder or staging file could not be made

// One copy of a file into its target in the task's mode.
class IWdCopier {
 public:
  virtual ~IWdCopier() = default;
  struct Result {
    int Code = 0; // 0 or a copy error number
    QString Text; // what went wrong, for the log; with Code 0 a warning about a backup that was made
  };
  // ACompress: 0 plain, 1 gzip, 2 zip of one member; ADeflate: compress the data (gzip and zip).
  virtual Result CopyFile(const QString& ASource, const QString& ATarget, int ACompress, bool ADeflate) = 0;
};

// The copier over the watchdog's copy thread, run in the calling thread (a run's worker copies its files one
// after the other). Safe to use from several threads at once.
class TWdCopier : public IWdCopier {
 public:
  Result CopyFile(const QString& ASource, const QString& ATarget, int ACompress, bool ADeflate) override;
};

// The file operations of the rotation, each giving 0 or a system error code; tests replace them to fail.
class IWdFileOps {
 public:
  virtual ~IWdFileOps() = default;
  virtual bool Exists(const QString& APath);
  virtual int Delete(const QString& APath);
  // Renames, replacing an existing `ATo` in one step.
  virtual int Rename(const QString& AFrom, const QString& ATo);
  // Gives `AExisting` the second name `ANew` (link, else a copy with its attributes and time).
  virtual int Preserve(const QString& AExisting, const QString& ANew);
  virtual void ClearReadOnly(const QString& APath);
  // Waits until the data of the file are on the disk.
  virtual int MakeDurable(const QString& APath);
};

// The targets being written, shared by every backup thread of the program: one writer per target.
class TTargetLocks {
 public:
  void Lock(const QString& ATarget);
  void Unlock(const QString& ATarget);

 private:
  std::mutex FMutex;
  std::condition_variable FFree;
  std::set<QString> FBusy;
};

// `D` with ".bak-<k>" put before its extension (report.txt -> report.bak-2.txt).
QString VersionName(const QString& D, int k);

// How a file is stored in a task's mode (ACompress 0 plain, 1 gzip, 2 zip): the suffix of its target, the
// copy mode of IWdCopier and whether the data are deflated. In gzip mode every target that ends in ".gz" is
// the compressed copy of the name without it: a file that is not to be compressed but whose name ends in
// ".gz" is compressed all the same (Forced), since stored as it is it would take the target of the file named
// without the ".gz" ("b.txt.gz" would replace the backup of "b.txt").
struct TWdTarget {
  QString Suffix;
  int Mode = 0;
  bool Deflate = false;
  bool Forced = false;
};
TWdTarget TargetOf(const QString& AFileName, int ACompress, const TMatchList& ANoCompress);

// The number k when the file name has the form of version k of another name ("report.bak-2.txt" of
// "report.txt", "notes.bak-1" of "notes"), with that name in AOriginal; else 0.
int VersionNumberOf(const QString& AFileName, QString* AOriginal = nullptr);

// Whether two backups of a file in one mode (ACompress and ADeflate as IWdCopier takes them) hold the same
// data of the file: plain copies byte for byte, .gz copies and the members of .zip copies inflated, so that
// the source's time in their headers makes no difference. The sizes, and the checksums of compressed copies,
// are compared before any data are read. A file that cannot be read as such a backup holds other data.
bool SameBackupData(const QString& A, const QString& B, int ACompress, bool ADeflate);

// Backs up S into D + ASuffix with ARetain older versions; AMoves gets the number of versions moved. An
// existing target is replaced in one rename by a copy staged beside it; without versions that copy is on the
// disk before it replaces the only backup. A copy that holds the same data as the target replaces it without
// moving the versions: a file written again with the same bytes pushes no older version out. A failure
// leaves the target and its versions as they were.
IWdCopier::Result BackupOneFile(const QString& S, const QString& D, const QString& ASuffix, int ACompress,
                                bool ADeflate, int ARetain, IWdCopier& ACopier, IWdFileOps& AOps,
                                int& AMoves);

// The report text of a failed backup: the class prefix and the condition, then what the system said.
QString WdErrorText(int ACode, const QString& AText);

class TBackupThread : public TThread {
 public:
  using TGetStrProc = std::function<void(const QString&)>; // called in the worker thread
  // Files whose backup failed, each with the error the log told of it.
  using TReported = std::map<QString, QString>;

  struct TShared {
    std::shared_ptr<IWdCopier> Copier;
    std::shared_ptr<IWdFileOps> Ops;
    std::shared_ptr<TTargetLocks> Locks;
    std::function<int()> CurrentHour; // for "%hour%" in the destination
  };

  // AReported: the files that failed in the task's run before and what the log said of them. A file that
  // fails again with the same error gets no line of its own again: while a destination stays full, each run
  // would repeat every pending file's line. The run's report counts it. A destination that cannot be used
  // (one refused as another user's) is told in one line before the first file; its files get no line each.
  TBackupThread(int AId, const QString& Task, const QString& DestDir, const QString& SourceDir,
                const QString& DrvId, const QString& NoComp, const TMatchList& AFileList, int ACompress,
                int ARetain, TGetStrProc ASendMsg, TShared AShared, TReported AReported = {});
  ~TBackupThread() override;

  // Once Finished: the names whose backup failed (to be tried again) and the number backed up.
  QStringList FailedFiles() const;
  int DoneCount() const;
  // Once Finished: the files that failed in this run with their errors, for the next run of the task.
  TReported Reported() const;
  // The report that ends the run: "  ==> 01: 3 files backed up, 1 failed (task.buj)" (with ", 1 as before"
  // when files failed as in the run before), and when files failed a second line naming them.
  QString RunReport() const;
  // Asks the thread to stop after its current file; the rest count as failed.
  void Cancel() { FCancel = true; }

 protected:
  void Execute() override;

 private:
  // The task's destination and drive-name template of now, with "%hour%" put in: {destination, template}.
  std::pair<QString, QString> DestinationNow() const;
  // Hands a line to the log; a line that cannot be written does not end the run.
  void TellLine(const QString& AText);

  TMatchList FFileList{false};
  TMatchList FNoCompList;
  int FId;
  int FCompress;
  int FRetain;
  QString FTask, FMsg, FDest, FBase, FDrv;
  TGetStrProc FOnStringMsg;
  TShared FShared;
  std::atomic<bool> FCancel{false};
  mutable std::mutex FResultMutex;
  QStringList FFailed;
  QSet<QString> FGone; // of FFailed: no longer there, handed back to be followed or dropped, not failed
  int FDone = 0;
  const TReported FReportedBefore;
  TReported FReported;
  int FRepeated = 0; // failed files that failed as in the run before
};

} // namespace sv
