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

InotifyWatch::AddResult InotifyWatch::AddWatch(const QByteArray& rel, std::vector<FolderWatchError>& errors,
                                               QByteArray* watchedAs) {
  int wd = -1;
  int err = ENOSPC;
  if (FWatchLimit <= 0 || FPaths.size() < std::size_t(FWatchLimit)) {
    wd = inotify_add_watch(FFd, FullPath(rel).constData(), FMask);
    err = errno;
  }
  if (wd >= 0) {
    // The kernel gives a folder that is watched already its own descriptor again.
    const auto known = FPaths.find(wd);
    if (known == FPaths.end()) {
      FPaths[wd] = rel;
      return AddResult::Added;
    }
    if (known->second == rel) return AddResult::Known;
    if (watchedAs) *watchedAs = known->second;
    return AddResult::Elsewhere;
  }
  if (err == ENOENT || err == ENOTDIR) return AddResult::Missing;
  if (err == ENOSPC) {
    // The user's limit of watches: said once, until a watch is given back, not once per folder.
    if (!FLimitReported) AddError(errors, ERROR_NO_SYSTEM_RESOURCES, rel);
    FLimitReported = true;
    return AddResult::Failed;
  }
  AddError(errors, WinErrorFromErrno(err, QString(), ErrnoContext::Directory), rel);
  return AddResult::Failed;
}

// Watches every folder below `rel` (whose own watch is in place) and, with `report`, reports everything in it
// as added. Iterative, so that a deep tree cannot exhaust the stack.
void InotifyWatch::Walk(const QByteArray& rel, FolderChangeBatch* report,
                        std::vector<FolderWatchError>& errors, bool rescan) {
  std::vector<QByteArray> folders{rel};
  while (!folders.empty() && !Aborted()) {
    const QByteArray folder = std::move(folders.back());
    folders.pop_back();
    DIR* dir = ::opendir(FullPath(folder).constData());
    if (!dir) {
      const int err = errno;
      if ((err == ENOENT || err == ENOTDIR) && !folder.isEmpty()) {
        // Renamed or removed since its watch was placed; the change that says so is queued. It is watched and
        // scanned again under the path that change gives it.
        RemoveSubtree(folder);
        AddPending(folder);
      } else if (err != ENOENT && err != ENOTDIR) {
        AddError(errors, WinErrorFromErrno(err, QString(), ErrnoContext::Directory), folder);
      }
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
      QByteArray watchedAs;
      const AddResult added = isDir && FSubTree ? AddWatch(child, errors, &watchedAs) : AddResult::Failed;
      if (added == AddResult::Elsewhere) {
        Relocate(watchedAs, child, report);
        rescan = true; // what was known below it is as doubtful
      }
      if (report && Reports(IN_CREATE, isDir)) AddChange(*report, FILE_ACTION_ADDED, child);
      if (added == AddResult::Added || added == AddResult::Elsewhere || (rescan && added == AddResult::Known))
        below.push_back(child);
      if (added == AddResult::Missing) AddPending(child);
    }
    ::closedir(dir);
    // Deeper folders after this folder's own entries, in the order they were read.
    folders.insert(folders.end(), below.rbegin(), below.rend());
  }
}

// A watched folder is found at `path` on the disk while it is known at `watchedAs`: the disk changed while a
// watch was being placed, and the changes read since then were taken for another folder's. The disk is the
// truth, and what was reported under both paths cannot be trusted: both are reported as removed (the caller
// then reports what it finds at `path`), and `watchedAs` is scanned again for what may be there now.
void InotifyWatch::Relocate(const QByteArray& watchedAs, const QByteArray& path, FolderChangeBatch* report) {
  if (report && Reports(IN_CREATE, true)) {
    AddChange(*report, FILE_ACTION_REMOVED, watchedAs);
    AddChange(*report, FILE_ACTION_REMOVED, path);
  }
  RenameSubtree(watchedAs, path);
  AddPending(watchedAs, true);
}

void InotifyWatch::AddPending(const QByteArray& rel, bool reportSelf) {
  if (!FSubTree) return;
  const auto known =
      std::find_if(FPending.begin(), FPending.end(), [&](const PendingFolder& p) { return p.path == rel; });
  if (known == FPending.end())
    FPending.push_back({rel, 0, reportSelf});
  else
    known->reportSelf = known->reportSelf || reportSelf;
}

// With the queue read to its end, the paths of the folders still to be watched are those on the disk: they
// are watched now, upper folders first, and what they hold is reported. One whose path names nothing is tried
// once more at the end of the next read (a change that moved it is on its way), then given up.
void InotifyWatch::WatchPendingFolders(FolderChangeBatch& batch) {
  std::vector<PendingFolder> again;
  // Each round may find folders to watch that were not known before it.
  for (int round = 0; round < 4 && !FPending.empty(); ++round) {
    std::vector<PendingFolder> folders;
    folders.swap(FPending);
    std::stable_sort(folders.begin(), folders.end(), [](const PendingFolder& a, const PendingFolder& b) {
      return a.path.count('/') < b.path.count('/');
    });
    for (PendingFolder& folder : folders) {
      if (Aborted()) return;
      QByteArray watchedAs;
      if (FBeforeWatch) FBeforeWatch(folder.path);
      const bool reportSelf = folder.reportSelf && Reports(IN_CREATE, true);
      switch (AddWatch(folder.path, batch.errors, &watchedAs)) {
      case AddResult::Added:
        if (reportSelf) AddChange(batch, FILE_ACTION_ADDED, folder.path);
        Walk(folder.path, &batch, batch.errors);
        break;
      case AddResult::Elsewhere:
        Relocate(watchedAs, folder.path, &batch);
        if (Reports(IN_CREATE, true)) AddChange(batch, FILE_ACTION_ADDED, folder.path);
        Walk(folder.path, &batch, batch.errors, true);
        break;
      case AddResult::Missing:
        if (++folder.failedTries < 2) again.push_back(folder);
        break;
      case AddResult::Known:
      case AddResult::Failed:
        break;
      }
    }
  }
  for (const PendingFolder& folder : again)
    if (std::none_of(FPending.begin(), FPending.end(),
                     [&](const PendingFolder& p) { return p.path == folder.path; }))
      FPending.push_back(folder);
}

// A folder renamed from `from` to `to`; a folder that was at `to` (an empty one it replaced) is gone.
void InotifyWatch::RenameSubtree(const QByteArray& from, const QByteArray& to) {
  RemoveSubtree(to);
  for (auto& [wd, path] : FPaths)
    if (wd != FRootWd && IsInside(path, from)) path = to + path.mid(from.size());
  for (PendingFolder& folder : FPending)
    if (IsInside(folder.path, from)) folder.path = to + folder.path.mid(from.size());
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
  std::erase_if(FPending, [&](const PendingFolder& p) { return IsInside(p.path, rel); });
}

bool InotifyWatch::KnownFolder(const QByteArray& rel) const {
  return std::any_of(FPaths.begin(), FPaths.end(), [&](const auto& entry) { return entry.second == rel; }) ||
         std::any_of(FPending.begin(), FPending.end(), [&](const PendingFolder& p) { return p.path == rel; });
}

// After the kernel dropped changes the watches may miss new folders or name folders that are gone: they are
// built again from what is on disk, and everything found is reported as added, so that no change the kernel
// dropped goes unreported. The owner also learns of the overflow by the error it is given.
void InotifyWatch::Resync(FolderChangeBatch& batch) {
  FPending.clear();
  std::unordered_map<int, QByteArray> old;
  old.swap(FPaths);
  FPaths[FRootWd] = QByteArray();
  Walk(QByteArray(), &batch, batch.errors);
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

// Handles one change. `moveTarget` is the other half of a move's old name, when it was read. True when that
// other half has been handled with it.
bool InotifyWatch::HandleEvent(const RawEvent& event, const RawEvent* moveTarget, FolderChangeBatch& batch) {
  const auto it = FPaths.find(event.wd);
  if (it == FPaths.end()) return false; // a watch given up; its last changes no longer belong to the tree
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
    return false;
  }
  if (event.name.isEmpty())
    return false; // a change of a watched folder itself; its parent reports it by name
  const QByteArray name = Join(folder, event.name.constData());
  const bool isDir = event.mask & IN_ISDIR;
  const bool report = Reports(event.mask, isDir);

  if (event.mask & IN_CREATE) {
    if (report) AddChange(batch, FILE_ACTION_ADDED, name);
    if (isDir) AddPending(name);
  } else if (event.mask & IN_DELETE) {
    if (report) AddChange(batch, FILE_ACTION_REMOVED, name);
    // Its own watch ends by itself (the kernel says so), and those below it ended before it; a folder still
    // to be watched there is not. (Going through every watch here would make removing a large tree slow.)
    if (isDir) std::erase_if(FPending, [&](const PendingFolder& p) { return IsInside(p.path, name); });
  } else if (event.mask & IN_MOVED_FROM) {
    const auto into = moveTarget ? FPaths.find(moveTarget->wd) : FPaths.end();
    if (into == FPaths.end()) { // moved out of the tree
      if (report) AddChange(batch, FILE_ACTION_REMOVED, name);
      if (isDir) RemoveSubtree(name);
      return false;
    }
    const QByteArray to = Join(into->second, moveTarget->name.constData());
    if (report) {
      AddChange(batch, FILE_ACTION_RENAMED_OLD_NAME, name);
      AddChange(batch, FILE_ACTION_RENAMED_NEW_NAME, to);
    }
    if (isDir) {
      const bool known = KnownFolder(name);
      RenameSubtree(name, to);
      if (!known) AddPending(to); // a folder the watch had lost: scanned where it is now
    }
    return true;
  } else if (event.mask & IN_MOVED_TO) { // moved in from outside the tree
    if (report) AddChange(batch, FILE_ACTION_ADDED, name);
    if (isDir) {
      RemoveSubtree(name);
      AddPending(name);
    }
  } else if (event.mask & (IN_MODIFY | IN_ATTRIB)) {
    if (report) AddChange(batch, FILE_ACTION_MODIFIED, name);
  }
  return false;
}

// Handles the changes in the kernel's order. A move's old name finds its new name by cookie (the kernel
// queues the two one after the other, but a change of another process may come between them).
void InotifyWatch::HandleEvents(const std::vector<RawEvent>& events, FolderChangeBatch& batch) {
  std::unordered_map<std::uint32_t, std::size_t> targets;
  for (std::size_t i = 0; i < events.size(); ++i)
    if ((events[i].mask & IN_MOVED_TO) && events[i].cookie != 0) targets.emplace(events[i].cookie, i);
  std::vector<bool> handled(events.size(), false);
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (handled[i]) continue;
    const RawEvent& event = events[i];
    if (event.mask & IN_Q_OVERFLOW) {
      // What follows is read against a tree whose changes were partly lost: the scan after it covers it.
      batch.errors.push_back({ERROR_NOTIFY_ENUM_DIR, WinErrorText(ERROR_NOTIFY_ENUM_DIR)});
      FResyncNeeded = true;
      return;
    }
    const RawEvent* target = nullptr;
    std::size_t targetIndex = 0;
    if ((event.mask & IN_MOVED_FROM) && event.cookie != 0) {
      const auto found = targets.find(event.cookie);
      if (found != targets.end() && found->second > i && !handled[found->second]) {
        targetIndex = found->second;
        target = &events[targetIndex];
      }
    }
    if (HandleEvent(event, target, batch)) handled[targetIndex] = true;
  }
}

// A move's old name among the last changes read, whose new name has not come yet: the kernel may be queueing
// it this moment.
bool InotifyWatch::AwaitsMoveTarget(const std::vector<RawEvent>& events) const {
  const std::size_t first = events.size() > 4 ? events.size() - 4 : 0;
  for (std::size_t i = first; i < events.size(); ++i) {
    if (!(events[i].mask & IN_MOVED_FROM)) continue;
    const bool paired =
        std::any_of(events.begin() + std::ptrdiff_t(i) + 1, events.end(), [&](const RawEvent& e) {
          return (e.mask & IN_MOVED_TO) && e.cookie == events[i].cookie;
        });
    if (!paired) return true;
  }
  return false;
}

// Takes what is queued, but not without end while changes keep coming: the owner gets them in portions.
int InotifyWatch::Drain(std::vector<RawEvent>& events) {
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
      events.push_back(
          {event->wd, event->mask, event->cookie, event->len > 0 ? QByteArray(event->name) : QByteArray()});
      offset += ssize_t(sizeof(inotify_event) + event->len);
    }
  }
  return ERROR_SUCCESS;
}

int InotifyWatch::Read(FolderChangeBatch& batch) {
  std::vector<RawEvent> events;
  int result = Drain(events);
  for (int round = 0; result == ERROR_SUCCESS && AwaitsMoveTarget(events) && round < 3; ++round) {
    pollfd fd = {FFd, POLLIN, 0};
    if (::poll(&fd, 1, kMovePairingMs) <= 0) break;
    result = Drain(events);
  }
  HandleEvents(events, batch);
  if (FResyncNeeded) {
    FResyncNeeded = false;
    Resync(batch);
  } else if (FQueueEmpty && !batch.ended) {
    WatchPendingFolders(batch);
  }
  return result;
}

} // namespace sv
