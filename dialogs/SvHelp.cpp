/*
 * Opens help pages through QDesktopServices and reports a failure in a warning box.
 */
#include "dialogs/SvHelp.h"

#include "foundation/SvUtils.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>

namespace sv {

bool ShowHelp(const QString& Topic, QWidget* Parent) {
  // Becomes null if the widget is destroyed first; the box then has no parent.
  const QPointer<QWidget> parent(Parent);
  return ShowHelp(
      Topic, [](const QUrl& url) { return QDesktopServices::openUrl(url); },
      [parent](const QString& message) {
        QMessageBox::warning(parent, QCoreApplication::applicationName(), message);
      });
}

} // namespace sv
