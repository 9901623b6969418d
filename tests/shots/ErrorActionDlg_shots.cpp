// Picture of the error actions of a shutdown after the backup.
#include "mail-profile-backup/ErrorActionDlg.h"
#include "tests/shots/ShotSupport.h"

int main(int argc, char** argv) {
  return sv::test::RunShots(argc, argv, [](sv::test::ShotSession& s) {
    sv::TErrorActionDialog dialog;
    dialog.Prepare({40, 40}, QStringLiteral("Shutdown"), 2 | 16);
    s.Shoot(dialog, QStringLiteral("ErrorActionDialog"));
  });
}
