// Pictures of the character table.
#include "dialogs/CharTableDlg.h"
#include "tests/shots/ShotSupport.h"

#include <QTableWidget>

// Shoots the character table once after Prepare, with the grid cell in row 14, column 4 made
// current.
int main(int argc, char** argv) {
  return sv::test::RunShots(argc, argv, [](sv::test::ShotSession& s) {
    sv::TCharTableDialog d;
    d.Prepare({0, 0}, {});
    d.CharGrid->setCurrentCell(14, 4);
    s.Shoot(d, QStringLiteral("CharTableDialog"));
  });
}
