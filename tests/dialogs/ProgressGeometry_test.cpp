#include "dialogs/ProgressGeometry.h"

#include <gtest/gtest.h>

namespace sv {
namespace {

TEST(ProgressGeometry, MarginShrinksWithTheHeight) {
  struct Case {
    int height, border, margin;
  };
  const Case cases[] = {{11, 1, 2}, {11, 0, 1}, {4, 1, 2}, {3, 1, 0},
                        {2, 1, 0},  {1, 1, 0},  {0, 1, 0}, {-3, 0, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(ProgressMargin(c.height, 1, c.border), c.margin) << c.height << " " << c.border;
}

TEST(ProgressGeometry, NormalBarFillsInProportion) {
  EXPECT_EQ(NormalBarRect(151, 11, 2, 50, 0, 100), QRect(2, 2, 74, 7)); // MulDiv(50, 147, 100) = 74 (73.5 up)
  EXPECT_EQ(NormalBarRect(151, 11, 2, 100, 0, 100), QRect(2, 2, 147, 7));
  EXPECT_TRUE(NormalBarRect(151, 11, 2, 0, 0, 100).isEmpty());
  EXPECT_EQ(NormalBarRect(104, 10, 2, 15, 10, 20), QRect(2, 2, 50, 6));
  // min = max: nothing filled, no division by zero.
  EXPECT_TRUE(NormalBarRect(151, 11, 2, 5, 5, 5).isEmpty());
  // Beyond the maximum the bar stops at the frame; height 0 or no width leaves it empty.
  EXPECT_EQ(NormalBarRect(100, 10, 1, 300, 0, 100), QRect(1, 1, 98, 8));
  EXPECT_TRUE(NormalBarRect(151, 0, 0, 50, 0, 100).isEmpty());
  EXPECT_TRUE(NormalBarRect(0, 11, 2, 50, 0, 100).isEmpty());
}

TEST(ProgressGeometry, MovingBlocks) {
  // Back and forth: forward from the left margin, then from the right side back.
  TBlockState state{10, true};
  EXPECT_EQ(ReverseBlockRect(151, 11, 2, 50, state), QRect(12, 2, 50, 7));
  state.Current = 99; // = width - bar width - 2: turns round
  EXPECT_EQ(ReverseBlockRect(151, 11, 2, 50, state), QRect(99, 2, 50, 7));
  EXPECT_FALSE(state.Forward);
  EXPECT_EQ(state.Current, 0);
  state.Current = 20;
  EXPECT_EQ(ReverseBlockRect(151, 11, 2, 50, state), QRect(79, 2, 50, 7));

  // Left to right, growing in from the left edge and cut at the right one, then again from the start.
  TBlockState run{5, true};
  EXPECT_EQ(ContinuousBlockRect(151, 11, 2, 50, run), QRect(2, 2, 3, 7));
  run.Current = 120;
  EXPECT_EQ(ContinuousBlockRect(151, 11, 2, 50, run), QRect(70, 2, 50, 7));
  run.Current = 180;
  EXPECT_EQ(ContinuousBlockRect(151, 11, 2, 50, run), QRect(130, 2, 19, 7));
  run.Current = 196; // = width + bar width - bar width / 10
  ContinuousBlockRect(151, 11, 2, 50, run);
  EXPECT_EQ(run.Current, 5);
  TBlockState flat{20, true};
  EXPECT_TRUE(ContinuousBlockRect(151, 0, 0, 50, flat).isEmpty());
}

TEST(ProgressGeometry, StripesWrapAndVanishAtHeightZero) {
  int current = 5;
  const std::vector<QPolygon> stripes = StripePolygons(150, 14, current);
  ASSERT_EQ(stripes.size(), 6u); // x = 0, 28, ..., 140 up to width + height
  EXPECT_EQ(stripes[0], QPolygon({QPoint(-9, 1), QPoint(5, 1), QPoint(-9, 13), QPoint(-23, 13)}));
  current = 28;
  StripePolygons(150, 14, current);
  EXPECT_EQ(current, 0);
  current = 3;
  EXPECT_TRUE(StripePolygons(150, 0, current).empty());
  EXPECT_TRUE(StripePolygons(150, -2, current).empty());
}

TEST(ProgressGeometry, ClockFaceWedges) {
  // Pie angles are 1/16 degree, counter-clockwise from 3 o'clock; 12 o'clock is 1440.
  struct Case {
    int height, angle;
    bool toggle;
    int wrapped;
    bool toggled, disc, discFore, pieFore;
    int span;
  };
  const Case cases[] = {
      // Nothing elapsed: the whole face in the back colour.
      {26, 0, true, 0, true, false, true, false, 5760},
      // A quarter (interval 60, position 15): 12 to 3 o'clock in the fore colour, the rest from 12
      // counter-clockwise to 3 o'clock in the back colour.
      {26, 90, true, 90, true, true, true, false, 4320},
      {26, 359, true, 359, true, true, true, false, 16},
      // A full turn wraps to 0 and swaps the colours: the whole face in the fore colour.
      {26, 360, true, 0, false, false, false, true, 5760},
      {26, 725, true, 0, false, false, false, true, 5760},
      // In the second turn the elapsed part is the back colour.
      {26, 90, false, 90, false, true, false, true, 4320},
      // A negative angle counts as nothing elapsed.
      {26, -30, true, 0, true, false, true, false, 5760},
  };
  for (const Case& c : cases) {
    const TClockFace face = ClockFaceGeometry(c.height, c.angle, c.toggle, true);
    SCOPED_TRACE(testing::Message() << c.angle << " " << c.toggle);
    EXPECT_EQ(face.Angle, c.wrapped);
    EXPECT_EQ(face.Toggle, c.toggled);
    EXPECT_EQ(face.DrawDisc, c.disc);
    if (c.disc) {
      EXPECT_EQ(face.DiscFore, c.discFore);
    }
    EXPECT_EQ(face.PieFore, c.pieFore);
    EXPECT_EQ(face.PieStart, 1440);
    EXPECT_EQ(face.PieSpan, c.span);
  }
}

TEST(ProgressGeometry, ClockFaceRectangles) {
  // The face spans pixels 1 to D - 1 with D = height - 1 made odd: 26 and 27 give the same face.
  struct Case {
    int height;
    bool flat;
    QRectF outer, light, face;
  };
  const Case cases[] = {
      {26, true, {0, 0, 26, 26}, {}, {1, 1, 24, 24}},
      {27, true, {0, 0, 27, 27}, {}, {1, 1, 24, 24}},
      {26, false, {0, 0, 25, 25}, {1, 1, 25, 25}, {1, 1, 24, 24}},
      // Too small for a face, and no size at all: nothing to fill.
      {3, true, {0, 0, 3, 3}, {}, {}},
      {0, false, {}, {}, {}},
      {-5, true, {0, 0, 0, 0}, {}, {}},
  };
  for (const Case& c : cases) {
    const TClockFace face = ClockFaceGeometry(c.height, 45, true, c.flat);
    SCOPED_TRACE(testing::Message() << c.height << " " << c.flat);
    EXPECT_EQ(face.Outer, c.outer);
    EXPECT_EQ(face.OuterLight, c.light);
    EXPECT_EQ(face.Face, c.face);
  }
}

} // namespace
} // namespace sv
