/*
 * Guards one flag with a mutex and wakes waiting threads through a condition variable when it is
 * set.
 */
#include "platform/Event.h"

#include <chrono>

namespace sv {

void TEvent::SetEvent() {
  {
    const std::lock_guard lock(FMutex);
    FSet = true;
  }
  FChanged.notify_all();
}

void TEvent::ResetEvent() {
  const std::lock_guard lock(FMutex);
  FSet = false;
}

bool TEvent::IsSet() const {
  const std::lock_guard lock(FMutex);
  return FSet;
}

bool TEvent::WaitFor(int timeoutMs) const {
  std::unique_lock lock(FMutex);
  if (timeoutMs < 0) {
    // The predicate lets a set event pass at once and sends spurious wake-ups back to waiting.
    FChanged.wait(lock, [this] { return FSet; });
    return true;
  }
  return FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return FSet; });
}

} // namespace sv
