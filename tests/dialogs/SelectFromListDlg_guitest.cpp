/*
 * Drives the list dialog as a user would, with clicks and keys, and compares what comes back in
 * the caller's list and text. A handler is armed with WhenOpen before each blocking call; it acts
 * on the dialog and has to close it so that the call returns. Questions and error messages go to a
 * scripted prompt, which hands out prepared answers in order and records what was asked. Edits
 * happen inside the dialog and reach the caller on OK, while cancelling leaves both list and text
 * untouched. The functions that join and split a selection are also tested without a window.
 */
#include "dialogs/SelectFromListDlg.h"

#include "dialogs/InputString.h"
#include "tests/dialogs/ModalDriver.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>

namespace sv {
namespace {

using test::Key;
using test::TypeText;
using test::WhenOpen;

// The options most editing tests share. Tests of confirmation or multiple selection add or choose
// their own flags.
constexpr TSelectOptions kEditAll = soEdit | soOrder | soDelAll;

// Clicks the row of the list as a user does.
void ClickRow(QListWidget& list, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  // The rectangle is in viewport coordinates, so the click must go to the viewport and not to the
  // list widget.
  const QRect r = list.visualItemRect(list.item(row));
  QTest::mouseClick(list.viewport(), Qt::LeftButton, modifiers, r.center());
}

void DoubleClickRow(QListWidget& list, int row) {
  const QRect r = list.visualItemRect(list.item(row));
  // A plain click comes first, so the row is current before the double click arrives, as with a
  // real mouse.
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, r.center());
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, r.center());
}

// Answers the text input that the list dialog opens.
void AnswerInput(const QString& text, bool ok = true) {
  // Call this before the click that opens the input, because that click does not return until the
  // input has closed. The text is captured by value since the handler runs after this function has
  // returned.
  WhenOpen<TInputStringDialog>([text, ok](TInputStringDialog& d) {
    // An input opened for an existing entry may hold its text; selecting it all lets the typed
    // text replace it.
    d.TextFeld->selectAll();
    TypeText(d, text);
    Key(d, ok ? Qt::Key_Return : Qt::Key_Escape);
  });
}

// The prompt is declared before the dialog that keeps a pointer to it, so it is built first and
// destroyed last. The list and text members play the caller's variables, which the dialog reads at
// the start and writes on OK.
struct SelectFromListGui : ::testing::Test {
  TScriptedPrompt prompt;
  TSelectFromListDialog dialog{nullptr, &prompt};
  QStringList list{"alpha", "beta", "gamma"};
  QString text;
  int Run(TSelectOptions options, std::function<void(TSelectFromListDialog&)> act,
          const QString& defaults = {}, TCheckEntry check = {}) {
    // The handler has to be armed first, as Execute blocks until it has closed the dialog.
    WhenOpen<TSelectFromListDialog>(std::move(act));
    return dialog.Execute({10, 10}, QStringLiteral("Filters"), QStringLiteral("Filter expressions"),
                          QStringLiteral("One expression a line"), options, 1, TTextChange::tcNone, defaults,
                          list, text, true, std::move(check));
  }
};

TEST_F(SelectFromListGui, AddAndChangeByButtonsTypedTextReachesTheCaller) {
  const int result = Run(kEditAll, [](TSelectFromListDialog& d) {
    EXPECT_TRUE(d.gbxEdit->isVisible());
    EXPECT_TRUE(d.gbxMove->isVisible());
    // No default values were passed, so there is nothing to reset to and the button is hidden.
    EXPECT_FALSE(d.btnDefault->isVisible());
    AnswerInput(QStringLiteral("delta"));
    QTest::mouseClick(d.btnInsert, Qt::LeftButton);
    // A new entry goes to the end of the list and becomes the current one, here row 3.
    EXPECT_EQ(d.Entries(), (QStringList{"alpha", "beta", "gamma", "delta"}));
    EXPECT_EQ(d.lbxStringList->currentRow(), 3);
    ClickRow(*d.lbxStringList, 1);
    AnswerInput(QStringLiteral("BETA2"));
    QTest::mouseClick(d.btnEdit, Qt::LeftButton);
    // A cancelled input changes nothing.
    AnswerInput(QStringLiteral("ignored"), false);
    QTest::mouseClick(d.btnInsert, Qt::LeftButton);
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
  });
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(list, (QStringList{"alpha", "BETA2", "gamma", "delta"}));
  // The text is the entry selected at OK. The cancelled input left the selection on row 1, so it
  // is the changed entry and not the added one.
  EXPECT_EQ(text, "BETA2");
}

TEST_F(SelectFromListGui, EveryEditPassesTheCheckAlsoADoubleClick) {
  // The check returns true for an entry that may be taken; here a blank makes it refuse.
  auto check = [](const QString& s) { return !s.contains(u' '); };
  Run(
      soEdit,
      [this](TSelectFromListDialog& d) {
        AnswerInput(QStringLiteral("bad entry"));
        QTest::mouseClick(d.btnInsert, Qt::LeftButton);
        AnswerInput(QStringLiteral("bad too"));
        // With soEdit a double click edits the row instead of choosing it, and has to pass the
        // same check as the buttons.
        DoubleClickRow(*d.lbxStringList, 0);
        EXPECT_EQ(d.Entries(), (QStringList{"alpha", "beta", "gamma"}));
        ASSERT_EQ(prompt.Asked.size(), 2);
        EXPECT_EQ(prompt.Asked[0].Text, "Invalid entry: \"bad entry\"");
        EXPECT_EQ(prompt.Asked[1].Text, "Invalid entry: \"bad too\"");
        EXPECT_EQ(prompt.Asked[1].DlgType, mdtError);
        AnswerInput(QStringLiteral("good"));
        DoubleClickRow(*d.lbxStringList, 0);
        EXPECT_EQ(d.Entries(), (QStringList{"good", "beta", "gamma"}));
        QTest::mouseClick(d.OKBtn, Qt::LeftButton);
      },
      {}, check);
  EXPECT_EQ(list, (QStringList{"good", "beta", "gamma"}));
}

TEST_F(SelectFromListGui, RemoveAsksAndSelectsTheNeighbour) {
  // The answers are used up in this order, one for each click on the delete button below.
  prompt.Answer(mrYes);
  prompt.Answer(mrNo);
  prompt.Answer(mrYes);
  prompt.Answer(mrYes);
  Run(soEdit, [this](TSelectFromListDialog& d) {
    ClickRow(*d.lbxStringList, 1);
    QTest::mouseClick(d.btnDelete, Qt::LeftButton);
    EXPECT_EQ(prompt.Asked.last().Text, "Remove item: \"beta\"?");
    EXPECT_EQ(d.Entries(), (QStringList{"alpha", "gamma"}));
    // After "beta" is removed from row 1, "gamma" moves up into that row and is selected.
    EXPECT_EQ(d.lbxStringList->currentRow(), 1);
    // Declined: nothing happens.
    QTest::mouseClick(d.btnDelete, Qt::LeftButton);
    EXPECT_EQ(d.Entries(), (QStringList{"alpha", "gamma"}));
    // The last entry removed: the new last one is selected.
    QTest::mouseClick(d.btnDelete, Qt::LeftButton);
    EXPECT_EQ(d.lbxStringList->currentRow(), 0);
    EXPECT_TRUE(d.lbxStringList->item(0)->isSelected());
    // The only entry removed: nothing is selected.
    QTest::mouseClick(d.btnDelete, Qt::LeftButton);
    EXPECT_EQ(d.lbxStringList->count(), 0);
    EXPECT_TRUE(d.SelectedText().isEmpty());
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
  });
  EXPECT_TRUE(list.isEmpty());
  EXPECT_EQ(prompt.Asked.size(), 4);
}

// The list is emptied in two steps and then filled from the default text "x,y", all without a
// question. No answer is scripted, and the record of questions must stay empty.
TEST_F(SelectFromListGui, NoConfirmAsksNothingForRemoveRemoveAllAndDefault) {
  Run(
      kEditAll | soNoConfirm,
      [](TSelectFromListDialog& d) {
        EXPECT_TRUE(d.btnDefault->isVisible());
        EXPECT_TRUE(d.btnDelAll->isVisible());
        ClickRow(*d.lbxStringList, 0);
        QTest::mouseClick(d.btnDelete, Qt::LeftButton);
        QTest::mouseClick(d.btnDelAll, Qt::LeftButton);
        EXPECT_EQ(d.lbxStringList->count(), 0);
        QTest::mouseClick(d.btnDefault, Qt::LeftButton);
        QTest::mouseClick(d.OKBtn, Qt::LeftButton);
      },
      QStringLiteral("x,y"));
  EXPECT_TRUE(prompt.Asked.isEmpty());
  EXPECT_EQ(list, (QStringList{"x", "y"}));
}

TEST_F(SelectFromListGui, RemoveAllAndDefaultAskFirst) {
  // No is for clearing the list, which must then keep its three entries; Yes is for the reset that
  // follows.
  prompt.Answer(mrNo);
  prompt.Answer(mrYes);
  Run(
      kEditAll,
      [this](TSelectFromListDialog& d) {
        QTest::mouseClick(d.btnDelAll, Qt::LeftButton);
        EXPECT_EQ(prompt.Asked.last().Text, "Clear whole list?");
        EXPECT_EQ(d.lbxStringList->count(), 3);
        QTest::mouseClick(d.btnDefault, Qt::LeftButton);
        EXPECT_EQ(prompt.Asked.last().Text, "Reset to default values?");
        // The default text is split at commas, and quotes keep an entry with a blank together.
        EXPECT_EQ(d.Entries(), (QStringList{"x", "my file"}));
        QTest::mouseClick(d.OKBtn, Qt::LeftButton);
      },
      QStringLiteral("x,\"my file\""));
  EXPECT_EQ(list, (QStringList{"x", "my file"}));
}

TEST_F(SelectFromListGui, UpAndDownByKeyboardStopAtTheEnds) {
  Run(soEdit | soOrder, [](TSelectFromListDialog& d) {
    ClickRow(*d.lbxStringList, 0);
    // The focus stays on the button while the entry moves, so Space can be pressed again and
    // again.
    d.DownBtn->setFocus();
    Key(d, Qt::Key_Space);
    EXPECT_EQ(d.Entries(), (QStringList{"beta", "alpha", "gamma"}));
    Key(d, Qt::Key_Space);
    Key(d, Qt::Key_Space); // already at the bottom
    EXPECT_EQ(d.Entries(), (QStringList{"beta", "gamma", "alpha"}));
    EXPECT_EQ(d.SelectedText(), "alpha");
    d.UpBtn->setFocus();
    // Two steps bring "alpha" from row 2 back to row 0; the third finds it at the top and changes
    // nothing.
    for (int i = 0; i < 3; ++i)
      Key(d, Qt::Key_Space);
    EXPECT_EQ(d.Entries(), (QStringList{"alpha", "beta", "gamma"}));
    EXPECT_EQ(d.SelectedText(), "alpha");
    // The focus goes to OK first so that Return accepts the dialog and does not press the Up
    // button.
    d.OKBtn->setFocus();
    Key(d, Qt::Key_Return);
  });
  EXPECT_EQ(text, "alpha");
}

// Shrunk as far as it goes, the dialog keeps every button whole; the tab key reaches each one and passes
// over the hint, which is read out with the list instead; Space still presses a button.
TEST_F(SelectFromListGui, AtItsSmallestEveryButtonIsWholeAndReachedByTab) {
  prompt.Answer(mrYes);
  Run(
      kEditAll,
      [](TSelectFromListDialog& d) {
        test::ShrinkToSmallest(d);
        ASSERT_EQ(d.focusWidget(), d.lbxStringList);
        EXPECT_EQ(test::TabRound(d), "btnInsert, btnDefault, btnDelAll, UpBtn, DownBtn, OKBtn, CancelBtn");
        EXPECT_EQ(d.lbxStringList->accessibleDescription(), "One expression a line");
        d.btnDelAll->setFocus();
        // This uses the one scripted Yes, which confirms clearing the list.
        Key(d, Qt::Key_Space);
        EXPECT_EQ(d.lbxStringList->count(), 0);
        Key(d, Qt::Key_Escape);
      },
      QStringLiteral("x"));
}

// The list is cleared and refilled inside the dialog before Escape, so the test would fail if
// edits were made directly in the caller's list.
TEST_F(SelectFromListGui, CancelLeavesListAndTextAsTheyWereAfterEdits) {
  prompt.Answer(mrYes);
  text = QStringLiteral("gamma");
  const int result = Run(kEditAll, [](TSelectFromListDialog& d) {
    EXPECT_EQ(d.SelectedText(), "gamma");
    QTest::mouseClick(d.btnDelAll, Qt::LeftButton);
    AnswerInput(QStringLiteral("new"));
    QTest::mouseClick(d.btnInsert, Qt::LeftButton);
    Key(d, Qt::Key_Escape);
  });
  EXPECT_EQ(result, mrCancel);
  EXPECT_EQ(list, (QStringList{"alpha", "beta", "gamma"}));
  EXPECT_EQ(text, "gamma");
}

// "BETA" finds the entry "Beta", and one step down leads to "Gamma". With tcLower the chosen text
// and the whole list come back in lower case, including entries that were not selected.
TEST_F(SelectFromListGui, KeyboardChoosingFindsTheTextIgnoringCaseAndConverts) {
  text = QStringLiteral("BETA");
  WhenOpen<TSelectFromListDialog>([](TSelectFromListDialog& d) {
    EXPECT_EQ(d.focusWidget(), d.lbxStringList);
    EXPECT_EQ(d.SelectedText(), "Beta");
    Key(d, Qt::Key_Down);
    Key(d, Qt::Key_Return);
  });
  list = QStringList{"Alpha", "Beta", "Gamma"};
  EXPECT_TRUE(dialog.Select({10, 10}, {}, {}, {}, soEdit, 1, TTextChange::tcLower, {}, list, text));
  EXPECT_EQ(text, "gamma");
  EXPECT_EQ(list, (QStringList{"alpha", "beta", "gamma"}));
}

// The caller's caption stands even when it is empty; the list keeps a name to be read by all the same.
TEST_F(SelectFromListGui, AnEmptyCaptionIsShownAsGiven) {
  WhenOpen<TSelectFromListDialog>([](TSelectFromListDialog& d) {
    EXPECT_EQ(d.windowTitle(), "");
    EXPECT_EQ(d.lbxStringList->accessibleName(), "Select item from list");
    Key(d, Qt::Key_Escape);
  });
  dialog.Select({10, 10}, {}, {}, {}, 0, 1, TTextChange::tcNone, {}, list, text);
}

TEST_F(SelectFromListGui, ATextNotInTheListSelectsNothing) {
  text = QStringLiteral("omega");
  Run(0, [](TSelectFromListDialog& d) {
    EXPECT_FALSE(d.gbxEdit->isVisible());
    EXPECT_TRUE(d.lbxStringList->selectedItems().isEmpty());
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
  });
  // Accepting without a selection empties the text; the former "omega" is not kept.
  EXPECT_TRUE(text.isEmpty());
  // Without editing, a double click chooses.
  Run(0, [](TSelectFromListDialog& d) { DoubleClickRow(*d.lbxStringList, 2); });
  EXPECT_EQ(text, "gamma");
}

// The chosen entries are joined with a pipe. An entry that holds a pipe itself is put in quotes,
// so that splitting "a|\"b|c\"|d" gives three entries and not four.
TEST_F(SelectFromListGui, SeveralSelectedEntriesAreJoinedAndAPipeIsQuoted) {
  list = QStringList{"a", "b|c", "d"};
  Run(soMulti, [](TSelectFromListDialog& d) {
    ClickRow(*d.lbxStringList, 0);
    ClickRow(*d.lbxStringList, 1, Qt::ControlModifier);
    ClickRow(*d.lbxStringList, 2, Qt::ControlModifier);
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
  });
  EXPECT_EQ(text, "a|\"b|c\"|d");
  EXPECT_EQ(SplitSelection(text), list);
}

TEST_F(SelectFromListGui, MultiRemoveDeletesEverySelectedEntry) {
  prompt.Answer(mrYes);
  list = QStringList{"a", "b", "c", "d"};
  Run(soEdit | soMulti, [this](TSelectFromListDialog& d) {
    ClickRow(*d.lbxStringList, 1);
    ClickRow(*d.lbxStringList, 3, Qt::ControlModifier);
    QTest::mouseClick(d.btnDelete, Qt::LeftButton);
    // One question covers both rows. Rows 1 and 3 must go, so removing the first must not shift
    // the second deletion to another entry.
    EXPECT_EQ(prompt.Asked.last().Text, "Remove all selected items?");
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
  });
  EXPECT_EQ(list, (QStringList{"a", "c"}));
}

// This form of Select returns the dialog's result code. The extra button closes with mrYes, which
// lets the caller tell it from OK, and still delivers the selected entry.
TEST_F(SelectFromListGui, PromptClosesWithYesAndGivesTheChoice) {
  WhenOpen<TSelectFromListDialog>([](TSelectFromListDialog& d) {
    EXPECT_TRUE(d.btnPrompt->isVisible());
    EXPECT_TRUE(d.CancelBtn->isVisible());
    ClickRow(*d.lbxStringList, 1);
    QTest::mouseClick(d.btnPrompt, Qt::LeftButton);
  });
  EXPECT_EQ(dialog.Select({10, 10}, {}, {}, {}, true, list, text), mrYes);
  EXPECT_EQ(text, "beta");
}

// Joining and splitting must be exact opposites, also for entries with pipes, with quotes of their
// own or with no characters at all. An empty text splits into no entries, not into one empty
// entry.
TEST(SelectFromList, SelectionTextSplitsBackIntoItsEntries) {
  const QStringList cases[] = {
      {"a", "b", "c"}, {"x|y"}, {"\"quoted\"", "plain"}, {"with \"\" inside|pipe"}, {"", "b"},
  };
  for (const QStringList& entries : cases)
    EXPECT_EQ(SplitSelection(JoinSelection(entries)), entries) << JoinSelection(entries).toStdString();
  EXPECT_EQ(JoinSelection({"a", "b", "c"}), "a|b|c");
  EXPECT_TRUE(SplitSelection({}).isEmpty());
}

// The text is split at the semicolon, sorted for display and written back in that order. The
// quotes return around "m n" because of its blank, while the plain entries stay bare.
TEST_F(SelectFromListGui, DelimitedListComesBackSorted) {
  QString listText = QStringLiteral("zeta;alpha;\"m n\"");
  WhenOpen<TSelectFromListDialog>([](TSelectFromListDialog& d) {
    EXPECT_EQ(d.Entries(), (QStringList{"alpha", "m n", "zeta"}));
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
  });
  EXPECT_TRUE(dialog.Select({10, 10}, {}, {}, {}, 1, TTextChange::tcNone, {}, listText, u';', u'"'));
  EXPECT_EQ(listText, "alpha;\"m n\";zeta");
}

} // namespace
} // namespace sv
