/*
 * Operates the dialog that picks the errors on which a follow-up action is skipped, and checks the
 * bit mask it returns. Each box stands for the bit in its name; OK rebuilds the mask from the
 * boxes, and Escape leaves the caller's value untouched.
 */
#include "mail-profile-backup/ErrorActionDlg.h"

#include "tests/dialogs/ModalDriver.h"

#include <QCheckBox>
#include <QGroupBox>

namespace sv {
namespace {

using test::Key;
using test::WhenOpen;

TEST(ErrorActionGui, ShowsAndRebuildsTheMask) {
  TErrorActionDialog d;
  int mask = 1 | 4 | 64; // a bit without a box is dropped on OK
  WhenOpen<TErrorActionDialog>([](TErrorActionDialog& dlg) {
    EXPECT_EQ(dlg.windowTitle(), "Subsequent action");
    EXPECT_EQ(dlg.gbSettings->title(), "No Shutdown on these errors");
    EXPECT_EQ(dlg.cbErr1->text(), "Task file not found");
    EXPECT_TRUE(dlg.cbErr1->isChecked());
    EXPECT_FALSE(dlg.cbErr2->isChecked());
    EXPECT_TRUE(dlg.cbErr4->isChecked());
    EXPECT_FALSE(dlg.cbErr8->isChecked());
    EXPECT_FALSE(dlg.cbErr16->isChecked());
    // By keyboard: the first box off, the second and the last on.
    EXPECT_EQ(dlg.focusWidget(), dlg.cbErr1);
    Key(dlg, Qt::Key_Space);
    Key(dlg, Qt::Key_Tab);
    Key(dlg, Qt::Key_Space);
    QTest::mouseClick(dlg.cbErr16, Qt::LeftButton);
    QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
  });
  EXPECT_TRUE(d.Execute({30, 30}, "Shutdown", mask));
  // From 1, 4 and 64 the user removes 1 and adds 2 and 16, while 64 has no box, so 69 becomes 22.
  EXPECT_EQ(mask, 2 | 4 | 16);
}

TEST(ErrorActionGui, CancelKeepsTheMask) {
  int mask = 8;
  WhenOpen<TErrorActionDialog>([](TErrorActionDialog& dlg) {
    EXPECT_EQ(dlg.gbSettings->title(), "No Standby on these errors");
    EXPECT_TRUE(dlg.cbErr8->isChecked());
    // Changes a box first, so that Escape has an edit to discard.
    Key(dlg, Qt::Key_Space);
    Key(dlg, Qt::Key_Escape);
  });
  EXPECT_FALSE(EditErrorActions({-1, -1}, "Standby", mask));
  EXPECT_EQ(mask, 8);
  WhenOpen<TErrorActionDialog>([](TErrorActionDialog& dlg) {
    QTest::mouseClick(dlg.cbErr8, Qt::LeftButton);
    Key(dlg, Qt::Key_Return);
  });
  EXPECT_TRUE(EditErrorActions({10, 10}, "Standby", mask));
  // Unticking the only set error gives an empty mask, which is still accepted with OK.
  EXPECT_EQ(mask, 0);
}

} // namespace
} // namespace sv
