#pragma once
// The buttons of the suite's forms: TKtButton, a push button, and TKtSpeedButton, a tool-bar style button
// that can stay down alone or in a group. Both show a picture of an icon list next to, above or below their
// caption, placed by the same margin and spacing rules (TButtonDraw), and paint with the active style.

#include "dialogs/SvgIconList.h"

#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

class QDialog;
class QHBoxLayout;
class QPainter;

namespace sv {

enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
enum TButtonState { bsUp, bsDisabled, bsDown, bsExclusive };

// Where picture and caption go in a client area of size Client, relative to its top-left corner.
struct TButtonPositions {
  QPoint Glyph;
  QPoint Text;
};

// The layout rule: picture and caption centred across the layout axis; along it, Margin -1 centres both
// (with Spacing below 0 the free length is shared in three equal parts for margin and spacing), a given
// Margin with Spacing below 0 spreads the rest evenly. An empty caption or picture has no spacing.
// RightToLeft swaps the left and right layouts. Divisions truncate toward zero, so a button too small gives
// negative margins.
TButtonPositions CalcButtonLayout(const QSize& Client, const QSize& Picture, const QSize& Text,
                                  TButtonLayout Layout, int Margin, int Spacing, bool RightToLeft = false);

// Draws the picture and caption of a button.
class TButtonDraw {
 public:
  void SetImages(const TSvgIconList* Images, int ImageIndex) {
    FImages = Images;
    FImageIndex = ImageIndex;
  }
  const TSvgIconList* Images() const { return FImages; }
  int ImageIndex() const { return FImageIndex; }
  // The picture size: the icon list's size in the widget's pixels, or 0 x 0 without a picture.
  QSize ImageSize(const QWidget& Widget) const;
  // Picture, spacing and caption together, unwrapped.
  QSize ContentSize(const QWidget& Widget, const QString& Caption, TButtonLayout Layout, int Spacing) const;
  // The caption's size (mnemonic "&" not counted), broken into lines at Width when WordWrap; 0 x 0 for an
  // empty caption.
  static QSize TextSize(const QWidget& Widget, const QString& Caption, int Width, bool WordWrap);

  // Draws picture and caption into Client (moved by Offset) in the widget's font and palette; returns the
  // caption's rectangle.
  QRect Draw(QPainter& Painter, const QWidget& Widget, const QRect& Client, const QPoint& Offset,
             const QString& Caption, TButtonLayout Layout, int Margin, int Spacing, TButtonState State,
             bool WordWrap) const;

 private:
  const TSvgIconList* FImages = nullptr;
  int FImageIndex = -1;
};

class TKtButton : public QPushButton {
  Q_OBJECT
 public:
  explicit TKtButton(QWidget* Parent = nullptr);
  TKtButton(const QString& Caption, QWidget* Parent = nullptr);

  TButtonLayout Layout() const { return FLayout; }
  void SetLayout(TButtonLayout Layout);
  int Margin() const { return FMargin; }
  // Values below -1 are ignored.
  void SetMargin(int Margin);
  int Spacing() const { return FSpacing; }
  void SetSpacing(int Spacing);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool WordWrap);
  void SetImages(TSvgIconList* Images);
  TSvgIconList* Images() const { return FImages; }
  int ImageIndex() const { return FDraw.ImageIndex(); }
  void SetImageIndex(int Index);
  // The answer of a dialog this button closes (0: it closes nothing).
  int ModalResult() const { return FModalResult; }
  void SetModalResult(int Result) { FModalResult = Result; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  // Enter presses the button that has the focus, as Space does, in a window that is no dialog (a main
  // window has no default button to take Enter); in a dialog Enter keeps its dialog meaning.
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  TButtonDraw FDraw;
  QPointer<TSvgIconList> FImages;
  TButtonLayout FLayout = blGlyphTop;
  int FMargin = -1;
  int FSpacing = 4;
  bool FWordWrap = false;
  int FModalResult = 0;
};

class TKtSpeedButton : public QWidget {
  Q_OBJECT
 public:
  explicit TKtSpeedButton(QWidget* Parent = nullptr);

  QString Caption() const { return FCaption; }
  void SetCaption(const QString& Caption);
  bool Down() const { return FDown; }
  // Only a button of a group (GroupIndex not 0) can be down; a down button goes up only with AllowAllUp.
  // Going down raises the other down buttons of the group on the same parent.
  void SetDown(bool Value);
  int GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(int Value);
  bool AllowAllUp() const { return FAllowAllUp; }
  void SetAllowAllUp(bool Value);
  bool Flat() const { return FFlat; }
  void SetFlat(bool Value);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value);
  TButtonLayout Layout() const { return FLayout; }
  void SetLayout(TButtonLayout Value);
  int Margin() const { return FMargin; }
  void SetMargin(int Value);
  int Spacing() const { return FSpacing; }
  void SetSpacing(int Value);
  void SetImages(TSvgIconList* Images);
  int ImageIndex() const { return FDraw.ImageIndex(); }
  void SetImageIndex(int Index);
  TButtonState State() const { return FState; }
  bool MouseInControl() const { return FMouseInControl; }

  // Fires Clicked.
  void Click();

  QSize sizeHint() const override;
  // The button shows its picture whole or not at all: a layout short of room must not squeeze it below its
  // size, or it vanishes.
  QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  void Clicked();
  void DoubleClicked();

 protected:
  bool event(QEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void enterEvent(QEnterEvent* Event) override;
  void leaveEvent(QEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  // Space (on release) and Enter click the button as the mouse does.
  void keyPressEvent(QKeyEvent* Event) override;
  void keyReleaseEvent(QKeyEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;

 private:
  bool Inside(const QPoint& Pos) const;
  // A click by the keyboard: a button of a group goes down (or up again), then Clicked.
  void KeyClick();
  // Tells the buttons of the group on the same parent that this one went down (or that its group settings
  // changed).
  void UpdateExclusive();
  void ButtonPressed(const TKtSpeedButton& Sender);
  void UpdateShortcut();

  TButtonDraw FDraw;
  QPointer<TSvgIconList> FImages;
  QString FCaption;
  int FGroupIndex = 0;
  bool FDown = false;
  bool FDragging = false;
  bool FSpacePressed = false;
  bool FAllowAllUp = false;
  TButtonLayout FLayout = blGlyphTop;
  int FSpacing = 4;
  bool FTransparent = true;
  int FMargin = -1;
  bool FFlat = false;
  bool FMouseInControl = false;
  TButtonState FState = bsUp;
  int FShortcutId = 0;
};

// The OK and Cancel buttons most dialogs end with: named OKBtn and CancelBtn, children of Parent, with
// pictures 0 and 1 of Images on their left and OK the default; they accept and reject Dialog. They come back
// in a row that pushes them to the right.
QHBoxLayout* AddOkCancelButtons(QDialog& Dialog, QWidget& Parent, TSvgIconList* Images, TKtButton*& Ok,
                                TKtButton*& Cancel);

// A command button of a list dialog: its glyph from Images at the left, never pressed by Enter; a hint, when
// given, is the accessible name of a button without caption (one with a caption is read by it).
TKtButton* MakeGlyphButton(QWidget* Parent, const QString& Name, const QString& Caption, const QString& Hint,
                           TSvgIconList* Images, int Glyph);

} // namespace sv
