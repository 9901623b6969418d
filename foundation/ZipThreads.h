#pragma once
// The worker threads of the zip writer. A member thread reads one file or stream and writes its entry data
// (deflated and/or WinZip AES encrypted) into the archive or into a holding stream; a verify thread reads one
// entry's data back and checks it. Each serves one entry: the writer starts it, waits for it with
// WaitForZipThread while the window thread keeps processing its messages, reads ErrorCode, SysErrorMsg, Crc,
// UncompressedTotal and CompressedTotal, and frees it.
//
// Outcomes are copy error numbers with the zip operation (0x4000): 257 (no holding file), 258 (the source
// cannot be opened), 260 (reading failed or the length is not what it should be), 261 or 263 (writing the
// archive failed; 263 for a full disk), 266 (encryption failed), 268 (the entry does not check out), 274 (no
// source at all) and 128 (cancelled).
//
// The archive or holding stream handed to a thread stays the caller's and must outlive the thread; a source
// stream handed to a member thread becomes the thread's and is freed at the end of its run, whatever the
// outcome. The encryption object stays the caller's as well.

#include "foundation/ExtFileTools.h"
#include "platform/Event.h"

#include <memory>

class QAbstractEventDispatcher;

namespace sv {

// The buffer of a member or verify thread for `dataSize` bytes: the writer's `bufferSize`, less for small
// entries (an archive of many small files would otherwise spend its time on setting up buffers).
std::uint32_t ZipBufferSize(qint64 dataSize, int bufferSize);

// Lets a waiting owner go on as soon as a worker ends, instead of at its next tick.
class TZipThreadEnd {
 public:
  // Notes the event dispatcher of the calling (owner's) thread; call before the worker starts.
  void Arm();
  // Called by the worker as its very last action.
  void Signal();
  // Waits at most `timeoutMs` for Signal; true when it came.
  bool Wait(int timeoutMs) const { return FEnded.WaitFor(timeoutMs); }

 private:
  TEvent FEnded{false};
  QAbstractEventDispatcher* FDispatcher = nullptr;
};

// The common ground of the member and the verify thread.
class TZipThread : public TGZipThread {
 public:
  ~TZipThread() override;

  TZipThreadEnd& EndSignal() { return FEnd; }

 protected:
  TZipThread(const QString& ASourceName, TEncryption* AEncryption, TStream* ZStream, bool ACompress,
             bool ASpeedLimit, std::uint32_t ABufSize, TFileProgressEvent AOnProgress);

  // Runs Step, ends in Finish whatever is thrown, and wakes the owner.
  void Execute() final;
  virtual int Step() = 0;

  bool FSpeedLimit;
  // The Windows code of the first write that ZStream refused (raised or took short), 0 while none did.
  int FDestWriteError = 0;

 private:
  TZipThreadEnd FEnd;
};

// Reads one file or stream and writes its entry data into ZStream (or, with ZStream nullptr, only reads it
// for its CRC-32 and size). Compression with an encryption object deflates first and encrypts the deflate
// data; an empty source is never deflated.
class TZipWriteThread : public TZipThread {
 public:
  TZipWriteThread(const QString& AFileName, TEncryption* AEncryption, TStream* ZStream, bool ACompress,
                  bool ASpeedLimit, std::uint32_t ABufSize, TFileProgressEvent AOnProgress);
  // The data come from the rest of ASource, which the thread frees at the end of its run.
  TZipWriteThread(std::unique_ptr<TStream> ASource, TEncryption* AEncryption, TStream* ZStream,
                  bool ACompress, bool ASpeedLimit, std::uint32_t ABufSize, TFileProgressEvent AOnProgress);
  ~TZipWriteThread() override;

 protected:
  int Step() override { return ZipMember(); }

 private:
  int ZipMember();
};

// Reads ALength bytes of entry data from the position of ZStream and checks them. An encrypted entry (with an
// encryption object) is checked by its password verifier and authentication code; a plain one is inflated
// (ACompress) or read as it is, and must give USize bytes with the CRC-32 ACrc; deflate data must reach
// their end marker exactly at ALength. Damaged or short data give 268, except a stored entry whose stream
// ends early, which gives 260.
class TZipVerifyThread : public TZipThread {
 public:
  TZipVerifyThread(TEncryption* AEncryption, std::uint32_t ACrc, TStream& ZStream, qint64 ALength,
                   qint64 USize, bool ACompress, bool ASpeedLimit, std::uint32_t ABufSize,
                   TFileProgressEvent AOnProgress);
  ~TZipVerifyThread() override;

 protected:
  int Step() override { return VerifyMember(); }

 private:
  int VerifyMember();
  int InflateMember();

  qint64 FLength;
  qint64 FSize;
};

// Copies a length of one stream into another for the zip writer's segment copies; the streams stay the
// caller's.
class TZipCopyThread : public TCopyStreamThread {
 public:
  using TCopyStreamThread::TCopyStreamThread;
  ~TZipCopyThread() override;

  TZipThreadEnd& EndSignal() { return FEnd; }

 protected:
  void Execute() override;

 private:
  TZipThreadEnd FEnd;
};

// Starts `thread` and waits until it is done: in the window thread it processes the application's messages
// meanwhile (the worker's progress reports need them), elsewhere it just waits. Every 10 ms `onTimeout` (when
// set) is asked whether to stop waiting; false is returned when it said so before the thread was done.
bool WaitForZipThread(TCopyThreadBase& thread, TZipThreadEnd& end, const TTimeOutEvent& onTimeout);

} // namespace sv
