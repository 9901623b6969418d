/*
 * Asks a question with a row or more of choice buttons, a closing Cancel button and an optional
 * tick box, and answers with a number. Free functions work out the layout and pack or unpack that
 * number, without needing a window. The dialog's constructor makes the permanent widgets, and
 * Prepare creates the buttons for one question. A click stores its tag in Selection; Execute then
 * combines it with the tick box through Result and deletes the buttons.
 */
#include "dialogs/SelectDlg.h"

#include "dialogs/FormUtils.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/SvGuiUtils.h"
#include "dialogs/SvgIconList.h"
#include "foundation/NumberUtils.h"
#include "platform/GetText.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

#include <algorithm>

namespace sv {

namespace {

// Lengths for 96 ppi that go through Scale before use, except kIconSize, which is used as it is.
constexpr int kDefaultButtonWidth = 105;
constexpr int kTextLeft = 50;
constexpr int kGap = 10;
constexpr int kIconSize = 32;

// At 144 ppi a length of 50 becomes 75.
int Scale(int x, int ppi) {
  return MulDiv(x, ppi, 96);
}

// Counts line feeds, so an empty text is one line and "a\nb" two; lines wrapped by the label are
// not counted.
int CountMessageLines(const QString& text) {
  return static_cast<int>(text.count(QLatin1Char('\n'))) + 1;
}

} // namespace

// The window is as wide as three buttons need or as the text needs, whichever is more. At 96 ppi
// with default buttons it starts at 70 + 3 * 105 = 385, leaving 325 for the text. A text of 200 is
// widened to 325; one of 400 widens the window to 460.
TSelectLayout SelectDialogLayout(int ppi, int buttonWidth96, int textWidth, bool bold, int fontHeight,
                                 int choices) {
  TSelectLayout layout;
  layout.ButtonWidth = Scale(buttonWidth96 == 0 ? kDefaultButtonWidth : buttonWidth96, ppi);
  layout.Width = Scale(70, ppi) + 3 * layout.ButtonWidth;
  const int left = Scale(kTextLeft, ppi);
  const int gap = Scale(kGap, ppi);
  // The width was measured without the bold style, so a quarter is added: 400 counts as 500.
  layout.TextWidth = bold ? MulDiv(textWidth, 5, 4) : textWidth;
  if (layout.Width - left - gap > layout.TextWidth)
    layout.TextWidth = layout.Width - left - gap;
  else
    layout.Width = layout.TextWidth + left + gap;
  layout.ButtonHeight = MulDiv(std::abs(fontHeight), 24, 10);
  layout.RowStep = MulDiv(layout.ButtonHeight, 30, 26);
  // Three buttons and two 5 px gaps end where the text ends: at 96 ppi and width 385 they start at
  // 50, take 325 and leave the right margin of 10.
  layout.ButtonLeft = layout.Width - 3 * layout.ButtonWidth - 4 * Scale(5, ppi);
  layout.ColumnStep = layout.ButtonWidth + 5;
  const int count = choices + 1;
  // Cancel counts as a button. Using count - 1 keeps the last row at one to three buttons, never
  // empty. Four choices give count 5, one full row and last = 2, so the final two buttons go to
  // columns 1 and 2 of row 1.
  const int fullRows = (count - 1) / 3;
  const int last = count - 3 * fullRows;
  for (int i = 0; i < count; ++i) {
    if (i < 3 * fullRows)
      layout.Cells.emplace_back(i % 3, i / 3);
    else
      layout.Cells.emplace_back(3 - last + (i - 3 * fullRows), fullRows);
  }
  return layout;
}

// The tick is added only to a real choice; a negative selection stays as it is, so callers can
// test for cancelling without masking the flag.
int SelectResult(int selection, bool optionTicked) {
  return selection >= 0 && optionTicked ? selection + SelectOptionTicked : selection;
}

// The low byte holds the button index, and -1 means no usable preselection. The index equal to
// choices is Cancel: with two choices, 2 is accepted and 3 gives -1.
int PreSelectedButton(int preSelection, int choices) {
  if (preSelection < 0) return -1;
  const int button = preSelection & 0xFF;
  return button > choices ? -1 : button;
}

// Negative values are ruled out first, because -1 has all bits set and would otherwise tick the
// box.
bool PreSelectionTicks(int preSelection) {
  return preSelection > 0 && (preSelection & SelectOptionTicked) != 0;
}

TSelectDialog::TSelectDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint |
                          Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("SelectDialog"));
  setWindowTitle(QStringLiteral("Dialog"));
  // Prepare uses the dialog type as the index into this list, so the icon order must follow the
  // values of TMsgDlgType.
  imlIcons = new TSvgIconList(kIconSize,
                              {QStringLiteral("warning"), QStringLiteral("error"),
                               QStringLiteral("info-blue"), QStringLiteral("query-green")},
                              this);
  imlIcons->setObjectName(QStringLiteral("imlIcons"));
  LoadIconsFromZip(QStringLiteral("dialogs"), {imlIcons});
  ActiveScreenReader = IsScreenReaderActive();

  imgIcon = new QLabel(this);
  imgIcon->setObjectName(QStringLiteral("imgIcon"));
  imgIcon->setAlignment(Qt::AlignCenter);
  stCaption = new QLabel(this);
  stCaption->setObjectName(QStringLiteral("stCaption"));
  stCaption->setTextFormat(Qt::PlainText);
  stCaption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  cbOption = new QCheckBox(this);
  cbOption->setObjectName(QStringLiteral("cbOption"));
  FButtonPanel = new QWidget(this);
  FButtonPanel->setObjectName(QStringLiteral("panButtons"));
  new QGridLayout(FButtonPanel);

  auto* grid = new QGridLayout(this);
  // Ties the window to the layout's size hint, so it follows the content and the user cannot
  // resize it.
  grid->setSizeConstraint(QLayout::SetFixedSize);
  grid->addWidget(imgIcon, 0, 0, Qt::AlignTop);
  grid->addWidget(stCaption, 0, 1);
  grid->addWidget(cbOption, 1, 1);
  grid->addWidget(FButtonPanel, 2, 0, 1, 2);
}

// Can be called again for another question, since it first removes the buttons of the last one.
// Selection is reset at the end, before the dialog runs.
void TSelectDialog::Prepare(const QString& title, const QString& caption, TMsgDlgType dlgType,
                            TFontStyles captionStyle, const TButtonArray& buttons, const QString& option,
                            int buttonWidth, int preSelection, const QString& defaultButton) {
  FreeButtons();
  // An empty title is replaced by the standard one for the type, and types other than the three
  // named get the confirmation title. With mtCustom it stays empty.
  setWindowTitle(title.isEmpty() && dlgType != mtCustom
                     ? MessageTitle(dlgType == mtWarning       ? mdtWarning
                                    : dlgType == mtError       ? mdtError
                                    : dlgType == mtInformation ? mdtInformation
                                                               : mdtConfirm)
                     : title);
  FPreSel = preSelection;
  QFont font = stCaption->font();
  ApplyFontStyles(font, captionStyle);
  stCaption->setFont(font);
  QString message = caption;
  message.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  stCaption->setText(message);
  imgIcon->setVisible(dlgType != mtCustom);
  if (dlgType != mtCustom) imgIcon->setPixmap(imlIcons->Icon(dlgType).pixmap(kIconSize, kIconSize));

  const int ppi = FormPpi(this);
  const QFontMetrics metrics(this->font());
  const QFontMetrics captionMetrics(font);
  // The width is taken in the dialog's own font, with bold allowed for in SelectDialogLayout; the
  // height is taken in the caption's font.
  const TSelectLayout lay =
      SelectDialogLayout(ppi, buttonWidth, GetMaxLineWidth(caption, metrics), (captionStyle & fsBold) != 0,
                         captionMetrics.height(), static_cast<int>(buttons.size()));
  const int left = Scale(kTextLeft, ppi);
  const int gap = Scale(kGap, ppi);
  auto* grid = static_cast<QGridLayout*>(layout());
  grid->setContentsMargins(0, gap, gap, Scale(5, ppi));
  grid->setHorizontalSpacing(0);
  grid->setVerticalSpacing(gap / 2);
  grid->setColumnMinimumWidth(0, left);
  stCaption->setFixedWidth(lay.TextWidth);
  // Leaves 1.2 font heights per line: two lines of height 20 need 10 + 2 * 24 = 58 at 96 ppi.
  stCaption->setMinimumHeight(gap + CountMessageLines(message) * MulDiv(captionMetrics.height(), 12, 10));
  // A label normally takes no focus; with a screen reader it becomes a tab stop so that the
  // message can be reached.
  stCaption->setFocusPolicy(ActiveScreenReader ? Qt::TabFocus : Qt::NoFocus);

  cbOption->setChecked(false);
  cbOption->setVisible(!option.isEmpty());
  if (!option.isEmpty()) {
    cbOption->setText(option);
    cbOption->setChecked(PreSelectionTicks(preSelection));
  }

  // The buttons: columns of equal width, 5 px apart, the last row ending at the right.
  auto* buttonGrid = static_cast<QGridLayout*>(FButtonPanel->layout());
  buttonGrid->setContentsMargins(lay.ButtonLeft, 0, 0, 0);
  buttonGrid->setHorizontalSpacing(5);
  buttonGrid->setVerticalSpacing(lay.RowStep - lay.ButtonHeight);
  const int choices = static_cast<int>(buttons.size());
  for (int i = 0; i <= choices; ++i) {
    const bool cancel = i == choices;
    QString text = cancel ? defaultButton : buttons[i];
    if (cancel && text.isEmpty()) text = _d(DialogsTextDomain, "Cancel");
    auto* button = new QPushButton(text, FButtonPanel);
    button->setObjectName(cancel ? QStringLiteral("btCancel") : QStringLiteral("btChoice%1").arg(i));
    button->setFixedSize(lay.ButtonWidth, lay.ButtonHeight);
    // No button becomes the default merely by getting the focus; the default is chosen once,
    // below.
    button->setAutoDefault(false);
    // Cancel answers -1 beside other choices. As the only button it answers 0, which lets Result
    // pass on the tick as well.
    const int tag = cancel ? (choices > 0 ? -1 : 0) : i;
    connect(button, &QPushButton::clicked, this, [this, tag] {
      // Cancel is accepted too: the answer lies in Selection, not in the dialog's return code.
      Selection = tag;
      accept();
    });
    buttonGrid->addWidget(button, lay.Cells[i].y(), lay.Cells[i].x());
    Buttons.push_back(button);
  }
  // Keeps empty columns open. With one choice and Cancel, which sit in columns 1 and 2, column 0
  // still holds its width and the buttons stay at the right.
  for (int c = 0; c < 3; ++c)
    buttonGrid->setColumnMinimumWidth(c, lay.ButtonWidth);

  // Tab order: message (with a screen reader), option box, then the buttons in result order.
  QWidget* previous = ActiveScreenReader ? static_cast<QWidget*>(stCaption) : nullptr;
  if (ActiveScreenReader && !option.isEmpty()) {
    setTabOrder(stCaption, cbOption);
    previous = cbOption;
  }
  for (QPushButton* button : Buttons) {
    if (previous != nullptr) setTabOrder(previous, button);
    previous = button;
  }
  // Without a screen reader the option box comes after the buttons.
  if (!ActiveScreenReader && !option.isEmpty()) setTabOrder(previous, cbOption);

  // Closing by Esc or the title bar sets no tag, so this value makes it count as cancelled.
  Selection = -1;
  // With a screen reader no button takes the focus here, as that would skip the message at the
  // head of the tab order.
  if (!ActiveScreenReader) {
    const int focus = PreSelectedButton(preSelection, choices);
    QPushButton* target = focus < 0 ? Buttons.back() : Buttons[focus];
    target->setDefault(true);
    target->setFocus();
  }
}

// The size is settled before placing. The buttons are deleted only after exec() has returned, when
// no click handler of theirs is still running.
int TSelectDialog::Execute(const QPoint& pos, const QString& title, const QString& caption,
                           TMsgDlgType dlgType, TFontStyles captionStyle, const TButtonArray& buttons,
                           const QString& option, int buttonWidth, int preSelection,
                           const QString& defaultButton) {
  Prepare(title, caption, dlgType, captionStyle, buttons, option, buttonWidth, preSelection, defaultButton);
  adjustSize();
  PlaceForm(this, pos, false);
  exec();
  const int result = Result();
  FreeButtons();
  return result;
}

int TSelectDialog::Result() const {
  // Tests isHidden() because the window is closed by now, and isVisible() would be false even for
  // a box that was shown.
  return SelectResult(Selection, !cbOption->isHidden() && cbOption->isChecked());
}

void TSelectDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FitFormToMonitor(this);
}

// Deleting a button also takes it out of the panel and its grid, so clearing the list drops the
// last pointers to it.
void TSelectDialog::FreeButtons() {
  for (auto it = Buttons.rbegin(); it != Buttons.rend(); ++it)
    delete *it;
  Buttons.clear();
}

int ShowSelectDialog(const QString& title, const QString& caption, TMsgDlgType dlgType,
                     TFontStyles captionStyle, const TButtonArray& buttons, const QString& option,
                     int buttonWidth, int preSelection, const QString& defaultButton) {
  TSelectDialog dialog(QApplication::activeWindow());
  return dialog.Execute(MainFormCenterPos, title, caption, dlgType, captionStyle, buttons, option,
                        buttonWidth, preSelection, defaultButton);
}

} // namespace sv
