#include "platform/InotifyWatch.h"

#include "platform/FileNameCodec.h"
#include "platform/WinError.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace sv {

namespace {

// Folder events are always asked for: the tree's watches follow them, whatever the caller wants reported.
constexpr std::uint32_t kTreeEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                      IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
constexpr std::uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kAttribFilter =
    FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_CREATION | FILE_NOTIFY_CHANGE_SECURITY;
constexpr std::uint32_t kWriteFilter = FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;
constexpr int kMinReadBuffer = int(sizeof(inotify_event)) + NAME_MAX + 1;
// How long a move's old name waits for its new name before it counts as moved out of the tree.
constexpr int kMovePairingMs = 10;
constexpr int kMaxReadsPerPass = 64;

QByteArray Join(const QByteArray& rel, const char* name) {
  return rel.isEmpty() ? QByteArray(name) : rel + '/' + name;
}

bool IsInside(const QByteArray& path, const QByteArray& folder) {
  return path == folder || (path.startsWith(folder) && path.at(folder.size()) == '/');
}

} // namespace

InotifyWatch::InotifyWatch() : FBuffer(64 * 1024) {}

InotifyWatch::~InotifyWatch() {
  if (FFd >= 0) ::close(FFd);
  if (FAbortFd >= 0) ::close(FAbortFd);
}

void InotifyWatch::SetReadBufferSize(int bytes) {
  FBuffer.resize(std::max(bytes, kMinReadBuffer));
}

int InotifyWatch::KernelQueueLimit() {
  QFile file(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
  bool ok = false;
  int limit = 0;
  if (file.open(QIODevice::ReadOnly)) limit = file.readAll().trimmed().toInt(&ok);
  return ok && limit > 0 ? limit : 16384;
}

QByteArray InotifyWatch::FullPath(const QByteArray& rel) const {
  return rel.isEmpty() ? FRoot : FRoot + '/' + rel;
}

bool InotifyWatch::Reports(std::uint32_t eventMask, bool isDir) const {
  if (eventMask & kNameEvents)
    return FFilter & (isDir ? FILE_NOTIFY_CHANGE_DIR_NAME : FILE_NOTIFY_CHANGE_FILE_NAME);
  if (eventMask & IN_MODIFY) return FFilter & kWriteFilter;
  if (eventMask & IN_ATTRIB) return FFilter & kAttribFilter;
  return false;
}

void InotifyWatch::AddChange(FolderChangeBatch& batch, int action, const QByteArray& rel) {
  // A run of writes to one file is one modification, as the kernel merges them while they wait unread.
  if (action == FILE_ACTION_MODIFIED && !batch.changes.empty()) {
    const FolderChange& last = batch.changes.back();
    if (last.action == FILE_ACTION_MODIFIED && last.name == DecodeFileName(rel)) return;
  }
  batch.changes.push_back({action, DecodeFileName(rel)});
}

void InotifyWatch::AddError(std::vector<FolderWatchError>& errors, int code, const QByteArray& rel) {
  QString text = WinErrorText(code);
  text += QStringLiteral(" (\"%1\")").arg(DecodeFileName(FullPath(rel)));
  errors.push_back({code, text});
}

bool InotifyWatch::AddWatch(const QByteArray& rel, std::vector<FolderWatchError>& errors) {
  int wd = -1;
  int err = ENOSPC;
  if (FWatchLimit <= 0 || FPaths.size() < std::size_t(FWatchLimit)) {
    wd = inotify_add_watch(FFd, FullPath(rel).constData(), FMask);
    err = errno;
  }
  if (wd >= 0) {
    FPaths[wd] = rel;
    return true;
  }
  if (err == ENOENT || err == ENOTDIR) {
    // Gone again already (its removal is reported), or renamed, it or a folder above it, since the change
    // that made it: that rename is queued behind, and the folder is watched when it is read.
    FMissedFolders.push_back(rel);
    return false;
  }
  if (err == ENOSPC) {
    // The user's limit of watches: said once, until a watch is given back, not once per folder.
    if (!FLimitReported) AddError(errors, ERROR_NO_SYSTEM_RESOURCES, rel);
    FLimitReported = true;
    return false;
  }
  AddError(errors, WinErrorFromErrno(err, QString(), ErrnoContext::Directory), rel);
  return false;
}

// Watches every folder below `rel` (whose own watch is in place) and, with `report`, reports everything in it
// as added. Iterative, so that a deep tree cannot exhaust the stack.
void InotifyWatch::Walk(const QByteArray& rel, FolderChangeBatch* report,
                        std::vector<FolderWatchError>& errors) {
  std::vector<QByteArray> folders{rel};
  while (!folders.empty() && !Aborted()) {
    const QByteArray folder = std::move(folders.back());
    folders.pop_back();
    DIR* dir = ::opendir(FullPath(folder).constData());
    if (!dir) {
      const int err = errno;
      if (err == ENOENT || err == ENOTDIR)
        FMissedFolders.push_back(folder); // its watch is there, its path is not: scanned once renamed
      else
        AddError(errors, WinErrorFromErrno(err, QString(), ErrnoContext::Directory), folder);
      continue;
    }
    std::vector<QByteArray> below;
    while (const dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      const QByteArray child = Join(folder, entry->d_name);
      bool isDir = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat st;
        isDir = ::fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      if (report && Reports(IN_CREATE, isDir)) AddChange(*report, FILE_ACTION_ADDED, child);
      if (isDir && FSubTree && AddWatch(child, errors)) below.push_back(child);
    }
    ::closedir(dir);
    // Deeper folders after this folder's own entries, in the order they were read.
    folders.insert(folders.end(), below.rbegin(), below.rend());
  }
}

void InotifyWatch::WatchNewFolder(const QByteArray& rel, FolderChangeBatch& batch) {
  if (!FSubTree) return;
  // The watch first, then the scan: what appears in between is seen twice rather than not at all.
  if (AddWatch(rel, batch.errors)) Walk(rel, &batch, batch.errors);
}

void InotifyWatch::RenameSubtree(const QByteArray& from, const QByteArray& to) {
  for (auto& [wd, path] : FPaths)
    if (wd != FRootWd && IsInside(path, from)) path = to + path.mid(from.size());
}

// Folders below a folder renamed from `from` to `to` that could not be watched under their former path.
void InotifyWatch::WatchMissedFolders(const QByteArray& from, const QByteArray& to,
                                      FolderChangeBatch& batch) {
  std::vector<QByteArray> found;
  std::erase_if(FMissedFolders, [&](const QByteArray& path) {
    if (!IsInside(path, from)) return false;
    found.push_back(to + path.mid(from.size()));
    return true;
  });
  for (const QByteArray& path : found)
    WatchNewFolder(path, batch);
}

void InotifyWatch::RemoveSubtree(const QByteArray& rel) {
  for (auto it = FPaths.begin(); it != FPaths.end();) {
    if (it->first != FRootWd && IsInside(it->second, rel)) {
      inotify_rm_watch(FFd, it->first);
      it = FPaths.erase(it);
      FLimitReported = false;
    } else {
      ++it;
    }
  }
}

// After the kernel dropped changes the watches may miss new folders or name folders that are gone: they are
// built again from what is on disk. The owner learns of the lost changes by the error it is given.
void InotifyWatch::Resync(FolderChangeBatch& batch) {
  FlushPendingMoves(batch);
  FMissedFolders.clear(); // the walk below finds every folder where it is now
  std::unordered_map<int, QByteArray> old;
  old.swap(FPaths);
  FPaths[FRootWd] = QByteArray();
  if (FSubTree) Walk(QByteArray(), nullptr, batch.errors);
  for (const auto& entry : old)
    if (!FPaths.count(entry.first)) inotify_rm_watch(FFd, entry.first);
}

int InotifyWatch::Open(const QString& root, std::uint32_t notifyFilter, bool subTree,
                       std::vector<FolderWatchError>& errors) {
  FRoot = EncodeFileName(root);
  while (FRoot.size() > 1 && FRoot.endsWith('/'))
    FRoot.chop(1);
  FFilter = notifyFilter;
  FSubTree = subTree;
  FMask = kTreeEvents;
  if (notifyFilter & kWriteFilter) FMask |= IN_MODIFY;
  if (notifyFilter & kAttribFilter) FMask |= IN_ATTRIB;
  // Last access has no counterpart: inotify reports every read rather than a change of the access time, and
  // every listing of a folder is such a read, so the watch's own scans would flood the queue.

  FFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (FFd < 0) return LastWinError();
  FAbortFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (FAbortFd < 0) return LastWinError();
  // The root is the folder a link given as the root leads to, as it is for every other file function; links
  // inside the tree are not followed.
  FRootWd = inotify_add_watch(FFd, FRoot.constData(), FMask & ~std::uint32_t(IN_DONT_FOLLOW));
  if (FRootWd < 0) {
    const int err = errno;
    if (err == ENOSPC) return ERROR_NO_SYSTEM_RESOURCES;
    if (err == ENOTDIR) return ERROR_DIRECTORY;
    return WinErrorFromErrno(err, root, ErrnoContext::Directory);
  }
  FPaths[FRootWd] = QByteArray();
  if (FSubTree) Walk(QByteArray(), nullptr, errors);
  return ERROR_SUCCESS;
}

InotifyWatch::WaitResult InotifyWatch::Wait(int timeoutMs, int& errorCode) {
  pollfd fds[2] = {{FAbortFd, POLLIN, 0}, {FFd, POLLIN, 0}};
  for (;;) {
    if (Aborted()) return WaitResult::Aborted;
    const int n = ::poll(fds, 2, timeoutMs);
    if (n < 0) {
      if (errno == EINTR) continue;
      errorCode = LastWinError();
      return WaitResult::Failed;
    }
    if (n == 0) return WaitResult::TimedOut;
    if (fds[0].revents) return WaitResult::Aborted;
    return WaitResult::Ready;
  }
}

bool InotifyWatch::SleepUnlessAborted(int ms) {
  pollfd fd = {FAbortFd, POLLIN, 0};
  if (Aborted()) return true;
  ::poll(&fd, 1, ms);
  return Aborted();
}

void InotifyWatch::Abort() {
  FAborted.store(true);
  if (FAbortFd >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(FAbortFd, &one, sizeof one);
  }
}

void InotifyWatch::HandleEvent(const inotify_event& event, FolderChangeBatch& batch) {
  if (event.mask & IN_Q_OVERFLOW) {
    batch.errors.push_back({ERROR_NOTIFY_ENUM_DIR, WinErrorText(ERROR_NOTIFY_ENUM_DIR)});
    Resync(batch);
    return;
  }
  const auto it = FPaths.find(event.wd);
  if (it == FPaths.end()) return; // a watch already given up; its last changes no longer belong to the tree
  const QByteArray folder = it->second;
  const bool isRoot = event.wd == FRootWd;

  if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
    if (event.mask & IN_IGNORED) FPaths.erase(it), FLimitReported = false;
    if (isRoot && !batch.ended) {
      // The tree's own folder left its path: what is watched now is not what the owner asked for.
      const int code = (event.mask & IN_UNMOUNT) ? ERROR_NOT_READY : ERROR_PATH_NOT_FOUND;
      AddError(batch.errors, code, QByteArray());
      batch.ended = true;
    }
    return;
  }
  if (event.len == 0) return; // a change of a watched folder itself; its parent reports it by name
  const QByteArray name = Join(folder, event.name);
  const bool isDir = event.mask & IN_ISDIR;
  const bool report = Reports(event.mask, isDir);

  if (event.mask & IN_CREATE) {
    if (report) AddChange(batch, FILE_ACTION_ADDED, name);
    if (isDir) WatchNewFolder(name, batch);
  } else if (event.mask & IN_DELETE) {
    if (report) AddChange(batch, FILE_ACTION_REMOVED, name);
  } else if (event.mask & IN_MOVED_FROM) {
    std::ptrdiff_t slot = -1;
    if (report) {
      slot = std::ptrdiff_t(batch.changes.size());
      batch.changes.push_back({0, QString()}); // filled once it is known where the move went
    }
    FPendingMoves.push_back({event.cookie, name, isDir, slot});
  } else if (event.mask & IN_MOVED_TO) {
    const auto from = std::find_if(FPendingMoves.begin(), FPendingMoves.end(),
                                   [&](const PendingMove& m) { return m.cookie == event.cookie; });
    if (from == FPendingMoves.end()) { // moved in from outside the tree
      if (report) AddChange(batch, FILE_ACTION_ADDED, name);
      if (isDir) WatchNewFolder(name, batch);
      return;
    }
    if (from->slot >= 0)
      batch.changes[from->slot] = {FILE_ACTION_RENAMED_OLD_NAME, DecodeFileName(from->name)};
    if (report) AddChange(batch, FILE_ACTION_RENAMED_NEW_NAME, name);
    if (isDir) {
      RenameSubtree(from->name, name);
      WatchMissedFolders(from->name, name, batch);
    }
    FPendingMoves.erase(from);
  } else if (event.mask & (IN_MODIFY | IN_ATTRIB)) {
    if (report) AddChange(batch, FILE_ACTION_MODIFIED, name);
  }
}

// Old names whose new name did not come: moved out of the tree.
void InotifyWatch::FlushPendingMoves(FolderChangeBatch& batch) {
  for (const PendingMove& move : FPendingMoves) {
    if (move.slot >= 0) batch.changes[move.slot] = {FILE_ACTION_REMOVED, DecodeFileName(move.name)};
    if (move.isDir) RemoveSubtree(move.name);
  }
  FPendingMoves.clear();
}

// Takes what is queued, but not without end while changes keep coming: the owner gets them in portions.
int InotifyWatch::Drain(FolderChangeBatch& batch) {
  FQueueEmpty = false;
  for (int reads = 0; reads < kMaxReadsPerPass; ++reads) {
    const ssize_t n = ::read(FFd, FBuffer.data(), FBuffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        FQueueEmpty = true;
        return ERROR_SUCCESS;
      }
      return LastWinError();
    }
    if (n == 0) return ERROR_SUCCESS;
    // The kernel aligns every record and ends each name with zeros; the buffer is aligned by its allocation.
    for (ssize_t offset = 0; offset < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(FBuffer.data() + offset);
      HandleEvent(*event, batch);
      offset += ssize_t(sizeof(inotify_event) + event->len);
    }
  }
  return ERROR_SUCCESS;
}

int InotifyWatch::Read(FolderChangeBatch& batch) {
  int result = Drain(batch);
  // A move whose old name ended the queue may have its new name on the way.
  for (int round = 0; result == ERROR_SUCCESS && !FPendingMoves.empty() && round < 3; ++round) {
    pollfd fd = {FFd, POLLIN, 0};
    if (::poll(&fd, 1, kMovePairingMs) <= 0) break;
    result = Drain(batch);
  }
  FlushPendingMoves(batch);
  // A rename that hid a folder happened before the watch was tried, so it was queued by then: with the queue
  // read to its end, a folder still missed is gone.
  if (FQueueEmpty) FMissedFolders.clear();
  std::erase_if(batch.changes, [](const FolderChange& c) { return c.action == 0; });
  return result;
}

} // namespace sv
