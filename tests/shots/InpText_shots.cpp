// Pictures of the text input with history.
#include "dialogs/InpText.h"
#include "tests/shots/ShotSupport.h"

// Shoots two separate input dialogs, one with a title, a history and a preset text, and one with
// only its prompt.
int main(int argc, char** argv) {
  return sv::test::RunShots(argc, argv, [](sv::test::ShotSession& s) {
    sv::TInputTextDialog d;
    d.SetHistory({"backup@example.org", "anna@example.org", "it-team@example.com"}, false);
    // The preset text at the end is also the second entry of the history.
    d.Prepare({0, 0}, QStringLiteral("Mail recipient"), QStringLiteral("Send the backup report to:"), true,
              {}, QStringLiteral("anna@example.org"));
    s.Shoot(d, QStringLiteral("InputTextDialog"));
    sv::TInputTextDialog plain;
    plain.Prepare({0, 0}, {}, QStringLiteral("Subject of the mail:"), false, {}, {});
    s.Shoot(plain, QStringLiteral("InputTextDialogPlain"));
  });
}
