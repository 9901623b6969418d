/*
 * Shows a pop-up list that reports the number stored with the chosen entry, not its row. The owner
 * fills it with Assign, Add or AddList, sets OnSelect and calls ShowList, which returns at once;
 * the answer comes later through Choose, reached by a click or by the Enter key caught in
 * eventFilter. The numbers sit in the items' own UserRole data, so sorting, which is on from the
 * start, cannot part them from their texts. ItemHeight feeds both the delegate that draws the rows
 * and ListPopupSize, which works out the height.
 */
#include "dialogs/ListSelectDlg.h"

#include "dialogs/FormUtils.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/GetText.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace sv {

namespace {

constexpr int kItemHeight = 17; // at 96 dpi

QString Tr(const char* Text) {
  return _d(DialogsTextDomain, Text);
}

// A selected entry in navy on light blue, the others in the list's colours; the text inset by 18 % of the
// entry's height.
class TListSelectDelegate : public QStyledItemDelegate {
 public:
  TListSelectDelegate(int ItemHeight, QObject* Parent)
      : QStyledItemDelegate(Parent), FItemHeight(ItemHeight) {}
  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    // Only the width comes from the base class; the height is fixed so that rows match the height
    // ListPopupSize counts with.
    return {QStyledItemDelegate::sizeHint(Option, Index).width(), FItemHeight};
  }
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    const bool selected = (Option.state & QStyle::State_Selected) != 0;
    const QColor back = selected ? QColor(0xA6, 0xCA, 0xF0) : Option.palette.color(QPalette::Base);
    const QColor text = selected ? QColor(0, 0, 0x80) : Option.palette.color(QPalette::Text);
    Painter->fillRect(Option.rect, back);
    // For an entry 17 pixels high the inset is 3 pixels.
    const int d = MulDiv(Option.rect.height(), 18, 100);
    Painter->setPen(text);
    Painter->setFont(Option.font);
    Painter->drawText(Option.rect.adjusted(d, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      Index.data(Qt::DisplayRole).toString());
    if ((Option.state & QStyle::State_HasFocus) != 0) {
      Painter->setPen(QPen(text, 1, Qt::DotLine));
      // drawRect draws its right and bottom lines one pixel outside the size given, so the
      // rectangle is shrunk to stay inside the entry.
      Painter->drawRect(Option.rect.adjusted(0, 0, -1, -1));
    }
  }

 private:
  int FItemHeight;
};

} // namespace

// A text of 100 pixels fits MinWidth 120, since 111 is less, and gives 120; with MinWidth 110 it
// gives 122. Ten entries of 17 pixels need 176, which AHeight 100 cuts to 100 and AHeight 0 leaves
// alone.
QSize ListPopupSize(int Count, int WidestText, int ItemHeight, int MinWidth, int AHeight) {
  const int width = WidestText + 11 < MinWidth ? MinWidth : WidestText + 22;
  const int needed = Count * ItemHeight + 6;
  const int height = AHeight != 0 && needed > AHeight ? AHeight : needed;
  return {width, height};
}

TListSelectDialog::TListSelectDialog(QWidget* Parent) : QWidget(Parent, Qt::Popup | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("ListSelectDialog"));
  lbSelect = new QListWidget(this);
  lbSelect->setObjectName(QStringLiteral("lbSelect"));
  lbSelect->setSortingEnabled(FSorted);
  lbSelect->setUniformItemSizes(true);
  lbSelect->setItemDelegate(new TListSelectDelegate(ItemHeight(), lbSelect));
  // The list has the focus and gets the keys first, so Enter has to be caught on its way there.
  lbSelect->installEventFilter(this);
  connect(lbSelect, &QListWidget::itemClicked, this, [this] { Choose(); });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(lbSelect);
  // Setting the title calls changeEvent, which uses lbSelect, so the list must exist by now.
  setWindowTitle(Tr("Choose an entry"));
}

void TListSelectDialog::changeEvent(QEvent* Event) {
  QWidget::changeEvent(Event);
  if (Event->type() == QEvent::WindowTitleChange) lbSelect->setAccessibleName(windowTitle());
}

int TListSelectDialog::ItemHeight() const {
  return ScaleToFormPpi(kItemHeight, this);
}

void TListSelectDialog::Clear() {
  lbSelect->clear();
}

void TListSelectDialog::AddItem(const QString& AItem, int AIndex) {
  auto* item = new QListWidgetItem(AItem);
  // The number is stored before the item is added, and goes with it to whatever row sorting gives
  // it.
  item->setData(Qt::UserRole, AIndex);
  lbSelect->addItem(item);
}

void TListSelectDialog::Add(const QString& AItem) {
  // The number is the count before adding. With sorting on, "b" gets 0 and then "a" gets 1, yet
  // "a" stands in row 0 and still reports 1.
  AddItem(AItem, lbSelect->count());
}

void TListSelectDialog::Assign(const QStringList& AItems, const QList<int>& AObjects, int AIndex) {
  Clear();
  for (qsizetype i = 0; i < AItems.size(); ++i)
    AddItem(AItems[i], i < AObjects.size() ? AObjects[i] : int(i));
  if (AIndex >= 0 && AIndex < lbSelect->count()) lbSelect->setCurrentRow(AIndex);
}

void TListSelectDialog::AddList(const QStringList& AItems, const QString& Prefix) {
  for (const QString& item : AItems)
    Add(Prefix + item);
}

QString TListSelectDialog::GetItem(int Index) const {
  // item() gives null for an index outside the list, which becomes an empty text.
  const QListWidgetItem* item = lbSelect->item(Index);
  return item != nullptr ? item->text() : QString();
}

int TListSelectDialog::Count() const {
  return lbSelect->count();
}

void TListSelectDialog::SetSorted(bool Value) {
  FSorted = Value;
  // The flag decides where later entries go; those already in the list are put in order by
  // sortItems. Switching sorting off leaves the present order as it is.
  lbSelect->setSortingEnabled(Value);
  if (Value) lbSelect->sortItems();
}

QColor TListSelectDialog::BakColor() const {
  return lbSelect->palette().color(QPalette::Base);
}

void TListSelectDialog::SetBakColor(const QColor& Color) {
  QPalette palette = lbSelect->palette();
  // The delegate fills unselected entries with this same palette colour.
  palette.setColor(QPalette::Base, Color);
  lbSelect->setPalette(palette);
}

void TListSelectDialog::ShowList(const QPoint& APos, int AHeight) {
  if (lbSelect->count() == 0) return;
  ensurePolished();
  QStringList texts;
  for (int i = 0; i < lbSelect->count(); ++i)
    texts << lbSelect->item(i)->text();
  const int frame = 2 * lbSelect->frameWidth();
  const QSize size = ListPopupSize(lbSelect->count(), GetMaxItemWidth(texts, lbSelect->font()), ItemHeight(),
                                   FWidth, AHeight);
  // The frame is part of the 6 extra pixels; a thicker one of the style gets its room on top.
  resize(size.width(), size.height() + std::max(0, frame - 6));
  PlaceForm(this, APos, false);
  // A list shown again starts without a choice, so Enter pressed at once closes it and reports
  // nothing.
  lbSelect->clearSelection();
  lbSelect->setCurrentRow(-1);
  show();
  lbSelect->setFocus();
}

void TListSelectDialog::Choose() {
  QListWidgetItem* item = lbSelect->currentItem();
  // OnSelect runs while the list is still open, and close() follows, so the callback must not
  // delete this object.
  if (OnSelect && item != nullptr && item->isSelected()) OnSelect(item->data(Qt::UserRole).toInt());
  close();
}

bool TListSelectDialog::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == lbSelect && Event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(Event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      Choose();
      return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

} // namespace sv
