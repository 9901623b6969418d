#include "dialogs/Prgrss.h"

#include <QPainter>

#include <algorithm>

namespace sv {

// ---- TCustomProgress ----

TCustomProgress::TCustomProgress(QWidget* parent) : QWidget(parent) {
  resize(150, 14);
  FProgressTimer.setInterval(FProgressInterval);
  connect(&FProgressTimer, &QTimer::timeout, this, &TCustomProgress::Tick);
}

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

void TCustomProgress::Pause(bool paused) {
  if (paused)
    FProgressTimer.stop();
  else
    FProgressTimer.start();
}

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
  FProgressTimer.setInterval(std::max(milliseconds, 0));
  update();
}

void TCustomProgress::SetIncrement(int step) {
  if (step == FIncr) return;
  FIncr = step;
  update();
}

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
  if (FTrans) background = pal.color(QPalette::Window);
  constexpr int penWidth = 1;
  painter.setPen(QPen(pal.color(QPalette::Mid), penWidth));
  painter.setBrush(background);
  painter.drawRect(QRect(0, 0, w - 1, h - 1));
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
  FProgressCurrent = block.Current;
  FBarFwd = block.Forward;
  if (!bar.isEmpty()) painter.fillRect(bar, FProgressForeColor);
}

} // namespace sv
