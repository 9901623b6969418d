/*
 * Tests the popup list: its size calculation, choosing by mouse and keyboard, and its name for a
 * screen reader. Entries are added first, ShowList then sizes and shows the popup, and a choice
 * calls OnSelect with the entry's number and closes it. Leaving by Escape calls nothing.
 */
#include "dialogs/ListSelectDlg.h"

#include "dialogs/FormUtils.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QListWidget>
#include <QTest>

namespace sv {
namespace {

// Width is the widest text plus 22, but at least the minimum: 100 + 22 = 122 gives way to 150,
// while 140 + 22 = 162 exceeds it. Height is 17 per entry plus 6, cut at the limit; a limit of 0
// means none, so 30 entries give 516.
TEST(ListSelectDlg, PopupSizeFollowsEntriesAndLimit) {
  struct Case {
    int count, widest, minWidth, limit;
    QSize expected;
  } const cases[] = {
      {5, 100, 0, 200, {122, 91}},   // 5 x 17 + 6
      {30, 100, 0, 200, {122, 200}}, // scrolls
      {30, 100, 0, 0, {122, 516}},   // no limit
      {3, 100, 150, 0, {150, 57}},   // the minimum width holds the text
      {3, 140, 150, 0, {162, 57}},   // the text needs more
  };
  for (const Case& c : cases)
    EXPECT_EQ(ListPopupSize(c.count, c.widest, 17, c.minWidth, c.limit), c.expected)
        << c.count << " " << c.widest;
}

struct ListSelectGui : ::testing::Test {
  TListSelectDialog popup;
  QList<int> chosen;
  void SetUp() override {
    popup.OnSelect = [this](int index) { chosen << index; };
    // Comes before AddList so that the entries keep the given order and row 1 is "utf-8".
    popup.SetSorted(false);
    popup.AddList({"windows-1252", "utf-8", "iso-8859-15"}, QStringLiteral("cp: "));
  }
};

TEST_F(ListSelectGui, AClickReportsTheEntryAndCloses) {
  popup.ShowList({20, 20}, 0);
  ASSERT_TRUE(popup.isVisible());
  EXPECT_TRUE(popup.lbSelect->selectedItems().isEmpty());
  EXPECT_EQ(popup.GetItem(1), "cp: utf-8");
  // visualItemRect gives viewport coordinates, so the click has to go to the viewport and not to
  // the list itself.
  const QRect r = popup.lbSelect->visualItemRect(popup.lbSelect->item(1));
  QTest::mouseClick(popup.lbSelect->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_EQ(chosen, QList<int>{1});
  EXPECT_FALSE(popup.isVisible());
}

TEST_F(ListSelectGui, KeyboardChoosesWithEnterAndEscapeChoosesNothing) {
  popup.ShowList({20, 20}, 0);
  // The list with the focus stands on its first entry; Down goes to the second.
  QTest::keyClick(popup.lbSelect, Qt::Key_Down);
  QTest::keyClick(popup.lbSelect, Qt::Key_Return);
  EXPECT_EQ(chosen, QList<int>{1});
  popup.ShowList({20, 20}, 0);
  QTest::keyClick(popup.lbSelect, Qt::Key_Down);
  QTest::keyClick(popup.lbSelect, Qt::Key_Escape);
  EXPECT_FALSE(popup.isVisible());
  EXPECT_EQ(chosen, QList<int>{1});
}

TEST_F(ListSelectGui, SortedListKeepsEachEntrysNumberAndEmptyListStaysHidden) {
  TListSelectDialog sorted;
  QList<int> got;
  sorted.OnSelect = [&got](int index) { got << index; };
  // The number belongs to the entry, not to its row: sorting moves "alpha" to row 0, yet choosing
  // it must report 9.
  sorted.AddItem(QStringLiteral("zulu"), 7);
  sorted.AddItem(QStringLiteral("alpha"), 9);
  EXPECT_EQ(sorted.GetItem(0), "alpha");
  sorted.ShowList({0, 0}, 0);
  const QRect r = sorted.lbSelect->visualItemRect(sorted.lbSelect->item(0));
  QTest::mouseClick(sorted.lbSelect->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_EQ(got, QList<int>{9});
  TListSelectDialog empty;
  empty.ShowList({0, 0}, 0);
  EXPECT_FALSE(empty.isVisible());
}

TEST_F(ListSelectGui, ManyEntriesScrollInTheGivenHeight) {
  TListSelectDialog many;
  for (int i = 0; i < 30; ++i)
    many.Add(QString::number(i));
  many.ShowList({0, 0}, 200);
  // A frame of up to 3 a side gives exactly 200; a thicker one adds its excess, so 4 a side gives
  // 202.
  EXPECT_EQ(many.height(), std::max(200, 200 + 2 * many.lbSelect->frameWidth() - 6));
  EXPECT_EQ(many.lbSelect->sizeHintForRow(0), many.ItemHeight());
}

TEST_F(ListSelectGui, AScreenReaderNamesTheListByWhatItOffers) {
  const auto name = [this] {
    return QAccessible::queryAccessibleInterface(popup.lbSelect)->text(QAccessible::Name);
  };
  EXPECT_FALSE(name().isEmpty()); // a plain choice until the owner tells what it is
  popup.setWindowTitle(QStringLiteral("Character set"));
  // The title has to be set before this call, after which the list carries it as its name.
  popup.ShowList({20, 20}, 0);
  EXPECT_EQ(name(), QStringLiteral("Character set"));
}

} // namespace
} // namespace sv
