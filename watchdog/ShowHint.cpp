/*
 * Shows one reusable, non-modal message window that closes on request or after a delay.
 * ShowHintWindow finds or makes the window and calls Execute, which has Prepare set icon, text and
 * timer, measures the result and then places and shows the window. Closing only hides it, so each
 * Prepare must overwrite what the previous hint left behind. Pictures and button are sized before
 * the window, whose size is computed from theirs.
 */
#include "watchdog/ShowHint.h"

#include "dialogs/FormUtils.h"
#include "platform/GetText.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>

#include <algorithm>

namespace sv {

namespace {

// Sizes at 96 dpi.
constexpr int kTextLeft = 50;
constexpr int kTextTop = 15;
constexpr int kIconLeft = 8;
constexpr int kIconTop = 12;
constexpr int kIconSize = 32;
constexpr int kCloseWidth = 112;
constexpr int kButtonHeight = 36;
constexpr int kGlyphSize = 24;

// The icon of a message type: warning, error, information and question, in list order.
int HintIcon(TMsgDialogType Type) {
  // The numbers are positions in imlIcons, so they must follow the order of the names given to it
  // in the constructor; -1 means no icon.
  switch (NormalizeDlgType(Type)) {
  case mdtWarning:
    return 0;
  case mdtError:
  case mdtConfirmError:
  case mdtConfirmRetry:
    return 1;
  case mdtInformation:
    return 2;
  case mdtConfirm:
  case mdtConfirmCancel:
  case mdtConfirmYesNo:
    return 3;
  case mdtCustom:
    return -1;
  }
  return -1;
}

} // namespace

// At 96 ppi, a 200 x 20 text at (50, 15) with a 32 high icon and a 112 x 36 button gives a text
// height of max(20, 15 + 32) = 47, a width of max(200, 112 + 50) + 30 + 50 = 280 and a height of
// 47 + 30 + 36 = 113.
THintSize HintWindowSize(const QSize& TextExtent, int TextLeft, int TextTop, int IconHeight, bool IconShown,
                         const QSize& CloseButton, int Ppi) {
  const int a = MulDiv(10, Ppi, 96);
  THintSize size;
  size.TextHeight = std::max(TextExtent.height(), IconShown ? TextTop + IconHeight : 2 * TextTop);
  size.Client = QSize(std::max(TextExtent.width(), CloseButton.width() + TextLeft) + 2 * TextTop + TextLeft,
                      size.TextHeight + 3 * a + CloseButton.height());
  return size;
}

TfrmShowHint::TfrmShowHint(QWidget* Parent)
    : QDialog(Parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
  setObjectName(QStringLiteral("frmShowHint"));
  setWindowTitle(_("Show text"));
  imlIcons = new TSvgIconList(kIconSize,
                              {QStringLiteral("warning"), QStringLiteral("error"),
                               QStringLiteral("info-blue"), QStringLiteral("query-green")},
                              this);
  imlIcons->setObjectName(QStringLiteral("imlIcons"));
  imlGlyphs = new TSvgIconList(kGlyphSize, {QStringLiteral("close")}, this);
  imlGlyphs->setObjectName(QStringLiteral("imlGlyphs"));
  LoadIconsFromZip(QStringLiteral("dialogs"), {imlGlyphs, imlIcons});

  Timer = new QTimer(this);
  Timer->setObjectName(QStringLiteral("Timer"));
  // Only set up here: Prepare starts it, with its own interval, when a delay is asked for.
  Timer->setSingleShot(true);
  Timer->setInterval(5000);
  connect(Timer, &QTimer::timeout, this, &QDialog::close);

  imgIcon = new QLabel(this);
  imgIcon->setObjectName(QStringLiteral("imgIcon"));
  stInfo = new QLabel(this);
  stInfo->setObjectName(QStringLiteral("stInfo"));
  // Plain text, so that a hint containing markup characters is shown literally.
  stInfo->setTextFormat(Qt::PlainText);
  stInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  stInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
  btClose = new TKtButton(_("&Close"), this);
  btClose->setObjectName(QStringLiteral("btClose"));
  btClose->SetImages(imlGlyphs);
  btClose->SetImageIndex(0);
  btClose->SetLayout(blGlyphLeft);
  btClose->SetModalResult(mrCancel);
  btClose->setDefault(true);
  connect(btClose, &QPushButton::clicked, this, &QDialog::close);

  QHBoxLayout* top = IconTextRow(this, imgIcon, stInfo, kIconLeft, kIconTop, kTextLeft, kTextTop, 0);
  auto* buttons = new QHBoxLayout;
  const int a = ScaleToFormPpi(10, this);
  buttons->setContentsMargins(0, 0, a, a);
  buttons->addStretch();
  buttons->addWidget(btClose);
  auto* form = new QVBoxLayout(this);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(0);
  // The text row takes all the height that the button row leaves.
  form->addLayout(top, 1);
  form->addLayout(buttons);
}

// Sets the sizes that SizeToHint reads. The label keeps its fixed size even without an icon;
// hiding it also hides a picture left by an earlier hint. The button grows beyond its scaled
// minimum when its translated caption needs more room.
void TfrmShowHint::UpdatePictures() {
  const int size = ScaleToFormPpi(kIconSize, this);
  if (FIconIndex >= 0)
    imgIcon->setPixmap(
        imlIcons->Pixmap(FIconIndex, size, devicePixelRatioF(), palette().color(QPalette::WindowText)));
  imgIcon->setFixedSize(size, size);
  imgIcon->setVisible(FIconIndex >= 0);
  btClose->setFixedSize(std::max(ScaleToFormPpi(kCloseWidth, this), btClose->sizeHint().width()),
                        ScaleToFormPpi(kButtonHeight, this));
}

void TfrmShowHint::Prepare(TMsgDialogType HintType, const QString& ATitle, const QString& AHint, int Delay) {
  // Style and font must be settled before anything is measured, as the window may not have been
  // shown yet.
  ensurePolished();
  setWindowTitle(ATitle);
  FHint = AHint;
  FIconIndex = HintIcon(HintType);
  UpdatePictures();
  stInfo->setText(QString(AHint).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  if (Delay > 0) {
    Timer->setInterval(Delay * 1000);
    Timer->start();
  } else {
    // The window is reused: a countdown still running from an earlier hint would close this one
    // too early.
    Timer->stop();
  }
  SizeToHint();
}

void TfrmShowHint::SizeToHint() {
  const int textLeft = ScaleToFormPpi(kTextLeft, this);
  const int textTop = ScaleToFormPpi(kTextTop, this);
  const QSize extent = GetTextExtent(FHint, stInfo->font());
  // The icon index tells whether an icon counts; isVisible() would be false for as long as the
  // window itself is hidden.
  const THintSize size = HintWindowSize(extent, textLeft, textTop, imgIcon->height(), FIconIndex >= 0,
                                        btClose->size(), FormPpi(this));
  stInfo->setFixedSize(extent.width(), size.TextHeight);
  setFixedSize(size.Client);
}

void TfrmShowHint::Execute(const QPoint& APos, TMsgDialogType HintType, const QString& ATitle,
                           const QString& AHint, int Delay) {
  // An empty hint changes nothing: a hint already on the screen stays, with its text and
  // countdown.
  if (AHint.isEmpty()) return;
  Prepare(HintType, ATitle, AHint, Delay);
  // Must be stored before show(), because showEvent places the window by it. When the window is
  // already visible, show() brings no new show event and the PlaceForm call here is what moves it.
  FPos = APos;
  PlaceForm(this, APos, false);
  show();
  raise();
}

void TfrmShowHint::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // The window frame is known only now: place the whole window again, inside the work area.
  PlaceForm(this, FPos, false);
}

void TfrmShowHint::changeEvent(QEvent* Event) {
  // The icon is drawn with the palette's text colour, so it has to be drawn again when the theme
  // changes.
  if (Event->type() == QEvent::PaletteChange) UpdatePictures();
  QDialog::changeEvent(Event);
}

void TfrmShowHint::keyPressEvent(QKeyEvent* Event) {
  // These keys take the same path as a mouse click on the button; other keys keep the dialog's
  // usual handling.
  switch (Event->key()) {
  case Qt::Key_Return:
  case Qt::Key_Enter:
  case Qt::Key_Escape:
    btClose->click();
    return;
  default:
    QDialog::keyPressEvent(Event);
  }
}

TfrmShowHint* HintWindow() {
  // Searching the live widgets instead of keeping a pointer means a destroyed window is simply not
  // found. A dialog with a parent is still a top-level widget, so it is found too; the object name
  // must match the one set in the constructor.
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* form = qobject_cast<TfrmShowHint*>(widget);
        form != nullptr && form->objectName() == u"frmShowHint")
      return form;
  return nullptr;
}

void ShowHintWindow(const QPoint& APos, TMsgDialogType HintType, const QString& ATitle, const QString& AHint,
                    int Delay) {
  // A hint that is still showing is replaced by the new one, not joined by a second window.
  TfrmShowHint* form = HintWindow();
  if (form == nullptr) {
    // Lives until the program ends: with the main form, or else until the event loop ends.
    form = new TfrmShowHint(MainForm());
    if (form->parent() == nullptr)
      QObject::connect(qApp, &QCoreApplication::aboutToQuit, form, &QObject::deleteLater);
  }
  form->Execute(APos, HintType, ATitle, AHint, Delay);
}

} // namespace sv
