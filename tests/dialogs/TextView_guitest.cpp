#include "dialogs/TextView.h"

#include "dialogs/StyleUtils.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <memory>

namespace sv {
namespace {

class TextViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    View = std::make_unique<TTextView>();
    QFont font(QStringLiteral("DejaVu Sans Mono"), 10);
    font.setStyleHint(QFont::Monospace);
    View->setFont(font);
    View->resize(400, 200);
    View->show();
    QApplication::setActiveWindow(View.get());
    View->setFocus();
  }
  void Key(Qt::Key K, Qt::KeyboardModifiers Mods = {}) { QTest::keyClick(View.get(), K, Mods); }
  QWidget* Port() { return View->viewport(); }
  QImage Picture() {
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
  EXPECT_EQ(View->LineEnd(0), 2);
  EXPECT_EQ(View->LineOf(2), 0); // the line break belongs to its line
  EXPECT_EQ(View->LineOf(3), 1);
}

TEST_F(TextViewTest, ArrowsHomeEndAndPagesMoveTheCaretAndShiftSelects) {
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
  EXPECT_EQ(View->SelectedText(), QStringLiteral("first line\nab"));
  Key(Qt::Key_Left);
  EXPECT_FALSE(View->HasSelection());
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
  ASSERT_GT(page, 2);
  Key(Qt::Key_PageDown);
  EXPECT_EQ(View->CursorLine(), page);
  EXPECT_EQ(View->FirstVisibleLine(), page);
  Key(Qt::Key_PageDown, Qt::ShiftModifier);
  EXPECT_EQ(View->CursorLine(), 2 * page);
  EXPECT_EQ(View->SelectionStart(), View->LineStart(page));
  Key(Qt::Key_PageUp);
  EXPECT_EQ(View->CursorLine(), page);
  EXPECT_FALSE(View->HasSelection());
  Key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(View->CursorLine(), count);
  EXPECT_EQ(View->FirstVisibleLine(), View->verticalScrollBar()->maximum());
  EXPECT_EQ(View->FirstVisibleLine(), count + 1 - page);
  Key(Qt::Key_Up);
  EXPECT_EQ(View->CursorLine(), count - 1);
  View->GoToLine(123456);
  EXPECT_EQ(View->CursorPosition(), View->LineStart(123456));
  EXPECT_EQ(View->FirstVisibleLine(), 123456);
  EXPECT_FALSE(Picture().isNull());
}

TEST_F(TextViewTest, ALongLineScrollsSidewaysToTheCaret) {
  View->SetText(QString(300, u'x') + QStringLiteral("END\nshort\n"));
  EXPECT_GT(View->horizontalScrollBar()->maximum(), 0);
  Key(Qt::Key_End);
  const QPoint caret = View->PointOf(View->CursorPosition());
  EXPECT_GT(View->horizontalScrollBar()->value(), 0);
  EXPECT_TRUE(Port()->rect().contains(caret));
  Key(Qt::Key_Home);
  EXPECT_EQ(View->horizontalScrollBar()->value(), 0);
}

TEST_F(TextViewTest, TabsSurrogatePairsAndSelectionEditsAreHandledAsWholeCharacters) {
  // A tab reaches the next tab stop; an emoji (two UTF-16 units) is one step of the caret.
  View->SetText(QStringLiteral("a\tb \U0001F600 c\nnext"));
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

  View->Select(2, View->LineStart(1) + 1);
  View->RemoveSelectedText();
  EXPECT_EQ(View->Text(), QStringLiteral("a\text"));
  EXPECT_EQ(View->LineCount(), 1);
  EXPECT_EQ(View->CursorPosition(), 2);
}

TEST_F(TextViewTest, MouseClicksDragsAndDoubleClicksSelect) {
  View->SetText(QStringLiteral("alpha beta gamma\nsecond line\nthird line\n"));
  QTest::mouseClick(Port(), Qt::LeftButton, {}, View->PointOf(6) + QPoint(1, 0));
  EXPECT_EQ(View->CursorPosition(), 6);
  EXPECT_FALSE(View->HasSelection());
  // Shift+click extends to the click.
  QTest::mouseClick(Port(), Qt::LeftButton, Qt::ShiftModifier, View->PointOf(View->LineStart(1) + 6));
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
    View->SetMarkers(QStringLiteral("=== "), QStringLiteral("error:"));
    View->SetHighlight(QStringLiteral("NEEDLE"), false);
    View->Select(View->LineStart(1), View->LineStart(1) + 5);
    const QImage image = Picture();
    const qreal ratio = image.devicePixelRatio();
    const auto at = [&](int X, int Line) {
      return image.pixelColor(qRound(X * ratio), qRound((Line * View->LineHeight() + 1) * ratio));
    };
    const QColor base = View->palette().color(QPalette::Base);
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
    EXPECT_EQ(Picture().pixelColor(qRound((View->PointOf(View->LineStart(3) + 6).x() + 2) * ratio),
                                   qRound((3 * View->LineHeight() + 1) * ratio)),
              base);
  }
}

} // namespace
} // namespace sv
