// Pictures of the button-choice dialog: one row of choices with an option box, and two rows.
#include "dialogs/SelectDlg.h"
#include "tests/shots/ShotSupport.h"

// Prepares two choice dialogs, a confirmation and a warning, and shoots each. The captions given
// as a list become the choices, two in the first dialog and four in the second.
int main(int argc, char** argv) {
  return sv::test::RunShots(argc, argv, [](sv::test::ShotSession& s) {
    sv::TSelectDialog one;
    one.Prepare({}, QStringLiteral("How shall the folder \"/media/anna/STICK/old\" be deleted?"),
                sv::mtConfirmation, false, {QStringLiteral("Definitely"), QStringLiteral("To recycle bin")},
                QStringLiteral("Do not ask again"), 0, 257, {});
    s.Shoot(one, QStringLiteral("SelectDialog"));
    sv::TSelectDialog rows;
    // The flag before the list is true here and false above, and the option text is empty, so
    // there is no option box.
    rows.Prepare(QStringLiteral("Restore"), QStringLiteral("The file exists.\r\nWhat shall be done?"),
                 sv::mtWarning, true,
                 {QStringLiteral("Overwrite"), QStringLiteral("Skip"), QStringLiteral("Rename"),
                  QStringLiteral("Overwrite all")},
                 {}, 0, 0, {});
    s.Shoot(rows, QStringLiteral("SelectDialogRows"));
  });
}
