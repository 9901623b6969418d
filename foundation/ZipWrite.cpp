#include "foundation/ZipWrite.h"

#include "foundation/FileErrors.h"
#include "foundation/FileTimes.h"
#include "foundation/FileUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/ZipRecords.h"
#include "platform/DiskSpace.h"
#include "platform/FileNameCodec.h"
#include "platform/FileSystem.h"
#include "platform/SystemRandom.h"
#include "platform/WinError.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace sv {

namespace {

using namespace zip;

constexpr std::uint32_t kSpanMarker = 0x08074B50;
constexpr qint64 kLocalHeaderSize = 30;
constexpr qint64 kZip64LocalExtraSize = 20;

// A failed step of an entry: the condition (low byte) and the message behind it.
struct EEntryFailure {
  int Condition;
  QString SysErrorMsg;
};

[[noreturn]] void Fail(int condition, const QString& message) {
  throw EEntryFailure{condition & 0xFF, message};
}

// The DOS date and time of the local clock now.
std::uint32_t DosTimeNow() {
  return FileTimeToDosTime(os::CurrentFileTime());
}

// A temporary file that is gone once the object is; writes into it raise on failure.
class THoldingFile {
 public:
  explicit THoldingFile(const QString& dir) : FFile(AddPathDelimiter(dir) + QStringLiteral("zip.XXXXXX")) {
    if (!FFile.open()) Fail(errCreateDest, FFile.errorString());
    FStream = std::make_unique<THandleStream>(FFile.handle());
  }
  TStream& Stream() { return *FStream; }

 private:
  QTemporaryFile FFile;
  std::unique_ptr<THandleStream> FStream;
};

// The outcome of producing the data of one entry.
struct TMemberData {
  std::uint32_t Crc = 0;
  qint64 UTotal = 0;
  qint64 CTotal = 0;
};

// Reads the data of a split archive across its segment files, starting in segment `first` at `offset`. The
// last segment is the archive file itself. Segment files are opened in the window thread (Reserve), so that
// one that is missing gives condition 36 there; the verify thread then only reads.
class TSegmentReader : public TStream {
 public:
  TSegmentReader(const QString& zipName, int first, int last, qint64 offset)
      : FZipName(zipName), FFirst(first), FLast(last) {
    Open(first);
    FFiles.front()->Seek(offset, TSeekOrigin::soBeginning);
    FBase = -offset;
  }

  // Opens the following segments until `count` bytes from the current position are at hand, or the last
  // segment is open.
  void Reserve(qint64 count) {
    qint64 atHand = FFiles[FIndex]->Size() - FFiles[FIndex]->Position();
    for (std::size_t i = FIndex + 1; i < FFiles.size(); ++i)
      atHand += FFiles[i]->Size();
    while (atHand < count && FFirst + static_cast<int>(FFiles.size()) - 1 < FLast)
      atHand += Open(FFirst + static_cast<int>(FFiles.size()))->Size();
  }

  qint64 Read(void* buffer, qint64 count) override {
    qint64 done = 0;
    while (done < count) {
      TExtFileStream& file = *FFiles[FIndex];
      const qint64 got = file.Read(static_cast<char*>(buffer) + done, count - done);
      if (got > 0) {
        done += got;
        continue;
      }
      if (FIndex + 1 == FFiles.size()) break;
      FBase += file.Size();
      ++FIndex;
      FFiles[FIndex]->Seek(0, TSeekOrigin::soBeginning);
    }
    return done;
  }
  qint64 Write(const void*, qint64) override { throw EWriteError(QStringLiteral("Stream write error")); }
  // Positions count from the start of the entry's data; moves stay within the current segment.
  qint64 Seek(qint64 offset, TSeekOrigin origin) override {
    TExtFileStream& file = *FFiles[FIndex];
    if (origin == TSeekOrigin::soCurrent && offset == 0) return FBase + file.Position();
    if (origin == TSeekOrigin::soBeginning && offset - FBase >= 0) {
      file.Seek(offset - FBase, TSeekOrigin::soBeginning);
      return offset;
    }
    throw EStreamError(QStringLiteral("Invalid stream operation"));
  }

 private:
  TExtFileStream* Open(int segment) {
    const QString name = segment == FLast ? FZipName : SegmentFileName(FZipName, segment);
    try {
      FFiles.push_back(std::make_unique<TExtFileStream>(name, fmOpenRead | fmShareDenyNone));
    } catch (const Exception& e) {
      Fail(errSegmentMissing, e.Message());
    }
    return FFiles.back().get();
  }

  QString FZipName;
  int FFirst;
  int FLast;
  std::vector<std::unique_ptr<TExtFileStream>> FFiles; // segments FFirst, FFirst + 1, ... opened so far
  std::size_t FIndex = 0;                              // the one being read
  qint64 FBase = 0; // logical position of the start of the segment being read
};

} // namespace

QByteArray TPKExtraEncField::Bytes() const {
  return TRecord().U16(Tag).U16(ESize).U16(Version).U16(Vendor).U8(Mode).U16(Method).Data();
}

EZipError::EZipError(const QString& ErrString, int ErrCode, QString ASysErrMsg)
    : EInOutError(ErrString, 0), FZipError(ErrCode | etZip), FSysErrorMsg(std::move(ASysErrMsg)) {}

TPkHeader::TPkHeader(QByteArray Fn, QByteArray Eb, std::uint32_t Ec, std::uint16_t Al, std::uint32_t Ts,
                     std::uint32_t Chk, std::uint16_t AA, std::uint16_t AV, std::uint16_t AF,
                     std::uint16_t AM, std::uint16_t EV, std::uint16_t ED, std::uint16_t EM, std::uint16_t SM,
                     qint64 Ofs, qint64 CSz, qint64 USz)
    : FName(std::move(Fn)), EBuffer(std::move(Eb)), ErrCode(Ec), TimeStamp(Ts), CRC(Chk), PkVersion(AV),
      GpFlag(AF), Attr(AA), CompMethod(AM), DirLength(Al), Segment(SM), EncMode(ED), EncVers(EV), EncMeth(EM),
      Offset(Ofs), CSize(CSz), USize(USz) {
  IsDir = CSize == 0 && USize == 0;
  Zip64 = Offset >= k32BitLimit || CSize >= k32BitLimit || USize >= k32BitLimit;
}

QByteArray ZipEntryName(const QString& name, std::uint16_t& flags) {
  const bool ascii = std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80; });
  if (ascii) return name.toLatin1();
  // A name that is no valid UTF-8 on disk is stored as its own bytes, without the UTF-8 flag, so that two
  // such names never become one and an extraction on this kind of system gives the name back.
  if (HoldsInvalidUtf8(name)) return EncodeFileName(name);
  flags |= zfUtf8Name;
  return name.toUtf8();
}

QString SegmentFileName(const QString& zipName, int n) {
  const QFileInfo info(zipName);
  const QString suffix = info.suffix();
  const QString stem = suffix.isEmpty() ? zipName : zipName.left(zipName.size() - suffix.size() - 1);
  return stem + QStringLiteral(".z%1").arg(n + 1, 2, 10, QLatin1Char('0'));
}

// ---------------------------------------------------------------------------------------------------------
// TZip

TZip::TZip(const QString& ZipName, const QString& Password, int AKeyMode, int ABufSize, std::uint16_t AMode,
           unsigned ARights)
    : FBufferSize(ABufSize > 0 ? ABufSize : kZipDefaultBufferSize), fZipTmpDir(QDir::tempPath()),
      ZName(ZipName), FRights(ARights) {
  InitEncryption(Password, AKeyMode);
  FStream = std::make_unique<TExtFileStream>(ZipName, AMode, ARights);
}

void TZip::InitEncryption(const QString& Password, int AKeyMode) {
  FEncryption.reset();
  FEncrypt = !Password.isEmpty();
  if (!FEncrypt) return;
  FEncryption = std::make_unique<TEncryption>(Password, AKeyMode, static_cast<std::uint32_t>(FBufferSize));
  PkExtraCrypt.Mode = static_cast<std::uint8_t>(FEncryption->KeyMode());
}

TZip::~TZip() {
  try {
    FStream.reset();
  } catch (...) {
  }
}

TStream& TZip::Stream() {
  if (!FStream)
    throw EZipError(SafeFormat(QStringLiteral("Error adding file to \"%s\""), {ZName}), errStreamWrite,
                    QStringLiteral("The archive is closed"));
  return *FStream;
}

qint64 TZip::FilePosition() {
  return Stream().Position();
}

void TZip::SetFilePosition(qint64 position) {
  Stream().SetPosition(position);
}

void TZip::SetTempDir(const QString& dir) {
  fZipTmpDir = !dir.isEmpty() && QFileInfo(dir).isDir() ? dir : QDir::tempPath();
}

std::uint32_t TZip::ThreadBufferSize(qint64 ADataSize) const {
  return ZipBufferSize(ADataSize, FBufferSize);
}

void TZip::DoProgress(TFileAction action, qint64 count, bool speedLimit) {
  if (!FOnProgress) return;
  FOnProgress(action, count, speedLimit);
  QCoreApplication::processEvents();
}

int TZip::CopyStream(TStream& ASource, TStream& ADest, qint64 ALength, bool ASpeedLimit,
                     QString& ASysErrMsg) {
  TZipCopyThread thread(ASource, ADest, ALength, ASpeedLimit, static_cast<std::uint32_t>(FBufferSize));
  thread.SetOnProgress(FOnProgress);
  WaitForZipThread(thread, thread.EndSignal(), {});
  ASysErrMsg = thread.SysErrorMsg();
  if (thread.ErrorCode() != 0) return CopyErrorCondition(thread.ErrorCode());
  if (thread.Total() != ALength) {
    // Not expected from a copy that ended without error; checked all the same, as a short copy would leave
    // an archive that cannot be read.
    ASysErrMsg = QStringLiteral("The copy ended after %1 of %2 bytes").arg(thread.Total()).arg(ALength);
    return errStreamRead;
  }
  return 0;
}

void TZip::CopyToZip(TZip& AZip, qint64 SLength) {
  QString message;
  if (const int condition = CopyStream(Stream(), AZip.Stream(), SLength, !FIsTemp, message))
    throw EZipError(SafeFormat(QStringLiteral("Error adding file to \"%s\""), {AZip.ZName}), condition,
                    message);
}

// ---------------------------------------------------------------------------------------------------------
// TZipWrite

struct TZipWrite::TEntry {
  QString Name;      // the key in the directory
  QByteArray Stored; // the name as stored
  std::uint16_t Flags = 0;
  std::uint16_t Version = 20;
  std::uint16_t Method = 0;
  std::uint32_t Time = 0;
  std::uint32_t Attr = 0;
  qint64 Size = 0;
  bool Compress = false;
  bool Big = false;
  std::uint16_t Segment = 0;
  qint64 Offset = 0;
  TMemberData Data;
  QString ErrorText; // "Error adding ... to "%s""
  bool Encrypt = false;
  bool LocalAes = false; // the AES extra in the local header
  std::uint16_t EncVers = 0;
  std::uint16_t EncMeth = 0;
  std::uint16_t EncMode = 0;
  QByteArray EncName;                    // the encrypted name (extra 0x9909)
  QString SourceName;                    // the file the data come from (open in SourceStream), or
  std::unique_ptr<TStream> SourceStream; // the stream they come from (handed on to the member thread)
  TSourceIdentity Identity;              // the source file as it was opened
};

TZipWrite::TZipWrite(const QString& ZipName, const QString& BasicDirectory, const QString& Password,
                     int AKeyMode, int ABufSize, unsigned ARights)
    : TZipWrite(ZipName, BasicDirectory, 0, Password, AKeyMode, ABufSize, ARights) {}

TZipWrite::TZipWrite(const QString& ZipName, const QString& BasicDirectory, qint64 AMaxSize,
                     const QString& Password, int AKeyMode, int ABufSize, unsigned ARights) try
    : TZip(ZipName, Password, AKeyMode, ABufSize, fmCreate, ARights) {
  FBaseDir = AddPathDelimiter(BasicDirectory);
  fMaxSize = std::max<qint64>(AMaxSize, 0);
  if (fMaxSize > 0) Stream().WriteBuffer(TRecord().U32(kSpanMarker).Data());
} catch (const Exception& e) {
  throw EZipError(SafeFormat(QStringLiteral("Error creating \"%s\""), {ZipName}), errCreateDest, e.Message());
}

bool TZipWrite::CheckSegment(qint64 ASpace) {
  return fMaxSize > 0 && Stream().Position() + ASpace > fMaxSize;
}

int TZipWrite::NewSegment() {
  if (fMaxSize <= 0) return 0;
  qint64 freeBytes = 0;
  if (os::DiskFreeSpace(ZName, freeBytes) == 0 && freeBytes <= fMaxSize && FOnFullDisk && FOnFullDisk())
    return errStreamShortWrite;
  const QString segment = SegmentFileName(ZName, FCurSeg);
  // A segment that cannot be started leaves the current one open as the archive file, so that the failed
  // entry is cut back and the archive can still be completed.
  const auto keepCurrent = [this] {
    try {
      FStream = std::make_unique<TExtFileStream>(ZName, fmOpenReadWrite);
      FStream->Seek(0, TSeekOrigin::soEnd);
    } catch (const Exception&) {
      FStream.reset();
    }
    return errNewSegment;
  };
  const int closed = FStream->Close();
  FStream.reset();
  if (closed != 0 || !DeleteFileIfExists(segment) || os::RenameNoReplace(ZName, segment) != 0)
    return keepCurrent();
  try {
    FStream = std::make_unique<TExtFileStream>(ZName, fmCreate, FRights);
  } catch (const Exception&) {
    if (os::RenameNoReplace(segment, ZName) == 0) return keepCurrent();
    return errNewSegment;
  }
  ++FCurSeg;
  FNumSeg = FCurSeg;
  return 0;
}

void TZipWrite::CutBack(std::uint16_t segment, qint64 offset) {
  // Later segments of a failed entry are dropped and the entry's own segment becomes the archive file again.
  if (FCurSeg > segment) {
    if (FStream) FStream->Close();
    FStream.reset();
    os::DeleteFile(ZName);
    for (int s = FCurSeg - 1; s > segment; --s)
      os::DeleteFile(SegmentFileName(ZName, s));
    if (os::RenameNoReplace(SegmentFileName(ZName, segment), ZName) != 0) return;
    FCurSeg = segment;
    FNumSeg = std::max(1, static_cast<int>(segment));
    FStream = std::make_unique<TExtFileStream>(ZName, fmOpenReadWrite);
  }
  if (!FStream) return;
  FStream->SetSize(offset);
  FStream->Seek(0, TSeekOrigin::soEnd);
}

void TZipWrite::WriteLocalHeader(const TEntry& e) {
  const bool sizesKnown = fMaxSize > 0; // a split archive knows them before the header is written
  TRecord r;
  r.U32(kLocalSignature).U16(e.Version).U16(e.Flags).U16(e.Method).U32(e.Time);
  r.U32(sizesKnown ? e.Data.Crc : 0);
  if (e.Big)
    r.U32(0xFFFFFFFF).U32(0xFFFFFFFF);
  else
    r.U32(sizesKnown ? static_cast<std::uint32_t>(e.Data.CTotal) : 0)
        .U32(sizesKnown ? static_cast<std::uint32_t>(e.Data.UTotal) : 0);
  TRecord extra;
  if (e.Big) extra.U16(1).U16(16).U64(sizesKnown ? e.Data.UTotal : 0).U64(sizesKnown ? e.Data.CTotal : 0);
  if (e.LocalAes) {
    TPKExtraEncField aes = PkExtraCrypt;
    aes.Version = e.EncVers;
    aes.Method = e.EncMeth;
    extra.Bytes(aes.Bytes());
  }
  if (!e.EncName.isEmpty())
    extra.U16(0x9909).U16(static_cast<std::uint16_t>(e.EncName.size())).Bytes(e.EncName);
  r.U16(static_cast<std::uint16_t>(e.Stored.size())).U16(static_cast<std::uint16_t>(extra.Data().size()));
  r.Bytes(e.Stored).Bytes(extra.Data());
  Stream().WriteBuffer(r.Data());
}

void TZipWrite::CopyAcrossSegments(TStream& source, qint64 size) {
  qint64 left = size;
  TFileAction announce = acZipCopy; // the part that goes into the segment of the local header
  while (left > 0) {
    if (FCanceled) Fail(errUserBreak, {});
    qint64 room = fMaxSize - Stream().Position();
    if (room <= 0) {
      if (const int r = NewSegment(); r != 0) Fail(r, SystemErrorMessage(LastWinError()));
      room = fMaxSize - Stream().Position();
    }
    const qint64 part = std::min(left, room);
    DoProgress(announce, -part, !FIsTemp);
    QString message;
    if (const int condition = CopyStream(source, Stream(), part, !FIsTemp, message)) Fail(condition, message);
    left -= part;
    announce = acSegmentCopy;
  }
}

void TZipWrite::AddHeader(const TEntry& e) {
  std::uint32_t attr = e.Attr;
  if (FResetArchive) attr &= ~FILE_ATTRIBUTE_ARCHIVE;
  auto header = std::make_unique<TPkHeader>(
      e.Stored, e.EncName, 0, 0, e.Time, e.Data.Crc, static_cast<std::uint16_t>(attr), e.Version, e.Flags,
      e.Method, e.EncVers, e.EncMode, e.EncMeth, e.Segment, e.Offset, e.Data.CTotal, e.Data.UTotal);
  FileList.emplace_back(e.Name, std::move(header));
}

void TZipWrite::StartEntry(TEntry& e, qint64 headerSize) {
  if (CheckSegment(headerSize)) {
    if (const int r = NewSegment(); r != 0) Fail(r, SystemErrorMessage(LastWinError()));
    e.Segment = static_cast<std::uint16_t>(FCurSeg);
    e.Offset = Stream().Position();
  }
  try {
    WriteLocalHeader(e);
  } catch (const Exception& x) {
    Fail(errStreamWrite, x.Message());
  }
}

void TZipWrite::EntryFailed(const TEntry& e, int condition, const QString& sysErrorMsg) {
  FErrorFlag = condition == errStreamWrite || condition == errStreamShortWrite;
  try {
    CutBack(e.Segment, e.Offset);
  } catch (const Exception&) {
    FErrorFlag = true;
  }
  throw EZipError(SafeFormat(e.ErrorText, {ZName}), 0x100 + condition, sysErrorMsg);
}

namespace {

// A holding stream: in memory up to kZipHoldInMemory bytes, else a temporary file.
class THolding {
 public:
  THolding(qint64 size, const QString& dir) {
    if (size > kZipHoldInMemory)
      FFile = std::make_unique<THoldingFile>(dir);
    else
      FMemory = std::make_unique<TMemoryStream>();
  }
  TStream& Stream() { return FFile ? FFile->Stream() : *FMemory; }

 private:
  std::unique_ptr<TMemoryStream> FMemory;
  std::unique_ptr<THoldingFile> FFile;
};

} // namespace

void TZipWrite::EncryptName(TEntry& e) {
  QByteArray plain = TRecord().U16(static_cast<std::uint16_t>(e.Stored.size())).Bytes(e.Stored).Data();
  if (e.Stored.size() < 32) {
    QByteArray pad(31 - e.Stored.size(), '\0');
    GetSystemRandom(pad.data(), static_cast<std::size_t>(pad.size()));
    for (char& c : pad)
      c = static_cast<char>(33 + (static_cast<std::uint8_t>(c) % 64));
    plain += pad;
  }
  TMemoryStream in(plain);
  TMemoryStream out;
  if (!FEncryption->EncryptStream(in, out, false)) Fail(errEncrypt, FEncryption->LastError());
  e.EncName = out.Data();
  const bool folder = e.Stored.endsWith('/');
  e.Stored =
      QByteArray::number(static_cast<qulonglong>(FileList.size() + 1), 16).toUpper().rightJustified(8, '0');
  if (folder) e.Stored += '/';
  e.Flags |= zfEncryptedName;
}

int TZipWrite::RunZipThread(TZipThread& thread, QString& sysErrorMsg) {
  ZipThread = &thread;
  const bool ended = WaitForZipThread(thread, thread.EndSignal(), FOnTimeout);
  ZipThread = nullptr;
  if (!ended) {
    // The thread is stopped when it is freed; what it left must not count as an entry.
    sysErrorMsg = QStringLiteral("The wait for the zip thread was given up");
    return errUserBreak | etZip;
  }
  sysErrorMsg = thread.SysErrorMsg();
  return thread.ErrorCode();
}

void TZipWrite::WaitInWriter(const std::function<bool()>& done) {
  const QCoreApplication* const app = QCoreApplication::instance();
  const bool pump =
      app && QThread::currentThread() == app->thread() && QAbstractEventDispatcher::instance() != nullptr;
  // The tick wakes the message loop for the time-out question.
  std::unique_ptr<QTimer> tick;
  if (pump) {
    tick = std::make_unique<QTimer>();
    tick->start(10);
  }
  QElapsedTimer sinceAsked;
  sinceAsked.start();
  while (!done()) {
    if (pump)
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    else if (FAheadTurn && !FAheadTurn->Wait(0))
      FAheadTurn->Wait(10);
    else // paused: Resume comes from another thread
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (done()) break;
    if (FOnTimeout && sinceAsked.elapsed() >= 10) {
      sinceAsked.restart();
      if (FOnTimeout()) Fail(errUserBreak, QStringLiteral("The wait for the zip thread was given up"));
    }
  }
}

bool TZipWrite::WriteAhead(TEntry& e, TStream& dest) {
  TPackedAhead& ahead = *FAheadTurn;
  ahead.WakeWhenDone(QAbstractEventDispatcher::instance());
  // A cancel stops the reading ahead, which then gives up this file too.
  WaitInWriter([&] { return ahead.Wait(0); });
  if (FCanceled) Fail(errUserBreak, {});
  auto* const file = dynamic_cast<TExtFileStream*>(e.SourceStream.get());
  if (!file || !ahead.Fits(*file)) return false;
  e.SourceStream.reset();
  // Suspend and Resume from the progress handlers hold this entry as they would hold its member thread.
  FAheadPaused = false;
  FWritingAhead = true;
  struct TWritingScope {
    TZipWrite& writer;
    ~TWritingScope() {
      writer.FWritingAhead = false;
      writer.FAheadPaused = false;
    }
  } scope{*this};
  const auto total = static_cast<qint64>(ahead.Data.size());
  DoProgress(acCompress, -ahead.Size, false);
  for (qint64 done = 0; done < total;) {
    if (FAheadPaused) WaitInWriter([this] { return !FAheadPaused || FCanceled; });
    if (FCanceled) Fail(errUserBreak, {});
    const qint64 n = std::min<qint64>(FBufferSize, total - done);
    try {
      if (dest.Write(ahead.Data.data() + done, n) < n) Fail(errDiskFull, SystemErrorText(ERROR_DISK_FULL));
    } catch (const EInOutError& x) {
      Fail(x.ErrorCode() == ERROR_DISK_FULL || x.ErrorCode() == ERROR_HANDLE_DISK_FULL ? errDiskFull
                                                                                       : errWriteDest,
           x.Message());
    } catch (const Exception& x) {
      Fail(errWriteDest, x.Message());
    }
    done += n;
    // The source's bytes in the part of the entry written so far.
    DoProgress(acCompress,
               static_cast<qint64>(static_cast<double>(ahead.Size) * static_cast<double>(done) /
                                   static_cast<double>(total)),
               true);
    if (FCanceled) Fail(errUserBreak, {});
  }
  e.Data.Crc = e.EncVers == 2 ? 0 : ahead.Crc;
  e.Data.UTotal = ahead.Size;
  e.Data.CTotal = total;
  if (e.Data.UTotal != e.Size) Fail(errReadSource, SystemErrorText(ERROR_SOURCE_CHANGED));
  return true;
}

void TZipWrite::RunMember(TEntry& e, TStream* dest, bool compress) {
  if (FCanceled) Fail(errUserBreak, {});
  if (FReadAhead) {
    // A new entry starts unpaused, and so does the reading ahead that a pause of the last one held.
    FReadAhead->SetPaused(false);
    if (FAheadTurn && FAheadTurn->Path == e.SourceName && dest && compress && WriteAhead(e, *dest)) return;
  }
  TEncryption* const encryption = e.Encrypt ? FEncryption.get() : nullptr;
  std::unique_ptr<TZipWriteThread> thread =
      e.SourceStream
          ? std::make_unique<TZipWriteThread>(std::move(e.SourceStream), encryption, dest, compress, !FIsTemp,
                                              ThreadBufferSize(e.Size), FOnProgress)
          : std::make_unique<TZipWriteThread>(e.SourceName, encryption, dest, compress, !FIsTemp,
                                              ThreadBufferSize(e.Size), FOnProgress);
  thread->SetTempDir(fZipTmpDir);
  if (e.Identity.Taken()) thread->SetSourceIdentity(e.Identity);
  QString message;
  if (const int code = RunZipThread(*thread, message)) Fail(CopyErrorCondition(code), message);
  e.Data.Crc = e.EncVers == 2 ? 0 : thread->Crc();
  e.Data.UTotal = thread->UncompressedTotal();
  e.Data.CTotal = thread->CompressedTotal();
  // Version, method and the Zip64 and AES extras were chosen for this size.
  if (e.Data.UTotal != e.Size) Fail(errReadSource, SystemErrorText(ERROR_SOURCE_CHANGED));
}

void TZipWrite::CheckSourceFile(const TEntry& e, const TExtFileStream& file, qint64 bytesRead) {
  if (const int code = e.Identity.Check(file.Handle(), bytesRead)) Fail(errReadSource, SystemErrorText(code));
}

void TZipWrite::AddEntry(TEntry& e, int& ARatio) {
  ARatio = -1;
  e.Big = e.Size > kZipBigFile;
  bool compress = e.Compress && e.Size > 0;
  if (e.Encrypt) {
    compress = e.Size > 0;
    e.Version = 51;
    e.Flags |= zfEncrypted;
    e.Method = 99;
    e.LocalAes = true;
    e.EncVers = e.Size < 20 ? 2 : 1;
    e.EncMeth = e.Size > 0 ? 8 : 0;
    e.EncMode = PkExtraCrypt.Mode;
  } else {
    e.Version = e.Big ? 45 : 20;
    e.Method = compress ? 8 : 0;
    if (compress) e.Flags |= zfDeflated;
  }
  e.Segment = static_cast<std::uint16_t>(FCurSeg);
  e.Offset = Stream().Position();
  try {
    if (FCanceled) Fail(errUserBreak, {});
    if (FEncNames && FEncrypt) EncryptName(e);
    const qint64 headerSize = kLocalHeaderSize + e.Stored.size() + (e.Big ? kZip64LocalExtraSize : 0) +
                              (e.LocalAes ? 11 : 0) + (e.EncName.isEmpty() ? 0 : 4 + e.EncName.size());
    if (fMaxSize > 0) {
      // The data are made first, so that the header can be written whole: by the time the data end, the
      // segment that holds the header may already be closed. A stored file is read twice (for its CRC, then
      // for the copy) rather than held; a stream can be read once only.
      std::unique_ptr<THolding> holding;
      std::unique_ptr<TExtFileStream> file;
      TStream* data = nullptr;
      if (compress || e.Encrypt || e.SourceName.isEmpty()) {
        holding = std::make_unique<THolding>(e.Size, fZipTmpDir);
        data = &holding->Stream();
        RunMember(e, data, compress);
      } else {
        RunMember(e, nullptr, false);
        try {
          file = std::make_unique<TExtFileStream>(e.SourceName, fmOpenRead | fmShareDenyNone);
        } catch (const Exception& x) {
          Fail(errOpenSource, x.Message());
        }
        // The copy is the second pass over the source: its CRC and size were taken in the first, and hold
        // only for the very same file in the very same state.
        CheckSourceFile(e, *file, -1);
        data = file.get();
      }
      data->SetPosition(0);
      StartEntry(e, headerSize);
      try {
        CopyAcrossSegments(*data, e.Data.CTotal);
      } catch (const EEntryFailure&) {
        // A copy that came short because the source changed says so.
        if (file) CheckSourceFile(e, *file, -1);
        throw;
      }
      if (file) CheckSourceFile(e, *file, e.Data.CTotal);
    } else {
      StartEntry(e, headerSize);
      RunMember(e, &Stream(), compress);
      try {
        TRecord patch;
        patch.U32(e.Data.Crc);
        if (!e.Big)
          patch.U32(static_cast<std::uint32_t>(e.Data.CTotal)).U32(static_cast<std::uint32_t>(e.Data.UTotal));
        Stream().Seek(e.Offset + 14, TSeekOrigin::soBeginning);
        Stream().WriteBuffer(patch.Data());
        if (e.Big) {
          Stream().Seek(e.Offset + kLocalHeaderSize + e.Stored.size() + 4, TSeekOrigin::soBeginning);
          Stream().WriteBuffer(TRecord().U64(e.Data.UTotal).U64(e.Data.CTotal).Data());
        }
        Stream().Seek(0, TSeekOrigin::soEnd);
      } catch (const Exception& x) {
        Fail(errStreamWrite, x.Message());
      }
    }
  } catch (const EEntryFailure& failure) {
    EntryFailed(e, failure.Condition, failure.SysErrorMsg);
  }
  FErrorFlag = false;
  if (compress && e.Compress) {
    const auto ratio =
        std::llround(static_cast<double>(e.Data.CTotal) * 1000.0 / static_cast<double>(e.Data.UTotal));
    ARatio = ratio >= 1000 ? -1 : static_cast<int>(ratio);
  }
  AddHeader(e);
}

void TZipWrite::AddSourceFile(const QString& SourceName, const QString& EntryName, const TFileData* FileData,
                              int& ARatio, bool ACompress) {
  const QString errorText = QStringLiteral("Error adding file to \"%s\"");
  TFileData current;
  const bool found = GetFileData(SourceName, current);
  if (!FileData && !found)
    throw EZipError(SafeFormat(errorText, {ZName}), errSourceMissing,
                    SystemErrorMessage(ERROR_FILE_NOT_FOUND));
  // The source is opened now and its state noted: version, method and extras are chosen for the size it has
  // at this moment, whatever the caller's directory data say, and a source that changes from here on fails
  // the entry instead of giving one whose headers do not fit its data.
  std::unique_ptr<TExtFileStream> file;
  try {
    file = std::make_unique<TExtFileStream>(SourceName, fmOpenRead | fmShareDenyNone);
  } catch (const Exception& x) {
    throw EZipError(SafeFormat(errorText, {ZName}), errOpenSource, x.Message());
  }
  TSourceIdentity identity;
  if (const int code = identity.Take(file->Handle(), SourceName))
    throw EZipError(SafeFormat(errorText, {ZName}), errOpenSource, SystemErrorMessage(code));
  if (!FileData) {
    // A link describes itself in the lookup; only a plain file's time is taken from the file as opened.
    if (!(current.FileAttr & FILE_ATTRIBUTE_REPARSE_POINT))
      current.TimeStamps.LastWriteTime = identity.LastWriteTime();
    FileData = &current;
  }
  TEntry e;
  e.Name = EntryName;
  e.Stored = ZipEntryName(EntryName, e.Flags);
  e.Time = FileTimeToDosTime(FileData->TimeStamps.LastWriteTime);
  e.Attr = FileData->FileAttr & ~FILE_ATTRIBUTE_DIRECTORY;
  e.Compress = ACompress;
  e.Encrypt = FEncrypt;
  e.ErrorText = errorText;
  e.Size = identity.Size();
  e.SourceName = SourceName;
  e.SourceStream = std::move(file);
  e.Identity = identity;
  AddEntry(e, ARatio);
}

namespace {

// The entry name of a path below the base folder: relative, "/" between folders, no leading "/".
QString RelativeEntryName(const QString& base, const QString& path) {
  QString name = MakeRelativePath(base, path);
  while (name.startsWith(QLatin1Char('/')))
    name.remove(0, 1);
  return name;
}

} // namespace

void TZipWrite::AddFile(const QString& SourceName, bool ACompress) {
  int ratio = 0;
  AddSourceFile(SourceName, RelativeEntryName(FBaseDir, SourceName), nullptr, ratio, ACompress);
}

void TZipWrite::AddFile(const QString& SourceName, const QString& FileName, bool ACompress) {
  int ratio = 0;
  AddSourceFile(SourceName, FileName, nullptr, ratio, ACompress);
}

void TZipWrite::AddFile(const QString& SourceName, const TFileData& FileData, bool ACompress) {
  int ratio = 0;
  AddSourceFile(SourceName, RelativeEntryName(FBaseDir, SourceName), &FileData, ratio, ACompress);
}

void TZipWrite::AddFile(const QString& SourceName, int& ARatio, bool ACompress) {
  AddSourceFile(SourceName, RelativeEntryName(FBaseDir, SourceName), nullptr, ARatio, ACompress);
}

void TZipWrite::AddFile(const QString& SourceName, const QString& FileName, int& ARatio, bool ACompress) {
  AddSourceFile(SourceName, FileName, nullptr, ARatio, ACompress);
}

void TZipWrite::AddFile(const QString& SourceName, const QString& FileName, const TFileData& FileData,
                        int& ARatio, bool ACompress) {
  AddSourceFile(SourceName, FileName, &FileData, ARatio, ACompress);
}

void TZipWrite::AddFileFrom(const QString& SourceName, const QString& FilePath, const TFileData& FileData,
                            int& ARatio, bool ACompress) {
  AddSourceFile(SourceName, RelativeEntryName(FBaseDir, FilePath), &FileData, ARatio, ACompress);
}

void TZipWrite::AddStream(std::unique_ptr<TStream> ASource, const QString& AName, bool ACompress) {
  TEntry e;
  e.Name = AName;
  e.Stored = ZipEntryName(AName, e.Flags);
  e.Time = DosTimeNow();
  e.Compress = ACompress;
  // A stream added to an archive with a password is encrypted like every file entry of it: a plain entry in
  // such an archive would surprise every user (and give its data away).
  e.Encrypt = FEncrypt;
  e.ErrorText = QStringLiteral("Error adding stream to \"%s\"");
  if (!ASource) throw EZipError(SafeFormat(e.ErrorText, {ZName}), errNoZipSource);
  try {
    e.Size = ASource->Size() - ASource->Position();
  } catch (const Exception& x) {
    throw EZipError(SafeFormat(e.ErrorText, {ZName}), errReadSource, x.Message());
  }
  e.SourceStream = std::move(ASource);
  int ratio = 0;
  AddEntry(e, ratio);
}

void TZipWrite::AddDir(const QString& DirName) {
  if (!DirectoryExists(DirName, true)) return;
  QString name = RelativeEntryName(FBaseDir, DirName);
  while (name.endsWith(QLatin1Char('/')))
    name.chop(1);
  if (name.isEmpty()) return;
  name += QLatin1Char('/');
  TEntry e;
  e.Name = name;
  e.Stored = ZipEntryName(name, e.Flags);
  e.ErrorText = QStringLiteral("Error adding directory to \"%s\"");
  const std::int32_t time = GetDirDosTime(DirName);
  e.Time = time == -1 ? kEarliestDosTime : static_cast<std::uint32_t>(time);
  const int attr = FileGetAttr(DirName, true);
  e.Attr = attr < 0 ? FILE_ATTRIBUTE_DIRECTORY : static_cast<std::uint32_t>(attr) | FILE_ATTRIBUTE_DIRECTORY;
  e.Version = FEncrypt ? 51 : 20;
  e.Segment = static_cast<std::uint16_t>(FCurSeg);
  e.Offset = Stream().Position();
  try {
    if (FCanceled) Fail(errUserBreak, {});
    if (FEncNames && FEncrypt) {
      EncryptName(e);
      e.LocalAes = true;
      e.EncVers = 2;
    }
    StartEntry(e, kLocalHeaderSize + e.Stored.size() + (e.LocalAes ? 11 : 0) +
                      (e.EncName.isEmpty() ? 0 : 4 + e.EncName.size()));
  } catch (const EEntryFailure& failure) {
    EntryFailed(e, failure.Condition, failure.SysErrorMsg);
  }
  FErrorFlag = false;
  AddHeader(e);
}

void TZipWrite::AddFiles(const QString& Directory, const QString& Filter, const QString& SubDir, int& Count,
                         QStringList* ErrList) {
  std::vector<os::TFolderEntry> entries;
  if (const int code = os::ListFolder(Directory, entries)) {
    if (ErrList) ErrList->append(SystemErrorMessage(code));
    return;
  }
  std::vector<std::pair<QString, QString>> todo; // source and entry name, in the order they are added
  const QStringList masks = Filter.split(QLatin1Char(';'), Qt::SkipEmptyParts);
  for (const QString& mask : masks) {
    // Masks match as in the file dialogs, ignoring case. A byte of a name that is no valid UTF-8 matches as
    // one unknown character.
    const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(mask.trimmed()),
                                     QRegularExpression::CaseInsensitiveOption);
    for (const os::TFolderEntry& candidate : entries) {
      // Regular files only: reading a named pipe, socket or device would block the entry or never end.
      if (!candidate.RegularFile) continue;
      if (!pattern.match(DisplayFileName(candidate.Name)).hasMatch()) continue;
      const QString& name = candidate.Name;
      todo.emplace_back(AddPathDelimiter(Directory) + name,
                        SubDir.isEmpty() ? name : AddPathDelimiter(SubDir) + name);
    }
  }
  std::unique_ptr<TZipReadAhead> ahead;
  if (!FCanceled && TZipReadAhead::Worthwhile(todo.size())) {
    std::vector<TZipReadAhead::TFile> files;
    files.reserve(todo.size());
    for (const auto& [source, entry] : todo) {
      TFileData data;
      files.push_back({source, GetFileData(source, data) ? data.FileSize : 0});
    }
    if (!FPackPool) FPackPool = std::make_shared<TZipPackPool>();
    ahead = std::make_unique<TZipReadAhead>(std::move(files), FEncryption.get(), FBufferSize, 0, FPackPool);
  }
  // The reading ahead ends with this call, however it ends.
  struct TReadAheadScope {
    TZipWrite& writer;
    ~TReadAheadScope() {
      writer.FAheadTurn.reset();
      writer.FReadAhead = nullptr;
    }
  } scope{*this};
  FReadAhead = ahead.get();
  for (std::size_t i = 0; i < todo.size(); ++i) {
    if (ahead) FAheadTurn = ahead->Turn(i);
    try {
      AddFile(todo[i].first, todo[i].second, true);
      ++Count;
    } catch (const EZipError& x) {
      if (ErrList) ErrList->append(x.SysErrorMsg());
    }
    FAheadTurn.reset();
  }
}

QString TZipWrite::RemLastDir() {
  if (FileList.empty()) return {};
  const TPkHeader& last = *FileList.back().second;
  if (!(last.Attr & FILE_ATTRIBUTE_DIRECTORY)) return {};
  CutBack(last.Segment, last.Offset);
  QString name = FileList.back().first;
  FileList.pop_back();
  return name;
}

void TZipWrite::WriteDirectory() {
  int startSegment = FCurSeg;
  qint64 dirOffset = Stream().Position();
  qint64 inSegment = 0;
  qint64 dirSize = 0;
  for (const auto& [name, h] : FileList) {
    TRecord extra;
    const bool bigU = h->USize >= k32BitLimit;
    const bool bigC = h->CSize >= k32BitLimit;
    const bool bigO = h->Offset >= k32BitLimit;
    if (h->Zip64) {
      extra.U16(1).U16(static_cast<std::uint16_t>(8 * (int(bigU) + int(bigC) + int(bigO))));
      if (bigU) extra.U64(h->USize);
      if (bigC) extra.U64(h->CSize);
      if (bigO) extra.U64(h->Offset);
    }
    if (h->EncMode != 0) {
      TPKExtraEncField aes = PkExtraCrypt;
      aes.Version = h->EncVers;
      aes.Method = h->EncMeth;
      extra.Bytes(aes.Bytes());
      if (h->GpFlag & zfEncryptedName)
        extra.U16(0x9909).U16(static_cast<std::uint16_t>(h->EBuffer.size())).Bytes(h->EBuffer);
    }
    const std::uint16_t version = h->Zip64 ? std::max<std::uint16_t>(h->PkVersion, 45) : h->PkVersion;
    TRecord r;
    r.U32(kCentralSignature)
        .U16(kMadeByNtfs | version)
        .U16(version)
        .U16(h->GpFlag)
        .U16(h->CompMethod)
        .U32(h->TimeStamp);
    r.U32(h->CRC).U32(Low32(h->CSize)).U32(Low32(h->USize));
    r.U16(static_cast<std::uint16_t>(h->FName.size())).U16(static_cast<std::uint16_t>(extra.Data().size()));
    r.U16(0).U16(h->Segment).U16(0).U32(h->Attr).U32(Low32(h->Offset));
    r.Bytes(h->FName).Bytes(extra.Data());
    try {
      if (CheckSegment(r.Data().size())) {
        if (NewSegment() != 0)
          throw EZipError(SafeFormat(QStringLiteral("Error writing directory entry: \"%s\""), {name}),
                          errWriteDest, SystemErrorMessage(LastWinError()));
        if (inSegment == 0) {
          startSegment = FCurSeg;
          dirOffset = 0;
        }
        inSegment = 0;
      }
      Stream().WriteBuffer(r.Data());
      dirSize += r.Data().size();
    } catch (const EZipError&) {
      throw;
    } catch (const Exception& x) {
      throw EZipError(SafeFormat(QStringLiteral("Error writing directory entry: \"%s\""), {name}),
                      errWriteDest, x.Message());
    }
    ++inSegment;
  }
  try {
    const qint64 endPos = Stream().Position();
    const qint64 entries = static_cast<qint64>(FileList.size());
    const bool zip64 = endPos >= k32BitLimit || entries > 0xFFFF || dirSize >= k32BitLimit;
    TRecord r;
    if (zip64) {
      r.U32(kZip64EndSignature).U64(44).U16(45).U16(45).U32(FCurSeg).U32(startSegment);
      r.U64(inSegment).U64(entries).U64(dirSize).U64(dirOffset);
      r.U32(kZip64LocatorSignature).U32(FCurSeg).U64(endPos).U32(FCurSeg + 1);
    }
    r.U32(kEndSignature);
    r.U16(zip64 ? 0xFFFF : FCurSeg).U16(zip64 ? 0xFFFF : startSegment);
    r.U16(inSegment >= 0xFFFF ? 0xFFFF : inSegment).U16(entries >= 0xFFFF ? 0xFFFF : entries);
    r.U32(Low32(dirSize)).U32(zip64 ? 0xFFFFFFFF : Low32(dirOffset)).U16(0);
    Stream().WriteBuffer(r.Data());
  } catch (const Exception& x) {
    throw EZipError(QStringLiteral("Error writing end record"), errWriteDest, x.Message());
  }
}

int TZipWrite::VerifyEntry(const TPkHeader& h, QString& sysErrorMsg) {
  try {
    TSegmentReader reader(ZName, h.Segment, FCurSeg, h.Offset);
    char local[kLocalHeaderSize];
    if (reader.Read(local, kLocalHeaderSize) != kLocalHeaderSize || Le32(local) != kLocalSignature)
      Fail(errVerify, QStringLiteral("The local header is damaged"));
    // The local header's own name and extra lengths: its extras differ from the directory's.
    const qint64 skip = Le16(local + 26) + Le16(local + 28);
    reader.Reserve(skip);
    std::vector<char> names(static_cast<std::size_t>(skip));
    if (reader.Read(names.data(), skip) != skip)
      Fail(errVerify, QStringLiteral("The local header is damaged"));
    reader.Reserve(h.CSize);
    TZipVerifyThread thread(h.EncMode != 0 ? FEncryption.get() : nullptr, h.CRC, reader, h.CSize, h.USize,
                            h.CompMethod != 0, !FIsTemp, ThreadBufferSize(std::max(h.CSize, h.USize)),
                            FOnProgress);
    return RunZipThread(thread, sysErrorMsg);
  } catch (const EEntryFailure& failure) {
    sysErrorMsg = failure.SysErrorMsg;
    return failure.Condition == errSegmentMissing ? errSegmentMissing : failure.Condition | 0x100 | etZip;
  } catch (const Exception& x) {
    sysErrorMsg = x.Message();
    return errVerify | etZip;
  }
}

void TZipWrite::Verify() {
  const qint64 count = static_cast<qint64>(FileList.size());
  if (FOnVerifyProgress) FOnVerifyProgress(acZipVerify, -count, !FIsTemp);
  FOnProgress = nullptr;
  qint64 index = 0;
  for (const auto& [name, h] : FileList) {
    if (FOnVerifyProgress) {
      FOnVerifyProgress(acZipVerify, index, !FIsTemp);
      QCoreApplication::processEvents();
    }
    ++index;
    if (h->CSize == 0) continue;
    QString message;
    if (const int code = VerifyEntry(*h, message))
      throw EZipError(SafeFormat(QStringLiteral("Error verifying \"%s\""), {name}), code, message);
    if (FCanceled) break;
  }
}

void TZipWrite::DeleteZipFile() {
  if (FStream) FStream->Close();
  FStream.reset();
  const auto fail = [&](const QString& file, int code) {
    throw EZipError(QStringLiteral("Error deleting file") + QStringLiteral(": ") + file, errDeleteZip,
                    SystemErrorText(code));
  };
  for (int s = 0; s < FCurSeg; ++s) {
    const QString name = SegmentFileName(ZName, s);
    if (!FileExists(name, false)) continue;
    if (const int code = os::DeleteFile(name); code != 0) fail(name, code);
  }
  if (FileExists(ZName, false))
    if (const int code = os::DeleteFile(ZName); code != 0) fail(ZName, code);
}

void TZipWrite::RenameZipFile(const QString& NewName) {
  if (FStream) FStream->Close();
  FStream.reset();
  const auto rename = [&](const QString& from, const QString& to) {
    if (const int code = os::ReplaceFile(from, to); code != 0)
      throw EZipError(QStringLiteral("Error renaming file") + QStringLiteral(": ") + from, errRenameZip,
                      SystemErrorText(code));
  };
  for (int s = 0; s < FCurSeg; ++s)
    rename(SegmentFileName(ZName, s), SegmentFileName(NewName, s));
  rename(ZName, NewName);
}

void TZipWrite::Suspend() {
  if (ZipThread && !ZipThread->Done()) ZipThread->SetPaused(true);
  if (FWritingAhead) FAheadPaused = true;
  if (FReadAhead) FReadAhead->SetPaused(true);
}

void TZipWrite::Resume() {
  if (ZipThread && !ZipThread->Done()) ZipThread->SetPaused(false);
  FAheadPaused = false;
  if (FReadAhead) FReadAhead->SetPaused(false);
}

void TZipWrite::Cancel() {
  if (FReadAhead) FReadAhead->Cancel();
  if (ZipThread) {
    ZipThread->SetPaused(false);
    if (!ZipThread->Done()) ZipThread->CancelThread();
  }
  FCanceled = true;
}

} // namespace sv
