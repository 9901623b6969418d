/*
 * Starts xdg-open as a child process with the encoded address and polls it in short slices,
 * running the caller's callback between them; a failed start and a nonzero exit code are the two
 * outcomes not reported as opened.
 */
#include "platform/DesktopOpener.h"

#include "platform/ChildProcess.h"

#include <QString>

#include <algorithm>

namespace sv {

TDesktopOpen OpenWithDesktop(const QUrl& Url, int WaitMs, const std::function<void()>& WhileWaiting) {
  TChildProcess opener;
  if (opener.Start({QStringLiteral("xdg-open"), QString::fromLatin1(Url.toEncoded())}, {}) != 0)
    return TDesktopOpen::doNoOpener;
  constexpr int kSlice = 50;
  for (int waited = 0; waited < WaitMs; waited += kSlice) {
    // The last slice is cut to what remains: 120 ms gives waits of 50, 50 and 20.
    switch (opener.Wait(std::min(kSlice, WaitMs - waited))) {
    case TChildProcess::TWaitResult::wrEnded:
      return opener.ExitCode() == 0 ? TDesktopOpen::doOpened : TDesktopOpen::doNotOpened;
    case TChildProcess::TWaitResult::wrFailed:
      // The opener runs; only its verdict cannot be had.
      return TDesktopOpen::doOpened;
    case TChildProcess::TWaitResult::wrTimeout:
      break;
    }
    if (WhileWaiting) WhileWaiting();
  }
  return TDesktopOpen::doOpened;
}

} // namespace sv
