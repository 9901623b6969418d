#include "platform/TaskUnits.h"

#include "platform/ChildProcess.h"
#include "platform/TaskCalendar.h"

#include <QCryptographicHash>

#include <algorithm>

namespace sv {

namespace {

// Unit file values are read with "%" specifiers; a literal percent sign is doubled.
QString Literal(QString value) {
  value.replace(u'%', QStringLiteral("%%"));
  value.replace(u'\n', u' ');
  return value;
}

} // namespace

QString TaskExecPath(const QString& path) {
  const QString p = path.trimmed();
  if (p.size() >= 2 && p.startsWith(u'"') && p.endsWith(u'"')) return p.mid(1, p.size() - 2);
  return p;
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

QString SystemdQuote(const QString& word) {
  QString value = word;
  value.replace(u'%', QStringLiteral("%%"));
  value.replace(u'$', QStringLiteral("$$"));
  const bool plain = !value.isEmpty() && std::none_of(value.begin(), value.end(), [](QChar c) {
    return c.isSpace() || c == u'"' || c == u'\'' || c == u'\\' || c == u';';
  });
  if (plain) return value;
  QString quoted = QStringLiteral("\"");
  for (QChar c : value) {
    if (c == u'"' || c == u'\\') quoted += u'\\';
    if (c == u'\n')
      quoted += QStringLiteral("\\n");
    else if (c == u'\t')
      quoted += QStringLiteral("\\t");
    else
      quoted += c;
  }
  return quoted + u'"';
}

TTaskUnits MakeTaskUnits(const QString& taskPath, const QString& xmlFile,
                         const TTaskDefinitionData& definition, const QStringList& guardCommand,
                         const QDateTime& now) {
  TTaskUnits units;
  const QString base = TaskUnitBaseName(taskPath);
  units.ServiceName = base + QStringLiteral(".service");
  units.TimerName = base + QStringLiteral(".timer");
  const TTaskSettingsData& settings = definition.Settings;

  QStringList calendars;
  bool guard = false;
  std::int64_t randomDelay = 0;
  for (const TTaskTriggerData& t : definition.Triggers) {
    if (!t.Enabled) continue;
    if (t.Type == TASK_TRIGGER_LOGON) units.RunsAtLogon = true;
    if (!IsTimerTrigger(t)) continue;
    for (const TCalendarRule& expr : TriggerCalendarRules(t))
      if (!calendars.contains(expr.ToString())) calendars << expr.ToString();
    guard = guard || TriggerNeedsGuard(t, now);
    // One timer serves all triggers: it takes the largest random delay of them.
    randomDelay = std::max(randomDelay, TaskDurationSecs(t.RandomDelay));
  }
  if (!settings.Enabled) {
    calendars.clear();
    units.RunsAtLogon = false;
  }

  const QString description = Literal(QStringLiteral("Scheduled task %1").arg(taskPath));
  QString service = QStringLiteral("[Unit]\nDescription=%1\n").arg(description);
  if (settings.DisallowStartIfOnBatteries) service += QStringLiteral("ConditionACPower=true\n");
  service += QStringLiteral("\n[Service]\nType=exec\n");
  if (guard && !calendars.isEmpty()) {
    QStringList words;
    for (const QString& w : guardCommand)
      words << SystemdQuote(w);
    words << SystemdQuote(xmlFile);
    service += QStringLiteral("ExecCondition=") + words.join(u' ') + u'\n';
  }
  const auto exec = std::find_if(definition.Actions.begin(), definition.Actions.end(),
                                 [](const TTaskActionData& a) { return a.Type == TASK_ACTION_EXEC; });
  if (exec != definition.Actions.end()) {
    QStringList words{SystemdQuote(TaskExecPath(exec->Path))};
    for (const QString& a : SplitArguments(exec->Arguments))
      words << SystemdQuote(a);
    service += QStringLiteral("ExecStart=") + words.join(u' ') + u'\n';
    if (!exec->WorkingDirectory.trimmed().isEmpty())
      service += QStringLiteral("WorkingDirectory=") + Literal(TaskExecPath(exec->WorkingDirectory)) + u'\n';
  }
  const std::int64_t limit = TaskDurationSecs(settings.ExecutionTimeLimit);
  if (limit > 0) service += QStringLiteral("RuntimeMaxSec=%1\n").arg(limit);
  if (units.RunsAtLogon) service += QStringLiteral("\n[Install]\nWantedBy=default.target\n");
  units.Service = service;

  if (!calendars.isEmpty()) {
    QString timer = QStringLiteral("[Unit]\nDescription=%1\n\n[Timer]\n").arg(description);
    for (const QString& c : calendars)
      timer += QStringLiteral("OnCalendar=") + c + u'\n';
    timer += QStringLiteral("AccuracySec=1s\n");
    if (randomDelay > 0) timer += QStringLiteral("RandomizedDelaySec=%1\n").arg(randomDelay);
    if (settings.StartWhenAvailable) timer += QStringLiteral("Persistent=true\n");
    if (settings.WakeToRun) timer += QStringLiteral("WakeSystem=true\n");
    timer += QStringLiteral("Unit=%1\n\n[Install]\nWantedBy=timers.target\n").arg(units.ServiceName);
    units.Timer = timer;
  }
  return units;
}

} // namespace sv
