/*
 * Shows the codes 0 to 255 in a grid whose row is the high hexadecimal digit and whose column is
 * the low one. The grid's current cell is the only record of the choice: clicks and the value
 * field both move it, and SelectedCode reads it back. The constructor builds the form once, while
 * Prepare refills the grid in the wanted font and resets the choice, so it has to run before each
 * showing. ShowCharTable does all this with a dialog that lives for one call.
 */
#include "dialogs/CharTableDlg.h"

#include "dialogs/FormUtils.h"
#include "dialogs/HintKey.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/GetText.h"

#include <QApplication>
#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTableWidget>

namespace sv {

namespace {
QString DialogText(const char* Text) {
  return _d(DialogsTextDomain, Text);
}
// Both the grid's side and the base of the codes, so that one digit picks the row and one the
// column.
constexpr int kSide = 16;
constexpr int kCellSize = 20; // pixels at 96 dpi
constexpr int kPointSize = 8;

QString HexByte(int Value) {
  // Padded to two digits: 10 gives "0A", 255 gives "FF".
  return QStringLiteral("%1").arg(Value, 2, 16, QLatin1Char('0')).toUpper();
}
} // namespace

int CharCodeFromHex(const QString& Text) {
  // Checked before the conversion because toUInt would also take blanks or a "0x" prefix. Eight
  // digits are the most that fit 32 bits, so the conversion cannot overflow.
  static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{1,8}$"));
  if (!hex.match(Text).hasMatch()) return -1;
  const uint value = Text.toUInt(nullptr, 16);
  // "0041" gives 65, as leading zeros do no harm; "100" is 256 and gives -1.
  return value < kSide * kSide ? static_cast<int>(value) : -1;
}

TCharTableDialog::TCharTableDialog(QWidget* Parent)
    : QDialog(Parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
  setObjectName(QStringLiteral("CharTableDialog"));
  setWindowTitle(DialogText("Character table"));
  imlGlyphs = new TSvgIconList(24, {QStringLiteral("ok"), QStringLiteral("cancel")}, this);
  imlGlyphs->setObjectName(QStringLiteral("imlGlyphs"));
  LoadIconsFromZip(QStringLiteral("dialogs"), {imlGlyphs});

  CharGrid = new QTableWidget(kSide, kSide, this);
  CharGrid->setObjectName(QStringLiteral("CharGrid"));
  CharGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  CharGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  // Tab leaves the grid for the value field instead of walking through 256 cells; the arrow keys
  // still move inside it.
  CharGrid->setTabKeyNavigation(false);
  CharGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  CharGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  CharGrid->setAccessibleName(DialogText("Character table"));
  // Kept so that Prepare can go back to this font when it is called without a font name.
  DefFontName = CharGrid->font().family();
  QStringList labels;
  for (int i = 0; i < kSide; ++i)
    labels << HexByte(i);
  CharGrid->setHorizontalHeaderLabels(labels);
  CharGrid->setVerticalHeaderLabels(labels);
  const int cell = ScaleToFormPpi(kCellSize, this);
  QFont headerFont = CharGrid->font();
  headerFont.setPointSize(kPointSize);
  for (QHeaderView* header : {CharGrid->horizontalHeader(), CharGrid->verticalHeader()}) {
    header->setMinimumSectionSize(cell);
    header->setDefaultSectionSize(cell);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setFont(headerFont);
    header->setSectionsClickable(false);
    header->setHighlightSections(true);
  }
  CharGrid->horizontalHeader()->setFixedHeight(cell);
  CharGrid->verticalHeader()->setFixedWidth(cell);
  const int frame = 2 * CharGrid->frameWidth();
  // Sixteen cells and the header make 17 each way, plus the frame on both sides: with a cell of 20
  // and a frame of 1 that is 342 pixels. The whole table fits, which is why it can do without
  // scroll bars.
  CharGrid->setFixedSize(cell * (kSide + 1) + frame, cell * (kSide + 1) + frame);
  FillGrid();
  connect(CharGrid, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });

  lbValue = new QLabel(DialogText("Hex value:"), this);
  lbValue->setObjectName(QStringLiteral("lbValue"));
  leValue = new QLineEdit(this);
  leValue->setObjectName(QStringLiteral("leValue"));
  leValue->setToolTip(DialogText("Hex value:"));
  leValue->setMaximumWidth(ScaleToFormPpi(60, this));
  lbValue->setBuddy(leValue);
  // textEdited comes from the user's typing alone, so the clear in Prepare does not reach
  // ValueEdited.
  connect(leValue, &QLineEdit::textEdited, this, &TCharTableDialog::ValueEdited);

  // This call sets OKBtn and CancelBtn, so it must precede their use in the caption and the tab
  // order below.
  QHBoxLayout* bottom = AddOkCancelButtons(*this, *this, imlGlyphs, OKBtn, CancelBtn);
  OKBtn->setText(DialogText("Select"));
  bottom->insertWidget(0, lbValue);
  bottom->insertWidget(1, leValue);

  auto* form = new QVBoxLayout(this);
  form->addWidget(CharGrid, 0, Qt::AlignHCenter);
  form->addLayout(bottom);
  form->setSizeConstraint(QLayout::SetFixedSize);
  setTabOrder(CharGrid, leValue);
  setTabOrder(leValue, OKBtn);
  setTabOrder(OKBtn, CancelBtn);
  InstallHintKey(this);
}

void TCharTableDialog::FillGrid() {
  // Starts from the grid's own font each time, so nothing of the font shown before carries over.
  QFont font = CharGrid->font();
  if (!GridFontName.isEmpty()) font.setFamily(GridFontName);
  font.setPointSize(kPointSize);
  font.setBold(false);
  font.setItalic(false);
  for (int code = 0; code < kSide * kSide; ++code) {
    const QChar c(static_cast<char16_t>(code));
    // Control characters have no picture; their cells stay empty but can be chosen.
    auto* item = new QTableWidgetItem(c.isPrint() ? QString(c) : QString());
    item->setFont(font);
    item->setTextAlignment(Qt::AlignCenter);
    item->setToolTip(HexByte(code));
    // Code 65 (hex 41) lands in row 4, column 1. The table owns its items and deletes the one
    // replaced here, so the grid can be refilled any number of times.
    CharGrid->setItem(code / kSide, code % kSide, item);
  }
}

void TCharTableDialog::Prepare(const QPoint& APos, const QString& AFontName) {
  // Applies the style's fonts and sizes before anything is measured.
  ensurePolished();
  GridFontName = AFontName.isEmpty() ? DefFontName : AFontName;
  FillGrid();
  leValue->clear();
  CharGrid->setCurrentCell(0, 0);
  // The size has to be settled before PlaceForm puts the form at its position.
  adjustSize();
  PlaceForm(this, APos, false);
  CharGrid->setFocus();
}

int TCharTableDialog::SelectedCode() const {
  const int row = CharGrid->currentRow();
  const int column = CharGrid->currentColumn();
  // Without a current cell the answer is 0, the same as after Cancel.
  return row < 0 || column < 0 ? 0 : row * kSide + column;
}

void TCharTableDialog::ValueEdited(const QString& Text) {
  const int code = CharCodeFromHex(Text);
  // Runs at each keystroke: typing "41" goes to 04 first, then to 41. Empty or unusable text
  // leaves the current cell where it was.
  if (code >= 0) CharGrid->setCurrentCell(code / kSide, code % kSide);
}

int TCharTableDialog::Execute(const QPoint& APos, const QString& AFontName) {
  Prepare(APos, AFontName);
  return exec() == QDialog::Accepted ? SelectedCode() : 0;
}

int ShowCharTable(const QPoint& APos, const QString& AFontName) {
  TCharTableDialog dialog(QApplication::activeWindow());
  return dialog.Execute(APos, AFontName);
}

} // namespace sv
