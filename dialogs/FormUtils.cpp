/*
 * Turns the current state of Qt's screens, windows and fonts into the numbers that dialogs need
 * for their size and place. Placing runs in one direction: a wanted position is worked out, the
 * screen nearest to it is looked up, and the position is then pushed into that screen's work area
 * before the form moves. Scaling goes through the density of a form's screen, with DesignPpi as
 * the base. Nothing is cached between calls apart from one compiled pattern, so results follow a
 * change of screen or font only when a caller asks again.
 */
#include "dialogs/FormUtils.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>

namespace sv {

namespace {

// The geometries are gathered in the order of screens, so the index found for one is valid for the
// other. A negative index falls back to the primary screen.
QScreen* ScreenAt(const QPoint& Point) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  QList<QRect> geometries;
  for (const QScreen* screen : screens)
    geometries.append(screen->geometry());
  const qsizetype index = NearestMonitor(geometries, Point);
  return index >= 0 ? screens[index] : QGuiApplication::primaryScreen();
}

// A window's pos() is already in screen coordinates, while a child's is relative to its parent and
// has to be mapped. A child at (10, 20) in a parent whose origin is at (100, 100) has its top left
// corner at (110, 120). Without a control only Offset is left.
QPoint ScreenCorner(const QWidget* Control, const QPoint& Local, const QPoint& Offset) {
  if (Control == nullptr) return Offset;
  const QWidget* parent = Control->isWindow() ? nullptr : Control->parentWidget();
  const QPoint inParent = Control->pos() + Local;
  return (parent != nullptr ? parent->mapToGlobal(inParent) : inParent) + Offset;
}

} // namespace

QWidget* MainForm() {
  if (QWidget* active = QApplication::activeWindow(); active != nullptr) {
    // Climbing the parents finds the main window from a dialog opened over it, when the dialog is
    // the active window.
    for (QWidget* w = active; w != nullptr; w = w->parentWidget())
      if (qobject_cast<QMainWindow*>(w) != nullptr) return w;
  }
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow*>(w) != nullptr && w->isVisible()) return w;
  return nullptr;
}

QScreen* DefaultMonitorScreen(TDefaultMonitor Monitor, const QWidget* Form) {
  QScreen* screen = nullptr;
  switch (Monitor) {
  case dmDesktop:
  case dmPrimary:
    break;
  case dmActiveForm:
    // Form itself does not count as the active window, since it would only name the screen it is
    // already on.
    if (const QWidget* active = QApplication::activeWindow(); active != nullptr && active != Form)
      screen = active->screen();
    // Without another active window the main form decides; the null test below keeps a screen
    // already found.
    [[fallthrough]];
  case dmMainForm:
    if (screen == nullptr)
      if (const QWidget* main = MainForm(); main != nullptr) screen = main->screen();
    break;
  }
  return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

int MonitorPpi(const QScreen* Screen) {
  // Without a screen the design density is used, which makes the scaling functions return sizes
  // unchanged.
  return Screen != nullptr ? qRound(Screen->logicalDotsPerInch()) : DesignPpi;
}

int FormPpi(const QWidget* Form) {
  return MonitorPpi(Form != nullptr ? Form->screen() : QGuiApplication::primaryScreen());
}

int ScaleToFormPpi(int N, const QWidget* Form) {
  return MulDiv(N, FormPpi(Form), DesignPpi);
}

int ScaleToMonitorPpi(int N, const QScreen* Screen) {
  return MulDiv(N, MonitorPpi(Screen), DesignPpi);
}

int ScaleFromPpi(int N, int BasePpi, const QWidget* Form) {
  return MulDiv(N, FormPpi(Form), BasePpi);
}

void FitToWorkArea(int& Left, int& Top, int Width, int Height) {
  // The top left corner alone picks the screen, so a form lying mostly on another screen is still
  // fitted to the one nearest its corner.
  const QScreen* screen = ScreenAt(QPoint(Left, Top));
  if (screen == nullptr) return;
  sv::FitToWorkArea(screen->availableGeometry(), MonitorPpi(screen), Left, Top, Width, Height);
}

void FitFormToMonitor(QWidget* Form) {
  if (Form == nullptr) return;
  // The frame is measured, not the client area, so the title bar and borders stay inside too;
  // move() also takes the frame's corner.
  const QRect frame = Form->frameGeometry();
  int left = frame.left();
  int top = frame.top();
  FitToWorkArea(left, top, frame.width(), frame.height());
  if (left != frame.left() || top != frame.top()) Form->move(left, top);
}

void ApplyFontStyles(QFont& Font, TFontStyles Styles) {
  Font.setBold((Styles & fsBold) != 0);
  Font.setStyle((Styles & fsItalic) != 0 ? QFont::StyleItalic : QFont::StyleNormal);
  Font.setUnderline((Styles & fsUnderline) != 0);
  Font.setStrikeOut((Styles & fsStrikeOut) != 0);
}

TFontStyles FontStylesOf(const QFont& Font) {
  return (Font.bold() ? fsBold : 0u) | (Font.italic() ? fsItalic : 0u) |
         (Font.underline() ? fsUnderline : 0u) | (Font.strikeOut() ? fsStrikeOut : 0u);
}

// Size comes before position, because the place that fits depends on the final size. The ordinary
// fit runs first, and the lines after it correct what still sticks out.
void KeepOnScreen(QWidget* Form) {
  if (Form == nullptr || Form->isMaximized() || Form->isFullScreen()) return;
  const QScreen* screen = ScreenAt(Form->frameGeometry().topLeft());
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  // The title bar and borders take their part of the work area too.
  const QSize frame = Form->frameGeometry().size() - Form->size();
  // The minimum size is applied last and so wins over the work area. With an area of 1000 x 700
  // and a frame taking 10 x 40, the form gets at most 990 x 660 unless its minimum is larger.
  const QSize size = Form->size().boundedTo(area.size() - frame).expandedTo(Form->minimumSize());
  if (size != Form->size()) Form->resize(size);
  FitFormToMonitor(Form);
  // A window that fills the work area (less than the margins kept from its edges) starts at its corner.
  const QRect now = Form->frameGeometry();
  QPoint at = now.topLeft();
  // QRect::right() is the last pixel inside, hence the + 1: in an area from 0 to 999, a window 900
  // wide moves to 100. The max keeps a window wider than the area at its left edge.
  if (now.right() > area.right()) at.setX(std::max(area.left(), area.right() + 1 - now.width()));
  if (now.bottom() > area.bottom()) at.setY(std::max(area.top(), area.bottom() + 1 - now.height()));
  if (now.left() < area.left()) at.setX(area.left());
  if (now.top() < area.top()) at.setY(area.top());
  if (at != now.topLeft()) Form->move(at);
}

// The two centre positions are special values of Pos and are tested before its coordinates are
// read as a place.
void PlaceForm(QWidget* Form, const QPoint& Pos, bool Above, TDefaultMonitor Monitor) {
  if (Form == nullptr) return;
  const QSize size = Form->frameGeometry().size();
  int left = Form->x();
  int top = Form->y();
  if (Pos == ScreenCenterPos || Pos == MainFormCenterPos) {
    const QWidget* main = Pos == MainFormCenterPos ? MainForm() : nullptr;
    const QRect around = main != nullptr && main != Form
                             ? main->frameGeometry()
                             : DefaultMonitorScreen(Monitor, Form)->availableGeometry();
    // On an area starting at 0 and 1920 wide, a form 400 wide gets left 760. A form larger than
    // the area gets a corner outside it, which the fit below then deals with.
    left = around.left() + (around.width() - size.width()) / 2;
    top = around.top() + (around.height() - size.height()) / 2;
  } else {
    if (Pos.x() >= 0) left = Pos.x();
    if (Pos.y() >= 0) top = Pos.y();
    // Above also applies to a kept coordinate: a top of 500 with a height of 200 becomes 300
    // whether it came from Pos or from the form.
    if (Above) top -= size.height();
  }
  FitToWorkArea(left, top, size.width(), size.height());
  Form->move(left, top);
}

QStringList ShownTextLines(const QString& Text) {
  // CR LF must be tried first, or it would count as two line ends. "a\r\nb\n" gives "a", "b" and
  // an empty last line, and an empty text gives one empty line.
  static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
  return Text.split(lineEnd);
}

int GetMaxLineWidth(const QString& Text, const QFontMetrics& Metrics) {
  int widest = 0;
  for (const QString& line : ShownTextLines(Text))
    widest = std::max(widest, Metrics.horizontalAdvance(line));
  return widest;
}

// Measures the text as one line; a text with line ends belongs in GetMaxTextWidth.
int GetTextWidth(const QString& Text, const QFont& Font) {
  return QFontMetrics(Font).horizontalAdvance(Text);
}

int GetMaxTextWidth(const QString& Text, const QFont& Font) {
  return GetMaxLineWidth(Text, QFontMetrics(Font));
}

int GetMaxItemWidth(const QStringList& Strings, const QFont& Font) {
  const QFontMetrics metrics(Font);
  int widest = 0;
  for (const QString& s : Strings)
    widest = std::max(widest, metrics.horizontalAdvance(s));
  return widest;
}

QSize GetTextExtent(const QString& Text, const QFont& Font) {
  const QFontMetrics metrics(Font);
  // Two lines at a font height of 15 give 30, and an empty text is still one line high.
  return {GetMaxLineWidth(Text, metrics), metrics.height() * static_cast<int>(ShownTextLines(Text).size())};
}

QPoint GetCursorPosition(const QPoint& Offset) {
  return QCursor::pos() + Offset;
}

QPoint ControlTopLeft(const QWidget* Control, const QPoint& Offset) {
  return ScreenCorner(Control, {0, 0}, Offset);
}

QPoint ControlBottomLeft(const QWidget* Control, const QPoint& Offset) {
  return ScreenCorner(Control, {0, Control != nullptr ? Control->height() : 0}, Offset);
}

QPoint ControlTopRight(const QWidget* Control, const QPoint& Offset) {
  return ScreenCorner(Control, {Control != nullptr ? Control->width() : 0, 0}, Offset);
}

QPoint ControlBottomRight(const QWidget* Control, const QPoint& Offset) {
  return ScreenCorner(Control, Control != nullptr ? QPoint(Control->width(), Control->height()) : QPoint(),
                      Offset);
}

QString WithoutHotkey(const QString& Caption) {
  QString result;
  for (qsizetype i = 0; i < Caption.size(); ++i) {
    // Skips the mark and takes the next character as it is, so "Save && E&xit" gives "Save &
    // Exit". An "&" at the very end marks nothing and is kept.
    if (Caption[i] == u'&' && i + 1 < Caption.size()) ++i;
    result += Caption[i];
  }
  return result;
}

// The search starts at the window and covers all levels below it; the first label whose buddy is
// Control gives the text.
QString BuddyLabelText(const QWidget* Control) {
  if (Control == nullptr) return {};
  for (const QLabel* label : Control->window()->findChildren<QLabel*>())
    if (label->buddy() == Control) return WithoutHotkey(label->text());
  return {};
}

void SetReadOnlyTabStops(QWidget* Control, bool Value) {
  if (Control == nullptr) return;
  for (QWidget* child : Control->findChildren<QWidget*>()) {
    if (qobject_cast<QLabel*>(child) != nullptr) {
      child->setFocusPolicy(Value ? Qt::StrongFocus : Qt::NoFocus);
      continue;
    }
    bool readOnly = false;
    if (const auto* edit = qobject_cast<QLineEdit*>(child))
      readOnly = edit->isReadOnly();
    else if (const auto* text = qobject_cast<QPlainTextEdit*>(child))
      readOnly = text->isReadOnly();
    else if (const auto* rich = qobject_cast<QTextEdit*>(child))
      readOnly = rich->isReadOnly();
    // Edits the user can type in keep their focus policy; a read-only one falls back to focus by
    // click, so its text can still be selected.
    if (readOnly) child->setFocusPolicy(Value ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

void AdjustClientWidth(QWidget* Form, const QWidget* Control, int Margin) {
  if (Form == nullptr || Control == nullptr) return;
  // x() counts from Control's parent, so the sum is a form width only when Control lies directly
  // in Form.
  Form->resize(Control->x() + Control->width() + Margin, Form->height());
}

void SetMinimumSizeFromLayout(QWidget* Form) {
  QLayout* const layout = Form != nullptr ? Form->layout() : nullptr;
  if (layout == nullptr) return;
  // A size set before would hold over the layout's own.
  Form->setMinimumSize(0, 0);
  // Drops the sizes the layout has cached, so that changed texts or newly hidden controls count in
  // the new minimum.
  layout->invalidate();
  layout->activate();
  QSize least = layout->totalMinimumSize();
  // The layout's smallest height takes each wrapped text at its natural width; at the smallest width the text
  // wraps into more lines.
  if (layout->hasHeightForWidth())
    least.setHeight(std::max(least.height(), layout->totalMinimumHeightForWidth(least.width())));
  Form->setMinimumSize(least);
}

QPoint ScalePoint(const QPoint& P, const QWidget* Form) {
  return {ScaleToFormPpi(P.x(), Form), ScaleToFormPpi(P.y(), Form)};
}

QPoint ScaledPoint(int X, int Y, const QWidget* Form) {
  return ScalePoint(QPoint(X, Y), Form);
}

// With IconLeft 10, IconTop 12, TextLeft 60 and TextTop 20, the icon's column is 50 wide and the
// text starts 8 below the row's top margin of 12. TextLeft and TextTop must not be less than
// IconLeft and IconTop, as only the differences are used. The row is returned without a parent, so
// the caller has to add it to a layout.
QHBoxLayout* IconTextRow(QWidget* Form, QWidget* Icon, QWidget* Text, int IconLeft, int IconTop, int TextLeft,
                         int TextTop, int TextRight) {
  auto* iconBox = new QWidget(Form);
  auto* iconColumn = new QVBoxLayout(iconBox);
  iconColumn->setContentsMargins(0, 0, 0, 0);
  iconColumn->addWidget(Icon, 0, Qt::AlignLeft | Qt::AlignTop);
  iconColumn->addStretch();
  iconBox->setFixedWidth(ScaleToFormPpi(TextLeft - IconLeft, Form));

  auto* textColumn = new QVBoxLayout;
  textColumn->setContentsMargins(0, ScaleToFormPpi(TextTop - IconTop, Form), 0, 0);
  textColumn->addWidget(Text, 0, Qt::AlignLeft | Qt::AlignTop);
  textColumn->addStretch();

  auto* row = new QHBoxLayout;
  // Default spacing would push the text to the right of TextLeft.
  row->setSpacing(0);
  row->setContentsMargins(ScaleToFormPpi(IconLeft, Form), ScaleToFormPpi(IconTop, Form),
                          ScaleToFormPpi(TextRight, Form), 0);
  row->addWidget(iconBox);
  row->addLayout(textColumn, 1);
  return row;
}

} // namespace sv
