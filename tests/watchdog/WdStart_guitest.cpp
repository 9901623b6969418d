#include "watchdog/WdStart.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>

namespace sv {
namespace {

TEST(StartScreenGui, ShowsTheVersionCentredAndGoesAwayByItself) {
  QPointer<TStartScreen> screen = ShowStartScreen(QStringLiteral("Version 6.0.0"), 50);
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(screen->isVisible());
  EXPECT_FALSE(screen->isModal());
  EXPECT_TRUE(screen->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(screen->lblVers->text(), "Version 6.0.0");
  // The whole logo shows above the version, the form centred on the primary monitor.
  EXPECT_GE(screen->Image->width(), 400);
  EXPECT_GE(screen->Image->height(), 175);
  EXPECT_LE(screen->Image->geometry().bottom(), screen->lblVers->geometry().top());
  const QPoint centre = QApplication::primaryScreen()->geometry().center();
  EXPECT_LE((screen->geometry().center() - centre).manhattanLength(), 2);
  // The timer closes and frees it.
  EXPECT_TRUE(QTest::qWaitFor([&screen] { return screen == nullptr; }, 3000));
}

} // namespace
} // namespace sv
