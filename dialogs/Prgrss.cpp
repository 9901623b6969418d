/*
 * Draws three animated indicators: moving stripes, a bar with three styles and a clock face. They
 * share FProgressCurrent, which Tick advances by FIncr; a timer calls Tick in status psOn, and
 * Nudge calls it in status psNudge. Tick requests a repaint, and the paint events hand the state
 * to geometry functions. The bar and the clock also store back the position and flags that come
 * out of these, so part of their state is settled while painting.
 */
#include "dialogs/Prgrss.h"

#include "foundation/NumberUtils.h"

#include <QPainter>

#include <algorithm>

namespace sv {

// ---- TCustomProgress ----

TCustomProgress::TCustomProgress(QWidget* parent) : QWidget(parent) {
  resize(150, 14);
  FProgressTimer.setInterval(FProgressInterval);
  connect(&FProgressTimer, &QTimer::timeout, this, &TCustomProgress::Tick);
}

// The timer runs in status psOn; in psNudge it is stopped and the owner drives the animation
// through Nudge, counting from 0 again.
void TCustomProgress::SetProgressStatus(TProgressStatus status) {
  if (status == FProgressStatus) return;
  FProgressStatus = status;
  if (status == TProgressStatus::psOn)
    FProgressTimer.start();
  else
    FProgressTimer.stop();
  if (status == TProgressStatus::psNudge) NudgeCounter = 0;
  update();
}

// Stops or starts the timer without touching the status. Setting psOn again while paused therefore
// returns early and does not resume; Pause(false) does.
void TCustomProgress::Pause(bool paused) {
  if (paused)
    FProgressTimer.stop();
  else
    FProgressTimer.start();
}

// Here the interval is a number of calls, not milliseconds: with an interval of 50 the 51st call
// ticks and the count starts over.
void TCustomProgress::Nudge() {
  if (FProgressStatus != TProgressStatus::psNudge) return;
  if (++NudgeCounter > FProgressInterval) {
    Tick();
    NudgeCounter = 0;
  }
}

void TCustomProgress::SetInterval(int milliseconds) {
  if (milliseconds == FProgressInterval) return;
  FProgressInterval = milliseconds;
  // The timer gets no negative interval, while the field keeps the value as given. With 0 or less,
  // Nudge ticks at each call.
  FProgressTimer.setInterval(std::max(milliseconds, 0));
  update();
}

void TCustomProgress::SetIncrement(int step) {
  if (step == FIncr) return;
  FIncr = step;
  update();
}

// The position is advanced before the signal, so a handler sees the new value. No upper limit is
// applied here.
void TCustomProgress::Tick() {
  FProgressCurrent += FIncr;
  emit OnIncrement();
  update();
}

void TCustomProgress::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), FProgressBackColor);
  painter.setPen(FProgressForeColor);
  painter.setBrush(FProgressForeColor);
  for (const QPolygon& stripe : StripePolygons(width(), height(), FProgressCurrent))
    painter.drawPolygon(stripe);
}

// ---- TNewProgressBar ----

TNewProgressBar::TNewProgressBar(QWidget* parent) : TCustomProgress(parent) {
  resize(151, 11);
  FProgressForeColor = QColor(0x00, 0x70, 0xA0);
  FProgressBackColor = QColor(); // the button face of the current style
  Reset();
}

// The normal style shows a set position and needs no timer; the other two run on it. The start
// offset uses integer division: a bar width of 35 starts the continuous style at 3, while the
// reverse style starts at 0.
void TNewProgressBar::Reset() {
  if (FStyle == TNewProgressBarStyle::npsNormal) {
    FPos = 0;
    SetProgressStatus(TProgressStatus::psOff);
  } else {
    SetProgressStatus(TProgressStatus::psOn);
    FBarFwd = true;
    FProgressCurrent = FStyle == TNewProgressBarStyle::npsReverse ? 0 : FBarWidth / 10;
  }
  update();
}

void TNewProgressBar::SetBackColor(const QColor& color) {
  Change(FProgressBackColor, color);
}
void TNewProgressBar::SetBarColor(const QColor& color) {
  Change(FProgressForeColor, color);
}
void TNewProgressBar::SetBarWidth(int width) {
  Change(FBarWidth, width);
}
void TNewProgressBar::SetBorder(int border) {
  Change(FBorder, border);
}
void TNewProgressBar::SetFlat(bool flat) {
  Change(FFlat, flat);
}
void TNewProgressBar::SetTransparent(bool transparent) {
  Change(FTrans, transparent);
}
void TNewProgressBar::SetMin(int min) {
  Change(FMin, min);
}
void TNewProgressBar::SetMax(int max) {
  Change(FMax, max);
}
void TNewProgressBar::SetPosition(int position) {
  Change(FPos, position);
}

// The style must be stored before Reset, which reads it to start or stop the timer. A change of
// style thus also loses the current position.
void TNewProgressBar::SetStyle(TNewProgressBarStyle style) {
  if (style == FStyle) return;
  FStyle = style;
  Reset();
}

void TNewProgressBar::paintEvent(QPaintEvent*) {
  const int w = width(), h = height();
  if (w <= 0 || h <= 0) return;
  QPainter painter(this);
  const QPalette& pal = palette();
  QColor background = FProgressBackColor.isValid() ? FProgressBackColor : pal.color(QPalette::Button);
  // Transparency takes precedence over a background colour that was set: the inside is filled with
  // the window colour.
  if (FTrans) background = pal.color(QPalette::Window);
  constexpr int penWidth = 1;
  painter.setPen(QPen(pal.color(QPalette::Mid), penWidth));
  painter.setBrush(background);
  // The outline reaches one pixel beyond the rectangle's size, so w - 1 and h - 1 keep it inside
  // the widget: at 151 wide it covers columns 0 to 150.
  painter.drawRect(QRect(0, 0, w - 1, h - 1));
  // Light lines over the right and bottom edges, with the darker top and left ones left in place,
  // make the bar look sunken.
  if (!FFlat) {
    painter.setPen(pal.color(QPalette::Light));
    painter.drawLine(w - 1, 0, w - 1, h - 1);
    painter.drawLine(w - 1, h - 1, 0, h - 1);
  }
  const int margin = ProgressMargin(h, penWidth, FBorder);
  QRect bar;
  TBlockState block{FProgressCurrent, FBarFwd};
  switch (FStyle) {
  case TNewProgressBarStyle::npsNormal:
    bar = NormalBarRect(w, h, margin, FPos, FMin, FMax);
    break;
  case TNewProgressBarStyle::npsReverse:
    bar = ReverseBlockRect(w, h, margin, FBarWidth, block);
    break;
  case TNewProgressBarStyle::npsContinuous:
    bar = ContinuousBlockRect(w, h, margin, FBarWidth, block);
    break;
  }
  // The block functions work on a copy of position and direction; storing it back lets the next
  // tick go on from there. The normal style leaves both unchanged.
  FProgressCurrent = block.Current;
  FBarFwd = block.Forward;
  if (!bar.isEmpty()) painter.fillRect(bar, FProgressForeColor);
}

// ---- TClkProgress ----

TClkProgress::TClkProgress(QWidget* parent) : TCustomProgress(parent) {
  resize(26, 26);
  FProgressForeColor = Qt::black;
  FProgressBackColor = Qt::white;
  FProgressCurrent = 0;
}

void TClkProgress::Reset() {
  FProgressCurrent = 0;
  Toggle = true;
  update();
}

void TClkProgress::SetBackColor(const QColor& color) {
  if (color == FProgressBackColor) return;
  FProgressBackColor = color;
  update();
}

void TClkProgress::SetForeColor(const QColor& color) {
  if (color == FProgressForeColor) return;
  FProgressForeColor = color;
  update();
}

void TClkProgress::SetFlat(bool flat) {
  if (flat == FFlat) return;
  FFlat = flat;
  update();
}

// FProgressCurrent is an angle in degrees here: with an interval of 60, 90 degrees give position
// 15.
int TClkProgress::Position() const {
  return MulDiv(FProgressCurrent, Interval(), 360);
}

void TClkProgress::SetPosition(int value) {
  // The reverse of Position: 15 of 60 gives 90 degrees. An interval of 0 or less gives 0 instead
  // of dividing by it, and negative positions also end at 0.
  const int angle = Interval() > 0 ? std::max(MulDiv(value, 360, Interval()), 0) : 0;
  if (angle == FProgressCurrent) return;
  FProgressCurrent = angle;
  update();
}

void TClkProgress::paintEvent(QPaintEvent*) {
  // The clock is sized by the height alone. Angle and Toggle come back from the geometry and are
  // kept for the next tick.
  const TClockFace face = ClockFaceGeometry(height(), FProgressCurrent, Toggle, FFlat);
  FProgressCurrent = face.Angle;
  Toggle = face.Toggle;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPalette& pal = palette();
  // Circles are stroked on their bounding rectangle's inner pixels, as the rectangles name them.
  const auto inner = [](const QRectF& r) { return r.adjusted(0.5, 0.5, -0.5, -0.5); };
  if (FFlat) {
    painter.setPen(pal.color(QPalette::Dark));
    painter.setBrush(pal.color(QPalette::Button));
    painter.drawEllipse(inner(face.Outer));
  } else if (!face.Outer.isEmpty()) {
    painter.setPen(pal.color(QPalette::Dark));
    painter.setBrush(pal.color(QPalette::Dark));
    painter.drawEllipse(inner(face.Outer));
    painter.setPen(pal.color(QPalette::Light));
    painter.setBrush(pal.color(QPalette::Light));
    painter.drawEllipse(inner(face.OuterLight));
  }
  // Without room for a face, just the ring is drawn.
  if (face.Face.isEmpty()) return;
  painter.setPen(pal.color(QPalette::Button));
  // The disc goes first, because the pie is painted over it.
  if (face.DrawDisc) {
    painter.setBrush(face.DiscFore ? FProgressForeColor : FProgressBackColor);
    painter.drawEllipse(inner(face.Face));
  }
  painter.setBrush(face.PieFore ? FProgressForeColor : FProgressBackColor);
  // Pie angles count sixteenths of a degree, so 5760 is a full turn. It is drawn as an ellipse,
  // since a pie would also stroke a line from the centre to the rim.
  if (face.PieSpan >= 360 * 16)
    painter.drawEllipse(inner(face.Face));
  else
    painter.drawPie(inner(face.Face), face.PieStart, face.PieSpan);
}

} // namespace sv
