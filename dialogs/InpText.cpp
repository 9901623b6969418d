/*
 * Runs a modal dialog for one line of text, with an editable combo box whose items are the history
 * itself. InputText creates the dialog for a single question and passes the history in and out as
 * a list; a longer-lived dialog can be tied to an ini section instead, which its destructor writes
 * back. Execute calls Prepare, waits for the answer and on OK adds the text to the items. The
 * event filter on the combo box turns Enter and Escape into clicks on the buttons.
 */
#include "dialogs/InpText.h"

#include "dialogs/CharTableDlg.h"
#include "dialogs/ComboHistory.h"
#include "dialogs/FormUtils.h"
#include "dialogs/HintKey.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/GetText.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QCompleter>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <exception>

namespace sv {

namespace {
QString DialogText(const char* Text) {
  return _d(DialogsTextDomain, Text);
}
// The order must match the icon names given to imlGlyphs in the constructor: gTable is 2 and picks
// "codepage".
enum TGlyph { gOk, gCancel, gTable };
constexpr int kDesignWidth = 360; // client width at 96 dpi
constexpr int kHistoryCount = 15;
} // namespace

TInputTextDialog::TInputTextDialog(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      CharTable(ShowCharTable) {
  setObjectName(QStringLiteral("InputTextDialog"));
  setWindowTitle(DialogText("Edit text"));
  imlGlyphs = new TSvgIconList(
      24, {QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("codepage")}, this);
  imlGlyphs->setObjectName(QStringLiteral("imlGlyphs"));
  LoadIconsFromZip(QStringLiteral("dialogs"), {imlGlyphs});

  Descriptor = new QLabel(this);
  Descriptor->setObjectName(QStringLiteral("Descriptor"));
  Descriptor->setTextFormat(Qt::PlainText);
  TextFeld = new QComboBox(this);
  TextFeld->setObjectName(QStringLiteral("TextFeld"));
  TextFeld->setEditable(true);
  // The dialog puts the confirmed text into the history itself; Enter only confirms.
  TextFeld->setInsertPolicy(QComboBox::NoInsert);
  TextFeld->setMaxVisibleItems(kHistoryCount);
  TextFeld->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  TextFeld->setMinimumContentsLength(10);
  TextFeld->installEventFilter(this);
  // Completion offers earlier entries, but never changes the case of what the user typed: a history entry
  // that differs only in case would otherwise replace the typed text when it is confirmed.
  TextFeld->completer()->setCaseSensitivity(Qt::CaseSensitive);
  Descriptor->setBuddy(TextFeld);

  btnCharTable = new TKtButton(DialogText("Character table"), this);
  btnCharTable->setObjectName(QStringLiteral("btnCharTable"));
  btnCharTable->SetImages(imlGlyphs);
  btnCharTable->SetImageIndex(gTable);
  btnCharTable->SetLayout(blGlyphLeft);
  // Push buttons in a Qt dialog are auto-default. Without this, Enter on the focused table button
  // would open the table instead of confirming.
  btnCharTable->setAutoDefault(false);
  connect(btnCharTable, &QPushButton::clicked, this, &TInputTextDialog::CharTableClick);

  QHBoxLayout* buttons = AddOkCancelButtons(*this, *this, imlGlyphs, OKBtn, CancelBtn);
  buttons->insertWidget(0, btnCharTable);
  auto* form = new QVBoxLayout(this);
  form->addWidget(Descriptor);
  form->addWidget(TextFeld);
  form->addStretch();
  form->addLayout(buttons);
  // The table button stands first in the row but comes last in the tab order, so Tab leads from
  // the text straight to OK.
  setTabOrder(TextFeld, OKBtn);
  setTabOrder(OKBtn, CancelBtn);
  setTabOrder(CancelBtn, btnCharTable);
  InstallHintKey(this);
  UpdateStyle();
  defWidth = ScaleToFormPpi(kDesignWidth, this);
  resize(defWidth, sizeHint().height());
}

TInputTextDialog::~TInputTextDialog() {
  if (FIniName.isEmpty() || FIniSection.isEmpty()) return;
  // A destructor cannot report; losing the list of earlier entries costs the user nothing they typed now.
  try {
    // The combo box still exists here, since child widgets are deleted after this body has run.
    SaveComboHistory(FIniName, FIniSection, true, TextFeld, -1, false);
  } catch (const std::exception&) {
  }
}

bool TInputTextDialog::eventFilter(QObject* Watched, QEvent* Event) {
  // The combo box keeps Enter and Escape to itself while its list is closed; in this dialog they confirm
  // and cancel.
  if (Watched == TextFeld && Event->type() == QEvent::KeyPress && !TextFeld->view()->isVisible()) {
    const int key = static_cast<QKeyEvent*>(Event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      OKBtn->click();
      return true;
    }
    if (key == Qt::Key_Escape) {
      CancelBtn->click();
      return true;
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

void TInputTextDialog::UpdateStyle() {
  // The style depends on whether there are items, so this has to run again after the items change.
  SetComboSimple(TextFeld, TextFeld->count() == 0);
  if (TextFeld->completer() != nullptr)
    TextFeld->completer()->setCompletionMode(QCompleter::InlineCompletion);
}

void TInputTextDialog::SetHistory(const QStringList& Items, bool Sorted) {
  FSorted = Sorted;
  QStringList items = Items;
  if (FSorted) items.sort(Qt::CaseInsensitive);
  // Refilling an editable combo box also replaces its edit text, so the text has to be set
  // afterwards, as Prepare and Execute do.
  TextFeld->clear();
  TextFeld->addItems(items);
  UpdateStyle();
}

QStringList TInputTextDialog::History() const {
  QStringList items;
  for (int i = 0; i < TextFeld->count(); ++i)
    items << TextFeld->itemText(i);
  return items;
}

void TInputTextDialog::LoadFromIni(const QString& AIniName, const QString& AIniSection) {
  FIniName = AIniName;
  FIniSection = AIniSection;
  if (FIniName.isEmpty() || FIniSection.isEmpty()) return;
  LoadComboHistory(FIniName, FIniSection, TextFeld, -1, false);
  if (TextFeld->count() > 0) TextFeld->setCurrentIndex(0);
  UpdateStyle();
}

void TInputTextDialog::Prepare(const QPoint& APos, const QString& Titel, const QString& Desc, bool ShowTable,
                               const QString& AFontName, const QString& AText) {
  // Polishing applies the style and its fonts first, as the text width measured below depends on
  // them.
  ensurePolished();
  if (!Titel.isEmpty()) setWindowTitle(Titel);
  Descriptor->setText(Desc);
  btnCharTable->setVisible(ShowTable);
  if (!AFontName.isEmpty()) {
    QFont font = TextFeld->font();
    font.setFamily(AFontName);
    TextFeld->setFont(font);
  }
  UpdateStyle();
  TextFeld->setEditText(AText);
  TextFeld->setToolTip(Desc);
  // Wide enough for the whole text, never narrower than designed.
  const int needed = GetTextWidth(AText, TextFeld->font()) + ScaleToFormPpi(20, this) +
                     2 * layout()->contentsMargins().left();
  resize(std::max(defWidth, needed), sizeHint().height());
  PlaceForm(this, APos, false);
  TextFeld->setFocus();
  TextFeld->lineEdit()->selectAll();
}

bool TInputTextDialog::Execute(const QPoint& APos, const QString& Titel, const QString& Desc, bool ShowTable,
                               const QString& AFontName, QString& AText) {
  Prepare(APos, Titel, Desc, ShowTable, AFontName, AText);
  if (exec() != QDialog::Accepted) return false;
  AText = TextFeld->currentText();
  AddComboHistory(TextFeld, AText);
  // In sorted mode the new text takes its place in the order instead of the top. The refill
  // replaces the edit text, so the new entry is selected again.
  if (FSorted) {
    SetHistory(History(), true);
    TextFeld->setCurrentIndex(TextFeld->findText(AText));
  }
  return true;
}

void TInputTextDialog::CharTableClick() {
  const int code = CharTable(ControlTopRight(btnCharTable), TextFeld->font().family());
  // A code of 0 adds nothing. A character goes to the end of the text, wherever the cursor was,
  // and has to fit one UTF-16 unit.
  if (code != 0) TextFeld->setEditText(TextFeld->currentText() + QChar(static_cast<char16_t>(code)));
  TextFeld->setFocus();
  // Leaves the cursor at the end with nothing selected, since the next key typed would replace a
  // selection.
  TextFeld->lineEdit()->deselect();
  TextFeld->lineEdit()->end(false);
}

bool InputText(const QPoint& APos, const QString& Titel, const QString& Desc, QString& AText, bool Sorted,
               QStringList* HList, const QString& AFontName, bool ShowTable) {
  TInputTextDialog dialog(QApplication::activeWindow());
  if (HList != nullptr) dialog.SetHistory(*HList, Sorted);
  // After a cancel neither AText nor HList is touched. This dialog has no ini section set, so its
  // destructor writes nothing.
  if (!dialog.Execute(APos, Titel, Desc, ShowTable, AFontName, AText)) return false;
  if (HList != nullptr) *HList = dialog.History();
  return true;
}

bool InputText(const QPoint& APos, const QString& Titel, const QString& Desc, QString& AText,
               bool ShowTable) {
  return InputText(APos, Titel, Desc, AText, false, nullptr, {}, ShowTable);
}

} // namespace sv
