#pragma once
// The light and dark look of the suite's forms, and colours that follow it.
//
// The light style is the suite's style (Qt's Fusion with outlines a user can see, dialogs/SuiteStyle.h) with
// its own palette, the dark style the same with a dark palette.
// "Follow the system" asks the desktop portal's colour scheme (org.freedesktop.appearance color-scheme over
// D-Bus); where no portal answers it is light. The portal is asked through a TColorSchemeQuery, so that tests
// give the answer themselves.

#include <QColor>
#include <QPalette>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace sv {

// A colour as the settings store it: $00BBGGRR; a set high byte marks a system colour ($FF0000nn, nn the
// index of the system colour, clBtnFace = $FF00000F).
using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clSystemColor = 0xFF000000;
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clHighlightText = clSystemColor | 14;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBtnShadow = clSystemColor | 16;
inline constexpr TColor clGrayText = clSystemColor | 17;
inline constexpr TColor clBtnText = clSystemColor | 18;
inline constexpr TColor clBtnHighlight = clSystemColor | 20;
inline constexpr TColor clInfoText = clSystemColor | 23;
inline constexpr TColor clInfoBk = clSystemColor | 24;

QColor ColorToQColor(TColor Color);
TColor QColorToColor(const QColor& Color);

// 0 when equal; 255 when exactly one of the two is a system colour; else the root mean square of the
// differences of red, green and blue, rounded (black against white is 255).
int ColorDistance(TColor C1, TColor C2);

// The contrast ratio of two colours as WCAG defines it, from 1 (the same) to 21 (black on white): the
// lighter relative luminance + 0.05 over the darker + 0.05. Alpha is not looked at.
double ContrastRatio(const QColor& C1, const QColor& C2);

// The portal's color-scheme value (0 no preference, 1 prefer dark, 2 prefer light), or nothing when no
// portal answers.
using TColorSchemeQuery = std::function<std::optional<std::uint32_t>()>;
// Asks the desktop portal on the session bus, waiting at most a second.
std::optional<std::uint32_t> QueryPortalColorScheme();
// True when the desktop prefers dark (scheme 1); false without an answer.
bool IsSystemDarkMode(const TColorSchemeQuery& Query = QueryPortalColorScheme);

// The palettes of the two styles.
QPalette LightPalette();
QPalette DarkPalette();

// Switches the application to the suite's style with the light or the dark palette (only when it is not
// already so), and installs the names screen readers give combo boxes (AccessibleNames.h). Needs a
// QApplication.
void SetDarkMode(bool Dark);
// True while the dark palette is in use.
bool IsDarkMode();
// SetDarkMode(IsSystemDarkMode(Query)).
void ApplySystemAppMode(const TColorSchemeQuery& Query = QueryPortalColorScheme);

// Whether a program starts dark: with its /dark option yes; else, when the suite configuration says
// DarkMode, as the desktop prefers; else light.
bool StartsDark(bool DarkOption, bool FollowSystem, const TColorSchemeQuery& Query = QueryPortalColorScheme);
// The start of every program: reads [Config] DarkMode of CfgFileName (an unreadable file counts as false),
// applies the style StartsDark gives and returns whether it is dark.
bool InitStyle(bool DarkOption, const QString& CfgFileName,
               const TColorSchemeQuery& Query = QueryPortalColorScheme);

// Default while the light style is active; else the colour of that role in the dark palette.
QColor StyleColor(QPalette::ColorRole Role, const QColor& Default);
// Color unchanged under the light style; a system colour becomes the dark palette's colour of that system
// colour, other colours stay.
TColor StyleSystemColor(TColor Color);

} // namespace sv
