// Test programs of forms and controls run inside a QApplication on the offscreen platform, with the fonts
// that every machine of the project has, so that sizes and pictures do not depend on the machine.
#include "dialogs/StyleUtils.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QLocale>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", "offscreen").toUtf8());
  QApplication app(argc, argv);
  sv::SetDarkMode(false);
  QApplication::setFont(QFont("DejaVu Sans", 9));
  QLocale::setDefault(QLocale::c());
  return RUN_ALL_TESTS();
}
