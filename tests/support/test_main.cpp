// Every test program runs inside a QCoreApplication, so queued calls and event loops work as in the programs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  // Number and date formatting follow the process locale; tests pin it so results do not depend on the
  // machine.
  QLocale::setDefault(QLocale::c());
  return RUN_ALL_TESTS();
}
