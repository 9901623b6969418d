/*
 * Builds the shared parts of a list dialog and edits its entries by row number. The constructor
 * makes the icon list, the description and the list widget, so that a derived form can then create
 * its buttons and hand their column to LayOutBesideList. ShowList fills the form; from then on the
 * entries live in the list widget alone, and Entries reads them back. Rows from SelectedRows can
 * go straight to RemoveRows or MoveRows, and MoveRows leaves the reordering to
 * MoveSelectedEntries, which works on plain numbers.
 */
#include "dialogs/ListCore.h"

#include "dialogs/ShowMessageDlg.h"
#include "dialogs/SvGuiUtils.h"
#include "platform/GetText.h"

#include <QBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>

#include <algorithm>
#include <utility>

namespace sv {

// With four entries, Selected {0, 2} and Up, entry 0 stays and entry 2 swaps with its neighbour:
// Order 0 1 2 3 becomes 0 2 1 3 and the result is {0, 1}.
QList<int> MoveSelectedEntries(QList<int>& Order, QList<int> Selected, bool Up) {
  // The entries are taken from the end they move to. In the other order, {1, 2} moving up would
  // swap the two selected entries with each other. A duplicate would be moved twice, so it is
  // dropped first.
  std::sort(Selected.begin(), Selected.end());
  Selected.erase(std::unique(Selected.begin(), Selected.end()), Selected.end());
  if (!Up) std::reverse(Selected.begin(), Selected.end());
  const int step = Up ? -1 : 1;
  // Selected entries up to the boundary form a block at the end they move to, which stays put.
  int boundary = Up ? 0 : static_cast<int>(Order.size()) - 1;
  QList<int> moved;
  for (const int k : Selected) {
    if (k < 0 || k >= Order.size()) continue;
    int index = k;
    if (Up ? k > boundary : k < boundary) {
      std::swap(Order[k], Order[k + step]);
      index = k + step;
    }
    // An entry that now stands on the boundary joins the settled block, so the next one has to
    // stop one place further in.
    if (index == boundary) boundary -= step;
    moved << index;
  }
  return moved;
}

TListDialog::TListDialog(QWidget* Parent, IUserPrompt* Prompt, const QString& Name, const QString& Title,
                         const QStringList& Glyphs)
    : QDialog(Parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      FPrompt(Prompt) {
  // A Prompt given by the caller is only borrowed and must outlive the dialog; without one the
  // dialog owns its own.
  if (FPrompt == nullptr) {
    FOwnPrompt = std::make_unique<TDialogPrompt>();
    FPrompt = FOwnPrompt.get();
  }
  setObjectName(Name);
  // Kept apart because ShowList may empty the window title, and the list still needs a name then.
  FOwnTitle = Title;
  setWindowTitle(Title);
  imlGlyphs = new TSvgIconList(24, Glyphs, this);
  imlGlyphs->setObjectName(QStringLiteral("imlGlyphs"));
  LoadIconsFromZip(QStringLiteral("dialogs"), {imlGlyphs});

  lbDesc = new QLabel(this);
  lbDesc->setObjectName(QStringLiteral("lbDesc"));
  lbDesc->setTextFormat(Qt::PlainText);
  lbDesc->setWordWrap(true);
  lbxStringList = new QListWidget(this);
  lbxStringList->setObjectName(QStringLiteral("lbxStringList"));
  lbDesc->setBuddy(lbxStringList);
}

TKtButton* TListDialog::MakeButton(QWidget* Parent, const char* Name, const char* Caption, const char* Hint,
                                   int Glyph) {
  return MakeGlyphButton(Parent, QString::fromLatin1(Name), _d(DialogsTextDomain, Caption),
                         Hint != nullptr ? _d(DialogsTextDomain, Hint) : QString(), imlGlyphs, Glyph);
}

QGroupBox* TListDialog::MakeMoveGroup(const char* Name, const char* Title, const char* UpHint,
                                      const char* DownHint, int UpGlyph, int DownGlyph, TKtButton*& UpBtn,
                                      TKtButton*& DownBtn) {
  auto* group = new QGroupBox(_d(DialogsTextDomain, Title), this);
  group->setObjectName(QString::fromLatin1(Name));
  UpBtn = MakeButton(group, "UpBtn", "", UpHint, UpGlyph);
  DownBtn = MakeButton(group, "DownBtn", "", DownHint, DownGlyph);
  auto* row = new QHBoxLayout(group);
  row->addWidget(UpBtn);
  row->addWidget(DownBtn);
  return group;
}

void TListDialog::MakeOkCancel(int OkGlyph, int CancelGlyph) {
  OKBtn = MakeButton(this, "OKBtn", "OK", nullptr, OkGlyph);
  OKBtn->setDefault(true);
  OKBtn->setAutoDefault(true);
  CancelBtn = MakeButton(this, "CancelBtn", "Cancel", nullptr, CancelGlyph);
}

void TListDialog::LayOutBesideList(QBoxLayout* Buttons) {
  auto* left = new QVBoxLayout;
  left->addWidget(lbDesc);
  left->addWidget(lbxStringList, 1);
  // Passing this installs the row as the dialog's layout; a widget takes only one, so this runs
  // once per dialog.
  auto* form = new QHBoxLayout(this);
  form->addLayout(left, 1);
  form->addLayout(Buttons);
}

void TListDialog::ShowList(const QString& Titel, const QString& Desc, const QStringList& Entries,
                           TEmptyTitle EmptyTitle) {
  ensurePolished();
  // Under Keep an empty Titel leaves the caption as it stands. This comes before the naming below,
  // which reads windowTitle().
  if (!Titel.isEmpty() || EmptyTitle == TEmptyTitle::Set) setWindowTitle(Titel);
  lbDesc->setText(Desc);
  // A list is never left without a name, even under no description and no caption.
  lbxStringList->setAccessibleName(!Desc.isEmpty()            ? Desc
                                   : !windowTitle().isEmpty() ? windowTitle()
                                                              : FOwnTitle);
  lbxStringList->clear();
  lbxStringList->addItems(Entries);
}

QStringList TListDialog::Entries() const {
  return ListWidgetTexts(lbxStringList);
}

QList<int> TListDialog::SelectedRows() const {
  QList<int> rows;
  for (int i = 0; i < lbxStringList->count(); ++i)
    if (lbxStringList->item(i)->isSelected()) rows << i;
  return rows;
}

void TListDialog::RemoveRows(QList<int> Rows, int Current) {
  // Removing from the bottom keeps the row numbers still to come valid, and without duplicates no
  // entry that slid into a freed place is lost. takeItem gives up ownership, hence the delete.
  std::sort(Rows.begin(), Rows.end(), std::greater<>());
  Rows.erase(std::unique(Rows.begin(), Rows.end()), Rows.end());
  for (const int row : Rows)
    if (row >= 0 && row < lbxStringList->count()) delete lbxStringList->takeItem(row);
  if (Current < 0) return;
  lbxStringList->clearSelection();
  const int count = lbxStringList->count();
  // After removing the last of five entries with Current 4, four are left and row 3 is taken.
  if (count > 0)
    lbxStringList->setCurrentRow(std::min(Current, count - 1), QItemSelectionModel::ClearAndSelect);
}

bool TListDialog::MoveRows(const QList<int>& Rows, bool Up) {
  QList<int> order;
  for (int i = 0; i < lbxStringList->count(); ++i)
    order << i;
  // order ends up holding, for each new place, the old row that goes there. moved is empty only
  // when no row in Rows exists.
  const QList<int> moved = MoveSelectedEntries(order, Rows, Up);
  if (moved.isEmpty()) return false;
  const bool any = !std::is_sorted(order.begin(), order.end());
  if (any) {
    // The same item objects are taken out and put back, so what they carry besides the text is
    // kept; items is indexed by old row.
    QList<QListWidgetItem*> items;
    while (lbxStringList->count() > 0)
      items << lbxStringList->takeItem(0);
    for (const int from : order)
      lbxStringList->addItem(items[from]);
  }
  // A block that cannot move is taken up again all the same, so that the keys go on from its first entry.
  lbxStringList->clearSelection();
  // NoUpdate sets the current row without touching the selection, which the loop below builds.
  lbxStringList->setCurrentRow(moved.first(), QItemSelectionModel::NoUpdate);
  for (const int row : moved)
    lbxStringList->item(row)->setSelected(true);
  return any;
}

void TListDialog::PutEntry(int Row, const QString& Text) {
  // A row outside the list appends, not just -1.
  if (Row < 0 || Row >= lbxStringList->count()) {
    lbxStringList->addItem(Text);
    Row = lbxStringList->count() - 1;
  } else {
    lbxStringList->item(Row)->setText(Text);
  }
  lbxStringList->clearSelection();
  lbxStringList->setCurrentRow(Row, QItemSelectionModel::ClearAndSelect);
}

bool TListDialog::Confirm(const QString& Text, const QPoint& Pos) {
  // An answer other than mrYes counts as no.
  return FPrompt->Message({.Text = Text, .DlgType = mdtConfirm, .DefaultButton = mbYes, .Pos = Pos}) == mrYes;
}

} // namespace sv
