// Pictures of the mail notice settings, filled as a user would have them.
#include "mail-profile-backup/BuMailDlgForm.h"
#include "tests/shots/ShotSupport.h"

int main(int argc, char** argv) {
  return sv::test::RunShots(argc, argv, [](sv::test::ShotSession& s) {
    sv::TMailData d;
    d.SMTP = QStringLiteral("smtp.example.org");
    d.Port = 587;
    d.Username = QStringLiteral("ann@example.org");
    d.Password = QStringLiteral("secret-password");
    d.Sender = QStringLiteral("Backup Ann");
    d.ReplyTo = QStringLiteral("ann@example.org");
    d.Recipients = QStringLiteral("ann@example.org,#boss@example.org,*holiday@example.org");
    d.Subject = QStringLiteral("Backup %taskname% on %computername%: %status%");
    d.Attachments = sv::AttachmentsText({QStringLiteral("/home/ann/Documents/backup notes.txt"),
                                         QStringLiteral("/home/ann/.config/mail-rules.cfg")});
    d.SecureMode = sv::TSecTransfer::stRequired;
    d.LogMode = sv::TMailMode::mmError;
    d.ZipMode = sv::TZipMode::zmYes;
    sv::TMailDialog dialog;
    dialog.LoadSettings(nullptr, QStringLiteral("Mail profile: default (ann)"), d, sv::TMailMode::mmAlways);
    s.Shoot(dialog, QStringLiteral("MailDialog"));
    // TLS only where the server offers it: the note that the password may go unencrypted shows.
    d.SecureMode = sv::TSecTransfer::stExplicit;
    dialog.LoadSettings(nullptr, QStringLiteral("Mail profile: default (ann)"), d, sv::TMailMode::mmAlways);
    s.Shoot(dialog, QStringLiteral("MailDialogPlainPasswordNote"));
  });
}
