#include "platform/TaskGuard.h"

#include "platform/FileOperations.h"
#include "platform/GetText.h"
#include "platform/TaskCalendar.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace sv {

namespace {

// How long the watch waits between two looks at the power and the clock.
constexpr int kWatchMs = 1000;
// How long a program that is asked to end has before it is killed.
constexpr int kStopGraceMs = 10000;

// The first line of a small file of the kernel's, without blanks.
QByteArray ReadSmall(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readLine(256).trimmed() : QByteArray();
}

int SignalNumber(const QString& name) {
  for (int s = 1; s < 65; ++s)
    if (const char* abbrev = sigabbrev_np(s); abbrev && name == QLatin1String(abbrev)) return s;
  return name.toInt();
}

bool ReadDefinition(const QString& xmlFile, TTaskDefinitionData& definition) {
  QFile file(xmlFile);
  QString error;
  return file.open(QIODevice::ReadOnly) &&
         TaskDefinitionFromXml(QString::fromUtf8(file.readAll()), definition, error);
}

// The time the timer that started this run fired; invalid for a start that did not come from a timer.
QDateTime TimerFiredAt() {
  bool ok = false;
  const qint64 usec = QProcessEnvironment::systemEnvironment()
                          .value(QStringLiteral("TRIGGER_TIMER_REALTIME_USEC"))
                          .toLongLong(&ok);
  return ok ? QDateTime::fromMSecsSinceEpoch(usec / 1000, Qt::UTC) : QDateTime();
}

// How often systemd has restarted this service after a failure since it was last started; the service is
// the one whose cgroup this process runs in.
int ServiceRestarts() {
  QFile cgroup(QStringLiteral("/proc/self/cgroup"));
  if (!cgroup.open(QIODevice::ReadOnly)) return 0;
  QString unit;
  for (const QByteArray& line : cgroup.readAll().split('\n'))
    if (line.startsWith("0::")) unit = QString::fromUtf8(line.mid(line.lastIndexOf('/') + 1));
  if (!unit.endsWith(QStringLiteral(".service"))) return 0;
  QProcess systemctl;
  systemctl.start(QStringLiteral("systemctl"),
                  {QStringLiteral("--user"), QStringLiteral("show"), QStringLiteral("-p"),
                   QStringLiteral("NRestarts"), QStringLiteral("--value"), unit});
  if (!systemctl.waitForFinished(20000)) return 0;
  return systemctl.readAllStandardOutput().trimmed().toInt();
}

// Before a start: see TaskGuardMain.
int GuardStart(const QString& xmlFile) {
  TTaskDefinitionData definition;
  if (!ReadDefinition(xmlFile, definition)) return 1;
  // Restarts after a failure end after the task's count of them.
  if (definition.Settings.RestartCount > 0 && ServiceRestarts() > definition.Settings.RestartCount) return 1;
  // A timer fires at every event of its calendars; the task runs at those of its triggers.
  const QDateTime firedAt = TimerFiredAt();
  if (firedAt.isValid() && !TaskGuardAllows(definition, firedAt)) return 1;
  TTaskRunRecord record = TTaskRunRecord::Read(xmlFile);
  record.LastRun = QDateTime::currentDateTimeUtc();
  record.Text = ConditionRefusal(definition.Settings);
  record.LastResult = record.Text.isEmpty() ? SCHED_S_TASK_RUNNING : SCHED_E_TASK_ATTEMPTED;
  record.Write(xmlFile);
  return record.Text.isEmpty() ? 0 : 1;
}

// Ends a program that is watched: asks it to end, and kills it when it does not.
void StopProgram(pid_t pid) {
  kill(pid, SIGTERM);
  int status = 0;
  for (int waited = 0; waited < kStopGraceMs; waited += 100) {
    if (waitpid(pid, &status, WNOHANG) == pid) return;
    QThread::msleep(100);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
}

// Around the program: see TaskGuardMain.
int GuardRun(const QString& xmlFile, const QStringList& command) {
  TTaskDefinitionData definition;
  const bool known = ReadDefinition(xmlFile, definition);
  const bool stopOnBatteries =
      known && definition.Settings.DisallowStartIfOnBatteries && definition.Settings.StopIfGoingOnBatteries;
  // The end of the repetition this run belongs to, for a trigger that stops its runs there.
  QDateTime deadline;
  const QDateTime firedAt = TimerFiredAt();
  const QDateTime event = firedAt.isValid() ? TaskTimerEvent(definition, firedAt) : QDateTime();
  for (const TTaskTriggerData& t : definition.Triggers)
    if (event.isValid() && t.Repetition.StopAtDurationEnd) {
      const QDateTime end = TriggerRepetitionEnd(t, event);
      if (end.isValid() && (!deadline.isValid() || end > deadline)) deadline = end;
    }

  std::vector<QByteArray> bytes;
  for (const QString& a : command)
    bytes.push_back(a.toLocal8Bit());
  std::vector<char*> argv;
  for (QByteArray& b : bytes)
    argv.push_back(b.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (const int error = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ)) {
    TTaskRunRecord record = TTaskRunRecord::Read(xmlFile);
    record.LastResult = HResultFromWin32(WinErrorFromErrno(error));
    record.Text = _("The program \"%1\" could not be started: %2.")
                      .arg(command.first(), QString::fromLocal8Bit(std::strerror(error)));
    record.Write(xmlFile);
    return 127;
  }
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    QString reason;
    if (stopOnBatteries && !OnAcPower())
      reason = _("Stopped: the computer switched to battery power.");
    else if (deadline.isValid() && QDateTime::currentDateTimeUtc() >= deadline)
      reason = _("Stopped at the end of its repetition duration.");
    if (!reason.isEmpty()) {
      StopProgram(pid);
      TTaskRunRecord record = TTaskRunRecord::Read(xmlFile);
      record.LastResult = SCHED_S_TASK_TERMINATED;
      record.Text = reason;
      record.Write(xmlFile);
      return 0;
    }
    qint64 wait = kWatchMs;
    if (deadline.isValid())
      wait = std::clamp<qint64>(QDateTime::currentDateTimeUtc().msecsTo(deadline), 10, kWatchMs);
    QThread::msleep(std::uint64_t(wait));
  }
}

// After a run: see TaskGuardMain.
void GuardEnded(const QString& xmlFile) {
  TTaskRunRecord record = TTaskRunRecord::Read(xmlFile);
  // A run that the guard refused or stopped has its result already.
  if (record.LastResult != SCHED_S_TASK_RUNNING) return;
  const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  RecordRunEnd(record, env.value(QStringLiteral("SERVICE_RESULT")), env.value(QStringLiteral("EXIT_CODE")),
               env.value(QStringLiteral("EXIT_STATUS")));
  record.Write(xmlFile);
}

} // namespace

QString TaskRunRecordFile(const QString& xmlFile) {
  return (xmlFile.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive) ? xmlFile.chopped(4) : xmlFile) +
         QStringLiteral(".state");
}

TTaskRunRecord TTaskRunRecord::Read(const QString& xmlFile) {
  TTaskRunRecord record;
  QFile file(TaskRunRecordFile(xmlFile));
  if (!file.open(QIODevice::ReadOnly)) return record;
  for (const QByteArray& line : file.readAll().split('\n')) {
    const qsizetype eq = line.indexOf('=');
    if (eq < 0) continue;
    const QByteArray key = line.left(eq), value = line.mid(eq + 1).trimmed();
    if (key == "LastRun")
      record.LastRun = QDateTime::fromString(QString::fromLatin1(value), Qt::ISODate);
    else if (key == "LastResult")
      record.LastResult = value.toInt();
    else if (key == "Text")
      record.Text = QString::fromUtf8(value);
  }
  return record;
}

int TTaskRunRecord::Write(const QString& xmlFile) const {
  QString text = Text;
  text.replace(u'\n', u' ');
  const QByteArray data = "LastRun=" + LastRun.toUTC().toString(Qt::ISODate).toLatin1() +
                          "\nLastResult=" + QByteArray::number(LastResult) + "\nText=" + text.toUtf8() + '\n';
  return WriteFileReplacing(TaskRunRecordFile(xmlFile), data, 0600);
}

QString ProgramEndText(int exitCode, bool signaled) {
  if (signaled) {
    const char* abbrev = sigabbrev_np(exitCode - 128);
    return _("The program was ended by the signal %1 (SIG%2).")
        .arg(exitCode - 128)
        .arg(QString::fromLatin1(abbrev ? abbrev : "?"));
  }
  return exitCode ? _("The program ended with the exit code %1.").arg(exitCode) : QString();
}

void RecordRunEnd(TTaskRunRecord& record, const QString& serviceResult, const QString& exitCode,
                  const QString& exitStatus) {
  const bool exited = exitCode == u"exited";
  const bool killed = exitCode == u"killed" || exitCode == u"dumped";
  if (serviceResult == u"exec-condition") return; // the guard's own decision
  if (serviceResult == u"timeout") {
    record.LastResult = HResultFromWin32(ERROR_TIMEOUT);
    record.Text = _("Stopped: it ran longer than its time limit.");
  } else if (serviceResult == u"success" && killed) {
    // A signal that ends a run with success is the stop that was asked for.
    record.LastResult = SCHED_S_TASK_TERMINATED;
    record.Text = _("Stopped on request.");
  } else if (exited) {
    record.LastResult = exitStatus.toInt();
    record.Text = ProgramEndText(record.LastResult, false);
  } else if (killed) {
    record.LastResult = 128 + SignalNumber(exitStatus);
    record.Text = ProgramEndText(record.LastResult, true);
  } else {
    record.LastResult = E_FAIL;
    record.Text = _("The service manager ended the run: %1.").arg(serviceResult);
  }
}

bool OnAcPower(const QString& powerSupplies) {
  bool battery = false;
  const QDir dir(powerSupplies);
  for (const QString& supply : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QString path = dir.filePath(supply) + u'/';
    const QByteArray type = ReadSmall(path + QStringLiteral("type"));
    if ((type == "Mains" || type.startsWith("USB")) && ReadSmall(path + QStringLiteral("online")) == "1")
      return true;
    // The battery of a mouse or a headset does not power the computer.
    if (type == "Battery" && ReadSmall(path + QStringLiteral("scope")) != "Device") battery = true;
  }
  return !battery;
}

bool NetworkAvailable(const QString& interfaces) {
  const QDir dir(interfaces);
  for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QString path = dir.filePath(name) + u'/';
    if (name == u"lo" || ReadSmall(path + QStringLiteral("type")) == "772") continue; // the loopback
    const QByteArray state = ReadSmall(path + QStringLiteral("operstate"));
    if (state == "up" || (state == "unknown" && ReadSmall(path + QStringLiteral("carrier")) == "1"))
      return true;
  }
  return false;
}

QString ConditionRefusal(const TTaskSettingsData& settings) {
  if (settings.DisallowStartIfOnBatteries && !OnAcPower())
    return _("Not started: the computer runs on batteries.");
  if (settings.RunOnlyIfNetworkAvailable && !NetworkAvailable())
    return _("Not started: no network connection is available.");
  return {};
}

bool TaskNeedsWatch(const TTaskDefinitionData& definition) {
  const TTaskSettingsData& s = definition.Settings;
  if (s.DisallowStartIfOnBatteries && s.StopIfGoingOnBatteries) return true;
  return std::any_of(definition.Triggers.begin(), definition.Triggers.end(), [](const TTaskTriggerData& t) {
    return t.Enabled && IsTimerTrigger(t) && t.Repetition.StopAtDurationEnd &&
           TaskDurationSecs(t.Repetition.Interval) > 0 && TaskDurationSecs(t.Repetition.Duration) > 0;
  });
}

int TaskGuardMain(const QStringList& args) {
  if (args.isEmpty()) return 1;
  if (args.first() == u"--run") return args.size() >= 3 ? GuardRun(args[1], args.mid(2)) : 1;
  if (args.first() == u"--ended") {
    if (args.size() >= 2) GuardEnded(args[1]);
    return 0;
  }
  return GuardStart(args.first());
}

} // namespace sv
