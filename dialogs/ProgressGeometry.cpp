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

namespace sv {

TClockFace ClockFaceGeometry(int Height, int Angle, bool Toggle, bool Flat) {
  TClockFace face;
  face.Toggle = Toggle;
  face.Angle = std::max(Angle, 0);
  if (face.Angle >= 360) {
    face.Angle = 0;
    face.Toggle = !Toggle;
  }
  const int h = std::max(Height, 0);
  if (Flat) {
    face.Outer = QRectF(0, 0, h, h);
  } else if (h > 1) {
    face.Outer = QRectF(0, 0, h - 1, h - 1);
    face.OuterLight = QRectF(1, 1, h - 1, h - 1);
  }
  // The face spans from pixel 1 to D (exclusive), D odd so that the face has a centre pixel.
  int d = h - 1;
  if (d % 2 == 0) --d;
  if (d > 1) face.Face = QRectF(1, 1, d - 1, d - 1);
  face.DrawDisc = face.Angle > 0;
  face.DiscFore = face.Toggle;
  face.PieFore = !face.Toggle;
  // The rest of the turn runs from 12 o'clock counter-clockwise to the end of the elapsed part: at 0 degrees
  // that is the whole face.
  face.PieStart = 90 * 16;
  face.PieSpan = (360 - face.Angle) * 16;
  return face;
}

} // namespace sv
