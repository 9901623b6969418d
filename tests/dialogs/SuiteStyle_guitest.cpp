// The suite's style: outlines, boxes and focus marks that a user can see, at least 3:1 against what they
// stand on, in the light and the dark palette.

#include "dialogs/SuiteStyle.h"

#include "dialogs/StyleUtils.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QListWidget>
#include <QRadioButton>
#include <QStyleOptionButton>

#include <algorithm>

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

} // namespace
} // namespace sv
