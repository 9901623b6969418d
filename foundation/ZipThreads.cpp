/*
 * Packs, checks and copies zip entries on worker threads while the calling thread waits in
 * WaitForZipThread. The wait arms a TZipThreadEnd, starts the thread and loops until it is done;
 * the thread runs its step, records the result and signals that end last. Packing and checking
 * both reach the archive through sDest, a wrapper that does not own the stream and notes the first
 * write failure in FDestWriteError. ZipMember uses that code to tell a full archive from other
 * failures.
 */
#include "foundation/ZipThreads.h"

#include "foundation/FileUtils.h"
#include "platform/WinError.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace sv {

namespace {

// The archive (or holding) stream as a thread's destination: the stream stays its owner's, and a write it
// refuses is noted (with its Windows code) before the failure goes on.
class TBorrowedStream : public TStream {
 public:
  TBorrowedStream(TStream& inner, int& writeError) : FInner(inner), FWriteError(writeError) {}

  qint64 Read(void* buffer, qint64 count) override { return FInner.Read(buffer, count); }
  qint64 Write(const void* buffer, qint64 count) override {
    try {
      const qint64 done = FInner.Write(buffer, count);
      // A short write raises nothing, so it is noted here as a full disk; the caller still gets
      // the true count.
      if (done < count) Note(ERROR_DISK_FULL);
      return done;
    } catch (const EInOutError& e) {
      // A code of 0 would leave FWriteError looking as if no write had failed, so a general write
      // fault takes its place.
      Note(e.ErrorCode() != 0 ? e.ErrorCode() : ERROR_WRITE_FAULT);
      throw;
    } catch (...) {
      Note(ERROR_WRITE_FAULT);
      throw;
    }
  }
  qint64 Seek(qint64 offset, TSeekOrigin origin) override { return FInner.Seek(offset, origin); }
  qint64 Size() override { return FInner.Size(); }
  void SetSize(qint64 newSize) override { FInner.SetSize(newSize); }

 private:
  void Note(int code) {
    // The first failure is kept, since later ones may only follow from it.
    if (FWriteError == 0) FWriteError = code;
  }

  TStream& FInner;
  int& FWriteError;
};

} // namespace

// ---------------------------------------------------------------------------------------------------------

std::uint32_t ZipBufferSize(qint64 dataSize, int bufferSize) {
  // The extra byte lets a small entry end in one short read: 10000 bytes get a buffer of 10001, so
  // the first block is already not full. An empty entry gets 4096. bufferSize must be at least
  // 4096, as std::clamp needs ordered bounds.
  return static_cast<std::uint32_t>(std::clamp<qint64>(dataSize + 1, 4096, bufferSize));
}

// Must run in the waiting thread, whose dispatcher it takes, and before the worker starts: a later
// reset could wipe out the worker's signal.
void TZipThreadEnd::Arm() {
  FEnded.ResetEvent();
  FDispatcher = QAbstractEventDispatcher::instance();
}

void TZipThreadEnd::Signal() {
  // Copied first, so that no member is read once the event has let the waiter go on.
  QAbstractEventDispatcher* const dispatcher = FDispatcher;
  FEnded.SetEvent();
  if (dispatcher) dispatcher->wakeUp();
}

// Gives true when the thread is done and false as soon as onTimeout returns true. In the second
// case the thread is not stopped here and may still be running.
bool WaitForZipThread(TCopyThreadBase& thread, TZipThreadEnd& end, const TTimeOutEvent& onTimeout) {
  end.Arm();
  thread.Start();
  const QCoreApplication* const app = QCoreApplication::instance();
  // Messages are processed only in the application's own thread; any other caller sleeps on the
  // event, 10 ms at a time.
  const bool pump =
      app && QThread::currentThread() == app->thread() && QAbstractEventDispatcher::instance() != nullptr;
  // The tick wakes the message loop for the time-out question; the worker's end and its progress reports
  // wake it at once.
  QTimer tick;
  if (pump) tick.start(10);
  QElapsedTimer sinceAsked;
  sinceAsked.start();
  while (!thread.Done()) {
    if (pump)
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    else
      end.Wait(10);
    // Asked again after the wait, so that a thread that has just ended is not given up by the
    // time-out question.
    if (thread.Done()) break;
    if (onTimeout && sinceAsked.elapsed() >= 10) {
      sinceAsked.restart();
      if (onTimeout()) return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------------------

TZipThread::TZipThread(const QString& ASourceName, TEncryption* AEncryption, TStream* ZStream, bool ACompress,
                       bool ASpeedLimit, std::uint32_t ABufSize, TFileProgressEvent AOnProgress)
    : TGZipThread(ASourceName, {}, AEncryption, ABufSize), FSpeedLimit(ASpeedLimit) {
  FCompress = ACompress;
  FErrFlag = etZip;
  SetOnProgress(std::move(AOnProgress));
  // A null ZStream leaves sDest empty, which ZipMember takes as a pass that only reads. Otherwise
  // the stream must outlive this thread.
  if (ZStream) sDest = std::make_unique<TBorrowedStream>(*ZStream, FDestWriteError);
}

TZipThread::~TZipThread() {
  Shutdown();
}

void TZipThread::Execute() {
  Finish(RunGuarded([this] { return Step(); }, errWriteDest));
  FEnd.Signal();
}

// ---------------------------------------------------------------------------------------------------------

TZipWriteThread::TZipWriteThread(const QString& AFileName, TEncryption* AEncryption, TStream* ZStream,
                                 bool ACompress, bool ASpeedLimit, std::uint32_t ABufSize,
                                 TFileProgressEvent AOnProgress)
    : TZipThread(AFileName, AEncryption, ZStream, ACompress, ASpeedLimit, ABufSize, std::move(AOnProgress)) {}

TZipWriteThread::TZipWriteThread(std::unique_ptr<TStream> ASource, TEncryption* AEncryption, TStream* ZStream,
                                 bool ACompress, bool ASpeedLimit, std::uint32_t ABufSize,
                                 TFileProgressEvent AOnProgress)
    : TZipThread({}, AEncryption, ZStream, ACompress, ASpeedLimit, ABufSize, std::move(AOnProgress)) {
  sSource = std::move(ASource);
}

// Shutdown is called here as well as in the base: when the base destructor runs, the members of
// this class are gone and virtual calls no longer reach it.
TZipWriteThread::~TZipWriteThread() {
  Shutdown();
}

int TZipWriteThread::ZipMember() {
  // A file name takes precedence over a stream handed in.
  if (!SourceName.isEmpty()) {
    if (const int code = OpenSource(); code != 0) return code;
  } else if (!sSource) {
    return errNoZipSource;
  } else {
    NoteSourceStream();
  }
  int result = 0;
  if (sDest) {
    result = PackStream(*sSource, FCompress);
    // The encryption reports every failure alike; one of the archive itself is a write failure, so that the
    // writer can tell a full archive from a broken source.
    if (result == errEncrypt && FDestWriteError != 0)
      result = FDestWriteError == ERROR_DISK_FULL || FDestWriteError == ERROR_HANDLE_DISK_FULL ? errDiskFull
                                                                                               : errWriteDest;
  } else {
    // Counts from the present position: a source of 1000 bytes standing at 200 gives 800 to read.
    const qint64 size = sSource->Size() - sSource->Position();
    DoProgress(acPrepare, false, -size);
    result = CopyData(*sSource, nullptr, false, size);
    if (result == 0) result = CheckSourceRead(*sSource, size);
  }
  // Lets go of the source now, not when the thread object is destroyed.
  sSource.reset();
  return result;
}

// ---------------------------------------------------------------------------------------------------------

TZipVerifyThread::TZipVerifyThread(TEncryption* AEncryption, std::uint32_t ACrc, TStream& ZStream,
                                   qint64 ALength, qint64 USize, bool ACompress, bool ASpeedLimit,
                                   std::uint32_t ABufSize, TFileProgressEvent AOnProgress)
    : TZipThread({}, AEncryption, &ZStream, ACompress, ASpeedLimit, ABufSize, std::move(AOnProgress)),
      FLength(ALength), FSize(USize) {
  FCrc = ACrc;
}

TZipVerifyThread::~TZipVerifyThread() {
  Shutdown();
}

int TZipVerifyThread::VerifyMember() {
  // FCrc comes in holding the expected value and then becomes the running sum, so it is saved
  // before it is cleared.
  const std::uint32_t expected = FCrc;
  FCrc = 0;
  if (FCrypting) {
    // The authentication code covers every stored byte; the plain data are not looked at.
    DoProgress(acVerify, false, -FLength);
    const TOpResult checked =
        FCrypting->DecryptStreamEx(*sDest, nullptr, FLength, true, [this] { return GetUserBreak(); });
    if (checked == orUserBreak) return errUserBreak;
    if (checked != orOk) {
      FSysErrMsg = FCrypting->LastError();
      return errVerify;
    }
    return 0;
  }
  DoProgress(acVerify, false, -FSize);
  // Either branch must leave the CRC and byte count of the plain data in FCrc and UTotal for the
  // comparison below.
  const int result = FCompress ? InflateMember() : CopyData(*sDest, nullptr, true, FLength);
  if (result != 0) return result;
  if (FCrc != expected || UTotal != FSize) {
    FSysErrMsg = SafeFormat(QStringLiteral("The entry gives %d bytes with CRC %.8X instead of %d bytes with "
                                           "CRC %.8X"),
                            {UTotal, qint64(FCrc), FSize, qint64(expected)});
    return errVerify;
  }
  return 0;
}

// Inflates the entry's deflate data. They are whole only when inflate reached their end (a stream cut short
// can still give the right CRC: its last byte may hold no more than the end marker) and that end lies exactly
// at the stored length: anything else is damaged entry data, 268.
int TZipVerifyThread::InflateMember() {
  const qint64 start = sDest->Position();
  try {
    // Negative window bits select raw deflate data without a zlib header, the form zip entries
    // use.
    TZDecompressionStream unzip(*sDest, FLength, -15);
    qint64 got = 0;
    do {
      WaitGate();
      if (ReadBlock(unzip, Buffer(), FBufSize, got) != 0) return errVerify;
      FCrc = CalcCrc32(FCrc, Buffer(), got);
      UTotal += got;
      DoProgress(acUnCompress, true, UTotal);
      if (FUserBreak.load()) return errUserBreak;
    } while (got == FBufSize);
    // Relies on the inflater leaving sDest just behind the last deflate byte: with FLength 500 and
    // an end marker at 480, used is 480 and the entry is refused.
    const qint64 used = sDest->Position() - start;
    if (!unzip.StreamEnd() || used != FLength) {
      FSysErrMsg = unzip.StreamEnd() ? SafeFormat(QStringLiteral("The deflate data end after %d of %d bytes"),
                                                  {used, FLength})
                                     : QStringLiteral("The deflate data end before their end marker");
      return errVerify;
    }
  } catch (const Exception& e) { // the inflater could not be set up
    FSysErrMsg = e.Message();
    return errVerify;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------------------

TZipCopyThread::~TZipCopyThread() {
  Shutdown();
}

// Adds the signal after the inherited copy, so that WaitForZipThread can wait for this thread too.
void TZipCopyThread::Execute() {
  TCopyStreamThread::Execute();
  FEnd.Signal();
}

} // namespace sv
