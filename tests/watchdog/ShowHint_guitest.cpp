#include "watchdog/ShowHint.h"

#include "dialogs/FormUtils.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>

namespace sv {
namespace {

TEST(HintWindowSize, TextIconAndButton) {
  struct Case {
    QSize text;
    int left, top, icon;
    bool iconShown;
    QSize close;
    int ppi;
    int textHeight;
    QSize client;
  };
  const Case cases[] = {
      // One short line beside the icon: the text takes the icon's height; the button decides the width.
      {{40, 15}, 50, 15, 32, true, {112, 36}, 96, 47, {242, 113}},
      // Two lines: max(200, 112 + 50) + 2 x 15 + 50; 47 + 3 x 10 + 36.
      {{200, 30}, 50, 15, 32, true, {112, 36}, 96, 47, {280, 113}},
      // Without icon the text needs only twice its top.
      {{200, 30}, 50, 15, 32, false, {112, 36}, 96, 30, {280, 96}},
      // A long text sets both sizes.
      {{400, 80}, 50, 15, 32, true, {112, 36}, 96, 80, {480, 146}},
      // 144 dpi: a = 15.
      {{200, 30}, 75, 23, 48, true, {168, 54}, 144, 71, {364, 170}},
  };
  for (const Case& c : cases) {
    const THintSize size = HintWindowSize(c.text, c.left, c.top, c.icon, c.iconShown, c.close, c.ppi);
    EXPECT_EQ(size.TextHeight, c.textHeight) << c.text.width() << " " << c.iconShown << " " << c.ppi;
    EXPECT_EQ(size.Client, c.client) << c.text.width() << " " << c.iconShown << " " << c.ppi;
  }
}

const QString kWarning =
    QStringLiteral("Destination drive not available:\r\n/media/backup-disk/Backups (2 attempts)");

TEST(HintWindowGui, ShowsNotModalAndClosesByKeyButtonOrTime) {
  TfrmShowHint hint;
  // An empty hint shows nothing.
  hint.Execute({-1, -1}, mdtError, "SvWatchdog", "", 0);
  EXPECT_FALSE(hint.isVisible());

  hint.Execute({-1, -1}, mdtError, "SvWatchdog", kWarning, 0);
  ASSERT_TRUE(hint.isVisible());
  EXPECT_FALSE(hint.isModal());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(hint.windowTitle(), "SvWatchdog");
  EXPECT_EQ(hint.stInfo->text(), QString(kWarning).replace("\r\n", "\n"));
  EXPECT_FALSE(hint.imgIcon->isHidden());
  EXPECT_FALSE(hint.Timer->isActive());
  // The whole text fits, and the window lies on the screen, centred.
  EXPECT_GE(hint.stInfo->width(), GetMaxLineWidth(kWarning, hint.stInfo->fontMetrics()));
  const QRect work = QApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(work.contains(hint.frameGeometry()));
  EXPECT_LE(std::abs(hint.frameGeometry().center().x() - work.center().x()), 1);

  QApplication::setActiveWindow(&hint);
  QTest::keyClick(&hint, Qt::Key_Escape);
  EXPECT_FALSE(hint.isVisible());

  hint.Execute({-1, -1}, mdtError, "SvWatchdog", kWarning, 0);
  QTest::keyClick(hint.btClose, Qt::Key_Return);
  EXPECT_FALSE(hint.isVisible());

  hint.Execute({-1, -1}, mdtWarning, "SvWatchdog", kWarning, 0);
  QTest::mouseClick(hint.btClose, Qt::LeftButton);
  EXPECT_FALSE(hint.isVisible());

  // With a delay the window closes by itself after that many seconds.
  hint.Execute({-1, -1}, mdtInformation, "SvWatchdog", kWarning, 3);
  EXPECT_TRUE(hint.Timer->isActive());
  EXPECT_EQ(hint.Timer->interval(), 3000);
  hint.Timer->setInterval(1);
  hint.Timer->start();
  EXPECT_TRUE(QTest::qWaitFor([&hint] { return !hint.isVisible(); }, 2000));
}

TEST(HintWindowGui, CustomTypeHasNoIconAndIsPlacedAtThePoint) {
  TfrmShowHint hint;
  hint.Execute({120, 90}, mdtCustom, "Note", "Short", 0);
  EXPECT_TRUE(hint.imgIcon->isHidden());
  EXPECT_EQ(hint.frameGeometry().topLeft(), QPoint(120, 90));
  const int top = ScaleToFormPpi(15, &hint);
  EXPECT_EQ(hint.stInfo->height(), 2 * top);
  hint.close();
  // The same window with an icon again.
  hint.Execute({120, 90}, mdtError, "Note", "Short", 0);
  EXPECT_FALSE(hint.imgIcon->isHidden());
  EXPECT_GE(hint.stInfo->height(), top + hint.imgIcon->height());
  hint.close();
}

TEST(HintWindowGui, TheProgramKeepsOneHintWindow) {
  EXPECT_EQ(HintWindow(), nullptr);
  ShowHintWindow({-1, -1}, mdtError, "SvWatchdog", "First", 0);
  TfrmShowHint* first = HintWindow();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  first->close();
  ShowHintWindow({-1, -1}, mdtError, "SvWatchdog", "Second", 0);
  EXPECT_EQ(HintWindow(), first);
  EXPECT_EQ(first->stInfo->text(), "Second");
  EXPECT_TRUE(first->isVisible());
  delete first;

  // With a main form the hint window goes with it, a window of its own on the screen.
  auto* main = new QMainWindow;
  main->show();
  ShowHintWindow({-1, -1}, mdtError, "SvWatchdog", "Third", 0);
  QPointer<TfrmShowHint> owned = HintWindow();
  ASSERT_NE(owned, nullptr);
  EXPECT_EQ(owned->parent(), main);
  EXPECT_TRUE(owned->isWindow());
  EXPECT_FALSE(owned->isModal());
  delete main;
  EXPECT_EQ(owned, nullptr);
}

} // namespace
} // namespace sv
