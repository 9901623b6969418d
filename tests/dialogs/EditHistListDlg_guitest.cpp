/*
 * Drives the editor for a list of entries through its block-move function, on plain row numbers,
 * and through the modal dialog, with clicks and keys. A test that runs the dialog registers its
 * steps with WhenOpen before the call that opens it, because that call returns only when the
 * dialog closes; so the steps have to end with a key or button that closes it. What follows the
 * call checks what came back through the list, the index and the return value. The width test
 * calls Prepare alone and runs nothing modal.
 */
#include "dialogs/EditHistListDlg.h"

#include "dialogs/InpText.h"
#include "foundation/UserPrompt.h"
#include "tests/dialogs/ModalDriver.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QScreen>

namespace sv {
namespace {

using test::Key;
using test::TypeText;
using test::WhenModal;
using test::WhenOpen;

TEST(EditHistListDlg, SelectedEntriesMoveAsABlock) {
  // The entries start as 0 to count - 1, so "order" shows which entry stands in which row
  // afterwards. "moved" holds the new rows of the selected entries in the order of moving:
  // ascending for up, descending for down. With {0, 2} moved down in five, 2 changes places with 3
  // first, then 0 with 1, which gives 1 0 3 2 4 and the rows {3, 1}.
  struct Case {
    int count;
    QList<int> selected;
    bool up;
    QList<int> order;
    QList<int> moved;
  } const cases[] = {
      {5, {0, 1, 3}, true, {0, 1, 3, 2, 4}, {0, 1, 2}}, // the block at the top stays
      {5, {3, 1, 0}, true, {0, 1, 3, 2, 4}, {0, 1, 2}}, // in any order of selection
      {5, {1, 2}, true, {1, 2, 0, 3, 4}, {0, 1}},
      {5, {4, 3, 1}, false, {0, 2, 1, 3, 4}, {4, 3, 2}}, // the block at the bottom stays
      {5, {0, 2}, false, {1, 0, 3, 2, 4}, {3, 1}},
      {3, {0, 1, 2}, true, {0, 1, 2}, {0, 1, 2}},
      {3, {0, 1, 2}, false, {0, 1, 2}, {2, 1, 0}},
      {1, {0}, false, {0}, {0}},
      {3, {}, true, {0, 1, 2}, {}},
      {3, {7, -1}, true, {0, 1, 2}, {}}, // rows outside the list are ignored
  };
  for (const Case& c : cases) {
    QList<int> order;
    for (int i = 0; i < c.count; ++i)
      order << i;
    // The call rearranges the list in place, so the order can be compared only after it.
    EXPECT_EQ(MoveSelectedEntries(order, c.selected, c.up), c.moved) << c.selected.size() << c.up;
    EXPECT_EQ(order, c.order) << c.selected.size() << c.up;
  }
}

QStringList Five() {
  return {"one", "two", "three", "four", "five"};
}

void SelectRows(TEditHistListDialog& d, std::initializer_list<int> rows) {
  // Selecting an item only adds to the selection, so the old one has to go first. The rows must
  // exist, as item() gives null for others. The current row is not moved by this.
  d.lbxStringList->clearSelection();
  for (int row : rows)
    d.lbxStringList->item(row)->setSelected(true);
}

TEST(EditHistListDlg, MovingByButtonsAndKeyboardFollowsTheRememberedEntry) {
  QStringList list = Five();
  int index = 3; // "four"
  WhenOpen<TEditHistListDialog>([](TEditHistListDialog& d) {
    EXPECT_EQ(d.lbxStringList->currentRow(), 3);
    EXPECT_FALSE(d.btnEdit->isVisible());
    EXPECT_TRUE(d.btnRemove->isVisible());
    // "one" and "two" already stand at the top and stay, while "four" passes "three". The first
    // entry of the block, row 0, becomes current.
    SelectRows(d, {0, 1, 3});
    QTest::mouseClick(d.UpBtn, Qt::LeftButton);
    EXPECT_EQ(d.Entries(), (QStringList{"one", "two", "four", "three", "five"}));
    EXPECT_EQ(d.lbxStringList->selectedItems().size(), 3);
    EXPECT_EQ(d.lbxStringList->currentRow(), 0);
    // A click on "four", Shift+Down widens the selection to "three", Tab and Space press the down button.
    QTest::mouseClick(d.lbxStringList->viewport(), Qt::LeftButton, {},
                      d.lbxStringList->visualItemRect(d.lbxStringList->item(2)).center());
    Key(d, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(d.lbxStringList->selectedItems().size(), 2);
    Key(d, Qt::Key_Tab);
    Key(d, Qt::Key_Tab);
    // The focus is checked before Space, because Space presses whichever button has it.
    EXPECT_EQ(d.focusWidget(), d.DownBtn);
    Key(d, Qt::Key_Space);
    // Moving down begins with the lower entry: "three" passes "five", then "four" follows into the
    // free place.
    EXPECT_EQ(d.Entries(), (QStringList{"one", "two", "five", "four", "three"}));
    Key(d, Qt::Key_Return);
  });
  // The two flags after the list show the Remove button and leave out the Edit button, as the
  // steps check.
  EXPECT_TRUE(EditHistList({10, 10}, QStringLiteral("Recipients"), QStringLiteral("Addresses:"), list, true,
                           false, index));
  EXPECT_EQ(list, (QStringList{"one", "two", "five", "four", "three"}));
  // The remembered entry went from row 3 to row 2 with the first move and back to 3 with the
  // second.
  EXPECT_EQ(index, 3); // "four" again
}

// A block at the end it would move to stays, and its first entry in the order of moving becomes current, so
// that the keys go on from there.
TEST(EditHistListDlg, ABlockThatCannotMoveMakesItsFirstEntryCurrent) {
  const struct {
    std::initializer_list<int> selected;
    int current;
    bool up;
    int expected;
  } cases[] = {
      {{0, 1}, 1, true, 0},
      {{0, 1, 2}, 2, true, 0},
      {{3, 4}, 3, false, 4},
      {{4}, 2, false, 4}, // the current entry was not even selected
  };
  for (const auto& c : cases) {
    QStringList list = Five();
    // With -1 no entry is remembered, so the test sets the current row itself.
    int index = -1;
    WhenOpen<TEditHistListDialog>([&c](TEditHistListDialog& d) {
      SelectRows(d, c.selected);
      // NoUpdate moves the current row without touching the selection; a plain setCurrentRow would
      // replace the selected block.
      d.lbxStringList->setCurrentRow(c.current, QItemSelectionModel::NoUpdate);
      QTest::mouseClick(c.up ? d.UpBtn : d.DownBtn, Qt::LeftButton);
      EXPECT_EQ(d.Entries(), Five());
      // For a move down the order begins at the bottom, so the block {3, 4} makes row 4 current
      // and not row 3.
      EXPECT_EQ(d.lbxStringList->currentRow(), c.expected) << c.current << c.up;
      EXPECT_EQ(d.lbxStringList->selectedItems().size(), c.selected.size());
      Key(d, Qt::Key_Escape);
    });
    EditHistList({10, 10}, {}, QStringLiteral("Entries:"), list, true, false, index);
  }
}

TEST(EditHistListDlg, RemovingTheRememberedEntryGivesMinusOne) {
  QStringList list = Five();
  // The values run parallel to the entries: 2 belongs to "two" and 5 to "five", the two that are
  // removed.
  QList<QVariant> objects{1, 2, 3, 4, 5};
  int index = 1;
  WhenOpen<TEditHistListDialog>([](TEditHistListDialog& d) {
    SelectRows(d, {1, 4});
    d.lbxStringList->setCurrentRow(4, QItemSelectionModel::NoUpdate);
    QTest::mouseClick(d.btnRemove, Qt::LeftButton);
    EXPECT_EQ(d.Entries(), (QStringList{"one", "three", "four"}));
    EXPECT_EQ(d.lbxStringList->currentRow(), 2); // the old place is beyond the end now: the last one
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
  });
  TEditHistListDialog dialog;
  EXPECT_TRUE(dialog.Execute({10, 10}, {}, QStringLiteral("Entries:"), list, true, false, index, &objects));
  EXPECT_EQ(list, (QStringList{"one", "three", "four"}));
  EXPECT_EQ(objects, (QList<QVariant>{1, 3, 4})); // each value stays with its entry
  // The index pointed at "two", which is gone, so no row can be given back.
  EXPECT_EQ(index, -1);
}

TEST(EditHistListDlg, AnIndexOutsideTheListIsLeftAlone) {
  // One value below the list, the first one behind its five entries, and one far beyond.
  for (int given : {-1, 5, 99}) {
    QStringList list = Five();
    int index = given;
    WhenOpen<TEditHistListDialog>([](TEditHistListDialog& d) {
      EXPECT_TRUE(d.lbxStringList->selectedItems().isEmpty());
      SelectRows(d, {0});
      QTest::mouseClick(d.btnRemove, Qt::LeftButton);
      Key(d, Qt::Key_Return);
    });
    EXPECT_TRUE(EditHistList({10, 10}, {}, QStringLiteral("Entries:"), list, true, false, index));
    EXPECT_EQ(list.size(), 4);
    // A confirmed removal still does not turn the index into -1: that happens only to an index
    // that named an entry.
    EXPECT_EQ(index, given);
  }
}

TEST(EditHistListDlg, CancelChangesNothing) {
  QStringList list = Five();
  int index = 2;
  WhenOpen<TEditHistListDialog>([](TEditHistListDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Edit list entries");
    SelectRows(d, {0});
    QTest::mouseClick(d.btnRemove, Qt::LeftButton);
    // "one" is gone by now, so row 2 is "four". A removal and a move are both pending when Escape
    // drops them, which shows that the dialog works on its own copy.
    SelectRows(d, {2});
    QTest::mouseClick(d.UpBtn, Qt::LeftButton);
    Key(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(EditHistList({10, 10}, {}, QStringLiteral("Entries:"), list, true, false, index));
  EXPECT_EQ(list, Five());
  EXPECT_EQ(index, 2);
}

TEST(EditHistListDlg, EditingIntoAnotherEntryIsRefusedACaseChangeOfItselfIsTaken) {
  TScriptedPrompt prompt;
  // The scripted prompt records the question in Asked, so the refusal can be read there
  // afterwards.
  TEditHistListDialog dialog(nullptr, &prompt);
  QStringList list{"Anna@example.org", "bob@example.org"};
  int index = 1;
  WhenOpen<TEditHistListDialog>([&prompt](TEditHistListDialog& d) {
    EXPECT_TRUE(d.btnEdit->isVisible());
    EXPECT_FALSE(d.btnRemove->isVisible());
    // The real text input asks, with the description as prompt.
    WhenModal<TInputTextDialog>([](TInputTextDialog& input) {
      EXPECT_EQ(input.windowTitle(), "Edit item");
      EXPECT_EQ(input.Descriptor->text(), "Addresses:");
      EXPECT_EQ(input.TextFeld->currentText(), "bob@example.org");
      TypeText(input, QStringLiteral("anna@EXAMPLE.org"));
      Key(input, Qt::Key_Return);
    });
    QTest::mouseClick(d.btnEdit, Qt::LeftButton);
    ASSERT_EQ(prompt.Asked.size(), 1);
    // The comparison ignores case, so the typed text equals row 0. The message quotes it as typed,
    // and the entry keeps its old text.
    EXPECT_EQ(prompt.Asked[0].Text, "Item \"anna@EXAMPLE.org\" already exists!");
    EXPECT_EQ(prompt.Asked[0].DlgType, mdtError);
    EXPECT_EQ(d.Entries(), (QStringList{"Anna@example.org", "bob@example.org"}));

    // From here the text input is replaced by a function that answers at once: it writes the new
    // text through the reference and returns true for confirmed.
    d.EditText = [](const QPoint&, const QString&, const QString&, QString& text) {
      text = QStringLiteral("Bob@Example.org");
      return true;
    };
    QTest::mouseClick(d.btnEdit, Qt::LeftButton);
    EXPECT_EQ(d.Entries(), (QStringList{"Anna@example.org", "Bob@Example.org"}));
    EXPECT_EQ(prompt.Asked.size(), 1);
    d.lbxStringList->setCurrentRow(0);
    Key(d, Qt::Key_Return);
  });
  EXPECT_TRUE(dialog.Execute({10, 10}, {}, QStringLiteral("Addresses:"), list, false, true, index));
  EXPECT_EQ(list, (QStringList{"Anna@example.org", "Bob@Example.org"}));
  EXPECT_EQ(index, 0); // with editing the current entry is answered
}

TEST(EditHistListDlg, TheListWidensForLongEntriesUpToAThirdOfTheScreen) {
  TEditHistListDialog d;
  // The same dialog is prepared twice, so the two widths differ by the entries alone.
  d.Prepare({10, 10}, {}, QStringLiteral("x"), {"a", "b"}, true, false, -1);
  const int narrow = d.width();
  d.Prepare({10, 10}, {}, QStringLiteral("x"), {"a", QString(40, u'w')}, true, false, -1);
  const int wide = d.width();
  EXPECT_GT(wide, narrow);
  TEditHistListDialog huge;
  huge.Prepare({10, 10}, {}, QStringLiteral("x"), {QString(2000, u'w')}, true, false, -1);
  // The 60 pixels are an allowance over the third of the screen; 2000 wide letters would go far
  // beyond it without the limit.
  EXPECT_LT(huge.lbxStringList->width(), huge.screen()->geometry().width() / 3 + 60);
  EXPECT_EQ(d.RememberedIndex(), -1);
}

} // namespace
} // namespace sv
