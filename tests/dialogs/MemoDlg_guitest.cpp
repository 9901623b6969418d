/*
 * Tests the multi-line text dialog, both as a plain text editor and as an editor for comma text,
 * where each item gets its own line. Prepare fills the dialog and Result reads it back;
 * EditMemoText wraps a modal run and changes its argument only on OK. The width rule is tested
 * once as plain arithmetic and once on a real dialog.
 */
#include "dialogs/MemoDlg.h"

#include "tests/dialogs/ModalDriver.h"

#include <QPlainTextEdit>

namespace sv {
namespace {

using test::Key;
using test::TypeText;
using test::WhenOpen;

TEST(MemoDlgGui, CommaTextShowsOneItemPerLineAndComesBackTheSame) {
  TMemoDialog d;
  const QString commaText = QStringLiteral("alpha,\"my file.txt\",gamma");
  d.Prepare({10, 10}, QStringLiteral("Files"), QStringLiteral("One a line"), commaText, true);
  EXPECT_EQ(d.Memo->toPlainText(), "alpha\nmy file.txt\ngamma");
  // The item with a blank must get its quotes back, or it would no longer read as the same list.
  EXPECT_EQ(d.Result(true), commaText);
}

TEST(MemoDlgGui, TypedLinesReachTheCallerAndCancelChangesNothing) {
  QString text = QStringLiteral("first");
  WhenOpen<TMemoDialog>([](TMemoDialog& d) {
    EXPECT_EQ(d.focusWidget(), d.Memo);
    // The caret stands at the end of the text.
    Key(d, Qt::Key_Return);
    TypeText(d, QStringLiteral("second line"));
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
  });
  EXPECT_TRUE(EditMemoText({10, 10}, QStringLiteral("Notes"), QStringLiteral("Text"), text));
  EXPECT_EQ(text, "first\nsecond line");

  WhenOpen<TMemoDialog>([](TMemoDialog& d) {
    TypeText(d, QStringLiteral("more"));
    Key(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(EditMemoText({10, 10}, QStringLiteral("Notes"), QStringLiteral("Text"), text));
  EXPECT_EQ(text, "first\nsecond line");
}

// The tab key goes from the text to the buttons; the text above it names the field and is no stop.
TEST(MemoDlgGui, TabLeadsFromTheTextToTheButtons) {
  QString text;
  WhenOpen<TMemoDialog>([](TMemoDialog& d) {
    EXPECT_EQ(d.Memo->accessibleName(), "One task file a line");
    // The round starts in the memo and ends on return to it, so the memo is not listed. Tab must
    // therefore leave the field instead of typing a tab character.
    EXPECT_EQ(test::TabRound(d), "OKBtn, CancelBtn");
    Key(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(EditMemoText({10, 10}, QStringLiteral("Tasks"), QStringLiteral("One task file a line"), text));
}

TEST(MemoDlgGui, TypedCommaTextKeepsItemsWithBlanksAndCommasTogether) {
  TMemoDialog d;
  d.Prepare({10, 10}, {}, {}, {}, true);
  d.Memo->setPlainText(QStringLiteral("a b\nc,d\n\"q\"\n"));
  // Blanks and commas put an item in quotes, and quotes inside it are doubled, so "q" becomes
  // """q""". The line break at the end adds no empty fourth item.
  EXPECT_EQ(d.Result(true), "\"a b\",\"c,d\",\"\"\"q\"\"\"");
}

TEST(MemoDlg, WidthGrowsWithTheWidestLineUpToHalfTheWorkArea) {
  // A line of 300 asks for 300 * 1.1 = 330. In the last row half of 400 is 200, below the current
  // 301, so the current width wins over the cap.
  struct Case {
    int current, line, work, expected;
  } const cases[] = {
      {301, 100, 1920, 301},  // fits
      {301, 300, 1920, 330},  // 110 %
      {301, 5000, 1920, 960}, // capped at half the work area
      {301, 5000, 400, 301},  // never narrower than it is
  };
  for (const Case& c : cases)
    EXPECT_EQ(MemoDialogWidth(c.current, c.line, c.work), c.expected) << c.line << " in " << c.work;
}

TEST(MemoDlgGui, AVeryLongLineWidensTheDialogToAtMostHalfTheScreen) {
  TMemoDialog d;
  const int before = d.width();
  d.Prepare({0, 0}, {}, {}, QString(2000, u'x'), false);
  EXPECT_GT(d.width(), before);
  EXPECT_LE(d.width(), d.screen()->availableGeometry().width() / 2);
}

} // namespace
} // namespace sv
