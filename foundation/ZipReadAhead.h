#pragma once
// Reading ahead for the zip writer when it is handed many files at once: while the current entry is written,
// worker threads read and pack the files that come next (deflated and, in an archive with a password,
// encrypted: the entry data exactly as a member thread would write them), each into memory. When a file has
// its turn, its member thread takes those data instead of packing the file itself, provided that the file
// is still the very one that was read (same file, size and last-write time). A file that could not be read
// ahead, failed, or changed since is packed at its turn as if there were no reading ahead, so that every
// failure is reported at that file's own turn with the message the writer gives without it.
//
// Memory stays bounded: only files up to kMaxFileSize are read ahead (larger ones are deflated on every
// core at their turn), at most kBudget bytes of sources are held or being packed at once, and at most a few
// files per worker wait ahead of the writer.

#include "foundation/AesLib.h"
#include "platform/Event.h"
#include "platform/SourceIdentity.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sv {

class TZipWriteThread;

// The entry data of one file read ahead. The worker fills it in and then marks it done; the fields below
// may be read once Wait has returned true.
class TPackedAhead {
 public:
  TPackedAhead(QString path, qint64 size) : Path(std::move(path)), Size(size) {}

  // Waits at most `timeoutMs` (negative: without limit) for the packing to end; true when it has.
  bool Wait(int timeoutMs) const { return FDone.WaitFor(timeoutMs); }

  const QString Path;
  const qint64 Size;     // of the source as it was listed, and as it was read when Ok
  bool Ok = false;       // the data are whole and the source did not change while it was read
  QByteArray Data;       // the entry data as they go into the archive
  std::uint32_t Crc = 0; // of the source's bytes
  TSourceIdentity Identity;

 private:
  friend class TZipReadAhead;
  void MarkDone() { FDone.SetEvent(); }

  TEvent FDone{false};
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
  // each worker; `bufferSize` is the writer's buffer size. `workers` 0 means the machine's cores.
  TZipReadAhead(std::vector<TFile> files, const TEncryption* encryption, int bufferSize, int workers = 0);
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

  const std::vector<TFile> FFiles;
  const int FBufferSize;
  const std::size_t FMaxAhead; // files read ahead and not yet taken

  std::mutex FLock;
  std::condition_variable FChanged;
  std::size_t FNext = 0;    // the next file a worker looks at
  std::size_t FCurrent = 0; // the file the writer is at
  qint64 FReserved = 0;     // source bytes of the files read ahead and not yet taken
  std::map<std::size_t, std::shared_ptr<TPackedAhead>> FAhead;
  std::vector<TZipWriteThread*> FRunning; // packing now, for pause and cancel
  bool FPaused = false;
  bool FStop = false;
  std::vector<std::jthread> FWorkers;
};

} // namespace sv
