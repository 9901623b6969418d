#include "dialogs/ProgramIdentity.h"

#include <QGuiApplication>
#include <QIcon>

namespace sv {

QString DesktopId(const QString& Program) {
  return QStringLiteral("example.sorvane_backup.") + Program;
}

bool SetProgramIdentity(const QString& Program) {
  const QString id = DesktopId(Program);
  // X11 takes the class of every window from the application's name, else from the name the program was
  // started by (a renamed copy, a link of another name).
  QCoreApplication::setApplicationName(Program);
  QGuiApplication::setDesktopFileName(id);
  // The theme's icon first, as the desktop shows it in its menu; the built-in picture where none is
  // installed.
  const QIcon icon = QIcon::fromTheme(id, QIcon(QStringLiteral(":/sv/apps/") + id + QStringLiteral(".svg")));
  if (icon.availableSizes().isEmpty() && icon.pixmap(32).isNull()) return false;
  QGuiApplication::setWindowIcon(icon);
  return true;
}

} // namespace sv
