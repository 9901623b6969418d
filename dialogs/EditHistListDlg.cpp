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
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <utility>

namespace sv {

namespace {
QString DialogText(const char* Text) {
  return _d(DialogsTextDomain, Text);
}
enum TGlyph { gOk, gCancel, gUp, gDown, gEdit, gRemove };
constexpr int kObjectRole = Qt::UserRole;
// Marks the entry the caller follows through the changes.
constexpr int kRememberedRole = Qt::UserRole + 1;
constexpr int kDesignListWidth = 260; // at 96 dpi
} // namespace

QList<int> MoveSelectedEntries(QList<int>& Order, QList<int> Selected, bool Up) {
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
    if (index == boundary) boundary -= step;
    moved << index;
  }
  return moved;
}

int FindOtherEntry(const QStringList& Entries, const QString& Text, int Except) {
  for (int i = 0; i < Entries.size(); ++i)
    if (i != Except && Entries[i].compare(Text, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

TEditHistListDialog::TEditHistListDialog(QWidget* Parent, IUserPrompt* Prompt)
    : QDialog(Parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      FPrompt(Prompt) {
  if (FPrompt == nullptr) {
    FOwnPrompt = std::make_unique<TDialogPrompt>();
    FPrompt = FOwnPrompt.get();
  }
  EditText = [](const QPoint& APos, const QString& Titel, const QString& Desc, QString& AText) {
    return InputText(APos, Titel, Desc, AText, false);
  };
  setObjectName(QStringLiteral("EditHistListDialog"));
  setWindowTitle(DialogText("Edit list entries"));
  setSizeGripEnabled(true);
  imlGlyphs =
      new TSvgIconList(24,
                       {QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("b-up"),
                        QStringLiteral("b-down"), QStringLiteral("list-edit"), QStringLiteral("list-rem")},
                       this);
  imlGlyphs->setObjectName(QStringLiteral("imlGlyphs"));
  LoadIconsFromZip(QStringLiteral("dialogs"), {imlGlyphs});

  lbDesc = new QLabel(this);
  lbDesc->setObjectName(QStringLiteral("lbDesc"));
  lbDesc->setTextFormat(Qt::PlainText);
  lbDesc->setWordWrap(true);
  lbxStringList = new QListWidget(this);
  lbxStringList->setObjectName(QStringLiteral("lbxStringList"));
  lbxStringList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lbDesc->setBuddy(lbxStringList);
  auto makeButton = [this](QWidget* parent, const char* name, const char* caption, const char* hint,
                           int glyph) {
    return MakeGlyphButton(parent, QString::fromLatin1(name), DialogText(caption),
                           hint != nullptr ? DialogText(hint) : QString(), imlGlyphs, glyph);
  };
  gbMove = new QGroupBox(DialogText("Move entry"), this);
  gbMove->setObjectName(QStringLiteral("gbMove"));
  UpBtn = makeButton(gbMove, "UpBtn", "", "Move item up", gUp);
  DownBtn = makeButton(gbMove, "DownBtn", "", "Move item down", gDown);
  auto* move = new QHBoxLayout(gbMove);
  move->addWidget(UpBtn);
  move->addWidget(DownBtn);
  btnRemove = makeButton(this, "btnRemove", "Remove", "Remove item", gRemove);
  btnEdit = makeButton(this, "btnEdit", "Edit", "Edit item", gEdit);
  OKBtn = makeButton(this, "OKBtn", "OK", nullptr, gOk);
  OKBtn->setDefault(true);
  OKBtn->setAutoDefault(true);
  CancelBtn = makeButton(this, "CancelBtn", "Cancel", nullptr, gCancel);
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
  auto* left = new QVBoxLayout;
  left->addWidget(lbDesc);
  left->addWidget(lbxStringList, 1);
  auto* form = new QHBoxLayout(this);
  form->addLayout(left, 1);
  form->addLayout(right);
  setTabOrder(lbxStringList, UpBtn);
  setTabOrder(UpBtn, DownBtn);
  setTabOrder(DownBtn, btnRemove);
  setTabOrder(btnRemove, btnEdit);
  setTabOrder(btnEdit, OKBtn);
  setTabOrder(OKBtn, CancelBtn);
  InstallHintKey(this);
  MinWidth = ScaleToFormPpi(kDesignListWidth, this);
  lbxStringList->setMinimumWidth(ScaleToFormPpi(120, this));
  resize(ScaleToFormPpi(400, this), ScaleToFormPpi(300, this));
}

void TEditHistListDialog::Prepare(const QPoint& APos, const QString& Titel, const QString& Desc,
                                  const QStringList& HList, bool ADelete, bool AEdit, int AIndex,
                                  const QList<QVariant>* HObjects) {
  ensurePolished();
  if (!Titel.isEmpty()) setWindowTitle(Titel);
  lbDesc->setText(Desc);
  lbxStringList->setAccessibleName(Desc.isEmpty() ? windowTitle() : Desc);
  lbxStringList->clear();
  btnRemove->setVisible(ADelete);
  btnEdit->setVisible(AEdit);
  for (int i = 0; i < HList.size(); ++i) {
    auto* item = new QListWidgetItem(HList[i], lbxStringList);
    if (HObjects != nullptr) item->setData(kObjectRole, HObjects->value(i));
  }
  FRemembered = AIndex >= 0 && AIndex < lbxStringList->count();
  if (FRemembered) {
    lbxStringList->item(AIndex)->setData(kRememberedRole, true);
    lbxStringList->setCurrentRow(AIndex);
  }

  // As wide as the widest entry needs, within limits.
  const QScreen* monitor = screen() != nullptr ? screen() : QApplication::primaryScreen();
  MaxWidth = monitor != nullptr ? monitor->geometry().width() / 3 : MinWidth;
  ListWidth =
      std::clamp(GetMaxItemWidth(HList, lbxStringList->font()), MinWidth, std::max(MinWidth, MaxWidth));
  layout()->activate();
  const int inner = lbxStringList->contentsRect().width() - style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  if (ListWidth > inner) resize(width() + ListWidth - inner, height());
  PlaceForm(this, APos, false);
  lbxStringList->setFocus();
}

QStringList TEditHistListDialog::Entries() const {
  return ListWidgetTexts(lbxStringList);
}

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
  if (AEdit)
    AIndex = lbxStringList->currentRow();
  else if (FRemembered)
    AIndex = RememberedIndex();
  return true;
}

void TEditHistListDialog::RemoveClick() {
  QList<int> rows;
  for (const QListWidgetItem* item : lbxStringList->selectedItems())
    rows << lbxStringList->row(item);
  if (rows.isEmpty()) return;
  const int index = lbxStringList->currentRow();
  std::sort(rows.begin(), rows.end(), std::greater<>());
  for (const int row : rows)
    delete lbxStringList->takeItem(row);
  const int count = lbxStringList->count();
  if (count > 0) lbxStringList->setCurrentRow(std::clamp(index, 0, count - 1));
}

void TEditHistListDialog::EditClick() {
  const int row = lbxStringList->currentRow();
  if (row < 0) return;
  QString text = lbxStringList->item(row)->text();
  if (!EditText(ControlBottomRight(btnEdit), DialogText("Edit item"), lbDesc->text(), text)) return;
  if (FindOtherEntry(Entries(), text, row) < 0) {
    lbxStringList->item(row)->setText(text);
    lbxStringList->setCurrentRow(row);
    return;
  }
  FPrompt->Message({.Text = DialogText("Item \"%s\" already exists!").replace(QStringLiteral("%s"), text),
                    .DlgType = mdtError,
                    .Pos = ControlTopLeft(btnEdit)});
}

void TEditHistListDialog::Move(bool Up) {
  QList<int> selected;
  for (const QListWidgetItem* item : lbxStringList->selectedItems())
    selected << lbxStringList->row(item);
  if (selected.isEmpty()) return;
  QList<int> order;
  for (int i = 0; i < lbxStringList->count(); ++i)
    order << i;
  const QList<int> moved = MoveSelectedEntries(order, selected, Up);
  QList<QListWidgetItem*> items;
  while (lbxStringList->count() > 0)
    items << lbxStringList->takeItem(0);
  for (const int from : order)
    lbxStringList->addItem(items[from]);
  lbxStringList->clearSelection();
  lbxStringList->setCurrentRow(moved.first(), QItemSelectionModel::NoUpdate);
  for (const int row : moved)
    lbxStringList->item(row)->setSelected(true);
}

bool EditHistList(const QPoint& APos, const QString& Titel, const QString& Desc, QStringList& HList,
                  bool ADelete, bool AEdit, int& AIndex, QList<QVariant>* HObjects) {
  TEditHistListDialog dialog(QApplication::activeWindow());
  return dialog.Execute(APos, Titel, Desc, HList, ADelete, AEdit, AIndex, HObjects);
}

bool EditHistList(const QPoint& APos, const QString& Titel, const QString& Desc, QStringList& HList) {
  int index = -1;
  return EditHistList(APos, Titel, Desc, HList, true, false, index);
}

} // namespace sv
