#pragma once
// Where the progress controls paint: the filled part of a bar, the moving block of a bar for work of unknown
// length and the stripes of the base look. Plain functions of the control's size and animation state, so that
// every size (down to 0) is tested without a window. Rectangles are empty when nothing is to be filled.

#include <QPolygon>
#include <QRect>
#include <QRectF>

#include <vector>

namespace sv {

// The gap between the frame and the bar: pen width + border, but at most height / 2 - 1, never below 0.
int ProgressMargin(int height, int penWidth, int border);

// The filled part of a bar from min to max at `position` (nothing for min = max).
QRect NormalBarRect(int width, int height, int margin, int position, int min, int max);

// The animation of a moving block: a counter in pixels and, for the block that runs back and forth, its
// direction. The rectangle functions advance the state past its end before computing the block.
struct TBlockState {
  int Current = 0;
  bool Forward = true;
};

// A block of barWidth pixels running back and forth.
QRect ReverseBlockRect(int width, int height, int margin, int barWidth, TBlockState& state);
// A block of barWidth pixels running from left to right and starting again.
QRect ContinuousBlockRect(int width, int height, int margin, int barWidth, TBlockState& state);

// The slanted stripes of the base look for the animation counter `current`, which wraps at 2 × height. None
// for a height of 0 or less.
std::vector<QPolygon> StripePolygons(int width, int height, int& current);

// The clock face of a countdown, Height x Height pixels, showing Angle degrees of a turn as elapsed. The part
// of the turn from 12 o'clock clockwise to the angle shows in one colour and the rest in the other; Toggle
// says which: the fore colour for the elapsed part while it is set. A full turn (360 degrees or more) starts
// again at 0 with Toggle flipped, so that the colours swap after every turn; a negative angle counts as 0.
struct TClockFace {
  int Angle = 0;         // after the wrap, 0 to 359
  bool Toggle = true;    // after the wrap
  QRectF Outer;          // the frame: one circle when flat, else a shadow circle ...
  QRectF OuterLight;     // ... and a highlight circle moved by one pixel (empty when flat)
  QRectF Face;           // the inner face (empty when the control is too small for one)
  bool DrawDisc = false; // the face is first filled whole in the elapsed part's colour
  bool DiscFore = true;  // that colour is the fore colour (else the back colour)
  bool PieFore = false;  // the rest of the turn, drawn over it, in the fore colour (else the back colour)
  int PieStart = 0;      // the rest as a pie: start and span in 1/16 degree, counter-clockwise from 3 o'clock
  int PieSpan = 0;       // (a span of 360 degrees is the whole face)
};
TClockFace ClockFaceGeometry(int Height, int Angle, bool Toggle, bool Flat);

} // namespace sv
