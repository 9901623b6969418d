#pragma once
// The watchdog's place on the desktop: its icon in the notification area (the tray) with a tip and a
// notification balloon, where the desktop's panel lies, the tray pictures, and the autostart entry that
// starts the program at logon.
//
// A tray icon belongs to a window and is known by that window and a number, so that the window can replace
// or remove it later. Where the desktop has no tray, every tray function fails (false) and nothing is
// created: the caller then keeps its window open, since a program hidden without a tray icon could not be
// reached again.

#include "foundation/UserPrompt.h"
#include "platform/WinError.h"
#include "platform/XdgDirs.h"
#include "watchdog/WatchdogCore.h"

#include <QIcon>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>

class QSystemTrayIcon;
class QWidget;

namespace sv {

// The mouse messages a tray icon reports to its window: a left click (or a double click), a right click
// (the desktop's request for the icon's menu), and a click of the middle button.
inline constexpr int WM_LBUTTONDOWN = 513;
inline constexpr int WM_RBUTTONDOWN = 516;
inline constexpr int WM_MBUTTONDOWN = 519;
// The window's handler of the mouse messages of its tray icon; an empty handler gets none.
using TTrayCallback = std::function<void(int MouseMessage)>;

// Whether the desktop has a tray to put icons into.
bool TrayAvailable();

// Puts an icon into the tray for the window Wnd under the number ID (false when it has one already, or when
// there is no tray), with the tip and, when InfoTitle is not empty, a notification showing InfoTitle and
// InfoText with BalloonIcon (or Icon when that is empty). Notifications never ask for a sound; Sound is for
// desktops that would give one by default and has no effect here.
bool TrayIconAdd(QWidget* Wnd, int ID, const TTrayCallback& Callback, const QIcon& Icon,
                 const QIcon& BalloonIcon, const QString& InfoTitle, const QString& InfoText,
                 const QString& Tip, bool Sound);
bool TrayIconAddBalloon(QWidget* Wnd, int ID, const TTrayCallback& Callback, const QIcon& Icon,
                        const QString& InfoTitle, const QString& InfoText, const QString& Tip, bool Sound);
// A new tip (an empty one leaves the old tip).
bool TrayIconTip(QWidget* Wnd, int ID, const QString& Tip, bool Sound);
// A new picture (a null icon leaves the old one) and tip (an empty one leaves the old tip).
bool TrayIconModify(QWidget* Wnd, int ID, const QIcon& Icon, const QString& Tip, bool Sound);
bool TrayIconSetIcon(QWidget* Wnd, int ID, const QIcon& Icon, bool Sound);
// Removes the icon; false when the window has none under that number.
bool TrayIconDelete(QWidget* Wnd, int ID);
// The window's icon under that number, for a caller that needs more (a context menu); nullptr without one.
QSystemTrayIcon* TrayIcon(const QWidget* Wnd, int ID);

// The number of the watchdog's tray icon.
inline constexpr int kTrayIconId = 2;
// Going into the tray: the window's tray icon is replaced by one showing Status, with Title as tip and, with
// Notes, a silent notification titled Title with TrayBalloonText(Status). False when there is no tray: the
// window must then stay shown.
bool TrayIconShow(QWidget* Wnd, const TTrayCallback& Callback, TTaskBarStatus Status, const QString& Title,
                  bool Notes);
// What the notification on going into the tray says: that changed files are backed up while monitoring runs
// (waiting or backing up), and that nothing is backed up while it is off, so that no one trusts a watch
// that is not running.
QString TrayBalloonText(TTaskBarStatus Status);

// The picture of a tray state: MICOFF, MICWAIT or MICRUN of the program's resources.
QIcon TrayStateIcon(TTaskBarStatus Status);
// The suite's emblem, shown with the tray menu's first item.
QIcon SuiteIcon();

// Where the desktop's panel (the task bar) lies on the primary screen.
enum : int { ABE_LEFT = 0, ABE_TOP = 1, ABE_RIGHT = 2, ABE_BOTTOM = 3 };
struct TTaskBarPos {
  int Edge = -1; // ABE_LEFT ... ABE_BOTTOM, -1 when no panel takes room from the screen
  QRect Rect;    // the strip the panel takes
  bool operator==(const TTaskBarPos&) const = default;
};
// The panel of a screen of that full geometry whose free area (the geometry without the panels) is
// Available: the edge from which the most is cut off (bottom, top, left, right in that order when two cut
// the same), with the strip cut off there.
TTaskBarPos TaskBarPosOf(const QRect& Geometry, const QRect& Available);
// For the primary screen; Edge -1 without one.
void GetTaskBarPos(TTaskBarPos& Pos);

// Where the info window of a left click on the tray icon goes with its bottom-right corner: 50 pixels
// (scaled to the density Ppi) from the work area's corner next to the panel: panel at the left: left + 50,
// bottom - 50; at the top: right + 50, top + 50 (beyond the right edge: the window is moved back onto the
// screen when placed); otherwise right - 50, bottom - 50.
QPoint TrayInfoAnchor(int Edge, const QRect& WorkArea, int Ppi);

// The text of the monitored directories that the info window shows: Heading, then one line per task that is
// enabled and watched: "<ordinal> Directory: <folder>" (numbered from 1 in list order), or "The monitoring
// is not active!" when there is none; lines separated by CR LF.
QString MonitoredDirsText(const std::vector<std::unique_ptr<TMonTask>>& Tasks, const QString& Heading);

// Start on logon: the autostart entry <autostart folder>/SvWatchdog.desktop that starts Program with
// "/hide /force", with the program's title as its comment.
QString LogonLinkFile(const TXdgDirs& Dirs = TXdgDirs());
// Writes the entry (making the folder when it is missing); 0 or a negative HRESULT.
HRESULT CreateLogonLink(const QString& LinkFile, const QString& Program, const QString& Title);
// Removes the entry; true when none is left.
bool DeleteLogonLink(const QString& LinkFile);
// The menu item's click: with Checked the entry is written when there is none yet, and a failure is shown
// through Prompt ("Error creating the autostart entry "<file>"!" and the system's text) and gives false;
// without it the entry is removed. Gives the state the item should show.
bool SetStartOnLogon(bool Checked, const QString& LinkFile, const QString& Program, const QString& Title,
                     IUserPrompt& Prompt);
// At program start: whether the entry exists; when it does, it is written again for the current program
// file (errors ignored), so that it follows the program when that was moved.
bool RefreshLogonLink(const QString& LinkFile, const QString& Program, const QString& Title);

} // namespace sv
