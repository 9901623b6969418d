#include "watchdog/BackupThread.h"

#include "foundation/ExtFileTools.h"
#include "foundation/FileErrors.h"
#include "foundation/FileUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/SvUtils.h"
#include "foundation/ZipWrite.h"
#include "platform/FileSystem.h"
#include "platform/WinError.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <chrono>
#include <map>
#include <set>
#include <thread>

namespace sv {

namespace {

// Runs a copy thread to its end and takes its outcome.
IWdCopier::Result RunCopyThread(TCopyThread& t) {
  t.SetOverwrite(true);
  t.SetCopyAttr(true);
  t.SetCopyTimeStamp(true);
  t.Start();
  // Most files take well under a millisecond: a short poll keeps a run of many small files from waiting
  // on the clock.
  while (!t.Done())
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  return {t.ErrorCode(), t.SysErrorMsg()};
}

} // namespace

IWdCopier::Result TWdCopier::CopyFile(const QString& ASource, const QString& ATarget, int ACompress,
                                      bool ADeflate) {
  if (ACompress == 2) {
    try {
      TZipWrite zip(ATarget, QFileInfo(ASource).absolutePath());
      zip.AddFile(ASource, QFileInfo(ASource).fileName(), ADeflate);
      zip.WriteDirectory();
      return {};
    } catch (const EZipError& e) {
      os::DiscardFile(ATarget);
      return {e.ZipError() ? e.ZipError() : etZip | errWriteDest, e.Message()};
    } catch (const Exception& e) {
      os::DiscardFile(ATarget);
      return {etZip | errWriteDest, e.Message()};
    }
  }
  if (ACompress == 1 && ADeflate) {
    TGZipThread t(ASource, ATarget, nullptr);
    t.SetFilename(QFileInfo(ASource).fileName());
    return RunCopyThread(t);
  }
  TCopyThread t(ASource, ATarget);
  return RunCopyThread(t);
}

bool IWdFileOps::Exists(const QString& APath) {
  return FileExists(APath, false);
}

int IWdFileOps::Delete(const QString& APath) {
  return os::DeleteFile(APath);
}

int IWdFileOps::Rename(const QString& AFrom, const QString& ATo) {
  return os::ReplaceFile(AFrom, ATo);
}

int IWdFileOps::Preserve(const QString& AExisting, const QString& ANew) {
  const int e = os::CreateHardLink(AExisting, ANew);
  if (e != ERROR_NOT_SUPPORTED && e != ERROR_NOT_SAME_DEVICE) return e;
  try {
    CopyFileWithAttributes(AExisting, ANew);
    return 0;
  } catch (const Exception&) {
    os::DiscardFile(ANew);
    return ERROR_WRITE_FAULT;
  }
}

void IWdFileOps::ClearReadOnly(const QString& APath) {
  ChangeFileAttributes(APath, FILE_ATTRIBUTE_READONLY, true, false);
}

void TTargetLocks::Lock(const QString& ATarget) {
  std::unique_lock lock(FMutex);
  FFree.wait(lock, [&] { return !FBusy.contains(ATarget); });
  FBusy.insert(ATarget);
}

void TTargetLocks::Unlock(const QString& ATarget) {
  {
    std::lock_guard lock(FMutex);
    FBusy.erase(ATarget);
  }
  FFree.notify_all();
}

QString VersionName(const QString& D, int k) {
  return InsertBeforeExtension(D, QStringLiteral(".bak-%1").arg(k));
}

QString WdErrorText(int ACode, const QString& AText) {
  QString condition;
  switch (ACode & kCopyConditionMask) {
  case kWdErrRename& kCopyConditionMask:
    condition = QStringLiteral("Could not rename temporary file");
    break;
  case kWdErrDelete& kCopyConditionMask:
    condition = QStringLiteral("Error deleting file");
    break;
  case kWdErrVersion& kCopyConditionMask:
    condition = QStringLiteral("Could not rename old version");
    break;
  case errCreateDest& kCopyConditionMask:
    condition = QStringLiteral("Could not create file");
    break;
  case errOpenSource& kCopyConditionMask:
    condition = QStringLiteral("Could not open file");
    break;
  case errReadSource& kCopyConditionMask:
    condition = QStringLiteral("Could not read from file");
    break;
  case errWriteDest& kCopyConditionMask:
    condition = QStringLiteral("Could not write to file");
    break;
  case errDiskFull& kCopyConditionMask:
    condition = QStringLiteral("Disk full");
    break;
  case errSourceMissing& kCopyConditionMask:
    condition = QStringLiteral("File not found");
    break;
  default:
    condition = QStringLiteral("Unknown error code ($%1)").arg(ACode, 8, 16, QChar(u'0')).toUpper();
  }
  const QString prefix = (ACode & kCopyClassMask) == kCopyClassWarning ? QStringLiteral("Warning - ")
                                                                       : QStringLiteral("Error - ");
  QString s = prefix + condition;
  if (!AText.isEmpty()) s += QStringLiteral(": ") + AText;
  return s;
}

IWdCopier::Result BackupOneFile(const QString& S, const QString& D, const QString& ASuffix, int ACompress,
                                bool ADeflate, int ARetain, IWdCopier& ACopier, IWdFileOps& AOps,
                                int& AMoves) {
  AMoves = 0;
  const QString T = D + ASuffix;
  if (!AOps.Exists(T))
    return ACopier.CopyFile(S, T, ACompress, ADeflate); // the copier stages and renames by itself

  // A free staging name beside the target; its random part keeps it apart from every source's target.
  QString P;
  const QString folder = QFileInfo(T).path();
  for (int i = 0; i < 100 && P.isEmpty(); ++i) {
    const QString name = QStringLiteral("%1/.svwd~%2.part")
                             .arg(folder)
                             .arg(QRandomGenerator::global()->generate64(), 16, 16, QChar(u'0'));
    if (!AOps.Exists(name)) P = name;
  }
  if (P.isEmpty()) return {kWdErrTarget | etCopy, SystemErrorText(ERROR_ALREADY_EXISTS)};

  IWdCopier::Result r = ACopier.CopyFile(S, P, ACompress, ADeflate);
  if (r.Code != 0) {
    os::DiscardFile(P);
    return r;
  }
  auto fail = [&](int code, int sys, const QString& name) {
    os::DiscardFile(P);
    return IWdCopier::Result{code | etCopy, QStringLiteral("%1 (%2)").arg(SystemErrorText(sys), name)};
  };
  if (ARetain >= 1) {
    for (int k = ARetain; k >= 2; --k) {
      const QString younger = VersionName(D, k - 1) + ASuffix;
      const QString older = VersionName(D, k) + ASuffix;
      if (!AOps.Exists(younger)) continue;
      if (AOps.Exists(older)) {
        AOps.ClearReadOnly(older);
        if (const int e = AOps.Delete(older)) return fail(kWdErrDelete, e, older);
      }
      AOps.ClearReadOnly(younger);
      if (const int e = AOps.Rename(younger, older)) return fail(kWdErrVersion, e, younger);
      ++AMoves;
    }
    const QString first = VersionName(D, 1) + ASuffix;
    if (AOps.Exists(first)) {
      AOps.ClearReadOnly(first);
      if (const int e = AOps.Delete(first)) return fail(kWdErrDelete, e, first);
    }
    if (const int e = AOps.Preserve(T, first)) return fail(kWdErrVersion, e, T);
    ++AMoves;
  }
  AOps.ClearReadOnly(T);
  if (const int e = AOps.Rename(P, T)) return fail(kWdErrRename, e, T);
  return {};
}

TBackupThread::TBackupThread(int AId, const QString& Task, const QString& DestDir, const QString& SourceDir,
                             const QString& DrvId, const QString& NoComp, const TMatchList& AFileList,
                             int ACompress, int ARetain, TGetStrProc ASendMsg, TShared AShared)
    : FId(AId), FCompress(ACompress), FRetain(ARetain), FTask(Task), FDest(DestDir), FBase(SourceDir),
      FDrv(DrvId), FOnStringMsg(std::move(ASendMsg)), FShared(std::move(AShared)) {
  FFileList.Assign(AFileList);
  FNoCompList.SetCommaText(NoComp);
  if (!FShared.Copier) FShared.Copier = std::make_shared<TWdCopier>();
  if (!FShared.Ops) FShared.Ops = std::make_shared<IWdFileOps>();
  if (!FShared.Locks) FShared.Locks = std::make_shared<TTargetLocks>();
  Start();
}

TBackupThread::~TBackupThread() {
  FCancel = true;
  AbandonAndJoin();
}

QStringList TBackupThread::FailedFiles() const {
  std::lock_guard lock(FResultMutex);
  return FFailed;
}

int TBackupThread::DoneCount() const {
  std::lock_guard lock(FResultMutex);
  return FDone;
}

void TBackupThread::Execute() {
  std::map<QString, QString> drives;
  std::set<QString> madeFolders;
  for (int i = 0; i < FFileList.Count(); ++i) {
    const QString& F = FFileList[i];
    if (FCancel) {
      std::lock_guard lock(FResultMutex);
      FFailed << F;
      continue;
    }
    IWdCopier::Result r;
    int moves = 0;
    const QString S = JoinPath(FBase, F);
    try {
      QString D = FDest;
      if (!FDrv.isEmpty()) D = JoinPath(D, DriveToDirName(FDrv, S));
      if (D.contains(QStringLiteral("%hour%"), Qt::CaseInsensitive)) {
        const int hour = FShared.CurrentHour ? FShared.CurrentHour() : QTime::currentTime().hour();
        D.replace(QStringLiteral("%hour%"), QStringLiteral("%1").arg(hour, 2, 10, QChar(u'0')),
                  Qt::CaseInsensitive);
      }
      // The drive (mount point) and the destination folders are looked up once per source folder.
      const QString srcFolder = QFileInfo(S).path();
      auto drive = drives.find(srcFolder);
      if (drive == drives.end()) drive = drives.emplace(srcFolder, ExtractFileDrive(S)).first;
      QString rest = S.mid(drive->second.size());
      while (rest.startsWith(u'/'))
        rest.remove(0, 1);
      D = JoinPath(D, rest);

      const bool uncompressed = FNoCompList.Contains(ExtractExt(S));
      QString suffix;
      int mode = 0;
      if (FCompress == 1 && !uncompressed) {
        suffix = QStringLiteral(".gz");
        mode = 1;
      } else if (FCompress == 2) {
        suffix = QStringLiteral(".zip");
        mode = 2;
      }
      const QString destFolder = QFileInfo(D).path();
      if (!madeFolders.contains(destFolder) && QDir().mkpath(destFolder)) madeFolders.insert(destFolder);
      const QString T = D + suffix;
      FShared.Locks->Lock(T);
      try {
        r = BackupOneFile(S, D, suffix, mode, !uncompressed, FRetain, *FShared.Copier, *FShared.Ops, moves);
      } catch (...) {
        FShared.Locks->Unlock(T);
        throw;
      }
      FShared.Locks->Unlock(T);
    } catch (const Exception& e) {
      r = {etCopy | errWriteDest, e.Message()};
    } catch (const std::exception& e) {
      r = {etCopy | errWriteDest, QString::fromLocal8Bit(e.what())};
    }
    {
      std::lock_guard lock(FResultMutex);
      if (r.Code != 0)
        FFailed << F;
      else
        ++FDone;
    }
    if (FOnStringMsg) {
      FMsg = QStringLiteral("   => %1: %2 => %3").arg(FId, 2, 10, QChar(u'0')).arg(S, FDest);
      if (moves > 0) FMsg += QStringLiteral(" (+%1)").arg(moves);
      FMsg += QStringLiteral(" (%1)").arg(FTask);
      if (r.Code != 0) FMsg += QStringLiteral("\r\n  *** ") + WdErrorText(r.Code, r.Text);
      try {
        FOnStringMsg(FMsg);
      } catch (...) {
        // A report that cannot be written must not end the run early.
      }
    }
  }
}

} // namespace sv
