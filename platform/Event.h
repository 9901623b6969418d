#pragma once
// A manual-reset event in place of the Windows event object: threads wait on it while it is reset and pass
// while it is set. The copy threads use one as their pause gate.

#include <condition_variable>
#include <mutex>

namespace sv {

class TEvent {
 public:
  explicit TEvent(bool initiallySet = true) : FSet(initiallySet) {}
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  bool IsSet() const;
  // Waits until the event is set; a negative time-out waits without limit. True when the event is set.
  bool WaitFor(int timeoutMs = -1) const;

 private:
  mutable std::mutex FMutex;
  mutable std::condition_variable FChanged;
  bool FSet;
};

} // namespace sv
