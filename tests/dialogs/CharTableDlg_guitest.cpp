/*
 * Tests the hex parser directly, the contents of a dialog that is prepared but not run modally,
 * and the picks made in one that is. For the modal runs, WhenOpen gets the user's actions first,
 * because ShowCharTable does not return until the dialog closes. The actions work on the open
 * dialog, and the code returned is then compared with the cell they chose.
 */
#include "dialogs/CharTableDlg.h"

#include "tests/dialogs/ModalDriver.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>

namespace sv {
namespace {

using test::Key;
using test::TypeText;
using test::WhenOpen;

// Valid codes run from 0 to 255, and -1 stands for refused text. 100 hex is 256, the first value
// past the last cell. Prefixes, signs and spaces are refused even where a number parser might
// accept them.
TEST(CharTableDlg, HexValuesNameOnlyCellsOfTheTable) {
  struct Case {
    const char* text;
    int code;
  } const cases[] = {
      {"41", 65},
      {"e4", 228},
      {"FF", 255},
      {"0", 0},
      {"00000041", 65}, // leading zeros are
                        // fine
      {"100", -1},
      {"FFFFFFFF", -1},
      {"123456789", -1}, // beyond the table, no overflow
      {"", -1},
      {"g", -1},
      {"0x41", -1},
      {"-1", -1},
      {" 41", -1},
      {"$41", -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CharCodeFromHex(QString::fromLatin1(c.text)), c.code) << c.text;
}

TEST(CharTableDlg, TheTableShowsCodesByRowAndColumn) {
  TCharTableDialog d;
  d.Prepare({10, 10}, QStringLiteral("DejaVu Sans Mono"));
  EXPECT_EQ(d.CharGrid->rowCount(), 16);
  EXPECT_EQ(d.CharGrid->columnCount(), 16);
  EXPECT_EQ(d.CharGrid->horizontalHeaderItem(0)->text(), "00");
  EXPECT_EQ(d.CharGrid->horizontalHeaderItem(15)->text(), "0F");
  EXPECT_EQ(d.CharGrid->verticalHeaderItem(10)->text(), "0A");
  // A code is row * 16 + column: 4 * 16 + 1 = 65 is A, and row 14, column 4 gives 228.
  EXPECT_EQ(d.CharGrid->item(4, 1)->text(), "A");
  EXPECT_EQ(d.CharGrid->item(14, 4)->text(), QStringLiteral("\u00e4"));
  EXPECT_EQ(d.CharGrid->item(0, 10)->text(), ""); // a control character has no picture
  EXPECT_EQ(d.CharGrid->item(4, 1)->font().family(), "DejaVu Sans Mono");
  EXPECT_EQ(d.CharGrid->item(4, 1)->font().pointSize(), 8);
  // Every cell is visible without scrolling.
  d.show();
  EXPECT_TRUE(d.CharGrid->viewport()->rect().contains(d.CharGrid->visualItemRect(d.CharGrid->item(15, 15))));
}

TEST(CharTableDlg, TheUserPicksACharacterByHexValueByMouseOrByKeys) {
  WhenOpen<TCharTableDialog>([](TCharTableDialog& d) {
    d.leValue->setFocus();
    TypeText(d, QStringLiteral("e4"));
    EXPECT_EQ(d.SelectedCode(), 0xE4);
    TypeText(d, QStringLiteral("0")); // "e40" is beyond the table: the cell stays
    EXPECT_EQ(d.SelectedCode(), 0xE4);
    Key(d, Qt::Key_Backspace);
    Key(d, Qt::Key_Return);
  });
  EXPECT_EQ(ShowCharTable({10, 10}, {}), 0xE4);

  WhenOpen<TCharTableDialog>([](TCharTableDialog& d) {
    const QRect cell = d.CharGrid->visualItemRect(d.CharGrid->item(4, 1));
    QTest::mouseClick(d.CharGrid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(d.CharGrid->viewport(), Qt::LeftButton, {}, cell.center());
  });
  EXPECT_EQ(ShowCharTable({10, 10}, {}), 'A');

  WhenOpen<TCharTableDialog>([](TCharTableDialog& d) {
    EXPECT_EQ(d.focusWidget(), d.CharGrid);
    // Two rows down and one column right of code 0 is 2 * 16 + 1 = 0x21; the A picked in the run
    // before is not remembered.
    Key(d, Qt::Key_Down);
    Key(d, Qt::Key_Down);
    Key(d, Qt::Key_Right);
    Key(d, Qt::Key_Return);
  });
  EXPECT_EQ(ShowCharTable({10, 10}, {}), 0x21);
}

TEST(CharTableDlg, CancelAndCodeZeroBothGiveZero) {
  WhenOpen<TCharTableDialog>([](TCharTableDialog& d) {
    // Selecting A first proves that the 0 comes from cancelling, not from the current cell.
    d.CharGrid->setCurrentCell(4, 1);
    Key(d, Qt::Key_Escape);
  });
  EXPECT_EQ(ShowCharTable({10, 10}, {}), 0);
  WhenOpen<TCharTableDialog>([](TCharTableDialog& d) {
    d.CharGrid->setCurrentCell(4, 1);
    QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
  });
  EXPECT_EQ(ShowCharTable({10, 10}, {}), 0);
  // OK on the untouched table returns the code of its first cell, so a caller cannot tell this
  // from Cancel.
  WhenOpen<TCharTableDialog>([](TCharTableDialog& d) { QTest::mouseClick(d.OKBtn, Qt::LeftButton); });
  EXPECT_EQ(ShowCharTable({10, 10}, {}), 0);
}

} // namespace
} // namespace sv
