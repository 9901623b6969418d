/*
 * Checks how a filter setting is put into words, first through FileFilterLines alone and then in
 * the dialog that shows it. Prepare fills the labels and lists from a TFilterShow, and the tests
 * read them back as text. The tests that call Execute register their action beforehand, and it
 * presses Return once the dialog is open.
 */
#include "dialogs/ShowFilter.h"

#include "tests/dialogs/ModalDriver.h"

#include <QLabel>
#include <QListWidget>

namespace sv {
namespace {

// Keeps the row order, so comparisons also fail when lines are swapped.
QStringList Items(const QListWidget& list) {
  QStringList out;
  for (int i = 0; i < list.count(); ++i)
    out << list.item(i)->text();
  return out;
}

TEST(ShowFilter, FileFilterLines) {
  // Mode 0 ignores the filter, 1 lists what is kept and 2 what is left out. Plain filters split at
  // each bar, but a regular expression stays one line: cutting ^(a|b)\.txt$ at its bar would leave
  // two broken halves.
  struct Case {
    int mode;
    const char* filter;
    bool regular;
    QStringList expected;
  } const cases[] = {
      {0, "*.txt|*.doc", false, {"All files"}},
      {1, "*.txt|*.doc", false, {"only :", "*.txt", "*.doc"}},
      {2, "*.tmp", false, {"all except :", "*.tmp"}},
      {1, "my notes*.txt|b", false, {"only :", "my notes*.txt", "b"}},
      {1, "^(a|b)\\.txt$", true, {"only :", "^(a|b)\\.txt$"}},
      {0, "^x$", true, {"All files"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FileFilterLines(c.mode, c.filter, c.regular), c.expected) << c.filter;
}

TEST(ShowFilterGui, ShowsTheFiltersWithTheirWording) {
  TShowFilterDialog d;
  TFilterShow mf;
  mf.IncludeSubDirs = true;
  mf.SubDirList = {"docs", "mail"};
  mf.SubDirFilter = QStringLiteral("2026*|!tmp");
  mf.IncludeExts = false;
  mf.ExtList = {"bak", "tmp"};
  mf.FileFilterMode = 1;
  mf.FileFilterRegular = true;
  mf.FileFilter = QStringLiteral("report|draft");
  d.Prepare(mf);
  // A child widget counts as visible only once its window is shown, which the laRegular check
  // needs.
  d.show();
  EXPECT_EQ(d.laSubDirs->text(), "included in this list");
  EXPECT_EQ(d.laDirFilt->text(), "matching these filter conditions");
  EXPECT_EQ(Items(*d.lbSubDirs), (QStringList{"docs", "mail"}));
  EXPECT_EQ(Items(*d.lbDirFilt), (QStringList{"2026*", "!tmp"}));
  EXPECT_EQ(d.laFileExt->text(), "not matching these file types");
  EXPECT_EQ(Items(*d.lbFileExt), (QStringList{"bak", "tmp"}));
  EXPECT_TRUE(d.laRegular->isVisible());
  EXPECT_EQ(Items(*d.lbFileFilt), (QStringList{"only :", "report|draft"}));

  // The second Prepare works on the open dialog and must replace the old rows, not add to them.
  // FileFilterRegular is still true, yet laRegular hides because mode 0 applies no filter.
  mf.IncludeSubDirs = false;
  mf.FileFilterMode = 0;
  d.Prepare(mf);
  EXPECT_EQ(d.laSubDirs->text(), "not included in this list");
  EXPECT_EQ(d.laDirFilt->text(), "not matching these filter conditions");
  EXPECT_FALSE(d.laRegular->isVisible());
  EXPECT_EQ(Items(*d.lbFileFilt), QStringList{"All files"});
}

// Shrunk as far as it goes, the dialog keeps each list whole, with room for a few lines.
TEST(ShowFilterGui, AtItsSmallestEveryListIsWhole) {
  TShowFilterDialog d;
  TFilterShow mf;
  mf.SubDirList = {"cache", "tmp"};
  mf.ExtList = {"doc", "pdf", "txt"};
  test::WhenOpen<TShowFilterDialog>([](TShowFilterDialog& dlg) {
    test::ShrinkToSmallest(dlg);
    // Fixes where the tab round starts; the expected names begin with the next widget.
    dlg.lbSubDirs->setFocus();
    EXPECT_EQ(test::TabRound(dlg), "lbDirFilt, lbFileFilt, lbFileExt, OKBtn");
    test::Key(dlg, Qt::Key_Return);
  });
  d.Execute(mf);
}

TEST(ShowFilterGui, EnterCloses) {
  TShowFilterDialog d;
  test::WhenOpen<TShowFilterDialog>([](TShowFilterDialog& dlg) { test::Key(dlg, Qt::Key_Return); });
  d.Execute({});
  EXPECT_FALSE(d.isVisible());
}

} // namespace
} // namespace sv
