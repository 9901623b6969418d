#include "watchdog/BackupThread.h"

#include "foundation/ExtFileTools.h"
#include "foundation/FileErrors.h"
#include "foundation/FileUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/SvUtils.h"
#include "foundation/WinCopyThread.h"
#include "foundation/XlFileUtils.h"
#include "foundation/ZLibEx.h"
#include "foundation/ZipRecords.h"
#include "platform/FileSystem.h"
#include "platform/SafeFolder.h"
#include "platform/WinError.h"
#include "watchdog/WdCopyThread.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cstring>
#include <map>
#include <set>

namespace sv {

IWdCopier::Result TWdCopier::CopyFile(const QString& ASource, const QString& ATarget, int ACompress,
                                      bool ADeflate) {
  TWdCopyMode mode = TWdCopyMode::wcmPlain;
  if (ACompress == 2)
    mode = ADeflate ? TWdCopyMode::wcmZipDeflated : TWdCopyMode::wcmZipStored;
  else if (ACompress == 1 && ADeflate)
    mode = TWdCopyMode::wcmGZip;
  const TWdCopyResult r = RunWatchdogCopy(ASource, ATarget, mode);
  return {static_cast<int>(r.Code), r.Message};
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

int IWdFileOps::MakeDurable(const QString& APath) {
  int fd = -1;
  if (const int e = os::OpenFile(APath, fmOpenRead, 0, fd)) return e;
  const int e = os::FlushFileToDisk(fd);
  os::CloseFile(fd);
  return e;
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
  QString s;
  if ((ACode & kCopyConditionMask) == (kWdErrVersion & kCopyConditionMask)) {
    // The rotation's own condition has no text among the copy errors.
    s = QStringLiteral("Error - Could not rename old version");
    if ((ACode & kCopyOperationMask) == etCopy) s += QStringLiteral(" (-> Copy)");
  } else {
    s = CopyErrorText(static_cast<std::uint32_t>(ACode));
  }
  if (!AText.isEmpty()) s += QStringLiteral(": ") + AText;
  return s;
}

TWdTarget TargetOf(const QString& AFileName, int ACompress, const TMatchList& ANoCompress) {
  const bool uncompressed = ANoCompress.Contains(ExtractExt(AFileName));
  if (ACompress == 2) return {QStringLiteral(".zip"), 2, !uncompressed, false};
  if (ACompress != 1) return {};
  const bool forced = uncompressed && AFileName.endsWith(QStringLiteral(".gz"));
  if (uncompressed && !forced) return {};
  return {QStringLiteral(".gz"), 1, true, forced};
}

int VersionNumberOf(const QString& AFileName, QString* AOriginal) {
  static const QRegularExpression version(QStringLiteral(R"(^(.+)\.bak-([1-9][0-9]{0,8})(\.[^.]*)?$)"));
  const QString name = AFileName.mid(AFileName.lastIndexOf(u'/') + 1);
  const QRegularExpressionMatch m = version.match(name);
  if (!m.hasMatch()) return 0;
  if (AOriginal) *AOriginal = m.captured(1) + m.captured(3);
  return m.captured(2).toInt();
}

namespace {

// The data of the file a backup holds, read in order: a plain copy as it is, a .gz copy and the member of a
// .zip copy inflated (a stored member as it is). Raises where the file cannot be read as such a backup.
class TBackupData {
 public:
  TBackupData(const QString& APath, int AKind) : FFile(APath, fmOpenRead | fmShareDenyNone) {
    if (AKind == 0) {
      Size = FLeft = FFile.Size();
      return;
    }
    qint64 packed = 0;
    bool deflated = true;
    if (AKind == 1) {
      TGzipHeaderInfo header;
      if (ReadGzipHeader(FFile, header) != 0 || header.KeyMode >= 0)
        throw Exception(QStringLiteral("no gzip"));
      Size = header.USize;
      packed = header.CSize;
      const qint64 data = FFile.Position();
      std::uint8_t crc[4];
      FFile.SetPosition(FFile.Size() - 8);
      FFile.ReadBuffer(crc, sizeof crc);
      Crc = zip::Le32(crc);
      FFile.SetPosition(data);
    } else {
      TZipLocalHeader header;
      if (!ReadLocalFileHeader(FFile, header) || header.KeyMode > 0 ||
          (header.Method != 0 && header.Method != 8))
        throw Exception(QStringLiteral("no zip"));
      Size = header.USize;
      packed = header.CSize;
      Crc = header.Crc;
      deflated = header.Method == 8;
    }
    if (packed <= 0) throw Exception(QStringLiteral("no data"));
    FLeft = packed;
    if (deflated) FInflate = std::make_unique<TZDecompressionStream>(FFile, packed, -15);
  }

  // Up to ACount further bytes; 0 at the end.
  qint64 Read(char* ABuffer, qint64 ACount) {
    if (FInflate) return FInflate->Read(ABuffer, ACount);
    const qint64 n = FFile.Read(ABuffer, std::min(ACount, FLeft));
    FLeft -= n;
    return n;
  }

  qint64 Size = 0;
  std::uint32_t Crc = 0; // of a compressed copy, as its header or trailer gives it
 private:
  TExtFileStream FFile;
  qint64 FLeft = 0;
  std::unique_ptr<TZDecompressionStream> FInflate;
};

} // namespace

bool SameBackupData(const QString& A, const QString& B, int ACompress, bool ADeflate) {
  const int kind = ACompress == 2 ? 2 : ACompress == 1 && ADeflate ? 1 : 0;
  try {
    TBackupData a(A, kind), b(B, kind);
    if (a.Size != b.Size || a.Crc != b.Crc) return false;
    constexpr qint64 kChunk = 256 * 1024;
    const auto bufA = std::make_unique<char[]>(kChunk), bufB = std::make_unique<char[]>(kChunk);
    // A stream may deliver less than asked: each chunk is filled as far as its data go.
    const auto fill = [&](TBackupData& d, char* buf) {
      qint64 got = 0;
      for (qint64 n = 1; got < kChunk && n > 0; got += n)
        n = d.Read(buf + got, kChunk - got);
      return got;
    };
    qint64 total = 0;
    for (qint64 n = kChunk; n == kChunk; total += n) {
      n = fill(a, bufA.get());
      if (fill(b, bufB.get()) != n || std::memcmp(bufA.get(), bufB.get(), size_t(n)) != 0) return false;
    }
    // Data that end before the size their header gives are no whole backup.
    return total == a.Size;
  } catch (const std::exception&) {
    return false;
  }
}

IWdCopier::Result BackupOneFile(const QString& S, const QString& D, const QString& ASuffix, int ACompress,
                                bool ADeflate, int ARetain, IWdCopier& ACopier, IWdFileOps& AOps,
                                int& AMoves) {
  AMoves = 0;
  const QString T = D + ASuffix;
  if (!AOps.Exists(T))
    return ACopier.CopyFile(S, T, ACompress, ADeflate); // the copier stages and renames by itself

  // Free names beside the target; their random part keeps them apart from every source's target.
  const QString folder = QFileInfo(T).path();
  std::set<QString> taken;
  const auto freeName = [&]() -> QString {
    for (int i = 0; i < 100; ++i) {
      const QString name = QStringLiteral("%1/.svwd~%2.part")
                               .arg(folder)
                               .arg(QRandomGenerator::global()->generate64(), 16, 16, QChar(u'0'));
      if (!taken.contains(name) && !AOps.Exists(name)) {
        taken.insert(name);
        return name;
      }
    }
    return {};
  };
  const auto noName = [] {
    return IWdCopier::Result{kWdErrTarget | etCopy, SystemErrorText(ERROR_ALREADY_EXISTS)};
  };
  const QString P = freeName();
  if (P.isEmpty()) return noName();
  IWdCopier::Result r = ACopier.CopyFile(S, P, ACompress, ADeflate);
  if (r.Code != 0) {
    os::DiscardFile(P);
    return r;
  }
  QString L; // the current backup's second name, to become the first version
  auto fail = [&](int code, int sys, const QString& name, const QString& more = {}) {
    os::DiscardFile(P);
    if (!L.isEmpty()) os::DiscardFile(L);
    return IWdCopier::Result{code | etCopy, QStringLiteral("%1 (%2)").arg(SystemErrorText(sys), name) + more};
  };
  if (ARetain < 1 || SameBackupData(P, T, ACompress, ADeflate)) {
    // Without versions the old backup goes with this rename, and so does one that holds the same data as the
    // new copy (which brings the file's attributes and time of now), with no version moved: the new copy must
    // be on the disk before it takes its place.
    if (const int e = AOps.MakeDurable(P)) return fail(errWriteDest, e, T);
    if (const int e = AOps.Rename(P, T)) return fail(kWdErrRename, e, T);
    return {};
  }

  // The rotation either completes or leaves every version where and as it was. The one step that needs room
  // (a link, or a copy where the file system has none) comes first, while nothing has moved; then only
  // renames follow, each of which is undone when a later one fails. The oldest version, which the rotation
  // drops, is put aside under a free name and deleted only once the new copy has its place.
  L = freeName();
  if (L.isEmpty()) return fail(kWdErrTarget, ERROR_ALREADY_EXISTS, T);
  if (const int e = AOps.Preserve(T, L)) return fail(kWdErrVersion, e, T);
  struct TMove {
    QString From, To;
  };
  std::vector<TMove> moves;
  std::set<QString> vacated; // names the planned moves leave free
  const auto present = [&](const QString& name) { return !vacated.contains(name) && AOps.Exists(name); };
  QString dropped;
  const auto dropOldest = [&](const QString& name) {
    dropped = freeName();
    moves.push_back({name, dropped});
    vacated.insert(name);
    return !dropped.isEmpty();
  };
  int versionMoves = 0;
  for (int k = ARetain; k >= 2; --k) {
    const QString younger = VersionName(D, k - 1) + ASuffix;
    const QString older = VersionName(D, k) + ASuffix;
    if (!present(younger)) continue;
    if (present(older) && !dropOldest(older)) return fail(kWdErrTarget, ERROR_ALREADY_EXISTS, older);
    moves.push_back({younger, older});
    vacated.insert(younger);
    vacated.erase(older);
    ++versionMoves;
  }
  const QString first = VersionName(D, 1) + ASuffix;
  if (present(first) && !dropOldest(first)) return fail(kWdErrTarget, ERROR_ALREADY_EXISTS, first);
  moves.push_back({L, first});
  // The rename replaces T also when it is read-only; T's data are now the first version's as well, whose
  // attributes stay as they were.
  moves.push_back({P, T});

  for (std::size_t i = 0; i < moves.size(); ++i) {
    const int e = AOps.Rename(moves[i].From, moves[i].To);
    if (e == 0) continue;
    QString notBack;
    for (std::size_t j = i; j-- > 0;)
      if (const int b = AOps.Rename(moves[j].To, moves[j].From))
        notBack += QStringLiteral("; not put back: %1 (%2)").arg(moves[j].From, SystemErrorText(b));
    const bool last = i + 1 == moves.size();
    return fail(last ? kWdErrRename : kWdErrVersion, e, last ? T : moves[i].From, notBack);
  }
  AMoves = versionMoves + 1;
  if (!dropped.isEmpty()) {
    AOps.ClearReadOnly(dropped);
    if (const int e = AOps.Delete(dropped))
      return {0, QStringLiteral("The oldest version could not be deleted and stays as %1: %2")
                     .arg(dropped, SystemErrorText(e))};
  }
  return {};
}

TBackupThread::TBackupThread(int AId, const QString& Task, const QString& DestDir, const QString& SourceDir,
                             const QString& DrvId, const QString& NoComp, const TMatchList& AFileList,
                             int ACompress, int ARetain, TGetStrProc ASendMsg, TShared AShared,
                             TReported AReported)
    : FId(AId), FCompress(ACompress), FRetain(ARetain), FTask(Task), FDest(DestDir), FBase(SourceDir),
      FDrv(DrvId), FOnStringMsg(std::move(ASendMsg)), FShared(std::move(AShared)),
      FReportedBefore(std::move(AReported)) {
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

TBackupThread::TReported TBackupThread::Reported() const {
  std::lock_guard lock(FResultMutex);
  return FReported;
}

std::pair<QString, QString> TBackupThread::DestinationNow() const {
  // "%hour%" stands for the hour of the day wherever the task names the target folder: in the destination
  // and in the drive-name template, never in the source's own path below them.
  QString D = FDest;
  QString drvId = FDrv;
  const QString hourMark = QStringLiteral("%hour%");
  if (D.contains(hourMark, Qt::CaseInsensitive) || drvId.contains(hourMark, Qt::CaseInsensitive)) {
    const int hour = FShared.CurrentHour ? FShared.CurrentHour() : QTime::currentTime().hour();
    const QString hh = QStringLiteral("%1").arg(hour, 2, 10, QChar(u'0'));
    D.replace(hourMark, hh, Qt::CaseInsensitive);
    drvId.replace(hourMark, hh, Qt::CaseInsensitive);
  }
  return {D, drvId};
}

void TBackupThread::Execute() {
  std::map<QString, QString> drives;
  // The destination is opened once per run (with "%hour%" in it, once per hour it names); each file's folder
  // is then reached below it without following a link, and the copy and its versions are made, renamed and
  // deleted only in that open folder.
  std::map<QString, std::pair<TSafeFolder, QString>> destinations; // opened folder, or why it is refused
  // The destination is judged before the first file: one that cannot be used (another user's link or
  // folder where others may write, or one that cannot be made) is told once for the whole run, and each
  // file then only counts as failed and stays pending, instead of telling the same cause at every file.
  QString toldDestination;
  {
    const QString base = DestinationNow().first;
    auto& [opened, why] = destinations[base];
    if (opened.OpenDestination(base, why) != ERROR_SUCCESS && !FFileList.IsEmpty()) {
      toldDestination = base;
      TellLine(
          QStringLiteral("  *** Error - %1: The destination \"%2\" cannot be used, no file was backed up "
                         "(%3): %4")
              .arg(QStringLiteral("%1").arg(FId, 2, 10, QChar(u'0')), base, FTask, why));
    }
  }
  TSafeFolder folder;
  QString folderName; // of `folder`, below its destination
  for (int i = 0; i < FFileList.Count(); ++i) {
    const QString& F = FFileList[i];
    if (FCancel) {
      std::lock_guard lock(FResultMutex);
      FFailed << F;
      continue;
    }
    IWdCopier::Result r;
    int moves = 0;
    TWdTarget target;
    int version = 0;
    QString original;
    bool quiet = false; // the run's first line told the cause already
    const QString S = JoinPath(FBase, F);
    try {
      auto [D, drvId] = DestinationNow();
      // The drive (mount point) is looked up once per source folder.
      const QString srcFolder = QFileInfo(S).path();
      auto drive = drives.find(srcFolder);
      if (drive == drives.end()) drive = drives.emplace(srcFolder, ExtractFileDrive(S)).first;
      QString rel;
      if (drvId.isEmpty()) {
        // The full original folder structure: the path below its drive.
        rel = S.mid(drive->second.size());
        while (rel.startsWith(u'/'))
          rel.remove(0, 1);
      } else {
        // A folder per drive, laid out as the main backup program lays out its copies.
        rel = PathInDriveFolder(drvId, S, drive->second);
      }
      const QString base = D;
      D = JoinPath(D, rel);

      target = TargetOf(F, FCompress, FNoCompList);
      if (FRetain > 0) version = VersionNumberOf(F, &original);
      auto destination = destinations.find(base);
      if (destination == destinations.end()) {
        destination = destinations.emplace(base, std::pair<TSafeFolder, QString>()).first;
        destination->second.first.OpenDestination(base, destination->second.second);
      }
      const qsizetype slash = rel.lastIndexOf(u'/');
      const QString relFolder = slash < 0 ? QString() : rel.left(slash);
      QString refused;
      if (!destination->second.first.IsOpen()) {
        refused = destination->second.second;
        quiet = base == toldDestination;
      } else if (!folder.IsOpen() || folderName != JoinPath(base, relFolder)) {
        folderName.clear();
        if (destination->second.first.OpenBelow(relFolder, folder, refused) == ERROR_SUCCESS)
          folderName = JoinPath(base, relFolder);
      }
      if (!refused.isEmpty()) {
        r = {kWdErrTarget | etCopy, refused};
      } else {
        const QString T = D + target.Suffix;
        FShared.Locks->Lock(T);
        try {
          r = BackupOneFile(S, folder.Path() + u'/' + rel.mid(slash + 1), target.Suffix, target.Mode,
                            target.Deflate, FRetain, *FShared.Copier, *FShared.Ops, moves);
        } catch (...) {
          FShared.Locks->Unlock(T);
          throw;
        }
        FShared.Locks->Unlock(T);
        r.Text = folder.ShowIn(r.Text);
      }
    } catch (const Exception& e) {
      r = {etCopy | errWriteDest, e.Message()};
    } catch (const std::exception& e) {
      r = {etCopy | errWriteDest, QString::fromLocal8Bit(e.what())};
    }
    // A file that is no longer there (renamed or removed since it changed) is handed back without an error:
    // the owner follows it to its new name, or drops it with a line in the log.
    const bool gone = r.Code != 0 && !FileExists(S, true);
    const QString error = r.Code != 0 && !gone ? WdErrorText(r.Code, r.Text) : QString();
    const auto before = FReportedBefore.find(F);
    const bool repeated = !error.isEmpty() && before != FReportedBefore.end() && before->second == error;
    {
      std::lock_guard lock(FResultMutex);
      if (r.Code != 0)
        FFailed << F;
      else
        ++FDone;
      if (gone) FGone.insert(F);
      if (!error.isEmpty()) FReported[F] = error;
      if (repeated) ++FRepeated;
    }
    if (gone || repeated || quiet) continue;
    if (FOnStringMsg) {
      FMsg = QStringLiteral("   => %1: %2 => %3").arg(FId, 2, 10, QChar(u'0')).arg(S, FDest);
      if (moves > 0) FMsg += QStringLiteral(" (+%1)").arg(moves);
      FMsg += QStringLiteral(" (%1)").arg(FTask);
      if (r.Code != 0)
        FMsg += QStringLiteral("\r\n  *** ") + error;
      else if (!r.Text.isEmpty())
        FMsg += QStringLiteral("\r\n  *** Warning - ") + r.Text;
      if (target.Forced)
        FMsg += QStringLiteral("\r\n  *** Warning - %1 is compressed all the same and stored as %1.gz: "
                               "stored as it is, it would take the place of the backup of %2")
                    .arg(QFileInfo(S).fileName(), QFileInfo(S).completeBaseName());
      if (version > 0 && version <= FRetain)
        FMsg +=
            QStringLiteral("\r\n  *** Warning - The name of %1 is that of version %2 of %3: keeping versions "
                           "of %3 moves and deletes the backup of %1")
                .arg(QFileInfo(S).fileName(), QString::number(version), QFileInfo(original).fileName());
      TellLine(FMsg);
    }
  }
  TellLine(RunReport());
}

void TBackupThread::TellLine(const QString& AText) {
  if (!FOnStringMsg) return;
  try {
    FOnStringMsg(AText);
  } catch (...) {
    // A report that cannot be written must not end the run early; its owner learns the end from the thread.
  }
}

QString TBackupThread::RunReport() const {
  std::lock_guard lock(FResultMutex);
  // A file that went away during the run is no failure: it was renamed (and is followed) or removed.
  QStringList failed;
  for (const QString& f : FFailed)
    if (!FGone.contains(f)) failed << f;
  QString failedText = QStringLiteral("%1 failed").arg(failed.size());
  if (FRepeated > 0) failedText += QStringLiteral(", %1 as before").arg(FRepeated);
  QString text = QStringLiteral("  ==> %1: %2, %3 (%4)")
                     .arg(QStringLiteral("%1").arg(FId, 2, 10, QChar(u'0')),
                          FDone == 1 ? QStringLiteral("1 file backed up")
                                     : QStringLiteral("%1 files backed up").arg(FDone),
                          failedText, FTask);
  if (!failed.isEmpty()) {
    // The names come again here, so that the end of a long run says what it left out.
    text += QStringLiteral("\r\n  *** Not backed up, tried again at the next backup: ") +
            JoinFirstItems(failed, 10, QStringLiteral(", "));
  }
  return text;
}

} // namespace sv
