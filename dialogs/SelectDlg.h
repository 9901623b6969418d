#pragma once
// The button-choice dialog: an icon, a message, an optional option box that goes with the choice, and one
// button per choice, three to a row, the last row aligned right and closed by the cancel button.
//
// The result is the index of the pressed choice button, or -1 for the cancel button and for closing the
// window; 256 is added to a choice when the option box is ticked. With no choices at all the one button is
// an acknowledgement: it gives 0 (plus 256 with the box ticked), and only closing the window gives -1.
//
// The pre-selection names the button that has the focus at start in its low byte (a negative value: the
// cancel button); bit 8 ticks the option box at start.

#include "dialogs/FormUtils.h"
#include "foundation/UserPrompt.h"

#include <QDialog>
#include <QPoint>
#include <QStringList>

#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;

namespace sv {

class TSvgIconList;

// The icon of the dialog; the values are the indexes of its icon list.
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

using TButtonArray = QStringList;

// SelectOptionTicked (added to a result when the option box is ticked) comes with the question interface.

// The sizes of the dialog, at a density in pixels per inch.
struct TSelectLayout {
  int ButtonWidth = 0;  // every button
  int ButtonHeight = 0; // message font height x 24/10
  int Width = 0;        // client width
  int TextWidth = 0;    // width of the message
  int ButtonLeft = 0;   // left edge of column 0
  int ColumnStep = 0;   // button width + 5 (not scaled)
  int RowStep = 0;      // button height x 30/26
  // Row and column of each button, the cancel button last.
  std::vector<QPoint> Cells;
};

// buttonWidth96: 0 for 105; textWidth: the widest message line in pixels (made 5/4 wider when bold);
// choices: the number of choice buttons.
TSelectLayout SelectDialogLayout(int ppi, int buttonWidth96, int textWidth, bool bold, int fontHeight,
                                 int choices);
// The result for the pressed button's tag and the option box.
int SelectResult(int selection, bool optionTicked);
// The button focused at start: -1 for the cancel button.
int PreSelectedButton(int preSelection, int choices);
bool PreSelectionTicks(int preSelection);

class TSelectDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TSelectDialog(QWidget* parent = nullptr);

  int Execute(const QPoint& pos, const QString& title, const QString& caption, TMsgDlgType dlgType,
              TFontStyles captionStyle, const TButtonArray& buttons, const QString& option, int buttonWidth,
              int preSelection, const QString& defaultButton);
  // Sets the form up for the call without showing it (Execute does this first); tests and pictures look at
  // the set-up form.
  void Prepare(const QString& title, const QString& caption, TMsgDlgType dlgType, TFontStyles captionStyle,
               const TButtonArray& buttons, const QString& option, int buttonWidth, int preSelection,
               const QString& defaultButton);
  // The result for the current state (what Execute returns after the dialog closed).
  int Result() const;

  QLabel* imgIcon;
  QLabel* stCaption;
  QCheckBox* cbOption;
  TSvgIconList* imlIcons;
  // The buttons of this showing, the cancel button last.
  std::vector<QPushButton*> Buttons;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FreeButtons();

  int Selection = -1;
  int FPreSel = 0;
  bool ActiveScreenReader = false;
  QWidget* FButtonPanel;
};

int ShowSelectDialog(const QString& title, const QString& caption, TMsgDlgType dlgType,
                     TFontStyles captionStyle, const TButtonArray& buttons, const QString& option,
                     int buttonWidth, int preSelection, const QString& defaultButton = {});

} // namespace sv
