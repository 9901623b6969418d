// Pictures of the new-password dialog.
#include "dialogs/NewPwdDlg.h"
#include "tests/shots/ShotSupport.h"

#include <QLineEdit>

// Shoots the dialog in three states, each in a block with a new dialog: a password typed alike in
// both fields, a preset one with the show button checked, and one in the first field only. Typed
// text is set after Prepare.
int main(int argc, char** argv) {
  return sv::test::RunShots(argc, argv, [](sv::test::ShotSession& s) {
    {
      sv::TNewPwdDialog d;
      d.Prepare({0, 0}, QStringLiteral("Password of the log attachment"), {}, true, false, 8);
      d.edtPwd->setText(QStringLiteral("Summer2026"));
      d.edtRepPwd->setText(QStringLiteral("Summer2026"));
      s.Shoot(d, QStringLiteral("NewPwdDialog"));
    }
    {
      sv::TNewPwdDialog d;
      d.Prepare({0, 0}, QStringLiteral("SMTP account"), QStringLiteral("Xk9$mQ2!pL7#"), false, true, 8);
      d.btnShow->setChecked(true);
      s.Shoot(d, QStringLiteral("NewPwdDialogShown"));
    }
    {
      sv::TNewPwdDialog d;
      d.Prepare({0, 0}, QStringLiteral("Backup password"), {}, true, false, 8);
      // Eight letters, all lower case; the repeat field is left as Prepare set it.
      d.edtPwd->setText(QStringLiteral("qwmpzrtk"));
      s.Shoot(d, QStringLiteral("NewPwdDialogWeak"));
    }
  });
}
