#pragma once
// The end of the session for a program with a window: SIGTERM, SIGINT and SIGHUP (what the desktop sends
// its programs when the user logs off) become a call on the window thread, so that the program saves what
// it holds and ends as if the user had closed it. A signal handler may do almost nothing itself: it writes
// one byte to a socket that the window thread's event loop watches.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace sv {

class TTerminationSignals : public QObject {
 public:
  // Catches the signals from now on and calls OnSignal for each, on the thread of the event loop; only one
  // object may exist at a time.
  explicit TTerminationSignals(std::function<void()> OnSignal, QObject* Parent = nullptr);
  ~TTerminationSignals() override;
  TTerminationSignals(const TTerminationSignals&) = delete;
  TTerminationSignals& operator=(const TTerminationSignals&) = delete;

 private:
  std::function<void()> FOnSignal;
  QSocketNotifier* FNotifier = nullptr;
};

} // namespace sv
