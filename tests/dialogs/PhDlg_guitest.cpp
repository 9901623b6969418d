/*
 * Checks the placeholder picker at two levels: the page tables through plain function calls, then
 * the dialog through mouse and keyboard. Tests that pick something hand a script to RunPicker,
 * which queues it, opens the dialog modally and returns the text the dialog gave. A script finds
 * radio buttons through Item, which looks at the page current at that moment, and must end by
 * closing the dialog with OK, Cancel or Return.
 */
#include "dialogs/KtButtons.h"
#include "dialogs/NumberEd.h"
#include "dialogs/PhDlg.h"

#include "foundation/PlaceHolders.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <functional>

namespace sv {
namespace {

// An item either gives a placeholder or leads to another page: item 12 of the date page leads to
// the time page, whose item 12 leads back. The third argument is the cycle; 4 turns item 4 of
// pgTime into "%w#4%" but leaves "%time%" as it is.
TEST(PlaceholderPages, EveryItemMapsToItsTableEntryOrLeadsOn) {
  EXPECT_EQ(PhStartPage(ptTime), pgDate);
  EXPECT_EQ(PhPlaceholder(pgDate, 0, 2), "%date%");
  EXPECT_EQ(PhPlaceholder(pgDate, 11, 2), "%year%");
  EXPECT_EQ(PhLeadsTo(pgDate, 12), pgTime);
  EXPECT_EQ(PhPlaceholder(pgTime, 4, 4), "%w#4%");
  EXPECT_EQ(PhPlaceholder(pgTime, 0, 4), "%time%");
  EXPECT_EQ(PhPlaceholder(pgTime, 11, 4), "%mode%");
  EXPECT_EQ(PhLeadsTo(pgTime, 12), pgDate);
  EXPECT_EQ(PhPlaceholder(pgPath, 8, 2), "%computername%");
  EXPECT_EQ(PhLeadsTo(pgPath, 9), pgSystem);
  EXPECT_EQ(PhPlaceholder(pgSystem, 8, 2), "%programdata%");
  EXPECT_EQ(PhPlaceholder(pgMail, 6, 2), "%status%");
  EXPECT_EQ(PhLeadsTo(pgPreEx, 0), pgDate);
  EXPECT_EQ(PhPlaceholder(pgPreEx, 1, 2), "%taskname%");
  EXPECT_EQ(PhPlaceholder(pgPostEx, 10, 2), "%status%");
  EXPECT_EQ(PhPlaceholder(pgLog, 9, 2), LogPlaceholders[9].toString());
  EXPECT_EQ(PhItems(pgOtherLog).size(), 7);
  EXPECT_EQ(PhPlaceholder(pgDevice, 0, 2), "%device%");
  EXPECT_EQ(PhPlaceholder(pgDevice, 12, 2), "%year%");
  // Item 4 of the time page has its limit at index 4: 53, the same maximum the dialog test below
  // reads from edCycle.
  const int maxima[] = {0, 0, 0, 366, 53, 12, 99, 147, 0};
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(PhCycleMax(i), maxima[i]) << i;
  // Every page item that gives a placeholder gives a non-empty one.
  for (int p = 0; p < PhPageCount; ++p) {
    const auto page = static_cast<TPhPage>(p);
    for (int i = 0; i < PhItems(page).size(); ++i)
      EXPECT_TRUE(PhLeadsTo(page, i) || !PhPlaceholder(page, i, 2).isEmpty()) << p << "/" << i;
  }
}

QString RunPicker(TPlaceHolderDialog& dialog, TPhType pt,
                  const std::function<void(TPlaceHolderDialog&)>& act) {
  // The timer must be set before Execute, which holds this function until the dialog closes; its
  // event loop then runs the script. That wait also keeps the references captured here valid.
  QTimer::singleShot(0, &dialog, [&] {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    act(dialog);
  });
  return dialog.Execute(QPoint(20, 20), pt, "Backup done");
}

// The item number is the button's id in the current page's group, so scripts look a button up
// again after a page change. An unknown id gives null, which the cast passes on.
QRadioButton* Item(TPlaceHolderDialog& d, int item) {
  return static_cast<QRadioButton*>(d.Groups[d.CurrentPage()]->button(item));
}

// OK and Cancel carry their glyph beside the text: one line high, like the push buttons of the other dialogs.
TEST(PlaceholderDialog, OkAndCancelAreOneLineHigh) {
  TPlaceHolderDialog dialog;
  QPixmap glyph(16, 16);
  glyph.fill(Qt::green);
  const QPushButton plain(QIcon(glyph), "Cancel");
  for (const TKtButton* button : {dialog.btnOk, dialog.btnCancel}) {
    EXPECT_LE(button->sizeHint().height(), plain.sizeHint().height()) << button->text().toStdString();
    EXPECT_GT(button->sizeHint().width(), button->sizeHint().height()) << button->text().toStdString();
  }
}

TEST(PlaceholderDialog, AlternatingWeeksWithCycleFour) {
  TPlaceHolderDialog dialog;
  const QString result = RunPicker(dialog, ptTime, [](TPlaceHolderDialog& d) {
    EXPECT_EQ(d.CurrentPage(), pgDate);
    // By default QTest clicks the centre, which a radio button wider than its text may ignore, so
    // the click goes near the left edge.
    QTest::mouseClick(Item(d, 12), Qt::LeftButton, {}, QPoint(5, 5)); // "Other"
    ASSERT_EQ(d.CurrentPage(), pgTime);
    EXPECT_EQ(d.CurrentItem(), 0);
    EXPECT_FALSE(d.edCycle->isVisibleTo(&d));
    QTest::mouseClick(Item(d, 4), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(d.edCycle->isVisibleTo(&d));
    EXPECT_EQ(d.edCycle->MaxValue(), 53);
    d.edCycle->setFocus();
    // Selecting first makes the typed 4 replace the number in the field instead of joining it.
    d.edCycle->selectAll();
    QTest::keyClicks(d.edCycle, "4");
    QTest::keyClick(d.edCycle, Qt::Key_Return);
  });
  EXPECT_EQ(result, "%w#4%");
}

TEST(PlaceholderDialog, OtherAndOtherComesBackAndCancelGivesNothing) {
  TPlaceHolderDialog dialog;
  EXPECT_EQ(RunPicker(dialog, ptTime,
                      [](TPlaceHolderDialog& d) {
                        QTest::mouseClick(Item(d, 3), Qt::LeftButton, {}, QPoint(5, 5));
                        QTest::mouseClick(Item(d, 12), Qt::LeftButton, {}, QPoint(5, 5));
                        QTest::mouseClick(Item(d, 12), Qt::LeftButton, {}, QPoint(5, 5));
                        EXPECT_EQ(d.CurrentPage(), pgDate);
                        // The way back selects item 0 afresh; the earlier choice of item 3 is not
                        // kept.
                        EXPECT_EQ(d.CurrentItem(), 0);
                        QTest::mouseClick(Item(d, 5), Qt::LeftButton, {}, QPoint(5, 5));
                        // Item 5 is selected by now, so the empty result shows that Cancel drops a
                        // valid choice.
                        QTest::mouseClick(d.btnCancel, Qt::LeftButton);
                      }),
            "");
  TPlaceHolderDialog again;
  EXPECT_EQ(RunPicker(again, ptTime,
                      [](TPlaceHolderDialog& d) {
                        // Keyboard: the arrows move through the items, Return takes the selection.
                        QTest::keyClick(d.focusWidget(), Qt::Key_Down);
                        QTest::keyClick(d.focusWidget(), Qt::Key_Return);
                      }),
            "%yaw%");
}

TEST(PlaceholderDialog, ExternalProgramPagesStartOnTheTaskFile) {
  TPlaceHolderDialog dialog;
  // OK is pressed with nothing chosen, so the preselected item answers. It must give a
  // placeholder, not lead on as item 0 of pgPreEx does.
  EXPECT_EQ(
      RunPicker(dialog, ptPreEx, [](TPlaceHolderDialog& d) { QTest::mouseClick(d.btnOk, Qt::LeftButton); }),
      ExecPlaceholders[0].toString());
  TPlaceHolderDialog mail;
  EXPECT_EQ(RunPicker(mail, ptMail,
                      [](TPlaceHolderDialog& d) {
                        EXPECT_EQ(d.rgGroups[pgMail]->title(), "Placeholder for Backup done");
                        QTest::mouseClick(Item(d, 5), Qt::LeftButton, {}, QPoint(5, 5));
                        QTest::keyClick(d.focusWidget(), Qt::Key_Return);
                      }),
            "%duration%");
}

} // namespace
} // namespace sv
