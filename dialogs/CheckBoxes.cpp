#include "dialogs/CheckBoxes.h"

#include "dialogs/FormUtils.h"
#include "dialogs/SuiteStyle.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStylePainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace sv {

namespace {

// The item's check lives in its data word, as 0 or 1.
constexpr int CheckRole = Qt::UserRole;

// A list row: a check box at the left, then the long text after one blank.
class TCheckItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    item.text.clear();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &item, painter, widget);

    const int check = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget);
    QStyleOptionButton box;
    box.rect =
        QRect(option.rect.left() + 2, option.rect.top() + (option.rect.height() - check) / 2, check, check);
    box.state = option.state & QStyle::State_Enabled;
    box.state |= index.data(CheckRole).toInt() == 1 ? QStyle::State_On : QStyle::State_Off;
    box.palette = option.palette;
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);

    QRect textRect = option.rect;
    textRect.setLeft(option.rect.left() + check + 2);
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    painter->setClipRect(textRect);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                      QLatin1Char(' ') + CheckItemLongText(index.data(Qt::DisplayRole).toString()));
    painter->restore();
    // The row the space bar toggles: a solid line two pixels wide inside it, in the selected text's colour
    // on the highlight (which the style's focus colour is too close to), else in the focus colour.
    if (option.state & QStyle::State_HasFocus) {
      painter->save();
      painter->setPen(
          QPen(selected ? option.palette.color(QPalette::HighlightedText) : FocusColor(option.palette), 2));
      painter->setBrush(Qt::NoBrush);
      painter->drawRect(QRectF(option.rect).adjusted(1, 1, -1, -1));
      painter->restore();
    }
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QStyle* style = option.widget != nullptr ? option.widget->style() : QApplication::style();
    const int check = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, option.widget);
    const QString text = QLatin1Char(' ') + CheckItemLongText(index.data(Qt::DisplayRole).toString());
    return {check + 4 + option.fontMetrics.horizontalAdvance(text) + 8,
            std::max(check, option.fontMetrics.height()) + 6};
  }
};

// Whether a colour is dark enough to need light text on it.
bool IsDark(const QColor& color) {
  return color.lightness() < 128;
}

} // namespace

// ---- TCheckComboBox ----

TCheckComboBox::TCheckComboBox(QWidget* parent) : QComboBox(parent) {
  setCurrentIndex(-1);
  setSizeAdjustPolicy(QComboBox::AdjustToContents);
  Init();
}

void TCheckComboBox::Init() {
  setItemDelegate(new TCheckItemDelegate(this));
  // Filters installed last run first: these see the list's clicks and keys before the drop-down's own
  // handling, which would pick the item and close the list.
  view()->removeEventFilter(this);
  view()->viewport()->removeEventFilter(this);
  view()->installEventFilter(this);
  view()->viewport()->installEventFilter(this);
}

std::vector<bool> TCheckComboBox::CheckStates() const {
  std::vector<bool> checked(static_cast<std::size_t>(count()));
  for (int i = 0; i < count(); ++i)
    checked[static_cast<std::size_t>(i)] = IsChecked(i);
  return checked;
}

void TCheckComboBox::StoreCheck(int index, bool checked) {
  setItemData(index, checked ? 1 : 0, CheckRole);
}

void TCheckComboBox::Changed() {
  bCalcText = true;
  update();
  if (FPopupOpen) view()->viewport()->update();
}

void TCheckComboBox::SetChecked(int index, bool checked) {
  if (index < 0 || index >= count()) return;
  StoreCheck(index, checked);
  emit OnCheckClick();
  Changed();
}

int TCheckComboBox::AddChecked(const QString& text, bool checked) {
  addItem(text);
  const int index = count() - 1;
  StoreCheck(index, checked);
  setCurrentIndex(-1);
  Changed();
  return index;
}

bool TCheckComboBox::IsChecked(int index) const {
  if (index < 0 || index >= count()) return false;
  return itemData(index, CheckRole).toInt() == 1;
}

void TCheckComboBox::CheckAll(bool checked) {
  for (int i = 0; i < count(); ++i)
    StoreCheck(i, checked);
  Changed();
}

QString TCheckComboBox::GetLongString(int index) const {
  return CheckItemLongText(itemText(index));
}

void TCheckComboBox::Toggle(int index) {
  SetChecked(index, !IsChecked(index));
}

// Checks the default item when none is checked (not while the list is open, so that the user may clear all
// items before choosing others), then the texts of the closed box and the hint.
void TCheckComboBox::CalcText() {
  if (!bCalcText) return;
  std::vector<bool> checked = CheckStates();
  if (!FPopupOpen) {
    if (const int index = DefaultCheckIndex(checked, FDefaultIndex); index >= 0) {
      StoreCheck(index, true);
      checked[static_cast<std::size_t>(index)] = true;
    }
  }
  QStringList items;
  for (int i = 0; i < count(); ++i)
    items << itemText(i);
  FCheckedCount = static_cast<int>(std::count(checked.begin(), checked.end(), true));
  sHint = CheckedShortTexts(items, checked);
  setToolTip(FHintPrefix + CheckedLongTexts(items, checked));
  bCalcText = false;
}

int TCheckComboBox::CheckedCount() {
  CalcText();
  return FCheckedCount;
}

QString TCheckComboBox::DisplayText() {
  CalcText();
  return FFixedText.isEmpty() ? sHint : FFixedText;
}

TSelected TCheckComboBox::SelectedIndexes() const {
  return SelectedSet(CheckStates());
}

void TCheckComboBox::SetSelectedIndexes(const TSelected& set) {
  std::vector<bool> checked = CheckStates();
  if (SelectedSet(checked) == set) return;
  ApplySelectedSet(checked, set);
  for (std::size_t i = 0; i < checked.size(); ++i)
    StoreCheck(static_cast<int>(i), checked[i]);
  Changed(); // the box shows the new checks at once
}

std::uint32_t TCheckComboBox::Selected() const {
  return SelectedMask(CheckStates());
}

void TCheckComboBox::SetSelected(std::uint32_t mask) {
  std::vector<bool> checked = CheckStates();
  ApplySelectedMask(checked, mask);
  for (std::size_t i = 0; i < checked.size(); ++i)
    StoreCheck(static_cast<int>(i), checked[i]);
  Changed();
}

void TCheckComboBox::SetDefaultIndex(int index) {
  if (index == FDefaultIndex) return;
  if (FDefaultIndex >= 0 && FDefaultIndex < count()) StoreCheck(FDefaultIndex, false);
  FDefaultIndex = index;
  Changed();
}

void TCheckComboBox::SetCaption(const QString& caption) {
  if (caption == FFixedText) return;
  FFixedText = caption;
  Changed();
}

void TCheckComboBox::SetHintPrefix(const QString& prefix) {
  if (prefix == FHintPrefix) return;
  FHintPrefix = prefix;
  Changed();
}

void TCheckComboBox::SetColorFocus(const QColor& color) {
  FColorFocus = color;
  update();
}

void TCheckComboBox::SetColorNotFocus(const QColor& color) {
  FColorNotFocus = color;
  update();
}

void TCheckComboBox::showPopup() {
  FPopupOpen = true;
  // The open list stands for the box to a screen reader, so it takes the box's name: its own, else the
  // text of the label that stands for it (wherever in the window the label sits), else the fixed caption.
  QString name = accessibleName();
  if (name.isEmpty()) name = BuddyLabelText(this);
  view()->setAccessibleName(name.isEmpty() ? FFixedText : name);
  QComboBox::showPopup();
}

void TCheckComboBox::hidePopup() {
  QComboBox::hidePopup();
  FPopupOpen = false;
  setCurrentIndex(-1);
  Changed();
  CalcText(); // a list closed with nothing checked takes the default item again
}

bool TCheckComboBox::eventFilter(QObject* watched, QEvent* event) {
  QAbstractItemView* list = view();
  if (watched == list->viewport()) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) break;
      const QModelIndex index = list->indexAt(mouse->position().toPoint());
      if (index.isValid()) Toggle(index.row());
      // A double click is a second toggle; it must not reach the list, which would pick the item.
      return event->type() == QEvent::MouseButtonDblClick;
    }
    case QEvent::MouseButtonRelease:
      // The drop-down would pick the item and close; the list stays open instead.
      return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    default:
      break;
    }
  } else if (watched == list && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Space) {
      if (list->currentIndex().isValid()) Toggle(list->currentIndex().row());
      return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      hidePopup(); // closes without picking an item
      return true;
    }
  }
  return QComboBox::eventFilter(watched, event);
}

void TCheckComboBox::keyPressEvent(QKeyEvent* event) {
  // Only the keys that open the list; those that would pick another item do nothing.
  const bool opens = event->key() == Qt::Key_Space || event->key() == Qt::Key_F4 ||
                     ((event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) &&
                      (event->modifiers() & Qt::AltModifier));
  if (opens) {
    showPopup();
    event->accept();
    return;
  }
  switch (event->key()) {
  case Qt::Key_Up:
  case Qt::Key_Down:
  case Qt::Key_PageUp:
  case Qt::Key_PageDown:
  case Qt::Key_Home:
  case Qt::Key_End:
    event->accept();
    return;
  default:
    break;
  }
  if (!event->text().isEmpty() && event->text().front().isPrint()) {
    event->accept();
    return;
  }
  QComboBox::keyPressEvent(event);
}

void TCheckComboBox::wheelEvent(QWheelEvent* event) {
  event->ignore(); // the wheel would pick another item
}

void TCheckComboBox::paintEvent(QPaintEvent*) {
  CalcText();
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  option.currentText.clear();
  option.currentIcon = QIcon();
  painter.drawComplexControl(QStyle::CC_ComboBox, option);

  const QRect field =
      style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  const bool dark = IsDark(palette().color(QPalette::Window));
  QColor fill;
  if (hasFocus())
    fill = FColorFocus.isValid()
               ? FColorFocus
               : (dark ? palette().color(QPalette::Highlight).darker(170) : QColor(0xA6, 0xCA, 0xF0));
  else
    fill = FColorNotFocus.isValid()
               ? FColorNotFocus
               : (dark ? palette().color(QPalette::Base) : palette().color(QPalette::ToolTipBase));
  painter.fillRect(field, fill);
  QColor text = IsDark(fill) ? QColor(0xF0, 0xF0, 0xF0) : QColor(0x10, 0x10, 0x10);
  if (!isEnabled()) text = palette().color(QPalette::Disabled, QPalette::Text);
  painter.setPen(text);
  const QString shown = QLatin1Char(' ') + (FFixedText.isEmpty() ? sHint : FFixedText);
  painter.drawText(field, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(shown, Qt::ElideRight, field.width()));
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = field.adjusted(1, 1, -1, -1);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}

// ---- TCheckGroupBox ----

TCheckGroupBox::TCheckGroupBox(QWidget* parent) : QGroupBox(parent) {
  setCheckable(true);
  setChecked(false);
  connect(this, &QGroupBox::toggled, this, [this] { emit OnCheckClick(); });
}

void TCheckGroupBox::SetCaption(const QString& caption) {
  if (caption != title()) setTitle(caption);
}

} // namespace sv
