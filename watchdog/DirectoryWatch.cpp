#include "watchdog/DirectoryWatch.h"

#include "platform/WinError.h"

#include <QPointer>

#include <algorithm>
#include <new>

namespace sv {

namespace {

// One record of the Windows change buffer; the buffer size is counted in them.
constexpr int kRecordSize = 532;
// Beyond this a larger buffer only takes memory: it bounds how much one read takes from the kernel's queue.
constexpr std::int64_t kMaxBufferBytes = 16 * 1024 * 1024;
// A read that keeps failing is tried again after a pause that grows up to this bound.
constexpr int kFirstBackoffMs = 100;
constexpr int kLastBackoffMs = 5000;
// How long the changes of a burst gather before they are read.
constexpr int kGatherMs = 1;

constexpr std::uint32_t kOptionBits[] = {
    FILE_NOTIFY_CHANGE_FILE_NAME, FILE_NOTIFY_CHANGE_DIR_NAME,   FILE_NOTIFY_CHANGE_ATTRIBUTES,
    FILE_NOTIFY_CHANGE_SIZE,      FILE_NOTIFY_CHANGE_LAST_WRITE, FILE_NOTIFY_CHANGE_LAST_ACCESS,
    FILE_NOTIFY_CHANGE_CREATION,  FILE_NOTIFY_CHANGE_SECURITY,
};

std::uint32_t NotifyFilter(TWatchOptions options) {
  std::uint32_t filter = 0;
  for (int o = woFileName; o <= woSecurity; ++o)
    if (options.Contains(TWatchOption(o))) filter |= kOptionBits[o];
  return filter;
}

} // namespace

// ---- TDirWatchThread ----

TDirWatchThread::TDirWatchThread(const QString& Directory, TPost Post, int BufferSize,
                                 std::uint32_t TypeFilter, bool aWatchSubTree, TLimits limits)
    : FPost(std::move(Post)),
      FQueueLimit(limits.queueLimit > 0 ? limits.queueLimit : InotifyWatch::KernelQueueLimit()) {
  FWatch.SetWatchLimit(limits.watchLimit);
  const std::int64_t bytes = std::int64_t(std::max(BufferSize, 1)) * kRecordSize;
  FWatch.SetReadBufferSize(int(std::min(bytes, kMaxBufferBytes)));
  const int code = FWatch.Open(Directory, TypeFilter, aWatchSubTree, FOpenErrors);
  if (code != ERROR_SUCCESS)
    throw Exception(QStringLiteral("Error trying to create file handle for \"%1\". Error code: %2")
                        .arg(Directory, QString::number(code)));
  FThread = std::thread(&TDirWatchThread::Execute, this);
}

TDirWatchThread::~TDirWatchThread() {
  FWatch.Abort();
  if (FThread.joinable()) FThread.join();
}

void TDirWatchThread::PostError(int code, const QString& text) {
  TDelivery delivery;
  delivery.errors.push_back({code, text});
  FPost(std::move(delivery));
}

// Hands the changes over unless the owner is too far behind: then the ones beyond the queue limit are dropped
// and the owner is told once (1022), until it has taken everything handed over before.
void TDirWatchThread::PostChanges(FolderChangeBatch& batch) {
  const std::int64_t backlog = FBacklog->load();
  if (FOverflowed && backlog == 0) FOverflowed = false;
  if (FOverflowed) {
    batch.changes.clear();
  } else if (backlog + std::int64_t(batch.changes.size()) > FQueueLimit) {
    batch.changes.resize(std::size_t(std::max<std::int64_t>(0, FQueueLimit - backlog)));
    batch.errors.push_back({ERROR_NOTIFY_ENUM_DIR, WinErrorText(ERROR_NOTIFY_ENUM_DIR)});
    FOverflowed = true;
  }
  if (batch.changes.empty() && batch.errors.empty()) return;
  *FBacklog += std::int64_t(batch.changes.size());
  FPost({std::move(batch.changes), std::move(batch.errors), false, FBacklog});
}

void TDirWatchThread::Execute() {
  try {
    if (!FOpenErrors.empty()) FPost({{}, std::move(FOpenErrors), false, nullptr});
    int failedCode = ERROR_SUCCESS; // of the failure reported last; the same failure is not reported again
    int backoffMs = kFirstBackoffMs;
    const auto fail = [&](int code) {
      if (code != failedCode) PostError(code, WinErrorText(code));
      failedCode = code;
      FWatch.SleepUnlessAborted(backoffMs);
      backoffMs = std::min(backoffMs * 2, kLastBackoffMs);
    };
    while (!FWatch.Aborted()) {
      int waitCode = ERROR_SUCCESS;
      const InotifyWatch::WaitResult waited = FWatch.Wait(-1, waitCode);
      if (waited == InotifyWatch::WaitResult::Aborted) break;
      if (waited == InotifyWatch::WaitResult::Failed) {
        fail(waitCode);
        continue;
      }
      // The kernel gathers the changes of a burst for a moment before they are read: one read and one
      // delivery take many of them, where waking for each would cost a switch of threads per change, also
      // to the process that makes them. The owner learns of a change this much later.
      if (FWatch.SleepUnlessAborted(kGatherMs)) break;
      FolderChangeBatch batch;
      const int readCode = FWatch.Read(batch);
      const bool ended = batch.ended;
      PostChanges(batch);
      if (ended) break;
      if (readCode != ERROR_SUCCESS) {
        fail(readCode);
      } else {
        failedCode = ERROR_SUCCESS;
        backoffMs = kFirstBackoffMs;
      }
    }
  } catch (const std::bad_alloc&) {
    try {
      PostError(ERROR_NOT_ENOUGH_MEMORY, WinErrorText(ERROR_NOT_ENOUGH_MEMORY));
    } catch (...) {
    }
  } catch (const std::exception& e) {
    try {
      PostError(ERROR_INTERNAL_ERROR, QString::fromUtf8(e.what()));
    } catch (...) {
    }
  }
  FFinished.store(true);
  try {
    FPost({{}, {}, true, nullptr});
  } catch (...) {
  }
}

// ---- TDirectoryWatch ----

TDirectoryWatch::TDirectoryWatch(std::int32_t AId, QObject* parent)
    : QObject(parent), FWatchOptions{woFileName,  woDirName,    woAttributes, woSize,
                                     woLastWrite, woLastAccess, woCreation,   woSecurity},
      FWatchActions{waAdded, waRemoved, waModified, waRenamedOld, waRenamedNew}, FId(AId) {}

TDirectoryWatch::~TDirectoryWatch() {
  Stop();
}

bool TDirectoryWatch::Running() const {
  return FWatchThread && !FWatchThread->Finished();
}

void TDirectoryWatch::Start() {
  if (FDirectory.isEmpty()) throw Exception(QStringLiteral("Please specify a directory to watch"));
  if (Running()) return;
  StopWatchThread(); // a thread that ended by itself
  StartWatchThread();
  DoChange();
}

void TDirectoryWatch::Stop() {
  if (!FWatchThread) return;
  StopWatchThread();
  DoChange();
}

void TDirectoryWatch::StartWatchThread() {
  if (FWatchThread) return;
  const std::uint64_t generation = ++FGeneration;
  TDirectoryWatch* const owner = this;
  auto post = [owner, generation](TDirWatchThread::TDelivery delivery) {
    // Runs on the worker thread. The watcher outlives its thread, and Qt never runs a queued call whose
    // receiver has been destroyed meanwhile.
    QMetaObject::invokeMethod(
        owner,
        [owner, generation, d = std::move(delivery)]() mutable { owner->Deliver(generation, std::move(d)); },
        Qt::QueuedConnection);
  };
  FWatchThread = std::make_unique<TDirWatchThread>(FDirectory, std::move(post), FBufferSize,
                                                   NotifyFilter(FWatchOptions), FWatchSubTree, FLimits);
}

void TDirectoryWatch::StopWatchThread() {
  ++FGeneration; // whatever the old thread handed over and is still queued is dropped
  FWatchThread.reset();
}

void TDirectoryWatch::Deliver(std::uint64_t generation, TDirWatchThread::TDelivery delivery) {
  if (delivery.backlog) *delivery.backlog -= std::int64_t(delivery.changes.size());
  QPointer<TDirectoryWatch> self(this);
  // A handler may stop, restart or destroy the watcher; what is left of the delivery then belongs to no one.
  const auto current = [&] { return self && FWatchThread && generation == FGeneration; };
  for (const FolderChange& change : delivery.changes) {
    if (!current()) return;
    DoNotify(change.action, change.name);
  }
  for (const FolderWatchError& error : delivery.errors) {
    if (!current()) return;
    if (OnError) OnError(this, error.code, error.text);
  }
  if (delivery.ended && current()) {
    StopWatchThread();
    DoChange();
  }
}

void TDirectoryWatch::DoChange() {
  if (OnChange) OnChange(this);
}

void TDirectoryWatch::DoNotify(int code, const QString& name) {
  if (!OnNotify) return;
  const int action = code - 1;
  if (action < waAdded || action > waRenamedNew) return;
  if (FWatchActions.Contains(TWatchAction(action))) OnNotify(this, FId, TWatchAction(action), name);
}

void TDirectoryWatch::Restart() {
  if (Running()) {
    Stop();
    Start();
  }
  DoChange();
}

void TDirectoryWatch::SetWatchOptions(TWatchOptions value) {
  if (value == FWatchOptions) return;
  FWatchOptions = value;
  Restart();
}

void TDirectoryWatch::SetWatchActions(TWatchActions value) {
  if (value == FWatchActions) return;
  FWatchActions = value;
  Restart();
}

void TDirectoryWatch::SetWatchSubTree(bool value) {
  if (value == FWatchSubTree) return;
  FWatchSubTree = value;
  Restart();
}

// Names compare as the file system does: on Linux letter case makes another folder.
void TDirectoryWatch::SetDirectory(const QString& value) {
  const QString trimmed = value.trimmed();
  if (trimmed == FDirectory) return;
  FDirectory = trimmed;
  Restart();
}

} // namespace sv
