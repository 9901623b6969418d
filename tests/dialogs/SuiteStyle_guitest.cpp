// The suite's style: outlines, boxes and focus marks that a user can see, at least 3:1 against what they
// stand on, in the light and the dark palette.

#include "dialogs/SuiteStyle.h"

#include "dialogs/StyleUtils.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QRadioButton>
#include <QStyleOption>
#include <QStyleOptionButton>

#include <algorithm>
#include <string>

namespace sv {
namespace {

TEST(SuiteStyle, ContrastRatioFollowsWcag) {
  EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 0.01);
  EXPECT_NEAR(ContrastRatio(Qt::white, Qt::black), 21.0, 0.01);
  EXPECT_NEAR(ContrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
  EXPECT_DOUBLE_EQ(ContrastRatio(QColor(40, 40, 40), QColor(40, 40, 40)), 1.0);
}

TEST(SuiteStyle, OutlineAndFocusStandOutInBothPalettes) {
  for (const bool dark : {false, true}) {
    const QPalette palette = dark ? DarkPalette() : LightPalette();
    for (const QPalette::ColorRole ground : {QPalette::Window, QPalette::Base, QPalette::Button}) {
      EXPECT_GE(ContrastRatio(OutlineColor(palette), palette.color(ground)), 3.0) << dark << ' ' << ground;
      EXPECT_GE(ContrastRatio(FocusColor(palette), palette.color(ground)), 3.0) << dark << ' ' << ground;
    }
  }
}

// The strongest contrast of any pixel of Box in Picture against Ground: of an unchecked box, its outline.
double BoxContrast(const QImage& Picture, const QRect& Box, const QColor& Ground) {
  double best = 1.0;
  for (int y = Box.top(); y <= Box.bottom(); ++y)
    for (int x = Box.left(); x <= Box.right(); ++x)
      if (Picture.rect().contains(x, y))
        best = std::max(best, ContrastRatio(Picture.pixelColor(x, y), Ground));
  return best;
}

// An unchecked box on the window, and the check box of an unchecked list entry (a watched folder that is
// switched off), drawn as the user sees them.
TEST(SuiteStyle, UncheckedBoxesAreSeenInBothPalettes) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    SetDarkMode(dark);
    QWidget window;
    window.resize(200, 120);
    auto* box = new QCheckBox(QStringLiteral("Write log to file"), &window);
    auto* radio = new QRadioButton(QStringLiteral("never"), &window);
    radio->move(0, 30);
    window.show();
    const QImage picture = window.grab().toImage();
    const QColor ground = window.palette().color(QPalette::Window);
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(box), static_cast<QAbstractButton*>(radio)}) {
      QStyleOptionButton option;
      option.initFrom(b);
      const QRect r = b->style()->subElementRect(
          b == box ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator, &option, b);
      EXPECT_GE(BoxContrast(picture, r.translated(b->pos()), ground), 3.0) << b->text().toStdString();
    }

    QListWidget list;
    list.resize(200, 80);
    auto* item = new QListWidgetItem(QStringLiteral("01: /home/anna/Photos"), &list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    list.show();
    const QImage entries = list.viewport()->grab().toImage();
    const QRect entry = list.visualItemRect(item);
    EXPECT_GE(BoxContrast(entries, QRect(entry.topLeft(), QSize(entry.height(), entry.height())),
                          list.palette().color(QPalette::Base)),
              3.0);
  }
}

// At 125% a frame of one pixel falls across device pixels wherever its place is not a multiple of four
// pixels; it must still show in its full colour there, not faded between two device pixels.
TEST(SuiteStyle, FramesKeepTheirContrastAtAFractionalScale) {
  for (const bool dark : {false, true}) {
    SetDarkMode(dark);
    const QPalette palette = QApplication::palette();
    const QColor ground = palette.color(QPalette::Window);
    for (const int left : {0, 1, 2, 3}) {
      SCOPED_TRACE(std::string(dark ? "dark" : "light") + ", frame at x = " + std::to_string(left));
      constexpr qreal ratio = 1.25;
      QImage picture(QSize(80, 40) * ratio, QImage::Format_ARGB32);
      picture.setDevicePixelRatio(ratio);
      picture.fill(ground);
      QStyleOptionFrame option;
      option.rect = QRect(left, 4, 60, 24);
      option.palette = palette;
      option.state = QStyle::State_Enabled;
      option.lineWidth = 1;
      {
        QPainter painter(&picture);
        QApplication::style()->drawPrimitive(QStyle::PE_Frame, &option, &painter);
      }
      // The left side of the frame, in device pixels, half-way down.
      const int y = int(16 * ratio);
      const QRect side(int(left * ratio), y, 2, 1);
      EXPECT_GE(BoxContrast(picture, side, ground), 3.0);
    }
  }
  SetDarkMode(false);
}

} // namespace
} // namespace sv
