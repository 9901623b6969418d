#pragma once
// Names of the user and the machine, whether someone reads this process's error output at a terminal, and
// the display a program's windows go to.

#include <QString>

namespace sv {

QString AccountUserName();     // the login name of the effective user; $USER when the account has no entry
QString AccountFullName();     // the full name from the account's comment field, empty when none
QString MachineHostName();     // the host name up to its first dot
bool Is64BitOperatingSystem(); // the kernel runs 64-bit code

// The standard error output is a terminal.
bool StandardErrorIsTerminal();

// Before a program's application object: where no platform of the window toolkit is asked for
// (QT_QPA_PLATFORM), the desktop's display (Wayland where a compositor is named, else X11), and where that
// cannot be opened (a stale DISPLAY, none at all) the offscreen platform, so that the program goes on and can
// tell so or carry on without windows instead of being aborted. True when it chose so.
bool AllowOffscreenFallback();

} // namespace sv
