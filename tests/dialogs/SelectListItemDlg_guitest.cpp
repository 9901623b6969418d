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
  // An empty list gives nothing to choose.
  WhenOpen<TSelectListItemDialog>([](TSelectListItemDialog& dlg) { Key(dlg, Qt::Key_Return); });
  EXPECT_EQ(d.Execute({10, 10}, {}, {}, {}), -1);
}

} // namespace
} // namespace sv
