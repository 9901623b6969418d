#include "foundation/ExtFileTools.h"

#include "platform/CopyIo.h"
#include "platform/WinError.h"

#include "foundation/PathUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace sv {

namespace {

// A short read that is not an OS failure: the file changed while it was read. No system code fits, and the
// code of an earlier call would tell something false.
const QString kSizeChangedText = QStringLiteral("The source file changed its size while it was read");

} // namespace

QString SystemErrorText(int Code) {
  return QStringLiteral("System error: %1 (0x%2)")
      .arg(WinErrorText(Code),
           QString::number(static_cast<std::uint32_t>(Code), 16).rightJustified(8, u'0').toUpper());
}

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
  if (FWriteMode & FILE_FLAG_SEQUENTIAL_SCAN) os::AdviseSequential(FHandle);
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
  const int closeCode = os::CloseHandle(FHandle);
  FHandle = -1;
  return code ? code : closeCode;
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
  int result = errStreamRead;
  try {
    result = CopyStream();
  } catch (const std::exception& e) {
    FSysErrMsg = QString::fromUtf8(e.what());
  }
  Finish(result);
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
      FSysErrMsg = QStringLiteral("The source ended before the length to copy");
      result = errStreamRead;
    }
    if (got > 0) {
      FTotal += got;
      DoProgress(acCopy, FSpeedLimit, FTotal);
      try {
        if (sDest.Write(FBuffer.data(), got) < got) result = errStreamShortWrite;
      } catch (const Exception& e) {
        FSysErrMsg = e.Message();
        return errStreamWrite;
      }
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
    : SourceName(ASourceName), DestName(ADestName), FBuffer(std::max<std::uint32_t>(ABufSize, 1)),
      FBufSize(std::max<std::uint32_t>(ABufSize, 1)) {
  SetTempDir({});
}

TCopyThread::~TCopyThread() {
  Shutdown();
}

void TCopyThread::SetTempDir(const QString& ADir) {
  fTmpDir = !ADir.isEmpty() && QFileInfo(ADir).isDir() ? AddPathDelimiter(ADir)
                                                       : AddPathDelimiter(QDir::tempPath());
}

void TCopyThread::SetOnProgress(TFileProgressEvent AHandler) {
  FOnProgress = std::move(AHandler);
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
  FRatio = FCompress && UTotal > 0
               ? static_cast<int>(std::nearbyint(double(CTotal) * 1000.0 / double(UTotal)))
               : 1000;
  if (FSysError != 0) FSysErrMsg = SystemErrorText(FSysError);
  if (AError != 0) FError = AError | FErrFlag;
  SetDone();
}

int TCopyThread::ReadBlock(TStream& ASource, char* ABuffer, qint64 ACount, qint64& AGot) {
  AGot = 0;
  try {
    while (AGot < ACount) {
      const qint64 r = ASource.Read(ABuffer + AGot, ACount - AGot);
      if (r <= 0) break;
      AGot += r;
    }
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
  do {
    WaitGate();
    const qint64 n = std::min<qint64>(FBufSize, left);
    qint64 got = 0;
    if ((result = ReadBlock(ASource, FBuffer.data(), n, got)) != 0) break;
    if (got < n) {
      FSysErrMsg = kSizeChangedText;
      result = errReadSource;
      break;
    }
    UTotal += got;
    DoProgress(ADest ? acCopy : acPrepare, ASpeedLimit, UTotal);
    FCrc = CalcCrc32(FCrc, FBuffer.data(), got);
    if (ADest && (result = WriteBlock(*ADest, FBuffer.data(), got)) != 0) break;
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
    TZCompressionStream zip(ADest, FCompLevel, -15);
    qint64 got = 0;
    do {
      WaitGate();
      if ((result = ReadBlock(ASource, FBuffer.data(), FBufSize, got)) != 0) break;
      UTotal += got;
      taken += got;
      DoProgress(acCompress, ASpeedLimit, UTotal);
      FCrc = CalcCrc32(FCrc, FBuffer.data(), got);
      if (got > 0 && (result = WriteBlock(zip, FBuffer.data(), got)) != 0) break;
      if (FUserBreak.load()) result = errUserBreak;
    } while (got == FBufSize && result == 0);
    if (result == 0) zip.Finish();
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
      if ((result = ReadBlock(unzip, FBuffer.data(), FBufSize, got)) != 0) break;
      FCrc = CalcCrc32(FCrc, FBuffer.data(), got);
      delivered += got;
      DoProgress(acUnCompress, ASpeedLimit, delivered);
      if (ADest && got > 0 && (result = WriteBlock(*ADest, FBuffer.data(), got)) != 0) break;
      UTotal += got;
      if (FUserBreak.load()) result = errUserBreak;
    } while (got == FBufSize && result == 0);
  } catch (const Exception& e) { // the inflater could not be set up
    FSysErrMsg = e.Message();
    return errReadSource;
  }
  return result;
}

} // namespace sv
