/*
 * Turns a power action into one systemctl or loginctl command line, runs it as a child process and
 * maps the outcome to a Windows error code. Perform blocks its caller until the client ends or the
 * wait runs out. The two program names are the only state and do not change between calls.
 */
#include "platform/PowerControl.h"

#include "platform/WinError.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

namespace sv {

TLogindPowerControl::TLogindPowerControl(QString systemctl, QString loginctl)
    : FSystemctl(std::move(systemctl)), FLoginctl(std::move(loginctl)) {}

QStringList TLogindPowerControl::CommandLine(TPowerAction action, bool force) const {
  // Logging off returns before the switch, so `force` has no effect on it.
  if (action == TPowerAction::paLogOff) {
    const QString session = QProcessEnvironment::systemEnvironment().value(QStringLiteral("XDG_SESSION_ID"));
    if (!session.isEmpty()) return {FLoginctl, QStringLiteral("terminate-session"), session};
    // Without a session id this ends all sessions of the user, not just the current one.
    return {FLoginctl, QStringLiteral("terminate-user"), QString::number(::getuid())};
  }
  QStringList line = {FSystemctl};
  switch (action) {
  case TPowerAction::paSuspend:
    line << QStringLiteral("suspend");
    break;
  case TPowerAction::paHibernate:
    line << QStringLiteral("hibernate");
    break;
  case TPowerAction::paPowerOff:
    line << QStringLiteral("poweroff");
    break;
  case TPowerAction::paReboot:
    line << QStringLiteral("reboot");
    break;
  case TPowerAction::paLogOff:
    break;
  }
  if (force) line << QStringLiteral("--ignore-inhibitors");
  return line;
}

int TLogindPowerControl::Perform(TPowerAction action, bool force) {
  QStringList line = CommandLine(action, force);
  const QString program = line.takeFirst();
  QProcess process;
  process.start(program, line);
  if (!process.waitForStarted()) return ERROR_CALL_NOT_IMPLEMENTED;
  // After 60 seconds only the client is killed: a request it has already passed on may still take
  // effect. The second wait lets it end before `process` is destroyed.
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return ERROR_TIMEOUT;
  }
  // The exit code is meaningful only after a normal exit, so a crash is tested first.
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return ERROR_GEN_FAILURE;
  return ERROR_SUCCESS;
}

IPowerControl& SystemPowerControl() {
  static TLogindPowerControl control;
  return control;
}

} // namespace sv
