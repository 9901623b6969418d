/*
 * Shows a read-only text with caret, selection, marked lines and search highlights, fast enough
 * for long logs. The text stays one string; BuildIndex records where its lines start, and
 * positions, lines and pixels are converted through that index and the measured character widths.
 * Keys, mouse and callers move the caret through MoveTo, which repaints, tells screen readers and
 * emits the signal. Painting draws just the rows in view, at places computed from the scroll bars,
 * where the vertical one counts lines and the horizontal one pixels. A change of text must rebuild
 * the index before anything else uses it.
 */
#include "dialogs/TextView.h"

#include "dialogs/ShowMessageDlg.h"
#include "platform/GetText.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QThread>

#include <algorithm>
#include <climits>
#include <cmath>
#include <thread>

namespace sv {

namespace {

// Enters every conversion between view and text pixels: added when drawing, taken off when a mouse
// point is looked up.
constexpr int kMargin = 4;        // pixels between the view's left edge and the text
constexpr int kTabColumns = 8;    // a tab reaches the next multiple of this many blanks
constexpr int kDragInterval = 50; // ms between scroll steps while a drag is outside the view
// Texts of this many characters and more are indexed by several threads.
constexpr qsizetype kParallelIndexSize = 4 * 1024 * 1024;

QString Tr(const char* Text) {
  return _d(DialogsTextDomain, Text);
}

// T runs from 0 (A) to 1 (B). On a black base, a red part of 224 mixed in at 0.35 gives about 78.
QColor Mix(const QColor& A, const QColor& B, qreal T) {
  return QColor::fromRgbF(static_cast<float>(A.redF() + (B.redF() - A.redF()) * T),
                          static_cast<float>(A.greenF() + (B.greenF() - A.greenF()) * T),
                          static_cast<float>(A.blueF() + (B.blueF() - A.blueF()) * T));
}

// Decides what word steps and a double click treat as one word: "foo_bar1" is one, "a-b" is two
// with a sign between.
bool IsWordChar(QChar C) {
  return C.isLetterOrNumber() || C == u'_';
}

// Offsets a screen reader uses are ints; a text beyond that is read as far as they reach.
int ToOffset(qsizetype Pos) {
  // A position of 3000000000 is reported as 2147483647 instead of wrapping to a negative offset.
  return static_cast<int>(std::min<qsizetype>(Pos, INT_MAX));
}

bool ByLines(QAccessible::TextBoundaryType Type) {
  return Type == QAccessible::LineBoundary || Type == QAccessible::ParagraphBoundary;
}

// A few lines of the view's text, for the character, word and sentence steps of a screen reader: Qt's own
// search for those boundaries reads the whole text each time, which for a long log would take long.
class TTextExcerpt : public QAccessibleTextInterface {
 public:
  explicit TTextExcerpt(QString Text) : FText(std::move(Text)) {}
  // Start and End count from the excerpt's beginning; Around converts them to offsets of the whole
  // text.
  QString text(int Start, int End) const override { return FText.mid(Start, End - Start); }
  int characterCount() const override { return ToOffset(FText.size()); }
  // Not asked by the boundary search.
  void selection(int /*Index*/, int* Start, int* End) const override { *Start = *End = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int /*Start*/, int /*End*/) override {}
  void removeSelection(int /*Index*/) override {}
  void setSelection(int /*Index*/, int /*Start*/, int /*End*/) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int /*Position*/) override {}
  QRect characterRect(int /*Offset*/) const override { return {}; }
  int offsetAtPoint(const QPoint& /*Point*/) const override { return -1; }
  void scrollToSubstring(int /*Start*/, int /*End*/) override {}
  QString attributes(int Offset, int* Start, int* End) const override {
    *Start = *End = Offset;
    return {};
  }

 private:
  QString FText;
};

// The view as a screen reader sees it: a read-only text of many lines with a caret and at most one
// selection. It reads from the view's line index, so a line is found without going through the text.
class TTextViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit TTextViewAccessible(TTextView* View) : QAccessibleWidget(View, QAccessible::EditableText) {}

  // The result travels as a bare void pointer, so the cast must first pick the text interface's
  // base class. Without it the caller would use the address of the wrong base.
  void* interface_cast(QAccessible::InterfaceType Type) override {
    if (Type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(Type);
  }

  // The shown scroll bars are its parts; the viewport is the text itself, and the bars' holders are no
  // parts a user knows.
  int childCount() const override { return static_cast<int>(Bars().size()); }
  // Indexes follow the bars visible at this moment: with just the horizontal bar shown, it is
  // child 0.
  QAccessibleInterface* child(int Index) const override {
    const QList<QScrollBar*> bars = Bars();
    return Index >= 0 && Index < bars.size() ? QAccessible::queryAccessibleInterface(bars[Index]) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* Child) const override {
    if (Child == nullptr) return -1;
    // An object that is no scroll bar casts to null, which is not in the list and so gives -1.
    return static_cast<int>(Bars().indexOf(qobject_cast<QScrollBar*>(Child->object())));
  }

  QAccessible::State state() const override {
    QAccessible::State result = QAccessibleWidget::state();
    result.readOnly = true;
    result.multiLine = true;
    result.selectableText = true;
    return result;
  }

  void selection(int Index, int* Start, int* End) const override {
    *Start = *End = 0;
    // Selection 0 is the one there can be; any other index reads as an empty range.
    if (Index != 0 || !View().HasSelection()) return;
    *Start = ToOffset(View().SelectionStart());
    *End = ToOffset(View().SelectionEnd());
  }
  int selectionCount() const override { return View().HasSelection() ? 1 : 0; }
  void addSelection(int Start, int End) override { setSelection(0, Start, End); }
  void removeSelection(int Index) override {
    if (Index == 0) View().SetCursorPosition(View().CursorPosition());
  }
  void setSelection(int Index, int Start, int End) override {
    if (Index != 0) return;
    // Start becomes the anchor and End the caret, so the view scrolls to the End side.
    View().Select(Clamp(Start), Clamp(End));
    View().EnsureCursorVisible();
  }
  int cursorPosition() const override { return ToOffset(View().CursorPosition()); }
  void setCursorPosition(int Position) override {
    View().SetCursorPosition(Clamp(Position));
    View().EnsureCursorVisible();
  }

  QString text(int Start, int End) const override {
    const qsizetype from = Clamp(Start);
    // A negative End means up to the end of the text. An End before Start gives an empty string
    // rather than a negative length, which mid would take as "the rest".
    const qsizetype to = End < 0 ? View().Text().size() : std::max(from, Clamp(End));
    return View().Text().mid(from, to - from);
  }
  int characterCount() const override { return ToOffset(View().Text().size()); }

  QString textBeforeOffset(int Offset, QAccessible::TextBoundaryType Type, int* Start,
                           int* End) const override {
    // On the first line this asks for line -1, which Line answers with offsets of -1 and no text.
    if (ByLines(Type)) return Line(View().LineOf(Clamp(Offset)) - 1, Start, End);
    return Around(Offset, Start, End, [&](const TTextExcerpt& Part, int At, int* S, int* E) {
      return Part.textBeforeOffset(At, Type, S, E);
    });
  }
  QString textAfterOffset(int Offset, QAccessible::TextBoundaryType Type, int* Start,
                          int* End) const override {
    if (ByLines(Type)) return Line(View().LineOf(Clamp(Offset)) + 1, Start, End);
    return Around(Offset, Start, End, [&](const TTextExcerpt& Part, int At, int* S, int* E) {
      return Part.textAfterOffset(At, Type, S, E);
    });
  }
  QString textAtOffset(int Offset, QAccessible::TextBoundaryType Type, int* Start, int* End) const override {
    if (ByLines(Type)) return Line(View().LineOf(Clamp(Offset)), Start, End);
    // Without a boundary the whole text is meant, which a three-line excerpt could not give.
    if (Type == QAccessible::NoBoundary)
      return QAccessibleTextInterface::textAtOffset(Offset, Type, Start, End);
    return Around(Offset, Start, End, [&](const TTextExcerpt& Part, int At, int* S, int* E) {
      return Part.textAtOffset(At, Type, S, E);
    });
  }

  // In screen coordinates: the character's cell in its line, one average character wide at a line's end.
  QRect characterRect(int Offset) const override {
    const TTextView& view = View();
    const qsizetype pos = Clamp(Offset);
    const QPoint left = view.PointOf(pos);
    const int line = view.LineOf(pos);
    // The difference of two rounded edges, not a rounded width, so that neighbouring cells meet
    // without gap or overlap.
    const int width = pos < view.LineEnd(line) ? qRound(view.XOf(pos + 1)) - qRound(view.XOf(pos))
                                               : view.fontMetrics().averageCharWidth();
    // PointOf gives the middle of the row, hence half a line back up to its top.
    const QRect cell(left.x(), left.y() - view.LineHeight() / 2, std::max(1, width), view.LineHeight());
    return {view.viewport()->mapToGlobal(cell.topLeft()), cell.size()};
  }
  int offsetAtPoint(const QPoint& Point) const override {
    const QPoint at = View().viewport()->mapFromGlobal(Point);
    // A point over a scroll bar or outside the view belongs to no character, although PositionAt
    // would still name the nearest one.
    if (!View().viewport()->rect().contains(at)) return -1;
    return ToOffset(View().PositionAt(at));
  }
  // Scrolls the start of the text into view without moving the caret.
  void scrollToSubstring(int Start, int /*End*/) override {
    TTextView& view = View();
    const qsizetype pos = Clamp(Start);
    const int line = view.LineOf(pos);
    // Scrolls only when the line is out of view, so a reader that walks through visible text does
    // not make it jump.
    if (line < view.FirstVisibleLine() || line >= view.FirstVisibleLine() + view.VisibleLines())
      view.SetFirstVisibleLine(line);
    QScrollBar* bar = view.horizontalScrollBar();
    const int x = qFloor(view.XOf(pos));
    // A strip one line height wide at the right edge counts as hidden, so the text does not start
    // where hardly any of it can be seen.
    if (x < bar->value() || x >= bar->value() + view.viewport()->width() - view.LineHeight())
      bar->setValue(x);
  }
  // Plain text: no attributes.
  QString attributes(int Offset, int* Start, int* End) const override {
    *Start = *End = Offset;
    return {};
  }

 private:
  TTextView& View() const { return *static_cast<TTextView*>(widget()); }
  QList<QScrollBar*> Bars() const {
    QList<QScrollBar*> bars;
    // Built anew at each call, as bars come and go with the size of text and view.
    for (QScrollBar* bar : {View().verticalScrollBar(), View().horizontalScrollBar()})
      if (bar->isVisible()) bars << bar;
    return bars;
  }
  qsizetype Clamp(int Offset) const { return std::clamp<qsizetype>(Offset, 0, View().Text().size()); }

  // Line Index with its line break; none (offsets -1) outside the text.
  QString Line(int Index, int* Start, int* End) const {
    const TTextView& view = View();
    if (Index < 0 || Index >= view.LineCount()) {
      *Start = *End = -1;
      return {};
    }
    const qsizetype from = view.LineStart(Index);
    const qsizetype to = Index + 1 < view.LineCount() ? view.LineStart(Index + 1) : view.Text().size();
    *Start = ToOffset(from);
    *End = ToOffset(to);
    return view.Text().mid(from, to - from);
  }

  // Asks Search about the lines around Offset (the line before, its own and the one after), and gives the
  // offsets found in the whole text.
  template <typename TSearch> QString Around(int Offset, int* Start, int* End, const TSearch& Search) const {
    const TTextView& view = View();
    const int line = view.LineOf(Clamp(Offset));
    // LineStart clamps its argument, so on the first line the excerpt simply begins at 0.
    const qsizetype from = view.LineStart(line - 1);
    const qsizetype to = line + 2 < view.LineCount() ? view.LineStart(line + 2) : view.Text().size();
    const TTextExcerpt part(view.Text().mid(from, to - from));
    const QString found = Search(part, static_cast<int>(Clamp(Offset) - from), Start, End);
    // Negative offsets say that nothing was found and must stay negative, so they are not shifted.
    if (*Start >= 0) *Start += static_cast<int>(from);
    if (*End >= 0) *End += static_cast<int>(from);
    return found;
  }
};

QAccessibleInterface* TextViewAccessible(const QString& /*ClassName*/, QObject* Object) {
  // Null for other classes lets Qt go on to ask its other factories.
  if (auto* view = qobject_cast<TTextView*>(Object)) return new TTextViewAccessible(view);
  return nullptr;
}

} // namespace

TTextView::TTextView(QWidget* Parent) : QAbstractScrollArea(Parent), FMetrics(font()) {
  // Once for the program: screen readers get the view's own interface in place of a scroll area's.
  static const bool accessible = [] {
    QAccessible::installFactory(TextViewAccessible);
    return true;
  }();
  Q_UNUSED(accessible);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_KeyCompression, false);
  viewport()->setCursor(Qt::IBeamCursor);
  // paintEvent fills the whole viewport itself, so a fill by Qt beforehand would be wasted.
  viewport()->setAutoFillBackground(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Comes first because it sets the line height, by which VisibleLines divides. BuildIndex then
  // gives even an empty text its one line start, and the last call sets the ranges from both.
  FontChanged();
  BuildIndex();
  UpdateScrollBars();
}

// Index, caret and content width are renewed before the scroll bars, whose ranges come from them.
// The events and the signal go out last, when listeners can already ask for the new state.
void TTextView::SetText(QString Text) {
  // The old text is kept for a screen reader only: a long log is not held twice otherwise.
  QString old;
  if (QAccessible::isActive()) old = FText;
  FText = std::move(Text);
  BuildIndex();
  FCursor = FAnchor = 0;
  FDesiredX = -1;
  FContentWidth = static_cast<qreal>(FLongestLine) * FCharWidth;
  UpdateScrollBars();
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  viewport()->update();
  if (QAccessible::isActive()) {
    QAccessibleTextUpdateEvent replaced(this, 0, old, FText);
    QAccessible::updateAccessibility(&replaced);
  }
  emit cursorPositionChanged();
}

// Fills FStarts with the offset after each line break, led by 0, and finds the longest line.
// "ab\ncd" gives 0 and 3; an empty text gives one empty line, and a break at the very end adds an
// empty last line. The starts are strictly ascending, which LineOf needs for its binary search.
void TTextView::BuildIndex() {
  // A large text is scanned in parts by several threads; each collects the line starts of its part.
  const QStringView text(FText);
  const int parts = text.size() < kParallelIndexSize ? 1 : std::clamp(QThread::idealThreadCount(), 1, 4);
  // Each part writes to its own entries, so the threads need no lock. They read FText, which must
  // not change until they are done.
  std::vector<std::vector<qsizetype>> starts(static_cast<size_t>(parts));
  std::vector<qsizetype> longest(static_cast<size_t>(parts), 0);
  const auto scan = [&](int Part) {
    // Neighbouring parts compute their common border alike, so no character is skipped or scanned
    // twice.
    const qsizetype from = text.size() * Part / parts;
    const qsizetype to = text.size() * (Part + 1) / parts;
    std::vector<qsizetype>& found = starts[static_cast<size_t>(Part)];
    // Room for one break per 64 characters; the vector still grows when lines are shorter.
    found.reserve(static_cast<size_t>((to - from) / 64 + 1));
    const char16_t* data = text.utf16();
    qsizetype last = from;
    for (qsizetype i = from; i < to; ++i) {
      if (data[i] != u'\n') continue;
      found.push_back(i + 1);
      longest[static_cast<size_t>(Part)] = std::max(longest[static_cast<size_t>(Part)], i - last);
      last = i + 1;
    }
  };
  if (parts == 1) {
    scan(0);
  } else {
    // The threads are joined when this vector goes out of scope, so the results are complete
    // before they are put together.
    std::vector<std::jthread> workers;
    for (int part = 0; part < parts; ++part)
      workers.emplace_back(scan, part);
  }
  FStarts.clear();
  size_t total = 1;
  for (const auto& found : starts)
    total += found.size();
  FStarts.reserve(total);
  FStarts.push_back(0);
  // Joining the parts in text order keeps the starts ascending without a sort.
  for (const auto& found : starts)
    FStarts.insert(FStarts.end(), found.begin(), found.end());
  // The lengths found by the parts miss lines that cross a part's border: those are measured here.
  FLongestLine = *std::max_element(longest.begin(), longest.end());
  for (int part = 1; part < parts; ++part) {
    // The line that holds the border's first character is measured whole, as each side saw just a
    // piece of it.
    const int line = LineOf(text.size() * part / parts);
    FLongestLine = std::max(FLongestLine, LineEnd(line) - LineStart(line));
  }
  // The last line has no break after it, so the scan did not measure it.
  FLongestLine = std::max(FLongestLine, text.size() - FStarts.back());
}

qsizetype TTextView::LineStart(int Line) const {
  // Any line number is accepted: those below 0 give the first line, those too large the last.
  return FStarts[static_cast<size_t>(std::clamp(Line, 0, LineCount() - 1))];
}

qsizetype TTextView::LineEnd(int Line) const {
  const int line = std::clamp(Line, 0, LineCount() - 1);
  return line + 1 < LineCount() ? FStarts[static_cast<size_t>(line) + 1] - 1 : FText.size();
}

int TTextView::LineOf(qsizetype Pos) const {
  const auto it = std::upper_bound(FStarts.begin(), FStarts.end(), Pos);
  return std::max(0, static_cast<int>(it - FStarts.begin()) - 1);
}

// The common way of caret moves. Pos may lie outside the text and is clamped. Without KeepAnchor
// the selection collapses to the caret; without KeepColumn the column remembered for vertical
// moves is forgotten. Listeners hear of it only if caret or anchor really changed.
void TTextView::MoveTo(qsizetype Pos, bool KeepAnchor, bool KeepColumn) {
  const qsizetype cursor = FCursor;
  const qsizetype anchor = FAnchor;
  FCursor = std::clamp<qsizetype>(Pos, 0, FText.size());
  // Never between the two halves of a surrogate pair.
  if (FCursor > 0 && FCursor < FText.size() && FText.at(FCursor).isLowSurrogate() &&
      FText.at(FCursor - 1).isHighSurrogate())
    --FCursor;
  if (!KeepAnchor) FAnchor = FCursor;
  if (!KeepColumn) FDesiredX = -1;
  viewport()->update();
  if (cursor == FCursor && anchor == FAnchor) return;
  NotifyCaret(cursor, anchor);
  emit cursorPositionChanged();
}

void TTextView::NotifyCaret(qsizetype OldCursor, qsizetype OldAnchor) {
  if (!QAccessible::isActive()) return;
  if (OldCursor != FCursor) {
    QAccessibleTextCursorEvent moved(this, ToOffset(FCursor));
    QAccessible::updateAccessibility(&moved);
  }
  // A plain step from 5 to 6 changes both ends too, but with no selection before or after it the
  // condition below keeps it silent.
  const bool selectionChanged =
      std::min(OldCursor, OldAnchor) != SelectionStart() || std::max(OldCursor, OldAnchor) != SelectionEnd();
  if (selectionChanged && (HasSelection() || OldCursor != OldAnchor)) {
    // A selection that went is told as an empty one at the caret.
    QAccessibleTextSelectionEvent selected(this, ToOffset(SelectionStart()), ToOffset(SelectionEnd()));
    selected.setCursorPosition(ToOffset(FCursor));
    QAccessible::updateAccessibility(&selected);
  }
}

void TTextView::SetCursorPosition(qsizetype Pos, bool KeepAnchor) {
  MoveTo(Pos, KeepAnchor);
}

// The first move drops the old selection and sets the anchor, the second drags the caret to End.
// End may lie before Start; the caret then stands at the front.
void TTextView::Select(qsizetype Start, qsizetype End) {
  MoveTo(Start, false);
  MoveTo(End, true);
}

QString TTextView::SelectedText() const {
  return FText.mid(SelectionStart(), SelectionEnd() - SelectionStart());
}

void TTextView::SelectAll() {
  Select(0, FText.size());
}

void TTextView::Copy() const {
  // Without a selection the clipboard keeps what it holds.
  if (HasSelection()) QGuiApplication::clipboard()->setText(SelectedText());
}

void TTextView::RemoveSelectedText() {
  if (!HasSelection()) return;
  // Start and removed text are taken before the removal, as the selection's ends refer to the old
  // text. The index is rebuilt before the caret is set and the scroll bars are renewed.
  const qsizetype start = SelectionStart();
  const QString removed = SelectedText();
  FText.remove(start, SelectionEnd() - start);
  BuildIndex();
  FCursor = FAnchor = start;
  FDesiredX = -1;
  UpdateScrollBars();
  viewport()->update();
  if (QAccessible::isActive()) {
    QAccessibleTextRemoveEvent gone(this, ToOffset(start), removed);
    QAccessible::updateAccessibility(&gone);
  }
  emit cursorPositionChanged();
}

void TTextView::GoToLine(int Line) {
  const int line = std::clamp(Line, 0, LineCount() - 1);
  MoveTo(LineStart(line), false);
  // Puts the line at the top of the view, or as near to it as the end of the text allows.
  SetFirstVisibleLine(line);
  horizontalScrollBar()->setValue(0);
}

int TTextView::FirstVisibleLine() const {
  return verticalScrollBar()->value();
}

void TTextView::SetFirstVisibleLine(int Line) {
  // The scroll bar limits the value to its range, so callers may pass lines before the first or
  // beyond the last.
  verticalScrollBar()->setValue(Line);
}

int TTextView::VisibleLines() const {
  // Counts whole rows, and at least one, so that paging still moves in a very low view.
  return std::max(1, viewport()->height() / FLineHeight);
}

void TTextView::EnsureCursorVisible() {
  const int line = CursorLine();
  const int first = FirstVisibleLine();
  const int visible = VisibleLines();
  if (line < first)
    SetFirstVisibleLine(line);
  else if (line >= first + visible)
    SetFirstVisibleLine(line - visible + 1);
  const qreal x = XOf(FCursor);
  // Must come before the bar is set: a position beyond the old range would be cut off at it.
  WidenTo(x + FCharWidth);
  QScrollBar* bar = horizontalScrollBar();
  const int width = std::max(1, viewport()->width() - 2 * kMargin);
  // A few characters of room beside the caret, so it does not sit at the edge after a horizontal jump.
  const int room = std::min(width / 4, qRound(4 * FCharWidth));
  if (x < bar->value())
    bar->setValue(std::max(0, qFloor(x) - room));
  else if (x + FCharWidth > bar->value() + width)
    bar->setValue(qCeil(x + FCharWidth) - width + room);
}

void TTextView::SetMarkers(const QString& Section, const QString& Error) {
  FSectionMark = Section;
  FErrorMark = Error;
  viewport()->update();
}

void TTextView::SetHighlight(const QString& Text, bool MatchCase) {
  // The hits are searched for in DrawLine, line by line as they come into view, so setting this
  // costs no pass over the text.
  FHighlight = Text;
  FHighlightCase = MatchCase;
  viewport()->update();
}

// How many UTF-16 units the character at Pos takes: 2 for a complete surrogate pair, 1 for
// anything else, a lone half included. Pos must lie inside the text.
int TTextView::CharCount(qsizetype Pos) const {
  return Pos + 1 < FText.size() && FText.at(Pos).isHighSurrogate() && FText.at(Pos + 1).isLowSurrogate() ? 2
                                                                                                         : 1;
}

qreal TTextView::Advance(qsizetype Pos, qreal X) const {
  const char16_t c = FText.at(Pos).unicode();
  // A tab's width depends on where it starts. With tab stops every 64 pixels, one at 20 is 44 wide
  // and one at 64 is a full 64; the tiny addend keeps rounding errors just below a stop from
  // yielding a tab of almost no width.
  if (c == u'\t') return (std::floor(X / FTabWidth + 1e-6) + 1) * FTabWidth - X;
  if (CharCount(Pos) == 2) return FMetrics.horizontalAdvance(FText.mid(Pos, 2));
  float& advance = FAdvances[c];
  // Widths are measured on first use and kept per UTF-16 unit; a negative entry means not measured
  // yet.
  if (advance < 0) advance = static_cast<float>(FMetrics.horizontalAdvance(QChar(c)));
  return advance;
}

// The distance from the line's start, before margin and scrolling. It adds up the characters from
// there, as tabs rule out a plain multiplication, so its cost grows with the column.
qreal TTextView::XOf(qsizetype Pos) const {
  const qsizetype pos = std::clamp<qsizetype>(Pos, 0, FText.size());
  qreal x = 0;
  for (qsizetype i = LineStart(LineOf(pos)); i < pos; i += CharCount(i))
    x += Advance(i, x);
  return x;
}

qsizetype TTextView::PositionInLine(int Line, qreal X) const {
  const qsizetype end = LineEnd(Line);
  qreal x = 0;
  for (qsizetype i = LineStart(Line); i < end; i += CharCount(i)) {
    const qreal advance = Advance(i, x);
    // The nearer edge wins. With characters 8 pixels wide, X = 3 gives the position before the
    // first one and X = 4 the position after it.
    if (x + advance / 2 > X) return i;
    x += advance;
  }
  return end;
}

qsizetype TTextView::PositionAt(const QPoint& Point) const {
  // Rounded down, not toward zero: a point just above the view is row -1, so a drag there reaches
  // the line before the first visible one.
  const int row = static_cast<int>(std::floor(static_cast<double>(Point.y()) / FLineHeight));
  const int line = std::clamp(FirstVisibleLine() + row, 0, LineCount() - 1);
  return PositionInLine(line, Point.x() - kMargin + horizontalScrollBar()->value());
}

QPoint TTextView::PointOf(qsizetype Pos) const {
  const int row = LineOf(Pos) - FirstVisibleLine();
  // The middle of the row, so that the point falls into the same line again when given to
  // PositionAt.
  return {qRound(XOf(Pos)) + kMargin - horizontalScrollBar()->value(), row * FLineHeight + FLineHeight / 2};
}

qsizetype TTextView::PrevPosition(qsizetype Pos) const {
  if (Pos <= 0) return 0;
  if (Pos >= 2 && FText.at(Pos - 1).isLowSurrogate() && FText.at(Pos - 2).isHighSurrogate()) return Pos - 2;
  return Pos - 1;
}

qsizetype TTextView::NextPosition(qsizetype Pos) const {
  return Pos >= FText.size() ? FText.size() : Pos + CharCount(Pos);
}

// In "ab  cd" this goes from 6 to 4, and from 4 over the blanks to 0. It does not pass a line
// break unless it starts right after one, and then it steps over just that break.
qsizetype TTextView::WordStart(qsizetype Pos) const {
  // Back over blanks and signs, then over the word before them.
  qsizetype pos = Pos;
  while (pos > 0 && !IsWordChar(FText.at(pos - 1)) && FText.at(pos - 1) != u'\n')
    --pos;
  if (pos == Pos && pos > 0 && FText.at(pos - 1) == u'\n') return pos - 1;
  while (pos > 0 && IsWordChar(FText.at(pos - 1)))
    --pos;
  return pos;
}

// In "ab  cd" this goes from 0 to 4. It halts in front of a line break; called there, it steps to
// the next line's start.
qsizetype TTextView::WordEnd(qsizetype Pos) const {
  // Over the rest of the word, then over the blanks and signs after it, to the start of the next word.
  qsizetype pos = Pos;
  if (pos < FText.size() && FText.at(pos) == u'\n') return pos + 1;
  while (pos < FText.size() && IsWordChar(FText.at(pos)))
    ++pos;
  while (pos < FText.size() && !IsWordChar(FText.at(pos)) && FText.at(pos) != u'\n')
    ++pos;
  return pos;
}

void TTextView::MoveVertically(int Lines, bool KeepAnchor) {
  if (FDesiredX < 0) FDesiredX = XOf(FCursor);
  const int line = std::clamp(CursorLine() + Lines, 0, LineCount() - 1);
  MoveTo(PositionInLine(line, FDesiredX), KeepAnchor, true);
}

// Renews everything measured from the font: line height, cached widths, tab stops and content
// width. paintEvent must turn kerning off in the same way, or the caret would drift from the drawn
// text.
void TTextView::FontChanged() {
  QFont f = font();
  // Without kerning each character has its own advance, so the caret and selection (measured character by
  // character) sit exactly on the drawn text.
  f.setKerning(false);
  FMetrics = QFontMetricsF(f);
  // At least 1, as other methods divide by it.
  FLineHeight = std::max(1, qCeil(FMetrics.lineSpacing()));
  FAscent = qCeil(FMetrics.ascent());
  // One entry for each of the 65536 UTF-16 values, reset because the widths of the old font no
  // longer hold.
  FAdvances.assign(0x10000, -1.0f);
  FCharWidth = std::max<qreal>(1, FMetrics.horizontalAdvance(QLatin1Char('0')));
  FTabWidth = kTabColumns * std::max<qreal>(1, FMetrics.horizontalAdvance(QLatin1Char(' ')));
  // The width of the longest line, as its characters count: exact for a fixed-pitch font without tabs,
  // widened when the caret goes further.
  FContentWidth = static_cast<qreal>(FLongestLine) * FCharWidth;
  horizontalScrollBar()->setSingleStep(qCeil(FCharWidth));
  UpdateScrollBars();
  viewport()->update();
}

void TTextView::UpdateScrollBars() {
  const int visible = VisibleLines();
  QScrollBar* v = verticalScrollBar();
  // The highest value is the first line of the last full page: 100 lines with 30 visible give 70.
  v->setRange(0, std::max(0, LineCount() - visible));
  v->setPageStep(visible);
  v->setSingleStep(1);
  QScrollBar* h = horizontalScrollBar();
  const int width = viewport()->width();
  h->setRange(0, std::max(0, qCeil(FContentWidth) + 2 * kMargin - width));
  h->setPageStep(std::max(1, width));
}

void TTextView::WidenTo(qreal X) {
  // The width grows but never shrinks here, so the horizontal range does not jump while lines of
  // different length pass through the view.
  if (X <= FContentWidth) return;
  FContentWidth = X;
  UpdateScrollBars();
}

TTextView::TMark TTextView::MarkOf(QStringView Line) const {
  // An empty marker is contained in any line and would colour them all, hence the checks. A line
  // with both markers counts as an error.
  if (!FErrorMark.isEmpty() && Line.contains(FErrorMark, Qt::CaseInsensitive)) return TMark::Error;
  if (!FSectionMark.isEmpty() && Line.contains(FSectionMark, Qt::CaseInsensitive)) return TMark::Section;
  return TMark::None;
}

void TTextView::paintEvent(QPaintEvent* /*Event*/) {
  QPainter painter(viewport());
  QFont f = font();
  f.setKerning(false);
  painter.setFont(f);
  painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
  const int first = FirstVisibleLine();
  // One row more than fits whole, so the row cut off at the bottom is drawn too.
  const int rows = viewport()->height() / FLineHeight + 1;
  for (int line = first; line < LineCount() && line <= first + rows; ++line)
    DrawLine(painter, line, (line - first) * FLineHeight);
  if (hasFocus()) {
    const int line = CursorLine();
    if (line >= first && line <= first + rows) {
      const qreal x = XOf(FCursor) + kMargin - horizontalScrollBar()->value();
      painter.setPen(QPen(palette().color(QPalette::Text), 1));
      // The half pixel centres the one-pixel pen on a column of pixels.
      painter.drawLine(QPointF(x + 0.5, (line - first) * FLineHeight),
                       QPointF(x + 0.5, (line - first + 1) * FLineHeight - 1));
    }
  }
}

// Paints in layers: line mark, search hits, selection, then the text over them. Positions inside
// the line are measured from its start; adding shift turns them into view coordinates.
void TTextView::DrawLine(QPainter& Painter, int Line, int Y) {
  const QPalette& pal = palette();
  const QColor base = pal.color(QPalette::Base);
  const bool dark = base.lightness() < 128;
  const qsizetype start = LineStart(Line);
  const qsizetype end = LineEnd(Line);
  const QStringView text = QStringView(FText).sliced(start, end - start);
  const qreal shift = kMargin - horizontalScrollBar()->value();
  const qreal right = horizontalScrollBar()->value() + viewport()->width();
  const QRectF row(0, Y, viewport()->width(), FLineHeight);

  switch (MarkOf(text)) {
  case TMark::Error:
    Painter.fillRect(row, Mix(base, QColor(0xE0, 0x30, 0x30), dark ? 0.35 : 0.16));
    break;
  case TMark::Section:
    Painter.fillRect(row, Mix(base, QColor(0x30, 0x80, 0xE0), dark ? 0.35 : 0.14));
    break;
  case TMark::None:
    break;
  }

  // The left edge of each character up to the first one beyond the view's right edge.
  std::vector<qreal> xs;
  xs.reserve(static_cast<size_t>(std::min<qsizetype>(text.size(), 512)) + 1);
  qreal x = 0;
  qsizetype count = 0;
  while (count < text.size() && x <= right) {
    const int n = CharCount(start + count);
    const qreal advance = Advance(start + count, x);
    xs.push_back(x);
    // Both halves of a pair get the same left edge, so xs can be indexed by text offset.
    if (n == 2) xs.push_back(x);
    x += advance;
    count += n;
  }
  // Closes the list with the right edge of the last measured character, so a range that ends there
  // has an end position.
  xs.push_back(x);
  // Only a line measured to its end tells its true width. The scroll bars are changed after the
  // painting, through the event queue, not in the middle of it.
  if (count == text.size() && x > FContentWidth)
    QMetaObject::invokeMethod(
        this, [this, x] { WidenTo(x); }, Qt::QueuedConnection);
  // Offsets beyond the measured part lie right of the view, so its right edge serves for them.
  const auto xAt = [&](qsizetype I) { return I < static_cast<qsizetype>(xs.size()) ? xs[I] : right; };
  qsizetype visibleFrom = 0;
  while (visibleFrom < count && xs[visibleFrom + 1] < horizontalScrollBar()->value())
    ++visibleFrom;
  if (visibleFrom > 0 && text.at(visibleFrom).isLowSurrogate()) --visibleFrom;

  if (!FHighlight.isEmpty()) {
    const QColor find = Mix(base, QColor(0xFF, 0xC8, 0x00), dark ? 0.45 : 0.6);
    const Qt::CaseSensitivity cs = FHighlightCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // The search starts one search text earlier, to catch a hit that begins left of the view and
    // reaches into it. It continues behind each hit, so "aa" in "aaaa" is marked at 0 and 2.
    for (qsizetype hit =
             text.indexOf(FHighlight, std::max<qsizetype>(0, visibleFrom - FHighlight.size()), cs);
         hit >= 0 && hit < count; hit = text.indexOf(FHighlight, hit + FHighlight.size(), cs))
      Painter.fillRect(QRectF(xAt(hit) + shift, Y, xAt(hit + FHighlight.size()) - xAt(hit), FLineHeight),
                       find);
  }

  // The selected part of the line; a selection that goes over the line break shows one blank more.
  QRectF selection;
  if (HasSelection() && SelectionStart() <= end && SelectionEnd() > start) {
    const qsizetype a = std::max(SelectionStart(), start) - start;
    const qsizetype b = std::min(SelectionEnd(), end) - start;
    // This also makes an empty line inside a selection visible, which would have no width
    // otherwise.
    const qreal extra = SelectionEnd() > end ? FMetrics.horizontalAdvance(QLatin1Char(' ')) : 0;
    selection = QRectF(xAt(a) + shift, Y, xAt(b) - xAt(a) + extra, FLineHeight);
    Painter.fillRect(selection, pal.color(QPalette::Active, QPalette::Highlight));
  }

  // The text in runs between tabs, each at its own position.
  const auto drawRuns = [&] {
    qsizetype i = visibleFrom;
    while (i < count) {
      qsizetype j = i;
      while (j < count && text.at(j) != u'\t')
        ++j;
      if (j > i) Painter.drawText(QPointF(xs[i] + shift, Y + FAscent), text.sliced(i, j - i).toString());
      i = j + 1;
    }
  };
  Painter.setPen(pal.color(QPalette::Text));
  drawRuns();
  // The same runs are drawn again at the same places, clipped to the selection. A character at its
  // border thus changes colour without moving.
  if (!selection.isEmpty()) {
    Painter.save();
    Painter.setClipRect(selection);
    Painter.setPen(pal.color(QPalette::Active, QPalette::HighlightedText));
    drawRuns();
    Painter.restore();
  }
}

void TTextView::resizeEvent(QResizeEvent* Event) {
  QAbstractScrollArea::resizeEvent(Event);
  UpdateScrollBars();
}

void TTextView::scrollContentsBy(int /*Dx*/, int /*Dy*/) {
  // Redraws all rows in view, as their places are computed from the scroll bars at each paint.
  viewport()->update();
}

void TTextView::keyPressEvent(QKeyEvent* Event) {
  if (Event == QKeySequence::Copy) {
    Copy();
    return;
  }
  if (Event == QKeySequence::SelectAll) {
    SelectAll();
    return;
  }
  const bool shift = (Event->modifiers() & Qt::ShiftModifier) != 0;
  const bool ctrl = (Event->modifiers() & Qt::ControlModifier) != 0;
  switch (Event->key()) {
  case Qt::Key_Left:
    // With a selection and no modifier, Left just drops it and goes to its start, as Right goes to
    // its end.
    if (!shift && HasSelection() && !ctrl)
      MoveTo(SelectionStart(), false);
    else
      MoveTo(ctrl ? WordStart(FCursor) : PrevPosition(FCursor), shift);
    break;
  case Qt::Key_Right:
    if (!shift && HasSelection() && !ctrl)
      MoveTo(SelectionEnd(), false);
    else
      MoveTo(ctrl ? WordEnd(FCursor) : NextPosition(FCursor), shift);
    break;
  case Qt::Key_Up:
    if (ctrl) {
      SetFirstVisibleLine(FirstVisibleLine() - 1);
      // Returns before EnsureCursorVisible, which would scroll straight back to a caret that has
      // left the view.
      return;
    }
    MoveVertically(-1, shift);
    break;
  case Qt::Key_Down:
    if (ctrl) {
      SetFirstVisibleLine(FirstVisibleLine() + 1);
      return;
    }
    MoveVertically(1, shift);
    break;
  case Qt::Key_PageUp:
    SetFirstVisibleLine(FirstVisibleLine() - VisibleLines());
    MoveVertically(-VisibleLines(), shift);
    break;
  case Qt::Key_PageDown:
    SetFirstVisibleLine(FirstVisibleLine() + VisibleLines());
    MoveVertically(VisibleLines(), shift);
    break;
  case Qt::Key_Home:
    MoveTo(ctrl ? 0 : LineStart(CursorLine()), shift);
    break;
  case Qt::Key_End:
    MoveTo(ctrl ? FText.size() : LineEnd(CursorLine()), shift);
    break;
  default:
    // Everything else (Escape, Delete, the window's shortcuts) belongs to the window.
    Event->ignore();
    return;
  }
  EnsureCursorVisible();
}

void TTextView::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) {
    Event->ignore();
    return;
  }
  setFocus(Qt::MouseFocusReason);
  const bool shift = (Event->modifiers() & Qt::ShiftModifier) != 0;
  // With Shift the anchor stays, so the click extends the selection from there.
  MoveTo(PositionAt(Event->position().toPoint()), shift);
  FDragging = true;
  FDragPoint = Event->position().toPoint();
}

// Moves the caret to the pointer and runs the timer while the pointer is outside the view. A timer
// already running is left alone, as starting it over at each mouse move would put off the
// scrolling.
void TTextView::DragTo(const QPoint& Point) {
  FDragPoint = Point;
  MoveTo(PositionAt(Point), true);
  if (viewport()->rect().contains(Point))
    FDragTimer.stop();
  else if (!FDragTimer.isActive())
    FDragTimer.start(kDragInterval, this);
}

void TTextView::mouseMoveEvent(QMouseEvent* Event) {
  if (FDragging && (Event->buttons() & Qt::LeftButton) != 0) DragTo(Event->position().toPoint());
}

void TTextView::mouseReleaseEvent(QMouseEvent* Event) {
  if (Event->button() == Qt::LeftButton) {
    FDragging = false;
    FDragTimer.stop();
  }
}

void TTextView::timerEvent(QTimerEvent* Event) {
  if (Event->timerId() != FDragTimer.timerId()) {
    QAbstractScrollArea::timerEvent(Event);
    return;
  }
  // A drag beyond an edge scrolls that way, a line or a few characters at a time.
  const QRect area = viewport()->rect();
  if (FDragPoint.y() < area.top()) SetFirstVisibleLine(FirstVisibleLine() - 1);
  if (FDragPoint.y() > area.bottom()) SetFirstVisibleLine(FirstVisibleLine() + 1);
  QScrollBar* h = horizontalScrollBar();
  if (FDragPoint.x() < area.left()) h->setValue(h->value() - 4 * h->singleStep());
  if (FDragPoint.x() > area.right()) h->setValue(h->value() + 4 * h->singleStep());
  // The pointer may rest while the text scrolls under it; the selection is carried on to what now
  // lies there, and the timer stops if the point is inside again.
  DragTo(FDragPoint);
}

void TTextView::mouseDoubleClickEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) return;
  const qsizetype pos = PositionAt(Event->position().toPoint());
  qsizetype from = pos;
  qsizetype to = pos;
  // Looks both ways from the click, so a click on the right half of a word's last character still
  // selects the word.
  while (from > 0 && IsWordChar(FText.at(from - 1)))
    --from;
  while (to < FText.size() && IsWordChar(FText.at(to)))
    ++to;
  // With no word on either side, the one sign or blank is selected, as a whole if it is a
  // surrogate pair. A line break is not.
  if (from == to && to < FText.size() && FText.at(to) != u'\n') to = NextPosition(to);
  Select(from, to);
  // Moving the mouse before the button is released must not change the selected word.
  FDragging = false;
}

void TTextView::contextMenuEvent(QContextMenuEvent* Event) {
  QMenu menu(this);
  QAction* copy = menu.addAction(Tr("&Copy"), this, &TTextView::Copy);
  // Copy and Select all by keyboard are handled in keyPressEvent; the menu lives just until it
  // closes.
  copy->setShortcut(QKeySequence::Copy);
  copy->setEnabled(HasSelection());
  QAction* all = menu.addAction(Tr("Select &all"), this, &TTextView::SelectAll);
  all->setShortcut(QKeySequence::SelectAll);
  menu.exec(Event->globalPos());
}

void TTextView::focusInEvent(QFocusEvent* Event) {
  QAbstractScrollArea::focusInEvent(Event);
  // The caret is drawn only with the focus, so it has to appear now and go again in focusOutEvent.
  viewport()->update();
}

void TTextView::focusOutEvent(QFocusEvent* Event) {
  QAbstractScrollArea::focusOutEvent(Event);
  viewport()->update();
}

void TTextView::changeEvent(QEvent* Event) {
  QAbstractScrollArea::changeEvent(Event);
  // The cached widths belong to the old font and would misplace caret and selection.
  if (Event->type() == QEvent::FontChange) FontChanged();
  if (Event->type() == QEvent::PaletteChange) viewport()->update();
}

} // namespace sv
