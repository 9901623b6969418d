// Pictures of the filter dialog: a mask list with "AND operation", and a regular expression.
#include "device-backup/FilterDlg.h"
#include "tests/shots/ShotSupport.h"

// Sets up two text filters, one that includes by masks and one that excludes by a pattern, and
// shoots a new dialog for each. A filter gets its mode and text before Prepare passes it to the
// dialog.
int main(int argc, char** argv) {
  return sv::test::RunShots(argc, argv, [](sv::test::ShotSession& s) {
    sv::TTextFilter masks(true, true);
    masks.SetMode(sv::fmInclude);
    masks.SetFilter(QStringLiteral("+*.jpg|IMG_*"));
    sv::TFilterDialog dialog;
    dialog.Prepare(QStringLiteral("File filter"), QStringLiteral("Files to copy"), true, true, masks);
    s.Shoot(dialog, QStringLiteral("FilterDialog"));
    sv::TTextFilter pattern(true, true);
    pattern.SetMode(sv::fmExclude);
    pattern.SetRegular(true);
    // Without the C++ escape the pattern is ^\.thumb, which matches names that begin with .thumb.
    pattern.SetFilter(QStringLiteral("^\\.thumb"));
    sv::TFilterDialog regular;
    regular.Prepare(QStringLiteral("File filter"), QStringLiteral("Files to skip"), true, true, pattern);
    s.Shoot(regular, QStringLiteral("FilterDialogRegular"));
  });
}
