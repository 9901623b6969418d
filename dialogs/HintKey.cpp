#include "dialogs/HintKey.h"

#include "dialogs/ShowMessageDlg.h"

#include <QLineEdit>
#include <QShortcut>
#include <QWidget>

namespace sv {

QString FocusHintText(const QWidget* Control) {
  if (Control == nullptr) return {};
  if (const auto* edit = qobject_cast<const QLineEdit*>(Control);
      edit != nullptr && !edit->placeholderText().isEmpty())
    return edit->placeholderText();
  return Control->toolTip();
}

void InstallHintKey(QWidget* Form) {
  auto* key = new QShortcut(QKeySequence(Qt::Key_F11), Form);
  key->setContext(Qt::WindowShortcut);
  QObject::connect(key, &QShortcut::activated, Form, [Form] {
    const QString hint = FocusHintText(Form->focusWidget());
    if (!hint.isEmpty()) MessageDialog(hint, mdtCustom);
  });
}

} // namespace sv
