#include "platform/Thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <mutex>

namespace sv {

// Shared with the queued calls, which may outlive the thread object: a call that runs after its thread was
// abandoned finds Abandoned set and does nothing. Running is set while a call runs in the window thread,
// where it uses the thread object's members.
struct TThread::TSyncState {
  std::mutex Mutex;
  std::condition_variable Changed;
  bool Abandoned = false;
  bool Running = false;
};

namespace {

struct TSyncCall {
  bool Done = false;
};

bool InWindowThread() {
  const QCoreApplication* const app = QCoreApplication::instance();
  return app == nullptr || QThread::currentThread() == app->thread();
}

} // namespace

TThread::TThread() : FSync(std::make_shared<TSyncState>()) {}

TThread::~TThread() {
  AbandonAndJoin();
}

void TThread::Start() {
  if (FThread.joinable() || FRanHere.load()) return;
  FThread = std::thread([this] { Run(); });
}

void TThread::RunHere() {
  if (FThread.joinable() || FFinished.load() || FRanHere.exchange(true)) return;
  Run();
}

void TThread::Run() {
  try {
    Execute();
  } catch (...) {
    // A worker never raises to its owner; Execute of the copy threads reports its own failures.
  }
  FFinished.store(true);
}

bool TThread::Synchronize(const std::function<void()>& call) {
  QCoreApplication* const app = QCoreApplication::instance();
  if (app == nullptr || QThread::currentThread() == app->thread()) {
    call();
    return true;
  }
  const std::shared_ptr<TSyncState> state = FSync;
  const auto job = std::make_shared<TSyncCall>();
  {
    const std::lock_guard lock(state->Mutex);
    if (state->Abandoned) return false;
  }
  QMetaObject::invokeMethod(
      app,
      [state, job, call] {
        {
          const std::lock_guard lock(state->Mutex);
          if (state->Abandoned) return;
          state->Running = true;
        }
        try {
          call();
        } catch (...) {
          // A handler's failure must not leave the worker waiting.
        }
        {
          const std::lock_guard lock(state->Mutex);
          state->Running = false;
          job->Done = true;
        }
        state->Changed.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(state->Mutex);
  state->Changed.wait(lock, [&] { return job->Done || state->Abandoned; });
  return job->Done;
}

void TThread::AbandonAndJoin() {
  {
    std::unique_lock lock(FSync->Mutex);
    FSync->Abandoned = true;
    FSync->Changed.notify_all();
    // An owner in another thread waits until a call that already runs in the window thread has ended: the
    // call uses members that go with this object. (In the window thread itself no call runs beside us.)
    if (!InWindowThread()) FSync->Changed.wait(lock, [this] { return !FSync->Running; });
  }
  if (FThread.joinable()) {
    if (FThread.get_id() == std::this_thread::get_id())
      FThread.detach(); // freed from its own Execute: nothing to wait for
    else
      FThread.join();
  }
}

} // namespace sv
