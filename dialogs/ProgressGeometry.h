#pragma once
// Where the progress controls paint: the filled part of a bar, the moving block of a bar for work of unknown
// length and the stripes of the base look. Plain functions of the control's size and animation state, so that
// every size (down to 0) is tested without a window. Rectangles are empty when nothing is to be filled.

#include <QPolygon>
#include <QRect>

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

} // namespace sv
