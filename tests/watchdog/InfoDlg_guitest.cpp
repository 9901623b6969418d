#include "watchdog/InfoDlg.h"

#include "dialogs/FormUtils.h"
#include "tests/dialogs/ModalDriver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QTest>

#include <algorithm>

namespace sv {
namespace {

TEST(InfoDialogSize, TextLinesStatusAndDensity) {
  struct Case {
    TInfoSizeInput in;
    int infoHeight;
    QSize client;
  };
  const Case cases[] = {
      // e = 10, f = MulDiv(12, 12, 10) = 14: the text 10 + 3 x 14; 15 + 46 + 12 + 52 + (2 x 14 + 10).
      {{3, 250, 96, 12, 54, 12, 46, 380, true}, 52, {380, 163}},
      {{3, 250, 96, 12, 54, 12, 46, 380, false}, 52, {380, 125}},
      // A wide line widens the window beyond its design width: 500 + 54 + 2 x 10.
      {{3, 500, 96, 12, 54, 12, 46, 380, true}, 52, {574, 163}},
      // The font height may come as a negative number (character height): its size counts.
      {{1, 100, 96, -12, 54, 12, 46, 380, false}, 24, {380, 97}},
      // 144 dpi: e = 15, f = MulDiv(18, 12, 10) = 22 (21.6), 15 scaled = 23 (22.5 rounded up).
      {{2, 300, 144, 18, 81, 18, 69, 570, true}, 59, {570, 228}},
      {{2, 600, 144, 18, 81, 18, 69, 570, false}, 59, {711, 169}},
  };
  for (const Case& c : cases) {
    const TInfoSize size = InfoDialogSize(c.in);
    EXPECT_EQ(size.InfoHeight, c.infoHeight) << c.in.Lines << " " << c.in.Ppi;
    EXPECT_EQ(size.Client, c.client) << c.in.Lines << " " << c.in.WidestLine << " " << c.in.Ppi;
  }
}

const QString kInfo = QStringLiteral(
    "Directories to be monitored\r\n1st Directory: /home/user/Documents\r\n2nd Directory: /srv/photos");

QStringList PendingFiles() {
  return {QStringLiteral("01: report.odt"), QStringLiteral("02: holiday/beach.jpg")};
}

int RunInfo(const std::function<void(TShowInfoDialog&)>& act, bool withList = true, bool withOpen = true,
            QPoint pos = {-1, -1}, bool bottomRight = false) {
  auto acted = std::make_shared<bool>(false);
  test::WhenOpen<TShowInfoDialog>(act, acted);
  const TGetStrings list = withList ? TGetStrings([](QStringList& l) { l = PendingFiles(); }) : TGetStrings();
  const int result = ShowInfoDialog(QStringLiteral("SvWatchdog"), kInfo, QStringLiteral("Edit monitoring"),
                                    pos, bottomRight, withOpen, true, list);
  EXPECT_TRUE(*acted);
  return result;
}

TEST(InfoDialogGui, KeysAndButtonsGiveTheirResults) {
  // Escape and Enter close (Close is the cancel and the default button).
  EXPECT_EQ(RunInfo([](TShowInfoDialog& d) { test::Key(d, Qt::Key_Escape); }), mrCancel);
  EXPECT_EQ(RunInfo([](TShowInfoDialog& d) { test::Key(d, Qt::Key_Return); }), mrCancel);
  EXPECT_EQ(RunInfo([](TShowInfoDialog& d) { QTest::mouseClick(d.btClose, Qt::LeftButton); }), mrCancel);
  EXPECT_EQ(RunInfo([](TShowInfoDialog& d) { QTest::mouseClick(d.btOpen, Qt::LeftButton); }), mrYes);
  EXPECT_EQ(RunInfo([](TShowInfoDialog& d) { QTest::mouseClick(d.btStart, Qt::LeftButton); }), mrStartBackup);
  // Enter on a focused button presses that button; Space too.
  EXPECT_EQ(RunInfo([](TShowInfoDialog& d) {
              d.btOpen->setFocus();
              test::Key(d, Qt::Key_Return);
            }),
            mrYes);
  EXPECT_EQ(RunInfo([](TShowInfoDialog& d) {
              d.btStart->setFocus();
              test::Key(d, Qt::Key_Space);
            }),
            mrStartBackup);
}

TEST(InfoDialogGui, ShowsTheTextAndTheButtonsAsked) {
  RunInfo([](TShowInfoDialog& d) {
    EXPECT_EQ(d.windowTitle(), "SvWatchdog");
    EXPECT_EQ(d.laInfo->text(), QString(kInfo).replace("\r\n", "\n"));
    EXPECT_EQ(d.btOpen->text(), "Edit monitoring");
    EXPECT_TRUE(d.btOpen->isVisible());
    EXPECT_TRUE(d.btShowList->isVisible());
    EXPECT_TRUE(d.btStart->isVisible());
    EXPECT_EQ(d.btShowList->toolTip(), "Show files");
    EXPECT_EQ(d.btStart->toolTip(), "Start immediate backup");
    // The text's height follows the formula: 10 + 3 lines x 1.2 x the font's height (at 96 dpi here).
    EXPECT_EQ(d.laInfo->height(), 10 + 3 * MulDiv(QFontInfo(d.laInfo->font()).pixelSize(), 12, 10));
    // Every line of the text fits.
    EXPECT_GE(d.laInfo->width(), GetMaxLineWidth(kInfo, d.laInfo->fontMetrics()));
    EXPECT_GE(d.width(), d.DefaultWidth);
    test::Key(d, Qt::Key_Escape);
  });
  // Without a file list handler and without the button, only Close is there.
  RunInfo(
      [](TShowInfoDialog& d) {
        EXPECT_FALSE(d.btOpen->isVisible());
        EXPECT_FALSE(d.btShowList->isVisible());
        EXPECT_FALSE(d.btStart->isVisible());
        EXPECT_TRUE(d.btClose->isVisible());
        test::Key(d, Qt::Key_Escape);
      },
      false, false);
}

TEST(InfoDialogGui, StatusLinesFollowTheTick) {
  EXPECT_EQ(OpenInfoDialog(), nullptr);
  ShowInfoStatus("not shown", "anywhere"); // no window: nothing happens
  RunInfo([](TShowInfoDialog& d) {
    EXPECT_EQ(OpenInfoDialog(), &d);
    // Hidden until the first status arrives, with room kept for them.
    EXPECT_FALSE(d.laStatus->isVisible());
    EXPECT_FALSE(d.laFiles->isVisible());
    ShowInfoStatus("Next backup in 4:59 min", "2 files");
    EXPECT_TRUE(d.laStatus->isVisible());
    EXPECT_EQ(d.laStatus->text(), "Next backup in 4:59 min");
    EXPECT_EQ(d.laFiles->text(), "2 files");
    ShowInfoStatus("Next backup in 4:58 min", "3 files");
    EXPECT_EQ(d.laFiles->text(), "3 files");
    EXPECT_GE(d.pnTop->height(), d.laFiles->geometry().bottom());
    test::Key(d, Qt::Key_Escape);
  });
  EXPECT_EQ(OpenInfoDialog(), nullptr);
}

TEST(InfoDialogGui, FileListOpensBesideTheButton) {
  RunInfo([](TShowInfoDialog& d) {
    QTest::mouseClick(d.btShowList, Qt::LeftButton);
    ASSERT_TRUE(d.FileListDlg->isVisible());
    EXPECT_EQ(d.FileListDlg->Count(), 2);
    EXPECT_EQ(d.FileListDlg->GetItem(0), "01: report.odt"); // in the handler's order, not sorted
    EXPECT_EQ(d.FileListDlg->GetItem(1), "02: holiday/beach.jpg");
    // Opened again, the list is filled anew, not added to.
    d.FileListDlg->hide();
    QTest::mouseClick(d.btShowList, Qt::LeftButton);
    EXPECT_EQ(d.FileListDlg->Count(), 2);
    // The info window stays open beside the list.
    EXPECT_TRUE(d.isVisible());
    d.btClose->click();
  });
}

TEST(InfoDialogGui, PlacedWithItsCornerAtTheAnchorAndKeptOnScreen) {
  const QRect work = QApplication::primaryScreen()->availableGeometry();
  const QPoint anchor(work.right() - 100, work.bottom() - 100);
  RunInfo(
      [anchor](TShowInfoDialog& d) {
        const QRect frame = d.frameGeometry();
        EXPECT_EQ(frame.bottomRight() + QPoint(1, 1), anchor);
        d.btClose->click();
      },
      true, true, anchor, true);
  // Top-left placement.
  RunInfo(
      [](TShowInfoDialog& d) {
        EXPECT_EQ(d.frameGeometry().topLeft(), QPoint(200, 150));
        d.btClose->click();
      },
      true, true, QPoint(200, 150), false);
  // An anchor right of the screen (the panel at the top): the window comes back inside the work area.
  RunInfo(
      [work](TShowInfoDialog& d) {
        EXPECT_TRUE(work.contains(d.frameGeometry()))
            << d.frameGeometry().x() << "," << d.frameGeometry().y();
        d.btClose->click();
      },
      true, true, QPoint(work.right() + 50, work.top() + 50), true);
}

TEST(InfoDialogGui, TrayClickOpensAtThePanelOnce) {
  auto acted = std::make_shared<bool>(false);
  test::WhenOpen<TShowInfoDialog>(
      [](TShowInfoDialog& d) {
        // No panel takes room here: the corner 50 px inside the work area's bottom-right.
        const QScreen* screen = QApplication::primaryScreen();
        const QRect work = screen->availableGeometry();
        const int d50 = ScaleToMonitorPpi(50, screen);
        EXPECT_EQ(d.frameGeometry().bottomRight() + QPoint(1, 1),
                  QPoint(work.x() + work.width() - d50, work.y() + work.height() - d50));
        EXPECT_EQ(d.btOpen->text(), "Edit monitoring");
        EXPECT_TRUE(d.btOpen->isVisible());
        // A second click while it is open only brings it to the front.
        EXPECT_EQ(ShowTrayInfo("SvWatchdog", kInfo, {}), mrNone);
        const QWidgetList windows = QApplication::topLevelWidgets();
        EXPECT_EQ(std::count_if(windows.begin(), windows.end(),
                                [](QWidget* w) { return qobject_cast<TShowInfoDialog*>(w) != nullptr; }),
                  1);
        d.btStart->click();
      },
      acted);
  EXPECT_EQ(ShowTrayInfo("SvWatchdog", kInfo, [](QStringList& l) { l = PendingFiles(); }), mrStartBackup);
  EXPECT_TRUE(*acted);
}

} // namespace
} // namespace sv
