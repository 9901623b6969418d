#include "platform/TaskUnits.h"

#include "platform/ChildProcess.h"
#include "platform/GetText.h"
#include "platform/TaskCalendar.h"
#include "platform/TaskGuard.h"
#include "platform/TaskService.h"
#include "platform/WinError.h"

#include <QCryptographicHash>
#include <QDir>

#include <algorithm>
#include <optional>

namespace sv {

namespace {

// The characters systemd takes as prefixes at the start of an Exec setting's program (ignore failure,
// argv[0], no variables, privileges): a program name must not begin with one.
bool IsExecPrefix(QChar c) {
  return QStringView(u"-@:+!").contains(c);
}

bool IsLineEnd(QChar c) {
  return c == u'\n' || c == u'\r';
}

// A text for a setting that expands "%" specifiers and takes everything else as it is (Description=). A
// line break would end the setting, so it becomes a blank; a backslash at the end of a line would join the
// next line to it, and the blank put after it ends the line and is stripped from the value again.
QString SystemdText(QString value) {
  for (QChar& c : value)
    if (c.unicode() < 32 || c.unicode() == 127) c = u' ';
  value.replace(u'%', QStringLiteral("%%"));
  if (value.endsWith(u'\\')) value += u' ';
  return value;
}

// The working folder as WorkingDirectory= reads it back: a clean full path (systemd ignores a path with
// ".." in it), "%" doubled, and a "/" after a trailing backslash or blank, which a line end would otherwise
// swallow or strip; systemd drops that "/" again. A line break cannot be written at all.
int WorkingDirectoryValue(const QString& folder, QString& value, QString& error) {
  if (!folder.startsWith(u'/')) {
    error = _("The working folder \"%1\" is not a full path.").arg(folder);
    return ERROR_DIRECTORY;
  }
  if (std::any_of(folder.begin(), folder.end(), [](QChar c) { return IsLineEnd(c) || c.isNull(); })) {
    error = _("The working folder \"%1\" holds a line break, which a scheduled task cannot start in.")
                .arg(folder);
    return ERROR_DIRECTORY;
  }
  value = QDir::cleanPath(folder);
  value.replace(u'%', QStringLiteral("%%"));
  if (value.endsWith(u'\\') || value.back().isSpace()) value += u'/';
  return 0;
}

int CheckProgram(const QString& program, QString& error) {
  if (program.isEmpty()) {
    error = _("The task names no program to start.");
    return ERROR_BAD_PATHNAME;
  }
  if (!program.startsWith(u'/') && (program.contains(u'/') || IsExecPrefix(program.front()))) {
    error = _("The program \"%1\" is neither a full path nor a plain program name.").arg(program);
    return ERROR_BAD_PATHNAME;
  }
  // systemd refuses to start a program whose name holds any of them, however it is quoted.
  if (std::any_of(program.begin(), program.end(), [](QChar c) {
        return c.unicode() < 32 || c.unicode() == 127 || c == u'"' || c == u'\'' || c == u'\\';
      })) {
    error = _("The program \"%1\" holds a quote, a backslash or a control character, which a scheduled task "
              "cannot start.")
                .arg(program);
    return ERROR_BAD_PATHNAME;
  }
  return 0;
}

// The settings a task of the user's own service manager cannot keep: refused with what they ask for, so
// that no setting is stored and silently ignored.
int CheckKeptSettings(const TTaskDefinitionData& definition, const QDateTime& now, QString& error) {
  const TTaskSettingsData& s = definition.Settings;
  const auto refuse = [&](const QString& what) {
    error = what;
    return ERROR_NOT_SUPPORTED;
  };
  if (s.WakeToRun)
    return refuse(_("The task asks to wake the computer to run it, which only the system can do."));
  if (definition.Principal.RunLevel == 1)
    return refuse(
        _("The task asks to run with highest privileges; a scheduled task runs with the user's own."));
  if (s.RunOnlyIfIdle)
    return refuse(_("The task asks to start only when the computer is idle, which it cannot tell."));
  if (s.MultipleInstances != TASK_INSTANCES_IGNORE_NEW)
    return refuse(
        _("The task asks for a second run while one runs; a start while the task runs is ignored."));
  for (int i = 0; i < definition.Triggers.size(); ++i) {
    const TTaskTriggerData& t = definition.Triggers[i];
    if (IsTimerTrigger(t)) continue;
    if (t.Type != TASK_TRIGGER_LOGON)
      return refuse(_("Schedule %1 waits for an event, which a scheduled task cannot wait for.").arg(i + 1));
    QString user = t.UserId;
    if (const qsizetype at = user.lastIndexOf(u'\\'); at >= 0) user = user.mid(at + 1);
    if (!user.isEmpty() && user != CurrentUserName())
      return refuse(
          _("Schedule %1 starts at the logon of another user; a task starts at its own user's logon.")
              .arg(i + 1));
    const QDateTime start = ReadTaskBoundary(t.StartBoundary).Instant;
    if (TaskDurationSecs(t.Delay) > 0 || !t.EndBoundary.trimmed().isEmpty() ||
        (start.isValid() && start > now) || TaskDurationSecs(t.Repetition.Interval) > 0)
      return refuse(
          _("Schedule %1 delays, limits or repeats the start at logon, which happens at every logon.")
              .arg(i + 1));
  }
  return 0;
}

const TTaskActionData* ExecAction(const TTaskDefinitionData& definition) {
  const auto exec = std::find_if(definition.Actions.begin(), definition.Actions.end(),
                                 [](const TTaskActionData& a) { return a.Type == TASK_ACTION_EXEC; });
  return exec == definition.Actions.end() ? nullptr : &*exec;
}

} // namespace

QString TaskExecPath(const QString& path) {
  const QString p = path.trimmed();
  if (p.size() >= 2 && p.startsWith(u'"') && p.endsWith(u'"')) return p.mid(1, p.size() - 2);
  return p;
}

QString TaskWorkingFolder(const TTaskDefinitionData& definition) {
  const TTaskActionData* exec = ExecAction(definition);
  const QString folder = exec ? TaskExecPath(exec->WorkingDirectory) : QString();
  return folder.isEmpty() ? folder : QDir::cleanPath(folder);
}

QString TaskUnitBaseName(const QString& taskPath) {
  QString path = taskPath;
  path.replace(u'\\', u'/');
  while (path.startsWith(u'/'))
    path.remove(0, 1);
  QString escaped;
  const QByteArray bytes = path.toUtf8();
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '/')
      escaped += u'-';
    else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
             (c == '.' && i > 0) || c == ':')
      escaped += QLatin1Char(c);
    else
      escaped += QStringLiteral("\\x%1").arg(uint(uchar(c)), 2, 16, QLatin1Char('0'));
  }
  QString base = QStringLiteral("sorvane-task-") + escaped;
  if (base.size() > 200) {
    const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(16);
    base = base.left(180) + u'-' + QString::fromLatin1(hash);
  }
  return base;
}

QString SystemdExecWord(const QString& word) {
  const QString value = QString(word).replace(u'%', QStringLiteral("%%"));
  const bool plain = !value.isEmpty() && std::none_of(value.begin(), value.end(), [](QChar c) {
    return c.unicode() <= 32 || c.unicode() == 127 || c.isSpace() || c == u'"' || c == u'\'' || c == u'\\' ||
           c == u';';
  });
  if (plain) return value;
  QString quoted = QStringLiteral("\"");
  for (QChar c : value) {
    switch (c.unicode()) {
    case '"':
      quoted += QStringLiteral("\\\"");
      break;
    case '\\':
      quoted += QStringLiteral("\\\\");
      break;
    case '\n':
      quoted += QStringLiteral("\\n");
      break;
    case '\r':
      quoted += QStringLiteral("\\r");
      break;
    case '\t':
      quoted += QStringLiteral("\\t");
      break;
    default:
      if (c.unicode() < 32 || c.unicode() == 127)
        quoted += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
      else
        quoted += c;
    }
  }
  return quoted + u'"';
}

QString SystemdExecLine(const QStringList& words) {
  QStringList quoted;
  for (const QString& w : words)
    quoted << SystemdExecWord(w);
  return u':' + quoted.join(u' ');
}

int CheckTaskUnitValues(const TTaskDefinitionData& definition, const QDateTime& now, QString& error) {
  error.clear();
  for (int i = 0; i < definition.Triggers.size(); ++i)
    if (const int code = CheckTriggerTimes(definition.Triggers[i], i + 1, error)) return code;
  const TTaskSettingsData& settings = definition.Settings;
  for (const QString* duration : {&settings.ExecutionTimeLimit, &settings.RestartInterval})
    if (TaskDurationSecs(*duration) < 0) {
      error = _("The duration \"%1\" of the task's settings cannot be read.").arg(*duration);
      return ERROR_INVALID_DATA;
    }
  if (const int code = CheckKeptSettings(definition, now, error)) return code;
  const TTaskActionData* exec = ExecAction(definition);
  if (!exec) return 0;
  if (const int code = CheckProgram(TaskExecPath(exec->Path), error)) return code;
  const QStringList arguments = SplitArguments(exec->Arguments);
  if (std::any_of(arguments.begin(), arguments.end(), [](const QString& a) { return a.contains(QChar()); })) {
    error = _("An argument of the program holds a NUL character.");
    return ERROR_INVALID_DATA;
  }
  const QString folder = TaskExecPath(exec->WorkingDirectory);
  QString value;
  return folder.isEmpty() ? 0 : WorkingDirectoryValue(folder, value, error);
}

TTaskUnits MakeTaskUnits(const QString& taskPath, const QString& xmlFile,
                         const TTaskDefinitionData& definition, const QStringList& guardCommand,
                         const QDateTime& now) {
  TTaskUnits units;
  const QString base = TaskUnitBaseName(taskPath);
  units.ServiceName = base + QStringLiteral(".service");
  units.TimerName = base + QStringLiteral(".timer");
  units.ErrorCode = CheckTaskUnitValues(definition, now, units.ErrorText);
  if (!units.ErrorCode && !guardCommand.isEmpty())
    units.ErrorCode = CheckProgram(guardCommand.first(), units.ErrorText);
  // Only a program can be started: a task without one has no units.
  const TTaskActionData* exec = ExecAction(definition);
  if (units.ErrorCode || !exec) return units;
  const TTaskSettingsData& settings = definition.Settings;

  QStringList calendars;
  std::int64_t randomDelay = 0;
  // A run stops at the task's time limit, or at its triggers' where they all ask the same: one service runs
  // for every trigger, so the limit of one schedule must not stop the runs of another (or a run started by
  // hand) half way through a backup. Where they differ, the guard stops a run at the limit of the schedule
  // that started it.
  std::int64_t limit = TaskDurationSecs(settings.ExecutionTimeLimit);
  const std::optional<std::int64_t> triggersLimit = CommonTriggerTimeLimit(definition);
  for (const TTaskTriggerData& t : definition.Triggers) {
    if (!t.Enabled) continue;
    if (t.Type == TASK_TRIGGER_LOGON) units.RunsAtLogon = true;
    if (!IsTimerTrigger(t)) continue;
    for (const TCalendarRule& expr : TriggerCalendarRules(t))
      if (!calendars.contains(expr.ToString())) calendars << expr.ToString();
    // One timer serves all triggers: it takes the largest random delay of them.
    randomDelay = std::max(randomDelay, TaskDurationSecs(t.RandomDelay));
  }
  if (triggersLimit && *triggersLimit > 0 && (limit <= 0 || *triggersLimit < limit)) limit = *triggersLimit;
  if (!settings.Enabled) {
    calendars.clear();
    units.RunsAtLogon = false;
  }

  const QString description = SystemdText(QStringLiteral("Scheduled task %1").arg(taskPath));
  QString service = QStringLiteral("[Unit]\nDescription=%1\n").arg(description);
  // Restarts after a failure: systemd restarts the service, the guard ends them after the task's count, and
  // the start limit allows the starts of one such series in the shortest time it can take.
  const int restarts = settings.RestartCount;
  std::int64_t restartSecs = TaskDurationSecs(settings.RestartInterval);
  if (restartSecs <= 0) restartSecs = 60;
  if (restarts > 0)
    service += QStringLiteral("StartLimitIntervalSec=%1\nStartLimitBurst=%2\n")
                   .arg(restartSecs * (restarts + 1))
                   .arg(restarts + 1);
  service += QStringLiteral("\n[Service]\nType=exec\n");
  service += QStringLiteral("Environment=%1=1\n").arg(ScheduledRunVariable);
  // The guard decides before every start and records the end of every run; it runs the program itself where
  // it is to stop it while it runs, or to start it in the working folder: a WorkingDirectory= would be the
  // folder of the guard's own steps too, and one that is gone would keep them from running at all.
  QStringList program = QStringList{TaskExecPath(exec->Path)} + SplitArguments(exec->Arguments);
  const QString folder = TaskExecPath(exec->WorkingDirectory);
  if (!guardCommand.isEmpty()) {
    service +=
        QStringLiteral("ExecCondition=") + SystemdExecLine(guardCommand + QStringList{xmlFile}) + u'\n';
    if (TaskNeedsWatch(definition) || !folder.isEmpty())
      program = guardCommand + QStringList{QStringLiteral("--run"), xmlFile} + program;
  }
  service += QStringLiteral("ExecStart=") + SystemdExecLine(program) + u'\n';
  if (!guardCommand.isEmpty())
    service += QStringLiteral("ExecStopPost=") +
               SystemdExecLine(guardCommand + QStringList{QStringLiteral("--ended"), xmlFile}) + u'\n';
  QString folderValue, error;
  if (guardCommand.isEmpty() && !folder.isEmpty() && WorkingDirectoryValue(folder, folderValue, error) == 0)
    service += QStringLiteral("WorkingDirectory=") + folderValue + u'\n';
  if (limit > 0) service += QStringLiteral("RuntimeMaxSec=%1\n").arg(limit);
  if (restarts > 0) service += QStringLiteral("Restart=on-failure\nRestartSec=%1\n").arg(restartSecs);
  if (units.RunsAtLogon) service += QStringLiteral("\n[Install]\nWantedBy=default.target\n");
  units.Service = service;

  if (!calendars.isEmpty()) {
    QString timer = QStringLiteral("[Unit]\nDescription=%1\n\n[Timer]\n").arg(description);
    for (const QString& c : calendars)
      timer += QStringLiteral("OnCalendar=") + c + u'\n';
    timer += QStringLiteral("AccuracySec=1s\n");
    if (randomDelay > 0) timer += QStringLiteral("RandomizedDelaySec=%1\n").arg(randomDelay);
    if (settings.StartWhenAvailable) timer += QStringLiteral("Persistent=true\n");
    timer += QStringLiteral("Unit=%1\n\n[Install]\nWantedBy=timers.target\n").arg(units.ServiceName);
    units.Timer = timer;
  }
  return units;
}

} // namespace sv
