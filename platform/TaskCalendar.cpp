#include "platform/TaskCalendar.h"

#include "platform/GetText.h"
#include "platform/WinError.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <bit>
#include <ctime>
#include <numeric>

namespace sv {

namespace {

constexpr std::int64_t kDay = 86400;
// How far ahead the layer looks for events, and writes the moved runs of skipped local times.
constexpr int kYearsAhead = 30;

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

QDateTime Utc(std::int64_t secs) {
  return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
}

// Whole seconds since the epoch, rounded down.
std::int64_t Secs(const QDateTime& at) {
  const qint64 ms = at.toMSecsSinceEpoch();
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

// ---- local time -----------------------------------------------------------------------------------------

// The local zone's offset from UTC at an instant, in seconds east.
int LocalOffset(std::int64_t secs) {
  const std::time_t t = std::time_t(secs);
  std::tm parts{};
  localtime_r(&t, &parts);
  return int(parts.tm_gmtoff);
}

// A wall-clock date and time as seconds since the epoch, as if it were UTC.
std::int64_t NaiveSecs(QDate date, QTime time) {
  return QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
}

// The instants of a local wall-clock time (NaiveSecs), earliest first: none for a time the clocks skip, two
// for one that occurs twice. offsetBefore is the offset that holds before a change of the clocks there.
int LocalInstants(std::int64_t naive, std::array<std::int64_t, 2>& instants, int& offsetBefore) {
  // The offsets that hold a day before and a day after: the clocks change at most once in between.
  offsetBefore = LocalOffset(naive - kDay);
  int n = 0;
  for (const int offset : {offsetBefore, LocalOffset(naive + kDay)}) {
    const std::int64_t instant = naive - offset;
    if (LocalOffset(instant) == offset && (n == 0 || instants[0] != instant))
      instants[std::size_t(n++)] = instant;
  }
  if (n == 2 && instants[1] < instants[0]) std::swap(instants[0], instants[1]);
  return n;
}

// The instant of a local wall-clock time by the rules of this layer: moved by the length of the skip when
// the clocks skip it, its first occurrence when it occurs twice.
std::int64_t LocalInstant(std::int64_t naive) {
  std::array<std::int64_t, 2> instants{};
  int before = 0;
  return LocalInstants(naive, instants, before) > 0 ? instants[0] : naive - before;
}

// A change of the local clocks: at the instant At the offset goes from Before to After.
struct TClockChange {
  std::int64_t At;
  int Before, After;
};

// The changes of the local clocks within [from, until], found week by week.
QList<TClockChange> ClockChanges(std::int64_t from, std::int64_t until) {
  QList<TClockChange> changes;
  std::int64_t t0 = from;
  int o0 = LocalOffset(t0);
  while (t0 < until) {
    const std::int64_t t1 = std::min(t0 + 7 * kDay, until);
    const int o1 = LocalOffset(t1);
    if (o1 == o0) {
      t0 = t1;
      continue;
    }
    std::int64_t lo = t0, hi = t1;
    while (hi - lo > 1) {
      const std::int64_t mid = lo + (hi - lo) / 2;
      (LocalOffset(mid) == o0 ? lo : hi) = mid;
    }
    changes.append({hi, o0, LocalOffset(hi)});
    t0 = hi;
    o0 = changes.last().After;
  }
  return changes;
}

// Every time zone's offset from UTC is a whole number of quarter hours: a grid in UTC whose step divides a
// quarter of an hour holds the same local times in any zone, whichever zone the machine is in when it fires.
constexpr std::int64_t kZoneOffsetStep = 900;

// The lengths by which the clocks of a time zone go forward: half an hour (Lord Howe), an hour (most zones),
// two hours (Troll) and a whole day (a zone that moved across the date line, see ShiftedRules). A local time
// the clocks skip runs later by that length, so the units name those times too and the guard keeps the one
// that is the moved run in the zone of the moment.
constexpr std::array<std::int64_t, 3> kSkipLengths = {1800, 3600, 7200};

// ---- boundaries -----------------------------------------------------------------------------------------

bool DateMatchesFields(const TCalendarRule& r, QDate d) {
  if (r.Weekdays && !(r.Weekdays & (1 << (d.dayOfWeek() % 7)))) return false;
  if (r.Year && d.year() != r.Year) return false;
  if (r.Months && !(r.Months & (1 << (d.month() - 1)))) return false;
  if (r.LastDays > 0) return d.day() > d.daysInMonth() - r.LastDays;
  return !r.Days || (r.Days & (1u << (d.day() - 1)));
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

TTaskBoundary ReadTaskBoundary(const QString& text) {
  static const QRegularExpression form(
      QStringLiteral(
          R"(^(\d{4})-(\d\d)-(\d\d)(?:T(\d\d):(\d\d)(?::(\d\d)(?:[.,]\d+)?)?)?(?:(Z)|([+-])(\d\d):?(\d\d))?$)"),
      QRegularExpression::CaseInsensitiveOption);
  TTaskBoundary b;
  const QRegularExpressionMatch m = form.match(text.trimmed());
  if (!m.hasMatch()) return b;
  const auto number = [&](int group) { return m.captured(group).toInt(); };
  const QDate date(number(1), number(2), number(3));
  const QTime time(number(4), number(5), number(6));
  if (!date.isValid() || !time.isValid() || number(9) > 14 || number(10) > 59) return b;
  b.Date = date;
  b.Time = time;
  b.Zoned = m.hasCaptured(7) || m.hasCaptured(8);
  if (m.hasCaptured(8)) b.Offset = (m.captured(8) == u"-" ? -1 : 1) * (number(9) * 3600 + number(10) * 60);
  const std::int64_t naive = NaiveSecs(date, time);
  b.Instant = Utc(b.Zoned ? naive - b.Offset : LocalInstant(naive));
  return b;
}

QDateTime TaskLocalTime(const QDateTime& at) {
  if (!at.isValid()) return {};
  return at.toOffsetFromUtc(LocalOffset(Secs(at)));
}

QDateTime TaskBoundaryTime(const QString& text) {
  return TaskLocalTime(ReadTaskBoundary(text).Instant);
}

QString TCalendarRule::ToString() const {
  static const std::array<const char*, 7> names = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  QString text;
  if (Weekdays) {
    // systemd writes the days from Monday on.
    QStringList days;
    for (int i : {1, 2, 3, 4, 5, 6, 0})
      if (Weekdays & (1 << i)) days << QLatin1String(names[std::size_t(i)]);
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
  text += u' ' + FieldText(Hour) + u':' + FieldText(Minute) + u':' + FieldText(Second);
  return Fixed ? text + QStringLiteral(" UTC") : text;
}

bool TCalendarRule::FieldsMatch(QDate date, QTime time) const {
  return DateMatchesFields(*this, date) && FieldValues(Hour, 24).contains(time.hour()) &&
         FieldValues(Minute, 60).contains(time.minute()) && FieldValues(Second, 60).contains(time.second());
}

bool TCalendarRule::Matches(const QDateTime& at) const {
  if (at.toMSecsSinceEpoch() % 1000 != 0) return false;
  const std::int64_t s = Secs(at);
  const QDateTime wall = Utc(s + (Fixed ? Offset : LocalOffset(s)));
  if (!FieldsMatch(wall.date(), wall.time())) return false;
  if (Fixed) return true;
  // A local time that occurs twice is an event at its first occurrence only.
  std::array<std::int64_t, 2> instants{};
  int before = 0;
  return LocalInstants(wall.toSecsSinceEpoch(), instants, before) > 0 && instants[0] == s;
}

QDateTime TCalendarRule::Next(const QDateTime& after) const {
  const QList<int> hours = FieldValues(Hour, 24), minutes = FieldValues(Minute, 60),
                   seconds = FieldValues(Second, 60);
  if (hours.isEmpty() || minutes.isEmpty() || seconds.isEmpty()) return {};
  const std::int64_t from = Secs(after);
  // Candidates in the order of the wall clock from the wall-clock time of `after` on; in local time that is
  // also the order of their instants, a skipped time having none and a repeated one its first.
  const QDateTime wall = Utc(from + (Fixed ? Offset : LocalOffset(from)));
  const QDate first = wall.date();
  const QTime ft = wall.time();
  QDate day = first;
  const QDate last = day.addYears(kYearsAhead);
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
    if (!DateMatchesFields(*this, day)) continue;
    const bool today = day == first;
    for (int h : hours) {
      if (today && h < ft.hour()) continue;
      for (int m : minutes) {
        if (today && h == ft.hour() && m < ft.minute()) continue;
        for (int s : seconds) {
          if (today && QTime(h, m, s) <= ft) continue;
          const std::int64_t naive = NaiveSecs(day, QTime(h, m, s));
          std::int64_t event = naive - Offset;
          if (!Fixed) {
            std::array<std::int64_t, 2> instants{};
            int before = 0;
            if (LocalInstants(naive, instants, before) == 0) continue;
            event = instants[0];
          }
          if (event > from) return Utc(event);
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

// The trigger's own schedule, without the repetition, as times of day in its zone: the local zone, or the
// zone its start boundary is written with. Empty for a trigger without a readable start.
QList<TCalendarRule> BaseRules(const TTaskTriggerData& t) {
  QList<TCalendarRule> rules;
  if (!IsTimerTrigger(t)) return rules;
  const TTaskBoundary start = ReadTaskBoundary(t.StartBoundary);
  if (!start.Instant.isValid()) return rules;
  const QDate d = start.Date;
  TCalendarRule calendar;
  calendar.Fixed = start.Zoned;
  calendar.Offset = start.Offset;
  calendar.Hour = {start.Time.hour(), 0};
  calendar.Minute = {start.Time.minute(), 0};
  calendar.Second = {start.Time.second(), 0};
  switch (t.Type) {
  case TASK_TRIGGER_TIME:
    calendar.Year = d.year();
    calendar.Months = 1 << (d.month() - 1);
    calendar.Days = 1u << (d.day() - 1);
    rules << calendar;
    break;
  case TASK_TRIGGER_DAILY:
    rules << calendar;
    break;
  case TASK_TRIGGER_WEEKLY:
    calendar.Weekdays = (t.DaysOfWeek & 0x7F) ? (t.DaysOfWeek & 0x7F) : 1 << (d.dayOfWeek() % 7);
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

// A single event at an instant, as a rule in UTC.
TCalendarRule OneEvent(std::int64_t instant) {
  const QDateTime t = Utc(instant);
  TCalendarRule r;
  r.Fixed = true;
  r.Year = t.date().year();
  r.Months = 1 << (t.date().month() - 1);
  r.Days = 1u << (t.date().day() - 1);
  r.Hour = {t.time().hour(), 0};
  r.Minute = {t.time().minute(), 0};
  r.Second = {t.time().second(), 0};
  return r;
}

// The moved runs, within [from, until], of the local times of the rules that the clocks skip: each at the
// time it would have had before the change, which is later by the length of the skip.
QList<TCalendarRule> MovedRules(const QList<TCalendarRule>& rules, std::int64_t from, std::int64_t until) {
  QList<TCalendarRule> moved;
  if (std::all_of(rules.begin(), rules.end(), [](const TCalendarRule& r) { return r.Fixed; })) return moved;
  for (const TClockChange& change : ClockChanges(from - kDay, until + kDay)) {
    if (change.After <= change.Before) continue; // clocks going back skip nothing
    // The wall-clock times [skipStart, skipEnd) do not exist.
    const std::int64_t skipStart = change.At + change.Before;
    const std::int64_t skipEnd = change.At + change.After;
    for (const TCalendarRule& r : rules) {
      if (r.Fixed) continue;
      for (std::int64_t dayStart = skipStart - skipStart % kDay; dayStart < skipEnd; dayStart += kDay) {
        const QDate day = Utc(dayStart).date();
        if (!DateMatchesFields(r, day)) continue;
        for (int h : FieldValues(r.Hour, 24))
          for (int m : FieldValues(r.Minute, 60))
            for (int s : FieldValues(r.Second, 60)) {
              const std::int64_t naive = dayStart + h * 3600 + m * 60 + s;
              const std::int64_t event = naive - change.Before;
              if (naive >= skipStart && naive < skipEnd && event >= from && event <= until)
                moved << OneEvent(event);
            }
      }
    }
  }
  return moved;
}

// Bit n of a mask of `count` bits moved to bit n + 1, the last one to bit 0.
int RotateMask(int mask, int count) {
  return ((mask << 1) | (mask >> (count - 1))) & ((1 << count) - 1);
}

// The days of a recurring rule a whole day later, at the same time of day: the weekdays one on, the days of
// the month one on in the same months, and where a day may be the last of its month, the first day of the
// months after. A superset of the moved runs; the guard keeps those that are runs. None for a rule of every
// day, whose next day is one of its own.
QList<TCalendarRule> NextDayRules(const TCalendarRule& r) {
  if (!r.Weekdays && !r.Days && !r.LastDays) return {};
  TCalendarRule next = r;
  if (r.Weekdays) next.Weekdays = RotateMask(r.Weekdays, 7);
  next.Days = (r.Days << 1) & 0x7FFFFFFFu;
  next.LastDays = std::max(0, r.LastDays - 1);
  QList<TCalendarRule> rules;
  // A rule of the last day alone moves to the first day of the next month only.
  const bool monthDays = r.Days || r.LastDays;
  if (!monthDays || next.Days || next.LastDays) rules << next;
  constexpr std::uint32_t lastDaysOfMonths = 0xFu << 27; // days 28 to 31
  if (r.LastDays || (r.Days & lastDaysOfMonths)) {
    TCalendarRule first = next;
    first.Days = 1;
    first.LastDays = 0;
    if (r.Months) first.Months = RotateMask(r.Months, 12);
    rules << first;
  }
  return rules;
}

// The local times of the rules moved by every length the clocks may skip, as local rules again: the timer
// fires at them in whatever zone the machine is in then, and the guard keeps those that are the moved run of
// a skipped time there. A time moved past midnight is left out for recurring rules (no zone skips the last
// hours of a day); a one-time rule is moved exactly, also by a whole day, and a rule of certain days of the
// week or the month moves to the days after them (a zone that moved across the date line skipped a day).
QList<TCalendarRule> ShiftedRules(const QList<TCalendarRule>& rules) {
  QList<TCalendarRule> shifted;
  for (const TCalendarRule& r : rules) {
    if (r.Fixed || r.Hour.Start < 0 || r.Minute.Start < 0 || r.Second.Start < 0) continue;
    if (!r.Year) shifted << NextDayRules(r);
    const std::int64_t time = r.Hour.Start * 3600 + r.Minute.Start * 60 + r.Second.Start;
    QList<std::int64_t> lengths(kSkipLengths.begin(), kSkipLengths.end());
    if (r.Year) lengths << kDay;
    for (const std::int64_t length : lengths) {
      TCalendarRule s = r;
      std::int64_t moved = time + length;
      if (moved >= kDay) {
        if (!r.Year) continue;
        const QDate day =
            QDate(r.Year, std::countr_zero(unsigned(r.Months)) + 1, std::countr_zero(r.Days) + 1).addDays(1);
        s.Year = day.year();
        s.Months = 1 << (day.month() - 1);
        s.Days = 1u << (day.day() - 1);
        moved -= kDay;
      }
      s.Hour = {int(moved / 3600), 0};
      s.Minute = {int(moved % 3600 / 60), 0};
      s.Second = {int(moved % 60), 0};
      shifted << s;
    }
  }
  return shifted;
}

// The trigger's own schedule and the moved runs within [from, until]: every event of the trigger before its
// boundaries, intervals and repetition.
QList<TCalendarRule> EventRules(const TTaskTriggerData& t, std::int64_t from, std::int64_t until) {
  QList<TCalendarRule> rules = BaseRules(t);
  return rules + MovedRules(rules, from, until);
}

// Whether `at` is an event of the trigger's own schedule (boundaries and intervals included), before any
// repetition; rules are its EventRules over a time that holds `at`.
bool IsBaseEvent(const TTaskTriggerData& t, const QList<TCalendarRule>& rules, const QDateTime& at) {
  const TTaskBoundary start = ReadTaskBoundary(t.StartBoundary);
  if (!start.Instant.isValid() || at < start.Instant) return false;
  if (!std::any_of(rules.begin(), rules.end(), [&](const TCalendarRule& s) { return s.Matches(at); }))
    return false;
  // Days and weeks count in the trigger's zone, from the day of its start as written.
  const QDate first = start.Date;
  const auto counts = [&](QDate day) {
    if (t.Type == TASK_TRIGGER_DAILY && t.DaysInterval > 1) return first.daysTo(day) % t.DaysInterval == 0;
    if (t.Type == TASK_TRIGGER_WEEKLY && t.WeeksInterval > 1) {
      // Weeks begin on Sunday, as the days of the week are counted.
      const QDate firstWeek = first.addDays(-(first.dayOfWeek() % 7));
      const QDate week = day.addDays(-(day.dayOfWeek() % 7));
      return firstWeek.daysTo(week) / 7 % t.WeeksInterval == 0;
    }
    return true;
  };
  const std::int64_t s = Secs(at);
  if (counts(Utc(s + (start.Zoned ? start.Offset : LocalOffset(s))).date())) return true;
  if (start.Zoned) return false;
  // A run the clocks moved past a skipped day counts from the day it was due on: the wall-clock time by the
  // offset before the change, which the clocks skipped.
  const std::int64_t due = s + LocalOffset(s - kDay);
  std::array<std::int64_t, 2> instants{};
  int before = 0;
  if (LocalInstants(due, instants, before) > 0) return false;
  const QList<TCalendarRule> base = BaseRules(t);
  const QDateTime wall = Utc(due);
  return counts(wall.date()) && std::any_of(base.begin(), base.end(), [&](const TCalendarRule& r) {
           return r.FieldsMatch(wall.date(), wall.time());
         });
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
    if (IsBaseEvent(t, rules, best)) return best;
    after = best;
  }
  return {};
}

// A rule of the trigger's own schedule as the timer can say it: a rule in a zone with an offset other than
// UTC's moves to UTC. Where that shift crosses midnight the date fields no longer fit, and the rule is
// widened to every day (the guard keeps the trigger's own days) or, for a single date, taken at its instant.
TCalendarRule TimerRule(const TCalendarRule& r) {
  if (!r.Fixed || r.Offset == 0) return r;
  TCalendarRule u = r;
  u.Offset = 0;
  std::int64_t time = r.Hour.Start * 3600 + r.Minute.Start * 60 + r.Second.Start - r.Offset;
  if (time < 0 || time >= kDay) {
    if (r.Year) {
      const QDate day(r.Year, std::countr_zero(unsigned(r.Months)) + 1, std::countr_zero(r.Days) + 1);
      return OneEvent(NaiveSecs(day, QTime(0, 0)) + time);
    }
    time = (time % kDay + kDay) % kDay;
    u.Weekdays = u.Months = u.LastDays = 0;
    u.Days = 0;
  }
  u.Hour = {int(time / 3600), 0};
  u.Minute = {int(time % 3600 / 60), 0};
  u.Second = {int(time % 60), 0};
  return u;
}

// A grid in UTC through every repetition of the trigger: the largest step a single calendar field can say
// that divides the interval, a day and the differences between the zone's offsets.
TCalendarRule RepetitionGrid(const TTaskTriggerData& t, std::int64_t interval) {
  const TTaskBoundary start = ReadTaskBoundary(t.StartBoundary);
  std::int64_t step = std::gcd(interval, kDay);
  if (!start.Zoned) step = std::gcd(step, kZoneOffsetStep);
  const std::int64_t offset = start.Zoned ? start.Offset : LocalOffset(Secs(start.Instant));
  // The time of day in UTC of the start, and so of every repetition, modulo the step.
  const std::int64_t anchor = ((start.Time.msecsSinceStartOfDay() / 1000 - offset) % kDay + kDay) % kDay;
  TCalendarRule grid;
  grid.Fixed = true;
  if (step % 3600 == 0) {
    grid.Hour = {int(anchor / 3600 % (step / 3600)), int(step / 3600)};
    grid.Minute = {int(anchor % 3600 / 60), 0};
    grid.Second = {int(anchor % 60), 0};
  } else {
    step = std::gcd(step, std::int64_t(3600));
    grid.Hour = {-1, 0};
    if (step % 60 == 0) {
      grid.Minute = {int(anchor % 3600 / 60 % (step / 60)), int(step / 60)};
      grid.Second = {int(anchor % 60), 0};
    } else {
      step = std::gcd(step, std::int64_t(60));
      grid.Minute = {-1, 0};
      grid.Second = {int(anchor % 60 % step), int(step)};
    }
  }
  return grid;
}

QString BoundaryError(const QString& what, int position, const QString& text) {
  return _("The %1 \"%2\" of schedule %3 cannot be read as a date and time.").arg(what, text).arg(position);
}

} // namespace

QList<TCalendarRule> TriggerCalendarRules(const TTaskTriggerData& trigger) {
  const QList<TCalendarRule> base = BaseRules(trigger);
  QList<TCalendarRule> rules;
  const auto add = [&rules](const TCalendarRule& r) {
    if (std::none_of(rules.begin(), rules.end(),
                     [&](const TCalendarRule& x) { return x.ToString() == r.ToString(); }))
      rules << r;
  };
  for (const TCalendarRule& r : base)
    add(TimerRule(r));
  for (const TCalendarRule& r : ShiftedRules(base))
    add(r);
  const std::int64_t interval = TaskDurationSecs(trigger.Repetition.Interval);
  if (!base.isEmpty() && interval > 0) add(RepetitionGrid(trigger, interval));
  return rules;
}

namespace {

// The latest base event of the trigger whose repetition runs at `at`; invalid when none does. Repetitions
// run from every base event on, for the duration (or for ever), counted in elapsed time; the base events
// that may still repeat at `at` are those of the duration before it, for a one-time trigger its start and for
// a recurring one repeating for ever those of the last 400 days.
QDateTime RepetitionBase(const TTaskTriggerData& t, std::int64_t interval, const QDateTime& at) {
  const std::int64_t duration = std::max<std::int64_t>(0, TaskDurationSecs(t.Repetition.Duration));
  const QDateTime start = ReadTaskBoundary(t.StartBoundary).Instant;
  QDateTime from = at.addSecs(duration > 0 ? -duration : -400 * kDay);
  if (start.isValid() && (from < start || (duration == 0 && t.Type == TASK_TRIGGER_TIME)))
    from = start.addSecs(-1);
  const QList<TCalendarRule> rules = EventRules(t, Secs(from), Secs(at));
  QDateTime found;
  for (QDateTime b = NextBaseEvent(t, rules, from, at); b.isValid(); b = NextBaseEvent(t, rules, b, at)) {
    const std::int64_t since = b.secsTo(at);
    if (since % interval == 0 && (duration == 0 || since < duration)) found = b;
  }
  return found;
}

} // namespace

bool TriggerRunsAt(const TTaskTriggerData& t, const QDateTime& at) {
  if (!t.Enabled || !IsTimerTrigger(t)) return false;
  const QDateTime end = ReadTaskBoundary(t.EndBoundary).Instant;
  if (end.isValid() && at > end) return false;
  const std::int64_t interval = TaskDurationSecs(t.Repetition.Interval);
  if (interval <= 0) return IsBaseEvent(t, EventRules(t, Secs(at) - kDay, Secs(at) + kDay), at);
  return RepetitionBase(t, interval, at).isValid();
}

QDateTime TriggerRepetitionEnd(const TTaskTriggerData& t, const QDateTime& at) {
  const std::int64_t interval = TaskDurationSecs(t.Repetition.Interval);
  const std::int64_t duration = TaskDurationSecs(t.Repetition.Duration);
  if (!TriggerRunsAt(t, at) || interval <= 0 || duration <= 0) return {};
  return RepetitionBase(t, interval, at).addSecs(duration);
}

int CheckTriggerTimes(const TTaskTriggerData& t, int position, QString& error) {
  if (IsTimerTrigger(t) && t.StartBoundary.trimmed().isEmpty()) {
    error = _("Schedule %1 has no start time.").arg(position);
    return ERROR_INVALID_DATA;
  }
  const std::pair<QString, const QString*> boundaries[] = {{_("start"), &t.StartBoundary},
                                                           {_("end"), &t.EndBoundary}};
  for (const auto& [what, text] : boundaries)
    if (!text->trimmed().isEmpty() && !ReadTaskBoundary(*text).Instant.isValid()) {
      error = BoundaryError(what, position, *text);
      return ERROR_INVALID_DATA;
    }
  for (const QString* duration :
       {&t.Repetition.Interval, &t.Repetition.Duration, &t.ExecutionTimeLimit, &t.Delay, &t.RandomDelay})
    if (TaskDurationSecs(*duration) < 0) {
      error = _("The duration \"%1\" of schedule %2 cannot be read.").arg(*duration).arg(position);
      return ERROR_INVALID_DATA;
    }
  // An end before the start leaves no time to run in: stored, the task would wait for ever.
  const QDateTime start = ReadTaskBoundary(t.StartBoundary).Instant;
  const QDateTime end = ReadTaskBoundary(t.EndBoundary).Instant;
  if (start.isValid() && end.isValid() && end < start) {
    error = _("Schedule %1 can never run: it expires before it starts.").arg(position);
    return ERROR_INVALID_DATA;
  }
  // A schedule whose days never meet its months (day 31 in February and April only, no day at all) would
  // be stored and never run; the timer's calendar could not even be computed. Eight years from a leap year
  // hold every pairing of a day, a weekday and a month.
  if (IsTimerTrigger(t) && t.Type != TASK_TRIGGER_TIME &&
      ReadTaskBoundary(t.StartBoundary).Instant.isValid()) {
    const QList<TCalendarRule> rules = BaseRules(t);
    bool fits = false;
    for (QDate d(2024, 1, 1); !fits && d.year() < 2032; d = d.addDays(1))
      fits = std::any_of(rules.begin(), rules.end(), [&](const TCalendarRule& r) {
        TCalendarRule anyYear = r;
        anyYear.Year = 0;
        return DateMatchesFields(anyYear, d);
      });
    if (!fits) {
      error = _("Schedule %1 can never run: no day it names falls in the months it names.").arg(position);
      return ERROR_INVALID_DATA;
    }
  }
  return 0;
}

QDateTime TaskTimerEvent(const TTaskDefinitionData& definition, const QDateTime& firedAt) {
  QDateTime event;
  for (const TTaskTriggerData& t : definition.Triggers) {
    if (!t.Enabled || !IsTimerTrigger(t)) continue;
    for (const TCalendarRule& calendar : TriggerCalendarRules(t)) {
      const QDateTime p = calendar.Previous(firedAt);
      if (p.isValid() && (!event.isValid() || p > event)) event = p;
    }
  }
  return event;
}

bool TaskGuardAllows(const TTaskDefinitionData& definition, const QDateTime& firedAt) {
  const QDateTime event = TaskTimerEvent(definition, firedAt);
  if (!event.isValid()) return false;
  return std::any_of(definition.Triggers.begin(), definition.Triggers.end(),
                     [&](const TTaskTriggerData& t) { return TriggerRunsAt(t, event); });
}

namespace {

// The first event of the trigger's own schedule (boundaries and intervals included) strictly after `after`
// and not after `until`, searched a year at a time so that the moved runs of skipped local times are
// computed for the stretch searched only.
QDateTime NextScheduleEvent(const TTaskTriggerData& t, const QDateTime& after, const QDateTime& until) {
  for (QDateTime from = after; from < until; from = from.addDays(366)) {
    const QDateTime to = std::min(from.addDays(366), until);
    const QDateTime found = NextBaseEvent(t, EventRules(t, Secs(from), Secs(to)), from, to);
    if (found.isValid()) return found;
  }
  return {};
}

// The trigger's first run strictly after `after` and not after `limit`: the next event of its schedule, or
// the next repetition of an event before `after` whose duration still lasts.
QDateTime TriggerNextRun(const TTaskTriggerData& t, const QDateTime& after, QDateTime limit) {
  if (!t.Enabled || !IsTimerTrigger(t)) return {};
  const QDateTime start = ReadTaskBoundary(t.StartBoundary).Instant;
  if (!start.isValid()) return {};
  const QDateTime end = ReadTaskBoundary(t.EndBoundary).Instant;
  if (end.isValid() && end < limit) limit = end;
  if (after >= limit) return {};
  QDateTime best = NextScheduleEvent(t, after, limit);
  const std::int64_t interval = TaskDurationSecs(t.Repetition.Interval);
  if (interval <= 0) return best;
  const std::int64_t duration = std::max<std::int64_t>(0, TaskDurationSecs(t.Repetition.Duration));
  QDateTime from = after.addSecs(duration > 0 ? -duration : -400 * kDay);
  if (from < start || (duration == 0 && t.Type == TASK_TRIGGER_TIME)) from = start.addSecs(-1);
  if (from >= after) return best;
  const QList<TCalendarRule> rules = EventRules(t, Secs(from), Secs(after));
  for (QDateTime b = NextBaseEvent(t, rules, from, after); b.isValid();
       b = NextBaseEvent(t, rules, b, after)) {
    const std::int64_t next = (b.secsTo(after) / interval + 1) * interval;
    const QDateTime run = b.addSecs(next);
    if ((duration == 0 || next < duration) && run <= limit && (!best.isValid() || run < best)) best = run;
  }
  return best;
}

} // namespace

QDateTime TaskNextRunTime(const TTaskDefinitionData& definition, const QDateTime& after) {
  if (!definition.Settings.Enabled) return {};
  QDateTime next;
  for (const TTaskTriggerData& t : definition.Triggers) {
    const QDateTime run = TriggerNextRun(t, after, after.addYears(kYearsAhead));
    if (run.isValid() && (!next.isValid() || run < next)) next = run;
  }
  return TaskLocalTime(next);
}

} // namespace sv
