#pragma once
// A read-only view of a large plain text. It keeps the text with an index of where each line starts and
// draws only the lines that are visible, so a log of a million lines is shown as soon as it is decoded (a
// text document would lay out every line first). It has a caret and a selection driven by mouse and keys,
// copy and select all, and tints the lines holding the section or error marker and every visible occurrence
// of the search text. Positions are offsets into the text (UTF-16 units); lines count from 0.
// A screen reader finds it as a read-only text: it reads the text line by line (each line from the index,
// never the whole text at once), follows the caret and the selection, and may move both.

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QFontMetricsF>
#include <QString>

#include <algorithm>
#include <vector>

namespace sv {

class TTextView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit TTextView(QWidget* Parent = nullptr);

  // The text, lines separated by "\n"; the caret goes to the start, without a selection.
  void SetText(QString Text);
  const QString& Text() const { return FText; }
  void Clear() { SetText({}); }

  // A text that ends with a line break has an empty last line after it; an empty text has one line.
  int LineCount() const { return static_cast<int>(FStarts.size()); }
  qsizetype LineStart(int Line) const;
  // The end of the line before its line break.
  qsizetype LineEnd(int Line) const;
  int LineOf(qsizetype Pos) const;

  qsizetype CursorPosition() const { return FCursor; }
  qsizetype Anchor() const { return FAnchor; }
  int CursorLine() const { return LineOf(FCursor); }
  // Moves the caret; KeepAnchor extends the selection to it, else the selection is dropped.
  void SetCursorPosition(qsizetype Pos, bool KeepAnchor = false);
  // Selects from Start to End, the caret at End.
  void Select(qsizetype Start, qsizetype End);
  bool HasSelection() const { return FAnchor != FCursor; }
  qsizetype SelectionStart() const { return std::min(FAnchor, FCursor); }
  qsizetype SelectionEnd() const { return std::max(FAnchor, FCursor); }
  QString SelectedText() const;
  void SelectAll();
  // Puts the selected text on the clipboard.
  void Copy() const;
  // Removes the selected text (the one edit of the viewer: the caller saves the file).
  void RemoveSelectedText();

  // The caret to the start of the line, which becomes the first one shown.
  void GoToLine(int Line);
  // Scrolls so that the caret is visible (and, horizontally, not hidden at the edge).
  void EnsureCursorVisible();
  int FirstVisibleLine() const;
  void SetFirstVisibleLine(int Line);
  // Lines that fit the view completely.
  int VisibleLines() const;

  // Lines that contain Section or Error (ignoring case, as the marker search does) get a tint.
  void SetMarkers(const QString& Section, const QString& Error);
  void SetHighlight(const QString& Text, bool MatchCase);

  // The left edge of position Pos in its line, in pixels from the text's left edge.
  qreal XOf(qsizetype Pos) const;
  // The position nearest to a point of the viewport, and the viewport point of a position (its left edge, in
  // the middle of its line).
  qsizetype PositionAt(const QPoint& Point) const;
  QPoint PointOf(qsizetype Pos) const;
  int LineHeight() const { return FLineHeight; }

 signals:
  void cursorPositionChanged();

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void timerEvent(QTimerEvent* Event) override;
  void scrollContentsBy(int Dx, int Dy) override;

 private:
  enum class TMark { None, Section, Error };
  // Tells a screen reader that the caret or the selection moved from OldCursor and OldAnchor.
  void NotifyCaret(qsizetype OldCursor, qsizetype OldAnchor);
  void BuildIndex();
  void FontChanged();
  void UpdateScrollBars();
  qreal Advance(qsizetype Pos, qreal X) const;
  int CharCount(qsizetype Pos) const; // 2 for a surrogate pair, else 1
  qsizetype PositionInLine(int Line, qreal X) const;
  qsizetype PrevPosition(qsizetype Pos) const;
  qsizetype NextPosition(qsizetype Pos) const;
  qsizetype WordStart(qsizetype Pos) const;
  qsizetype WordEnd(qsizetype Pos) const;
  void MoveVertically(int Lines, bool KeepAnchor);
  void MoveTo(qsizetype Pos, bool KeepAnchor, bool KeepColumn = false);
  TMark MarkOf(QStringView Line) const;
  void DrawLine(class QPainter& Painter, int Line, int Y);
  void WidenTo(qreal X);
  void DragTo(const QPoint& Point);

  QString FText;
  std::vector<qsizetype> FStarts; // start of each line
  qsizetype FLongestLine = 0;     // characters of the longest line
  qsizetype FCursor = 0;
  qsizetype FAnchor = 0;
  qreal FDesiredX = -1; // x the caret keeps over up and down moves, -1 when none
  QString FSectionMark;
  QString FErrorMark;
  QString FHighlight;
  bool FHighlightCase = false;
  // Advance of each UTF-16 unit in the current font, filled as characters are met (-1 = not yet).
  mutable std::vector<float> FAdvances;
  QFontMetricsF FMetrics;
  qreal FCharWidth = 1; // advance of a digit
  qreal FTabWidth = 8;
  qreal FContentWidth = 0;
  int FLineHeight = 1;
  int FAscent = 0;
  bool FDragging = false;
  QPoint FDragPoint;
  QBasicTimer FDragTimer;
};

} // namespace sv
