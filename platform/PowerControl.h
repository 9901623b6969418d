#pragma once
// Suspend, hibernate, shut down, restart and log off through logind. The suite reaches these actions only
// through IPowerControl, so that tests and demonstrations put a recorder in its place.

#include <QString>
#include <QStringList>

namespace sv {

enum class TPowerAction { paSuspend, paHibernate, paPowerOff, paReboot, paLogOff };

class IPowerControl {
 public:
  virtual ~IPowerControl() = default;
  // Starts the action; Force ignores the inhibitors that applications hold. The result is a Windows error
  // code.
  virtual int Perform(TPowerAction action, bool force) = 0;
};

// The real actions, asked of logind through its command-line clients (systemctl, loginctl).
class TLogindPowerControl : public IPowerControl {
 public:
  explicit TLogindPowerControl(QString systemctl = QStringLiteral("systemctl"),
                               QString loginctl = QStringLiteral("loginctl"));
  int Perform(TPowerAction action, bool force) override;

  // The program and arguments an action runs.
  QStringList CommandLine(TPowerAction action, bool force) const;

 private:
  QString FSystemctl;
  QString FLoginctl;
};

// The control the programs use outside tests.
IPowerControl& SystemPowerControl();

} // namespace sv
