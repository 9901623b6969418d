#include "tests/shots/ShotSupport.h"

#include "dialogs/StyleUtils.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QPixmap>
#include <QWidget>

#include <cstdio>

namespace sv::test {

bool ShotSession::Shoot(QWidget& widget, const QString& name) {
  widget.show();
  for (int i = 0; i < 5; ++i)
    QApplication::processEvents();
  const QString path = QDir(outDir_).filePath(name + (dark_ ? "-dark.png" : "-light.png"));
  const bool ok = widget.grab().save(path);
  std::fprintf(ok ? stdout : stderr, "%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
  return ok;
}

int RunShots(int argc, char** argv, const std::function<void(ShotSession&)>& draw) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <output folder> light|dark\n", argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QString outDir = QString::fromLocal8Bit(argv[1]);
  const bool dark = QString::fromLatin1(argv[2]) == "dark";
  QDir().mkpath(outDir);
  QApplication::setFont(QFont("DejaVu Sans", 9));
  SetDarkMode(dark);
  ShotSession session(outDir, dark);
  draw(session);
  return 0;
}

} // namespace sv::test
