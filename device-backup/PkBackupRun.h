#pragma once
// One backup run of the device backup program: the files of the chosen device folders, filtered by name and
// time, copied below the destination one at a time, and a log of what happened.
//
// Every file and folder of the device gets a target of its own. Its name in the destination is its device
// name made a safe path component (with the compression suffix for a file); where two objects of one folder
// come to names that the destination takes for one ("a:b.txt" and "a_b.txt"; "b.txt" compressed and
// "b.txt.gz" stored as it is; "Case.txt" and "case.txt" on a volume that does not tell letter case apart),
// the one whose name needed no change keeps it and the other gets a distinguishing name ("a_b (2).txt").
// The log states every name that is not the device's, with the reason. The destination folder keeps a record
// of the names given that are not plainly the device's (PkDestRecord.h): a later run gives a file the same
// target again, and never gives a copy's name to another device file, also while that file is away from the
// device. A copy that no record proves to be a file's is never taken over by a name that needed a change.
#include "device-backup/PkDestRecord.h"
#include "device-backup/PkTask.h"
#include "device-backup/PortableDevices.h"
#include "foundation/TextFilter.h"
#include "foundation/WinCopyThread.h"
#include "platform/SafeFolder.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace sv {

// A name from the device as one path component that every destination can hold: the characters that a
// FAT or NTFS volume cannot hold in a name ("/", "\\", ":", "*", "?", "\"", "<", ">", "|" and control
// characters) become "_", and a name of dots only (".", "..") or an empty one cannot stand for a folder
// outside the destination.
QString SafePathComponent(const QString& Name);

// One object of a device folder, as it asks for a name in the destination folder.
struct TDestNameWant {
  QString DeviceName; // its display name on the device
  QString Suffix;     // a file's compression suffix (".gz", ".zip"), or none
  bool IsFile = false;
};
struct TDestNameGiven {
  QString Name;   // in the destination
  QString Reason; // why that is not the device's name, for the log; empty where it is
  // The name goes into the destination folder's record: it is not the device name with the suffix, or the
  // destination may spell it otherwise (trailing dots, accents composed otherwise).
  bool Recorded = false;
};
// The names of the objects of one device folder in their destination folder, in the order asked. FoldsCase:
// the destination takes names that differ in letter case alone (or in the form of an accented letter) for
// one name. Present: the names that folder holds already. Earlier: the names the folder's record holds.
// An object keeps the name recorded for it. A name recorded for another device name is never given to
// the object; nor is a name the folder holds already, unless it is the object's own device name there in
// the same spelling (and the record gives it to no other): any other copy there stays, as the copy of a
// renamed file, of one the device no longer has, or of one that no record tells. EarlierKnown false: the
// folder has a record that cannot be read, so that no copy there is known to be any object's.
QList<TDestNameGiven> DestinationNames(const QList<TDestNameWant>& Objects, bool FoldsCase,
                                       const QStringList& Present = {},
                                       const QList<TRecordedName>& Earlier = {}, bool EarlierKnown = true);

// The destination text with the device placeholders (%device%, %date%, %yaw%, ...) filled for Today. The
// device name is made a safe path component first.
QString ExpandDevicePlaceholders(const QString& Text, const QString& DeviceName,
                                 QDate Today = QDate::currentDate());

// Copies one device file to Target; 0 or the copy error number, with a message for the log.
using TDeviceCopy = std::function<int(const TFileData& Source, const QString& Target, TCopyOptions Options,
                                      QString& Message)>;

struct TRunHooks {
  std::function<void(int Indent, const QString& Text)> Log;
  // Lets the window stay responsive while a file is copied; may be empty.
  std::function<void()> ProcessMessages;
  std::function<QDate()> Today;
  TDeviceCopy Copy; // empty: the device copy thread
  // Asked before every folder and file and while a file is copied; true ends the run (the file being copied
  // is left as it was before the run).
  std::function<bool()> Cancelled;
  // Files looked at so far of all files in the chosen folders; called once with 0 before the first file.
  std::function<void(int Done, int Total)> Progress;
  // The folder whose files are being looked at (its device path).
  std::function<void(const QString& Path)> Folder;
};

struct TRunResult {
  int Copied = 0;
  int Skipped = 0;
  // Files that could not be backed up, and errors that name no file: a folder that could not be made, a
  // folder of the task that the device does not hold, an unusable destination, a run broken off by an error.
  int Errors = 0;
  QStringList Failed;   // the device paths of the files that could not be backed up, in run order
  bool Started = false; // false: nothing was selected or the destination is unusable
  bool Cancelled = false;
};

// The outcome of a run in one line, as the log ends with it and the window's status shows it:
// "1 file copied, 0 failed", "12 files copied, 2 failed".
QString RunSummaryText(const TRunResult& Result);

// Why an expanded destination cannot take a backup, for a message that names it; empty when it can. A
// destination must be a full path, and a directory that exists or can be made where it is missing.
QString DestinationProblem(const QString& Destination);

class TBackupRun {
 public:
  TBackupRun(TPortableDevice& ADevice, const TDeviceTask& ATask, TTextFilter& AFilter, TRunHooks AHooks);

  // Backs up the folders with these object indexes, in this order. Missing: the device paths of the folders
  // of the task that the device does not hold; each is an error of the run, as nothing of it is backed up.
  TRunResult Run(const QList<int>& Folders, const QStringList& Missing = {});

  // The copy through the device copy thread: in a thread of its own while the caller goes on with
  // ProcessMessages, or without ProcessMessages in the calling thread. Cancelled (may be empty) breaks the
  // copy off.
  static int ThreadCopy(const TFileData& Source, const QString& Target, TCopyOptions Options,
                        QString& Message, const std::function<void()>& ProcessMessages,
                        const std::function<bool()>& Cancelled = {});

 private:
  void CopyDeviceFolder(int Index, const QString& BaseDest, const QString& SubPath, int Depth);
  // Copies a file into the open `Folder`, whose path below the destination is `FolderName`.
  void CopyFile(TPortableDeviceObject& Object, const TSafeFolder& Folder, const QString& FolderName, QDate Today);
  void FileFailed(TPortableDeviceObject& Object, const QString& Reason);
  // The object's folder below the destination; Tell logs the names on the way that are not the device's.
  QString SafeFolderPath(TPortableDeviceObject& Object, bool Tell = false);
  // The suffix a file's copy gets: ".zip", ".gz" or none.
  QString TargetSuffix(const QString& Name) const;
  // The name of an object in the destination folder of its parent.
  QString DestName(TPortableDeviceObject& Object);
  // Settles the names of all children of a device folder at once (and what the destination folder's record
  // keeps of them), so that each gets its own, whatever the filter lets through.
  const QHash<int, TDestNameGiven>& SettleNames(TPortableDeviceObject& Parent);
  // Logs once why an object's name in the destination is not its device name.
  void TellDestName(TPortableDeviceObject& Object);
  bool FoldsCase(const QString& Folder);
  // The record of a destination folder, read at the first call.
  struct TFolderRecord {
    TDestRecord Record;
    QByteArray Saved; // the record's file as it is on disk
    QString Problem;  // why the file there is no record that can be read; empty where it is or there is none
  };
  TFolderRecord& FolderRecord(const QString& Folder);
  // Opens `Folder` (a path below the destination) through the open destination, making it where `Create`
  // holds; 0 or a Windows error code, with `Refused` naming a link or another user's folder on the way.
  int OpenInDest(const QString& Folder, TSafeFolder& Held, QString& Refused, bool Create) const;
  // Writes the records that changed into those of their folders that exist.
  void SaveRecords();
  // Notes in the folder's record whether the copy kept the device file's time.
  void NoteCopyTime(const QString& Folder, const QString& Copy, const QString& Name, TDeviceDate Date,
                    quint64 Size);
  void Log(int Indent, const QString& Text) const;
  bool Cancelled();
  int CountFiles(int Index, int Depth);

  TPortableDevice& FDevice;
  const TDeviceTask& FTask;
  TTextFilter& FFilter;
  TRunHooks FHooks;
  TCopyOptions FCopyOptions;
  QString FDest;                                     // the expanded destination
  TSafeFolder FDestFolder;                           // FDest, open while the run lasts
  QHash<int, QHash<int, TDestNameGiven>> FDestNames; // folder index -> child index -> name in the destination
  QSet<int> FToldNames;                              // the objects whose name the log has stated
  QHash<QString, bool> FFoldsCase;                   // destination folder -> whether it folds letter case
  QHash<QString, TFolderRecord> FRecords;            // destination folder -> its record
  QSet<QString> FUnsaved;                            // the folders whose record changed since it was written
  bool FToldTimes = false;                           // the log has said that times do not stick
  int FFileCount = 0;
  int FDone = 0;
  int FTotal = 0;
  TRunResult FResult;
};

} // namespace sv
