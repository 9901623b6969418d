#pragma once
// Owner-drawn progress controls: TCustomProgress, a control whose animation counter is advanced by a timer
// or by explicit nudges and which paints moving stripes, and TNewProgressBar, a bar filled in proportion to
// its position or with a block moving for work of unknown length.

#include "dialogs/ProgressGeometry.h"

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace sv {

enum class TProgressStatus { psOn, psOff, psNudge };
enum class TNewProgressBarStyle { npsNormal, npsReverse, npsContinuous };

class TCustomProgress : public QWidget {
  Q_OBJECT
 public:
  explicit TCustomProgress(QWidget* parent = nullptr);

  void Start() { SetProgressStatus(TProgressStatus::psOn); }
  void Stop() { SetProgressStatus(TProgressStatus::psOff); }
  // Stops (Paused) or runs the timer without changing the status.
  void Pause(bool paused);
  // In psNudge, every (Interval + 1)th call advances the animation by one step.
  void Nudge();

  TProgressStatus ProgressStatus() const { return FProgressStatus; }
  void SetProgressStatus(TProgressStatus status);
  bool TimerActive() const { return FProgressTimer.isActive(); }

  int Interval() const { return FProgressInterval; }
  void SetInterval(int milliseconds);
  int Increment() const { return FIncr; }
  void SetIncrement(int step);
  int Current() const { return FProgressCurrent; }

  QSize sizeHint() const override { return {150, 14}; }

 signals:
  void OnIncrement();

 protected:
  // One step of the animation: what the timer does on every tick.
  void Tick();
  void paintEvent(QPaintEvent* event) override;

  QColor FProgressForeColor = QColor(0, 0, 255);
  QColor FProgressBackColor = QColor(255, 0, 0);
  int FProgressCurrent = 0;

 private:
  TProgressStatus FProgressStatus = TProgressStatus::psOff;
  QTimer FProgressTimer;
  int FProgressInterval = 10;
  int FIncr = 2;
  int NudgeCounter = 0;
};

class TNewProgressBar : public TCustomProgress {
  Q_OBJECT
 public:
  explicit TNewProgressBar(QWidget* parent = nullptr);

  // Normal: position 0 and no animation. Moving styles: the block starts again from its beginning and moves.
  void Reset();

  // An invalid colour stands for the style's button face.
  QColor BackColor() const { return FProgressBackColor; }
  void SetBackColor(const QColor& color);
  QColor BarColor() const { return FProgressForeColor; }
  void SetBarColor(const QColor& color);
  int BarWidth() const { return FBarWidth; }
  void SetBarWidth(int width);
  int Border() const { return FBorder; }
  void SetBorder(int border);
  bool Flat() const { return FFlat; }
  void SetFlat(bool flat);
  // A transparent bar paints its background in the window's colour.
  bool Transparent() const { return FTrans; }
  void SetTransparent(bool transparent);
  int Min() const { return FMin; }
  void SetMin(int min);
  int Max() const { return FMax; }
  void SetMax(int max);
  int Position() const { return FPos; }
  void SetPosition(int position);
  TNewProgressBarStyle Style() const { return FStyle; }
  void SetStyle(TNewProgressBarStyle style);

  QSize sizeHint() const override { return {151, 11}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  template <typename T> void Change(T& field, const T& value) {
    if (field == value) return;
    field = value;
    update();
  }

  int FBarWidth = 50;
  int FBorder = 1;
  int FPos = 0;
  int FMin = 0;
  int FMax = 100;
  bool FBarFwd = true;
  bool FFlat = true;
  bool FTrans = true;
  TNewProgressBarStyle FStyle = TNewProgressBarStyle::npsNormal;
};

// A clock face counting down to an event: Interval is the length of a full turn in the caller's units (such
// as seconds) and Position the part of it that has passed. The elapsed part shows in the fore colour and the
// rest in the back colour; after every full turn the two swap (Toggle).
class TClkProgress : public TCustomProgress {
  Q_OBJECT
 public:
  explicit TClkProgress(QWidget* parent = nullptr);

  // Back to 12 o'clock with the colours as at the start.
  void Reset();

  QColor BackColor() const { return FProgressBackColor; }
  void SetBackColor(const QColor& color);
  QColor ForeColor() const { return FProgressForeColor; }
  void SetForeColor(const QColor& color);
  bool Flat() const { return FFlat; }
  void SetFlat(bool flat);
  // MulDiv(angle, Interval, 360); writing turns the face to MulDiv(value, 360, Interval) degrees (none while
  // the interval is not positive).
  int Position() const;
  void SetPosition(int value);
  // The angle of the face in degrees.
  int Angle() const { return FProgressCurrent; }

  QSize sizeHint() const override { return {26, 26}; }

  bool Toggle = true;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool FFlat = true;
};

} // namespace sv
