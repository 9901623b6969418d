/*
 * Drives a real, shown text view with synthetic keys and mouse events, then checks its line index,
 * caret, selection, scrolling, clipboard, tints and accessible interface. Expectations are offsets
 * into the whole text in UTF-16 units, with each line break counting as one, so they can be
 * compared directly with LineStart and LineEnd. Colour checks grab a picture of the viewport and
 * sample single pixels. The accessibility tests work in both directions: they read what the view
 * reports, and they change caret and selection through the interface and look at the view.
 */
#include "dialogs/TextView.h"

#include "dialogs/StyleUtils.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <memory>
#include <string>

namespace sv {
namespace {

// gtest builds a new fixture for each test, so every test starts with a fresh view and no
// selection, markers or scroll position left from another.
class TextViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    View = std::make_unique<TTextView>();
    // The tests compare columns across lines and count a tab in space widths, which works out
    // evenly in a fixed-width font. The style hint asks for another monospace font where this one
    // is not installed.
    QFont font(QStringLiteral("DejaVu Sans Mono"), 10);
    font.setStyleHint(QFont::Monospace);
    View->setFont(font);
    View->resize(400, 200);
    View->show();
    // The tint test expects the Active highlight colour and the accessibility test expects the
    // focused state, so the window has to be active and the view focused before a test starts.
    QApplication::setActiveWindow(View.get());
    View->setFocus();
  }
  void Key(Qt::Key K, Qt::KeyboardModifiers Mods = {}) { QTest::keyClick(View.get(), K, Mods); }
  // Mouse events go to the viewport, where a scroll area receives them, while Key() sends to the
  // view itself. PointOf() gives its points in the viewport's coordinates too.
  QWidget* Port() { return View->viewport(); }
  QImage Picture() {
    // Pending layout and scroll updates are handled first, so that the picture shows the state the
    // test has just set. The picture is in device pixels; callers scale their positions by its
    // ratio.
    QApplication::processEvents();
    return Port()->grab().toImage();
  }

  std::unique_ptr<TTextView> View;
};

TEST_F(TextViewTest, LinesAreIndexedAsTheTextBreaksThem) {
  struct Case {
    const char* Text;
    int Lines;
    qsizetype LastStart;
    int LineOfEnd; // the line of the position at the very end of the text
  };
  const Case cases[] = {
      {"", 1, 0, 0},       {"a", 1, 0, 0},        {"a\n", 2, 2, 1},
      {"ab\ncd", 2, 3, 1}, {"a\n\nb\n", 4, 5, 3}, {"\n\n", 3, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    View->SetText(QString::fromLatin1(c.Text));
    EXPECT_EQ(View->LineCount(), c.Lines);
    EXPECT_EQ(View->LineStart(View->LineCount() - 1), c.LastStart);
    EXPECT_EQ(View->LineEnd(View->LineCount() - 1), View->Text().size());
    EXPECT_EQ(View->LineOf(View->Text().size()), c.LineOfEnd);
  }
  View->SetText(QStringLiteral("ab\ncd\n"));
  // LineEnd stops before the break: in "ab\ncd\n" the break is at offset 2 and the next line
  // starts at 3.
  EXPECT_EQ(View->LineEnd(0), 2);
  EXPECT_EQ(View->LineOf(2), 0); // the line break belongs to its line
  EXPECT_EQ(View->LineOf(3), 1);
}

TEST_F(TextViewTest, ArrowsHomeEndAndPagesMoveTheCaretAndShiftSelects) {
  // The lines start at 0, 11 and 14, and the text is 30 units long with an empty fourth line.
  // Tracing the arrows: four steps right give 4, Down gives 13, the end of "ab", and Down again
  // gives 18.
  View->SetText(QStringLiteral("first line\nab\nthird line here\n"));
  Key(Qt::Key_Right);
  Key(Qt::Key_Right);
  Key(Qt::Key_Right);
  Key(Qt::Key_Right);
  EXPECT_EQ(View->CursorPosition(), 4);
  // Down over a short line ends at its end and comes back to the old column below it.
  Key(Qt::Key_Down);
  EXPECT_EQ(View->CursorPosition(), View->LineEnd(1));
  Key(Qt::Key_Down);
  // The caret was at column 2 on the short line, so column 4 can come back only if the view
  // remembers the wanted column apart from the caret.
  EXPECT_EQ(View->CursorPosition(), View->LineStart(2) + 4);
  Key(Qt::Key_End);
  EXPECT_EQ(View->CursorPosition(), View->LineEnd(2));
  Key(Qt::Key_Home);
  EXPECT_EQ(View->CursorPosition(), View->LineStart(2));
  Key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(View->CursorPosition(), View->Text().size());
  Key(Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(View->CursorPosition(), 0);
  EXPECT_FALSE(View->HasSelection());

  // Shift extends a selection; a plain arrow drops it at its edge.
  Key(Qt::Key_Right, Qt::ShiftModifier);
  Key(Qt::Key_Right, Qt::ShiftModifier);
  Key(Qt::Key_Down, Qt::ShiftModifier);
  // Two steps right put the caret at 2, and Down keeps that column, giving 13. The selection is 0
  // to 13, break included.
  EXPECT_EQ(View->SelectedText(), QStringLiteral("first line\nab"));
  Key(Qt::Key_Left);
  EXPECT_FALSE(View->HasSelection());
  // Left goes to the selection's start, 0, and not one step back from the caret, which would be
  // 12.
  EXPECT_EQ(View->CursorPosition(), 0);
  Key(Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_EQ(View->SelectedText(), View->Text());
  // Ctrl+Right goes to the start of the next word.
  Key(Qt::Key_Home, Qt::ControlModifier);
  Key(Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(View->CursorPosition(), 6);
  Key(Qt::Key_Left, Qt::ControlModifier);
  EXPECT_EQ(View->CursorPosition(), 0);
}

TEST_F(TextViewTest, PagesAndTheEndScrollALongLogAndEveryLineCanBeReached) {
  QString log;
  const int count = 200000;
  for (int i = 0; i < count; ++i)
    log += QStringLiteral("%1 copying file\n").arg(i);
  View->SetText(log);
  EXPECT_EQ(View->LineCount(), count + 1);
  const int page = View->VisibleLines();
  // Fewer visible lines would make the page steps below too small to tell from single-line moves.
  ASSERT_GT(page, 2);
  Key(Qt::Key_PageDown);
  // A page moves the caret and the first visible line by the same amount, so the caret keeps its
  // place in the window.
  EXPECT_EQ(View->CursorLine(), page);
  EXPECT_EQ(View->FirstVisibleLine(), page);
  Key(Qt::Key_PageDown, Qt::ShiftModifier);
  EXPECT_EQ(View->CursorLine(), 2 * page);
  // The selection is anchored where the caret stood before the shifted key, at the start of line
  // page.
  EXPECT_EQ(View->SelectionStart(), View->LineStart(page));
  Key(Qt::Key_PageUp);
  EXPECT_EQ(View->CursorLine(), page);
  EXPECT_FALSE(View->HasSelection());
  Key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(View->CursorLine(), count);
  EXPECT_EQ(View->FirstVisibleLine(), View->verticalScrollBar()->maximum());
  // The text has count + 1 lines, the last one empty. Scrolling stops when that line is the lowest
  // of the page, so the largest first line is count + 1 - page.
  EXPECT_EQ(View->FirstVisibleLine(), count + 1 - page);
  Key(Qt::Key_Up);
  EXPECT_EQ(View->CursorLine(), count - 1);
  View->GoToLine(123456);
  EXPECT_EQ(View->CursorPosition(), View->LineStart(123456));
  // The target is far enough from the end of the text to stand at the top of the window.
  EXPECT_EQ(View->FirstVisibleLine(), 123456);
  EXPECT_FALSE(Picture().isNull());
}

TEST_F(TextViewTest, ALongLineScrollsSidewaysToTheCaret) {
  View->SetText(QString(300, u'x') + QStringLiteral("END\nshort\n"));
  EXPECT_GT(View->horizontalScrollBar()->maximum(), 0);
  Key(Qt::Key_End);
  // The point is taken after End has scrolled, since it depends on the horizontal scroll position.
  // Without the scrolling the end of these 303 characters would lie far right of the viewport.
  const QPoint caret = View->PointOf(View->CursorPosition());
  EXPECT_GT(View->horizontalScrollBar()->value(), 0);
  EXPECT_TRUE(Port()->rect().contains(caret));
  Key(Qt::Key_Home);
  EXPECT_EQ(View->horizontalScrollBar()->value(), 0);
}

TEST_F(TextViewTest, TabsSurrogatePairsAndSelectionEditsAreHandledAsWholeCharacters) {
  // A tab reaches the next tab stop; an emoji (two UTF-16 units) is one step of the caret.
  View->SetText(QStringLiteral("a\tb \U0001F600 c\nnext"));
  // Offset 2 is just behind the tab. The "a" fills one of eight columns and the tab the other
  // seven; a tab of fixed width would end at nine.
  const qreal tab = View->XOf(2);
  EXPECT_NEAR(tab, 8 * QFontMetricsF(View->font()).horizontalAdvance(u' '), 0.5);
  EXPECT_NEAR(View->XOf(1) + View->XOf(2) - View->XOf(1), tab, 0.01);
  View->SetCursorPosition(4);
  Key(Qt::Key_Right);
  EXPECT_EQ(View->CursorPosition(), 6);
  Key(Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(View->SelectedText(), QStringLiteral("\U0001F600"));
  View->SetCursorPosition(5); // between the halves: the caret goes before the pair
  EXPECT_EQ(View->CursorPosition(), 4);

  // This selects offsets 2 to 10, from "b" over the emoji and the break to the "n" of "next". What
  // remains is "a", a tab and "ext", so the line index has to shrink to one line.
  View->Select(2, View->LineStart(1) + 1);
  View->RemoveSelectedText();
  EXPECT_EQ(View->Text(), QStringLiteral("a\text"));
  EXPECT_EQ(View->LineCount(), 1);
  EXPECT_EQ(View->CursorPosition(), 2);
}

TEST_F(TextViewTest, MouseClicksDragsAndDoubleClicksSelect) {
  View->SetText(QStringLiteral("alpha beta gamma\nsecond line\nthird line\n"));
  // PointOf() gives the left edge of a character; one pixel further right is inside it and still
  // nearest to offset 6.
  QTest::mouseClick(Port(), Qt::LeftButton, {}, View->PointOf(6) + QPoint(1, 0));
  EXPECT_EQ(View->CursorPosition(), 6);
  EXPECT_FALSE(View->HasSelection());
  // Shift+click extends to the click.
  QTest::mouseClick(Port(), Qt::LeftButton, Qt::ShiftModifier, View->PointOf(View->LineStart(1) + 6));
  // The anchor stays at 6 from the plain click, and the shifted click lands at 17 + 6 = 23, behind
  // "second".
  EXPECT_EQ(View->SelectedText(), QStringLiteral("beta gamma\nsecond"));
  // A drag selects from the press to the release.
  QTest::mousePress(Port(), Qt::LeftButton, {}, View->PointOf(View->LineStart(2)));
  QTest::mouseMove(Port(), View->PointOf(View->LineStart(2) + 5));
  QTest::mouseRelease(Port(), Qt::LeftButton, {}, View->PointOf(View->LineStart(2) + 5));
  EXPECT_EQ(View->SelectedText(), QStringLiteral("third"));
  QTest::mouseDClick(Port(), Qt::LeftButton, {}, View->PointOf(8));
  EXPECT_EQ(View->SelectedText(), QStringLiteral("beta"));
  // Beyond the last line a click lands in it.
  QTest::mouseClick(Port(), Qt::LeftButton, {}, QPoint(300, Port()->height() - 2));
  // The text ends with a break, so its last line is empty and its one position is the text's size.
  EXPECT_EQ(View->CursorPosition(), View->Text().size());
}

TEST_F(TextViewTest, CopyAndSelectAllUseTheClipboard) {
  View->SetText(QStringLiteral("one\ntwo\n"));
  View->Select(4, 7);
  Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("two"));
  Key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(View->SelectedText(), View->Text());
  Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("one\ntwo\n"));
}

TEST_F(TextViewTest, MarkedLinesFoundTextAndTheSelectionAreTintedInBothStyles) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    View->setPalette(dark ? DarkPalette() : LightPalette());
    View->SetText(QStringLiteral("=== task one\nplain line\nERROR: disk full\nplain needle here\n"));
    // The marker is written in lower case and the line has "ERROR:", so the match has to ignore
    // case.
    View->SetMarkers(QStringLiteral("=== "), QStringLiteral("error:"));
    View->SetHighlight(QStringLiteral("NEEDLE"), false);
    View->Select(View->LineStart(1), View->LineStart(1) + 5);
    const QImage image = Picture();
    const qreal ratio = image.devicePixelRatio();
    const auto at = [&](int X, int Line) {
      return image.pixelColor(qRound(X * ratio), qRound((Line * View->LineHeight() + 1) * ratio));
    };
    const QColor base = View->palette().color(QPalette::Base);
    // Right of all the text, this column shows whether a tint covers the full row. Marked lines
    // are tinted here, while a found word leaves it in the base colour.
    const int farRight = Port()->width() - 3;
    const QColor section = at(farRight, 0);
    const QColor error = at(farRight, 2);
    EXPECT_EQ(at(farRight, 1), base);
    EXPECT_NE(section, base);
    EXPECT_NE(error, base);
    EXPECT_NE(section, error);
    const QColor found = at(View->PointOf(View->LineStart(3) + 6).x() + 2, 3);
    EXPECT_NE(found, base);
    EXPECT_NE(found, section);
    EXPECT_EQ(at(farRight, 3), base);
    EXPECT_EQ(at(View->PointOf(View->LineStart(1) + 1).x(), 1),
              View->palette().color(QPalette::Active, QPalette::Highlight));
    // Case matters when asked: nothing is tinted then.
    View->SetHighlight(QStringLiteral("NEEDLE"), true);
    // The lambda reads the picture taken before the change, so a new one has to be grabbed here.
    EXPECT_EQ(Picture().pixelColor(qRound((View->PointOf(View->LineStart(3) + 6).x() + 2) * ratio),
                                   qRound((3 * View->LineHeight() + 1) * ratio)),
              base);
  }
}

TEST_F(TextViewTest, AScreenReaderFindsANamedReadOnlyTextAndReadsItLineByLine) {
  View->setAccessibleName(QStringLiteral("Backup log"));
  View->SetText(QStringLiteral("=== task one\nCopying report.odt\nError: locked.db\n"));
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(View.get());
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->role(), QAccessible::EditableText);
  EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Backup log"));
  EXPECT_TRUE(iface->state().readOnly);
  EXPECT_TRUE(iface->state().multiLine);
  EXPECT_TRUE(iface->state().focused);
  QAccessibleTextInterface* text = iface->textInterface();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->characterCount(), View->Text().size());
  EXPECT_EQ(text->text(0, 3), QStringLiteral("==="));

  // Lines come with their line break; before the first and after the last there is none.
  struct Case {
    const char* Step;
    int Offset;
    const char* Line;
    int Start;
  };
  // With this text the values are 13, 32 and 49.
  const int second = static_cast<int>(View->LineStart(1));
  const int third = static_cast<int>(View->LineStart(2));
  const int end = static_cast<int>(View->Text().size());
  const Case lines[] = {
      {"at", second + 3, "Copying report.odt\n", second},
      {"at", second - 1, "=== task one\n", 0}, // the line break belongs to its line
      {"at", end, "", end},                    // the empty line after the last break
      {"before", third, "Copying report.odt\n", second},
      {"before", 5, "", -1},
      {"after", 0, "Copying report.odt\n", second},
      {"after", end, "", -1},
  };
  for (const Case& c : lines) {
    SCOPED_TRACE(std::string(c.Step) + " " + std::to_string(c.Offset));
    // The seed -2 differs from -1, the answer for no such line, so an output left unwritten is
    // noticed.
    int start = -2;
    int stop = -2;
    const std::string step = c.Step;
    const QString found =
        step == "at"       ? text->textAtOffset(c.Offset, QAccessible::LineBoundary, &start, &stop)
        : step == "before" ? text->textBeforeOffset(c.Offset, QAccessible::LineBoundary, &start, &stop)
                           : text->textAfterOffset(c.Offset, QAccessible::LineBoundary, &start, &stop);
    EXPECT_EQ(found, QString::fromLatin1(c.Line));
    EXPECT_EQ(start, c.Start);
    // The stop is exclusive and counts the break: for "after" 0 the line is 13 to 13 + 19 = 32.
    // The empty last line starts and stops at 49.
    EXPECT_EQ(stop, c.Start < 0 ? -1 : c.Start + static_cast<int>(qstrlen(c.Line)));
  }
  // Words and characters are found in the whole text's offsets, across a line break too.
  int start = -2;
  int stop = -2;
  EXPECT_EQ(text->textAtOffset(second + 10, QAccessible::WordBoundary, &start, &stop),
            QStringLiteral("report"));
  // "Copying " takes eight units, so "report" is 21 to 27; the dot after it is not part of the
  // word.
  EXPECT_EQ(start, second + 8);
  EXPECT_EQ(stop, second + 14);
  EXPECT_EQ(text->textAfterOffset(third - 1, QAccessible::WordBoundary, &start, &stop),
            QStringLiteral("Error"));
  EXPECT_EQ(start, third);
  EXPECT_EQ(text->textBeforeOffset(third, QAccessible::WordBoundary, &start, &stop), QStringLiteral("\n"));
  // The break at 31 counts as a piece of its own between the words.
  EXPECT_EQ(start, third - 1);
  EXPECT_EQ(text->textAtOffset(third, QAccessible::CharBoundary, &start, &stop), QStringLiteral("E"));
  EXPECT_EQ(start, third);

  // A point on a character gives that character back.
  const QRect cell = text->characterRect(second + 8);
  EXPECT_GT(cell.width(), 0);
  EXPECT_EQ(cell.height(), View->LineHeight());
  // A quarter of the width left of the centre is clearly in the character's left half, so rounding
  // to the nearest caret position cannot give the next offset.
  EXPECT_EQ(text->offsetAtPoint(cell.center() - QPoint(cell.width() / 4, 0)), second + 8);
  EXPECT_EQ(text->offsetAtPoint(Port()->mapToGlobal(QPoint(-5, -5))), -1);
}

TEST_F(TextViewTest, AScreenReaderFollowsAndMovesTheCaretAndTheSelection) {
  View->SetText(QStringLiteral("first line\nsecond line\n"));
  QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(View.get())->textInterface();
  ASSERT_NE(text, nullptr);
  Key(Qt::Key_Right);
  Key(Qt::Key_Right, Qt::ShiftModifier);
  Key(Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(text->cursorPosition(), 3);
  ASSERT_EQ(text->selectionCount(), 1);
  int start = -1;
  int end = -1;
  text->selection(0, &start, &end);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(end, 3);
  Key(Qt::Key_Left); // drops the selection at its start
  EXPECT_EQ(text->selectionCount(), 0);
  EXPECT_EQ(text->cursorPosition(), 1);

  // The reader moves the caret and selects; the view follows.
  text->setSelection(0, 6, 17);
  // Offsets 6 to 17 run across the break at 10, and the caret goes to the end that was passed
  // last.
  EXPECT_EQ(View->SelectedText(), QStringLiteral("line\nsecond"));
  EXPECT_EQ(View->CursorPosition(), 17);
  text->removeSelection(0);
  EXPECT_FALSE(View->HasSelection());
  // Unlike the Left key, dropping the selection through the interface leaves the caret where it
  // is.
  EXPECT_EQ(View->CursorPosition(), 17);
  text->setCursorPosition(999);
  // An offset past the end is brought back to the text's size, here 23.
  EXPECT_EQ(View->CursorPosition(), View->Text().size());
}

TEST_F(TextViewTest, AScreenReaderReadsAnyLineOfALongLogAndScrollsToIt) {
  QString log;
  for (int i = 0; i < 100000; ++i)
    log += QStringLiteral("%1 copying file\n").arg(i, 6, 10, QLatin1Char('0'));
  View->SetText(log);
  QApplication::processEvents(); // the scroll bar is shown
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(View.get());
  // Its one part is the scroll bar that is shown.
  ASSERT_EQ(iface->childCount(), 1);
  EXPECT_EQ(iface->child(0)->role(), QAccessible::ScrollBar);
  EXPECT_EQ(iface->indexOfChild(iface->child(0)), 0);
  QAccessibleTextInterface* text = iface->textInterface();
  // Numbers are padded to six digits, so "copying" starts at column 7 and column 9 is its "p"; the
  // word therefore starts two units before this offset.
  const int offset = static_cast<int>(View->LineStart(76543)) + 9;
  int start = -1;
  int end = -1;
  EXPECT_EQ(text->textAtOffset(offset, QAccessible::LineBoundary, &start, &end),
            QStringLiteral("076543 copying file\n"));
  EXPECT_EQ(text->textAtOffset(offset, QAccessible::WordBoundary, &start, &end), QStringLiteral("copying"));
  EXPECT_EQ(start, offset - 2);
  text->scrollToSubstring(offset, offset + 4);
  // Together these two checks ask for the line to be somewhere in the window, without fixing its
  // row.
  EXPECT_LE(View->FirstVisibleLine(), 76543);
  EXPECT_GT(View->FirstVisibleLine() + View->VisibleLines(), 76543);
  EXPECT_EQ(View->CursorPosition(), 0); // scrolling leaves the caret
}

} // namespace
} // namespace sv
