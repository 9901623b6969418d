/*
 * Checks a dialog of choice buttons on two levels. The layout and encoding functions are called
 * directly with numbers and need no window. The dialog tests go through RunDialog, which queues a
 * callback, enters the blocking Execute and hands back its result once the callback has closed the
 * dialog. That result carries the button index, with 256 added for a ticked option, or -1 for
 * cancel. Several tests show one dialog object repeatedly, so they also check that nothing is left
 * over from the showing before.
 */
#include "dialogs/SelectDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace sv {
namespace {

// The grid has three columns and one cell more than there are choices. Full rows fill from column
// 0, while a shorter last row is pushed right so that the final cell is in column 2. Four choices
// make five cells: three in row 0, then columns 1 and 2 of row 1.
TEST(SelectLayout, RowsFillFromTheLeftAndTheLastRowEndsRight) {
  struct Case {
    int choices;
    std::vector<QPoint> cells; // column, row
  };
  const Case cases[] = {
      {0, {{2, 0}}},
      {2, {{0, 0}, {1, 0}, {2, 0}}},
      {3, {{0, 0}, {1, 0}, {2, 0}, {2, 1}}},
      {4, {{0, 0}, {1, 0}, {2, 0}, {1, 1}, {2, 1}}},
      {6, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {2, 2}}},
  };
  for (const Case& c : cases) {
    const TSelectLayout lay = SelectDialogLayout(96, 0, 100, false, 13, c.choices);
    EXPECT_EQ(lay.Cells, c.cells) << c.choices << " choices";
  }
}

// At 96 with a text width of 100 the dialog is as wide as three buttons plus 70: 3 x 105 + 70 =
// 385. The text is narrower than that and has no say in the width.
TEST(SelectLayout, SizesFollowTheDensityAndALongLineWidensTheDialog) {
  TSelectLayout lay = SelectDialogLayout(96, 0, 100, false, 13, 2);
  EXPECT_EQ(lay.ButtonWidth, 105);
  EXPECT_EQ(lay.Width, 70 + 315);
  EXPECT_EQ(lay.TextWidth, 385 - 60);
  EXPECT_EQ(lay.ButtonLeft, 385 - 315 - 20);
  EXPECT_EQ(lay.ButtonHeight, 31); // 13 x 2.4 rounded
  EXPECT_EQ(lay.RowStep, 36);      // 31 x 30/26 rounded
  EXPECT_EQ(lay.ColumnStep, 110);

  // At 144 the fixed 70 grows by 1.5 to 105, and the three buttons take 3 x 120 = 360.
  lay = SelectDialogLayout(144, 80, 100, false, 20, 1);
  EXPECT_EQ(lay.ButtonWidth, 120);
  EXPECT_EQ(lay.Width, 105 + 360);

  // Here the text decides: 500 + 60 = 560 is more than the 385 that the buttons need. The buttons
  // keep their distance of 20 from the right edge.
  lay = SelectDialogLayout(96, 0, 500, false, 13, 1);
  EXPECT_EQ(lay.Width, 560); // text width + 60
  EXPECT_EQ(lay.ButtonLeft, 560 - 315 - 20);
  EXPECT_EQ(SelectDialogLayout(96, 0, 400, true, 13, 1).TextWidth, 500);
}

// A result is the button index plus 256 when the option is ticked, so 257 means button 1 with the
// tick. Negative values must be sorted out before the tick is looked at: -256 has the bit for 256
// set in two's complement, yet counts as no tick.
TEST(SelectLayout, ResultAndPreSelectionEncoding) {
  EXPECT_EQ(SelectResult(1, true), 257);
  EXPECT_EQ(SelectResult(0, false), 0);
  EXPECT_EQ(SelectResult(-1, true), -1); // cancel never adds 256
  EXPECT_EQ(PreSelectedButton(257, 2), 1);
  EXPECT_EQ(PreSelectedButton(3, 2), -1); // beyond the buttons: cancel
  EXPECT_EQ(PreSelectedButton(-5, 2), -1);
  EXPECT_TRUE(PreSelectionTicks(257));
  EXPECT_FALSE(PreSelectionTicks(1));
  EXPECT_FALSE(PreSelectionTicks(-256));
}

// Runs the dialog and acts on it once it shows; gives what Execute returned.
int RunDialog(TSelectDialog& dialog, const TButtonArray& buttons, const QString& option, int preSelection,
              const std::function<void(TSelectDialog&)>& act, const QString& defaultButton = {}) {
  // Execute blocks, so the action is queued beforehand and runs from the dialog's own event loop.
  // The captures by reference hold because this function is still waiting in Execute at that time.
  QTimer::singleShot(0, &dialog, [&] {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    act(dialog);
  });
  return dialog.Execute(QPoint(10, 10), {}, "How shall the folder be deleted?", mtConfirmation, false,
                        buttons, option, 0, preSelection, defaultButton);
}

TEST(SelectDialog, ClicksAndKeysGiveTheButtonIndex) {
  TSelectDialog dialog;
  const TButtonArray buttons{"Definitely", "To recycle bin"};
  EXPECT_EQ(RunDialog(dialog, buttons, {}, 0,
                      [](TSelectDialog& d) { QTest::mouseClick(d.Buttons[1], Qt::LeftButton); }),
            1);
  EXPECT_TRUE(dialog.Buttons.empty()); // freed for the next showing
  EXPECT_EQ(RunDialog(dialog, buttons, {}, 0,
                      [](TSelectDialog& d) {
                        // A preselection of 0 focuses the first button, which is why Space alone
                        // gives result 0.
                        EXPECT_TRUE(d.Buttons[0]->hasFocus());
                        EXPECT_EQ(d.windowTitle(), "Confirm");
                        EXPECT_TRUE(d.cbOption->isHidden());
                        QTest::keyClick(d.focusWidget(), Qt::Key_Space);
                      }),
            0);
  EXPECT_EQ(RunDialog(dialog, buttons, {}, 0,
                      [](TSelectDialog& d) { QTest::keyClick(d.focusWidget(), Qt::Key_Escape); }),
            -1);
  // With two choices the last button is the third one, and it gives -1 and not its index 2.
  EXPECT_EQ(RunDialog(dialog, buttons, {}, 0,
                      [](TSelectDialog& d) { QTest::mouseClick(d.Buttons.back(), Qt::LeftButton); }),
            -1);
}

TEST(SelectDialog, PreSelectionTicksTheOptionAndFocusesTheButton) {
  TSelectDialog dialog;
  const TButtonArray buttons{"Definitely", "To recycle bin"};
  EXPECT_EQ(RunDialog(dialog, buttons, "Remember the choice", 257,
                      [](TSelectDialog& d) {
                        EXPECT_TRUE(d.cbOption->isChecked());
                        EXPECT_TRUE(d.Buttons[1]->hasFocus());
                        QTest::keyClick(d.focusWidget(), Qt::Key_Return);
                      }),
            257);
  // A preselection of -1 puts the focus on the cancel button. The box is ticked before cancelling,
  // and the result must still be -1 and not -1 + 256 = 255.
  EXPECT_EQ(RunDialog(dialog, buttons, "Remember the choice", -1,
                      [](TSelectDialog& d) {
                        EXPECT_FALSE(d.cbOption->isChecked());
                        EXPECT_TRUE(d.Buttons.back()->hasFocus());
                        // Tick the box by keyboard: it comes last in the tab order.
                        QTest::keyClick(d.focusWidget(), Qt::Key_Tab);
                        EXPECT_TRUE(d.cbOption->hasFocus());
                        QTest::keyClick(d.cbOption, Qt::Key_Space);
                        QTest::mouseClick(d.Buttons.back(), Qt::LeftButton);
                      }),
            -1);
  EXPECT_EQ(RunDialog(dialog, buttons, "Remember the choice", 0,
                      [](TSelectDialog& d) {
                        // The click goes near the left edge, onto the box itself, because the
                        // centre of a wide check box can lie beyond its label.
                        QTest::mouseClick(d.cbOption, Qt::LeftButton, {}, QPoint(6, d.cbOption->height() / 2));
                        QTest::mouseClick(d.Buttons[0], Qt::LeftButton);
                      }),
            256);
}

// The message takes each style of the set it is given, alone and together, and loses those it was not given
// at the next showing.
TEST(SelectDialog, TheMessageTakesEveryFontStyle) {
  TSelectDialog dialog;
  const struct {
    TFontStyles style;
    bool bold, italic, underline, strikeOut;
  } cases[] = {
      {fsBold, true, false, false, false},
      {fsItalic, false, true, false, false},
      {fsUnderline, false, false, true, false},
      {fsStrikeOut, false, false, false, true},
      {fsBold | fsItalic | fsUnderline | fsStrikeOut, true, true, true, true},
      {0, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    // Prepare alone sets the caption's font, so no event loop is needed here.
    dialog.Prepare({}, "Delete \"/home/anna/old\"", mtConfirmation, c.style, {"Definitely"}, {}, 0, 0, {});
    const QFont font = dialog.stCaption->font();
    EXPECT_EQ(font.bold(), c.bold);
    EXPECT_EQ(font.italic(), c.italic);
    EXPECT_EQ(font.underline(), c.underline);
    EXPECT_EQ(font.strikeOut(), c.strikeOut);
  }
}

// With no choices the text given as default button labels the single button. Pressing it gives
// index 0, whereas rejecting the dialog still gives -1.
TEST(SelectDialog, NoChoicesGiveOneAcknowledgeButton) {
  TSelectDialog dialog;
  EXPECT_EQ(RunDialog(
                dialog, {}, {}, 0,
                [](TSelectDialog& d) {
                  ASSERT_EQ(d.Buttons.size(), 1u);
                  EXPECT_EQ(d.Buttons[0]->text(), "Close");
                  QTest::mouseClick(d.Buttons[0], Qt::LeftButton);
                },
                "Close"),
            0);
  EXPECT_EQ(RunDialog(dialog, {}, {}, 0, [](TSelectDialog& d) { d.reject(); }), -1);
}

} // namespace
} // namespace sv
