#pragma once
// Change notification for a folder tree, in place of the Windows directory change records, built on inotify
// with one watch per folder. It reports changes as the Windows records do: an action code and the name
// relative to the watched folder ("sub/report.txt"). A new folder (created or moved in) is watched at once
// and scanned, so what appeared in it before its watch existed is reported as added; a folder renamed inside
// the tree keeps reporting under its new path; a folder moved out of the tree stops reporting. Moves are
// paired by cookie: inside the tree they are the old and the new name, across the tree's border a removal or
// an addition.
//
// One thread uses an object (Open, Wait, Read); any thread may call Abort.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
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
  struct PendingMove {
    std::uint32_t cookie;
    QByteArray name;
    bool isDir;
    std::ptrdiff_t slot; // index of its place in the batch's changes, -1 when it is not reported
  };

  QByteArray FullPath(const QByteArray& rel) const;
  bool Reports(std::uint32_t eventMask, bool isDir) const;
  void AddChange(FolderChangeBatch& batch, int action, const QByteArray& rel);
  void AddError(std::vector<FolderWatchError>& errors, int code, const QByteArray& rel);
  bool AddWatch(const QByteArray& rel, std::vector<FolderWatchError>& errors);
  void Walk(const QByteArray& rel, FolderChangeBatch* report, std::vector<FolderWatchError>& errors);
  void WatchNewFolder(const QByteArray& rel, FolderChangeBatch& batch);
  void RenameSubtree(const QByteArray& from, const QByteArray& to);
  void WatchMissedFolders(const QByteArray& from, const QByteArray& to, FolderChangeBatch& batch);
  void RemoveSubtree(const QByteArray& rel);
  void Resync(FolderChangeBatch& batch);
  int Drain(FolderChangeBatch& batch);
  void HandleEvent(const ::inotify_event& event, FolderChangeBatch& batch);
  void FlushPendingMoves(FolderChangeBatch& batch);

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
  std::vector<PendingMove> FPendingMoves;
  std::vector<QByteArray> FMissedFolders; // folders whose watch failed because their path was gone
  bool FQueueEmpty = false;               // the last read found the kernel's queue empty
  std::vector<char> FBuffer;
};

} // namespace sv
