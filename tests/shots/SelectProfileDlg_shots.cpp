// Picture of the profile choice with three profiles, the default one selected.
#include "mail-profile-backup/ProfileList.h"
#include "mail-profile-backup/SelectProfileDlg.h"
#include "tests/shots/ShotSupport.h"

// Fills a list with three profiles, passes it to the dialog and shoots that once. The list and the
// profile name are declared before the dialog, so both outlive it.
int main(int argc, char** argv) {
  return sv::test::RunShots(argc, argv, [](sv::test::ShotSession& s) {
    sv::TProfileList list;
    list.AddProfile(QStringLiteral("default-release"), QStringLiteral("Profiles/k2x9.default-release"),
                    QStringLiteral("/home/anna/.thunderbird/Profiles/k2x9.default-release"), true, true);
    list.AddProfile(QStringLiteral("Work"), QStringLiteral("Profiles/p7q1.Work"),
                    QStringLiteral("/home/anna/.thunderbird/Profiles/p7q1.Work"), true, false);
    // This profile lies outside the .thunderbird folder: both paths are the same absolute one, and
    // the flag that is true for the two relative paths is false.
    list.AddProfile(QStringLiteral("Vereinsarchiv"), QStringLiteral("/media/anna/data/mail"),
                    QStringLiteral("/media/anna/data/mail"), false, false);
    // Passed on empty, so no profile is named as the choice beforehand.
    QString profile;
    sv::TSelectProfileDialog dialog;
    dialog.Prepare({40, 40}, list, profile);
    s.Shoot(dialog, QStringLiteral("SelectProfileDialog"));
  });
}
