#pragma once
// The copy threads of the file engine. A copy thread copies one file (or a length of one stream) in a worker
// thread while the window thread stays responsive: the owner starts it, loops (process window messages, sleep
// a moment) until Done, then reads ErrorCode and SysErrorMsg and frees it. A thread never raises to its
// owner: every run ends in Finish, whatever is thrown on the way, and the outcome is a copy error number
// (CBFunctions.h): the step result with the thread's operation bits.
//
// Progress reaches the OnProgress handler in the window thread, while the worker waits for it. The handler
// must therefore never wait for the copy thread. A thread can be paused (it stands before its next block, or
// before its end) and cancelled (it stops after the current block with 128). Freeing a thread that still
// runs, is paused or waits for the window thread cancels it and waits for its end; that never hangs.
//
// A copy never truncates an existing target before it has succeeded: the data go into a temporary file beside
// the target, which takes the target's name only once everything has been written (and, when it replaces a
// file, is on the disk); a failed copy deletes it.
//
// Classes that derive from a copy thread and add members must call Shutdown() first in their destructor.

#include "foundation/AesLib.h"
#include "foundation/CBFunctions.h"
#include "foundation/FileErrors.h"
#include "foundation/FileUtils.h"
#include "foundation/IStreamApi.h"
#include "foundation/ZLibEx.h"
#include "platform/Event.h"
#include "platform/Exceptions.h"
#include "platform/SourceIdentity.h"
#include "platform/Streams.h"
#include "platform/Thread.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace sv {

// Creation flags of a destination file: sequential access (the default), and write-through, which makes the
// copy reach the disk before the file is closed.
inline constexpr std::uint32_t FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;
inline constexpr std::uint32_t FILE_FLAG_WRITE_THROUGH = 0x80000000;

// The buffer size of a copy thread when the owner names none.
inline constexpr std::uint32_t kDefaultCopyBufSize = 0x80000;

// SystemErrorText (FileErrors.h) of the calling thread's errno.
QString LastErrorText();
// Continues a CRC-32 (the one of gzip and zip) over `Length` bytes; the CRC of nothing is 0.
std::uint32_t CalcCrc32(std::uint32_t Crc, const void* Buffer, qint64 Length);

// A write to a destination file failed; ErrorCode() is the Windows code (ERROR_DISK_FULL for a full disk),
// the message its SystemErrorText.
class EWriteFileStreamError : public EInOutError {
 public:
  explicit EWriteFileStreamError(int ECode);
};

// A destination file, open for writing only, that raises EWriteFileStreamError on every failed write.
class TWriteFileStream : public THandleStream {
 public:
  // Creates the file: with Overwrite an existing one is truncated, else an existing file fails
  // (ERROR_FILE_EXISTS). WriteMode holds the FILE_FLAG_ bits above. Linux has no share modes: ShareMode is
  // accepted and ignored. Raises EWriteFileStreamError when the file cannot be created.
  TWriteFileStream(const QString& AFileName, bool Overwrite, std::uint32_t WriteMode,
                   std::uint16_t ShareMode = 0);
  // Takes over a descriptor open for writing.
  TWriteFileStream(int AHandle, std::uint32_t WriteMode);
  ~TWriteFileStream() override;

  qint64 Write(const void* Buffer, qint64 Count) override;

  // Makes everything written so far durable (fsync).
  int Flush();
  // Closes the file (after Flush in write-through mode) and gives the code of a failure; a second call gives
  // 0.
  int Close();

 private:
  std::uint32_t FWriteMode;
};

// The stream of a zip file: a file stream opened by name and mode (FileUtils.h) whose failed writes raise
// EWriteFileStreamError with the Windows code, so that the zip writer can tell a full disk.
class TZipStream : public TExtFileStream {
 public:
  TZipStream(const QString& AFileName, std::uint16_t AMode, unsigned ARights = 0);

  using TExtFileStream::Write;
  qint64 Write(const void* Buffer, qint64 Count) override;
};

// Common ground of the two thread classes below: the pause gate, the progress call into the window thread
// and the results the owner reads once Done.
class TCopyThreadBase : public TThread {
 public:
  ~TCopyThreadBase() override;

  void SetOnProgress(TFileProgressEvent AHandler) { FOnProgress = std::move(AHandler); }
  // True stops the thread before its next block; false lets it go on. Nothing happens once it is done.
  void SetPaused(bool AValue);
  bool Paused() const { return FPaused.load(); }
  // The run has ended; the results below may be read.
  bool Done() const { return FDone.load(std::memory_order_acquire); }
  int ErrorCode() const { return FError; }
  const QString& SysErrorMsg() const { return FSysErrMsg; }

 protected:
  TCopyThreadBase();

  // Cancels, opens the gate and waits for the end of the run; for the destructors of derived classes.
  void Shutdown();
  // Waits while the thread is paused.
  void WaitGate() { FEvent.WaitFor(); }
  // Reports progress through the window thread (nothing without a handler).
  virtual void DoProgress(TFileAction AAction, bool ASpeedLimit, qint64 ACount);
  // Marks the run as ended; Execute returns right after.
  void SetDone() { FDone.store(true, std::memory_order_release); }
  // Runs a thread's step and gives its outcome. Steps report their own failures; whatever they throw all the
  // same becomes `AFailure` with the exception's text, so that every run still ends in Finish and Done.
  int RunGuarded(const std::function<int()>& AStep, int AFailure);

  TFileProgressEvent FOnProgress;
  std::atomic<bool> FUserBreak{false};
  std::atomic<bool> FPaused{false};
  TEvent FEvent{true};
  int FError = 0;
  QString FSysErrMsg;
  TFileAction FAction = acNone;
  qint64 FCount = 0;
  bool FEnableSpLimit = false;

 private:
  std::atomic<bool> FDone{false};
};

// Copies ALength bytes from one stream into another. The streams stay the caller's. The outcome is 4 (the
// source gave fewer bytes than asked, or raised), 5 (writing raised) or 7 (the destination took fewer bytes),
// each with 0x1000 added.
class TCopyStreamThread : public TCopyThreadBase {
 public:
  TCopyStreamThread(TStream& ASource, TStream& ADest, qint64 ALength, bool ASpeedLimit,
                    std::uint32_t ABufSize = kDefaultCopyBufSize);
  ~TCopyStreamThread() override;

  qint64 Total() const { return FTotal; }

 protected:
  void Execute() override;

 private:
  int CopyStream();
  void Finish(int AError);

  qint64 FLength;
  qint64 FTotal = 0;
  bool FSpeedLimit;
  std::uint32_t FBufSize;
  std::vector<char> FBuffer;
  TStream& sSource;
  TStream& sDest;
};

class TEncryption;
class TGZipThread;

// The base of every file copy thread: a plain copy of SourceName to DestName, followed by the named streams,
// permissions, time stamps and attributes as asked; it also holds the data loops (copy, deflate, inflate)
// of the gzip and zip threads.
class TCopyThread : public TCopyThreadBase {
 public:
  TCopyThread(const QString& ASourceName, const QString& ADestName,
              std::uint32_t ABufSize = kDefaultCopyBufSize);
  ~TCopyThread() override;

  // Stops the running data loop after its current block (128).
  virtual void CancelThread();

  // Replace invalid or future time stamps by the current time when setting them.
  void SetCheckTime(bool v) { FCheckTime = v; }
  void SetCopyAttr(bool v) { FCopyAttr = v; }
  void SetCopyCreationTime(bool v) { FCopyCrTm = v; }
  void SetCopyPermissions(bool v) { FCopyAcl = v; }
  void SetCopyStorage(bool v) { FCopyStorage = v; }
  void SetCopyAltStreams(bool v) { FCopyAltStreams = v; }
  void SetCopyTimeStamp(bool v) { FCopyTimeStamp = v; }
  void SetVerifyDelay(std::uint32_t seconds) { FMaxWait = seconds; }
  void SetShellCopy(TShellCopyModes v) { FShellCopy = v; }
  void SetOverwrite(bool v) { FOverwrite = v; }
  // The caller has just found nothing under DestName, so the next copy does not look again: a file that
  // appears there meanwhile is replaced or kept as SetOverwrite says.
  void SetNewTarget(bool v) { FNewTarget = v; }
  void SetResetArchiveBit(bool v) { FResetArchive = v; }
  // The folder for temporary files: the given one when it exists, else (and by default) the user's temporary
  // folder, which is looked up only when a run needs it.
  void SetTempDir(const QString& ADir);
  // Makes the copy reach the disk before the destination is closed.
  void SetNoWriteCache(bool v) {
    FWriteMode = v ? FILE_FLAG_WRITE_THROUGH | FILE_FLAG_SEQUENTIAL_SCAN : FILE_FLAG_SEQUENTIAL_SCAN;
  }
  void SetOnProgress(TFileProgressEvent AHandler);
  // The threads that deflate a large source: 0 (the default) for the machine's cores. The data written do not
  // depend on it.
  void SetDeflateThreads(int AThreads) { FDeflateThreads = AThreads; }

  QString TempDir() const;
  int ErrorType() const { return FErrFlag; }
  // Compressed size in per mille of the uncompressed size; 1000 without compression or for an empty source.
  int Ratio() const { return FRatio; }
  std::uint32_t Crc() const { return FCrc; }
  qint64 UncompressedTotal() const { return UTotal; }
  qint64 CompressedTotal() const { return CTotal; }
  // The source as it was opened (see SourceIdentity.h): a second pass over it checks against this.
  const TSourceIdentity& SourceIdentity() const { return FSourceIdentity; }
  // For a source stream opened by the owner: the state it noted at the open, which the run checks after the
  // last byte (without it the run notes the stream's file when it starts).
  void SetSourceIdentity(const TSourceIdentity& AIdentity) { FSourceIdentity = AIdentity; }

 protected:
  // A plain copy, or with scmCopy in ShellCopy a whole-file copy with a verifying read of the source.
  void Execute() override;
  // The end of every run: waits on the gate, sets Ratio, SysErrorMsg and ErrorCode, and marks the run done.
  virtual void Finish(int AError);

  // Stores a failing OS code for Finish's message; false for 0.
  bool CheckSysError(int Code);
  bool GetUserBreak() const { return FUserBreak.load(); }

  // The steps of a run; each returns 0 or a step result of CBFunctions.h.
  //
  // OpenSource opens SourceName for reading into sSource and notes its identity (258 with the system text
  // when it cannot);
  // OpenStreams opens the source and creates the destination under a temporary name beside DestName;
  // FinishCopy closes both, carries the properties over and gives the copy its name; a run that fails
  // deletes the temporary file in Finish. A thread whose source is no file overrides OpenStreams: it sets
  // sSource itself and calls OpenDest, which creates the temporary destination with the permission bits
  // `mode` (less the umask) unless the source stream is a file.
  int OpenSource();
  virtual int OpenStreams();
  int OpenDest(unsigned mode = 0600);
  int FinishCopy(bool ACopyStorage, bool ACopyAltStreams, std::uint32_t AAttr,
                 const TFileTimestamps& ATimeStamps, bool ACopyAcl);
  int FinishCopy(bool ACopyStorage, bool ACopyAltStreams, bool ACopyAcl);
  int CopyStorageProps();
  int PlainCopy();
  int ShellCopyFile();
  // Frees the source and the destination stream (closing them; failures are not reported).
  void ReleaseStreams();
  int CopyData(TStream& ASource, TStream* ADest, bool ASpeedLimit, qint64 ACount);
  int CompressData(TStream& ASource, TStream& ADest, bool ASpeedLimit);
  int DecompressData(TStream& ASource, TStream* ADest, bool ASpeedLimit, qint64 ALength);

  // After the last byte of sSource was read: 260 with ERROR_SOURCE_CHANGED when the source is no longer the
  // file, size and last-write time noted at its open. ABytesRead (when 0 or more) is what the run read of a
  // whole file, which must be its size. A source without a noted identity (a stream of no file) passes.
  int CheckSource(qint64 ABytesRead = -1);
  // Notes the identity of a source stream that is an open file, unless one was noted already.
  void NoteSourceStream();

  // Reads up to `count` bytes, fewer only at the end of the source; 260 with the message on failure.
  int ReadBlock(TStream& ASource, char* ABuffer, qint64 ACount, qint64& AGot);
  // Runs a read of the source: whatever it raises gives 260 with its message, as in ReadBlock.
  int GuardedRead(const std::function<void()>& ARead);
  // Writes `count` bytes; a full disk gives 263, another failure 261, each with the message.
  int WriteBlock(TStream& ADest, const char* ABuffer, qint64 ACount);

  // Flags.
  bool FCheckTime = true;
  TShellCopyModes FShellCopy;
  bool FCompress = false;
  int FSysError = 0;
  int FErrFlag = etCopy;
  QString SourceName;
  QString DestName;
  QString SourceNameXL;
  QString DestNameXL;
  QString fTmpDir; // empty: the user's temporary folder
  // The buffer of FBufSize bytes the data loops read into, made at its first use: a copy that the kernel
  // makes needs none.
  char* Buffer();
  std::unique_ptr<TStream> sSource;
  std::unique_ptr<TStream> sDest;
  std::uint32_t FMaxWait = 5;
  std::uint32_t FWriteMode = FILE_FLAG_SEQUENTIAL_SCAN;
  std::uint32_t FBufSize;
  bool FCopyTimeStamp = true;
  bool FCopyAttr = true;
  bool FResetArchive = false;
  bool FCopyCrTm = false;
  bool FCopyStorage = false;
  bool FCopyAltStreams = false;
  bool FCopyAcl = false;
  bool FOverwrite = false;
  bool FVerify = false;
  TZCompressionLevel FCompLevel = zcDefault;
  int FDeflateThreads = 0;
  std::uint32_t FCrc = 0;
  qint64 UTotal = 0;
  qint64 CTotal = 0;
  int FRatio = -1;
  TEncryption* FCrypting = nullptr;
  TFileData SourceFileData;
  TSourceIdentity FSourceIdentity;

 private:
  // Deletes the temporary destination of a run that did not reach its end.
  void DiscardTempDest();

  std::unique_ptr<char[]> FBuffer;
  QString FTempDest;        // the destination's temporary name while a copy runs
  QString FFinalDest;       // the name it takes (DestName, or the file a link of that name leads to)
  bool FKernelCopy = false; // PlainCopy without verification: the data need not pass through the buffer
  bool FReplacing = false;  // the copy replaces an existing file
  bool FNewTarget = false;  // see SetNewTarget
};

// Sources above this size are deflated into a temporary file before they are encrypted, smaller ones in
// memory (the authentication code of an encrypted entry follows the data, so encryption is a second pass).
inline constexpr qint64 kMaxMemoryHolding = 52428800;

// Stores a file as a gzip file of one member, optionally encrypted (WinZip AES over the deflate data).
//
// The member: 1F 8B 08, FLG (0x04 extra field, +0x08 a name, +0x20 encrypted), MTIME (the source's last
// write, Unix time), XFL 0, OS (0: the name in Latin-1, 11: in UTF-8), XLEN (20, or 26 encrypted); the size
// sub-field 01 00 10 00 with the compressed and the uncompressed size (8 bytes each, filled in after the
// data); an encrypted member adds "KT" 02 00 and the key mode (2 bytes); the name with a closing zero; the
// raw deflate data (encrypted: salt, verifier, AES-CTR data, authentication code); CRC-32 (0 encrypted) and
// the uncompressed size modulo 2^32.
//
// The encrypted plain copy (EncryptedCopy, for the device and watchdog threads): "KTE", the letter 0x43 +
// 8 * key mode, the source's last-write time (Unix time, 4 bytes), its attributes (2 bytes), then the WinZip
// AES entry over the contents as they are.
class TGZipThread : public TCopyThread {
 public:
  // AEncryption (may be nullptr) stays the caller's; it is paused with the thread and detached when the
  // thread is freed.
  TGZipThread(const QString& ASourceName, const QString& ADestName, TEncryption* AEncryption,
              std::uint32_t ABufSize = kDefaultCopyBufSize);
  ~TGZipThread() override;

  const QString& Filename() const { return FName; }
  void SetFilename(const QString& AName) { FName = AName; }
  TZCompressionLevel CompressionLevel() const { return FCompLevel; }
  void SetCompressionLevel(TZCompressionLevel ALevel) { FCompLevel = ALevel; }

 protected:
  void Execute() override;

  // KeyMode -1: not encrypted.
  int WriteGzipHeader(TStream& Dest, const QString& Name, int KeyMode, std::uint32_t MTime);
  int WriteGzipTrailer(TStream& Dest, std::uint32_t Crc);
  int GZipFile();
  // One zip entry's data from ASource into sDest: deflated and/or encrypted; CTotal gets its stored size.
  int PackStream(TStream& ASource, bool ACompress);
  // The encrypted plain copy of SourceName to DestName.
  int EncryptedCopy();
  // After the last byte of ASource (ASize bytes from where the run began) was read: 260 when the run read
  // another count, or the source file changed (CheckSource).
  int CheckSourceRead(TStream& ASource, qint64 ASize);

  QString FName;

 private:
  // Deflates ASource (from its position) and encrypts the deflate data into ADest.
  int CompressEncrypted(TStream& ASource, TStream& ADest, qint64 ASize);
  int EncryptResult(TOpResult AResult);
};

} // namespace sv
