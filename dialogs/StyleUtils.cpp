/*
 * Decides whether the application looks light or dark, applies that look and translates colours to
 * match. InitStyle takes the dark option, or the configuration and then the desktop portal, to a
 * yes or no, and SetDarkMode turns it into style and palette. No mode flag is kept: IsDarkMode
 * reads the application palette, and StyleColor and StyleSystemColor ask it on each call, so they
 * follow a later switch but give light answers before the first one has set a dark palette.
 */
#include "dialogs/StyleUtils.h"

#include "dialogs/AccessibleNames.h"
#include "dialogs/SuiteStyle.h"

#include "foundation/IniFileUtils.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFileInfo>
#include <QStyle>
#include <QStyleFactory>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace sv {

namespace {

constexpr int kChannelMask = 0xFF;

// Red is the lowest byte, the reverse of the usual RRGGBB notation: 0x00FF8040 has red 64, green
// 128 and blue 255.
int Red(TColor c) {
  return static_cast<int>(c & kChannelMask);
}
int Green(TColor c) {
  return static_cast<int>((c >> 8) & kChannelMask);
}
int Blue(TColor c) {
  return static_cast<int>((c >> 16) & kChannelMask);
}
bool IsSystemColor(TColor c) {
  return (c & 0xFF000000u) != 0;
}

// The palette role that shows a system colour; nothing for those the forms do not use.
std::optional<QPalette::ColorRole> SystemColorRole(TColor Color) {
  // The high byte takes part in the match, so the plain colour 0x0000000F is not mistaken for
  // clBtnFace.
  switch (Color) {
  case clWindow:
    return QPalette::Base;
  case clWindowText:
    return QPalette::Text;
  case clHighlight:
    return QPalette::Highlight;
  case clHighlightText:
    return QPalette::HighlightedText;
  case clBtnFace:
    return QPalette::Button;
  case clBtnShadow:
    return QPalette::Dark;
  case clGrayText:
    return QPalette::PlaceholderText;
  case clBtnText:
    return QPalette::ButtonText;
  case clBtnHighlight:
    return QPalette::Light;
  case clInfoText:
    return QPalette::ToolTipText;
  case clInfoBk:
    return QPalette::ToolTipBase;
  default:
    return std::nullopt;
  }
}

std::optional<std::uint32_t> UnwrapScheme(QVariant value) {
  // The portal wraps the value in one or two variants.
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
    value = value.value<QDBusVariant>().variant();
  // A value that is no number counts as no answer, which IsSystemDarkMode treats as light.
  bool ok = false;
  const std::uint32_t scheme = value.toUInt(&ok);
  if (!ok) return std::nullopt;
  return scheme;
}

} // namespace

// The high byte is dropped and no system colour is looked up: clBtnFace would give (15, 0, 0).
QColor ColorToQColor(TColor Color) {
  return QColor(Red(Color), Green(Color), Blue(Color));
}

// Alpha is lost and the high byte stays 0, so the result never counts as a system colour.
TColor QColorToColor(const QColor& Color) {
  return static_cast<TColor>(Color.red()) | (static_cast<TColor>(Color.green()) << 8) |
         (static_cast<TColor>(Color.blue()) << 16);
}

int ColorDistance(TColor C1, TColor C2) {
  if (C1 == C2) return 0;
  if (IsSystemColor(C1) != IsSystemColor(C2)) return 255;
  const int dr = Red(C1) - Red(C2);
  const int dg = Green(C1) - Green(C2);
  const int db = Blue(C1) - Blue(C2);
  // Black against pure red: 255 * 255 / 3 = 21675, whose root is 147.2, so the distance is 147.
  return static_cast<int>(std::lround(std::sqrt((dr * dr + dg * dg + db * db) / 3.0)));
}

double ContrastRatio(const QColor& C1, const QColor& C2) {
  // Relative luminance of sRGB: each channel made linear, then weighted.
  auto luminance = [](const QColor& c) {
    auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
  };
  const double l1 = luminance(C1), l2 = luminance(C2);
  // Taking the larger luminance on top makes the order of the arguments irrelevant. White on black
  // gives 1.05 / 0.05 = 21.
  return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

std::optional<std::uint32_t> QueryPortalColorScheme() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return std::nullopt;
  const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
  const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
  const QString iface = QStringLiteral("org.freedesktop.portal.Settings");
  const QVariantList args{QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme")};
  // ReadOne is the newer call; older portals know only Read.
  for (const char* method : {"ReadOne", "Read"}) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, iface, QString::fromLatin1(method));
    call.setArguments(args);
    // Blocks the calling thread; the limit of 1000 ms holds for each of the two calls.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
    // An error or an empty reply moves on to the older method. A reply with a value ends the
    // search, even when UnwrapScheme can make no number of it.
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
      return UnwrapScheme(reply.arguments().constFirst());
  }
  return std::nullopt;
}

bool IsSystemDarkMode(const TColorSchemeQuery& Query) {
  // An empty Query is allowed and counts as no answer.
  const std::optional<std::uint32_t> scheme = Query ? Query() : std::nullopt;
  return scheme && *scheme == 1;
}

QPalette LightPalette() {
  QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
  const QPalette palette = fusion != nullptr ? fusion->standardPalette() : QPalette();
  // The factory hands the style over to its caller; the palette is a copy and outlives it.
  delete fusion;
  return palette;
}

QPalette DarkPalette() {
  QPalette p;
  // The window colour must keep a lightness below 128 (it is 53), since that is how IsDarkMode
  // recognises this palette.
  const QColor window(53, 53, 53), base(35, 35, 35), text(230, 230, 230), disabled(127, 127, 127);
  const QColor highlight(42, 130, 218);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::ToolTipBase, window);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, window);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, Qt::red);
  p.setColor(QPalette::Light, QColor(80, 80, 80));
  p.setColor(QPalette::Midlight, QColor(66, 66, 66));
  p.setColor(QPalette::Mid, QColor(40, 40, 40));
  p.setColor(QPalette::Dark, QColor(30, 30, 30));
  p.setColor(QPalette::Shadow, QColor(20, 20, 20));
  p.setColor(QPalette::Link, highlight.lighter(130));
  p.setColor(QPalette::Highlight, highlight);
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::PlaceholderText, disabled);
  // The calls above without a group set the active, inactive and disabled colours alike, so these
  // overrides must come after them.
  p.setColor(QPalette::Disabled, QPalette::Text, disabled);
  p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
  p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
  p.setColor(QPalette::Disabled, QPalette::HighlightedText, disabled);
  return p;
}

void SetDarkMode(bool Dark) {
  // What a screen reader says of the forms belongs to how they are shown as much as their colours do.
  InstallAccessibleNames();
  // The style goes in before the palette, because changing the style can reset the application's
  // palette. QApplication takes ownership of the new style.
  if (qobject_cast<TSuiteStyle*>(QApplication::style()) == nullptr) QApplication::setStyle(new TSuiteStyle);
  // Setting a palette makes the widgets update, so an equal one is not set again. Comparing the
  // palettes also replaces a foreign one that merely has the right lightness.
  if (IsDarkMode() != Dark || QApplication::palette() != (Dark ? DarkPalette() : LightPalette()))
    QApplication::setPalette(Dark ? DarkPalette() : LightPalette());
}

bool IsDarkMode() {
  return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

void ApplySystemAppMode(const TColorSchemeQuery& Query) {
  SetDarkMode(IsSystemDarkMode(Query));
}

bool StartsDark(bool DarkOption, bool FollowSystem, const TColorSchemeQuery& Query) {
  // With the option set the portal is not asked, and neither is it without FollowSystem, so those
  // starts never wait for D-Bus.
  if (DarkOption) return true;
  return FollowSystem && IsSystemDarkMode(Query);
}

bool InitStyle(bool DarkOption, const QString& CfgFileName, const TColorSchemeQuery& Query) {
  bool followSystem = false;
  // The configuration is read only when it can change the outcome; a missing file leaves
  // followSystem false.
  if (!DarkOption && !CfgFileName.isEmpty() && QFileInfo(CfgFileName).isFile()) {
    // A configuration that cannot be read must not keep the program from starting, so it ends in
    // the light look.
    try {
      followSystem = ReadIniBool(CfgFileName, QStringLiteral("Config"), QStringLiteral("DarkMode"), false);
    } catch (const std::exception&) {
      followSystem = false;
    }
  }
  const bool dark = StartsDark(DarkOption, followSystem, Query);
  SetDarkMode(dark);
  return dark;
}

QColor StyleColor(QPalette::ColorRole Role, const QColor& Default) {
  return IsDarkMode() ? QApplication::palette().color(Role) : Default;
}

TColor StyleSystemColor(TColor Color) {
  if (!IsDarkMode()) return Color;
  const std::optional<QPalette::ColorRole> role = SystemColorRole(Color);
  // In the dark palette clHighlight becomes (42, 130, 218), stored as 0x00DA822A. The result is a
  // plain colour, so passing it through again leaves it as it is.
  return role ? QColorToColor(QApplication::palette().color(*role)) : Color;
}

} // namespace sv
