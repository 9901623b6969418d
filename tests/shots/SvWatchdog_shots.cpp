// Pictures of the watchdog's main window: idle with its tasks, and monitoring with files waiting.
#include "dialogs/ShowMessageDlg.h"
#include "tests/shots/ShotSupport.h"
#include "watchdog/DirectMain.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>

namespace {

// Writes a byte order mark and then the text as UTF-16. The units go out as they lie in memory,
// which matches the mark FF FE on a little-endian machine. Callers pass plain "\n"; a text that
// already had "\r\n" would end up with "\r\r\n".
void WriteUtf16(const QString& path, const QString& text) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  f.write("\xFF\xFE", 2);
  QString crlf = text;
  crlf.replace(u'\n', QStringLiteral("\r\n"));
  // size() counts UTF-16 units of two bytes, and write() wants bytes.
  f.write(reinterpret_cast<const char*>(crlf.utf16()), crlf.size() * 2);
}

// A task file of the main backup program for one source folder.
void WriteTask(const QString& path, const QString& dest, const QString& source, int compress) {
  // arg() fills the lowest marker left, so the calls must follow the order of the numbers.
  // compress 0 gives DestMode=1, Compress=0, CompressAsZip=0; 1 gives 1, 1, 0; and 2 gives 0, 1,
  // 1.
  WriteUtf16(path, QStringLiteral("[Global]\nDestination=%1\nDestMode=%2\nCompress=%3\nCompressAsZip=%4\n"
                                  "DirCount=1\n[Dir000]\nSource=%5\nBackupMode=1\nExclude=tmp,bak\n")
                       .arg(dest)
                       .arg(compress == 2 ? 0 : 1)
                       .arg(compress > 0 ? 1 : 0)
                       .arg(compress == 2 ? 1 : 0)
                       .arg(source));
}

} // namespace

// Builds a settings folder with three tasks first, because the form is given that folder when it
// is created. The form then goes through idle, monitoring and two messages.
int main(int argc, char** argv) {
  return sv::test::RunShots(argc, argv, [](sv::test::ShotSession& s) {
    QTemporaryDir tmp;
    const QString root = tmp.path();
    const QString settings = root + QStringLiteral("/settings");
    QDir().mkpath(settings);
    const QStringList dirs{root + QStringLiteral("/home/anna/Documents"),
                           root + QStringLiteral("/home/anna/Photos"),
                           root + QStringLiteral("/srv/projects/website")};
    QString ini =
        QStringLiteral("[Config]\nInterval=1800\nSysTray=1\nWriteLog=1\nCount=%1\n").arg(dirs.size());
    // n is passed on as the compress value too, so the three tasks cover its three cases.
    for (int n = 0; n < dirs.size(); ++n) {
      QDir().mkpath(dirs[n]);
      const QString task = settings + QStringLiteral("/task%1.buj").arg(n + 1);
      WriteTask(task, root + QStringLiteral("/media/backup/"), dirs[n], n);
      // Sections count from 00 but task files from 1, so [Monitor00] names task1.buj. The second
      // entry is the disabled one.
      ini += QStringLiteral("[Monitor%1]\nBackupTask=%2\nDirectory=%3\nRetainBak=%4\nEnabled=%5\n")
                 .arg(n, 2, 10, QChar(u'0'))
                 .arg(task, dirs[n])
                 .arg(n + 1)
                 .arg(n == 1 ? 0 : 1);
    }
    WriteUtf16(settings + QStringLiteral("/SvWatchdog.ini"), ini);

    sv::TfrmSvWatchdog form(settings, {});
    form.show();
    form.lbDirs->setCurrentRow(0);
    form.AddLog(QStringLiteral("2026-12-12 09:30:00  ==> 2 files need to be backed up"));
    form.AddLog(QStringLiteral("   => 01: ") + dirs[0] + QStringLiteral("/letter.odt => ") + root +
                QStringLiteral("/media/backup/ (+1) (task1.buj)"));
    form.AddLog(QStringLiteral(" *** 2026-12-12 09:30:00 - 03: Drive \"BACKUP\" not ready!"));
    s.Shoot(form, QStringLiteral("frmSvWatchdog"));

    // The state shown next is made by hand, so the picture does not depend on how much time has
    // really passed.
    form.StartMonitoring();
    sv::IWatchdogView::TState state;
    state.Tray = sv::tbsRun;
    state.FileCount = 3;
    state.CountText = sv::CountText(3);
    // Fits the progress below: 360 of the 1800 seconds have passed, which leaves 1440, or 24
    // minutes.
    state.NextText = QStringLiteral("24 m");
    state.Progress = 6 * 60; // of the 30 minutes
    form.ShowState(state);
    s.Shoot(form, QStringLiteral("frmSvWatchdog-monitoring"));
    form.StopMonitoring();
    form.Core().SetGoStandby(false);

    // The messages of the version info and of a main backup program that is not there.
    sv::TScriptedPrompt prompt;
    form.SetPrompt(&prompt);
    // The prompt records a message instead of showing it; this puts the newest one into a real
    // dialog for the picture.
    auto shootLast = [&](const QString& name) {
      if (prompt.Asked.isEmpty()) return;
      sv::TShowMsgDialog dialog;
      dialog.Prepare(prompt.Asked.last());
      s.Shoot(dialog, name);
    };
    form.pmiVersion->trigger();
    shootLast(QStringLiteral("frmSvWatchdog-version"));
    // Without a path there is no main program to start, which brings up the message wanted here.
    form.SvPath.clear();
    form.pmiSorvaneBackup->trigger();
    shootLast(QStringLiteral("frmSvWatchdog-noprogram"));
    // The prompt was declared after the form and is destroyed before it, so the form must let go
    // of the pointer first.
    form.SetPrompt(nullptr);
  });
}
