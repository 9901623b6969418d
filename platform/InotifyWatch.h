#pragma once
// Change notification for a folder tree, in place of the Windows directory change records, built on inotify
// with one watch per folder. It reports changes as the Windows records do: an action code and the name
// relative to the watched folder ("sub/report.txt").
//
// The kernel's changes are read some time after they happened, so the disk may already be further on than
// the change being handled: a path looked up then can name another folder than the one the change was about.
// The watch therefore keeps one truth, the current path of each watched folder and the folders still to be
// watched, and updates it for every change in the kernel's order, touching the disk only when the queue has
// been read to its end: then its truth is the disk's, and the new folders (created or moved in) are watched
// under the paths they have now and scanned, what they hold being reported as added. A folder renamed inside
// the tree keeps reporting under its new path; one moved out stops reporting. Moves are paired by cookie:
// inside the tree they are the old and the new name, across the tree's border a removal or an addition. Where
// the watch cannot be sure, it scans and reports what it finds rather than guess: after an overflow the whole
// tree is reported as added; a folder that turns out to be elsewhere than its changes said (the disk changed
// while its watch was being placed) has both paths concerned reported as removed, then as what is there.
//
// One thread uses an object (Open, Wait, Read); any thread may call Abort.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

struct inotify_event;

namespace sv {

// The change-notify filter bits a watch is opened with.
enum : std::uint32_t {
  FILE_NOTIFY_CHANGE_FILE_NAME = 0x001,
  FILE_NOTIFY_CHANGE_DIR_NAME = 0x002,
  FILE_NOTIFY_CHANGE_ATTRIBUTES = 0x004,
  FILE_NOTIFY_CHANGE_SIZE = 0x008,
  FILE_NOTIFY_CHANGE_LAST_WRITE = 0x010,
  FILE_NOTIFY_CHANGE_LAST_ACCESS = 0x020, // accepted, reports nothing: Linux tells reads, not access times
  FILE_NOTIFY_CHANGE_CREATION = 0x040,
  FILE_NOTIFY_CHANGE_SECURITY = 0x100,
};

// The action code of a change.
enum : int {
  FILE_ACTION_ADDED = 1,
  FILE_ACTION_REMOVED = 2,
  FILE_ACTION_MODIFIED = 3,
  FILE_ACTION_RENAMED_OLD_NAME = 4,
  FILE_ACTION_RENAMED_NEW_NAME = 5,
};

struct FolderChange {
  int action = 0;
  QString name; // relative to the watched folder, "/" between its parts
};

struct FolderWatchError {
  int code = 0; // Windows error code
  QString text; // its system text, with the folder concerned where there is one
};

// What one Read produced, in the order it happened.
struct FolderChangeBatch {
  std::vector<FolderChange> changes;
  std::vector<FolderWatchError> errors;
  bool ended = false; // the watched folder itself is gone, unmounted or moved: nothing more will come
};

class InotifyWatch {
 public:
  InotifyWatch();
  ~InotifyWatch();
  InotifyWatch(const InotifyWatch&) = delete;
  InotifyWatch& operator=(const InotifyWatch&) = delete;

  // Bounds the number of watches below the user's limit, so that a small tree can reach it (0: no own bound).
  void SetWatchLimit(int limit) { FWatchLimit = limit; }
  // Called with the path of a new folder right before its watch is placed: tests change the disk there, as
  // another process may at any time.
  void SetBeforeWatchHook(std::function<void(const QByteArray& rel)> hook) { FBeforeWatch = std::move(hook); }
  // The bytes taken from the kernel in one read call; raised to what one change with the longest name needs.
  void SetReadBufferSize(int bytes);

  // Starts watching `root`, and with `subTree` every folder below it, for the changes of `notifyFilter`.
  // Returns 0, or the Windows code why the root cannot be watched; folders below the root that cannot be
  // watched are reported in `errors` and the watch goes on without them.
  int Open(const QString& root, std::uint32_t notifyFilter, bool subTree,
           std::vector<FolderWatchError>& errors);

  enum class WaitResult { Ready, Aborted, TimedOut, Failed };
  // Waits until changes are queued or Abort is called; a negative timeout waits without limit. On Failed
  // `errorCode` holds the Windows code.
  WaitResult Wait(int timeoutMs, int& errorCode);
  // Sleeps `ms` milliseconds unless Abort is called before; true when aborted.
  bool SleepUnlessAborted(int ms);
  void Abort();
  bool Aborted() const { return FAborted.load(); }

  // Takes every queued change into `batch`. Returns 0, or the Windows code of a failing read (the changes
  // read before the failure are in `batch`).
  int Read(FolderChangeBatch& batch);

  std::size_t WatchCount() const { return FPaths.size(); }

  // The kernel's bound on the changes queued for one watch before it overflows.
  static int KernelQueueLimit();

 private:
  // One change as the kernel queued it.
  struct RawEvent {
    int wd;
    std::uint32_t mask;
    std::uint32_t cookie;
    QByteArray name;
  };
  // A folder of the tree that is not watched yet, under its current path.
  struct PendingFolder {
    QByteArray path;
    int failedTries = 0;     // at the end of the queue, its path was not there
    bool reportSelf = false; // the folder itself is reported as added once found
  };

  QByteArray FullPath(const QByteArray& rel) const;
  bool Reports(std::uint32_t eventMask, bool isDir) const;
  void AddChange(FolderChangeBatch& batch, int action, const QByteArray& rel);
  void AddError(std::vector<FolderWatchError>& errors, int code, const QByteArray& rel);
  // Added: a new watch; Known: the folder is watched under this path already; Elsewhere: the folder at this
  // path is watched under another one (the disk is further on than the changes handled); Missing: nothing
  // there; Failed: reported in the errors.
  enum class AddResult { Added, Known, Elsewhere, Missing, Failed };
  AddResult AddWatch(const QByteArray& rel, std::vector<FolderWatchError>& errors,
                     QByteArray* watchedAs = nullptr);
  // `rescan`: folders below that are watched already are scanned too.
  void Walk(const QByteArray& rel, FolderChangeBatch* report, std::vector<FolderWatchError>& errors,
            bool rescan = false);
  void Relocate(const QByteArray& watchedAs, const QByteArray& path, FolderChangeBatch* report);
  void AddPending(const QByteArray& rel, bool reportSelf = false);
  void WatchPendingFolders(FolderChangeBatch& batch);
  void RenameSubtree(const QByteArray& from, const QByteArray& to);
  void RemoveSubtree(const QByteArray& rel);
  bool KnownFolder(const QByteArray& rel) const;
  void Resync(FolderChangeBatch& batch);
  int Drain(std::vector<RawEvent>& events);
  bool AwaitsMoveTarget(const std::vector<RawEvent>& events) const;
  void HandleEvents(const std::vector<RawEvent>& events, FolderChangeBatch& batch);
  bool HandleEvent(const RawEvent& event, const RawEvent* moveTarget, FolderChangeBatch& batch);

  int FFd = -1;
  int FAbortFd = -1;
  std::atomic<bool> FAborted{false};
  QByteArray FRoot;
  std::uint32_t FFilter = 0;
  std::uint32_t FMask = 0;
  bool FSubTree = false;
  int FRootWd = -1;
  int FWatchLimit = 0;
  bool FLimitReported = false;
  std::unordered_map<int, QByteArray> FPaths; // watch descriptor -> folder relative to the root
  std::vector<PendingFolder> FPending;        // folders of the tree still to be watched and scanned
  bool FQueueEmpty = false;                   // the last read found the kernel's queue empty
  bool FResyncNeeded = false;                 // the kernel dropped changes: the tree is scanned again
  std::vector<char> FBuffer;
  std::function<void(const QByteArray&)> FBeforeWatch;
};

} // namespace sv
