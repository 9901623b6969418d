#pragma once
// Reading ahead for the zip writer when it is handed many files at once: while the current entry is written,
// worker threads read and pack the files that come next (deflated and, in an archive with a password,
// encrypted and authenticated: the entry data exactly as a member thread would write them), each into
// memory. When a file has its turn, the writer writes those data itself instead of packing the file,
// provided that the file is still the very one that was read (same file, size and last-write time). A file
// that could not be read ahead, failed, or changed since is packed at its turn as if there were no reading
// ahead, so that every failure is reported at that file's own turn with the message the writer gives
// without it.
//
// Memory stays bounded: only files up to kMaxFileSize are read ahead (larger ones are deflated on every
// core at their turn), at most kBudget bytes of sources are held or being packed at once, and at most a few
// files per worker wait ahead of the writer. The buffers of packed data and the workers' deflate states go
// back to a pool when they are done with, so that the next files reuse memory that is already mapped: fresh
// memory for every file costs page faults, and giving it back costs every core a flush of its address
// cache.

#include "foundation/AesLib.h"
#include "foundation/ParallelDeflate.h"
#include "platform/Event.h"
#include "platform/SourceIdentity.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QAbstractEventDispatcher;

namespace sv {

class TExtFileStream;

// Memory that the reading ahead of one writer keeps for its next files: buffers of packed data and the
// workers' deflate states. Shared by the reading ahead of every AddFiles call of the writer; it keeps at
// most kRetained bytes of buffers.
class TZipPackPool {
 public:
  static constexpr qint64 kRetained = qint64(64) << 20;

  // A buffer with room for at least `capacity` bytes where one is spare (its size is 0).
  TByteBuffer TakeBuffer(std::size_t capacity);
  void GiveBuffer(TByteBuffer buffer);
  std::unique_ptr<TWholeDeflater> TakeDeflater();
  void GiveDeflater(std::unique_ptr<TWholeDeflater> deflater);

 private:
  std::mutex FLock;
  std::vector<TByteBuffer> FBuffers;
  qint64 FRetained = 0; // capacity of FBuffers
  std::vector<std::unique_ptr<TWholeDeflater>> FDeflaters;
};

// The entry data of one file read ahead. The worker fills it in and then marks it done; the fields below
// may be read once Wait has returned true.
class TPackedAhead {
 public:
  TPackedAhead(QString path, qint64 size, std::shared_ptr<TZipPackPool> pool)
      : Path(std::move(path)), Size(size), FPool(std::move(pool)) {}
  // Gives the buffer of the data back to the pool.
  ~TPackedAhead();
  TPackedAhead(const TPackedAhead&) = delete;
  TPackedAhead& operator=(const TPackedAhead&) = delete;

  // Waits at most `timeoutMs` (negative: without limit) for the packing to end; true when it has.
  bool Wait(int timeoutMs) const { return FDone.WaitFor(timeoutMs); }
  // Wakes the event loop of `dispatcher` (the waiting thread's) when the packing ends, so that a wait that
  // processes messages goes on at once.
  void WakeWhenDone(QAbstractEventDispatcher* dispatcher) { FWake.store(dispatcher); }
  // Whether the data are whole, and were read from the file that `file` holds open now as it is now.
  bool Fits(TExtFileStream& file) const;

  const QString Path;
  const qint64 Size;     // of the source as it was listed, and as it was read when Ok
  bool Ok = false;       // the data are whole and the source did not change while it was read
  TByteBuffer Data;      // the entry data as they go into the archive
  std::uint32_t Crc = 0; // of the source's bytes
  TSourceIdentity Identity;

 private:
  friend class TZipReadAhead;
  void MarkDone();

  std::shared_ptr<TZipPackPool> FPool;
  TEvent FDone{false};
  std::atomic<QAbstractEventDispatcher*> FWake{nullptr};
};

class TZipReadAhead {
 public:
  static constexpr qint64 kMaxFileSize = qint64(16) << 20;
  static constexpr qint64 kBudget = qint64(64) << 20;

  struct TFile {
    QString Path;
    qint64 Size = 0;
  };

  // Starts reading `files` ahead in their order. `encryption` (may be nullptr: no password) is copied for
  // each worker; `bufferSize` is the writer's buffer size. `workers` 0 means the machine's cores. Memory
  // comes from `pool`, a pool of its own when nullptr.
  TZipReadAhead(std::vector<TFile> files, const TEncryption* encryption, int bufferSize, int workers = 0,
                std::shared_ptr<TZipPackPool> pool = nullptr);
  // Stops the workers (the file being packed is given up) and waits for them.
  ~TZipReadAhead();
  TZipReadAhead(const TZipReadAhead&) = delete;
  TZipReadAhead& operator=(const TZipReadAhead&) = delete;

  // Whether reading ahead is worth its threads for `count` files on this machine.
  static bool Worthwhile(std::size_t count);

  // The writer has come to file `index`: what was read ahead of the files before it is dropped, and the
  // packing of this file is handed over (nullptr when it is not read ahead; it may still be running).
  std::shared_ptr<TPackedAhead> Turn(std::size_t index);
  // Holds the workers before their next block and their next file, or lets them go on.
  void SetPaused(bool paused);
  // Stops reading ahead for good; files not yet read are packed at their turn.
  void Cancel();

 private:
  void Work(const TEncryption* encryption);
  // Whether file `index` is to be read ahead at all.
  bool Eligible(std::size_t index) const;
  void Pack(TPackedAhead& job, TEncryption* encryption);
  // Waits while paused: false once the reading ahead is stopped.
  bool Proceed();

  const std::vector<TFile> FFiles;
  const int FBufferSize;
  const std::shared_ptr<TZipPackPool> FPool;
  const std::size_t FMaxAhead; // files read ahead and not yet taken

  std::mutex FLock;
  std::condition_variable FChanged;
  std::size_t FNext = 0;    // the next file a worker looks at
  std::size_t FCurrent = 0; // the file the writer is at
  qint64 FReserved = 0;     // source bytes of the files read ahead and not yet taken
  std::map<std::size_t, std::shared_ptr<TPackedAhead>> FAhead;
  bool FPaused = false;
  bool FStop = false;
  std::vector<std::jthread> FWorkers;
};

} // namespace sv
