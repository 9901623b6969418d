#include "dialogs/SelectListItemDlg.h"

#include "tests/dialogs/ModalDriver.h"

#include <QLabel>
#include <QListWidget>

namespace sv {
namespace {

using test::Key;
using test::WhenOpen;

const QStringList kDirs{"/home/u/docs", "/home/u/mail", "/srv/photos"};

TEST(SelectListItemGui, KeyboardChoiceGivesTheIndex) {
  TSelectListItemDialog d;
  WhenOpen<TSelectListItemDialog>([](TSelectListItemDialog& dlg) {
    EXPECT_EQ(dlg.windowTitle(), "Select directory");
    EXPECT_EQ(dlg.lbDesc->text(), "Source directories");
    EXPECT_EQ(dlg.focusWidget(), dlg.lbxStringList);
    EXPECT_EQ(dlg.lbxStringList->currentRow(), 0);
    Key(dlg, Qt::Key_Down);
    Key(dlg, Qt::Key_Down);
    Key(dlg, Qt::Key_Return);
  });
  EXPECT_EQ(
      d.Execute({10, 10}, QStringLiteral("Select directory"), QStringLiteral("Source directories"), kDirs, 1),
      2);
}

TEST(SelectListItemGui, AnEmptyCaptionIsShownAsGiven) {
  TSelectListItemDialog d;
  WhenOpen<TSelectListItemDialog>([](TSelectListItemDialog& dlg) {
    EXPECT_EQ(dlg.windowTitle(), "");
    Key(dlg, Qt::Key_Escape);
  });
  EXPECT_EQ(d.Execute({10, 10}, {}, QStringLiteral("Source directories"), kDirs, 1), -1);
}

// Shrunk as far as it goes, with the reason under the list, the dialog keeps the list and its buttons whole,
// and the keys still choose.
TEST(SelectListItemGui, AtItsSmallestTheListAndButtonsAreWhole) {
  TSelectListItemDialog d;
  WhenOpen<TSelectListItemDialog>([](TSelectListItemDialog& dlg) {
    test::ShrinkToSmallest(dlg);
    EXPECT_GE(dlg.lbxStringList->height(), dlg.lbxStringList->minimumSizeHint().height());
    EXPECT_EQ(test::TabRound(dlg), "OKBtn, CancelBtn");
    Key(dlg, Qt::Key_Down);
    Key(dlg, Qt::Key_Return);
  });
  EXPECT_EQ(d.Execute({10, 10}, QStringLiteral("Select directory"),
                      QStringLiteral("Source directories found in the backup task"), kDirs, 1,
                      {"/media/stick/photos"},
                      QStringLiteral("Directory \"/media/stick/photos\" does not exist!")),
            1);
}

TEST(SelectListItemGui, MouseChoiceAndDoubleClick) {
  TSelectListItemDialog d;
  WhenOpen<TSelectListItemDialog>([](TSelectListItemDialog& dlg) {
    const QRect r = dlg.lbxStringList->visualItemRect(dlg.lbxStringList->item(1));
    QTest::mouseClick(dlg.lbxStringList->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
  });
  EXPECT_EQ(d.Execute({10, 10}, {}, {}, kDirs), 1);
  WhenOpen<TSelectListItemDialog>([](TSelectListItemDialog& dlg) {
    const QRect r = dlg.lbxStringList->visualItemRect(dlg.lbxStringList->item(2));
    QTest::mouseClick(dlg.lbxStringList->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(dlg.lbxStringList->viewport(), Qt::LeftButton, {}, r.center());
  });
  EXPECT_EQ(d.Execute({10, 10}, {}, {}, kDirs), 2);
}

TEST(SelectListItemGui, CancelGivesMinusOne) {
  TSelectListItemDialog d;
  WhenOpen<TSelectListItemDialog>([](TSelectListItemDialog& dlg) { Key(dlg, Qt::Key_Escape); });
  EXPECT_EQ(d.Execute({10, 10}, {}, {}, kDirs), -1);
  WhenOpen<TSelectListItemDialog>(
      [](TSelectListItemDialog& dlg) { QTest::mouseClick(dlg.CancelBtn, Qt::LeftButton); });
  EXPECT_EQ(d.Execute({10, 10}, {}, {}, kDirs), -1);
  // An empty list gives nothing to choose: OK is off, and Return does nothing.
  WhenOpen<TSelectListItemDialog>([](TSelectListItemDialog& dlg) {
    EXPECT_FALSE(dlg.OKBtn->isEnabled());
    Key(dlg, Qt::Key_Return);
    EXPECT_TRUE(dlg.isVisible());
    Key(dlg, Qt::Key_Escape);
  });
  EXPECT_EQ(d.Execute({10, 10}, {}, {}, {}), -1);
}

// Entries that cannot be chosen are listed greyed after the others, with the reason under the list; neither
// mouse nor keys choose them, and OK is off while no entry that can be chosen is selected.
TEST(SelectListItemGui, EntriesThatCannotBeChosenAreShownWithTheirReason) {
  const QString reason = "Directory \"/media/stick/photos\" does not exist!";
  TSelectListItemDialog d;
  WhenOpen<TSelectListItemDialog>([&](TSelectListItemDialog& dlg) {
    ASSERT_EQ(dlg.lbxStringList->count(), 1);
    EXPECT_EQ(dlg.lbxStringList->item(0)->text(), "/media/stick/photos");
    EXPECT_TRUE(dlg.lbReason->isVisible());
    EXPECT_EQ(dlg.lbReason->text(), reason);
    EXPECT_FALSE(dlg.OKBtn->isEnabled());
    const QRect r = dlg.lbxStringList->visualItemRect(dlg.lbxStringList->item(0));
    QTest::mouseClick(dlg.lbxStringList->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(dlg.lbxStringList->viewport(), Qt::LeftButton, {}, r.center());
    Key(dlg, Qt::Key_Down);
    EXPECT_FALSE(dlg.OKBtn->isEnabled());
    Key(dlg, Qt::Key_Return);
    EXPECT_TRUE(dlg.isVisible());
    Key(dlg, Qt::Key_Escape);
  });
  EXPECT_EQ(d.Execute({10, 10}, {}, {}, {}, 1, {"/media/stick/photos"}, reason), -1);

  WhenOpen<TSelectListItemDialog>([&](TSelectListItemDialog& dlg) {
    EXPECT_TRUE(dlg.OKBtn->isEnabled());
    for (int i = 0; i < 4; ++i)
      Key(dlg, Qt::Key_Down); // past the last entry that can be chosen: the greyed one is never reached
    EXPECT_EQ(dlg.lbxStringList->currentRow(), 2);
    EXPECT_TRUE(dlg.OKBtn->isEnabled());
    Key(dlg, Qt::Key_Return);
  });
  EXPECT_EQ(d.Execute({10, 10}, {}, {}, kDirs, 1, {"/media/stick/photos"}, reason), 2);

  // A later call without such entries shows no reason.
  WhenOpen<TSelectListItemDialog>([](TSelectListItemDialog& dlg) {
    EXPECT_FALSE(dlg.lbReason->isVisible());
    Key(dlg, Qt::Key_Return);
  });
  EXPECT_EQ(d.Execute({10, 10}, {}, {}, kDirs), 0);
}

} // namespace
} // namespace sv
