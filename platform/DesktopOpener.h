#pragma once
// Hands a file or address to the desktop's opener (xdg-open), which finds the program that shows it. The
// opener ends at once with a failure when no program takes the file (no browser installed, none set for the
// type); when it has found one it either ends with success or stays for as long as that program runs. So
// the outcome is known when the opener ends within the time given, and an opener still running by then has
// opened the file.

#include <QUrl>

#include <functional>

namespace sv {

enum class TDesktopOpen {
  doOpened,    // a program shows it (or the opener still runs, handing it on)
  doNoOpener,  // no opener could be started (none on PATH)
  doNotOpened, // the opener found no program that shows it, or that program failed
};

// Opens Url with the desktop's opener and waits up to WaitMs for its verdict, calling WhileWaiting (if set)
// every few milliseconds meanwhile, so that a window can keep drawing itself. An opener that outlives the
// wait keeps running and is reaped when it ends.
TDesktopOpen OpenWithDesktop(const QUrl& Url, int WaitMs, const std::function<void()>& WhileWaiting = {});

} // namespace sv
