/*
 * Works out form positions, splits text at CR LF, builds the sorted code-page list and passes
 * confirmed exit requests to the power control. The functions share no state. Both exit functions
 * ask first, then call EnableShutdownPrivilege, then Perform, whose result 0 counts as success.
 */
#include "foundation/WinUtils.h"

#include "platform/CodePages.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace sv {

void FitToWorkArea(const QRect& WorkArea, int Ppi, int& Left, int& Top, int Width, int Height) {
  const int m20 = MulDiv(WorkAreaDistance, Ppi, DesignPpi);
  const int m30 = MulDiv(WorkAreaBottomDistance, Ppi, DesignPpi);
  // QRect's right and bottom are the last pixel inside; the Windows rectangle's are one past it.
  const int right = WorkArea.left() + WorkArea.width();
  const int bottom = WorkArea.top() + WorkArea.height();
  // The far edge is tested before the near one, so the near edge wins when a form does not fit. At
  // 144 ppi m20 is 30: in a work area from 0 to 1920, a form 800 wide at 1500 moves to 1090, while
  // one 1910 wide first gets -20, then 30.
  if (Left + Width > right) Left = right - Width - m20;
  if (Left < WorkArea.left()) Left = WorkArea.left() + m20;
  if (Top + Height > bottom) Top = bottom - Height - m30;
  if (Top < WorkArea.top()) Top = WorkArea.top() + m20;
}

qsizetype NearestMonitor(const QList<QRect>& Monitors, const QPoint& Point) {
  qsizetype best = -1;
  std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
  for (qsizetype i = 0; i < Monitors.size(); ++i) {
    const QRect& r = Monitors[i];
    if (r.contains(Point)) return i;
    const std::int64_t dx = Point.x() < r.left() ? r.left() - Point.x() : std::max(0, Point.x() - r.right());
    const std::int64_t dy = Point.y() < r.top() ? r.top() - Point.y() : std::max(0, Point.y() - r.bottom());
    const std::int64_t distance = dx * dx + dy * dy;
    // The distance stays squared, since only the order matters: 3 across and 4 down gives 25.
    // Strictly less lets the first of equally near rectangles win.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

QStringList SplitTextLines(const QString& Text) {
  return Text.split(QStringLiteral("\r\n"));
}

int CountLines(const QString& Text) {
  return 1 + static_cast<int>(Text.count(QStringLiteral("\r\n")));
}

bool GetCodePageList(QList<TCodePageEntry>& List, const QString& FirstEntry) {
  const QList<TCodePageInfo> pages = SupportedCodePages();
  if (pages.isEmpty()) return false;
  QList<TCodePageEntry> entries;
  // The leading blank sorts before letters and digits, which keeps this entry on top although the
  // sort below covers it too.
  if (!FirstEntry.isEmpty()) entries.append({u' ' + FirstEntry, 0});
  for (const TCodePageInfo& page : pages)
    entries.append({QStringLiteral("%1 (%2)").arg(page.Name, page.Charset), page.CodePage});
  std::stable_sort(entries.begin(), entries.end(), [](const TCodePageEntry& a, const TCodePageEntry& b) {
    return a.Text.compare(b.Text, Qt::CaseInsensitive) < 0;
  });
  List = entries;
  return true;
}

bool EnableShutdownPrivilege() {
  return true;
}

namespace {

bool Confirmed(IUserPrompt& Prompt, const QString& Message) {
  return Message.isEmpty() || Prompt.Confirm(Message);
}

} // namespace

bool ExitWindowsConfirmed(IUserPrompt& Prompt, IPowerControl& Power, const QString& Message, unsigned Flags,
                          unsigned /*Reason*/) {
  if (!Confirmed(Prompt, Message) || !EnableShutdownPrivilege()) return false;
  TPowerAction action = TPowerAction::paLogOff;
  // Restart is tested first, so flags 0x03 restart. EWX_LOGOFF is 0 and has no bit to test, so
  // logging off is what remains.
  if ((Flags & EWX_REBOOT) != 0)
    action = TPowerAction::paReboot;
  else if ((Flags & (EWX_SHUTDOWN | EWX_POWEROFF)) != 0)
    action = TPowerAction::paPowerOff;
  return Power.Perform(action, false) == 0;
}

bool ShutdownConfirmed(IUserPrompt& Prompt, IPowerControl& Power, const QString& Message, bool Reboot,
                       unsigned /*Reason*/) {
  if (!Confirmed(Prompt, Message) || !EnableShutdownPrivilege()) return false;
  return Power.Perform(Reboot ? TPowerAction::paReboot : TPowerAction::paPowerOff, false) == 0;
}

} // namespace sv
