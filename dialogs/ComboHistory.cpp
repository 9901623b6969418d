#include "dialogs/ComboHistory.h"

#include "dialogs/SuiteStyle.h"
#include "foundation/ListUtils.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QProxyStyle>
#include <QStringList>
#include <QStyleFactory>
#include <QStyleOption>

namespace sv {

namespace {

constexpr char SimpleProperty[] = "svSimpleStyle";
constexpr char GuardName[] = "svSimpleComboGuard";
constexpr char StyleName[] = "svSimpleComboStyle";

// Draws an editable combo box as a plain edit field: the frame and background of a line edit, the edit
// taking the whole width inside the frame, and no button area to see or to click. The box keeps its size
// hint, so that a form does not move when a box turns simple or back.
QStyle* ApplicationKindOfStyle() {
  if (qobject_cast<TSuiteStyle*>(QApplication::style()) != nullptr) return new TSuiteStyle;
  return QStyleFactory::create(QApplication::style()->name());
}

class TSimpleComboStyle : public QProxyStyle {
 public:
  // The base is a style of the application's kind of its own (a proxy takes over its base), the suite's
  // where the application has it, so that the field's frame is drawn as every other field's.
  TSimpleComboStyle() : QProxyStyle(ApplicationKindOfStyle()) {}

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override {
    const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
    if (control != CC_ComboBox || combo == nullptr || !combo->editable) {
      QProxyStyle::drawComplexControl(control, option, painter, widget);
      return;
    }
    QStyleOptionFrame frame;
    frame.QStyleOption::operator=(*option);
    frame.lineWidth = combo->frame ? pixelMetric(PM_DefaultFrameWidth, option, widget) : 0;
    frame.midLineWidth = 0;
    frame.state |= State_Sunken;
    drawPrimitive(PE_PanelLineEdit, &frame, painter, widget);
  }

  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                       const QWidget* widget) const override {
    QRect rect = QProxyStyle::subControlRect(control, option, sub, widget);
    if (control != CC_ComboBox) return rect;
    const QRect whole = option->rect;
    if (sub == SC_ComboBoxArrow) return QRect(whole.right() + 1, whole.top(), 0, whole.height());
    if (sub == SC_ComboBoxEditField) {
      // The same inset on both sides.
      if (option->direction == Qt::RightToLeft)
        rect.setLeft(whole.left() + (whole.right() - rect.right()));
      else
        rect.setRight(whole.right() - (rect.left() - whole.left()));
    }
    return rect;
  }
};

// Keeps the list of a simple combo box closed: the keys and the click that would open it are eaten.
class SimpleComboGuard : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* combo = qobject_cast<QComboBox*>(watched);
    if (combo == nullptr || !IsComboSimple(combo)) return false;
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      const bool alt = key->modifiers().testFlag(Qt::AltModifier);
      if (key->key() == Qt::Key_F4 || ((key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) && alt))
        return true;
    }
    // Only the button area opens the list of an editable box; a non-editable one opens anywhere.
    if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
        !combo->isEditable())
      return true;
    return false;
  }
};

QStringList Items(const QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i)
    items << combo->itemText(i);
  return items;
}

void SetItems(QComboBox* combo, const QStringList& items) {
  const QString text = combo->currentText();
  combo->clear();
  combo->addItems(items);
  if (combo->isEditable()) combo->setEditText(text);
}

} // namespace

void SetComboSimple(QComboBox* combo, bool simple) {
  if (combo == nullptr || IsComboSimple(combo) == simple) return;
  combo->setProperty(SimpleProperty, simple);
  if (combo->findChild<QObject*>(QLatin1String(GuardName), Qt::FindDirectChildrenOnly) == nullptr) {
    auto* guard = new SimpleComboGuard(combo);
    guard->setObjectName(QLatin1String(GuardName));
    combo->installEventFilter(guard);
  }
  auto* style = combo->findChild<TSimpleComboStyle*>(QLatin1String(StyleName), Qt::FindDirectChildrenOnly);
  if (simple && style == nullptr) {
    style = new TSimpleComboStyle;
    style->setObjectName(QLatin1String(StyleName));
    style->setParent(combo);
  }
  combo->setStyle(simple ? style : nullptr);
  if (simple) combo->hidePopup();
}

bool IsComboSimple(const QComboBox* combo) {
  return combo != nullptr && combo->property(SimpleProperty).toBool();
}

void LoadComboHistory(const QString& fileName, const QString& section, QComboBox* combo, int maxCount,
                      bool convert) {
  if (maxCount < 0) maxCount = combo->maxVisibleItems();
  QStringList items = Items(combo);
  LoadHistory(fileName, section, QStringLiteral("History"), items, maxCount, convert);
  SetItems(combo, items);
  if (combo->count() > 0) combo->setCurrentIndex(0);
  SetComboSimple(combo, combo->count() < 2);
}

void SaveComboHistory(const QString& fileName, const QString& section, bool erase, QComboBox* combo,
                      int maxCount, bool convert) {
  if (maxCount < 0) maxCount = combo->maxVisibleItems();
  SaveHistory(fileName, section, QStringLiteral("History"), erase, Items(combo), maxCount, convert);
}

void AddComboHistory(QComboBox* combo, const QString& text) {
  QStringList items = Items(combo);
  AddToMru(items, text, combo->maxVisibleItems());
  SetItems(combo, items);
  if (combo->count() > 0) combo->setCurrentIndex(0);
  if (combo->isEditable()) SetComboSimple(combo, combo->count() <= 1);
}

} // namespace sv
