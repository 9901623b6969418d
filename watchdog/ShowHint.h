#pragma once
// The watchdog's hint window: a warning that stays on the screen beside the program (not modal) until the
// user closes it or, with a delay, until that time has passed. The watchdog shows the warning about a
// backup destination that cannot be reached in it.

#include "dialogs/KtButtons.h"
#include "dialogs/SvgIconList.h"
#include "foundation/UserPrompt.h"

#include <QDialog>
#include <QPoint>
#include <QSize>
#include <QString>

class QLabel;
class QTimer;

namespace sv {

// The window's client size for a text of TextExtent (widest line x height of all lines) at (TextLeft,
// TextTop), with an icon of IconHeight beside it (or none), a Close button of CloseButton, on a monitor of
// Ppi: the text is at least TextTop + IconHeight high (2 x TextTop without icon); the window is as wide as
// the text or the button + TextLeft, whichever is more, + 2 x TextTop + TextLeft, and as high as the text +
// 3 x 10 (scaled) + the button.
struct THintSize {
  int TextHeight = 0;
  QSize Client;
  bool operator==(const THintSize&) const = default;
};
THintSize HintWindowSize(const QSize& TextExtent, int TextLeft, int TextTop, int IconHeight, bool IconShown,
                         const QSize& CloseButton, int Ppi);

class TfrmShowHint : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmShowHint(QWidget* Parent = nullptr);

  // Shows AHint (nothing when it is empty) with ATitle as caption and the icon of HintType (none for
  // mdtCustom) at APos ((-1, -1) centres it), not modal; with Delay above 0 it closes itself after Delay
  // seconds.
  void Execute(const QPoint& APos, TMsgDialogType HintType, const QString& ATitle, const QString& AHint,
               int Delay);
  // Sets the window up for the hint without showing it (tests and pictures).
  void Prepare(TMsgDialogType HintType, const QString& ATitle, const QString& AHint, int Delay);

  QTimer* Timer;
  QLabel* stInfo;
  QLabel* imgIcon;
  TKtButton* btClose;
  TSvgIconList* imlIcons;
  TSvgIconList* imlGlyphs;

 protected:
  void showEvent(QShowEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void SizeToHint();
  void UpdatePictures();

  QString FHint;
  int FIconIndex = -1;
  QPoint FPos{-1, -1};
};

// Shows the hint in the program's hint window, made at the first call and kept until the program ends.
void ShowHintWindow(const QPoint& APos, TMsgDialogType HintType, const QString& ATitle, const QString& AHint,
                    int Delay);
// The program's hint window, nullptr before the first ShowHintWindow.
TfrmShowHint* HintWindow();

} // namespace sv
