// Pictures of the shortcut dialog: as the mail-profile program shows it for one profile, and with several
// tasks and an after-run action, and with one task and the automatic backups to choose from.
#include "mail-profile-backup/DesktopIconDlg.h"
#include "tests/shots/ShotSupport.h"

int main(int argc, char** argv) {
  return sv::test::RunShots(argc, argv, [](sv::test::ShotSession& s) {
    sv::TDesktopIconDialog mail;
    mail.HideUnsupportedActions();
    mail.Prepare(QStringLiteral("Backup mail data"), QStringLiteral("\"Default user\""), {},
                 QStringLiteral("Backup mk-default-release"),
                 QStringLiteral("Thunderbird mail backup: Default user"),
                 QStringLiteral(" /prompt:delay /wait:5 /status:normal /hide /force"), -1);
    s.Shoot(mail, QStringLiteral("DesktopIconDialog"));
    sv::TDesktopIconDialog full;
    full.Prepare(QStringLiteral("Create desktop shortcut"),
                 QStringLiteral("Documents Photos \"Mail archive\""),
                 QStringLiteral("1: Daily documents\n2: Weekly photos"), QStringLiteral("Evening backup"),
                 QStringLiteral("Documents, photos and mail"),
                 QStringLiteral(" /prompt:error /parallel /end:shutdown /erractions:6"), 0);
    s.Shoot(full, QStringLiteral("DesktopIconDialogTasks"));
    sv::TDesktopIconDialog automatic;
    automatic.Prepare(QStringLiteral("Create desktop shortcut"), QStringLiteral("Documents"),
                      QStringLiteral("1: Daily documents\n2: Weekly photos"),
                      QStringLiteral("Backup Documents"), QStringLiteral("Documents"),
                      QStringLiteral(" /prompt:quiet /suspend:standby"), 1);
    s.Shoot(automatic, QStringLiteral("DesktopIconDialogAutomatic"));
  });
}
