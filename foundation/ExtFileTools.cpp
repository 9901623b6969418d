#include "foundation/ExtFileTools.h"

#include "platform/CopyIo.h"
#include "platform/WinError.h"

#include "foundation/FilePropUtils.h"
#include "foundation/FileTimes.h"
#include "foundation/FileUtils.h"
#include "foundation/ParallelDeflate.h"
#include "foundation/PathUtils.h"
#include "foundation/WinApiUtils.h"
#include "foundation/WinShell.h"
#include "foundation/XlFileUtils.h"
#include "platform/FileSystem.h"
#include "platform/PrivateAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace sv {

namespace {

// Data of a stream that is no source file (an archive read back) ended before the length to read.
const QString kDataEndedText = QStringLiteral("The data ended before the length to read");
// A failure that came as something other than an exception object, so that it carries no message.
const QString kUnknownFailureText = QStringLiteral("The copy was stopped by an unknown failure");

// The most a kernel copy moves between two looks at pause and cancel (at least the buffer size): far fewer
// calls than buffer-sized steps, and still a short while at the speed of a slow disk.
constexpr qint64 kKernelCopyStep = 8 << 20;

} // namespace

QString LastErrorText() {
  return SystemErrorText(LastWinError());
}

std::uint32_t CalcCrc32(std::uint32_t Crc, const void* Buffer, qint64 Length) {
  const auto* bytes = static_cast<const Bytef*>(Buffer);
  uLong crc = Crc;
  while (Length > 0) {
    const auto n = static_cast<uInt>(std::min<qint64>(Length, std::numeric_limits<uInt>::max()));
    crc = crc32(crc, bytes, n);
    bytes += n;
    Length -= n;
  }
  return static_cast<std::uint32_t>(crc);
}

EWriteFileStreamError::EWriteFileStreamError(int ECode) : EInOutError(SystemErrorText(ECode), ECode) {}

// ---------------------------------------------------------------------------------------------------------

namespace {

int CreateOrRaise(const QString& fileName, bool overwrite) {
  int fd = -1;
  if (const int code = os::CreateWriteFile(fileName, overwrite, fd)) throw EWriteFileStreamError(code);
  return fd;
}

} // namespace

TWriteFileStream::TWriteFileStream(const QString& AFileName, bool Overwrite, std::uint32_t WriteMode,
                                   std::uint16_t)
    : TWriteFileStream(CreateOrRaise(AFileName, Overwrite), WriteMode) {}

TWriteFileStream::TWriteFileStream(int AHandle, std::uint32_t WriteMode)
    : THandleStream(AHandle), FWriteMode(WriteMode) {
  // FILE_FLAG_SEQUENTIAL_SCAN needs no call here: the hint only steers the reading ahead, and this stream
  // writes.
}

TWriteFileStream::~TWriteFileStream() {
  Close();
}

qint64 TWriteFileStream::Write(const void* Buffer, qint64 Count) {
  try {
    return THandleStream::Write(Buffer, Count);
  } catch (const EInOutError& e) {
    throw EWriteFileStreamError(e.ErrorCode());
  }
}

int TWriteFileStream::Flush() {
  return FHandle < 0 ? ERROR_INVALID_HANDLE : os::SyncFile(FHandle);
}

int TWriteFileStream::Close() {
  if (FHandle < 0) return ERROR_SUCCESS;
  int code = (FWriteMode & FILE_FLAG_WRITE_THROUGH) ? os::SyncFile(FHandle) : ERROR_SUCCESS;
  const int closeCode = os::CloseFile(FHandle);
  FHandle = -1;
  return code ? code : closeCode;
}

TZipStream::TZipStream(const QString& AFileName, std::uint16_t AMode, unsigned ARights)
    : TExtFileStream(AFileName, AMode, ARights) {}

qint64 TZipStream::Write(const void* Buffer, qint64 Count) {
  try {
    return TExtFileStream::Write(Buffer, Count);
  } catch (const EInOutError& e) {
    throw EWriteFileStreamError(e.ErrorCode());
  }
}

// ---------------------------------------------------------------------------------------------------------

TCopyThreadBase::TCopyThreadBase() = default;

TCopyThreadBase::~TCopyThreadBase() {
  Shutdown();
}

void TCopyThreadBase::Shutdown() {
  FUserBreak.store(true);
  FEvent.SetEvent();
  AbandonAndJoin();
}

void TCopyThreadBase::SetPaused(bool AValue) {
  if (Done() || FPaused.load() == AValue) return;
  FPaused.store(AValue);
  if (AValue)
    FEvent.ResetEvent();
  else
    FEvent.SetEvent();
}

int TCopyThreadBase::RunGuarded(const std::function<int()>& AStep, int AFailure) {
  try {
    return AStep();
  } catch (const std::exception& e) {
    FSysErrMsg = QString::fromUtf8(e.what());
  } catch (...) {
    FSysErrMsg = kUnknownFailureText;
  }
  return AFailure;
}

void TCopyThreadBase::DoProgress(TFileAction AAction, bool ASpeedLimit, qint64 ACount) {
  if (!FOnProgress) return;
  FAction = AAction;
  FEnableSpLimit = ASpeedLimit;
  FCount = ACount;
  Synchronize([this] { FOnProgress(FAction, FCount, FEnableSpLimit); });
}

// ---------------------------------------------------------------------------------------------------------

TCopyStreamThread::TCopyStreamThread(TStream& ASource, TStream& ADest, qint64 ALength, bool ASpeedLimit,
                                     std::uint32_t ABufSize)
    : FLength(ALength), FSpeedLimit(ASpeedLimit), FBufSize(std::max<std::uint32_t>(ABufSize, 1)),
      FBuffer(FBufSize), sSource(ASource), sDest(ADest) {}

TCopyStreamThread::~TCopyStreamThread() {
  Shutdown();
}

void TCopyStreamThread::Execute() {
  Finish(RunGuarded([this] { return CopyStream(); }, errStreamRead));
}

int TCopyStreamThread::CopyStream() {
  int result = 0;
  while (FLength > 0 && result == 0) {
    const qint64 n = std::min<qint64>(FBufSize, FLength);
    WaitGate();
    if (FUserBreak.load()) return errUserBreak; // only when the owner frees a running thread
    qint64 got = 0;
    try {
      while (got < n) {
        const qint64 r = sSource.Read(FBuffer.data() + got, n - got);
        if (r <= 0) break;
        got += r;
      }
    } catch (const Exception& e) {
      FSysErrMsg = e.Message();
      return errStreamRead;
    }
    if (got < n) {
      // The short block is not written: the destination holds the complete blocks only.
      FSysErrMsg = QStringLiteral("The source ended before the length to copy");
      return errStreamRead;
    }
    FTotal += got;
    DoProgress(acCopy, FSpeedLimit, FTotal);
    try {
      if (sDest.Write(FBuffer.data(), got) < got) result = errStreamShortWrite;
    } catch (const Exception& e) {
      FSysErrMsg = e.Message();
      return errStreamWrite;
    }
    FLength -= got;
  }
  return result;
}

void TCopyStreamThread::Finish(int AError) {
  WaitGate();
  FBuffer = {};
  if (AError != 0) FError = AError | etCopy;
  SetDone();
}

// ---------------------------------------------------------------------------------------------------------

TCopyThread::TCopyThread(const QString& ASourceName, const QString& ADestName, std::uint32_t ABufSize)
    : SourceName(ASourceName), DestName(ADestName), SourceNameXL(ExtendedLengthPath(ASourceName)),
      DestNameXL(ExtendedLengthPath(ADestName)), FBufSize(std::max<std::uint32_t>(ABufSize, 1)) {}

TCopyThread::~TCopyThread() {
  Shutdown();
  ReleaseStreams();
  DiscardTempDest();
  if (FCrypting) {
    FCrypting->SetOnProgress({});
    FCrypting->SetEvent(nullptr);
  }
}

void TCopyThread::Execute() {
  Finish(RunGuarded([this] { return FShellCopy.testFlag(scmCopy) ? ShellCopyFile() : PlainCopy(); },
                    errWriteDest));
}

char* TCopyThread::Buffer() {
  if (!FBuffer) FBuffer = std::make_unique_for_overwrite<char[]>(FBufSize);
  return FBuffer.get();
}

void TCopyThread::SetTempDir(const QString& ADir) {
  fTmpDir = !ADir.isEmpty() && QFileInfo(ADir).isDir() ? AddPathDelimiter(ADir) : QString();
}

QString TCopyThread::TempDir() const {
  return fTmpDir.isEmpty() ? GetTempDir() : fTmpDir;
}

void TCopyThread::SetOnProgress(TFileProgressEvent AHandler) {
  FOnProgress = std::move(AHandler);
  // The encryption reports in this thread; its reports go the same way to the window thread.
  if (FCrypting)
    FCrypting->SetOnProgress([this](TFileAction AAction, qint64 ACount, bool ASpeedLimit) {
      DoProgress(AAction, ASpeedLimit, ACount);
    });
}

void TCopyThread::CancelThread() {
  FUserBreak.store(true);
}

bool TCopyThread::CheckSysError(int Code) {
  if (Code == 0) return false;
  FSysError = Code;
  return true;
}

void TCopyThread::Finish(int AError) {
  WaitGate();
  ReleaseStreams();
  DiscardTempDest();
  FRatio = FCompress && UTotal > 0
               ? static_cast<int>(std::nearbyint(double(CTotal) * 1000.0 / double(UTotal)))
               : 1000;
  if (FSysError != 0) FSysErrMsg = SystemErrorText(FSysError);
  if (AError != 0) FError = AError | FErrFlag;
  SetDone();
}

int TCopyThread::GuardedRead(const std::function<void()>& ARead) {
  try {
    ARead();
  } catch (const EInOutError& e) {
    CheckSysError(e.ErrorCode());
    return errReadSource;
  } catch (const EZDecompressionError& e) {
    FSysErrMsg = QStringLiteral("The compressed data are damaged: %1").arg(e.Message());
    return errReadSource;
  } catch (const Exception& e) {
    FSysErrMsg = e.Message();
    return errReadSource;
  }
  return 0;
}

int TCopyThread::ReadBlock(TStream& ASource, char* ABuffer, qint64 ACount, qint64& AGot) {
  AGot = 0;
  return GuardedRead([&] {
    while (AGot < ACount) {
      const qint64 r = ASource.Read(ABuffer + AGot, ACount - AGot);
      if (r <= 0) break;
      AGot += r;
    }
  });
}

int TCopyThread::WriteBlock(TStream& ADest, const char* ABuffer, qint64 ACount) {
  try {
    if (ADest.Write(ABuffer, ACount) < ACount) {
      CheckSysError(ERROR_DISK_FULL);
      return errDiskFull;
    }
  } catch (const EInOutError& e) {
    FSysErrMsg = e.Message();
    return e.ErrorCode() == ERROR_DISK_FULL || e.ErrorCode() == ERROR_HANDLE_DISK_FULL ? errDiskFull
                                                                                       : errWriteDest;
  } catch (const Exception& e) {
    FSysErrMsg = e.Message();
    return errWriteDest;
  }
  return 0;
}

int TCopyThread::CopyData(TStream& ASource, TStream* ADest, bool ASpeedLimit, qint64 ACount) {
  int result = 0;
  qint64 left = ACount;
  // Without verification the data need no CRC: where the source allows it, the kernel copies them into the
  // destination file (and may share the blocks).
  auto* const kernelDest = FKernelCopy ? dynamic_cast<THandleStream*>(ADest) : nullptr;
  bool kernel = kernelDest != nullptr;
  do {
    WaitGate();
    qint64 got = 0;
    if (kernel) {
      const qint64 step = std::min(std::max<qint64>(FBufSize, kKernelCopyStep), left);
      int code = ERROR_SUCCESS;
      if ((result = GuardedRead([&] { code = ASource.CopyToHandle(kernelDest->Handle(), step, got); })) != 0)
        break;
      if (code == ERROR_SUCCESS && got == step) {
        UTotal += got;
        DoProgress(acCopy, ASpeedLimit, UTotal);
        left -= got;
        if (FUserBreak.load()) result = errUserBreak;
        continue;
      }
      if (code == ERROR_DISK_FULL) {
        CheckSysError(code);
        result = errDiskFull;
        break;
      }
      // Not possible between these files, a failure of either side, or a kernel copy that stopped early
      // (some network and user-space file systems copy nothing rather than fail): the rest goes through the
      // buffer, whose read and write tell a failing or shrunken source (260) from a failing destination.
      kernel = false;
      if (got > 0) {
        UTotal += got;
        left -= got;
        continue;
      }
    }
    const qint64 n = std::min<qint64>(FBufSize, left);
    if ((result = ReadBlock(ASource, Buffer(), n, got)) != 0) break;
    if (got < n) {
      // No call failed: a source file shrank while it was read, so no system text but this one is true.
      if (&ASource == sSource.get())
        CheckSysError(ERROR_SOURCE_CHANGED);
      else
        FSysErrMsg = kDataEndedText;
      result = errReadSource;
      break;
    }
    UTotal += got;
    DoProgress(ADest ? acCopy : acPrepare, ASpeedLimit, UTotal);
    FCrc = CalcCrc32(FCrc, Buffer(), got);
    if (ADest && (result = WriteBlock(*ADest, Buffer(), got)) != 0) break;
    left -= got;
    if (FUserBreak.load()) result = errUserBreak;
  } while (left > 0 && result == 0);
  CTotal = UTotal;
  return result;
}

int TCopyThread::CompressData(TStream& ASource, TStream& ADest, bool ASpeedLimit) {
  int result = 0;
  qint64 start = 0;
  qint64 taken = 0;
  try {
    start = ADest.Position();
    // A source of more than one block is deflated on the worker threads, which also take its CRC-32.
    const qint64 size = ASource.Size() - ASource.Position();
    const bool parallel = TParallelDeflateStream::Worthwhile(size);
    std::unique_ptr<TParallelDeflateStream> parallelZip;
    std::unique_ptr<TZCompressionStream> singleZip;
    if (parallel)
      parallelZip = std::make_unique<TParallelDeflateStream>(ADest, FCompLevel, FDeflateThreads,
                                                             TParallelDeflateStream::BlockSizeFor(size));
    else
      singleZip = std::make_unique<TZCompressionStream>(ADest, FCompLevel, -15);
    TStream& zip = parallel ? static_cast<TStream&>(*parallelZip) : *singleZip;
    qint64 got = 0;
    do {
      WaitGate();
      if ((result = ReadBlock(ASource, Buffer(), FBufSize, got)) != 0) break;
      UTotal += got;
      taken += got;
      DoProgress(acCompress, ASpeedLimit, UTotal);
      if (!parallel) FCrc = CalcCrc32(FCrc, Buffer(), got);
      if (got > 0 && (result = WriteBlock(zip, Buffer(), got)) != 0) break;
      if (FUserBreak.load()) result = errUserBreak;
    } while (got == FBufSize && result == 0);
    if (result == 0 && parallel) {
      parallelZip->Finish();
      FCrc = static_cast<std::uint32_t>(crc32_combine(FCrc, parallelZip->Crc(), static_cast<z_off_t>(taken)));
    } else if (result == 0) {
      singleZip->Finish();
    }
  } catch (const EInOutError& e) {
    FSysErrMsg = e.Message();
    return e.ErrorCode() == ERROR_DISK_FULL ? errDiskFull : errWriteDest;
  } catch (const Exception& e) {
    FSysErrMsg = e.Message();
    return errWriteDest;
  }
  if (result != 0) return result;
  try {
    if (taken > 0 && ADest.Position() <= start) return errDiskFull;
  } catch (const Exception& e) {
    FSysErrMsg = e.Message();
    return errWriteDest;
  }
  return 0;
}

int TCopyThread::DecompressData(TStream& ASource, TStream* ADest, bool ASpeedLimit, qint64 ALength) {
  int result = 0;
  qint64 delivered = 0;
  try {
    TZDecompressionStream unzip(ASource, ALength, -15);
    qint64 got = 0;
    do {
      WaitGate();
      if ((result = ReadBlock(unzip, Buffer(), FBufSize, got)) != 0) break;
      FCrc = CalcCrc32(FCrc, Buffer(), got);
      delivered += got;
      DoProgress(acUnCompress, ASpeedLimit, delivered);
      if (ADest && got > 0 && (result = WriteBlock(*ADest, Buffer(), got)) != 0) break;
      UTotal += got;
      if (FUserBreak.load()) result = errUserBreak;
    } while (got == FBufSize && result == 0);
  } catch (const Exception& e) { // the inflater could not be set up
    FSysErrMsg = e.Message();
    return errReadSource;
  }
  return result;
}

void TCopyThread::ReleaseStreams() {
  sSource.reset();
  sDest.reset();
}

void TCopyThread::DiscardTempDest() {
  if (!FTempDest.isEmpty()) os::DiscardFile(FTempDest);
  FTempDest.clear();
}

int TCopyThread::OpenSource() {
  try {
    auto source = std::make_unique<TExtFileStream>(SourceNameXL, fmOpenRead | fmShareDenyNone);
    os::AdviseSequential(source->Handle());
    if (CheckSysError(FSourceIdentity.Take(source->Handle(), SourceNameXL))) return errOpenSource;
    sSource = std::move(source);
  } catch (const Exception& e) {
    FSysErrMsg = e.Message();
    return errOpenSource;
  }
  return 0;
}

void TCopyThread::NoteSourceStream() {
  if (FSourceIdentity.Taken()) return;
  if (const auto* const source = dynamic_cast<const THandleStream*>(sSource.get()))
    FSourceIdentity.Take(source->Handle(), {});
}

int TCopyThread::CheckSource(qint64 ABytesRead) {
  const auto* const source = dynamic_cast<const THandleStream*>(sSource.get());
  if (source == nullptr || !FSourceIdentity.Taken()) return 0;
  return CheckSysError(FSourceIdentity.Check(source->Handle(), ABytesRead)) ? errReadSource : 0;
}

int TCopyThread::OpenStreams() {
  if (!GetFileData(SourceNameXL, SourceFileData)) return errSourceMissing;
  if (DestName.isEmpty()) return errCreateDest;
  if (const int code = OpenSource(); code != 0) return code;
  // A file changed after it was looked up and before it was opened is copied as it was opened, with the
  // size and time of that version. (A link describes itself in the lookup; its target is what is read.)
  if (!(SourceFileData.FileAttr & FILE_ATTRIBUTE_REPARSE_POINT) && FSourceIdentity.RegularFile()) {
    SourceFileData.FileSize = FSourceIdentity.Size();
    SourceFileData.TimeStamps.LastWriteTime = FSourceIdentity.LastWriteTime();
  }
  return OpenDest();
}

int TCopyThread::OpenDest(unsigned mode) {
  // Linux has no share modes: the data go to a name of this run's own, so no other thread ever writes the
  // same file, and the target keeps its contents until the copy is complete. A target that is a link is
  // replaced where the link leads, unless another user can have put the link there (in a folder others may
  // write); one look at the target tells what it is.
  FFinalDest = DestNameXL;
  os::TEntryKind kind = std::exchange(FNewTarget, false) ? os::TEntryKind::None : os::EntryKind(FFinalDest);
  QString linkTarget;
  if (kind == os::TEntryKind::Link && GetReparseTarget(DestNameXL, linkTarget)) {
    QString ownTarget;
    if (CheckSysError(OwnWriteTarget(DestNameXL, ownTarget))) return errCreateDest;
    FFinalDest = linkTarget;
    kind = os::EntryKind(FFinalDest);
  }
  const bool exists = kind == os::TEntryKind::File || kind == os::TEntryKind::Link;
  if (exists && !FOverwrite) {
    CheckSysError(ERROR_FILE_EXISTS);
    return errCreateDest;
  }
  int fd = -1;
  // A new copy is never open to more users than its source (the copy of a private file stays private, and
  // no group that cannot read the source can read it); a replaced file keeps its owner and permissions, as
  // one overwritten in place would, but for what the source denies others.
  const auto* const source = dynamic_cast<const THandleStream*>(sSource.get());
  const int created = source ? os::CreateCopyFileBeside(FFinalDest, FTempDest, fd, source->Handle())
                             : os::CreateTempFileBeside(FFinalDest, FTempDest, fd, mode);
  if (CheckSysError(created)) return errCreateDest;
  if (exists) {
    os::CarryOverOwnerAndPermissions(FFinalDest, fd, source ? source->Handle() : -1);
    // As with a file overwritten in place, the replacement starts with the archive attribute only: a
    // read-only target does not make a read-only copy.
    if (CheckSysError(FileSetAttr(FTempDest, FILE_ATTRIBUTE_ARCHIVE, false))) return errResetAttr;
  }
  FReplacing = exists;
  sDest = std::make_unique<TWriteFileStream>(fd, FWriteMode);
  return 0;
}

int TCopyThread::FinishCopy(bool ACopyStorage, bool ACopyAltStreams, std::uint32_t AAttr,
                            const TFileTimestamps& ATimeStamps, bool ACopyAcl) {
  int result = 0;
  // The times go onto a copy that is still open when it is a plain file: no second look-up of its name, and
  // a flush takes them to the disk with the data. (Nothing after this writes to it.)
  std::optional<int> timesSet;
  if (auto* dest = dynamic_cast<TWriteFileStream*>(sDest.get())) {
    if (FCopyTimeStamp) timesSet = SetFileTimestamps(dest->Handle(), ATimeStamps, FCheckTime, FCopyCrTm);
    // A copy that replaces a file is on the disk before it takes the file's name, so that a crash cannot
    // leave an empty or partly written file where the old one was. A copy under a new name has no older
    // version to lose and is left to the system's write-back: flushing it would make a large copy wait for
    // the disk, several times as long as the copy into the page cache.
    if ((FVerify || FReplacing) && CheckSysError(dest->Flush())) result = errWriteDest;
    // Some file systems report a failed write only when the file is closed.
    if (const int code = dest->Close(); result == 0 && CheckSysError(code))
      result = code == ERROR_DISK_FULL ? errDiskFull : errWriteDest;
  }
  ReleaseStreams();
  if (result != 0) return result;
  const QString& dest = FTempDest.isEmpty() ? DestNameXL : FTempDest;
  if (ACopyAltStreams && CheckSysError(CopyAlternateStreams(SourceNameXL, dest))) result = wrnAltStreams;
  if (result == 0 && ACopyStorage) result = CopyStorageProps();
  if (result == 0 && ACopyAcl && CheckSysError(CopyFileDacl(SourceNameXL, dest))) result = wrnCopyPermissions;
  if (result == 0 && FCopyTimeStamp &&
      CheckSysError(timesSet ? *timesSet
                             : SetFileTimestamps(dest, ATimeStamps, FCheckTime, FCopyCrTm, false)))
    result = wrnSetTimestamps;
  if (result == 0 && FCopyAttr) {
    const std::uint32_t wanted = FResetArchive ? AAttr & ~std::uint32_t(FILE_ATTRIBUTE_ARCHIVE) : AAttr;
    if (FileGetAttr(dest, false) != static_cast<int>(wanted) &&
        CheckSysError(FileSetAttr(dest, wanted, false)))
      result = wrnSetAttributes;
  }
  // The copy is complete (a warning only says that a property is missing): it takes the target's name.
  if (!FTempDest.isEmpty()) {
    const int code =
        FOverwrite ? os::ReplaceFile(FTempDest, FFinalDest) : os::RenameNoReplace(FTempDest, FFinalDest);
    if (CheckSysError(code)) return errCreateDest;
    FTempDest.clear();
  }
  return result;
}

int TCopyThread::FinishCopy(bool ACopyStorage, bool ACopyAltStreams, bool ACopyAcl) {
  return FinishCopy(ACopyStorage, ACopyAltStreams, SourceFileData.FileAttr, SourceFileData.TimeStamps,
                    ACopyAcl);
}

int TCopyThread::CopyStorageProps() {
  TFileSummary summary;
  const QString& dest = FTempDest.isEmpty() ? DestName : FTempDest;
  FSysError = GetFileSummary(SourceName, summary);
  if (FSysError == 0) FSysError = SetFileSummary(dest, summary);
  return FSysError != 0 ? wrnStorageProps : 0;
}

int TCopyThread::PlainCopy() {
  int result = OpenStreams();
  if (result == 0) {
    const qint64 size = sSource->Size();
    DoProgress(acCopy, false, -size);
    FKernelCopy = !FVerify;
    result = CopyData(*sSource, sDest.get(), true, size);
    FKernelCopy = false;
    if (result == 0) result = CheckSource(UTotal);
    if (result == 0) return FinishCopy(FCopyStorage, FCopyAltStreams, FCopyAcl);
  }
  ReleaseStreams();
  return result;
}

int TCopyThread::ShellCopyFile() {
  if (!GetFileData(SourceName, SourceFileData)) return errSourceMissing;
  if (DestName.isEmpty()) return errCreateDest;
  DoProgress(acCopy, false, -1);
  if (!FOverwrite && FileExists(DestName, false)) {
    CheckSysError(ERROR_FILE_EXISTS);
    return errWriteDest;
  }
  const bool quiet = FShellCopy.testFlag(scmQuiet) || SourceFileData.FileSize < 1048576;
  // The verifying read is a second pass over the source: it must find the file the copy read.
  if (FVerify) FSourceIdentity.TakeByName(SourceNameXL);
  if (const HRESULT copied = ShellCopyItem(0, SourceName, DestName, quiet); CheckSysError(copied))
    return Win32FromHResult(copied) == ERROR_SOURCE_CHANGED ? errReadSource : errWriteDest;
  int result = 0;
  if (FVerify) {
    UTotal = 0;
    FCrc = 0;
    try {
      TExtFileStream source(SourceNameXL, fmOpenRead | fmShareDenyNone);
      if (CheckSysError(FSourceIdentity.Check(source.Handle()))) return errReadSource;
      DoProgress(acVerify, false, -source.Size());
      qint64 got = 0;
      do {
        WaitGate();
        if (ReadBlock(source, Buffer(), FBufSize, got) != 0) {
          result = errVerify;
          break;
        }
        UTotal += got;
        DoProgress(acVerify, true, UTotal);
        FCrc = CalcCrc32(FCrc, Buffer(), got);
        if (FUserBreak.load()) result = errUserBreak;
      } while (got == FBufSize && result == 0);
      if (result == 0 && CheckSysError(FSourceIdentity.Check(source.Handle(), UTotal)))
        result = errReadSource;
    } catch (const Exception& e) {
      FSysErrMsg = e.Message();
      result = errVerify;
    }
  }
  // The shell copy keeps the last-write time itself; the times are set again only to carry all of them over.
  if (result == 0 && FCopyTimeStamp && FCopyCrTm &&
      CheckSysError(SetFileTimestamps(DestName, SourceFileData.TimeStamps, FCheckTime, true, false)))
    result = wrnSetTimestamps;
  return result;
}

// ---------------------------------------------------------------------------------------------------------

namespace {

void PutLE(QByteArray& bytes, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i)
    bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A stream for the deflate data of an encrypted entry: in memory up to kMaxMemoryHolding, else in a file
// in the temporary folder under a name of its own, removed at once so that no path leaves it behind. Until
// it is removed, the file can be opened by name, so it is made for its owner only: the deflate data are the
// plain text of an encrypted copy.
int CreateHoldingStream(qint64 sourceSize, const QString& tempDir, std::unique_ptr<TStream>& holding) {
  if (sourceSize <= kMaxMemoryHolding) {
    auto memory = std::make_unique<TMemoryStream>();
    // Deflate data grow beyond their source by a few bytes per block at most.
    memory->Reserve(sourceSize + sourceSize / 256 + 1024);
    holding = std::move(memory);
    return ERROR_SUCCESS;
  }
  QString path;
  int fd = -1;
  if (const int code = os::CreateTempFileBeside(tempDir + QStringLiteral("encrypt.tmp"), path, fd, 0600))
    return code;
  os::DiscardFile(path);
  holding = std::make_unique<TWriteFileStream>(fd, 0);
  return ERROR_SUCCESS;
}

} // namespace

TGZipThread::TGZipThread(const QString& ASourceName, const QString& ADestName, TEncryption* AEncryption,
                         std::uint32_t ABufSize)
    : TCopyThread(ASourceName, ADestName, ABufSize), FName(QFileInfo(ASourceName).fileName()) {
  FCompress = true;
  FCrypting = AEncryption;
  if (FCrypting) FCrypting->SetEvent(&FEvent);
  FErrFlag = etGZip;
}

TGZipThread::~TGZipThread() {
  Shutdown();
}

void TGZipThread::Execute() {
  Finish(RunGuarded([this] { return GZipFile(); }, errWriteDest));
}

int TGZipThread::WriteGzipHeader(TStream& Dest, const QString& Name, int KeyMode, std::uint32_t MTime) {
  const bool latin1 = std::all_of(Name.cbegin(), Name.cend(), [](QChar c) { return c.unicode() < 256; });
  const bool encrypted = KeyMode >= 0;
  QByteArray fixed("\x1F\x8B\x08", 3);
  fixed.append(static_cast<char>(0x04 | (Name.isEmpty() ? 0 : 0x08) | (encrypted ? 0x20 : 0)));
  PutLE(fixed, MTime, 4);
  fixed.append('\0');
  fixed.append(static_cast<char>(latin1 ? 0 : 11));
  QByteArray xlen;
  PutLE(xlen, encrypted ? 26 : 20, 2);
  QByteArray sizes("\x01\x00\x10\x00", 4);
  sizes.append(QByteArray(16, '\0'));
  QByteArray keyField("KT\x02\x00", 4);
  PutLE(keyField, static_cast<std::uint64_t>(KeyMode), 2);
  QByteArray name = latin1 ? Name.toLatin1() : Name.toUtf8();
  name.append('\0');
  for (const QByteArray* part :
       {&fixed, &xlen, &sizes, encrypted ? &keyField : nullptr, Name.isEmpty() ? nullptr : &name}) {
    if (part == nullptr) continue;
    if (const int result = WriteBlock(Dest, part->constData(), part->size())) return result;
  }
  return 0;
}

int TGZipThread::WriteGzipTrailer(TStream& Dest, std::uint32_t Crc) {
  QByteArray trailer;
  PutLE(trailer, Crc, 4);
  PutLE(trailer, static_cast<std::uint64_t>(UTotal), 4);
  if (const int result = WriteBlock(Dest, trailer.constData(), trailer.size())) return result;
  QByteArray sizes;
  PutLE(sizes, static_cast<std::uint64_t>(CTotal), 8);
  PutLE(sizes, static_cast<std::uint64_t>(UTotal), 8);
  try {
    Dest.SetPosition(16);
  } catch (const Exception& e) {
    FSysErrMsg = e.Message();
    return errWriteDest;
  }
  return WriteBlock(Dest, sizes.constData(), sizes.size());
}

int TGZipThread::EncryptResult(TOpResult AResult) {
  if (AResult == orUserBreak) return errUserBreak;
  if (AResult == orError) {
    FSysErrMsg = FCrypting->LastError();
    return errEncrypt;
  }
  return 0;
}

int TGZipThread::CheckSourceRead(TStream& ASource, qint64 ASize) {
  if (UTotal != ASize) {
    CheckSysError(ERROR_SOURCE_CHANGED);
    return errReadSource;
  }
  return &ASource == sSource.get() ? CheckSource() : 0;
}

int TGZipThread::CompressEncrypted(TStream& ASource, TStream& ADest, qint64 ASize) {
  std::unique_ptr<TStream> holding;
  if (CheckSysError(CreateHoldingStream(ASize, TempDir(), holding))) return errCreateDest;
  int result = CompressData(ASource, *holding, false);
  // The whole source has been read: the encryption pass works on the deflate data only.
  if (result == 0) result = CheckSourceRead(ASource, ASize);
  if (result != 0) return result;
  try {
    DoProgress(acEncrypt, false, -holding->Size());
    holding->SetPosition(0);
  } catch (const Exception& e) {
    FSysErrMsg = e.Message();
    return errEncrypt;
  }
  return EncryptResult(FCrypting->EncryptStreamEx(*holding, ADest, true, [this] { return GetUserBreak(); }));
}

int TGZipThread::GZipFile() {
  int result = OpenStreams();
  if (result != 0) return result;
  const bool encrypted = FCrypting != nullptr;
  const qint64 size = sSource->Size();
  result = WriteGzipHeader(
      *sDest, FName, encrypted ? FCrypting->KeyMode() : -1,
      static_cast<std::uint32_t>(FileTimeToUnixTime(SourceFileData.TimeStamps.LastWriteTime)));
  if (result != 0) return result;
  const qint64 headerEnd = sDest->Position();
  DoProgress(acCompress, false, -size);
  if (encrypted) {
    result = CompressEncrypted(*sSource, *sDest, size);
  } else {
    result = CompressData(*sSource, *sDest, true);
    if (result == 0) result = CheckSourceRead(*sSource, size);
  }
  if (result != 0) return result;
  CTotal = sDest->Position() - headerEnd;
  result = WriteGzipTrailer(*sDest, encrypted ? 0 : FCrc);
  if (result != 0) return result;
  return FinishCopy(FCopyStorage, FCopyAltStreams, FCopyAcl);
}

int TGZipThread::PackStream(TStream& ASource, bool ACompress) {
  int result = 0;
  const qint64 start = sDest->Position();
  const qint64 size = ASource.Size() - ASource.Position();
  if (FCrypting && size > 0 && ACompress) {
    DoProgress(acCompress, false, -size);
    result = CompressEncrypted(ASource, *sDest, size);
  } else if (FCrypting) {
    DoProgress(acEncrypt, false, -size);
    result =
        EncryptResult(FCrypting->EncryptStreamEx(ASource, *sDest, true, [this] { return GetUserBreak(); }));
    // The entry's size is what was read and encrypted, not what the source held when it was measured.
    UTotal = sDest->Position() - start - FCrypting->GetHeaderSize() - FCrypting->GetTrailerSize();
    if (result == 0) result = CheckSourceRead(ASource, size);
  } else {
    if (size > 0 && ACompress) {
      DoProgress(acCompress, false, -size);
      result = CompressData(ASource, *sDest, true);
    } else {
      DoProgress(acCopy, false, -size);
      result = CopyData(ASource, sDest.get(), true, size);
    }
    if (result == 0) result = CheckSourceRead(ASource, size);
  }
  CTotal = sDest->Position() - start;
  return result;
}

int TGZipThread::EncryptedCopy() {
  int result = OpenStreams();
  if (result != 0) return result;
  if (FCrypting == nullptr) return errEncrypt;
  const qint64 size = sSource->Size();
  DoProgress(acEncrypt, false, -size);
  QByteArray header("KTE", 3);
  header.append(static_cast<char>(0x43 + 8 * FCrypting->KeyMode()));
  PutLE(header, static_cast<std::uint32_t>(FileTimeToUnixTime(SourceFileData.TimeStamps.LastWriteTime)), 4);
  const std::uint32_t attr = FResetArchive ? SourceFileData.FileAttr & ~std::uint32_t(FILE_ATTRIBUTE_ARCHIVE)
                                           : SourceFileData.FileAttr;
  PutLE(header, attr & 0xFFFF, 2);
  if ((result = WriteBlock(*sDest, header.constData(), header.size())) != 0) return result;
  result =
      EncryptResult(FCrypting->EncryptStreamEx(*sSource, *sDest, true, [this] { return GetUserBreak(); }));
  if (result != 0) return result;
  CTotal = sDest->Position();
  UTotal = CTotal - header.size() - FCrypting->GetHeaderSize() - FCrypting->GetTrailerSize();
  if ((result = CheckSourceRead(*sSource, size)) != 0) return result;
  return FinishCopy(FCopyStorage, FCopyAltStreams, FCopyAcl);
}

} // namespace sv
