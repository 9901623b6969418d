#pragma once
// A worker thread in place of the class library's thread class: Execute runs once in its own thread after
// Start, and Synchronize runs a call in the window thread (the thread of the Qt event loop) while the worker
// waits for it.
//
// Ending a thread never hangs: AbandonAndJoin makes a worker that waits in Synchronize go on at once (its
// call is then dropped, never run later), so a class that derives from TThread calls it first thing in its
// destructor, before its own members go, after it has told its Execute to stop. An owner in another thread
// than the window thread that frees a thread while its call runs in the window thread waits for the end of
// that call (the call must therefore never wait for the owner).

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace sv {

class TThread {
 public:
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  // Joins a thread that still runs; derived classes must have stopped it already (see above).
  virtual ~TThread();

  // Runs Execute in a new thread; a second call does nothing.
  void Start();
  // Runs Execute in the calling thread and returns when it has ended, for an owner that is a worker thread
  // itself and would only wait for a new one. Nothing happens for a thread that has run or was started.
  // Pause and cancel reach the run from other threads as they would reach a started thread.
  void RunHere();
  bool Started() const { return FThread.joinable(); }
  // True once Execute has returned (also when it raised: a worker never raises to its owner).
  bool Finished() const { return FFinished.load(); }

 protected:
  TThread();

  virtual void Execute() = 0;

  // Runs `call` in the window thread and waits until it has run. Called in the window thread itself, or
  // without an application object, it runs the call directly. Returns false, without the call having run,
  // once the thread is being abandoned.
  bool Synchronize(const std::function<void()>& call);

  // Lets every Synchronize, waiting or later, return false at once, then waits for Execute to end.
  void AbandonAndJoin();

 private:
  struct TSyncState;

  void Run();

  std::shared_ptr<TSyncState> FSync;
  std::atomic<bool> FFinished{false};
  std::atomic<bool> FRanHere{false};
  std::thread FThread;
};

} // namespace sv
