/*
 * Builds, sizes, places and runs the modal info window. ShowTrayInfo brings a window that is
 * already open to the front, or works out an anchor and calls ShowInfoDialog, whose dialog lives
 * on the stack until its event loop ends. Execute runs Prepare first, because Place needs the size
 * fixed there, and showEvent then places the window a second time. While exec runs, ShowInfoStatus
 * finds the visible dialog through OpenInfoDialog and renews its labels. InfoDialogSize does the
 * size arithmetic on plain numbers, apart from the widgets.
 */
#include "watchdog/InfoDlg.h"

#include "dialogs/FormUtils.h"
#include "foundation/WinUtils.h"
#include "platform/GetText.h"
#include "watchdog/WinShell.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCursor>
#include <QFontInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>

#include <algorithm>
#include <cstdlib>

namespace sv {

namespace {

// Indexes into imlGlyphs, so the order must match the names given to that list in the constructor:
// gOpen is 1 and draws "list-edit", gList is 2 and draws "doc-view".
enum TGlyph { gClose, gOpen, gList, gStart };

// Sizes at 96 dpi.
constexpr int kDesignWidth = 380; // the client width at design
constexpr int kIconLeft = 10;
constexpr int kIconTop = 12;
constexpr int kIconSize = 32;
constexpr int kInfoLeft = 54; // left edge of the text
constexpr int kInfoTop = 12;  // top edge of the text
constexpr int kButtonHeight = 36;
constexpr int kButtonGap = 4;
constexpr int kBottomMargin = 6;
constexpr int kGlyphSize = 24;

} // namespace

// Example at 96 ppi with 3 lines of a 12 pixel font: e = 10 and f = 14, so the text is 10 + 3 x 14
// = 52 high. With InfoTop 12 and BottomHeight 46 the window is 15 + 46 + 12 + 52 = 125 high, or
// 163 with the status lines. A widest line of 300 at InfoLeft 54 needs 300 + 54 + 20 = 374, so a
// DefaultWidth of 380 wins.
TInfoSize InfoDialogSize(const TInfoSizeInput& In) {
  const int e = MulDiv(10, In.Ppi, 96);
  // The absolute value lets a font height given as a negative number count the same as a positive
  // one.
  const int f = MulDiv(std::abs(In.FontPixels), 12, 10);
  TInfoSize size;
  size.InfoHeight = e + std::max(In.Lines, 0) * f;
  int height = MulDiv(15, In.Ppi, 96) + In.BottomHeight + In.InfoTop + size.InfoHeight;
  if (In.ShowStat) height += 2 * f + e;
  size.Client = QSize(std::max(In.DefaultWidth, In.WidestLine + In.InfoLeft + 2 * e), height);
  return size;
}

// Creates every widget once; texts, visibility and the final size depend on the call and are left
// to Prepare. The children are owned through their Qt parents, so nothing is deleted by hand.
TShowInfoDialog::TShowInfoDialog(QWidget* Parent)
    : QDialog(Parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
  setObjectName(QStringLiteral("ShowInfoDialog"));
  imlIcons = new TSvgIconList(kIconSize, {QStringLiteral("info-blue")}, this);
  imlIcons->setObjectName(QStringLiteral("imlIcons"));
  imlGlyphs = new TSvgIconList(kGlyphSize,
                               {QStringLiteral("close"), QStringLiteral("list-edit"),
                                QStringLiteral("doc-view"), QStringLiteral("refresh")},
                               this);
  imlGlyphs->setObjectName(QStringLiteral("imlGlyphs"));
  LoadIconsFromZip(QStringLiteral("dialogs"), {imlGlyphs, imlIcons});

  pnTop = new QFrame(this);
  pnTop->setObjectName(QStringLiteral("pnTop"));
  pnTop->setAutoFillBackground(true);
  pnTop->setBackgroundRole(QPalette::Base);
  pnTop->setForegroundRole(QPalette::Text);
  imInfo = new QLabel(pnTop);
  imInfo->setObjectName(QStringLiteral("imInfo"));
  laInfo = new QLabel(pnTop);
  laInfo->setObjectName(QStringLiteral("laInfo"));
  // Plain text keeps Qt from reading a directory name with angle brackets or the like as markup.
  laInfo->setTextFormat(Qt::PlainText);
  laInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  laInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
  laStatus = new QLabel(pnTop);
  laStatus->setObjectName(QStringLiteral("laStatus"));
  laFiles = new QLabel(pnTop);
  laFiles->setObjectName(QStringLiteral("laFiles"));
  for (QLabel* label : {laStatus, laFiles}) {
    label->setTextFormat(Qt::PlainText);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
  }

  pnBottom = new QFrame(this);
  pnBottom->setObjectName(QStringLiteral("pnBottom"));
  btShowList = new TKtButton(pnBottom);
  btShowList->setObjectName(QStringLiteral("btShowList"));
  btShowList->setToolTip(_("Show files"));
  btShowList->SetImageIndex(gList);
  btStart = new TKtButton(pnBottom);
  btStart->setObjectName(QStringLiteral("btStart"));
  btStart->setToolTip(_("Start immediate backup"));
  btStart->SetImageIndex(gStart);
  btStart->SetModalResult(mrStartBackup);
  btOpen = new TKtButton(pnBottom);
  btOpen->setObjectName(QStringLiteral("btOpen"));
  btOpen->SetImageIndex(gOpen);
  btOpen->SetModalResult(mrYes);
  btClose = new TKtButton(_("&Close"), pnBottom);
  btClose->setObjectName(QStringLiteral("btClose"));
  btClose->SetImageIndex(gClose);
  btClose->SetModalResult(mrCancel);
  btClose->setDefault(true);
  for (TKtButton* button : {btShowList, btStart, btOpen, btClose}) {
    button->SetImages(imlGlyphs);
    button->SetLayout(blGlyphLeft);
  }
  // These three end exec with their own modal result. btShowList is left out because the window
  // stays open while the list is shown.
  for (TKtButton* button : {btStart, btOpen, btClose})
    connect(button, &QPushButton::clicked, this, [this, button] { done(button->ModalResult()); });
  connect(btShowList, &QPushButton::clicked, this, &TShowInfoDialog::ShowFileList);

  // One list window serves all clicks and is refilled by ShowFileList. Sorting is off so that the
  // files stay in the order the handler gives.
  FileListDlg = new TListSelectDialog(this);
  FileListDlg->setObjectName(QStringLiteral("FileListDlg"));
  FileListDlg->SetBakColor(QApplication::palette().color(QPalette::ToolTipBase));
  FileListDlg->SetSorted(false);
  FileListDlg->setWindowTitle(_("Pending files"));

  // Top: the icon in a column of its own, the text and the status lines beside it.
  auto* iconColumn = new QVBoxLayout;
  iconColumn->setContentsMargins(0, 0, 0, 0);
  iconColumn->addWidget(imInfo, 0, Qt::AlignLeft | Qt::AlignTop);
  iconColumn->addStretch();
  auto* textColumn = new QVBoxLayout;
  // The top margin of pnTop already holds kIconTop, so only the difference is added here; it is 0
  // as long as both constants are 12.
  textColumn->setContentsMargins(0, ScaleToFormPpi(kInfoTop - kIconTop, this), 0, 0);
  textColumn->setSpacing(0);
  textColumn->addWidget(laInfo);
  textColumn->addWidget(laStatus);
  textColumn->addWidget(laFiles);
  textColumn->addStretch();
  auto* top = new QHBoxLayout(pnTop);
  top->setContentsMargins(ScaleToFormPpi(kIconLeft, this), ScaleToFormPpi(kIconTop, this), 0, 0);
  // The gap between icon and text is what remains of the text's left edge: 54 - 10 - 32 = 12
  // before scaling.
  top->setSpacing(ScaleToFormPpi(kInfoLeft - kIconLeft - kIconSize, this));
  top->addLayout(iconColumn);
  top->addLayout(textColumn, 1);

  auto* buttons = new QHBoxLayout(pnBottom);
  const int gap = ScaleToFormPpi(kButtonGap, this);
  buttons->setContentsMargins(gap, gap, gap, ScaleToFormPpi(kBottomMargin, this));
  buttons->setSpacing(gap);
  buttons->addWidget(btShowList);
  buttons->addWidget(btStart);
  buttons->addStretch();
  buttons->addWidget(btOpen);
  buttons->addWidget(btClose);

  auto* form = new QVBoxLayout(this);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(0);
  // The stretch gives spare height to the text panel, so the button row keeps its own height.
  form->addWidget(pnTop, 1);
  form->addWidget(pnBottom);

  DefaultWidth = ScaleToFormPpi(kDesignWidth, this);
  // Comes last because it needs the icon lists and all four buttons.
  UpdatePictures();
}

// Sizes the buttons and draws the icon in the palette's text colour; changeEvent calls it again
// when the palette changes. At 96 dpi the two glyph-only buttons are 36 + 8 = 44 wide and 36 high.
void TShowInfoDialog::UpdatePictures() {
  const int size = ScaleToFormPpi(kIconSize, this);
  imInfo->setPixmap(imlIcons->Pixmap(0, size, devicePixelRatioF(), palette().color(QPalette::Text)));
  imInfo->setFixedSize(size, size);
  const int height = ScaleToFormPpi(kButtonHeight, this);
  for (TKtButton* button : {btShowList, btStart})
    button->setFixedSize(height + ScaleToFormPpi(8, this), height);
  for (TKtButton* button : {btOpen, btClose})
    button->setFixedHeight(height);
}

void TShowInfoDialog::Prepare(const QString& Titel, const QString& InfoText, const QString& ButtonText,
                              bool AShowDesktopBtn, bool AShowStat, const TGetStrings& GetFileList) {
  // Lets the style settle the fonts before the text is measured below.
  ensurePolished();
  setWindowTitle(Titel);
  const QStringList lines = ShownTextLines(InfoText);
  const int fontPixels = QFontInfo(laInfo->font()).pixelSize();
  btOpen->setText(ButtonText);
  btOpen->setVisible(AShowDesktopBtn);
  // An empty handler converts to false, which hides both the list and the backup button.
  btShowList->setVisible(static_cast<bool>(GetFileList));
  btStart->setVisible(static_cast<bool>(GetFileList));
  FGetFileList = GetFileList;
  // Redoes the button row at once, so that the size hints read below count the new caption and
  // only the buttons now visible.
  pnBottom->layout()->activate();
  const TInfoSize size = InfoDialogSize({.Lines = static_cast<int>(lines.size()),
                                         .WidestLine = GetMaxLineWidth(InfoText, laInfo->fontMetrics()),
                                         .Ppi = FormPpi(this),
                                         .FontPixels = fontPixels,
                                         .InfoLeft = ScaleToFormPpi(kInfoLeft, this),
                                         .InfoTop = ScaleToFormPpi(kInfoTop, this),
                                         .BottomHeight = pnBottom->sizeHint().height(),
                                         .DefaultWidth = DefaultWidth,
                                         .ShowStat = AShowStat});
  laInfo->setText(lines.join(u'\n'));
  laInfo->setFixedHeight(size.InfoHeight);
  // The status lines appear with the first ShowStatus.
  laStatus->setVisible(false);
  laFiles->setVisible(false);
  // The same line height as f in InfoDialogSize, so the two labels fill exactly the 2f reserved
  // there. Change both together.
  const int lineHeight = MulDiv(fontPixels, 12, 10);
  for (QLabel* label : {laStatus, laFiles}) {
    label->clear();
    label->setFixedHeight(lineHeight);
  }
  // The default button has the focus, so that Enter closes the window.
  btClose->setFocus();
  // Buttons wider than the design width make the window wider too.
  setFixedSize(std::max(size.Client.width(), pnBottom->sizeHint().width()), size.Client.height());
}

// Only when both coordinates are negative is the window centred; a point with one negative
// coordinate is taken as a real position.
void TShowInfoDialog::Place() {
  if (FPos.x() < 0 && FPos.y() < 0) {
    PlaceForm(this, MainFormCenterPos, false);
    return;
  }
  const QRect frame = frameGeometry();
  int left = FPos.x(), top = FPos.y();
  // Turns the bottom-right corner into a top-left one: a 400 x 200 frame with its corner at (1900,
  // 1000) goes to (1500, 800). This must come before the fit to the work area, which is given the
  // top-left corner.
  if (FBottomRight) {
    left -= frame.width();
    top -= frame.height();
  }
  FitToWorkArea(left, top, frame.width(), frame.height());
  move(left, top);
}

// FPos and FBottomRight are stored rather than passed on, because showEvent calls Place again from
// inside exec.
int TShowInfoDialog::Execute(const QString& Titel, const QString& InfoText, const QString& ButtonText,
                             const QPoint& APos, bool ABottomRight, bool AShowDesktopBtn, bool AShowStat,
                             const TGetStrings& GetFileList) {
  Prepare(Titel, InfoText, ButtonText, AShowDesktopBtn, AShowStat, GetFileList);
  FPos = APos;
  FBottomRight = ABottomRight;
  Place();
  const int result = exec();
  FileListDlg->hide();
  return result;
}

// The first call reveals the labels that Prepare hid. The window does not grow, since Prepare has
// fixed its size.
void TShowInfoDialog::ShowStatus(const QString& TimeStatus, const QString& FileStatus) {
  laStatus->setText(TimeStatus);
  laFiles->setText(FileStatus);
  laStatus->setVisible(true);
  laFiles->setVisible(true);
  update();
}

// Asks the handler anew at each click, so the list shows the files pending at that moment.
void TShowInfoDialog::ShowFileList() {
  if (!FGetFileList) return;
  QStringList files;
  FGetFileList(files);
  FileListDlg->Clear();
  for (const QString& file : files)
    FileListDlg->Add(file);
  FileListDlg->ShowList(
      ControlTopRight(btShowList, QPoint(ScaleToFormPpi(5, this), ScaleToFormPpi(-15, this))), 0);
}

// Execute has placed the window before it had a frame. With a bottom-right anchor the frame's
// width and height shift the position, hence the second pass.
void TShowInfoDialog::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // The window frame is known only now: place the whole window again.
  Place();
  activateWindow();
  raise();
}

// The icon's pixmap is drawn in a fixed colour and would keep the old one after a switch of theme.
void TShowInfoDialog::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::PaletteChange) UpdatePictures();
  QDialog::changeEvent(Event);
}

void TShowInfoDialog::keyPressEvent(QKeyEvent* Event) {
  switch (Event->key()) {
  case Qt::Key_Return:
  case Qt::Key_Enter: {
    // The focused button, else the default one (Close).
    auto* focused = qobject_cast<TKtButton*>(focusWidget());
    (focused != nullptr && focused->isVisible() ? focused : btClose)->click();
    return;
  }
  // Goes through the button, so that Escape gives the same modal result as a click on Close.
  case Qt::Key_Escape:
    btClose->click();
    return;
  default:
    QDialog::keyPressEvent(Event);
  }
}

// Searches the application's top-level windows instead of keeping a global pointer. A dialog that
// is built but not yet shown does not count. The caller does not own the result, which is valid
// only until that dialog closes.
TShowInfoDialog* OpenInfoDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<TShowInfoDialog*>(widget); dialog != nullptr && dialog->isVisible())
      return dialog;
  return nullptr;
}

int ShowInfoDialog(const QString& Titel, const QString& InfoText, const QString& ButtonText,
                   const QPoint& APos, bool ABottomRight, bool AShowDesktopBtn, bool AShowStat,
                   const TGetStrings& GetFileList) {
  TShowInfoDialog dialog;
  return dialog.Execute(Titel, InfoText, ButtonText, APos, ABottomRight, AShowDesktopBtn, AShowStat,
                        GetFileList);
}

void ShowInfoStatus(const QString& TimeStatus, const QString& FileStatus) {
  if (TShowInfoDialog* dialog = OpenInfoDialog(); dialog != nullptr)
    dialog->ShowStatus(TimeStatus, FileStatus);
}

// The window's event loop still delivers tray clicks, so a second click can arrive while the first
// call is waiting. It returns mrNone at once, and the first call later gives the real result.
int ShowTrayInfo(const QString& Titel, const QString& DirsText, const TGetStrings& GetFileList) {
  if (TShowInfoDialog* open = OpenInfoDialog(); open != nullptr) {
    open->raise();
    open->activateWindow();
    return mrNone;
  }
  TTaskBarPos bar;
  GetTaskBarPos(bar);
  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  // screenAt gives nullptr when the mouse is on no screen.
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  // Without any screen the anchor is (-1, -1), which Place takes as the request to centre the
  // window.
  const QPoint anchor = screen != nullptr
                            ? TrayInfoAnchor(bar.Edge, screen->availableGeometry(), MonitorPpi(screen))
                            : QPoint(-1, -1);
  return ShowInfoDialog(Titel, DirsText, _("Edit monitoring"), anchor, true, true, true, GetFileList);
}

} // namespace sv
