#pragma once
// The end of the session for a program with windows (SIGTERM, SIGINT, SIGHUP; see
// platform/TerminationSignals.h): no question may then wait for an answer nobody can give. Every modal dialog
// open at the signal, and every one that opens while the program winds down, is closed as its Cancel button
// would close it; then the program is asked to end as on a normal close.

#include <QObject>

#include <functional>
#include <memory>

class QTimer;

namespace sv {

class TTerminationSignals;

// Closes every open modal dialog as its Cancel button would, the topmost first; each exec() that shows one
// then returns as cancelled.
void CancelOpenDialogs();

class TSessionEnd : public QObject {
 public:
  // Catches the signals from now on; at the first, OnEnd is called on the window thread once the dialogs
  // open then are cancelled. Only one object may exist at a time.
  explicit TSessionEnd(std::function<void()> OnEnd, QObject* Parent = nullptr);
  ~TSessionEnd() override;
  TSessionEnd(const TSessionEnd&) = delete;
  TSessionEnd& operator=(const TSessionEnd&) = delete;

  // True from the first signal on.
  bool Ending() const { return FEnding; }

 private:
  void End();

  std::function<void()> FOnEnd;
  std::unique_ptr<TTerminationSignals> FSignals;
  QTimer* FSweep = nullptr;
  bool FEnding = false;
};

} // namespace sv
