#include "dialogs/Prgrss.h"
#include "dialogs/StatWind.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <cmath>

namespace sv {
namespace {

TEST(ProgressGui, StatusTimerAndNudges) {
  TNewProgressBar bar;
  EXPECT_EQ(bar.ProgressStatus(), TProgressStatus::psOff);
  EXPECT_FALSE(bar.TimerActive());
  int increments = 0;
  QObject::connect(&bar, &TCustomProgress::OnIncrement, [&] { ++increments; });

  // Nudges count only in psNudge, and every 11th advances with interval 10.
  bar.Nudge();
  EXPECT_EQ(bar.Current(), 0);
  bar.SetProgressStatus(TProgressStatus::psNudge);
  for (int i = 0; i < 10; ++i)
    bar.Nudge();
  EXPECT_EQ(bar.Current(), 0);
  bar.Nudge();
  EXPECT_EQ(bar.Current(), 2);
  EXPECT_EQ(increments, 1);
  EXPECT_FALSE(bar.TimerActive());

  // Pause(false) runs the timer without changing the status; Start and Stop do both.
  bar.Stop();
  bar.Pause(false);
  EXPECT_TRUE(bar.TimerActive());
  EXPECT_EQ(bar.ProgressStatus(), TProgressStatus::psOff);
  bar.Start();
  bar.Pause(true);
  EXPECT_FALSE(bar.TimerActive());
  EXPECT_EQ(bar.ProgressStatus(), TProgressStatus::psOn);
  bar.Stop();

  // A moving style starts at once and stops by status; normal goes back to position 0.
  bar.SetPosition(40);
  bar.SetStyle(TNewProgressBarStyle::npsContinuous);
  EXPECT_TRUE(bar.TimerActive());
  EXPECT_EQ(bar.Current(), 5);
  QTRY_VERIFY(bar.Current() > 5);
  bar.SetStyle(TNewProgressBarStyle::npsNormal);
  EXPECT_FALSE(bar.TimerActive());
  EXPECT_EQ(bar.Position(), 0);
}

TEST(ProgressGui, PaintsAtAnySize) {
  // Height 0, a single row, min = max and a position beyond the maximum draw without fault.
  for (const TNewProgressBarStyle style : {TNewProgressBarStyle::npsNormal, TNewProgressBarStyle::npsReverse,
                                           TNewProgressBarStyle::npsContinuous}) {
    for (const QSize size : {QSize(151, 0), QSize(0, 11), QSize(151, 1), QSize(151, 2), QSize(3, 3)}) {
      TNewProgressBar bar;
      bar.SetStyle(style);
      bar.SetMin(5);
      bar.SetMax(5);
      bar.SetPosition(9);
      bar.resize(size);
      (void)bar.grab();
    }
  }
  TCustomProgress stripes;
  stripes.resize(150, 0);
  (void)stripes.grab();
  stripes.resize(150, 14);
  const QImage image = stripes.grab().toImage();
  EXPECT_EQ(image.pixelColor(14, 7), QColor(0, 0, 255)) << "a stripe in the fore colour";
  EXPECT_EQ(image.pixelColor(4, 7), QColor(255, 0, 0)) << "the back colour between stripes";

  TNewProgressBar half;
  half.resize(104, 10);
  half.SetBorder(1);
  half.SetPosition(50);
  half.SetFlat(false);
  half.SetTransparent(false);
  half.SetBackColor(Qt::white);
  const QImage bar = half.grab().toImage();
  EXPECT_EQ(bar.pixelColor(10, 5), half.BarColor());
  EXPECT_EQ(bar.pixelColor(90, 5), QColor(Qt::white));
}

struct StatusFixture : ::testing::Test {
  QWidget main;
  TStatusWindow* status = nullptr;

  void SetUp() override {
    main.resize(600, 400);
    main.show();
    status = new TStatusWindow(&main);
  }
  QPushButton* Cancel() { return status->findChild<QPushButton*>("btnCancel"); }
  QLabel* Label(const char* name) { return status->findChild<QLabel*>(name); }
};

TEST_F(StatusFixture, BreakButtonReachesTheCaller) {
  status->ShowStatus(QPoint(-1, -1), "Sending", "Connecting to the server", true, 10);
  ASSERT_TRUE(status->isVisible());
  EXPECT_EQ(status->windowTitle(), "Sending");
  EXPECT_EQ(Label("StatusLabel")->text(), "Connecting to the server");
  ASSERT_TRUE(Cancel()->isVisible());
  EXPECT_TRUE(status->ProgressBar().isVisible());
  EXPECT_EQ(status->ProgressBar().Style(), TNewProgressBarStyle::npsContinuous);
  EXPECT_FALSE(status->Stopped());

  // The caller's loop: work, let events in, look at Stopped.
  int rounds = 0;
  QTimer::singleShot(30, Cancel(), [this] { QTest::mouseClick(Cancel(), Qt::LeftButton); });
  while (!status->Stopped() && rounds < 2000) {
    QTest::qWait(5);
    ++rounds;
  }
  EXPECT_TRUE(status->Stopped());
  EXPECT_TRUE(status->isVisible()) << "the caller closes the window";

  // Showing again starts afresh; Esc breaks like the button.
  status->ShowStatus(QPoint(-1, -1), "", "Sending", true, 10);
  EXPECT_FALSE(status->Stopped());
  QTest::keyClick(status, Qt::Key_Escape);
  EXPECT_TRUE(status->Stopped());
  EXPECT_TRUE(status->isVisible());
}

TEST_F(StatusFixture, WithoutBreakThereIsNoButtonAndEscDoesNothing) {
  status->ShowStatus(QPoint(-1, 0), "Status", "Working", false, 0);
  EXPECT_FALSE(Cancel()->isVisible());
  EXPECT_FALSE(status->ProgressBar().isVisible());
  QTest::keyClick(status, Qt::Key_Escape);
  EXPECT_FALSE(status->Stopped());
  EXPECT_TRUE(status->isVisible());
}

TEST_F(StatusFixture, ShownAgainKeepsCaptionAndBar) {
  status->ShowStatus(QPoint(-1, -1), "Backup", "Step 1", false, -1);
  EXPECT_EQ(status->ProgressBar().Style(), TNewProgressBarStyle::npsNormal);
  status->SetProgress(250);
  EXPECT_EQ(status->ProgressBar().Position(), 100);
  status->SetProgress(-4);
  EXPECT_EQ(status->ProgressBar().Position(), 0);
  status->SetProgress(40);
  status->SetInfo("some info");

  // Already shown with an empty title: caption and bar stay, the lines are renewed.
  status->ShowStatus(QPoint(-1, -1), "", "Step 2", true, 10);
  EXPECT_EQ(status->windowTitle(), "Backup");
  EXPECT_EQ(status->ProgressBar().Style(), TNewProgressBarStyle::npsNormal);
  EXPECT_EQ(status->ProgressBar().Position(), 40);
  EXPECT_EQ(Label("StatusLabel")->text(), "Step 2");
  EXPECT_EQ(Label("ProgLabel")->text(), "");
  EXPECT_TRUE(Cancel()->isVisible());

  // A long path is shortened in the middle to the bar's width.
  const QString path = "/home/user/" + QString("very-long-folder-name/").repeated(20) + "file.txt";
  status->SetInfo(path);
  const QString shown = Label("ProgLabel")->text();
  EXPECT_LT(shown.size(), path.size());
  EXPECT_TRUE(shown.endsWith("file.txt"));
  EXPECT_LE(Label("ProgLabel")->fontMetrics().horizontalAdvance(shown), status->ProgressBar().width());

  // Hidden and shown again with a bar by position: the bar is shown even after a call without one.
  status->hide();
  status->ShowStatus(QPoint(-1, -1), "Again", "x", false, 0);
  EXPECT_FALSE(status->ProgressBar().isVisible());
  status->hide();
  status->ShowStatus(QPoint(-1, -1), "Again", "x", false, -1);
  EXPECT_TRUE(status->ProgressBar().isVisible());
  EXPECT_EQ(status->ProgressBar().Position(), 0);
}

// The colour of the clock face at a clock hour, half way between centre and rim.
QColor FaceColour(TClkProgress& clock, double hour) {
  const QImage image = clock.grab().toImage();
  const double radius = clock.height() / 4.0;
  const double a = hour / 12.0 * 2 * M_PI;
  const double c = clock.height() / 2.0;
  return image.pixelColor(
      QPoint(static_cast<int>(c + radius * std::sin(a)), static_cast<int>(c - radius * std::cos(a))));
}

TEST(ProgressGui, ClockFaceShowsTheElapsedPartAndSwapsAfterATurn) {
  TClkProgress clock;
  EXPECT_EQ(clock.size(), QSize(26, 26));
  EXPECT_TRUE(clock.Toggle);
  EXPECT_TRUE(clock.Flat());
  clock.resize(80, 80);
  clock.SetForeColor(QColor(0, 128, 0));
  clock.SetBackColor(Qt::white);
  clock.SetInterval(60);
  clock.SetPosition(15);
  EXPECT_EQ(clock.Angle(), 90);
  EXPECT_EQ(clock.Position(), 15);
  // A quarter from 12 to 3 o'clock in the fore colour, the rest white.
  EXPECT_EQ(FaceColour(clock, 1.5), QColor(0, 128, 0));
  EXPECT_EQ(FaceColour(clock, 4.5), QColor(Qt::white));
  EXPECT_EQ(FaceColour(clock, 7.5), QColor(Qt::white));
  EXPECT_EQ(FaceColour(clock, 10.5), QColor(Qt::white));

  // The full turn: drawn as 0 with the colours swapped, so the whole face is green.
  clock.SetPosition(60);
  EXPECT_EQ(FaceColour(clock, 7.5), QColor(0, 128, 0));
  EXPECT_EQ(clock.Position(), 0);
  EXPECT_FALSE(clock.Toggle);
  clock.SetPosition(30);
  EXPECT_EQ(FaceColour(clock, 4.5), QColor(Qt::white));
  EXPECT_EQ(FaceColour(clock, 7.5), QColor(0, 128, 0));

  // Reset goes back to the first turn; positions are rounded to whole degrees and back.
  clock.Reset();
  EXPECT_TRUE(clock.Toggle);
  EXPECT_EQ(FaceColour(clock, 4.5), QColor(Qt::white));
  clock.SetInterval(7);
  clock.SetPosition(2);
  EXPECT_EQ(clock.Angle(), 103); // 720 / 7 = 102.86
  EXPECT_EQ(clock.Position(), 2);
  // Without an interval the face stays at 12 o'clock.
  clock.SetInterval(0);
  clock.SetPosition(5);
  EXPECT_EQ(clock.Angle(), 0);
}

} // namespace
} // namespace sv
