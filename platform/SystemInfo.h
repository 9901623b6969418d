#pragma once
// Names of the user and the machine, and whether someone reads this process's error output at a terminal.

#include <QString>

namespace sv {

QString AccountUserName();     // the login name of the effective user; $USER when the account has no entry
QString AccountFullName();     // the full name from the account's comment field, empty when none
QString MachineHostName();     // the host name up to its first dot
bool Is64BitOperatingSystem(); // the kernel runs 64-bit code

// The standard error output is a terminal.
bool StandardErrorIsTerminal();

} // namespace sv
