#include "tests/shots/ShotSupport.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QPalette>
#include <QPixmap>
#include <QStyleFactory>
#include <QWidget>

#include <cstdio>

namespace sv::test {

namespace {

// Fusion with a dark palette; replaced by the suite's own style helper once it exists.
QPalette DarkPalette() {
  QPalette p;
  const QColor window(53, 53, 53), base(35, 35, 35), text(230, 230, 230), disabled(127, 127, 127);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::ToolTipBase, window);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, window);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, Qt::red);
  p.setColor(QPalette::Link, QColor(42, 130, 218));
  p.setColor(QPalette::Highlight, QColor(42, 130, 218));
  p.setColor(QPalette::HighlightedText, Qt::black);
  p.setColor(QPalette::PlaceholderText, disabled);
  p.setColor(QPalette::Disabled, QPalette::Text, disabled);
  p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
  p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
  return p;
}

} // namespace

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
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QApplication::setFont(QFont("DejaVu Sans", 9));
  if (dark)
    QApplication::setPalette(DarkPalette());
  ShotSession session(outDir, dark);
  draw(session);
  return 0;
}

} // namespace sv::test
