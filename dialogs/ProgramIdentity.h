#pragma once
// Which program the desktop sees: its desktop id, the name of its installed desktop entry and icon, which a
// Wayland compositor matches to the program's windows; the class of its windows on X11 (the program's name,
// which the entry names as StartupWMClass, so that a task bar groups the windows with the entry); and the
// program's icon on every window it opens.

#include <QString>

namespace sv {

// "example.sorvane_backup.<Program>".
QString DesktopId(const QString& Program);

// Sets the application's name (the window class), desktop file name and window icon for Program (Portakeep,
// Mailkeep or SvWatchdog); needs the QGuiApplication, before its first window. False when the program has no
// icon.
bool SetProgramIdentity(const QString& Program);

} // namespace sv
