#include "dialogs/ComboHistory.h"

#include "foundation/ListUtils.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QStringList>

namespace sv {

namespace {

constexpr char SimpleProperty[] = "svSimpleStyle";
constexpr char GuardName[] = "svSimpleComboGuard";
constexpr char SimpleStyleSheet[] = "QComboBox::drop-down { width: 0px; border: none; }"
                                    " QComboBox::down-arrow { image: none; width: 0px; }";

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
  combo->setStyleSheet(simple ? QString::fromLatin1(SimpleStyleSheet) : QString());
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
