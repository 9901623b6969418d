/*
 * Gives Qt an accessible interface for combo boxes that takes its name from ComboBoxName and tells
 * the box's text as its value. InstallAccessibleNames registers Factory with Qt, which then asks
 * it for the interface of an object; other kinds of object get null and keep their usual one. The
 * name is worked out at each question, so a label, title or hint changed later is heard at once.
 */
#include "dialogs/AccessibleNames.h"

#include "dialogs/FormUtils.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/GetText.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>

namespace sv {

namespace {

// A combo box as Qt reads it elsewhere (its list and its edit as children, opened by the "show menu"
// action), with a name of its own.
class TAccessibleComboBox : public QAccessibleWidget {
 public:
  explicit TAccessibleComboBox(QComboBox* Box) : QAccessibleWidget(Box, QAccessible::ComboBox) {}

  QString text(QAccessible::Text Text) const override {
    switch (Text) {
    case QAccessible::Name:
      return ComboBoxName(*Box());
    case QAccessible::Value:
      return Box()->isEditable() ? Box()->lineEdit()->text() : Box()->currentText();
    default:
      return QAccessibleWidget::text(Text);
    }
  }

  QAccessible::State state() const override {
    QAccessible::State result = QAccessibleWidget::state();
    result.editable = Box()->isEditable();
    result.hasPopup = true;
    return result;
  }

  // The list it opens, and where it takes typing, its edit.
  int childCount() const override { return Box()->isEditable() ? 2 : 1; }
  // The numbering is shared with childCount and indexOfChild: 0 is the list, 1 the edit. All three
  // must change together, or a reader walking the children loses its place.
  QAccessibleInterface* child(int Index) const override {
    if (Index == 0) return QAccessible::queryAccessibleInterface(Box()->view());
    if (Index == 1 && Box()->isEditable()) return QAccessible::queryAccessibleInterface(Box()->lineEdit());
    return nullptr;
  }
  int indexOfChild(const QAccessibleInterface* Child) const override {
    if (Child == nullptr) return -1;
    if (Child->object() == Box()->view()) return 0;
    if (Box()->isEditable() && Child->object() == Box()->lineEdit()) return 1;
    return -1;
  }

  QStringList actionNames() const override {
    return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& Action) override {
    if (Action == showMenuAction() || Action == pressAction()) {
      // Both actions toggle: a list already open is closed, otherwise it is opened.
      if (Box()->view()->isVisible())
        Box()->hidePopup();
      else
        Box()->showPopup();
      return;
    }
    QAccessibleWidget::doAction(Action);
  }

 private:
  // The cast holds because the constructor accepts nothing but a QComboBox.
  QComboBox* Box() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* Factory(const QString& /*Key*/, QObject* Object) {
  if (auto* box = qobject_cast<QComboBox*>(Object)) return new TAccessibleComboBox(box);
  return nullptr;
}

} // namespace

void InstallAccessibleNames() {
  static const bool installed = [] {
    QAccessible::installFactory(Factory);
    return true;
  }();
  (void)installed;
}

QString ComboBoxName(const QWidget& Box) {
  if (!Box.accessibleName().isEmpty()) return Box.accessibleName();
  if (QString label = BuddyLabelText(&Box); !label.isEmpty()) return label;
  // Only the direct parent counts; a group box further up gives no name.
  if (const auto* group = qobject_cast<const QGroupBox*>(Box.parentWidget()); group != nullptr)
    if (QString title = WithoutHotkey(group->title()); !title.isEmpty()) return title;
  return Box.toolTip();
}

QString UnitBoxName(const QString& FieldName) {
  // Trimming comes before the colon test, so "Every: " with a trailing blank still becomes
  // "Every". One colon at most is removed.
  QString name = WithoutHotkey(FieldName).trimmed();
  if (name.endsWith(u':')) name.chop(1);
  return name + QStringLiteral(", ") + _d(DialogsTextDomain, "unit");
}

} // namespace sv
