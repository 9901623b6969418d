/*
 * Connects the watchdog to the desktop: the tray icon with its notification, the place of the task
 * bar, the list of watched directories and the entry that starts the program at logon. The tray
 * functions keep no table of their own. Each icon is a child object of its window, found again by
 * a name made from its number, so an icon must be added before it can be changed or deleted. For
 * the logon entry the link file itself is the setting: its existence means that autostart is on.
 */
#include "watchdog/WinShell.h"

#include "dialogs/ProgramIdentity.h"
#include "foundation/FileErrors.h"
#include "foundation/NumberUtils.h"
#include "foundation/SvUtils.h"
#include "foundation/WinShell.h"
#include "platform/FileSystem.h"
#include "platform/GetText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>

#include <array>

namespace sv {

namespace {

// How long a notification stays, in ms (the desktop may keep it shorter or longer).
constexpr int kBalloonTime = 10000;

// The object name is the only key to an icon: number 1 gives "TrayIcon1". Adding and finding must
// both use it.
QString TrayName(int ID) {
  return QStringLiteral("TrayIcon%1").arg(ID);
}

} // namespace

bool TrayAvailable() {
  return QSystemTrayIcon::isSystemTrayAvailable();
}

QSystemTrayIcon* TrayIcon(const QWidget* Wnd, int ID) {
  if (Wnd == nullptr) return nullptr;
  // The search stays with direct children, so an icon of the same number in a child window is not
  // taken for this one.
  return Wnd->findChild<QSystemTrayIcon*>(TrayName(ID), Qt::FindDirectChildrenOnly);
}

// Changes nothing and returns false without a window, without a system tray or when the number is
// already taken. The window owns the new icon as its Qt parent.
bool TrayIconAdd(QWidget* Wnd, int ID, const TTrayCallback& Callback, const QIcon& Icon,
                 const QIcon& BalloonIcon, const QString& InfoTitle, const QString& InfoText,
                 const QString& Tip, bool Sound) {
  Q_UNUSED(Sound);
  if (Wnd == nullptr || !TrayAvailable() || TrayIcon(Wnd, ID) != nullptr) return false;
  auto* tray = new QSystemTrayIcon(Wnd);
  tray->setObjectName(TrayName(ID));
  if (!Icon.isNull()) tray->setIcon(Icon);
  if (!Tip.isEmpty()) tray->setToolTip(Tip);
  if (Callback) {
    QObject::connect(tray, &QSystemTrayIcon::activated, tray,
                     [Callback](QSystemTrayIcon::ActivationReason r) {
                       // Activations are handed on as Windows mouse messages. A double click
                       // counts as a left button press too, and reasons not listed here do not
                       // reach the callback.
                       switch (r) {
                       case QSystemTrayIcon::Trigger:
                       case QSystemTrayIcon::DoubleClick:
                         Callback(WM_LBUTTONDOWN);
                         break;
                       case QSystemTrayIcon::Context:
                         Callback(WM_RBUTTONDOWN);
                         break;
                       case QSystemTrayIcon::MiddleClick:
                         Callback(WM_MBUTTONDOWN);
                         break;
                       default:
                         break;
                       }
                     });
  }
  // The icon has to be visible first, as Qt shows no message for a hidden one.
  tray->show();
  // The title decides whether a notification appears; a text alone shows none. Its picture is the
  // balloon icon, else the tray icon, else the standard information symbol.
  if (!InfoTitle.isEmpty()) {
    const QIcon balloon = !BalloonIcon.isNull() ? BalloonIcon : Icon;
    if (balloon.isNull())
      tray->showMessage(InfoTitle, InfoText, QSystemTrayIcon::Information, kBalloonTime);
    else
      tray->showMessage(InfoTitle, InfoText, balloon, kBalloonTime);
  }
  return true;
}

bool TrayIconAddBalloon(QWidget* Wnd, int ID, const TTrayCallback& Callback, const QIcon& Icon,
                        const QString& InfoTitle, const QString& InfoText, const QString& Tip, bool Sound) {
  // The empty balloon icon makes the notification use the tray icon's picture.
  return TrayIconAdd(Wnd, ID, Callback, Icon, QIcon(), InfoTitle, InfoText, Tip, Sound);
}

bool TrayIconTip(QWidget* Wnd, int ID, const QString& Tip, bool Sound) {
  return TrayIconModify(Wnd, ID, QIcon(), Tip, Sound);
}

// A null icon or an empty tip means "leave as it is", which lets TrayIconTip and TrayIconSetIcon
// each change one part. An existing tip therefore cannot be cleared this way.
bool TrayIconModify(QWidget* Wnd, int ID, const QIcon& Icon, const QString& Tip, bool Sound) {
  Q_UNUSED(Sound);
  QSystemTrayIcon* tray = TrayIcon(Wnd, ID);
  if (tray == nullptr || !TrayAvailable()) return false;
  if (!Icon.isNull()) tray->setIcon(Icon);
  if (!Tip.isEmpty()) tray->setToolTip(Tip);
  return true;
}

bool TrayIconSetIcon(QWidget* Wnd, int ID, const QIcon& Icon, bool Sound) {
  return TrayIconModify(Wnd, ID, Icon, QString(), Sound);
}

bool TrayIconDelete(QWidget* Wnd, int ID) {
  QSystemTrayIcon* tray = TrayIcon(Wnd, ID);
  if (tray == nullptr) return false;
  tray->hide();
  // Gone at once for the window (a new icon under the number may follow), freed by the event loop.
  tray->setObjectName(QString());
  // Deferred, because the request may come from the icon's own activated signal, during which the
  // object must stay alive.
  tray->deleteLater();
  return true;
}

bool TrayIconShow(QWidget* Wnd, const TTrayCallback& Callback, TTaskBarStatus Status, const QString& Title,
                  bool Notes) {
  if (!TrayAvailable()) return false;
  // The old icon has to go first, since TrayIconAdd refuses a number in use. The result is
  // ignored: at the first call there is none to delete.
  TrayIconDelete(Wnd, kTrayIconId);
  const QString text = Notes ? TrayBalloonText(Status) : QString();
  return TrayIconAddBalloon(Wnd, kTrayIconId, Callback, TrayStateIcon(Status), Notes ? Title : QString(),
                            text, Title, false);
}

QString TrayBalloonText(TTaskBarStatus Status) {
  if (Status == tbsOff)
    return _("is not monitoring: changed files are not backed up until \"Start monitoring\" is chosen!");
  return _("monitors selected directories and backs up changed files automatically!");
}

QIcon TrayStateIcon(TTaskBarStatus Status) {
  // The order follows TTaskBarStatus: off 0, wait 1, run 2. A value outside the range shows the
  // picture for off.
  static constexpr std::array<const char*, 3> names{":/sv/watchdog/MICOFF.svg", ":/sv/watchdog/MICWAIT.svg",
                                                    ":/sv/watchdog/MICRUN.svg"};
  const auto index = static_cast<std::size_t>(Status);
  return QIcon(QString::fromLatin1(names[index < names.size() ? index : 0]));
}

QIcon SuiteIcon() {
  return QIcon(QStringLiteral(":/sv/watchdog/suite.svg"));
}

// Finds the task bar as the largest strip that the available area leaves free on the screen. With
// a screen of 1920x1080 and 1920x1040 available from the top, the bottom edges are 1079 and 1039,
// so the cut is 40 and the strip covers rows 1040 to 1079.
TTaskBarPos TaskBarPosOf(const QRect& Geometry, const QRect& Available) {
  TTaskBarPos pos;
  if (!Geometry.isValid() || !Available.isValid()) return pos;
  struct TCut {
    int Edge;
    int Size;
    QRect Strip;
  };
  const std::array<TCut, 4> cuts{{
      {ABE_BOTTOM, Geometry.bottom() - Available.bottom(),
       QRect(QPoint(Geometry.left(), Available.bottom() + 1), Geometry.bottomRight())},
      {ABE_TOP, Available.top() - Geometry.top(),
       QRect(Geometry.topLeft(), QPoint(Geometry.right(), Available.top() - 1))},
      {ABE_LEFT, Available.left() - Geometry.left(),
       QRect(Geometry.topLeft(), QPoint(Available.left() - 1, Geometry.bottom()))},
      {ABE_RIGHT, Geometry.right() - Available.right(),
       QRect(QPoint(Available.right() + 1, Geometry.top()), Geometry.bottomRight())},
  }};
  // Starting at 0 with a strict comparison, an edge without a cut is not chosen, and of equal cuts
  // the first in the list wins. With no cut at all the default position is returned.
  int best = 0;
  for (const TCut& cut : cuts)
    if (cut.Size > best) {
      best = cut.Size;
      pos.Edge = cut.Edge;
      pos.Rect = cut.Strip;
    }
  return pos;
}

void GetTaskBarPos(TTaskBarPos& Pos) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  Pos = screen != nullptr ? TaskBarPosOf(screen->geometry(), screen->availableGeometry()) : TTaskBarPos();
}

QPoint TrayInfoAnchor(int Edge, const QRect& WorkArea, int Ppi) {
  // The distance of 50 pixels at 96 dpi grows with the density: 75 at 144. For a task bar at the
  // bottom and a work area of 1920x1040 from the origin at 96 dpi, the anchor is (1870, 990).
  const int d = MulDiv(50, Ppi, 96);
  // QRect's right and bottom are the last pixels inside; the work area's edges lie one beyond.
  const int right = WorkArea.left() + WorkArea.width();
  const int bottom = WorkArea.top() + WorkArea.height();
  switch (Edge) {
  case ABE_LEFT:
    return {WorkArea.left() + d, bottom - d};
  case ABE_TOP:
    return {right + d, WorkArea.top() + d};
  default:
    return {right - d, bottom - d};
  }
}

QString MonitoredDirsText(const std::vector<std::unique_ptr<TMonTask>>& Tasks, const QString& Heading) {
  QStringList lines;
  for (std::size_t i = 0; i < Tasks.size(); ++i) {
    const TMonTask& task = *Tasks[i];
    // The number shown is the task's position in the whole list, not in this selection: if only
    // the first and third tasks are watched, they appear as 1 and 3.
    if (task.MonStatus == mtEnabled && task.GetRunStatus() != rsNone)
      lines << OrdinalText(static_cast<int>(i) + 1) + _("Directory") + QStringLiteral(": ") + task.Dir;
  }
  const QString body =
      lines.isEmpty() ? _("The monitoring is not active!") : lines.join(QStringLiteral("\r\n"));
  return Heading + QStringLiteral("\r\n") + body;
}

QString LogonLinkFile(const TXdgDirs& Dirs) {
  return QDir(GetStartupFolder(Dirs)).filePath(QStringLiteral("SvWatchdog") + ShellLinkExt);
}

HRESULT CreateLogonLink(const QString& LinkFile, const QString& Program, const QString& Title) {
  const QString dir = QFileInfo(LinkFile).absolutePath();
  // The autostart folder may not exist yet. A failure is converted to an HRESULT, so the caller
  // can test both steps alike for a negative value.
  if (const int code = os::ForceDirectories(dir)) return HResultFromWin32(code);
  // With these switches a logon start begins monitoring by itself, through CheckForce, instead of
  // waiting for the user.
  const QString arguments =
      (CmdOption(QStringLiteral("hide")) + CmdOption(QStringLiteral("force"))).trimmed();
  // The program's installed icon; the program file itself is no picture a desktop can draw.
  return CreateShellLink(LinkFile, Program, DesktopId(QStringLiteral("SvWatchdog")), arguments, QString(),
                         Title, 0, false);
}

bool DeleteLogonLink(const QString& LinkFile) {
  // A link that does not exist counts as deleted; false means that the file is still there.
  return !QFileInfo::exists(LinkFile) || QFile::remove(LinkFile);
}

// Returns the state the menu item has to show afterwards, not whether the call succeeded: true
// means that the link exists.
bool SetStartOnLogon(bool Checked, const QString& LinkFile, const QString& Program, const QString& Title,
                     IUserPrompt& Prompt) {
  if (!Checked) {
    // A file that cannot be removed still starts the program at logon: the item says so.
    return !DeleteLogonLink(LinkFile);
  }
  // An existing link is left as it is here; RefreshLogonLink is what rewrites it.
  if (QFileInfo::exists(LinkFile)) return true;
  const HRESULT hr = CreateLogonLink(LinkFile, Program, Title);
  if (hr < 0) {
    Prompt.Error(_("Error creating the autostart entry \"%1\"!").arg(LinkFile) + QStringLiteral("\r\n") +
                 SystemErrorMessage(hr));
    return false;
  }
  ShellNotifyAll();
  return true;
}

// Rewrites the link with the current program path and title, but only if there is one, so it does
// not switch autostart on. The result tells whether the link was there, even if the rewriting
// failed.
bool RefreshLogonLink(const QString& LinkFile, const QString& Program, const QString& Title) {
  if (!QFileInfo::exists(LinkFile)) return false;
  (void)CreateLogonLink(LinkFile, Program, Title);
  return true;
}

} // namespace sv
