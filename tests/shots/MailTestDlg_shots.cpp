// Pictures of the report of a test mail: delivered, and refused with two errors.
#include "mail-profile-backup/MailTestDlg.h"
#include "tests/shots/ShotSupport.h"

// Prepares two report dialogs, each from a message text, a log path and a kind of message, and
// shoots them. The log paths differ as well: one is made up, the other is a file that Linux
// systems commonly have.
int main(int argc, char** argv) {
  return sv::test::RunShots(argc, argv, [](sv::test::ShotSession& s) {
    sv::TMailTestDialog ok;
    ok.Prepare(QStringLiteral("Mail notifications were sent to:\nann@example.org, boss@example.org"),
               QStringLiteral("/nonexistent/SvSmtp.log"), sv::mdtInformation);
    s.Shoot(ok, QStringLiteral("MailTestDialog"));
    sv::TMailTestDialog failed;
    // The literals join into one text of three lines.
    failed.Prepare(QStringLiteral("Error during mail delivery (SMTP: smtp.example.org:587)\n"
                                  " - Could not deliver mail to boss@example.org!\n"
                                  " - Authentication Failed"),
                   QStringLiteral("/etc/hostname"), sv::mdtError);
    s.Shoot(failed, QStringLiteral("MailTestDialogError"));
  });
}
