#pragma once
// Placing forms on the screen, measuring text for sizing them, scaling sizes to the monitor's density and
// the screen positions of control corners (where pop-up lists and menus open). The arithmetic lives in
// foundation/WinUtils; this unit brings the screens and fonts.

#include "foundation/UserPrompt.h"
#include "foundation/WinUtils.h"

#include <QFont>
#include <QFontMetrics>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

class QHBoxLayout;
class QScreen;
class QWidget;

namespace sv {

// The suite's main form: the active window's top-level QMainWindow, else the first visible one; nullptr
// when there is none.
QWidget* MainForm();
// The screen a form of that default monitor opens on (the form's own screen once it has one for
// dmActiveForm without an active window).
QScreen* DefaultMonitorScreen(TDefaultMonitor Monitor, const QWidget* Form = nullptr);

// The monitor's density in pixels per inch (logical, as Qt lays out forms).
int MonitorPpi(const QScreen* Screen);
int FormPpi(const QWidget* Form);
// MulDiv(N, density, 96) for the form's and for a monitor's density; MulDiv(N, form density, BasePpi).
int ScaleToFormPpi(int N, const QWidget* Form);
int ScaleToMonitorPpi(int N, const QScreen* Screen);
int ScaleFromPpi(int N, int BasePpi, const QWidget* Form);

// FitToWorkArea on the work area of the monitor nearest to (Left, Top).
void FitToWorkArea(int& Left, int& Top, int Width, int Height);
// Keeps the form inside the work area of its monitor.
void FitFormToMonitor(QWidget* Form);
// Keeps a restored window whole on the screen it opens on: no larger than that screen's work area (nor
// smaller than its own minimum size) and moved inside it. A position or size saved on a larger screen or at
// another scale would otherwise leave part of the window, and its buttons, out of reach. A maximised or
// full-screen window is left as it is.
void KeepOnScreen(QWidget* Form);
// Places a top-level form: ScreenCenterPos centres it on the screen of its default monitor, MainFormCenterPos
// on the main form (on the screen without one); any other point is its top-left corner, where a negative
// coordinate keeps the form's current one and Above moves it up by its own height (so it ends at the point);
// then it is kept inside the work area.
void PlaceForm(QWidget* Form, const QPoint& Pos, bool Above, TDefaultMonitor Monitor = dmActiveForm);

// A font's style as the suite stores and passes it: a set of bits.
enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;
// Sets bold, italic, underline and strike-out of Font to those of Styles (bits above 8 are ignored).
void ApplyFontStyles(QFont& Font, TFontStyles Styles);
TFontStyles FontStylesOf(const QFont& Font);

// The lines of a text as a label shows them: CR LF, LF and a lone CR each end one. Messages mix them (a
// program's name joined with LF to a text whose lines end in CR LF), and a window measured by fewer lines
// than it shows cuts the last ones off.
QStringList ShownTextLines(const QString& Text);
// Texts may hold several lines, separated as ShownTextLines says.
int GetMaxLineWidth(const QString& Text, const QFontMetrics& Metrics);
int GetTextWidth(const QString& Text, const QFont& Font);
int GetMaxTextWidth(const QString& Text, const QFont& Font);
int GetMaxItemWidth(const QStringList& Strings, const QFont& Font);
// Width of the widest line; height = the height of "X" times the number of lines.
QSize GetTextExtent(const QString& Text, const QFont& Font);

// The mouse cursor, and the corners of a control on the screen (through its parent; a control without one
// gives its own coordinates), each moved by Offset.
QPoint GetCursorPosition(const QPoint& Offset = {});
QPoint ControlTopLeft(const QWidget* Control, const QPoint& Offset = {});
QPoint ControlBottomLeft(const QWidget* Control, const QPoint& Offset = {});
QPoint ControlTopRight(const QWidget* Control, const QPoint& Offset = {});
QPoint ControlBottomRight(const QWidget* Control, const QPoint& Offset = {});

// Every static text and read-only edit below Control takes keyboard focus by Tab when Value is set (so a
// screen reader reaches them), and none otherwise (edits stay selectable by mouse).
void SetReadOnlyTabStops(QWidget* Control, bool Value);
// A caption as a screen reader says it: without the mark of its shortcut key ("&&" is a plain "&").
QString WithoutHotkey(const QString& Caption);
// The text of the label that stands for Control (its buddy) anywhere in Control's window, as a screen reader
// says it (WithoutHotkey). Empty when no label stands for it.
// Qt itself looks only among Control's siblings, which misses a label beside a row of several widgets.
QString BuddyLabelText(const QWidget* Control);
// Form width := the right edge of Control + Margin.
void AdjustClientWidth(QWidget* Form, const QWidget* Control, int Margin);
// Form's smallest size := what its layout needs, with wrapped texts as high as they grow at that width, so
// that shrinking the window squeezes no control below its own size. Called again when the texts or the shown
// controls change.
void SetMinimumSizeFromLayout(QWidget* Form);

// The point with both coordinates scaled by ScaleToFormPpi.
QPoint ScalePoint(const QPoint& P, const QWidget* Form);
QPoint ScaledPoint(int X, int Y, const QWidget* Form);

// The top row of a message form: Icon at (IconLeft, IconTop) in a column of its own that ends at TextLeft,
// and Text beside it at (TextLeft, TextTop), TextRight from the row's right edge. Sizes at 96 dpi, scaled to
// the form's density.
QHBoxLayout* IconTextRow(QWidget* Form, QWidget* Icon, QWidget* Text, int IconLeft, int IconTop, int TextLeft,
                         int TextTop, int TextRight);

} // namespace sv
