/*
 * Checks how colours are compared and converted, when the program starts dark, and what the
 * application's palette and style become after the switch. The desktop's preference comes in as a
 * function returning an optional number, so the tests can play a desktop without asking a real
 * one. InitStyle joins the parts: it reads the configuration file, decides with that function and
 * switches the whole application.
 */
#include "dialogs/StyleUtils.h"

#include "dialogs/SuiteStyle.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QStyle>
#include <QTemporaryDir>

namespace sv {
namespace {

// Puts the light style back after each test.
class StyleTest : public ::testing::Test {
 protected:
  // Palette and style belong to the one QApplication that all tests of the process share. TearDown
  // also runs after a failed assertion, so a dark style cannot leak into the next test.
  void TearDown() override { SetDarkMode(false); }
};

TEST(ColorDistanceTest, Table) {
  struct Case {
    TColor a, b;
    int expected;
  };
  // The distance is the root of the mean squared difference of the three channels, cut to a whole
  // number, so 147.2 gives 147. A system colour against a plain one counts as the largest
  // distance, 255.
  const Case cases[] = {
      {clBlack, clWhite, 255},   {clWhite, clBlack, 255}, {0x123456, 0x123456, 0},
      {clBtnFace, clBtnFace, 0}, {clBtnFace, 0x0F, 255}, // a system colour against a plain one
      {clWindow, clBtnFace, 6},                          // two system colours: their low bytes are compared
      {0x0000FF, 0x000000, 147},                         // pure red against black: sqrt(255^2 / 3)
      {0x010203, 0x000000, 2},                           // sqrt(14 / 3) = 2.16
      {0x808080, 0x7F7F7F, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ColorDistance(c.a, c.b), c.expected) << std::hex << c.a << " " << c.b;
}

TEST(ColorTest, StoredColoursAreBgr) {
  // The lowest byte is red and the highest blue, the reverse of the usual RGB notation.
  EXPECT_EQ(ColorToQColor(0x0000FF), QColor(255, 0, 0));
  EXPECT_EQ(QColorToColor(QColor(0, 0, 255)), 0xFF0000u);
}

TEST(SystemDarkModeTest, OnlyAPortalPreferringDarkIsDark) {
  EXPECT_FALSE(IsSystemDarkMode([] { return std::optional<std::uint32_t>(); })) << "no portal answers";
  EXPECT_FALSE(IsSystemDarkMode([] { return std::optional<std::uint32_t>(0); })) << "no preference";
  EXPECT_TRUE(IsSystemDarkMode([] { return std::optional<std::uint32_t>(1); }));
  EXPECT_FALSE(IsSystemDarkMode([] { return std::optional<std::uint32_t>(2); }));
  // An empty std::function throws when it is called, so it has to be tested first and count as
  // "not dark".
  EXPECT_FALSE(IsSystemDarkMode(TColorSchemeQuery()));
}

TEST(SystemDarkModeTest, StartsDarkTable) {
  const TColorSchemeQuery dark = [] { return std::optional<std::uint32_t>(1); };
  const TColorSchemeQuery light = [] { return std::optional<std::uint32_t>(2); };
  int asked = 0;
  const TColorSchemeQuery counting = [&asked] {
    ++asked;
    return std::optional<std::uint32_t>(1);
  };
  // The desktop prefers light here, so the first argument alone must decide.
  EXPECT_TRUE(StartsDark(true, false, light)) << "/dark wins";
  EXPECT_TRUE(StartsDark(false, true, dark));
  EXPECT_FALSE(StartsDark(false, true, light));
  EXPECT_FALSE(StartsDark(false, false, counting)) << "without DarkMode the start style stays";
  EXPECT_EQ(asked, 0) << "the desktop is asked only when the configuration says to follow it";
}

TEST_F(StyleTest, InitStyleReadsDarkModeOfTheConfiguration) {
  QTemporaryDir dir;
  const QString cfg = dir.filePath("Sorvbackup.cfg");
  const TColorSchemeQuery dark = [] { return std::optional<std::uint32_t>(1); };
  EXPECT_FALSE(InitStyle(false, cfg, dark)) << "no configuration file";
  EXPECT_FALSE(IsDarkMode());
  test::WriteFileBytes(cfg, "[Config]\r\nDarkMode=1\r\n");
  EXPECT_TRUE(InitStyle(false, cfg, dark));
  EXPECT_TRUE(IsDarkMode());
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), DarkPalette().color(QPalette::Window));
  EXPECT_NE(qobject_cast<TSuiteStyle*>(QApplication::style()), nullptr);
  test::WriteFileBytes(cfg, "[Config]\r\nDarkMode=0\r\n");
  // The style was dark before this call, so InitStyle must also switch back and not only switch
  // on.
  EXPECT_FALSE(InitStyle(false, cfg, dark));
  EXPECT_FALSE(IsDarkMode());
  // The file still says DarkMode=0 and there is no query, so the dark start comes from the first
  // argument alone.
  EXPECT_TRUE(InitStyle(true, cfg, {}));
}

TEST_F(StyleTest, StyleColoursFollowTheDarkPalette) {
  SetDarkMode(false);
  // In light mode the caller's own colour comes back; the palette role replaces it only in dark
  // mode.
  EXPECT_EQ(StyleColor(QPalette::Base, Qt::yellow), QColor(Qt::yellow));
  EXPECT_EQ(StyleSystemColor(clWindow), clWindow);
  SetDarkMode(true);
  EXPECT_EQ(StyleColor(QPalette::Base, Qt::yellow), DarkPalette().color(QPalette::Base));
  // clWindow is the ground behind text, so it maps to the Base role and not to the role named
  // Window.
  EXPECT_EQ(StyleSystemColor(clWindow), QColorToColor(DarkPalette().color(QPalette::Base)));
  EXPECT_EQ(StyleSystemColor(0x123456), 0x123456u) << "plain colours stay";
  // Text stays readable on the dark window.
  EXPECT_GT(ColorDistance(StyleSystemColor(clWindowText), StyleSystemColor(clWindow)), 100);
}

} // namespace
} // namespace sv
