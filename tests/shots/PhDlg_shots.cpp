// Pictures of the placeholder picker: the date page and the time page with the cycle edit.
#include "dialogs/PhDlg.h"
#include "tests/shots/ShotSupport.h"

#include <QButtonGroup>

int main(int argc, char** argv) {
  return sv::test::RunShots(argc, argv, [](sv::test::ShotSession& s) {
    sv::TPlaceHolderDialog date;
    date.Prepare(sv::ptTime, {});
    s.Shoot(date, QStringLiteral("PlaceHolderDialog"));
    sv::TPlaceHolderDialog time;
    time.Prepare(sv::ptTime, {});
    time.SelectItem(12);
    time.SelectItem(4);
    s.Shoot(time, QStringLiteral("PlaceHolderDialogTime"));
  });
}
