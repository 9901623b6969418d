/*
 * Copies one source to one destination on a thread and, on request, reads the result back. Execute
 * runs CopyStep and then the matching verification, and SourceFault turns a noted device failure
 * into the read error. A device object enters through TDeviceSource, which gives the copy loops an
 * ordinary stream that insists on the reported size. The copy step leaves its checksum and byte
 * total in FCrc and UTotal; the checks of unencrypted copies compare with these or with values
 * stored in the copy, so they must come after it.
 */
#include "foundation/WinCopyThread.h"

#include "foundation/FileErrors.h"
#include "foundation/FileTimes.h"
#include "foundation/FileUtils.h"
#include "foundation/ZipRecords.h"
#include "foundation/ZipWrite.h"
#include "platform/WinError.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <thread>

namespace sv {

namespace {

// The read size for a device that names none: a read of 0 bytes would never get on.
constexpr std::uint32_t kDeviceFallbackBufSize = 0x10000;

using namespace zip;

constexpr int kVerifyOpenAttempts = 26;

const QString kDiffersText = QStringLiteral("The copy read back differs from the data written");

// A size of the device's data that does not match the size it reported (no call failed).
class ESourceSizeError : public Exception {
 public:
  using Exception::Exception;
};

} // namespace

// The data of a device object as a stream of the copy loops. It gives exactly the reported size or raises:
// a failing read raises EInOutError with the HRESULT, data that end early or go on beyond the size raise
// ESourceSizeError. Every failure is also noted in the thread's fault record, which outlives the stream.
class TWinCopyThread::TDeviceSource : public TStream {
 public:
  TDeviceSource(std::shared_ptr<IByteStream> AStream, qint64 ASize, std::shared_ptr<TStreamFault> AFault)
      : FStream(std::move(AStream)), FSize(ASize), FFault(std::move(AFault)) {}
  ~TDeviceSource() override {
    // A read-only stream has nothing to commit; a failure here is of no consequence to the copy.
    FStream->Commit();
  }

  // Gives at most the bytes still due, capped at 1 GiB so that the count fits the 32-bit call.
  // With a reported size of 1,000 and a buffer of 600, the first call gives 600, the second 400
  // after probing for surplus data, the third 0. Getting nothing while bytes are due raises
  // instead of passing for a normal end.
  qint64 Read(void* buffer, qint64 count) override {
    if (FAtEnd) return 0;
    const qint64 want = std::min<qint64>(count, FSize - FDelivered);
    std::uint32_t got = 0;
    if (want > 0) {
      got = ReadDevice(buffer, static_cast<std::uint32_t>(std::min<qint64>(want, 0x40000000)));
      if (got == 0)
        Fail(0, SafeFormat(QStringLiteral("The data of the device object ended after %d bytes; the device "
                                          "reported %d bytes"),
                           {FDelivered, FSize}));
      FDelivered += got;
    }
    CheckEnd();
    return got;
  }
  // A device object that is a file is copied by the kernel. Any failure here is left to the reads that
  // follow (the copy loop goes on with them), which tell a failing device by its own code; only a full disk
  // is the destination's for certain.
  int CopyToHandle(int fd, qint64 count, qint64& done) override {
    done = 0;
    if (FAtEnd) return ERROR_SUCCESS;
    const qint64 want = std::min<qint64>(count, FSize - FDelivered);
    std::uint64_t copied = 0;
    const HRESULT hr = want > 0 ? FStream->CopyToFile(fd, std::uint64_t(want), copied) : S_OK;
    // Counted even when the call failed: these bytes have been copied, and the reads that follow
    // must go on after them.
    FDelivered += qint64(copied);
    done = qint64(copied);
    if (hr < 0) return hr == E_NOTIMPL ? ERROR_NOT_SUPPORTED : Win32FromHResult(hr);
    CheckEnd();
    return ERROR_SUCCESS;
  }
  qint64 Write(const void*, qint64) override { throw EWriteError(QStringLiteral("Stream write error")); }
  qint64 Seek(qint64 offset, TSeekOrigin origin) override {
    if (origin == TSeekOrigin::soCurrent && offset == 0) return FDelivered;
    throw EInOutError(SystemErrorText(ERROR_NOT_SUPPORTED), ERROR_NOT_SUPPORTED);
  }
  qint64 Size() override { return FSize; }

 private:
  std::uint32_t ReadDevice(void* buffer, std::uint32_t count) {
    std::uint32_t got = 0;
    const HRESULT hr = FStream->Read(buffer, count, got);
    if (hr < 0) {
      FFault->Code = hr;
      FFault->Message = SystemErrorText(hr);
      throw EInOutError(FFault->Message, hr);
    }
    return std::min(got, count);
  }
  // Once the reported size is reached, the data must end there.
  void CheckEnd() {
    if (FDelivered != FSize) return;
    // The probe has a buffer of its own, so surplus bytes never reach the copy. FAtEnd then keeps
    // later reads from asking the device again.
    char probe[512];
    if (ReadDevice(probe, sizeof probe) != 0)
      Fail(0, SafeFormat(QStringLiteral("The device object holds more data than the %d bytes the device "
                                        "reported"),
                         {FSize}));
    FAtEnd = true;
  }
  [[noreturn]] void Fail(int code, const QString& message) {
    // Code 0 marks a fault without a system error, which SourceFault reports by its message alone.
    FFault->Code = code;
    FFault->Message = message;
    throw ESourceSizeError(message);
  }

  std::shared_ptr<IByteStream> FStream;
  qint64 FSize;
  qint64 FDelivered = 0;
  bool FAtEnd = false;
  std::shared_ptr<TStreamFault> FFault;
};

TWinCopyThread::TWinCopyThread(const QString& ASourceName, const QString& ADestName, TEncryption* AEncryption,
                               TCopyOptions AOptions, std::uint32_t ABufSize)
    : TGZipThread(ASourceName, ADestName, AEncryption, ABufSize) {
  SetOptions(AOptions, false);
}

TWinCopyThread::TWinCopyThread(const TFileData& ASource, const QString& ADestName, TEncryption* AEncryption,
                               TCopyOptions AOptions)
    : TGZipThread(ASource.FullPath, ADestName, AEncryption,
                  ASource.StreamData.BufferSize ? ASource.StreamData.BufferSize : kDeviceFallbackBufSize),
      FIStreamSource(true), iSource(ASource.StreamData.FileStream) {
  // The device path is a name for messages only: it is never opened.
  SourceNameXL = SourceName;
  SourceFileData = ASource;
  FName = ASource.FileName;
  SetOptions(AOptions, true);
}

TWinCopyThread::~TWinCopyThread() {
  // Called here because the members of this class, the stream and the fault record among them, are
  // gone by the time the base destructor runs.
  Shutdown();
}

void TWinCopyThread::SetOptions(TCopyOptions AOptions, bool AFromFileData) {
  FCompress = AOptions.testFlag(coCompress);
  FZipCompress = AOptions.testFlag(coZipCompress);
  FVerify = AOptions.testFlag(coVerify);
  FOverwrite = AOptions.testFlag(coOverwrite);
  SetNewTarget(AOptions.testFlag(coNewTarget));
  FCopyTimeStamp = AOptions.testFlag(coTimeStamp);
  FCopyCrTm = AOptions.testFlag(coCreationTime);
  FCheckTime = AOptions.testFlag(coCheckTime);
  SetNoWriteCache(AOptions.testFlag(coNoCache));
  // A device object has no file to take these from.
  FCopyStorage = !AFromFileData && AOptions.testFlag(coStorage);
  FCopyAltStreams = !AFromFileData && AOptions.testFlag(coAltStreams);
  FCopyAcl = !AFromFileData && AOptions.testFlag(coPermissions);
  FCopyAttr = !AFromFileData && AOptions.testFlag(coAttributes);
  FResetArchive = !AFromFileData && AOptions.testFlag(coResetArchive);
  // Same precedence as in CopyStep: zip before gzip before encryption. FCrypting is tested here,
  // so the base constructor must have run.
  FErrFlag = FZipCompress ? etZip : FCompress ? etGZip : FCrypting ? etEncrypt : etCopy;
}

int TWinCopyThread::OpenStreams() {
  if (!FIStreamSource) {
    const int result = TGZipThread::OpenStreams();
    if (result == 0) SrcSize = SourceFileData.FileSize;
    return result;
  }
  if (DestName.isEmpty()) return errCreateDest;
  if (!iSource) {
    FSysErrMsg = QStringLiteral("The device object has no data stream");
    return errOpenSource;
  }
  SrcSize = SourceFileData.FileSize;
  FStreamFault = std::make_shared<TStreamFault>();
  sSource = std::make_unique<TDeviceSource>(iSource, SrcSize, FStreamFault);
  if (SrcSize == 0) {
    // The copy loops ask an empty source for nothing: its data must end at once all the same.
    char probe = 0;
    qint64 got = 0;
    // Runs before OpenDest, so an object that reports 0 bytes but holds data fails before a
    // destination is opened.
    if (const int result = ReadBlock(*sSource, &probe, 1, got)) return result;
  }
  // A device has no permissions to pass on: the copy gets those of any new file.
  return OpenDest(0666);
}

void TWinCopyThread::Execute() {
  Finish(RunGuarded([this] { return SourceFault(Run()); }, errWriteDest));
}

// Success, a cancel and file sources, which have no fault record, pass through unchanged.
// Otherwise the noted fault replaces the step's own error: a failed read goes through
// CheckSysError, a wrong size has only its message. FSysError is cleared first so that no code of
// the failed step stays beside that message.
int TWinCopyThread::SourceFault(int AResult) {
  if (AResult == 0 || AResult == errUserBreak || !FStreamFault || FStreamFault->Message.isEmpty())
    return AResult;
  FSysError = 0;
  if (FStreamFault->Code != 0)
    CheckSysError(FStreamFault->Code);
  else
    FSysErrMsg = FStreamFault->Message;
  return errReadSource;
}

int TWinCopyThread::Run() {
  if (FVerify) SetNoWriteCache(true);
  int result = CopyStep();
  if (result != 0 || !FVerify) return result;
  // These tests follow the order of CopyStep, so each copy is read back in the format it was
  // written in. An encrypted gzip or zip copy takes the branch of its container, which handles the
  // encryption itself.
  if (FShellCopy.testFlag(scmCopy)) return VerifyPlainCopy();
  if (FZipCompress) return VerifyZipFile();
  if (FCompress) return VerifyGzipFile();
  if (FCrypting) return VerifyEncryptedCopy();
  return VerifyPlainCopy();
}

int TWinCopyThread::CopyStep() {
  // A device object has no path that a whole-file copy could open.
  if (FShellCopy.testFlag(scmCopy)) return FIStreamSource ? errSourceMissing : ShellCopyFile();
  if (FZipCompress) {
    int result = OpenStreams();
    if (result == 0) result = ZipFile(FCompress);
    if (result == 0) result = FinishCopy(false, FCopyAltStreams, FCopyAcl);
    return result;
  }
  if (FCompress) return GZipFile();
  if (FCrypting) return EncryptedCopy();
  return PlainCopy();
}

// ---------------------------------------------------------------------------------------------------------
// The one-member zip archive.

int TWinCopyThread::WriteRecord(const QByteArray& ARecord) {
  try {
    sDest->WriteBuffer(ARecord);
  } catch (const Exception& e) {
    FSysErrMsg = e.Message();
    return errStreamWrite;
  }
  return 0;
}

// Writes a local header without checksum and final sizes, packs the data, goes back to fill these
// in, and ends with the central directory and the end record. The patch positions count from the
// start of the file, so the archive must begin at offset 0 and the destination must be seekable.
int TWinCopyThread::ZipFile(bool ACompress) {
  const bool encrypted = FCrypting != nullptr;
  const bool compress = ACompress || encrypted;
  const std::uint32_t dosTime = FileTimeToDosTime(SourceFileData.TimeStamps.LastWriteTime);
  std::uint32_t attr = SourceFileData.FileAttr;
  if (FResetArchive) attr &= ~std::uint32_t(FILE_ATTRIBUTE_ARCHIVE);
  // Zip64 from one byte past 4,278,190,080 bytes, not 4 GiB: deflate may add to the data.
  const bool zip64 = SrcSize > kZipBigFile;
  const bool small = SrcSize < 20; // an encrypted small member is AE-2: its CRC would give its data away

  std::uint16_t flags = 0x0080;
  const QByteArray name = ZipEntryName(FName, flags);
  std::uint16_t version = zip64 ? 45 : 20;
  std::uint16_t method = compress && SrcSize > 0 ? 8 : 0;
  if (method == 8) flags |= zfDeflated;
  TPKExtraEncField aes;
  // An encrypted member names method 99 in its headers, and the AES field keeps the real one, 8 or
  // 0. Version 51 stands for 5.1, the first with AES.
  if (encrypted) {
    version = 51;
    flags = (flags & ~zfDeflated) | zfEncrypted;
    aes.Version = small ? 2 : 1;
    aes.Mode = static_cast<std::uint8_t>(FCrypting->KeyMode());
    aes.Method = method;
    method = 99;
  }
  // Each extra field has a 4-byte head: two 8-byte sizes make 20 bytes, the 7-byte AES body makes
  // 11, and both together 31.
  const std::uint16_t extraLength = (zip64 ? 20 : 0) + (encrypted ? 11 : 0);

  TRecord local;
  local.U32(kLocalSignature).U16(version).U16(flags).U16(method).U32(dosTime).U32(0);
  // 0xFFFFFFFF sends a reader to the zip64 field. Its room is reserved now, because the header
  // cannot grow once the data stand behind it.
  local.U32(zip64 ? 0xFFFFFFFF : 0).U32(zip64 ? 0xFFFFFFFF : 0);
  local.U16(static_cast<std::uint16_t>(name.size())).U16(extraLength).Bytes(name);
  if (zip64) local.U16(1).U16(16).U64(0).U64(0);
  if (encrypted) local.Bytes(aes.Bytes());
  if (const int result = WriteRecord(local.Data())) return result;

  FCrc = 0;
  UTotal = 0;
  if (const int result = PackStream(*sSource, compress)) return result;
  const std::uint32_t crc = encrypted && small ? 0 : FCrc;

  TRecord patch;
  const qint64 dataEnd = sDest->Position();
  try {
    sDest->SetPosition(14);
    sDest->WriteBuffer(TRecord().U32(crc).Data());
    if (zip64) {
      // Skips the 30 fixed bytes, the name and the field's 4-byte head: 39 for a 5-byte name. This
      // field holds the unpacked size first, while the fixed header at offset 18 holds the packed
      // size first.
      sDest->SetPosition(34 + name.size());
      sDest->WriteBuffer(TRecord().U64(UTotal).U64(CTotal).Data());
    } else {
      sDest->SetPosition(18);
      sDest->WriteBuffer(TRecord().U32(Low32(CTotal)).U32(Low32(UTotal)).Data());
    }
    sDest->SetPosition(dataEnd);
  } catch (const Exception& e) {
    FSysErrMsg = e.Message();
    return errStreamWrite;
  }

  const bool bigU = UTotal >= k32BitLimit;
  const bool bigC = CTotal >= k32BitLimit;
  TRecord extra;
  if (zip64) {
    // Unlike the local field, this one carries only the sizes that reach the limit. 5,000,000,000
    // bytes packed to 1,000,000,000 give a body of 8 bytes with the unpacked size alone.
    extra.U16(1).U16(static_cast<std::uint16_t>(8 * (int(bigU) + int(bigC))));
    if (bigU) extra.U64(UTotal);
    if (bigC) extra.U64(CTotal);
  }
  if (encrypted) extra.Bytes(aes.Bytes());
  TRecord central;
  central.U32(kCentralSignature).U16(kMadeByNtfs | version).U16(version).U16(flags).U16(method);
  central.U32(dosTime).U32(crc).U32(Low32(CTotal)).U32(Low32(UTotal));
  central.U16(static_cast<std::uint16_t>(name.size())).U16(static_cast<std::uint16_t>(extra.Data().size()));
  // The last zero before the name is the offset of the local header, which starts the file.
  central.U16(0).U16(0).U16(0).U32(attr).U32(0).Bytes(name).Bytes(extra.Data());
  if (const int result = WriteRecord(central.Data())) return result;

  const qint64 dirOffset = dataEnd;
  const qint64 dirSize = central.Data().size();
  const qint64 dirEnd = dirOffset + dirSize;
  TRecord end;
  const bool zip64End = dirEnd > k32BitLimit;
  if (zip64End) {
    // 44 counts the bytes of this record after its length field. The record starts at dirEnd,
    // right behind the directory, and the locator gives that position.
    end.U32(kZip64EndSignature).U64(44).U16(45).U16(45).U32(0).U32(0).U64(1).U64(1);
    end.U64(dirSize).U64(dirOffset);
    end.U32(kZip64LocatorSignature).U32(0).U64(dirEnd).U32(1);
  }
  end.U32(kEndSignature).U16(0).U16(0).U16(1).U16(1);
  end.U32(Low32(dirSize)).U32(zip64End ? 0xFFFFFFFF : Low32(dirOffset)).U16(0);
  return WriteRecord(end.Data());
}

// ---------------------------------------------------------------------------------------------------------
// Header readers.

int ReadGzipHeader(TStream& AStream, TGzipHeaderInfo& AInfo) {
  AInfo = {};
  try {
    std::uint8_t fixed[10];
    AStream.ReadBuffer(fixed, sizeof fixed);
    if (fixed[0] != 0x1F || fixed[1] != 0x8B) return 8;
    const std::uint8_t flags = fixed[3];
    AInfo.MTime = Le32(fixed + 4);
    int keyMode = -1;
    if (flags & 0x04) {
      std::uint8_t two[2];
      AStream.ReadBuffer(two, 2);
      qint64 left = Le16(two);
      while (left > 2) {
        std::uint8_t sub[4];
        AStream.ReadBuffer(sub, 4);
        const std::uint16_t length = Le16(sub + 2);
        left -= 4;
        if (sub[0] == 1 && sub[1] == 0 && length >= 16) {
          std::uint8_t sizes[16];
          AStream.ReadBuffer(sizes, 16);
          // Packed size first, then unpacked: the reverse of the zip64 field in a zip header.
          AInfo.CSize = static_cast<qint64>(Le64(sizes));
          AInfo.USize = static_cast<qint64>(Le64(sizes + 8));
          AStream.Seek(length - 16, TSeekOrigin::soCurrent);
        } else if (sub[0] == 'K' && sub[1] == 'T' && length >= 2) {
          AStream.ReadBuffer(two, 2);
          keyMode = Le16(two);
          AStream.Seek(length - 2, TSeekOrigin::soCurrent);
        } else {
          AStream.Seek(length, TSeekOrigin::soCurrent);
        }
        left -= length;
      }
      if (left > 0) AStream.Seek(left, TSeekOrigin::soCurrent);
    }
    auto readZeroTerminated = [&AStream] {
      QByteArray text;
      char c = 0;
      for (AStream.ReadBuffer(&c, 1); c != 0; AStream.ReadBuffer(&c, 1))
        text.append(c);
      return text;
    };
    if (flags & 0x08) {
      const QByteArray name = readZeroTerminated();
      // Byte 9 tells which system wrote the file: with 0 the name is read as Latin-1, with
      // anything else as UTF-8.
      AInfo.Name = fixed[9] != 0 ? QString::fromUtf8(name) : QString::fromLatin1(name);
    }
    if (flags & 0x10) readZeroTerminated();
    if (flags & 0x02) AStream.Seek(2, TSeekOrigin::soCurrent);
    AInfo.KeyMode = flags & 0x20 ? keyMode : -1;
    const qint64 position = AStream.Position();
    const qint64 size = AStream.Size();
    // Without a stored size, the packed data are what lies between the header and the 8-byte
    // trailer: a 1,000-byte file with a 30-byte header gives 962.
    if (AInfo.CSize == 0) AInfo.CSize = size - position - 8;
    // The last four bytes hold the unpacked size modulo 4 GiB. The position is put back because
    // the caller reads the data next.
    if (AInfo.USize == 0 && size >= position + 8) {
      std::uint8_t isize[4];
      AStream.SetPosition(size - 4);
      AStream.ReadBuffer(isize, 4);
      AInfo.USize = Le32(isize);
      AStream.SetPosition(position);
    }
  } catch (const Exception&) {
    return 4;
  }
  return 0;
}

// Reads the 30 fixed bytes, then the name and the extra area as a whole, which leaves the stream
// at the data whatever the extra fields hold. AHeader may be partly filled when the result is
// false.
bool ReadLocalFileHeader(TStream& AStream, TZipLocalHeader& AHeader) {
  AHeader = {};
  try {
    std::uint8_t fixed[30];
    AStream.ReadBuffer(fixed, sizeof fixed);
    if (Le32(fixed) != kLocalSignature) return false;
    AHeader.Flags = Le16(fixed + 6);
    AHeader.Method = Le16(fixed + 8);
    AHeader.DosTime = Le32(fixed + 10);
    AHeader.Crc = Le32(fixed + 14);
    AHeader.CSize = Le32(fixed + 18);
    AHeader.USize = Le32(fixed + 22);
    QByteArray name(Le16(fixed + 26), '\0');
    AStream.ReadBuffer(name.data(), name.size());
    AHeader.Name = AHeader.Flags & zfUtf8Name ? QString::fromUtf8(name) : QString::fromLatin1(name);
    QByteArray extra(Le16(fixed + 28), '\0');
    AStream.ReadBuffer(extra.data(), extra.size());
    const auto* p = reinterpret_cast<const std::uint8_t*>(extra.constData());
    for (qint64 i = 0; i + 4 <= extra.size();) {
      const std::uint16_t tag = Le16(p + i);
      const std::uint16_t length = Le16(p + i + 2);
      const qint64 body = i + 4;
      if (body + length > extra.size()) break;
      if (tag == 0x0001) {
        qint64 at = body;
        // The field has values only for sizes given as 0xFFFFFFFF in the fixed header, unpacked
        // before packed. If only CSize is so marked, its value is the first 8 bytes.
        for (qint64* size : {&AHeader.USize, &AHeader.CSize}) {
          if (*size != 0xFFFFFFFF) continue;
          if (at + 8 > body + length) break;
          *size = static_cast<qint64>(Le64(p + at));
          at += 8;
        }
      } else if (tag == 0x9901 && length >= 7) {
        // The AES body holds 2 bytes of version, 2 of vendor, 1 of key mode and 2 of method, so
        // the mode is at offset 4.
        AHeader.KeyMode = p[body + 4];
      }
      i = body + length;
    }
  } catch (const Exception&) {
    return false;
  }
  return true;
}

bool ReadCryptHeader(TStream& AStream, int& AKeyMode) {
  AKeyMode = 0;
  try {
    std::uint8_t magic[4] = {};
    const qint64 got = AStream.Read(magic, 4);
    // The mask leaves out bits 0, 3 and 4 of the last byte, which carry a flag and the key mode.
    // 0x52 passes, as 0x52 & 0xE6 is 0x42, the letter B, and its mode is (0x52 >> 3) & 3 = 2.
    if (got == 4 && magic[0] == 'K' && magic[1] == 'T' && magic[2] == 'E' && (magic[3] & 0xE6) == 'B') {
      AKeyMode = (magic[3] >> 3) & 3;
      // Bit 0: the time and attributes follow the magic.
      if (magic[3] & 1) AStream.SetPosition(10);
    } else {
      // Without the magic the whole file counts as data, so the bytes just read are given back.
      AStream.SetPosition(0);
    }
  } catch (const Exception&) {
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------------------
// Verification.

int OpenDestForVerify(const QString& ADestName, std::uint32_t AVerifyDelay, std::unique_ptr<TStream>& ADest,
                      QString& AMessage) {
  // A delay of 1 second makes pauses of 40 ms; the 26 attempts have 25 pauses between them, 1,000
  // ms in all.
  const int wait = static_cast<int>(AVerifyDelay * 1000 / 25);
  for (int attempt = 1; attempt <= kVerifyOpenAttempts; ++attempt) {
    try {
      ADest = std::make_unique<TExtFileStream>(ADestName, fmOpenRead | fmShareDenyNone);
      return 0;
    } catch (const Exception& e) {
      AMessage = e.Message();
    }
    // Only between attempts: the last failure ends the wait at once.
    if (attempt < kVerifyOpenAttempts) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
  }
  AMessage += QStringLiteral(" (") + QString::number(25 * wait) + QStringLiteral("ms)");
  return errVerifyOpen;
}

int TWinCopyThread::OpenDestForVerify(std::unique_ptr<TStream>& ADest) {
  QString message;
  const int result = sv::OpenDestForVerify(DestNameXL, FMaxWait, ADest, message);
  // Taken over only on failure: after a late success the text still holds the error of an earlier
  // attempt.
  if (result != 0) FSysErrMsg = message;
  return result;
}

int TWinCopyThread::VerifyResult(int AResult) {
  // An errReadSource met while reading back concerns the copy and not the source, so it becomes
  // errVerify.
  return AResult == 0 || AResult == errUserBreak ? AResult : errVerify;
}

// Reads the copy in full buffers until a short one marks the end, building the checksum afresh.
// 150,000 bytes with a 65,536-byte buffer come as 65,536, 65,536 and 18,928. FCrc and UTotal must
// still be those of the copy step.
int TWinCopyThread::VerifyPlainCopy() {
  std::unique_ptr<TStream> dest;
  if (const int result = OpenDestForVerify(dest)) return result;
  const std::uint32_t expected = FCrc;
  const qint64 expectedSize = UTotal;
  DoProgress(acVerify, false, -UTotal);
  std::uint32_t crc = 0;
  qint64 total = 0;
  qint64 got = 0;
  int result = 0;
  do {
    WaitGate();
    if (ReadBlock(*dest, Buffer(), FBufSize, got) != 0) return errVerify;
    total += got;
    DoProgress(acVerify, true, total);
    crc = CalcCrc32(crc, Buffer(), got);
    if (FUserBreak.load()) result = errUserBreak;
  } while (got == FBufSize && result == 0);
  // After a cancel the checksum may cover only part of the file, so nothing is compared.
  if (result == 0 && (crc != expected || total != expectedSize)) {
    FSysErrMsg = kDiffersText;
    result = errVerify;
  }
  return result;
}

int TWinCopyThread::InflateGzipBody(TStream& ASource, bool ASpeedLimit) {
  qint64 length = 0;
  try {
    // Needs the stream just behind the header; the last 8 bytes are the trailer, not deflated
    // data.
    length = ASource.Size() - ASource.Position() - 8;
  } catch (const Exception& e) {
    FSysErrMsg = e.Message();
    return errReadSource;
  }
  return DecompressData(ASource, nullptr, ASpeedLimit, length);
}

int TWinCopyThread::VerifyGzipFile() {
  std::unique_ptr<TStream> dest;
  if (const int result = OpenDestForVerify(dest)) return result;
  TGzipHeaderInfo header;
  if (const int result = ReadGzipHeader(*dest, header)) return result;
  const std::uint32_t written = FCrc;
  const qint64 writtenSize = UTotal;
  // Cleared after being kept aside, because unpacking builds its checksum and total in the same
  // members.
  FCrc = 0;
  UTotal = 0;
  if (FCrypting) {
    UTotal = writtenSize;
    return VerifyEncryptedData(*dest, header.CSize, header.KeyMode);
  }
  DoProgress(acVerify, false, -header.USize);
  if (const int result = VerifyResult(InflateGzipBody(*dest, true))) return result;
  std::uint32_t storedCrc = 0;
  try {
    std::uint8_t trailer[4];
    dest->SetPosition(dest->Size() - 8);
    dest->ReadBuffer(trailer, 4);
    storedCrc = Le32(trailer);
  } catch (const Exception& e) {
    FSysErrMsg = e.Message();
    return errVerify;
  }
  // The checksum of the data unpacked now must equal both the stored one and that of the copy
  // step. The latter also catches a file that agrees with its own trailer but holds other data.
  if (FCrc != written || FCrc != storedCrc || UTotal != writtenSize) {
    FSysErrMsg = kDiffersText;
    return errVerify;
  }
  return 0;
}

int TWinCopyThread::VerifyZipFile() {
  std::unique_ptr<TStream> dest;
  if (const int result = OpenDestForVerify(dest)) return result;
  TZipLocalHeader header;
  if (!ReadLocalFileHeader(*dest, header)) return 8;
  const qint64 writtenSize = UTotal;
  FCrc = 0;
  UTotal = 0;
  // Encrypted members are checked by their authentication code: the stored checksum is of no use
  // for fewer than 20 bytes, where ZipFile writes 0.
  if (header.KeyMode > 0 && FCrypting) {
    UTotal = writtenSize;
    return VerifyEncryptedData(*dest, header.CSize, header.KeyMode);
  }
  DoProgress(acVerify, false, -header.USize);
  // The packed size bounds the read, since the central directory follows the data.
  const int result = header.Method == 8 ? DecompressData(*dest, nullptr, true, header.CSize)
                                        : CopyData(*dest, nullptr, true, header.CSize);
  if (const int r = VerifyResult(result)) return r;
  if (FCrc != header.Crc || UTotal != header.USize) {
    FSysErrMsg = kDiffersText;
    return errVerify;
  }
  return 0;
}

int TWinCopyThread::VerifyEncryptedData(TStream& ADest, qint64 ALength, int AKeyMode) {
  DoProgress(acVerify, false, -ALength);
  // 0 keeps the mode already set. A new mode stays set in the encryption object, which belongs to
  // the caller.
  if (AKeyMode > 0) FCrypting->SetKeyMode(AKeyMode);
  const TOpResult r =
      FCrypting->DecryptStreamEx(ADest, nullptr, ALength, true, [this] { return GetUserBreak(); });
  if (r == orUserBreak) return errUserBreak;
  if (r != orOk) {
    FSysErrMsg = FCrypting->LastError();
    return errVerify;
  }
  return 0;
}

int TWinCopyThread::VerifyEncryptedCopy() {
  std::unique_ptr<TStream> dest;
  if (const int result = OpenDestForVerify(dest)) return result;
  int keyMode = 0;
  if (!ReadCryptHeader(*dest, keyMode)) return errStreamRead;
  qint64 length = 0;
  try {
    // Everything behind the header is encrypted data: a 1,000-byte file with a 10-byte header
    // gives 990.
    length = dest->Size() - dest->Position();
  } catch (const Exception& e) {
    FSysErrMsg = e.Message();
    return errVerify;
  }
  return VerifyEncryptedData(*dest, length, keyMode);
}

} // namespace sv
