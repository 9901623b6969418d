/*
 * Fills, runs and reads back a modal list editor built on TListDialog. Execute calls Prepare,
 * which loads the rows and sizes and places the form, then runs the dialog, and copies the result
 * to the caller only after OK. The caller's objects and the mark of the followed entry are kept as
 * item data on the rows, not in lists beside them. Reading them back by row therefore relies on
 * the row operations of the base class leaving an item's data with its text.
 */
#include "dialogs/EditHistListDlg.h"

#include "dialogs/FormUtils.h"
#include "dialogs/HintKey.h"
#include "dialogs/InpText.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/SvGuiUtils.h"
#include "platform/GetText.h"

#include <QApplication>
#include <QBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QStyle>

#include <algorithm>

namespace sv {

namespace {
QString DialogText(const char* Text) {
  return _d(DialogsTextDomain, Text);
}
// Positions in the icon name list the constructor hands to TListDialog, so both must keep the same
// order: gUp is 2, and name 2 is "b-up".
enum TGlyph { gOk, gCancel, gUp, gDown, gEdit, gRemove };
constexpr int kObjectRole = Qt::UserRole;
// Marks the entry the caller follows through the changes.
constexpr int kRememberedRole = Qt::UserRole + 1;
constexpr int kDesignListWidth = 260; // at 96 dpi
} // namespace

// Except lets an entry be compared with the others but not with itself: in {"a", "B"}, "b" gives 1
// with Except 0 and -1 with Except 1. An Except of -1 compares with every entry.
int FindOtherEntry(const QStringList& Entries, const QString& Text, int Except) {
  for (int i = 0; i < Entries.size(); ++i)
    if (i != Except && Entries[i].compare(Text, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

// The buttons are made first, because the connections, the layout and the tab order below all use
// their pointers. The tab order follows the column from top to bottom, starting at the list.
TEditHistListDialog::TEditHistListDialog(QWidget* Parent, IUserPrompt* Prompt)
    : TListDialog(Parent, Prompt, QStringLiteral("EditHistListDialog"), DialogText("Edit list entries"),
                  {QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("b-up"),
                   QStringLiteral("b-down"), QStringLiteral("list-edit"), QStringLiteral("list-rem")}) {
  EditText = [](const QPoint& APos, const QString& Titel, const QString& Desc, QString& AText) {
    return InputText(APos, Titel, Desc, AText, false);
  };
  setSizeGripEnabled(true);
  lbxStringList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  gbMove =
      MakeMoveGroup("gbMove", "Move entry", "Move item up", "Move item down", gUp, gDown, UpBtn, DownBtn);
  btnRemove = MakeButton(this, "btnRemove", "Remove", "Remove item", gRemove);
  btnEdit = MakeButton(this, "btnEdit", "Edit", "Edit item", gEdit);
  MakeOkCancel(gOk, gCancel);
  connect(btnRemove, &QPushButton::clicked, this, &TEditHistListDialog::RemoveClick);
  connect(btnEdit, &QPushButton::clicked, this, &TEditHistListDialog::EditClick);
  connect(UpBtn, &QPushButton::clicked, this, [this] { Move(true); });
  connect(DownBtn, &QPushButton::clicked, this, [this] { Move(false); });
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  auto* right = new QVBoxLayout;
  right->addWidget(gbMove);
  right->addWidget(btnRemove);
  right->addWidget(btnEdit);
  right->addStretch();
  right->addWidget(OKBtn);
  right->addWidget(CancelBtn);
  LayOutBesideList(right);
  setTabOrder(lbxStringList, UpBtn);
  setTabOrder(UpBtn, DownBtn);
  setTabOrder(DownBtn, btnRemove);
  setTabOrder(btnRemove, btnEdit);
  setTabOrder(btnEdit, OKBtn);
  setTabOrder(OKBtn, CancelBtn);
  InstallHintKey(this);
  // Scaled once, here, so Prepare works with the density of the screen the form had when it was
  // built: 260 becomes 390 at 144 dpi.
  MinWidth = ScaleToFormPpi(kDesignListWidth, this);
  lbxStringList->setMinimumWidth(ScaleToFormPpi(120, this));
  resize(ScaleToFormPpi(400, this), ScaleToFormPpi(300, this));
}

void TEditHistListDialog::Prepare(const QPoint& APos, const QString& Titel, const QString& Desc,
                                  const QStringList& HList, bool ADelete, bool AEdit, int AIndex,
                                  const QList<QVariant>* HObjects) {
  ShowList(Titel, Desc, HList);
  btnRemove->setVisible(ADelete);
  btnEdit->setVisible(AEdit);
  // value(i) gives an invalid QVariant past the end, so a list of objects shorter than the entries
  // is allowed.
  if (HObjects != nullptr)
    for (int i = 0; i < lbxStringList->count(); ++i)
      lbxStringList->item(i)->setData(kObjectRole, HObjects->value(i));
  // An index outside the list, such as -1, means that no entry is followed.
  FRemembered = AIndex >= 0 && AIndex < lbxStringList->count();
  if (FRemembered) {
    lbxStringList->item(AIndex)->setData(kRememberedRole, true);
    lbxStringList->setCurrentRow(AIndex);
  }

  // As wide as the widest entry needs, within limits.
  const QScreen* monitor = screen() != nullptr ? screen() : QApplication::primaryScreen();
  MaxWidth = monitor != nullptr ? monitor->geometry().width() / 3 : MinWidth;
  // std::clamp needs its lower limit not above its upper one, hence the inner max: a screen 600
  // wide gives a MaxWidth of 200, below a MinWidth of 260. On a screen 1920 wide the limits are
  // 260 and 640, so a widest entry of 900 gives 640.
  ListWidth =
      std::clamp(GetMaxItemWidth(HList, lbxStringList->font()), MinWidth, std::max(MinWidth, MaxWidth));
  // The form may not have been shown yet, so the layout has to run now for the list's width below
  // to be the real one.
  layout()->activate();
  // Room for a vertical scroll bar is set aside, so that it does not cover the end of the widest
  // entry.
  const int inner = lbxStringList->contentsRect().width() - style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // The form only grows, by what the list lacks: with ListWidth 400 and inner 300 it becomes 100
  // wider. This comes before PlaceForm, which needs the final size.
  if (ListWidth > inner) resize(width() + ListWidth - inner, height());
  PlaceForm(this, APos, false);
  lbxStringList->setFocus();
}

// A row without the mark returns an invalid QVariant, which toBool reads as false. Once the marked
// row has been removed, no row matches.
int TEditHistListDialog::RememberedIndex() const {
  for (int i = 0; i < lbxStringList->count(); ++i)
    if (lbxStringList->item(i)->data(kRememberedRole).toBool()) return i;
  return -1;
}

bool TEditHistListDialog::Execute(const QPoint& APos, const QString& Titel, const QString& Desc,
                                  QStringList& HList, bool ADelete, bool AEdit, int& AIndex,
                                  QList<QVariant>* HObjects) {
  Prepare(APos, Titel, Desc, HList, ADelete, AEdit, AIndex, HObjects);
  if (exec() != QDialog::Accepted) return false;
  HList = Entries();
  if (HObjects != nullptr) {
    HObjects->clear();
    for (int i = 0; i < lbxStringList->count(); ++i)
      HObjects->append(lbxStringList->item(i)->data(kObjectRole));
  }
  // With editing allowed the current row wins even when an entry was followed, and it is -1 for an
  // empty list. With editing off and no entry followed, AIndex keeps the value it came with.
  if (AEdit)
    AIndex = lbxStringList->currentRow();
  else if (FRemembered)
    AIndex = RememberedIndex();
  return true;
}

void TEditHistListDialog::RemoveClick() {
  const QList<int> rows = SelectedRows();
  // currentRow is -1 when no row is current; max makes that row 0.
  if (!rows.isEmpty()) RemoveRows(rows, std::max(lbxStringList->currentRow(), 0));
}

void TEditHistListDialog::EditClick() {
  const int row = lbxStringList->currentRow();
  if (row < 0) return;
  QString text = lbxStringList->item(row)->text();
  if (!EditText(ControlBottomRight(btnEdit), DialogText("Edit item"), lbDesc->text(), text)) return;
  // The row being edited is left out of the search, so a change of case alone ("abc" to "ABC") is
  // accepted. A text equal to another row is refused and the row keeps its old text.
  if (FindOtherEntry(Entries(), text, row) < 0) {
    PutEntry(row, text);
    return;
  }
  Prompt().Message({.Text = DialogText("Item \"%s\" already exists!").replace(QStringLiteral("%s"), text),
                    .DlgType = mdtError,
                    .Pos = ControlTopLeft(btnEdit)});
}

void TEditHistListDialog::Move(bool Up) {
  MoveRows(SelectedRows(), Up);
}

bool EditHistList(const QPoint& APos, const QString& Titel, const QString& Desc, QStringList& HList,
                  bool ADelete, bool AEdit, int& AIndex, QList<QVariant>* HObjects) {
  TEditHistListDialog dialog(QApplication::activeWindow());
  return dialog.Execute(APos, Titel, Desc, HList, ADelete, AEdit, AIndex, HObjects);
}

bool EditHistList(const QPoint& APos, const QString& Titel, const QString& Desc, QStringList& HList) {
  int index = -1;
  // The index is a throwaway: -1 follows nothing, and what Execute leaves in it is dropped.
  return EditHistList(APos, Titel, Desc, HList, true, false, index);
}

} // namespace sv
