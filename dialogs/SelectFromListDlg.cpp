/*
 * Runs a list dialog in which the user picks one or several texts and, if allowed, edits the list.
 * The dialog's Select overloads, Show and the free function all end in Execute, which calls
 * Prepare to set up the form, shows it modally and then reads the outcome back from the list
 * widget. While the dialog is open the entries live in that widget alone: the button handlers
 * change only it, and the caller's list and text are written after OK or Prompt. The flags, check
 * and default text that the handlers read are stored by Prepare, so it has to run before the user
 * can click.
 */
#include "dialogs/SelectFromListDlg.h"

#include "dialogs/FormUtils.h"
#include "dialogs/HintKey.h"
#include "dialogs/InputString.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/SvGuiUtils.h"
#include "foundation/DelimitedText.h"
#include "platform/GetText.h"

#include <QApplication>
#include <QBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>

#include <utility>

namespace sv {

namespace {
QString DialogText(const char* Text) {
  return _d(DialogsTextDomain, Text);
}
// Positions in the icon name list that the constructor hands to the base class, so both must keep
// the same order: gEdit is 4, and "list-edit" is the fifth name there.
enum TGlyph { gOk, gCancel, gUp, gDown, gEdit, gAdd, gRemove, gReplace, gNew, gDelete };
} // namespace

QString JoinSelection(const QStringList& Entries) {
  QStringList parts;
  // A quote needs care only at the start of an entry, because SplitSelection takes it as an
  // opening quote only there; an entry such as 5" nail goes in unchanged.
  for (const QString& entry : Entries)
    parts << (entry.contains(u'|') || entry.startsWith(u'"') ? QuoteIfContains(entry, {}) : entry);
  return parts.join(u'|');
}

// Reads one entry per pass, quoted or plain. For "a|b"|c the opening quote makes the first pass
// take a|b up to the closing quote, the second pass takes c, and p then stands past the end.
QStringList SplitSelection(const QString& Text) {
  // An empty text means no entries; without this line the loop below would run once and give one
  // empty entry.
  if (Text.isEmpty()) return {};
  QStringList out;
  const qsizetype n = Text.size();
  qsizetype p = 0;
  // The "equal" case is needed for a text that ends in a separator: a| has size 2, p is 2 after
  // the first entry, and one more pass adds the empty last entry.
  while (p <= n) {
    QString entry;
    if (p < n && Text[p] == u'"') {
      ++p;
      while (p < n) {
        if (Text[p] == u'"') {
          // A doubled quote stands for one quote in the entry and reading goes on; a single one
          // closes the quoted part. If the closing quote is absent, the entry runs to the end of
          // the text.
          if (p + 1 < n && Text[p + 1] == u'"') {
            entry += u'"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        entry += Text[p++];
      }
      // Characters between the closing quote and the next separator are kept as part of the entry,
      // so "a"b|c gives ab and c.
      while (p < n && Text[p] != u'|')
        entry += Text[p++];
    } else {
      while (p < n && Text[p] != u'|')
        entry += Text[p++];
    }
    out << entry;
    ++p; // past the "|"
  }
  return out;
}

TSelectFromListDialog::TSelectFromListDialog(QWidget* Parent, IUserPrompt* Prompt)
    : TListDialog(Parent, Prompt, QStringLiteral("SelectFromListDialog"), DialogText("Select item from list"),
                  {QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("b-up"),
                   QStringLiteral("b-down"), QStringLiteral("list-edit"), QStringLiteral("list-add"),
                   QStringLiteral("list-rem"), QStringLiteral("list-repl"), QStringLiteral("list-new"),
                   QStringLiteral("list-delete")}),
      EditEntry(EditString) {
  gbxEdit = new QGroupBox(DialogText("Edit items"), this);
  gbxEdit->setObjectName(QStringLiteral("gbxEdit"));
  btnInsert = MakeButton(gbxEdit, "btnInsert", "Add", "Add item", gAdd);
  btnDelete = MakeButton(gbxEdit, "btnDelete", "Remove", "Remove selected items", gRemove);
  btnEdit = MakeButton(gbxEdit, "btnEdit", "Change", "Edit item", gEdit);
  btnDefault = MakeButton(gbxEdit, "btnDefault", "Default", "Reset to default values", gNew);
  btnDelAll = MakeButton(gbxEdit, "btnDelAll", "Remove all", "Remove all items", gDelete);
  auto* edit = new QVBoxLayout(gbxEdit);
  for (TKtButton* b : {btnInsert, btnDelete, btnEdit, btnDefault, btnDelAll})
    edit->addWidget(b);
  gbxMove =
      MakeMoveGroup("gbxMove", "Move item", "Move item up", "Move item down", gUp, gDown, UpBtn, DownBtn);
  UpBtn->setAccessibleName(DialogText("Move item up"));
  DownBtn->setAccessibleName(DialogText("Move item down"));
  lbHint = new QLabel(this);
  lbHint->setObjectName(QStringLiteral("lbHint"));
  lbHint->setTextFormat(Qt::PlainText);
  lbHint->setWordWrap(true);
  lbHint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  btnPrompt = MakeButton(this, "btnPrompt", "Prompt", nullptr, gOk);
  // A result of its own lets the caller of Execute tell Prompt from OK; both count as a confirmed
  // choice.
  btnPrompt->SetModalResult(mrYes);
  MakeOkCancel(gOk, gCancel);
  OKBtn->SetModalResult(mrOk);
  CancelBtn->SetModalResult(mrCancel);

  connect(btnInsert, &QPushButton::clicked, this, &TSelectFromListDialog::InsertClick);
  connect(btnEdit, &QPushButton::clicked, this, &TSelectFromListDialog::EditClick);
  connect(btnDelete, &QPushButton::clicked, this, &TSelectFromListDialog::DeleteClick);
  connect(btnDelAll, &QPushButton::clicked, this, &TSelectFromListDialog::DelAllClick);
  connect(btnDefault, &QPushButton::clicked, this, &TSelectFromListDialog::DefaultClick);
  // Moving works on the current row alone, also when several entries are selected.
  connect(UpBtn, &QPushButton::clicked, this, [this] { MoveRows({lbxStringList->currentRow()}, true); });
  connect(DownBtn, &QPushButton::clicked, this, [this] { MoveRows({lbxStringList->currentRow()}, false); });
  // The lambda copies the pointer b, since the loop variable is gone by the time a button is
  // clicked.
  for (TKtButton* b : {btnPrompt, OKBtn, CancelBtn})
    connect(b, &QPushButton::clicked, this, [this, b] { done(b->ModalResult()); });
  connect(lbxStringList, &QListWidget::itemDoubleClicked, this, &TSelectFromListDialog::DoubleClick);
  connect(lbxStringList, &QListWidget::itemSelectionChanged, this, &TSelectFromListDialog::UpdateButtons);

  auto* right = new QVBoxLayout;
  right->addWidget(gbxEdit);
  right->addWidget(gbxMove);
  right->addWidget(lbHint, 1);
  right->addWidget(btnPrompt);
  right->addWidget(OKBtn);
  right->addWidget(CancelBtn);
  LayOutBesideList(right);
  // One fixed width for the whole right column makes a long hint wrap instead of widening the
  // column and squeezing the list.
  const int panel = ScaleToFormPpi(141, this);
  for (QWidget* w :
       {static_cast<QWidget*>(gbxEdit), static_cast<QWidget*>(gbxMove), static_cast<QWidget*>(lbHint),
        static_cast<QWidget*>(btnPrompt), static_cast<QWidget*>(OKBtn), static_cast<QWidget*>(CancelBtn)})
    w->setFixedWidth(panel);
  InstallHintKey(this);
  resize(ScaleToFormPpi(356, this), ScaleToFormPpi(426, this));
}

// Resets what depends on the call, so the same dialog object can be shown again with other
// options.
void TSelectFromListDialog::Prepare(const QPoint& APos, const QString& Titel, const QString& Desc,
                                    const QString& Hint, TSelectOptions Options, int ACols,
                                    const QString& Default, const QStringList& SList, const QString& AText,
                                    bool ShowCancel, TCheckEntry CheckEntry) {
  ShowList(Titel, Desc, SList, TEmptyTitle::Set);
  CancelBtn->setVisible(ShowCancel);
  FCheckEntry = std::move(CheckEntry);
  lbDesc->setVisible(!Desc.isEmpty());
  lbHint->setText(Hint);
  // The hint is read out with the list; it is no stop of the tab key.
  lbxStringList->setAccessibleDescription(Hint);
  // Decides later what a double click does and whether Execute writes the entries back to the
  // caller.
  FEdit = (Options & soEdit) != 0;
  btnPrompt->setVisible((Options & soPrompt) != 0);
  FNoConfirm = (Options & soNoConfirm) != 0;
  gbxEdit->setVisible(FEdit);
  gbxMove->setVisible((Options & soOrder) != 0);
  // This button and "Remove all" sit inside gbxEdit, so a default text or soDelAll shows them only
  // together with soEdit.
  btnDefault->setVisible(!Default.isEmpty());
  btnDelAll->setVisible((Options & soDelAll) != 0);
  DefDelimitedText = Default;
  lbxStringList->setToolTip(Desc);
  // Several columns: the entries flow down and wrap into the next column.
  lbxStringList->setWrapping(ACols > 1);
  lbxStringList->setFlow(QListView::TopToBottom);
  lbxStringList->setResizeMode(QListView::Adjust);
  // The selection mode also serves as the record of soMulti: SelectedText and DeleteClick ask the
  // list for it later.
  lbxStringList->setSelectionMode((Options & soMulti) != 0 ? QAbstractItemView::ExtendedSelection
                                                           : QAbstractItemView::SingleSelection);
  // Start from no selection, so that an AText that matches no entry leaves nothing chosen.
  lbxStringList->setCurrentRow(-1);
  lbxStringList->clearSelection();
  // The first entry equal to AText, ignoring case, is preselected. AText is compared as one text,
  // with soMulti too.
  for (int i = 0; i < lbxStringList->count(); ++i)
    if (!AText.isEmpty() && lbxStringList->item(i)->text().compare(AText, Qt::CaseInsensitive) == 0) {
      lbxStringList->setCurrentRow(i);
      break;
    }
  // Called directly because the selection signal does not come when the selection was empty before
  // and stays empty.
  UpdateButtons();
  // Comes after the visibility settings, since hidden widgets take no room in the layout.
  SetMinimumSizeFromLayout(this);
  PlaceForm(this, APos, false);
  lbxStringList->setFocus();
}

// Collects in row order, not in the order of clicking. Only a multiple choice is joined and
// quoted; a single choice is returned as it stands, so SplitSelection is meant only for results of
// soMulti.
QString TSelectFromListDialog::SelectedText() const {
  QStringList selected;
  for (int i = 0; i < lbxStringList->count(); ++i)
    if (lbxStringList->item(i)->isSelected()) selected << lbxStringList->item(i)->text();
  if (lbxStringList->selectionMode() == QAbstractItemView::ExtendedSelection) return JoinSelection(selected);
  return selected.isEmpty() ? QString() : selected.first();
}

int TSelectFromListDialog::Execute(const QPoint& APos, const QString& Titel, const QString& Desc,
                                   const QString& Hint, TSelectOptions Options, int ACols,
                                   TTextChange Convert, const QString& Default, QStringList& SList,
                                   QString& AText, bool ShowCancel, TCheckEntry CheckEntry) {
  Prepare(APos, Titel, Desc, Hint, Options, ACols, Default, SList, AText, ShowCancel, std::move(CheckEntry));
  const int result = exec();
  // Escape and closing the window end the dialog with other codes than the OK and Prompt buttons;
  // they are all turned into mrCancel, so callers have one value to test.
  if (result != mrOk && result != mrYes) return mrCancel;
  // The case is changed in the widget before anything is read from it, so SList and AText get the
  // same converted texts.
  if (Convert != TTextChange::tcNone)
    for (int i = 0; i < lbxStringList->count(); ++i)
      lbxStringList->item(i)->setText(ChangeCase(lbxStringList->item(i)->text(), Convert));
  if (FEdit) SList = Entries();
  AText = SelectedText();
  return result;
}

bool TSelectFromListDialog::Select(const QPoint& APos, const QString& Titel, const QString& Desc,
                                   const QString& Hint, TSelectOptions Options, int ACols,
                                   TTextChange Convert, const QString& Default, QStringList& SList,
                                   QString& AText, bool ShowCancel, TCheckEntry CheckEntry) {
  return Execute(APos, Titel, Desc, Hint, Options, ACols, Convert, Default, SList, AText, ShowCancel,
                 std::move(CheckEntry)) != mrCancel;
}

// With Prompt false the Prompt button is hidden, so only mrOk or mrCancel can come back.
int TSelectFromListDialog::Select(const QPoint& APos, const QString& Titel, const QString& Desc,
                                  const QString& Hint, bool Prompt, QStringList& SList, QString& AText) {
  return Execute(APos, Titel, Desc, Hint, Prompt ? TSelectOptions(soPrompt) : TSelectOptions(0), 1,
                 TTextChange::tcNone, {}, SList, AText);
}

// With options 0 the list cannot be edited, so the only change to ListText is the order: entries
// b, A, c come back as A, b, c. The entry picked is not reported, and a cancel leaves ListText
// untouched.
bool TSelectFromListDialog::Select(const QPoint& APos, const QString& Titel, const QString& Desc,
                                   const QString& Hint, int ACols, TTextChange Convert,
                                   const QString& Default, QString& ListText, QChar ADel, QChar AQuote) {
  (void)Convert; // the list is shown for choosing only, so nothing is converted
  QStringList list = SplitListText(ListText, ADel, AQuote);
  list.sort(Qt::CaseInsensitive);
  QString chosen;
  if (Execute(APos, Titel, Desc, Hint, 0, ACols, TTextChange::tcNone, Default, list, chosen) == mrCancel)
    return false;
  ListText = JoinListText(list, ADel, AQuote);
  return true;
}

// Nothing comes back to the caller: without soEdit SList is not written, and the selected text
// ends in a local variable.
void TSelectFromListDialog::Show(const QPoint& APos, const QString& Titel, const QString& Desc,
                                 const QString& Hint, int ACols, QStringList& SList) {
  QString text;
  Execute(APos, Titel, Desc, Hint, 0, ACols, TTextChange::tcNone, {}, SList, text, false);
}

QPoint TSelectFromListDialog::QuestionPos() const {
  return ControlBottomLeft(btnInsert, {-100, 10});
}

// With soNoConfirm this answers yes at once and no question appears.
bool TSelectFromListDialog::Ask(const QString& Text) {
  return FNoConfirm || Confirm(Text, QuestionPos());
}

// The editor receives the present text, or an empty one for a new entry, and changes it in place.
// Cancelling the editor leaves the list as it is.
void TSelectFromListDialog::EditRow(int Row, const QPoint& APos) {
  QString text = Row >= 0 ? lbxStringList->item(Row)->text() : QString();
  if (!EditEntry(APos, DialogText(Row >= 0 ? "Edit item" : "Add item"), lbDesc->text(), text)) return;
  // Every edit, by button or by double click, passes the caller's check.
  if (FCheckEntry && !FCheckEntry(text)) {
    // A rejected text is only reported; the list keeps its old entry and the editor is not opened
    // again.
    Prompt().Message({.Text = DialogText("Invalid entry: \"%s\"").replace(QStringLiteral("%s"), text),
                      .DlgType = mdtError,
                      .Pos = GetCursorPosition()});
    return;
  }
  PutEntry(Row, text);
}

void TSelectFromListDialog::InsertClick() {
  EditRow(-1, QuestionPos());
}

void TSelectFromListDialog::EditClick() {
  // Ctrl+click can deselect a row that stays the current one, so being current is not enough. The
  // row test comes first because currentItem is null when there is no current row.
  if (lbxStringList->currentRow() >= 0 && lbxStringList->currentItem()->isSelected())
    EditRow(lbxStringList->currentRow(), ControlBottomLeft(btnEdit, {-100, 10}));
}

// In a list for choosing only, a double click equals OK; the click has already selected the entry,
// so SelectedText finds it.
void TSelectFromListDialog::DoubleClick(QListWidgetItem* Item) {
  if (Item == nullptr) return;
  if (FEdit)
    EditRow(lbxStringList->row(Item), GetCursorPosition({-20, 20}));
  else
    done(mrOk);
}

// A multiple choice removes all selected rows after one question; a single choice names the entry
// in the question. With nothing selected no question is asked.
void TSelectFromListDialog::DeleteClick() {
  if (lbxStringList->selectionMode() == QAbstractItemView::ExtendedSelection) {
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty() || !Ask(DialogText("Remove all selected items?"))) return;
    RemoveRows(rows, -1);
    UpdateButtons();
    return;
  }
  const int row = lbxStringList->currentRow();
  if (row < 0 || !lbxStringList->item(row)->isSelected()) return;
  if (!Ask(
          DialogText("Remove item: \"%s\"?").replace(QStringLiteral("%s"), lbxStringList->item(row)->text())))
    return;
  RemoveRows({row}, row);
}

void TSelectFromListDialog::DelAllClick() {
  if (Ask(DialogText("Clear whole list") + QStringLiteral("?"))) lbxStringList->clear();
  UpdateButtons();
}

// Replaces the whole list instead of merging into it. The default entries do not pass the caller's
// check, and edits never touch DefDelimitedText, so the reset can be repeated.
void TSelectFromListDialog::DefaultClick() {
  if (!Ask(DialogText("Reset to default values") + QStringLiteral("?"))) return;
  lbxStringList->clear();
  lbxStringList->addItems(SplitListText(DefDelimitedText));
  UpdateButtons();
}

// Remove works on any number of entries, Change on exactly one: with three selected Remove is on
// and Change is off, with none both are off.
void TSelectFromListDialog::UpdateButtons() {
  // The move buttons stay enabled: an entry taken out for a move must not take their focus away.
  const bool selected = !lbxStringList->selectedItems().isEmpty();
  btnDelete->setEnabled(selected);
  btnEdit->setEnabled(selected && lbxStringList->selectedItems().size() == 1);
}

bool SelectFromList(const QPoint& APos, const QString& Titel, const QString& Desc, const QString& Hint,
                    TSelectOptions Options, int ACols, TTextChange Convert, const QString& Default,
                    QStringList& SList, QString& AText) {
  // The active window becomes the parent, so the dialog opens on top of it; with no active window
  // the pointer is null and the dialog has no parent.
  TSelectFromListDialog dialog(QApplication::activeWindow());
  return dialog.Select(APos, Titel, Desc, Hint, Options, ACols, Convert, Default, SList, AText);
}

} // namespace sv
