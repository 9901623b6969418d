#pragma once
// The arithmetic of placing and sizing forms, line counting, the code-page list and the confirmed shutdown.
// Everything that needs a screen or a font (placing a real form, measuring text) is in dialogs/FormUtils and
// calls these with the screen's geometry and density.

#include "foundation/NumberUtils.h" // MulDiv, which the sizes are scaled with
#include "foundation/UserPrompt.h"
#include "platform/PowerControl.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

namespace sv {

// The density that sizes are given for.
inline constexpr int DesignPpi = 96;
// Distances a placed form keeps from the work area's edges, at 96 dpi.
inline constexpr int WorkAreaDistance = 20;
inline constexpr int WorkAreaBottomDistance = 30;

// Moves (Left, Top) so that a form of Width x Height lies inside WorkArea, a monitor of Ppi pixels per inch:
// a form reaching beyond the right edge ends 20 px (scaled) inside it, one left of the left edge starts 20 px
// inside, one beyond the bottom ends 30 px inside, one above the top starts 20 px inside. A form larger than
// the work area ends up at its left or top edge plus the distance.
void FitToWorkArea(const QRect& WorkArea, int Ppi, int& Left, int& Top, int Width, int Height);

// The index of the rectangle (a monitor's geometry) nearest to the point: one that holds it, else the one
// with the shortest distance; -1 for an empty list.
qsizetype NearestMonitor(const QList<QRect>& Monitors, const QPoint& Point);

// The lines of a text separated by CR LF (a final CR LF gives an empty last line).
QStringList SplitTextLines(const QString& Text);
// 1 + the number of CR LF pairs.
int CountLines(const QString& Text);

struct TCodePageEntry {
  QString Text;      // "<what it is for> (<character set>)"
  unsigned CodePage; // 0 for the first entry
};

// The code pages this system can decode, as "Western European (Windows-1252)" sorted by text; a non-empty
// FirstEntry comes first (with a leading blank and code page 0). False, with List unchanged, when there are
// none.
bool GetCodePageList(QList<TCodePageEntry>& List, const QString& FirstEntry);

// Windows exit flags that the programs pass.
inline constexpr unsigned EWX_LOGOFF = 0x00;
inline constexpr unsigned EWX_SHUTDOWN = 0x01;
inline constexpr unsigned EWX_REBOOT = 0x02;
inline constexpr unsigned EWX_FORCE = 0x04;
inline constexpr unsigned EWX_POWEROFF = 0x08;
inline constexpr unsigned EWX_FORCEIFHUNG = 0x10;

// Nothing to enable here: logind decides whether this user may shut down. Always true.
bool EnableShutdownPrivilege();
// When Message is not empty and the user answers No to it, false. Else logs off, shuts down or restarts as
// Flags say and gives whether the system took the request. Other programs and users are never closed by
// force (the force flags are ignored): a program with unsaved work may hold the shutdown back. Reason only
// documents the caller's intent.
bool ExitWindowsConfirmed(IUserPrompt& Prompt, IPowerControl& Power, const QString& Message, unsigned Flags,
                          unsigned Reason);
// The same confirmation; then shuts down, or restarts when Reboot, without forcing other programs to close.
bool ShutdownConfirmed(IUserPrompt& Prompt, IPowerControl& Power, const QString& Message, bool Reboot,
                       unsigned Reason);

} // namespace sv
