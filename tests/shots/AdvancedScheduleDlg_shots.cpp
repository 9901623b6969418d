// Pictures of the advanced schedule dialog: a setting with expiry, repetition and limit switched on, and a
// new one with everything off.
#include "mail-profile-backup/AdvancedScheduleDlg.h"
#include "mail-profile-backup/WinTask.h"
#include "tests/shots/ShotSupport.h"

int main(int argc, char** argv) {
  return sv::test::RunShots(argc, argv, [](sv::test::ShotSession& s) {
    const sv::TDateTime start = sv::ToDateTime(QDate(2026, 5, 4), QTime(8, 0));
    sv::TAdvancedSettings a = sv::DefaultAdvancedSettings(start);
    a.UseEndDate = true;
    a.EndDate = sv::ToDateTime(QDate(2027, 5, 3), QTime(23, 59));
    a.RepeatTask = true;
    a.MinutesInterval = 45;
    a.UseLimit = true;
    a.ReRun = true;
    sv::TAdvancedScheduleDialog dialog;
    dialog.Prepare(a);
    s.Shoot(dialog, QStringLiteral("AdvancedScheduleDialog"));
    sv::TAdvancedScheduleDialog fresh;
    fresh.Prepare(sv::DefaultAdvancedSettings(start));
    s.Shoot(fresh, QStringLiteral("AdvancedScheduleDialogNew"));
  });
}
