// The watchdog's small windows: the info window of the tray icon with its status lines, the hint window with
// a destination warning, the start screen, the clock face at several points of a turn together with the
// tray pictures, and the choice of a task's source folder where many long ones are missing.
#include "dialogs/FormUtils.h"
#include "dialogs/Prgrss.h"
#include "dialogs/SelectListItemDlg.h"
#include "tests/shots/ShotSupport.h"
#include "watchdog/DirectMain.h"
#include "watchdog/InfoDlg.h"
#include "watchdog/ShowHint.h"
#include "watchdog/WdStart.h"
#include "watchdog/WinShell.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

using namespace sv;

// Clock faces in a row per size, each with the elapsed part it shows written below.
QWidget* ClockFaces() {
  // The form has no parent, so the caller owns it and must delete it. Grid rows 0 and 1 hold the
  // small and the large clocks, row 2 their captions and row 3 the tray pictures.
  auto* form = new QWidget;
  form->setObjectName(QStringLiteral("ClockFaces"));
  auto* grid = new QGridLayout(form);
  grid->setHorizontalSpacing(18);
  struct Face {
    int position;
    bool secondTurn;
    const char* text;
  };
  const Face faces[] = {{0, false, "0 s"},           {8, false, "8 s"},   {15, false, "15 s"},
                        {30, false, "30 s"},         {45, false, "45 s"}, {59, false, "59 s"},
                        {15, true, "15 s, 2nd turn"}};
  int column = 0;
  for (const Face& f : faces) {
    for (int row = 0; row < 2; ++row) {
      auto* clock = new TClkProgress(form);
      // Column and row make the names distinct, as "cpWait3_1" for the large clock at 30 s, so a
      // fault can be traced to its clock.
      clock->setObjectName(QStringLiteral("cpWait%1_%2").arg(column).arg(row));
      const int size = row == 0 ? 26 : 64;
      clock->setFixedSize(size, size);
      // Even columns are green and odd ones crimson, so the second-turn face in column 6 is green.
      clock->SetForeColor(column % 2 == 0 ? QColor(0, 128, 0) : QColor(220, 20, 60)); // green or crimson
      clock->SetBackColor(Qt::white);
      clock->SetFlat(row == 0);
      // Positions count against this total: 15 of 60 is a quarter turn, and 59 stops just short of
      // a full one.
      clock->SetInterval(60);
      clock->Toggle = !f.secondTurn;
      clock->SetPosition(f.position);
      grid->addWidget(clock, row, column, Qt::AlignCenter);
    }
    grid->addWidget(new QLabel(QString::fromLatin1(f.text), form), 2, column, Qt::AlignHCenter);
    ++column;
  }
  auto* trayRow = new QLabel(QStringLiteral("Tray: off, waiting, running"), form);
  // Spans columns 0 to 2, which puts the three icons in columns 3 to 5. Its words must keep the
  // order of the statuses in the loop below.
  grid->addWidget(trayRow, 3, 0, 1, 3);
  int trayColumn = 3;
  for (const TTaskBarStatus status : {tbsOff, tbsWait, tbsRun}) {
    auto* icon = new QLabel(form);
    icon->setPixmap(TrayStateIcon(status).pixmap(22, 22));
    grid->addWidget(icon, 3, trayColumn++, Qt::AlignCenter);
  }
  return form;
}

} // namespace

// Shows one window after another, each filled with fixed texts first, so the pictures need no
// running watchdog.
int main(int argc, char** argv) {
  return sv::test::RunShots(argc, argv, [](sv::test::ShotSession& s) {
    TShowInfoDialog info;
    info.Prepare(QStringLiteral("SvWatchdog - monitor directories"),
                 QStringLiteral("Directories to be monitored\r\n1st Directory: /home/user/Documents\r\n"
                                "2nd Directory: /srv/photos/2026"),
                 QStringLiteral("Edit monitoring"), true, true, [](QStringList&) {});
    info.ShowStatus(QStringLiteral("Next backup in 4:59 min"), QStringLiteral("12 files"));
    s.Shoot(info, QStringLiteral("ShowInfoDialog"));

    TfrmShowHint hint;
    hint.Prepare(mdtError, QStringLiteral("SvWatchdog"),
                 QStringLiteral("Destination not available:\r\n/media/user/backup-disk/Backups\r\n"
                                "The changed files are kept and copied at the next backup."),
                 0);
    s.Shoot(hint, QStringLiteral("frmShowHint"));

    TStartScreen start;
    // A fixed text, so the picture stays the same when the program's version changes.
    start.lblVers->setText(QStringLiteral("Version 6.0.0"));
    s.Shoot(start, QStringLiteral("StartScreen"));

    TSelectListItemDialog select;
    QStringList missing;
    // Twelve long paths that differ just in the number at their end, more than the dialog could
    // comfortably list in full.
    for (int k = 1; k <= 12; ++k)
      missing << QStringLiteral("/media/anna/ARCHIVE/Projects/2026/Customer correspondence and contracts of "
                                "the northern region/Scans %1")
                     .arg(k);
    // Must come before the font is read: a widget gets its final font from the style when it is
    // polished, and text measured with an earlier font could come out too wide.
    select.ensurePolished();
    const QFontMetrics metrics(select.lbReason->font());
    // The explanation is fitted beforehand, with the label's own metrics and a width of 360 scaled
    // to the form, and handed over as finished text.
    select.Prepare({0, 0}, QStringLiteral("Select directory to be monitored"),
                   QStringLiteral("Source directories found in the backup task \"archive.buj\""),
                   {"/home/anna/Documents", "/home/anna/Pictures"}, missing,
                   MissingFoldersText(missing, metrics, ScaleToFormPpi(360, &select)));
    s.Shoot(select, QStringLiteral("SelectListItemDialogManyMissing"));

    QWidget* faces = ClockFaces();
    s.Shoot(*faces, QStringLiteral("ClockFaces"));
    // Nothing else owns this widget, and Shoot merely borrows it by reference.
    delete faces;
  });
}
