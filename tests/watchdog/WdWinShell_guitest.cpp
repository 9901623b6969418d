/*
 * Exercises the tray and panel helpers under a Qt platform that offers neither, then draws the
 * state icons into images and inspects their pixels. The first two tests rely on that platform:
 * the helpers must report failure through their results. The picture test needs no tray, since it
 * works on the icons alone.
 */
#include "watchdog/WinShell.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

namespace sv {
namespace {

TEST(TrayGui, WithoutATrayEveryHelperFailsAndNothingIsLeft) {
  // The offscreen platform, like a desktop without a tray, has none.
  ASSERT_FALSE(TrayAvailable());
  QWidget window;
  int clicks = 0;
  const TTrayCallback callback = [&clicks](int) { ++clicks; };
  EXPECT_FALSE(TrayIconAdd(&window, 2, callback, TrayStateIcon(tbsOff), QIcon(), "SvWatchdog",
                           "monitors selected directories", "SvWatchdog", false));
  EXPECT_EQ(TrayIcon(&window, 2), nullptr);
  // Looks among the window's children too, so an icon object created before the failure and left
  // behind would be found.
  EXPECT_TRUE(window.findChildren<QSystemTrayIcon*>().isEmpty());
  EXPECT_FALSE(TrayIconAddBalloon(&window, 2, callback, TrayStateIcon(tbsOff), "t", "x", "tip", false));
  EXPECT_FALSE(TrayIconTip(&window, 2, "tip", false));
  EXPECT_FALSE(TrayIconModify(&window, 2, TrayStateIcon(tbsRun), "tip", false));
  EXPECT_FALSE(TrayIconSetIcon(&window, 2, TrayStateIcon(tbsWait), false));
  EXPECT_FALSE(TrayIconDelete(&window, 2));
  EXPECT_FALSE(TrayIconShow(&window, callback, tbsWait, "SvWatchdog", true));
  EXPECT_FALSE(TrayIconAdd(nullptr, 2, callback, QIcon(), QIcon(), {}, {}, {}, false));
  EXPECT_EQ(clicks, 0);
}

TEST(TrayGui, NoPanelOnAScreenWithoutOne) {
  // Starts with a plausible edge and a 5x5 strip, so the checks pass only if both are overwritten.
  TTaskBarPos pos{ABE_LEFT, QRect(0, 0, 5, 5)};
  GetTaskBarPos(pos);
  EXPECT_EQ(pos.Edge, -1);
  EXPECT_TRUE(pos.Rect.isNull());
}

// The tray pictures must show on a light and on a dark panel: each has both dark and light opaque pixels,
// and the three states differ.
TEST(TrayGui, StatePicturesShowOnLightAndDarkPanels) {
  QList<QImage> images;
  for (const TTaskBarStatus status : {tbsOff, tbsWait, tbsRun}) {
    const QIcon icon = TrayStateIcon(status);
    ASSERT_FALSE(icon.isNull()) << status;
    const QImage image = icon.pixmap(22, 22).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(22, 22));
    int dark = 0, light = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // A fully transparent pixel reads as black, lightness 0, and would otherwise count as
        // dark.
        if (c.alpha() < 200) continue;
        if (c.lightness() < 90) ++dark;
        if (c.lightness() > 200) ++light;
      }
    // At least 11 of the 484 pixels, so a few stray ones are not enough.
    EXPECT_GT(dark, 10) << status;
    EXPECT_GT(light, 10) << status;
    images << image;
  }
  EXPECT_NE(images[0], images[1]);
  EXPECT_NE(images[1], images[2]);
  EXPECT_FALSE(SuiteIcon().isNull());
}

} // namespace
} // namespace sv
