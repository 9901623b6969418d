/*
 * Finds a help text for a control in its placeholder, tool tip, group box or label, and binds F11
 * to a message dialog that shows the hint of the focused control.
 */
#include "dialogs/HintKey.h"

#include "dialogs/ShowMessageDlg.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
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

QString ControlHelpText(const QWidget* Control) {
  if (Control == nullptr) return {};
  if (qobject_cast<const QRadioButton*>(Control) != nullptr)
    if (const auto* group = qobject_cast<const QGroupBox*>(Control->parentWidget())) return group->title();
  const QString hint = FocusHintText(Control);
  if (!hint.isEmpty() || Control->window() == nullptr) return hint;
  // The & in a label marks its mnemonic and is no part of the caption: "&Name" gives "Name".
  for (const QLabel* label : Control->window()->findChildren<QLabel*>())
    if (label->buddy() == Control) return label->text().remove(u'&');
  return {};
}

void InstallHintKey(QWidget* Form) {
  auto* key = new QShortcut(QKeySequence(Qt::Key_F11), Form);
  key->setContext(Qt::WindowShortcut);
  QObject::connect(key, &QShortcut::activated, Form, [Form] {
    // Without a focused control focusWidget gives null, FocusHintText returns an empty text and no
    // window opens.
    const QString hint = FocusHintText(Form->focusWidget());
    if (!hint.isEmpty()) MessageDialog(hint, mdtCustom);
  });
}

} // namespace sv
