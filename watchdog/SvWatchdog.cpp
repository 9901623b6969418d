// The watchdog program: its main window over the monitoring core. A start with "/force" monitors at once,
// and with "/hide" too it goes into the background (the tray, or stays a window where the desktop has none).
// A second start for the same settings hands its request ("force": a backup now, else "show") to the first
// and ends; the end of the session saves the settings and waits for a running backup.

#include "dialogs/ProgramIdentity.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/StyleUtils.h"
#include "foundation/ImageLoader.h"
#include "foundation/InitProg.h"
#include "foundation/LangUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/SvUtils.h"
#include "foundation/XlFileUtils.h"
#include "platform/PrivateAccess.h"
#include "platform/SystemInfo.h"
#include "platform/TerminationSignals.h"
#include "watchdog/DirectMain.h"
#include "watchdog/SingleInstance.h"
#include "watchdog/WatchdogCore.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

// The settings folder, which holds SvWatchdog.ini: SV_WATCHDOG_SETTINGS when given (tests, demonstrations),
// else the suite's (IniPath, else the default one; `refused` then tells why IniPath's was not used). The
// program's settings are brought from the default folder or the previous generation when they are missing.
QString SettingsFolder(QString& refused) {
  const QString dir = qEnvironmentVariable("SV_WATCHDOG_SETTINGS");
  if (dir.isEmpty()) {
    sv::InitSettingsPath(false, sv::TStartEnvironment::Current(), &refused);
  } else {
    // The settings name the user's folders: a folder made for them is the user's alone.
    sv::CreatePrivateFolder(dir);
    sv::SettingsPath = sv::AddPathDelimiter(dir);
    sv::SuiteIniName = sv::SettingsPath + sv::SuiteIniFile;
  }
  sv::PrepareSettingsFile(sv::SettingsPath + QStringLiteral("SvWatchdog.ini"));
  return sv::SettingsPath;
}

// Why the program ends where no display could be opened: the display variables it was given, if any.
QString NoDisplayText() {
  QStringList named;
  for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"})
    if (const QString value = qEnvironmentVariable(name); !value.isEmpty())
      named << QStringLiteral("%1=%2").arg(QLatin1String(name), value);
  return QStringLiteral("SvWatchdog cannot open a display to show its window or tray icon (%1); it ends.")
      .arg(named.isEmpty() ? QStringLiteral("none is named") : named.join(QStringLiteral(", ")));
}

} // namespace

int main(int argc, char* argv[]) {
  // Help and a mistyped switch are answered before a window opens; the program has a window (or its tray
  // icon) in every run, so it goes on after a mistyped switch.
  QStringList rawArgs;
  for (int i = 1; i < argc; ++i)
    rawArgs.append(QString::fromLocal8Bit(argv[i]));
  if (const sv::TCommandLineAnswer answer =
          sv::AnswerCommandLine(sv::WdProgramHelp(), rawArgs, sv::ParseWdCommandLine(rawArgs).Unknown, false);
      answer.Print())
    return *answer.ExitCode;

  // The program has nothing to show on a display that cannot be opened (a stale DISPLAY kept by a job started
  // after logout, none at all): it says so and ends with an exit code, where the window toolkit would abort.
  const bool fallback = sv::AllowOffscreenFallback();
  QApplication app(argc, argv);
  if (fallback && !sv::MessageWindowsAreSeen()) {
    std::fprintf(stderr, "%s\n", qPrintable(NoDisplayText()));
    return 1;
  }
  sv::SetProgramIdentity(QStringLiteral("SvWatchdog"));
  app.setQuitOnLastWindowClosed(false);
  // The suite's common start: the settings location (IniPath), /lang:, /ini:, /portable, the language (which
  // names the drive folders) and the icon set.
  sv::StartProgram();
  sv::LoadIconSets(QStringLiteral("images"), {QStringLiteral("dialogs")});
  // Dates and times everywhere in the format of the language chosen at start.
  sv::SetLocaleFormats(sv::LangLcid);
  const QStringList args = app.arguments().mid(1);
  QString refused;
  const QString dir = SettingsFolder(refused);

  sv::TfrmSvWatchdog form(dir, args);
  sv::TWatchdogCore& core = form.Core();
  sv::TSingleInstance instance(core.IniName());
  if (!instance.Listen()) {
    // Without its socket the program cannot tell a second start from the first: it says why and ends (an
    // unattended start without a window waiting for a click).
    if (!instance.Error().isEmpty()) {
      std::fprintf(stderr, "%s\n", qPrintable(instance.Error()));
      if (!core.ForceStart()) sv::ErrorDialog(instance.Error());
      return 1;
    }
    // Another instance runs for this settings file: hand the request over and end. One that cannot be
    // reached still runs: this start never watches the same folders beside it.
    const QString answer = sv::TSingleInstance::Send(core.IniName(), core.ForceStart() ? "force" : "show");
    std::fprintf(stdout, "%s\n", answer.isEmpty() ? "no answer" : qPrintable(answer));
    if (answer == QStringLiteral("1")) return 0;
    const QString message =
        QStringLiteral("Another SvWatchdog is running for \"%1\" and did not answer; this one ends.")
            .arg(core.IniName());
    std::fprintf(stderr, "%s\n", qPrintable(message));
    if (!core.ForceStart()) sv::ErrorDialog(message);
    return 1;
  }
  instance.OnRequest = [&form](const QByteArray& req) { form.HandleRequest(req); };
  // Warnings of the start go to the error output and the daily log: a start from logon waits on no dialog.
  for (const QString& warning : {refused, instance.Warning()}) {
    if (warning.isEmpty()) continue;
    std::fprintf(stderr, "%s\n", qPrintable(warning));
    core.LogWarning(warning);
  }

  sv::InitStyle(core.UseDarkMode(), sv::CfgFileName);
  QObject::connect(&form, &sv::TfrmSvWatchdog::Closed, &app, &QApplication::quit);
  if (!form.CheckForce()) form.show();

  // The end of the session saves the settings and waits for a running backup.
  const sv::TTerminationSignals endOfSession([&] {
    form.Core().SetGoStandby(false);
    form.close();
    app.quit();
  });
  return app.exec();
}
