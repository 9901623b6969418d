#include "dialogs/ProgressGeometry.h"

#include "foundation/NumberUtils.h"

#include <algorithm>

namespace sv {

namespace {

QRect FromEdges(int left, int top, int right, int bottom) {
  if (right <= left || bottom <= top) return {};
  return QRect(left, top, right - left, bottom - top);
}

} // namespace

int ProgressMargin(int height, int penWidth, int border) {
  int margin = penWidth + border;
  if (margin > height / 2) margin = height / 2 - 1;
  return std::max(margin, 0);
}

QRect NormalBarRect(int width, int height, int margin, int position, int min, int max) {
  // MulDiv gives -1 for min = max, which leaves the bar empty.
  const int filled = MulDiv(position - min, width - 2 * margin, max - min);
  return FromEdges(margin, margin, std::min(margin + filled, width - margin), height - margin);
}

QRect ReverseBlockRect(int width, int height, int margin, int barWidth, TBlockState& state) {
  if (state.Current >= width - barWidth - 2) {
    state.Current = 0;
    state.Forward = !state.Forward;
  }
  const int left = state.Forward ? margin + state.Current : width - barWidth - margin - state.Current;
  return FromEdges(left, margin, left + barWidth, height - margin);
}

QRect ContinuousBlockRect(int width, int height, int margin, int barWidth, TBlockState& state) {
  if (state.Current >= width + barWidth - barWidth / 10) state.Current = barWidth / 10;
  int left = state.Current - barWidth;
  if (left < 2) left = margin;
  const int right = std::min(state.Current, width - margin);
  return FromEdges(left, margin, right, height - margin);
}

std::vector<QPolygon> StripePolygons(int width, int height, int& current) {
  std::vector<QPolygon> stripes;
  if (height <= 0 || width <= 0) return stripes;
  if (current >= 2 * height || current < 0) current = 0;
  for (int x = 0; x <= width + height; x += 2 * height) {
    const int at = x + current;
    stripes.push_back(QPolygon({QPoint(at - height, 1), QPoint(at, 1), QPoint(at - height, height - 1),
                                QPoint(at - 2 * height, height - 1)}));
  }
  return stripes;
}

} // namespace sv
