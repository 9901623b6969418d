#pragma once
// Watching a directory tree for changed files. A TDirectoryWatch belongs to the window thread and raises its
// events there; its TDirWatchThread waits for the tree's changes and hands them over as queued calls that
// carry the changes by value. Changes still on their way when the watcher is stopped or destroyed are
// dropped.

#include "platform/Exceptions.h"
#include "platform/InotifyWatch.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <thread>
#include <vector>

namespace sv {

enum TWatchOption : std::uint8_t {
  woFileName,
  woDirName,
  woAttributes,
  woSize,
  woLastWrite,
  woLastAccess,
  woCreation,
  woSecurity
};

// The kind of a change; a change record's action code n is the action of ordinal n - 1.
enum TWatchAction : std::uint8_t { waAdded, waRemoved, waModified, waRenamedOld, waRenamedNew };

// A set of members of one of the enumerations above, in one byte: bit n for the member of ordinal n.
template <typename E> class TSet {
 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> members) {
    for (E m : members)
      FBits |= Bit(m);
  }
  static constexpr TSet FromBits(std::uint8_t bits) {
    TSet s;
    s.FBits = bits;
    return s;
  }
  constexpr bool Contains(E m) const { return FBits & Bit(m); }
  constexpr void Include(E m) { FBits |= Bit(m); }
  constexpr void Exclude(E m) { FBits &= std::uint8_t(~Bit(m)); }
  constexpr std::uint8_t Bits() const { return FBits; }
  constexpr bool operator==(const TSet&) const = default;

 private:
  static constexpr std::uint8_t Bit(E m) { return std::uint8_t(1u << unsigned(m)); }
  std::uint8_t FBits = 0;
};

using TWatchOptions = TSet<TWatchOption>;
using TWatchActions = TSet<TWatchAction>;

class TDirectoryWatch;
using TFileChangeNotifyEvent = std::function<void(TDirectoryWatch* Sender, std::int32_t ChgNotId,
                                                  TWatchAction Action, const QString& FileName)>;
using TOnError =
    std::function<void(TDirectoryWatch* Sender, std::int32_t ErrorCode, const QString& ErrorMessage)>;
using TNotifyEvent = std::function<void(TDirectoryWatch* Sender)>;

// The worker of one running watcher. It never raises to its owner: whatever goes wrong is handed over as an
// error, and the thread ends only when it is aborted or the watched folder itself is gone.
class TDirWatchThread {
 public:
  // What the thread hands to its owner in one queued call.
  struct TDelivery {
    std::vector<FolderChange> changes;
    std::vector<FolderWatchError> errors;
    bool ended = false;                                 // the thread has ended; nothing follows
    std::shared_ptr<std::atomic<std::int64_t>> backlog; // changes handed over and not yet taken
  };
  using TPost = std::function<void(TDelivery)>; // called on the worker thread

  struct TLimits {
    int queueLimit = 0; // changes waiting for the owner beyond which they are dropped and 1022 is reported
    int watchLimit = 0; // folders watched at most (0: the user's limit of the system only)
  };

  // Opens the watch and starts the thread; raises Exception when the directory cannot be watched.
  TDirWatchThread(const QString& Directory, TPost Post, int BufferSize, std::uint32_t TypeFilter,
                  bool aWatchSubTree, TLimits limits);
  // Aborts the thread and waits for its end, which comes promptly.
  ~TDirWatchThread();
  TDirWatchThread(const TDirWatchThread&) = delete;
  TDirWatchThread& operator=(const TDirWatchThread&) = delete;

  bool Finished() const { return FFinished.load(); }
  void Abort() { FWatch.Abort(); }

 private:
  void Execute();
  void PostChanges(FolderChangeBatch& batch);
  void PostError(int code, const QString& text);

  InotifyWatch FWatch;
  TPost FPost;
  int FQueueLimit;
  bool FOverflowed = false;
  std::vector<FolderWatchError> FOpenErrors;
  std::shared_ptr<std::atomic<std::int64_t>> FBacklog = std::make_shared<std::atomic<std::int64_t>>(0);
  std::atomic<bool> FFinished{false};
  std::thread FThread; // last: it starts when everything it uses is in place
};

class TDirectoryWatch : public QObject {
  Q_OBJECT

 public:
  explicit TDirectoryWatch(std::int32_t AId, QObject* parent = nullptr);
  ~TDirectoryWatch() override;

  void Start();
  void Stop();
  // Whether the watch thread is there and has not ended by itself.
  bool Running() const;

  TWatchOptions WatchOptions() const { return FWatchOptions; }
  void SetWatchOptions(TWatchOptions value);
  TWatchActions WatchActions() const { return FWatchActions; }
  void SetWatchActions(TWatchActions value);
  bool WatchSubTree() const { return FWatchSubTree; }
  void SetWatchSubTree(bool value);
  QString Directory() const { return FDirectory; }
  void SetDirectory(const QString& value);
  int BufferSize() const { return FBufferSize; }
  void SetBufferSize(int value) { FBufferSize = value; }
  std::int32_t Id() const { return FId; }

  // Bounds below those of the system, read at each start: tests reach an overflow or the end of the watches
  // with them on a small tree. 0 leaves the system's own.
  void SetLimits(TDirWatchThread::TLimits limits) { FLimits = limits; }

  TFileChangeNotifyEvent OnNotify;
  TNotifyEvent OnChange;
  TOnError OnError;

 protected:
  virtual void DoChange();
  virtual void DoNotify(int code, const QString& name);

 private:
  void StartWatchThread();
  void StopWatchThread();
  void Restart();
  void Deliver(std::uint64_t generation, TDirWatchThread::TDelivery delivery);

  TWatchOptions FWatchOptions;
  TWatchActions FWatchActions;
  bool FWatchSubTree = true;
  std::unique_ptr<TDirWatchThread> FWatchThread;
  std::uint64_t FGeneration = 0; // of the current thread: deliveries of an earlier one are dropped
  std::int32_t FId;
  int FBufferSize = 32; // in records of 532 bytes
  QString FDirectory;
  TDirWatchThread::TLimits FLimits;
};

} // namespace sv
