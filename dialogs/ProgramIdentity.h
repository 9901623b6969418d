#pragma once
// Which program the desktop sees: its desktop id, the name of its installed desktop entry and icon, which a
// Wayland compositor matches to the program's windows, and the program's icon on every window it opens.

#include <QString>

namespace sv {

// "example.sorvane_backup.<Program>".
QString DesktopId(const QString& Program);

// Sets the application's desktop file name and window icon for Program (Portakeep, Mailkeep or SvWatchdog);
// needs the QGuiApplication. False when the program has no icon.
bool SetProgramIdentity(const QString& Program);

} // namespace sv
