// The watchdog program. Until its main window exists it runs without one: a start with "/force" monitors the
// task's directories and backs up their changes at the interval, a request from a second start ("/force")
// asks for a backup now, and the end of the session saves the settings and waits for a running backup.

#include "foundation/SvUtils.h"
#include "watchdog/SingleInstance.h"
#include "watchdog/WatchdogCore.h"

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int gSignalFds[2] = {-1, -1};

void OnSignal(int) {
  const char c = 1;
  (void)!::write(gSignalFds[0], &c, 1);
}

class TConsoleView : public sv::IWatchdogView {
 public:
  void AddLog(const QString& AText) override {
    std::fprintf(stdout, "%s\n", qPrintable(AText));
    std::fflush(stdout);
  }
  void ShowMessage(const QString& AText) override { std::fprintf(stderr, "%s\n", qPrintable(AText)); }
  void ShowDestWarning(const QString& AText) override { std::fprintf(stderr, "%s\n", qPrintable(AText)); }
};

} // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);

  // The settings folder: SV_WATCHDOG_SETTINGS when given (tests), else the suite's folder.
  QString dir = qEnvironmentVariable("SV_WATCHDOG_SETTINGS");
  if (dir.isEmpty()) {
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                            QStringLiteral("/SorvBackup6/");
    sv::GetSuiteIniPath(appData, dir);
  }
  QDir().mkpath(dir);

  TConsoleView view;
  sv::TWatchdogCore core(dir, &view);
  core.ParseCommandLine(args);

  sv::TSingleInstance instance(core.IniName());
  if (!instance.Listen()) {
    // Another instance runs for this settings file: hand the request over and end.
    const QString answer = sv::TSingleInstance::Send(core.IniName(), core.ForceStart() ? "force" : "show");
    std::fprintf(stdout, "%s\n", answer.isEmpty() ? "no answer" : qPrintable(answer));
    return answer == QStringLiteral("1") ? 0 : 1;
  }
  instance.OnRequest = [&core](const QByteArray& req) {
    if (req.startsWith("force")) core.Force(!req.endsWith(" 0"));
  };

  core.LoadSettings();
  if (!core.ForceStart()) {
    std::fprintf(stderr, "SvWatchdog has no window yet: start it with /force to monitor and back up.\n");
    return 2;
  }
  if (!core.CheckForce() && !core.Monitoring()) return 1;

  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, &core, [&core] { core.Tick(); });
  tick.start(1000);

  // SIGTERM, SIGINT and SIGHUP (the end of the session) save the settings and wait for a running backup.
  ::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalFds);
  QSocketNotifier notifier(gSignalFds[1], QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
    char c;
    (void)!::read(gSignalFds[1], &c, 1);
    tick.stop();
    core.StopMonitoring();
    core.SaveSettings();
    app.quit();
  });
  for (int s : {SIGTERM, SIGINT, SIGHUP})
    std::signal(s, OnSignal);
  return app.exec();
}
