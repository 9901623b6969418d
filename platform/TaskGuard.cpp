#include "platform/TaskGuard.h"

#include "platform/FileOperations.h"
#include "platform/GetText.h"
#include "platform/TaskCalendar.h"
#include "platform/TaskUnits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
#include <unistd.h>

extern char** environ;

namespace sv {

namespace {

// How long the watch waits between two looks at the power and the clock.
constexpr int kWatchMs = 1000;
// How long a program that is asked to end has before it is killed.
constexpr int kStopGraceMs = 10000;

// A file beside the task's XML file: its name with another extension.
QString BesideTaskFile(const QString& xmlFile, const char* extension) {
  return (xmlFile.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive) ? xmlFile.chopped(4) : xmlFile) +
         QLatin1String(extension);
}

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

// How long after its time a start of the timer still counts as on time, besides the task's random delay:
// the timer fires within a second, and the guard starts a little later on a busy machine.
constexpr std::int64_t kOnTimeSecs = 60;
// How long a request of the task service stands for the start or the stop it asked for.
constexpr std::int64_t kRequestSecs = 600;

QString LocalText(const QDateTime& t) {
  return t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The output of "systemctl --user" with the arguments, without the line end; empty when it fails.
QString SystemctlValue(const QStringList& args) {
  QProcess systemctl;
  systemctl.start(QStringLiteral("systemctl"), QStringList{QStringLiteral("--user")} + args);
  if (!systemctl.waitForFinished(20000)) return {};
  return QString::fromUtf8(systemctl.readAllStandardOutput().trimmed());
}

// The service this process runs in, from its cgroup; empty when it runs in none.
QString OwnService() {
  QFile cgroup(QStringLiteral("/proc/self/cgroup"));
  if (!cgroup.open(QIODevice::ReadOnly)) return {};
  QString unit;
  for (const QByteArray& line : cgroup.readAll().split('\n'))
    if (line.startsWith("0::")) unit = QString::fromUtf8(line.mid(line.lastIndexOf('/') + 1));
  return unit.endsWith(QStringLiteral(".service")) ? unit : QString();
}

// How often systemd has restarted this service after a failure since it was last started.
int ServiceRestarts() {
  const QString unit = OwnService();
  if (unit.isEmpty()) return 0;
  return SystemctlValue({QStringLiteral("show"), QStringLiteral("-p"), QStringLiteral("NRestarts"),
                         QStringLiteral("--value"), unit})
      .toInt();
}

// Whether the user manager is starting, as it does at the user's logon.
bool ManagerStarting() {
  return SystemctlValue({QStringLiteral("show"), QStringLiteral("-p"), QStringLiteral("SystemState"),
                         QStringLiteral("--value")}) == u"starting";
}

bool HasLogonTrigger(const TTaskDefinitionData& definition) {
  return std::any_of(definition.Triggers.begin(), definition.Triggers.end(),
                     [](const TTaskTriggerData& t) { return t.Enabled && t.Type == TASK_TRIGGER_LOGON; });
}

// Before a start: see TaskGuardMain.
int GuardStart(const QString& xmlFile) {
  TTaskDefinitionData definition;
  if (!ReadDefinition(xmlFile, definition)) return 1;
  const QDateTime now = QDateTime::currentDateTimeUtc();
  TTaskRunRecord record = TTaskRunRecord::Read(xmlFile);
  QDateTime event;
  if (TakeTaskRequest(TaskRunRequestFile(xmlFile), now)) {
    // Started by hand: it runs whenever its conditions hold.
  } else if (const int restarts = definition.Settings.RestartCount > 0 ? ServiceRestarts() : 0;
             restarts > 0) {
    // Restarts after a failure end after the task's count of them; each belongs to the start it repeats.
    if (restarts > definition.Settings.RestartCount) return 1;
    event = record.Event;
  } else if (HasLogonTrigger(definition) && ManagerStarting()) {
    // At logon: the user manager starts the service with its default target.
  } else {
    const TTimerStartVerdict verdict =
        JudgeTimerStart(definition, now, record, QFileInfo(xmlFile).lastModified().toUTC());
    if (!verdict.Runs && verdict.Text.isEmpty())
      return 1; // no run of the task: the timer fires at more times than the task runs
    if (!verdict.Runs) {
      record.LastRun = now;
      record.LastResult = verdict.Result;
      record.Text = verdict.Text;
      record.Write(xmlFile);
      return 1;
    }
    event = verdict.Event;
  }
  record.LastRun = now;
  record.Text = ConditionRefusal(definition.Settings);
  record.LastResult = record.Text.isEmpty() ? SCHED_S_TASK_RUNNING : SCHED_E_TASK_ATTEMPTED;
  if (record.Text.isEmpty()) {
    record.Text = WorkingFolderRefusal(definition);
    if (!record.Text.isEmpty()) record.LastResult = HResultFromWin32(ERROR_DIRECTORY);
  }
  if (record.Text.isEmpty()) {
    record.LastEnd = QDateTime();
    record.Event = event;
    // A stop asked for while nothing ran must not end this run as stopped.
    QFile::remove(TaskStopRequestFile(xmlFile));
  }
  record.Write(xmlFile);
  return record.Text.isEmpty() ? 0 : 1;
}

// What a spawned program does before it starts: change into its folder, where it has one.
struct TSpawnActions {
  posix_spawn_file_actions_t Actions;
  explicit TSpawnActions(const QByteArray& folder) {
    posix_spawn_file_actions_init(&Actions);
    if (!folder.isEmpty()) posix_spawn_file_actions_addchdir_np(&Actions, folder.constData());
  }
  ~TSpawnActions() { posix_spawn_file_actions_destroy(&Actions); }
  TSpawnActions(const TSpawnActions&) = delete;
  TSpawnActions& operator=(const TSpawnActions&) = delete;
};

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
  // The run of the schedule this start is (none for a start by hand): the end of its repetition, for a
  // trigger that stops its runs there, and the schedule's own time limit.
  const TTaskRunRecord started = TTaskRunRecord::Read(xmlFile);
  const QDateTime event = started.Event;
  QDateTime deadline, limitAt;
  if (event.isValid())
    for (const TTaskTriggerData& t : definition.Triggers) {
      if (!TriggerRunsAt(t, event)) continue;
      if (t.Repetition.StopAtDurationEnd) {
        const QDateTime end = TriggerRepetitionEnd(t, event);
        if (end.isValid() && (!deadline.isValid() || end > deadline)) deadline = end;
      }
      // Where schedules differ in their limits, the one that started the run bounds it (the task's own limit
      // is the service's); where several start it, the longest.
      const std::int64_t limit = TaskDurationSecs(t.ExecutionTimeLimit);
      if (!CommonTriggerTimeLimit(definition) && limit > 0 && started.LastRun.isValid()) {
        const QDateTime at = started.LastRun.addSecs(limit);
        if (!limitAt.isValid() || at > limitAt) limitAt = at;
      } else {
        limitAt = {};
        break;
      }
    }
  if (limitAt.isValid() && (!deadline.isValid() || limitAt < deadline)) deadline = limitAt;

  // Records how the run ended (or why it did not start) and gives the exit code of this step.
  const auto recordEnd = [&](int result, const QString& text, int exitCode) {
    TTaskRunRecord record = TTaskRunRecord::Read(xmlFile);
    record.LastResult = result;
    record.Text = text;
    record.Write(xmlFile);
    return exitCode;
  };
  // The program starts in the working folder; the guard's steps before and after run where the service
  // manager put them. The folder was there when the start was allowed, but may have gone since.
  if (const QString refusal = WorkingFolderRefusal(definition); !refusal.isEmpty())
    return recordEnd(HResultFromWin32(ERROR_DIRECTORY), refusal, 1);
  const QByteArray folder = QFile::encodeName(TaskWorkingFolder(definition));
  std::vector<QByteArray> bytes;
  for (const QString& a : command)
    bytes.push_back(a.toLocal8Bit());
  std::vector<char*> argv;
  for (QByteArray& b : bytes)
    argv.push_back(b.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const TSpawnActions actions(folder);
  if (const int error = posix_spawnp(&pid, argv[0], &actions.Actions, nullptr, argv.data(), environ))
    return recordEnd(HResultFromWin32(WinErrorFromErrno(error)),
                     _("The program \"%1\" could not be started: %2.")
                         .arg(command.first(), QString::fromLocal8Bit(std::strerror(error))),
                     127);
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      // The service manager sees this step's exit code only: the signal that ended the program is told
      // here, unless the run was asked to stop, which the step after the run records as such.
      const int code = 128 + WTERMSIG(status);
      if (QFile::exists(TaskStopRequestFile(xmlFile))) return code;
      return recordEnd(code, ProgramEndText(code, true), code);
    }
    QString reason;
    int result = SCHED_S_TASK_TERMINATED;
    if (stopOnBatteries && !OnAcPower()) {
      reason = _("Stopped: the computer switched to battery power.");
    } else if (deadline.isValid() && QDateTime::currentDateTimeUtc() >= deadline) {
      const bool limited = deadline == limitAt;
      reason = limited ? _("Stopped: it ran longer than its time limit.")
                       : _("Stopped at the end of its repetition duration.");
      if (limited) result = HResultFromWin32(ERROR_TIMEOUT);
    }
    if (!reason.isEmpty()) {
      StopProgram(pid);
      TTaskRunRecord record = TTaskRunRecord::Read(xmlFile);
      record.LastResult = result;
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
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const bool stopAsked = TakeTaskRequest(TaskStopRequestFile(xmlFile), now);
  // A start the guard refused has its result already, and a run it stopped too; every run that started
  // ends now.
  if (!record.LastEnd.isValid() && record.LastRun.isValid()) record.LastEnd = now;
  if (record.LastResult == SCHED_S_TASK_RUNNING) {
    if (stopAsked) {
      // The program ended as it was asked, whatever its exit code says of the signal.
      record.LastResult = SCHED_S_TASK_TERMINATED;
      record.Text = _("Stopped on request.");
    } else {
      const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      RecordRunEnd(record, env.value(QStringLiteral("SERVICE_RESULT")),
                   env.value(QStringLiteral("EXIT_CODE")), env.value(QStringLiteral("EXIT_STATUS")));
    }
  }
  record.Write(xmlFile);
}

} // namespace

QString TaskRunRecordFile(const QString& xmlFile) {
  return BesideTaskFile(xmlFile, ".state");
}

TTaskRunRecord TTaskRunRecord::Read(const QString& xmlFile) {
  TTaskRunRecord record;
  QFile file(TaskRunRecordFile(xmlFile));
  if (!file.open(QIODevice::ReadOnly)) return record;
  const auto time = [](const QByteArray& value) {
    return QDateTime::fromString(QString::fromLatin1(value), Qt::ISODate);
  };
  for (const QByteArray& line : file.read(64 * 1024).split('\n')) {
    const qsizetype eq = line.indexOf('=');
    if (eq < 0) continue;
    const QByteArray key = line.left(eq), value = line.mid(eq + 1).trimmed();
    if (key == "LastRun")
      record.LastRun = time(value);
    else if (key == "LastResult")
      record.LastResult = value.toInt();
    else if (key == "Text")
      record.Text = QString::fromUtf8(value);
    else if (key == "LastEnd")
      record.LastEnd = time(value);
    else if (key == "Event")
      record.Event = time(value);
  }
  return record;
}

int TTaskRunRecord::Write(const QString& xmlFile) const {
  QString text = Text;
  text.replace(u'\n', u' ');
  const auto time = [](const QDateTime& t) {
    return t.isValid() ? t.toUTC().toString(Qt::ISODate).toLatin1() : "";
  };
  const QByteArray data = "LastRun=" + time(LastRun) + "\nLastResult=" + QByteArray::number(LastResult) +
                          "\nText=" + text.toUtf8() + "\nLastEnd=" + time(LastEnd) +
                          "\nEvent=" + time(Event) + '\n';
  return WriteFileReplacing(TaskRunRecordFile(xmlFile), data, 0600);
}

QString TaskRunRequestFile(const QString& xmlFile) {
  return BesideTaskFile(xmlFile, ".run");
}

QString TaskStopRequestFile(const QString& xmlFile) {
  return BesideTaskFile(xmlFile, ".stop");
}

QString TaskRunLockFile(const QString& xmlFile) {
  return BesideTaskFile(xmlFile, ".lock");
}

int WriteTaskRequest(const QString& requestFile, const QDateTime& at) {
  return WriteFileReplacing(requestFile, at.toUTC().toString(Qt::ISODate).toLatin1() + '\n', 0600);
}

bool TakeTaskRequest(const QString& requestFile, const QDateTime& now) {
  QFile file(requestFile);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QDateTime at = QDateTime::fromString(QString::fromLatin1(file.read(64).trimmed()), Qt::ISODate);
  file.close();
  QFile::remove(requestFile);
  // A request from the future is one of a clock set back: it stands as long as one just made.
  return at.isValid() && at.secsTo(now) <= kRequestSecs && now.secsTo(at) <= kRequestSecs;
}

namespace {

bool RunsAt(const TTaskDefinitionData& definition, const QDateTime& at) {
  return std::any_of(definition.Triggers.begin(), definition.Triggers.end(),
                     [&](const TTaskTriggerData& t) { return TriggerRunsAt(t, at); });
}

// The latest run of the task at or before `at` and after `after`, stepping back through the timer's events;
// invalid when there is none.
QDateTime LatestRun(const TTaskDefinitionData& definition, QDateTime at, const QDateTime& after) {
  for (int step = 0; step < 5000; ++step) {
    const QDateTime event = TaskTimerEvent(definition, at);
    if (!event.isValid() || (after.isValid() && event <= after)) return {};
    if (RunsAt(definition, event)) return event;
    at = event.addSecs(-1);
  }
  return {};
}

} // namespace

TTimerStartVerdict JudgeTimerStart(const TTaskDefinitionData& definition, const QDateTime& now,
                                   const TTaskRunRecord& previous, const QDateTime& storedAt) {
  TTimerStartVerdict verdict;
  QDateTime event = TaskTimerEvent(definition, now);
  if (event.isValid() && !RunsAt(definition, event)) {
    // An event of the timer that is no run. A timer that fires late (after a suspend, or one that catches up
    // on the runs it missed) starts once for them all, at whatever event came last: that start is the latest
    // run not yet started, whether the task runs it late or lists it as passed.
    QDateTime since = previous.LastRun;
    if (storedAt.isValid() && (!since.isValid() || storedAt > since)) since = storedAt;
    event = LatestRun(definition, event, since);
  }
  if (!event.isValid()) return verdict;
  verdict.Event = event;
  // A run that fell while the previous one was still going: systemd holds it and starts it as that one ends.
  if (previous.LastRun.isValid() && previous.LastEnd.isValid() && previous.LastEnd >= previous.LastRun &&
      previous.LastRun <= event && event < previous.LastEnd) {
    verdict.Result = SCHED_E_ALREADY_RUNNING;
    verdict.Text = _("Not started at %1: the run started at %2 was still going then.")
                       .arg(LocalText(event), LocalText(previous.LastRun));
    return verdict;
  }
  std::int64_t onTime = kOnTimeSecs;
  for (const TTaskTriggerData& t : definition.Triggers)
    if (t.Enabled && IsTimerTrigger(t))
      onTime = std::max(onTime, kOnTimeSecs + TaskDurationSecs(t.RandomDelay));
  if (event.secsTo(now) > onTime && !definition.Settings.StartWhenAvailable) {
    verdict.Result = SCHED_E_TASK_ATTEMPTED;
    verdict.Text = _("Not started: its time %1 had passed when the service manager started it, and the task "
                     "does not run late.")
                       .arg(LocalText(event));
    return verdict;
  }
  verdict.Runs = true;
  return verdict;
}

std::optional<std::int64_t> CommonTriggerTimeLimit(const TTaskDefinitionData& definition) {
  std::optional<std::int64_t> common;
  for (const TTaskTriggerData& t : definition.Triggers) {
    if (!t.Enabled) continue;
    const std::int64_t limit = std::max<std::int64_t>(0, TaskDurationSecs(t.ExecutionTimeLimit));
    if (common && *common != limit) return std::nullopt;
    common = limit;
  }
  return common.value_or(0);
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

QString WorkingFolderRefusal(const TTaskDefinitionData& definition) {
  const QString folder = TaskWorkingFolder(definition);
  if (folder.isEmpty()) return {};
  const QFileInfo info(folder);
  if (!info.exists()) return _("Not started: the working folder \"%1\" does not exist.").arg(folder);
  if (!info.isDir() || ::access(QFile::encodeName(folder).constData(), X_OK) != 0)
    return _("Not started: the working folder \"%1\" cannot be entered.").arg(folder);
  return {};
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
  if (!CommonTriggerTimeLimit(definition)) return true;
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
