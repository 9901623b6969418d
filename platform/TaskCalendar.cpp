#include "platform/TaskCalendar.h"

#include <QFile>
#include <QProcessEnvironment>

#include <algorithm>
#include <array>
#include <numeric>

namespace sv {

namespace {

constexpr std::int64_t kDay = 86400;

// The values of a field within [0, limit).
QList<int> FieldValues(const TCalendarField& field, int limit) {
  QList<int> values;
  if (field.Start < 0) {
    for (int v = 0; v < limit; ++v)
      values.append(v);
  } else if (field.Step <= 0) {
    if (field.Start < limit) values.append(field.Start);
  } else {
    for (int v = field.Start; v < limit; v += field.Step)
      values.append(v);
  }
  return values;
}

QString FieldText(const TCalendarField& field) {
  if (field.Start < 0) return QStringLiteral("*");
  QString text = QStringLiteral("%1").arg(field.Start, 2, 10, QLatin1Char('0'));
  if (field.Step > 0) text += u'/' + QString::number(field.Step);
  return text;
}

// Local date and time, or invalid when the time does not exist on that day (the hour skipped when clocks go
// forward): the timer skips such events, and so does this layer.
QDateTime LocalTime(QDate date, int h, int m, int s) {
  const QTime time(h, m, s);
  const QDateTime dt(date, time, Qt::LocalTime);
  if (!dt.isValid() || dt.date() != date || dt.time() != time) return {};
  return dt;
}

} // namespace

std::int64_t TaskDurationSecs(const QString& text) {
  const QString s = text.trimmed().toUpper();
  if (s.isEmpty()) return 0;
  if (!s.startsWith(u'P') || s.size() < 2) return -1;
  std::int64_t total = 0;
  bool inTime = false;
  bool any = false;
  qsizetype i = 1;
  while (i < s.size()) {
    if (s[i] == u'T') {
      if (inTime) return -1;
      inTime = true;
      ++i;
      continue;
    }
    const qsizetype begin = i;
    while (i < s.size() && s[i].isDigit())
      ++i;
    if (i == begin || i >= s.size() || i - begin > 12) return -1;
    const std::int64_t n = s.mid(begin, i - begin).toLongLong();
    const QChar unit = s[i++];
    if (!inTime && unit == u'W')
      total += n * 7 * kDay;
    else if (!inTime && unit == u'D')
      total += n * kDay;
    else if (inTime && unit == u'H')
      total += n * 3600;
    else if (inTime && unit == u'M')
      total += n * 60;
    else if (inTime && unit == u'S')
      total += n;
    else
      return -1;
    any = true;
  }
  return any ? total : -1;
}

QString TaskDurationText(std::int64_t secs) {
  if (secs <= 0) return QStringLiteral("PT0S");
  QString text = QStringLiteral("P");
  if (secs >= kDay) text += QString::number(secs / kDay) + u'D';
  const std::int64_t rest = secs % kDay;
  if (rest) {
    text += u'T';
    if (rest / 3600) text += QString::number(rest / 3600) + u'H';
    if (rest % 3600 / 60) text += QString::number(rest % 3600 / 60) + u'M';
    if (rest % 60) text += QString::number(rest % 60) + u'S';
  }
  return text;
}

QDateTime TaskBoundaryTime(const QString& text) {
  const QString s = text.trimmed();
  if (s.isEmpty()) return {};
  QDateTime dt = QDateTime::fromString(s, Qt::ISODate);
  if (!dt.isValid()) dt = QDateTime::fromString(s, Qt::ISODateWithMs);
  if (!dt.isValid()) {
    const QDate date = QDate::fromString(s.left(10), Qt::ISODate);
    if (!date.isValid() || s.size() != 10) return {};
    dt = QDateTime(date, QTime(0, 0), Qt::LocalTime);
  }
  return dt.toLocalTime();
}

QString TCalendarRule::ToString() const {
  static const std::array<const char*, 7> names = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  QString text;
  if (Weekdays) {
    // systemd writes the days from Monday on.
    QStringList days;
    for (int i : {1, 2, 3, 4, 5, 6, 0})
      if (Weekdays & (1 << i)) days << QLatin1String(names[i]);
    text = days.join(u',') + u' ';
  }
  text += Year ? QString::number(Year) : QStringLiteral("*");
  text += u'-';
  if (Months) {
    QStringList months;
    for (int i = 0; i < 12; ++i)
      if (Months & (1 << i)) months << QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
    text += months.join(u',');
  } else {
    text += u'*';
  }
  if (LastDays > 0) {
    text += QStringLiteral("~%1").arg(LastDays, 2, 10, QLatin1Char('0'));
    if (LastDays > 1) text += QStringLiteral("/1");
  } else if (Days) {
    QStringList days;
    for (int i = 0; i < 31; ++i)
      if (Days & (1u << i)) days << QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
    text += u'-' + days.join(u',');
  } else {
    text += QStringLiteral("-*");
  }
  return text + u' ' + FieldText(Hour) + u':' + FieldText(Minute) + u':' + FieldText(Second);
}

bool TCalendarRule::Matches(const QDateTime& at) const {
  const QDateTime local = at.toLocalTime();
  const QDate d = local.date();
  const QTime t = local.time();
  if (Weekdays && !(Weekdays & (1 << (d.dayOfWeek() % 7)))) return false;
  if (Year && d.year() != Year) return false;
  if (Months && !(Months & (1 << (d.month() - 1)))) return false;
  if (LastDays > 0) {
    if (d.day() <= d.daysInMonth() - LastDays) return false;
  } else if (Days && !(Days & (1u << (d.day() - 1)))) {
    return false;
  }
  return FieldValues(Hour, 24).contains(t.hour()) && FieldValues(Minute, 60).contains(t.minute()) &&
         FieldValues(Second, 60).contains(t.second()) && t.msec() == 0;
}

QDateTime TCalendarRule::Next(const QDateTime& after) const {
  const QDateTime from = after.toLocalTime();
  const QList<int> hours = FieldValues(Hour, 24), minutes = FieldValues(Minute, 60),
                   seconds = FieldValues(Second, 60);
  if (hours.isEmpty() || minutes.isEmpty() || seconds.isEmpty()) return {};
  QDate day = from.date();
  const QDate last = day.addYears(30);
  if (Year) {
    if (Year < day.year()) return {};
    if (Year > day.year()) day = QDate(Year, 1, 1);
  }
  for (; day <= last; day = day.addDays(1)) {
    if (Year && day.year() > Year) return {};
    if (Months && !(Months & (1 << (day.month() - 1)))) {
      day = QDate(day.year(), day.month(), day.daysInMonth()); // on to the next month
      continue;
    }
    if (Weekdays && !(Weekdays & (1 << (day.dayOfWeek() % 7)))) continue;
    if (LastDays > 0) {
      if (day.day() <= day.daysInMonth() - LastDays) continue;
    } else if (Days && !(Days & (1u << (day.day() - 1)))) {
      continue;
    }
    const bool today = day == from.date();
    const QTime ft = from.time();
    for (int h : hours) {
      if (today && h < ft.hour()) continue;
      for (int m : minutes) {
        if (today && h == ft.hour() && m < ft.minute()) continue;
        for (int s : seconds) {
          if (today && QTime(h, m, s) <= ft) continue;
          const QDateTime dt = LocalTime(day, h, m, s);
          if (dt.isValid() && dt > from) return dt;
        }
      }
    }
  }
  return {};
}

QDateTime TCalendarRule::Previous(const QDateTime& at) const {
  // Searched forward from ever earlier starts: events are found in order, the last one not after `at` wins.
  for (const std::int64_t back : {std::int64_t(3600), kDay, 40 * kDay, 400 * kDay, 3000 * kDay}) {
    QDateTime found;
    for (QDateTime t = Next(at.addSecs(-back - 1)); t.isValid() && t <= at; t = Next(t))
      found = t;
    if (found.isValid()) return found;
  }
  return {};
}

bool IsTimerTrigger(const TTaskTriggerData& trigger) {
  return trigger.Type >= TASK_TRIGGER_TIME && trigger.Type <= TASK_TRIGGER_MONTHLYDOW;
}

namespace {

// The calendar of the trigger's type alone, without the repetition grid.
QList<TCalendarRule> BaseRules(const TTaskTriggerData& t) {
  QList<TCalendarRule> rules;
  if (!IsTimerTrigger(t)) return rules;
  const QDateTime start = TaskBoundaryTime(t.StartBoundary);
  const QDateTime s = start.isValid() ? start : QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::LocalTime);
  TCalendarRule calendar;
  calendar.Hour = {s.time().hour(), 0};
  calendar.Minute = {s.time().minute(), 0};
  calendar.Second = {s.time().second(), 0};
  switch (t.Type) {
  case TASK_TRIGGER_TIME:
    calendar.Year = s.date().year();
    calendar.Months = 1 << (s.date().month() - 1);
    calendar.Days = 1u << (s.date().day() - 1);
    rules << calendar;
    break;
  case TASK_TRIGGER_DAILY:
    rules << calendar;
    break;
  case TASK_TRIGGER_WEEKLY:
    calendar.Weekdays = (t.DaysOfWeek & 0x7F) ? (t.DaysOfWeek & 0x7F) : 1 << (s.date().dayOfWeek() % 7);
    rules << calendar;
    break;
  case TASK_TRIGGER_MONTHLY:
    calendar.Months = t.MonthsOfYear & 0xFFF;
    if (t.DaysOfMonth & 0x7FFFFFFFu) {
      calendar.Days = t.DaysOfMonth & 0x7FFFFFFFu;
      rules << calendar;
    }
    if (t.RunOnLastDayOfMonth) {
      calendar.Days = 0;
      calendar.LastDays = 1;
      rules << calendar;
    }
    break;
  case TASK_TRIGGER_MONTHLYDOW:
    calendar.Months = t.MonthsOfYear & 0xFFF;
    calendar.Weekdays = t.DaysOfWeek & 0x7F;
    if (!calendar.Weekdays) break;
    for (int w = 0; w < 4; ++w)
      if (t.WeeksOfMonth & (1 << w)) calendar.Days |= 0x7Fu << (7 * w);
    if (calendar.Days) rules << calendar;
    if (t.RunOnLastWeekOfMonth || (t.WeeksOfMonth & 0x10)) {
      calendar.Days = 0;
      calendar.LastDays = 7;
      rules << calendar;
    }
    break;
  default:
    break;
  }
  return rules;
}

// Whether `at` is an event of the trigger's own schedule (boundaries and intervals included), before any
// repetition.
bool IsBaseEvent(const TTaskTriggerData& t, const QDateTime& at) {
  const QDateTime start = TaskBoundaryTime(t.StartBoundary);
  if (start.isValid() && at < start) return false;
  const QList<TCalendarRule> rules = BaseRules(t);
  if (!std::any_of(rules.begin(), rules.end(), [&](const TCalendarRule& s) { return s.Matches(at); }))
    return false;
  if (!start.isValid()) return true;
  const QDate first = start.toLocalTime().date(), day = at.toLocalTime().date();
  if (t.Type == TASK_TRIGGER_DAILY && t.DaysInterval > 1) return first.daysTo(day) % t.DaysInterval == 0;
  if (t.Type == TASK_TRIGGER_WEEKLY && t.WeeksInterval > 1) {
    // Weeks begin on Sunday, as the days of the week are counted.
    const QDate firstWeek = first.addDays(-(first.dayOfWeek() % 7));
    const QDate week = day.addDays(-(day.dayOfWeek() % 7));
    return firstWeek.daysTo(week) / 7 % t.WeeksInterval == 0;
  }
  return true;
}

QDateTime NextBaseEvent(const TTaskTriggerData& t, const QList<TCalendarRule>& rules, QDateTime after,
                        const QDateTime& until) {
  for (int guard = 0; guard < 100000; ++guard) {
    QDateTime best;
    for (const TCalendarRule& s : rules) {
      const QDateTime n = s.Next(after);
      if (n.isValid() && (!best.isValid() || n < best)) best = n;
    }
    if (!best.isValid() || best > until) return {};
    if (IsBaseEvent(t, best)) return best;
    after = best;
  }
  return {};
}

} // namespace

QList<TCalendarRule> TriggerCalendarRules(const TTaskTriggerData& trigger) {
  QList<TCalendarRule> rules = BaseRules(trigger);
  const std::int64_t interval = TaskDurationSecs(trigger.Repetition.Interval);
  if (rules.isEmpty() || interval <= 0) return rules;
  // A grid through the start's time of day with the largest step a single calendar field can say and that
  // divides the interval; the guard keeps the grid events that are repetitions.
  const QTime start = TaskBoundaryTime(trigger.StartBoundary).time();
  const int h = start.hour(), m = start.minute(), s = start.second();
  std::int64_t step = std::gcd(interval, kDay);
  TCalendarRule grid;
  if (step % 3600 == 0) {
    const int hours = int(step / 3600);
    grid.Hour = {h % hours, hours};
    grid.Minute = {m, 0};
    grid.Second = {s, 0};
  } else {
    step = std::gcd(step, std::int64_t(3600));
    if (step % 60 == 0) {
      const int minutes = int(step / 60);
      grid.Hour = {-1, 0};
      grid.Minute = {m % minutes, minutes};
      grid.Second = {s, 0};
    } else {
      step = std::gcd(step, std::int64_t(60));
      grid.Hour = {-1, 0};
      grid.Minute = {-1, 0};
      grid.Second = {s % int(step), int(step)};
    }
  }
  if (trigger.Type == TASK_TRIGGER_TIME) grid.Year = 0;
  rules << grid;
  return rules;
}

bool TriggerRunsAt(const TTaskTriggerData& t, const QDateTime& at) {
  if (!t.Enabled || !IsTimerTrigger(t)) return false;
  const QDateTime end = TaskBoundaryTime(t.EndBoundary);
  if (end.isValid() && at > end) return false;
  const std::int64_t interval = TaskDurationSecs(t.Repetition.Interval);
  if (interval <= 0) return IsBaseEvent(t, at);
  const std::int64_t duration = std::max<std::int64_t>(0, TaskDurationSecs(t.Repetition.Duration));
  // Repetitions run from every base event on, for the duration (or for ever); look at the base events that
  // may still repeat at `at`.
  const QDateTime start = TaskBoundaryTime(t.StartBoundary);
  QDateTime from = at.addSecs(duration > 0 ? -duration : -400 * kDay);
  if (start.isValid() && from < start) from = start.addSecs(-1);
  const QList<TCalendarRule> rules = BaseRules(t);
  for (QDateTime b = NextBaseEvent(t, rules, from, at); b.isValid(); b = NextBaseEvent(t, rules, b, at)) {
    const std::int64_t since = b.secsTo(at);
    if (since % interval == 0 && (duration == 0 || since < duration)) return true;
  }
  return false;
}

bool TriggerNeedsGuard(const TTaskTriggerData& t, const QDateTime& now) {
  if (!IsTimerTrigger(t)) return false;
  if (!t.EndBoundary.isEmpty() || TaskDurationSecs(t.Repetition.Interval) > 0) return true;
  if (t.Type == TASK_TRIGGER_DAILY && t.DaysInterval > 1) return true;
  if (t.Type == TASK_TRIGGER_WEEKLY && t.WeeksInterval > 1) return true;
  // A recurring calendar cannot wait for a start that lies ahead.
  const QDateTime start = TaskBoundaryTime(t.StartBoundary);
  return t.Type != TASK_TRIGGER_TIME && start.isValid() && start > now;
}

bool TaskGuardAllows(const TTaskDefinitionData& definition, const QDateTime& firedAt) {
  QDateTime event;
  for (const TTaskTriggerData& t : definition.Triggers) {
    if (!t.Enabled || !IsTimerTrigger(t)) continue;
    for (const TCalendarRule& calendar : TriggerCalendarRules(t)) {
      const QDateTime p = calendar.Previous(firedAt);
      if (p.isValid() && (!event.isValid() || p > event)) event = p;
    }
  }
  if (!event.isValid()) return false;
  return std::any_of(definition.Triggers.begin(), definition.Triggers.end(),
                     [&](const TTaskTriggerData& t) { return TriggerRunsAt(t, event); });
}

QDateTime TaskNextRunTime(const TTaskDefinitionData& definition, const QDateTime& after) {
  if (!definition.Settings.Enabled) return {};
  struct TCursor {
    const TTaskTriggerData* Trigger;
    TCalendarRule Rule;
    QDateTime Next;
  };
  QList<TCursor> cursors;
  for (const TTaskTriggerData& t : definition.Triggers) {
    if (!t.Enabled || !IsTimerTrigger(t)) continue;
    for (const TCalendarRule& calendar : TriggerCalendarRules(t))
      cursors.append({&t, calendar, calendar.Next(after)});
  }
  const QDateTime limit = after.addYears(30);
  for (int step = 0; step < 200000; ++step) {
    TCursor* best = nullptr;
    for (TCursor& c : cursors)
      if (c.Next.isValid() && (!best || c.Next < best->Next)) best = &c;
    if (!best || best->Next > limit) return {};
    const QDateTime candidate = best->Next;
    if (std::any_of(definition.Triggers.begin(), definition.Triggers.end(),
                    [&](const TTaskTriggerData& t) { return TriggerRunsAt(t, candidate); }))
      return candidate;
    for (TCursor& c : cursors)
      if (c.Next == candidate) c.Next = c.Rule.Next(candidate);
  }
  return {};
}

int TaskGuardMain(const QStringList& args) {
  if (args.isEmpty()) return 1;
  const QString fired =
      QProcessEnvironment::systemEnvironment().value(QStringLiteral("TRIGGER_TIMER_REALTIME_USEC"));
  if (fired.isEmpty()) return 0;
  QFile file(args.first());
  if (!file.open(QIODevice::ReadOnly)) return 1;
  TTaskDefinitionData definition;
  QString error;
  if (!TaskDefinitionFromXml(QString::fromUtf8(file.readAll()), definition, error)) return 1;
  bool ok = false;
  const qint64 usec = fired.toLongLong(&ok);
  if (!ok) return 1;
  return TaskGuardAllows(definition, QDateTime::fromMSecsSinceEpoch(usec / 1000).toLocalTime()) ? 0 : 1;
}

} // namespace sv
