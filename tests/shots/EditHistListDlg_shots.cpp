// Pictures of the history editor.
#include "dialogs/EditHistListDlg.h"
#include "tests/shots/ShotSupport.h"

#include <QListWidget>

// Prepares the history editor with five addresses and shoots it once with one entry selected.
int main(int argc, char** argv) {
  return sv::test::RunShots(argc, argv, [](sv::test::ShotSession& s) {
    sv::TEditHistListDialog d;
    d.Prepare({0, 0}, QStringLiteral("Recipients"), QStringLiteral("Mail addresses used before:"),
              {"anna@example.org", "backup-reports@example.org", "bob@example.com", "it-team@example.com",
               "carol.longname@subdomain.example.net"},
              true, true, 1);
    // Rows count from 0, so this is the fourth one; the list needs at least four entries here.
    d.lbxStringList->item(3)->setSelected(true);
    s.Shoot(d, QStringLiteral("EditHistListDialog"));
  });
}
