/*
 * Builds and runs the modal message box, from plain notices to yes/no/cancel questions and hints
 * that close by themselves. The free functions pack their arguments into a TMessageRequest and end
 * in TShowMsgDialog::Execute, which prepares buttons, icon and timer, sizes and places the form,
 * then blocks in exec() until a button, a key or the timer calls done(). The value given to done()
 * travels back as the result; an empty text shows nothing and gives mrNone. TDialogPrompt passes
 * selection and directory requests on to the other dialogs.
 */
#include "dialogs/ShowMessageDlg.h"

#include "dialogs/FormUtils.h"
#include "dialogs/SelectDlg.h"
#include "dialogs/ShellDirDlg.h"
#include "platform/GetText.h"

#include <QApplication>
#include <QBoxLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <memory>

namespace sv {

namespace {

// The pictures of the two icon lists, in list order.
enum TGlyph { gClose, gCancel, gOk, gError, gRetry };
// Both enums index the name lists passed to the TSvgIconList constructors below, so an entry added
// or moved here must change there too.
enum TIcon { iWarning, iError, iInfo, iQuery };

QString DialogText(const char* Text) {
  return _d(DialogsTextDomain, Text);
}

// Sizes of the form at 96 dpi.
constexpr int kTextLeft = 50;   // left edge of the text
// Also the gap below the text, the allowance added twice to the form's width, and the least text
// height of mdtCustom.
constexpr int kTextTop = 15;    // top edge of the text
constexpr int kIconLeft = 5;    // left edge of the icon
constexpr int kIconTop = 10;    // top edge of the icon
constexpr int kIconSize = 32;   // the icon, drawn at its size
constexpr int kTextRight = 7;   // from the text's right edge to the form's
constexpr int kButtonGap = 3;   // between buttons
constexpr int kButtonRight = 4; // from the last button to the form's right edge
constexpr int kButtonBottom = 5;
constexpr int kButtonHeight = 36;
constexpr int kButtonWidth = 87;
constexpr int kCloseWidth = 112;
constexpr int kGlyphSize = 24;

} // namespace

QString MessageTitle(TMsgDialogType DlgType) {
  switch (NormalizeDlgType(DlgType)) {
  case mdtWarning:
    return DialogText("Warning");
  case mdtError:
  case mdtConfirmError:
  case mdtConfirmRetry:
    return DialogText("Error");
  case mdtInformation:
    return DialogText("Information");
  case mdtConfirm:
  case mdtConfirmCancel:
  case mdtConfirmYesNo:
    return DialogText("Confirm");
  case mdtCustom:
    return {};
  }
  return {};
}

// Milliseconds. A Delay in seconds wins; 0 derives the time from the text's length, so 20
// characters stay 20 * 120 + 2000 = 4400 ms.
int MessageTimerInterval(const QString& Text, int Delay) {
  return Delay != 0 ? Delay * 1000 : static_cast<int>(Text.size()) * 120 + 2000;
}

TShowMsgDialog::TShowMsgDialog(QWidget* Parent)
    : QDialog(Parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
  setObjectName(QStringLiteral("ShowMsgDialog"));
  imlGlyphs = new TSvgIconList(kGlyphSize,
                               {QStringLiteral("close"), QStringLiteral("cancel"), QStringLiteral("ok"),
                                QStringLiteral("error"), QStringLiteral("arrow-rev-green")},
                               this);
  imlGlyphs->setObjectName(QStringLiteral("imlGlyphs"));
  imlIcons = new TSvgIconList(kIconSize,
                              {QStringLiteral("warning"), QStringLiteral("error"),
                               QStringLiteral("info-blue"), QStringLiteral("query-green")},
                              this);
  imlIcons->setObjectName(QStringLiteral("imlIcons"));
  LoadIconsFromZip(QStringLiteral("dialogs"), {imlGlyphs, imlIcons});

  imgIcon = new QLabel(this);
  imgIcon->setObjectName(QStringLiteral("imgIcon"));
  stInfo = new QLabel(this);
  stInfo->setObjectName(QStringLiteral("stInfo"));
  // Messages are shown literally: under QLabel's automatic detection, text that looks like markup
  // would be rendered and no longer match the size measured for it.
  stInfo->setTextFormat(Qt::PlainText);
  stInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  stInfo->setFocusPolicy(Qt::StrongFocus);
  stInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
  btLeft = new TKtButton(this);
  btLeft->setObjectName(QStringLiteral("btLeft"));
  btCenter = new TKtButton(this);
  btCenter->setObjectName(QStringLiteral("btCenter"));
  btClose = new TKtButton(this);
  btClose->setObjectName(QStringLiteral("btClose"));
  for (TKtButton* button : {btLeft, btCenter, btClose}) {
    button->SetLayout(blGlyphLeft);
    button->SetWordWrap(true);
    button->SetImages(imlGlyphs);
    // The result is read at the click, not at connect time, so Prepare can give a button a new
    // meaning without connecting it again.
    connect(button, &QPushButton::clicked, this, [this, button] { done(button->ModalResult()); });
  }
  Timer = new QTimer(this);
  Timer->setObjectName(QStringLiteral("Timer"));
  Timer->setSingleShot(true);
  // Only a starting value: whenever the timer is to run, Prepare sets the interval first.
  Timer->setInterval(5000);
  connect(Timer, &QTimer::timeout, this, &TShowMsgDialog::TimerTimer);

  // Key preview: the form sees every key of its controls first.
  for (QWidget* child : {static_cast<QWidget*>(stInfo), static_cast<QWidget*>(btLeft),
                         static_cast<QWidget*>(btCenter), static_cast<QWidget*>(btClose)})
    child->installEventFilter(this);

  QHBoxLayout* top = IconTextRow(this, imgIcon, stInfo, kIconLeft, kIconTop, kTextLeft, kTextTop, kTextRight);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(ScaleToFormPpi(kButtonGap, this));
  buttons->setContentsMargins(0, 0, ScaleToFormPpi(kButtonRight, this), ScaleToFormPpi(kButtonBottom, this));
  buttons->addStretch();
  buttons->addWidget(btLeft);
  buttons->addWidget(btCenter);
  buttons->addWidget(btClose);

  auto* form = new QVBoxLayout(this);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(0);
  form->addLayout(top);
  // From the text's bottom to the buttons: the distance of the text from the form's top.
  form->addSpacing(ScaleToFormPpi(kTextTop, this) - ScaleToFormPpi(kButtonBottom, this));
  form->addLayout(buttons);
  // The form follows its layout's size hint and cannot be resized by the user; SizeToMessage
  // therefore only has to fix the sizes of the children.
  form->setSizeConstraint(QLayout::SetFixedSize);
}

void TShowMsgDialog::SetButton(TKtButton* Button, const char* Caption, int Glyph, int Result, bool Default) {
  Button->setText(DialogText(Caption));
  Button->SetImageIndex(Glyph);
  Button->SetModalResult(Result);
  Button->setDefault(Default);
  Button->setVisible(true);
}

// Resets visibility, defaults and icon before the switch, so nothing of an earlier request stays
// behind; the switch then sets only what its type needs.
void TShowMsgDialog::Prepare(const TMessageRequest& Request) {
  // Sizes are measured with the style and fonts the form will be shown with.
  ensurePolished();
  const TMsgDialogType type = NormalizeDlgType(Request.DlgType);
  const TMsgDlgBtn def = Request.DefaultButton;
  btLeft->setVisible(false);
  btCenter->setVisible(false);
  for (TKtButton* button : {btLeft, btCenter, btClose})
    button->setDefault(false);
  btClose->setVisible(true);
  btClose->SetModalResult(mrCancel);

  FIconIndex = -1;
  switch (type) {
  case mdtInformation:
  case mdtWarning:
  case mdtError:
    // A notice has a single button, which is the default whatever Request.DefaultButton says.
    FIconIndex = type == mdtInformation ? iInfo : type == mdtWarning ? iWarning : iError;
    // The close glyph is a red cross: news of a success closes with the tick instead.
    SetButton(btClose, "&Close", type == mdtInformation ? gOk : gClose, mrCancel, true);
    break;
  case mdtConfirm:
    FIconIndex = iQuery;
    SetButton(btCenter, "&Yes", gOk, mrYes, def == mbYes);
    SetButton(btClose, "&No", gError, mrNo, def == mbNo);
    break;
  // Yes returns mrOk here, not mrYes as in the other questions, so callers must test for that
  // value.
  case mdtConfirmError:
    FIconIndex = iError;
    SetButton(btCenter, "&Yes", gOk, mrOk, def == mbYes);
    SetButton(btClose, "Cancel", gCancel, mrCancel, def == mbCancel);
    break;
  case mdtConfirmRetry:
    FIconIndex = iError;
    SetButton(btCenter, "&Retry", gRetry, mrRetry, def == mbRetry);
    SetButton(btClose, "Cancel", gCancel, mrCancel, def == mbCancel);
    break;
  case mdtConfirmCancel:
    FIconIndex = iQuery;
    SetButton(btCenter, "&Yes", gOk, mrYes, def == mbYes);
    SetButton(btClose, "Cancel", gCancel, mrCancel, def == mbCancel);
    break;
  // The only type with three buttons: No moves to the centre, and SizeToMessage adds the left
  // button's width for just this type.
  case mdtConfirmYesNo:
    FIconIndex = iQuery;
    SetButton(btLeft, "&Yes", gOk, mrYes, def == mbYes);
    SetButton(btCenter, "&No", gError, mrNo, def == mbNo);
    SetButton(btClose, "Cancel", gCancel, mrCancel, def == mbCancel);
    break;
  // A hint without icon or buttons; it goes away by a key, the timer or the window's close box.
  case mdtCustom:
    btClose->setVisible(false);
    break;
  }
  imgIcon->setVisible(FIconIndex >= 0);
  UpdatePictures();

  // FRunTimer makes showEvent start the timer and lets any key close the form. A custom hint is
  // always timed, by its text length when Delay is 0; other types only with a positive Delay, so
  // an error with Delay 3 closes after 3000 ms.
  FRunTimer = type == mdtCustom || Request.Delay > 0;
  setWindowTitle(Request.Title.isEmpty() ? MessageTitle(type) : Request.Title);
  if (FRunTimer) Timer->setInterval(MessageTimerInterval(Request.Text, Request.Delay));
  // SizeToMessage reads both fields, so they must be set before it is called.
  FCaption = Request.Text;
  FDlgType = type;
  SizeToMessage();
  stInfo->setFocus();
}

// The pixmap is fixed to the size, pixel ratio and text colour of the moment, which is why a
// change of screen or palette has to come through here again.
void TShowMsgDialog::UpdatePictures() {
  const int size = ScaleToFormPpi(kIconSize, this);
  if (FIconIndex >= 0)
    imgIcon->setPixmap(
        imlIcons->Pixmap(FIconIndex, size, devicePixelRatioF(), palette().color(QPalette::WindowText)));
  imgIcon->setFixedSize(size, size);
}

void TShowMsgDialog::SizeToMessage() {
  const int buttonHeight = ScaleToFormPpi(kButtonHeight, this);
  for (TKtButton* button : {btLeft, btCenter})
    button->setFixedSize(std::max(ScaleToFormPpi(kButtonWidth, this), button->sizeHint().width()),
                         buttonHeight);
  btClose->setFixedSize(std::max(ScaleToFormPpi(kCloseWidth, this), btClose->sizeHint().width()),
                        buttonHeight);

  // The buttons' width counts whether they are shown or not (only the left one just when it is shown).
  int buttonWidth = btCenter->width() + btClose->width();
  if (FDlgType == mdtConfirmYesNo) buttonWidth += btLeft->width();
  // A text shorter than the icon still takes the icon's height.
  const int minTextHeight = FDlgType == mdtCustom ? ScaleToFormPpi(kTextTop, this) : imgIcon->height();
  const int textTop = ScaleToFormPpi(kTextTop, this);
  const int textLeft = ScaleToFormPpi(kTextLeft, this);
  const int textRight = ScaleToFormPpi(kTextRight, this);

  const QString shown = ShownTextLines(FCaption).join(u'\n');
  QSize text = GetTextExtent(FCaption, stInfo->font());
  // A line wider than the work area allows is broken into lines at word boundaries, so that no part of the
  // message lies beyond the screen.
  const QScreen* screen = DefaultMonitorScreen(FPlacement ? FPlacement->Monitor : dmActiveForm, this);
  // Stays 0 until the window has a frame, as in the first call from Prepare.
  const int frame = std::max(0, frameGeometry().width() - geometry().width());
  const int widest = screen->availableGeometry().width() - 2 * ScaleToFormPpi(WorkAreaDistance, this) -
                     frame - 2 * textTop - textLeft;
  // The second test turns wrapping off when the margins alone use up the work area and no usable
  // width is left.
  const bool wrap = text.width() > widest && widest > 0;
  int formWidth = std::max(wrap ? widest : text.width(), buttonWidth) + 2 * textTop + textLeft;
  // At 96 dpi, a 300 wide text over two buttons of 87 and 112 gives a form of max(300, 199) + 30 +
  // 50 = 380 and a label of 380 - 50 - 7 = 323.
  const int infoWidth = formWidth - textLeft - textRight;
  if (wrap)
    text.setHeight(stInfo->fontMetrics()
                       .boundingRect(QRect(0, 0, infoWidth, 1000000), Qt::TextWordWrap | Qt::AlignLeft, shown)
                       .height());
  stInfo->setWordWrap(wrap);
  stInfo->setText(shown);
  stInfo->setFixedSize(infoWidth, std::max(text.height(), minTextHeight));
  // Applies the new fixed sizes at once, so that the form has its final size when Execute places
  // it.
  layout()->activate();
  adjustSize();
}

int TShowMsgDialog::Execute(const TMessageRequest& Request) {
  if (Request.Text.isEmpty()) return mrNone;
  // Kept while the dialog runs: SizeToMessage takes the monitor from it and showEvent the
  // position. It must be set before Prepare, which already measures.
  FPlacement = Request;
  Prepare(Request);
  PlaceForm(this, Request.Pos, false, Request.Monitor);
  const int result = exec();
  // A button or key may have closed the form with the timer still running; its timeout must not
  // call done() afterwards.
  Timer->stop();
  FPlacement.reset();
  return result;
}

// Running out of time counts as Cancel, so a timed question is never taken as agreed.
void TShowMsgDialog::TimerTimer() {
  done(mrCancel);
}

void TShowMsgDialog::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // The native window exists only once the form is being shown, and a form can be shown
  // repeatedly; the flag keeps the handler from being connected twice.
  if (windowHandle() != nullptr && !FScreenLinked) {
    // On a monitor of another density the pictures are drawn again and the form sized anew.
    connect(windowHandle(), &QWindow::screenChanged, this, [this] {
      UpdatePictures();
      SizeToMessage();
    });
    FScreenLinked = true;
  }
  if (FRunTimer)
    Timer->start();
  else
    Timer->stop();
  // The window frame is known only now: place the whole window again.
  if (FPlacement)
    PlaceForm(this, FPlacement->Pos, false, FPlacement->Monitor);
  else
    FitFormToMonitor(this);
}

// The icon is drawn with the palette's text colour and would keep the old one.
void TShowMsgDialog::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::PaletteChange) UpdatePictures();
  QDialog::changeEvent(Event);
}

// True means the key is used up. On a timed form every key closes with mrCancel, even Enter on a
// default button; otherwise only F11 does.
bool TShowMsgDialog::FormKeyDown(QKeyEvent* Event) {
  if (FRunTimer || Event->key() == Qt::Key_F11) {
    done(mrCancel);
    return true;
  }
  return false;
}

// Runs before the child handles the key, so on a timed form Space cannot click the focused button.
// Keys not used up go on to the child as usual.
bool TShowMsgDialog::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::KeyPress && FormKeyDown(static_cast<QKeyEvent*>(Event))) return true;
  return QDialog::eventFilter(Watched, Event);
}

void TShowMsgDialog::keyPressEvent(QKeyEvent* Event) {
  if (FormKeyDown(Event)) return;
  switch (Event->key()) {
  case Qt::Key_Return:
  case Qt::Key_Enter: {
    // The focused button, else the default one; with neither Enter does nothing.
    auto* focused = qobject_cast<TKtButton*>(focusWidget());
    if (focused != nullptr && focused->isVisible()) {
      focused->click();
      return;
    }
    for (TKtButton* button : {btLeft, btCenter, btClose})
      if (button->isVisible() && button->isDefault()) {
        button->click();
        return;
      }
    return;
  }
  // Escape acts as a click on btClose, so its result depends on the type: mrNo for mdtConfirm,
  // mrCancel for mdtConfirmYesNo.
  case Qt::Key_Escape:
    if (btClose->isVisible())
      btClose->click();
    else
      done(mrCancel);
    return;
  default:
    // Goes past QDialog's handler, whose own rules for Enter and the cancel keys would compete
    // with those above.
    QWidget::keyPressEvent(Event);
  }
}

// QDialog comes here when the window is closed by its title bar, and would end with Rejected;
// callers get mrCancel instead, even for mdtConfirm, where Escape gives mrNo.
void TShowMsgDialog::reject() {
  done(mrCancel);
}

int ShowMessageDialog(const TMessageRequest& Request) {
  // Execute tests this too; testing here saves building the form and loading its icons.
  if (Request.Text.isEmpty()) return mrNone;
  const auto dialog = std::make_unique<TShowMsgDialog>();
  return dialog->Execute(Request);
}

int ShowMessageDialog(const QPoint& APos, const QString& AText, int Delay, TMsgDialogType DlgType,
                      TMsgDlgBtn DefaultButton, TDefaultMonitor AMonitor, const QString& ATitle) {
  // Designated initializers must keep the order in which TMessageRequest declares its fields, or
  // this does not compile.
  return ShowMessageDialog({.Text = AText,
                            .DlgType = DlgType,
                            .Title = ATitle,
                            .Delay = Delay,
                            .DefaultButton = DefaultButton,
                            .Pos = APos,
                            .Monitor = AMonitor});
}

// The mbYes passed here matters only to types that have a Yes button.
int MessageDialog(const QString& AText, TMsgDialogType DlgType, const QString& ATitle) {
  return ShowMessageDialog(MainFormCenterPos, AText, 0, DlgType, mbYes, dmActiveForm, ATitle);
}

int ErrorDialog(const QString& AText, int Delay, const QString& ATitle) {
  return ShowMessageDialog(MainFormCenterPos, AText, Delay, mdtError, mbYes, dmActiveForm, ATitle);
}

int ErrorDialog(const QPoint& APos, const QString& AText, TDefaultMonitor AMonitor, const QString& ATitle) {
  return ShowMessageDialog(APos, AText, 0, mdtError, mbCancel, AMonitor, ATitle);
}

int InfoDialog(const QString& AText, int Delay, const QString& ATitle) {
  return ShowMessageDialog(MainFormCenterPos, AText, Delay, mdtInformation, mbYes, dmActiveForm, ATitle);
}

int InfoDialog(const QPoint& APos, const QString& AText, TDefaultMonitor AMonitor, const QString& ATitle) {
  return ShowMessageDialog(APos, AText, 0, mdtInformation, mbCancel, AMonitor, ATitle);
}

// True only for Yes: No, Escape, the close box and an empty text all give false.
bool ConfirmDialog(const QString& AText, const QString& ATitle) {
  return ShowMessageDialog(MainFormCenterPos, AText, 0, mdtConfirm, mbYes, dmActiveForm, ATitle) == mrYes;
}

// Here the caller picks the default; with mbNo, Enter declines unless another button has the
// focus.
bool ConfirmDialog(const QPoint& APos, const QString& AText, TMsgDlgBtn ADefaultButton,
                   TDefaultMonitor AMonitor, const QString& ATitle) {
  return ShowMessageDialog(APos, AText, 0, mdtConfirm, ADefaultButton, AMonitor, ATitle) == mrYes;
}

bool ConfirmRetryDialog(const QString& AText, const QString& ATitle) {
  return ShowMessageDialog(MainFormCenterPos, AText, 0, mdtConfirmRetry, mbYes, dmActiveForm, ATitle) ==
         mrRetry;
}

// Qt's offscreen and minimal platforms put nothing on a screen, so nobody could answer a modal
// dialog there.
bool MessageWindowsAreSeen() {
  const QString platform = QGuiApplication::platformName();
  return platform != u"offscreen" && platform != u"minimal";
}

// Shows the focused control's tooltip as a timed hint: 50 characters stay 50 * 120 + 2000 = 8000
// ms. Without a form, a focused control or a tooltip the result is mrNone and nothing appears.
int ShowFocusedHint(const QWidget* Form) {
  const QWidget* focused = Form != nullptr ? Form->focusWidget() : nullptr;
  return focused != nullptr ? MessageDialog(focused->toolTip(), mdtCustom) : mrNone;
}

namespace {

// The types left to the default branch are all questions.
TMsgDlgType SelectIcon(TMsgDialogType DlgType) {
  switch (NormalizeDlgType(DlgType)) {
  case mdtInformation:
    return mtInformation;
  case mdtWarning:
    return mtWarning;
  case mdtError:
  case mdtConfirmError:
    return mtError;
  case mdtCustom:
    return mtCustom;
  default:
    return mtConfirmation;
  }
}

} // namespace

int TDialogPrompt::Select(const TSelectRequest& Request) {
  // The active window becomes the parent, which keeps the dialog above it; it is null when no
  // window of the application is active.
  TSelectDialog dialog(QApplication::activeWindow());
  return dialog.Execute(Request.Pos, Request.Title, Request.Caption, SelectIcon(Request.DlgType), 0,
                        Request.Buttons, Request.Option, 0, Request.PreSelection, {});
}

bool TDialogPrompt::ChooseDir(const TDirRequest& Request, QString& Dir) {
  return ChooseDirectory(Request.Title, Request.Hidden, Request.FileView, Request.HomeDir, Dir,
                         Request.AllowNew);
}

} // namespace sv
