/*
 * Wraps the plain definitions of scheduled tasks in objects that read and write dates, durations
 * and masks as numbers. InitTaskScheduler connects to the service; the scheduler then lists one
 * folder, whose registered tasks each hold a TWinTask with its own copy of the definition. Trigger
 * and action objects share their data with that copy, so a setter changes it at once but reaches
 * the service when the folder registers the task. Refreshing a scheduler or folder builds its
 * objects anew, so pointers taken earlier must be fetched again. Service failures end as
 * ETaskSchedulerError or, in the folder methods, as a stored code and text.
 */
#include "mail-profile-backup/WinTask.h"

#include "foundation/FileErrors.h"
#include "foundation/SvUtils.h"
#include "platform/GetText.h"
#include "platform/TaskCalendar.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>

namespace sv {

namespace {

constexpr double kMsPerDay = 86400000.0;
// A TDateTime counts days from this date, with the time of day as the fraction: 2.75 is 1900-01-01
// 18:00.
const QDate kDayZero(1899, 12, 30);

// The UTC offset in seconds that holds at a local date and time (for a time skipped when clocks go
// forward, the offset before the change).
int LocalOffsetAt(QDate date, QTime time) {
  QDateTime dt(date, time, Qt::LocalTime);
  // One hour earlier lies before the gap: where 02:30 is skipped, 01:30 exists and still has the
  // old offset.
  if (!dt.isValid()) dt = QDateTime(date, time.addSecs(-3600), Qt::LocalTime);
  return dt.isValid() ? dt.offsetFromUtc() : 0;
}

QString Tr(const char* text) {
  return _(text);
}

// Limits a 64-bit count to the unsigned range instead of letting it wrap: 0x100000000 would become
// 0, which the duration texts treat as no duration at all.
std::uint32_t Clamp32(std::int64_t secs) {
  return secs <= 0 ? 0u : secs >= 0xFFFFFFFFLL ? 0xFFFFFFFFu : std::uint32_t(secs);
}

QString ErrorTextOf(HRESULT code) {
  return SystemErrorMessage(code);
}

} // namespace

// ---- date-times -----------------------------------------------------------------------------------------

void SplitDateTime(TDateTime value, QDate& date, QTime& time) {
  // Rounding down, not towards zero, keeps the fraction from 0 to 1 for negative values too: -0.25
  // gives day -1 and 18:00.
  const double days = std::floor(value);
  qint64 ms = std::llround((value - days) * kMsPerDay);
  date = kDayZero.addDays(qint64(days));
  // A fraction just below 1 can round up to the full 86400000 ms, which is no valid QTime; it
  // becomes 00:00 of the next day.
  if (ms >= qint64(kMsPerDay)) {
    date = date.addDays(1);
    ms -= qint64(kMsPerDay);
  }
  time = QTime::fromMSecsSinceStartOfDay(int(ms));
}

// An invalid date-time gives 0, which DateTimeToIso and DateTimeToText turn into an empty text; a
// valid one is converted to local time first.
TDateTime ToDateTime(const QDateTime& dt) {
  if (!dt.isValid()) return 0;
  const QDateTime local = dt.toLocalTime();
  return double(kDayZero.daysTo(local.date())) + local.time().msecsSinceStartOfDay() / kMsPerDay;
}

// Takes the parts as local time and does not check them; IsoToDateTime tests both for validity
// before it calls this.
TDateTime ToDateTime(QDate date, QTime time) {
  return double(kDayZero.daysTo(date)) + time.msecsSinceStartOfDay() / kMsPerDay;
}

// ---- enumerations ---------------------------------------------------------------------------------------

int WinTaskValue(TWinTaskCompatibility v) {
  return int(v);
}
int WinTaskValue(TMultipleInstances v) {
  return int(v);
}
int WinTaskValue(TWinTaskActionType v) {
  // Indexed by the position of the enumerator, so the table must keep the order of
  // TWinTaskActionType; WinTaskActionTypeOf is the way back.
  static const std::array<int, 4> values = {TASK_ACTION_EXEC, TASK_ACTION_COM_HANDLER, TASK_ACTION_SEND_EMAIL,
                                            TASK_ACTION_SHOW_MESSAGE};
  return values[std::size_t(v)];
}
int WinTaskValue(TWinTaskTriggerType v) {
  // The scheduler's trigger numbers skip 10, the enumeration does not: its last two members stand
  // at positions 10 and 11 and need 11 and 12, so a plain cast would be wrong for them.
  return v == TWinTaskTriggerType::ttSessionStateChange ? 11
         : v == TWinTaskTriggerType::ttCustom           ? 12
                                                        : int(v);
}
int WinTaskValue(TLogonType v) {
  return int(v);
}
int WinTaskValue(TThreadPriority v) {
  // Task priorities run downwards: 0 is the most urgent, 10 the least. The table is indexed by
  // enumerator, from idle to time critical.
  static const std::array<int, 7> values = {10, 9, 7, 5, 3, 1, 0};
  return values[std::size_t(v)];
}

// The state numbers do not follow the order of TWinTaskStatus, so they are mapped one by one; 0
// and unknown numbers give tsUnknown.
TWinTaskStatus WinTaskStatusOf(int state) {
  switch (state) {
  case 1:
    return TWinTaskStatus::tsDisabled;
  case 2:
    return TWinTaskStatus::tsQueued;
  case 3:
    return TWinTaskStatus::tsReady;
  case 4:
    return TWinTaskStatus::tsRunning;
  default:
    return TWinTaskStatus::tsUnknown;
  }
}
// 0 to 3 map directly; 4 and any number outside the range count as tcWin10.
TWinTaskCompatibility WinTaskCompatibilityOf(int value) {
  return value >= 0 && value <= 3 ? TWinTaskCompatibility(value) : TWinTaskCompatibility::tcWin10;
}
// 0 and numbers out of range both mean parallel instances.
TMultipleInstances MultipleInstancesOf(int value) {
  return value >= 1 && value <= 3 ? TMultipleInstances(value) : TMultipleInstances::miParallel;
}
TWinTaskActionType WinTaskActionTypeOf(int value) {
  switch (value) {
  case TASK_ACTION_COM_HANDLER:
    return TWinTaskActionType::taCom;
  case TASK_ACTION_SEND_EMAIL:
    return TWinTaskActionType::taMail;
  case TASK_ACTION_SHOW_MESSAGE:
    return TWinTaskActionType::taMessage;
  default:
    return TWinTaskActionType::taExec;
  }
}
// Reverses WinTaskValue: 0 to 9 directly, 11 for the session change, and 10, 12 or anything else
// as ttCustom. A custom trigger is written back as 12, whatever number it was read from.
TWinTaskTriggerType WinTaskTriggerTypeOf(int value) {
  if (value >= 0 && value <= 9) return TWinTaskTriggerType(value);
  return value == 11 ? TWinTaskTriggerType::ttSessionStateChange : TWinTaskTriggerType::ttCustom;
}
TLogonType LogonTypeOf(int value) {
  return value >= 1 && value <= 6 ? TLogonType(value) : TLogonType::ltNone;
}
// Eleven numbers fold into seven levels, so reading a priority and setting it again can change the
// number: 8 reads as tpLower and is written as 7, and 4 or 6 becomes 5.
TThreadPriority TaskPriorityOf(int value) {
  switch (value) {
  case 0:
    return TThreadPriority::tpTimeCritical;
  case 1:
    return TThreadPriority::tpHighest;
  case 2:
  case 3:
    return TThreadPriority::tpHigher;
  case 7:
  case 8:
    return TThreadPriority::tpLower;
  case 9:
    return TThreadPriority::tpLowest;
  case 10:
    return TThreadPriority::tpIdle;
  default:
    return TThreadPriority::tpNormal;
  }
}

QString WinTaskStatusText(TWinTaskStatus v) {
  static const std::array<const char*, 5> texts = {"Unknown", "Ready", "Queued", "Running", "Disabled"};
  return Tr(texts[std::size_t(v)]);
}
QString WinTaskActionTypeText(TWinTaskActionType v) {
  static const std::array<const char*, 4> texts = {"Start a program", "File handler", "Send an email",
                                                   "Display a message"};
  return Tr(texts[std::size_t(v)]);
}
QString WinTaskTriggerTypeText(TWinTaskTriggerType v) {
  // In the order of TWinTaskTriggerType. "Monthly" stands twice because days of the month and
  // weekdays of the month are two trigger types.
  static const std::array<const char*, 12> texts = {"On an event",
                                                    "One time",
                                                    "Daily",
                                                    "Weekly",
                                                    "Monthly",
                                                    "Monthly",
                                                    "On idle",
                                                    "On task creation/modification",
                                                    "At startup",
                                                    "At log on",
                                                    "On session state change",
                                                    "Custom trigger"};
  return Tr(texts[std::size_t(v)]);
}
QString WinTaskCompatibilityText(TWinTaskCompatibility v) {
  static const std::array<const char*, 5> texts = {"deprecated", "Windows XP", "Windows Vista", "Windows 7",
                                                   "Windows 10"};
  return Tr(texts[std::size_t(v)]);
}
// The index is a bit position of the week mask, 0 to 4; any other index gives an empty text.
QString WeekOfMonthText(int index) {
  static const std::array<const char*, 5> texts = {"First", "Second", "Third", "Fourth", "Last"};
  return index >= 0 && index < 5 ? Tr(texts[std::size_t(index)]) : QString();
}

ETaskSchedulerError::ETaskSchedulerError(HRESULT code) : Exception(ErrorTextOf(code)), FCode(code) {}
// Puts the detail on a line of its own above the system's message; an empty detail leaves the
// message alone, without a blank line.
ETaskSchedulerError::ETaskSchedulerError(HRESULT code, const QString& detail)
    : Exception(detail.isEmpty() ? ErrorTextOf(code) : detail + QStringLiteral("\r\n") + ErrorTextOf(code)),
      FCode(code) {}

namespace {
// A negative HRESULT is a failure; success codes other than S_OK, such as S_FALSE, pass.
void Check(HRESULT hr) {
  if (hr < 0) throw ETaskSchedulerError(hr);
}
} // namespace

// ---- helpers --------------------------------------------------------------------------------------------

std::uint16_t ReadNextNumber(QString& s) {
  // Cuts the next run of digits off the front of s, with everything before it, so that repeated
  // calls walk through a text: "2024-05-06" gives 2024 and leaves "-05-06", then 5, then 6.
  // Without any digit the result is 0 and s ends up empty.
  if (s.isEmpty()) return 0;
  qsizetype start = 0;
  while (start < s.size() && !(s[start] >= u'0' && s[start] <= u'9'))
    ++start;
  qsizetype end = start;
  while (end < s.size() && s[end] >= u'0' && s[end] <= u'9')
    ++end;
  std::uint32_t value = 0;
  // Keeps the low 16 bits at each digit, so that a long run of digits cannot overflow: "70000"
  // gives 4464.
  for (qsizetype i = start; i < end; ++i)
    value = (value * 10 + (s[i].unicode() - u'0')) & 0xFFFFu;
  s.remove(0, end);
  return std::uint16_t(value);
}

QString FormatPlural(const QString& singular, const QString& plural, unsigned n) {
  // The number is passed for the singular too, although some singular texts, such as "every hour",
  // have no place for it.
  return SafeFormat(n == 1 ? singular : plural, {n});
}

// Reads an ISO date-time as local time; an empty or impossible one gives 0. Six numbers are taken
// in order and missing ones count as 0, so a bare date means midnight. "2024-05-06T07:08:09+02:00"
// leaves "+02:00", which makes the instant 05:08:09 UTC before it is converted to local time.
TDateTime IsoToDateTime(const QString& s, bool& hasZone) {
  hasZone = false;
  if (s.isEmpty()) return 0;
  QString rest = s;
  std::array<int, 6> n{};
  for (int& v : n)
    v = ReadNextNumber(rest);
  const QDate date(n[0], n[1], n[2]);
  const QTime time(n[3], n[4], n[5]);
  if (!date.isValid() || !time.isValid()) return 0;
  // Whatever follows the seconds sets hasZone, even a fraction such as ".123". The expression
  // below looks at the end of the rest, so ".123Z" is still read as UTC, while ".123" alone is
  // taken as local time.
  hasZone = !rest.isEmpty();
  if (!hasZone) return ToDateTime(date, time);
  // The zone suffix says which instant is meant: it is converted to local time.
  static const QRegularExpression zone(QStringLiteral("(?:(Z)|([+-])(\\d\\d):?(\\d\\d))\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = zone.match(rest);
  if (!m.hasMatch()) return ToDateTime(date, time);
  int offset = 0;
  if (m.captured(1).isEmpty()) {
    // In seconds: "+02:30" gives (2 * 60 + 30) * 60 = 9000. For "Z" the offset stays 0.
    offset = (m.captured(3).toInt() * 60 + m.captured(4).toInt()) * 60;
    if (m.captured(2) == u"-") offset = -offset;
  }
  // The offset says how far the written time is ahead of UTC, hence the minus sign.
  const QDateTime utc = QDateTime(date, time, Qt::UTC).addSecs(-offset);
  return ToDateTime(utc);
}

TDateTime IsoStrToDateTime(const QString& s) {
  bool zone = false;
  return IsoToDateTime(s, zone);
}

QString DateTimeToIso(TDateTime value, bool withZone) {
  // Values below 1 stand for "no date" and give an empty text, which clears a start or end
  // boundary.
  if (value < 1) return {};
  QDate date;
  QTime time;
  SplitDateTime(value, date, time);
  QString text = QStringLiteral("%1-%2-%3T%4:%5:%6")
                     .arg(date.year(), 4, 10, QLatin1Char('0'))
                     .arg(date.month(), 2, 10, QLatin1Char('0'))
                     .arg(date.day(), 2, 10, QLatin1Char('0'))
                     .arg(time.hour(), 2, 10, QLatin1Char('0'))
                     .arg(time.minute(), 2, 10, QLatin1Char('0'))
                     .arg(time.second(), 2, 10, QLatin1Char('0'));
  if (!withZone) return text;
  // The offset belongs to the date being written, not to today: a start in summer gets the summer
  // offset even when it is set in winter.
  const int offset = LocalOffsetAt(date, QTime(time.hour(), time.minute(), time.second()));
  if (offset == 0) return text + u'Z';
  // The sign is written separately; without abs, an offset of -19800 seconds would put minus signs
  // into both parts instead of giving "-05:30".
  const int minutes = std::abs(offset) / 60;
  return text + (offset < 0 ? u'-' : u'+') +
         QStringLiteral("%1:%2")
             .arg(minutes / 60, 2, 10, QLatin1Char('0'))
             .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString DateTimeToText(TDateTime value) {
  // Anything before the year 2000 counts as no date and shows as empty, including the 0 that
  // stands for a missing one.
  if (value < ToDateTime(QDate(2000, 1, 1), QTime(0, 0))) return {};
  QDate date;
  QTime time;
  SplitDateTime(value, date, time);
  return TimeStampText(QDateTime(date, time));
}

TWinTaskCompatibility OsCompatibility() {
  return TWinTaskCompatibility::tcWin10;
}

std::uint32_t IsoDurationToSecs(const QString& s) {
  return Clamp32(TaskDurationSecs(s));
}

QString SecsToIsoDuration(std::uint32_t secs) {
  // Zero becomes an empty text, meaning that the value is not set. Where an explicit zero has a
  // meaning of its own, the setters write "PT0S" themselves.
  return secs == 0 ? QString() : TaskDurationText(secs);
}

// Takes the program out of a command text. For "C:\A B\x.exe" in double quotes followed by /s, the
// quoted part is returned and /s dropped; a text in quotes as a whole loses them. A text that does
// not start with a double quote comes back as it is, even with spaces in it, and so does one with
// an opening quote and no closing one.
QString DequoteText(const QString& s, QChar quote) {
  QString r, rest;
  if (s.startsWith(u'"')) {
    qsizetype i = 1;
    bool closed = false;
    while (i < s.size()) {
      if (s[i] == u'"') {
        // A doubled quote inside the quotes stands for one quote character and does not end the
        // quoted part.
        if (i + 1 < s.size() && s[i + 1] == u'"') {
          r += u'"';
          i += 2;
          continue;
        }
        closed = true;
        break;
      }
      r += s[i++];
    }
    rest = closed ? s.mid(i + 1) : QString();
  }
  QString first;
  if (!r.isEmpty() && !rest.isEmpty())
    first = r;
  else if (s.size() >= 2 && s.startsWith(u'"') && s.endsWith(u'"'))
    first = r;
  else
    first = s;
  if (first.isEmpty() && s.size() > 2 && s.startsWith(quote) && s.endsWith(quote))
    return s.mid(1, s.size() - 2);
  return first;
}

// Gives the Windows service state numbers, 4 for running and 1 for stopped. It answers for the
// local "schedule" service, in any case of letters; another machine or service gives 0, unknown.
std::uint8_t GetServiceState(const QString& machineName, const QString& serviceName) {
  if (!machineName.isEmpty() || serviceName.compare(u"schedule", Qt::CaseInsensitive) != 0) return 0;
  TTaskStoreService service;
  return service.IsRunning() ? 4 : 1;
}

// Bit 0 is Sunday, while Qt numbers Monday 1 to Sunday 7; so bit 0 asks for day 7 and the other
// bits for their own number. Mask 34 (bits 1 and 5) gives Monday and Friday in the user's
// language.
QString DaysOfWeekText(int mask) {
  const QLocale locale;
  QStringList parts;
  for (int i = 0; i < 7; ++i)
    if (mask & (1 << i)) parts << locale.dayName(i == 0 ? 7 : i, QLocale::LongFormat);
  return parts.join(QStringLiteral(", "));
}

QString WeeksOfMonthText(int mask) {
  QStringList parts;
  for (int i = 0; i < 5; ++i)
    if (mask & (1 << i)) parts << WeekOfMonthText(i);
  return parts.join(QStringLiteral(", "));
}

// Bit 0 is day 1 and bit 30 day 31; bit 31 stands for the last day of the month and is listed at
// the end, so 0x80000001 gives "1, Last".
QString DaysOfMonthText(std::uint32_t mask) {
  QStringList parts;
  for (int i = 0; i < 31; ++i)
    if (mask & (1u << i)) parts << QString::number(i + 1);
  if (mask & 0x80000000u) parts << Tr("Last");
  return parts.join(QStringLiteral(", "));
}

// Bit 0 is January, while Qt counts months from 1.
QString MonthsText(int mask) {
  const QLocale locale;
  QStringList parts;
  for (int i = 0; i < 12; ++i)
    if (mask & (1 << i)) parts << locale.monthName(i + 1, QLocale::LongFormat);
  return parts.join(QStringLiteral(", "));
}

// Names the largest unit that fits and rounds down to it: 7200 and 9000 seconds both give "every 2
// hours". SpanText is the exact counterpart.
QString IntervalText(std::uint32_t secs) {
  if (secs >= 86400) return FormatPlural(Tr("every day"), Tr("every %u days"), secs / 86400);
  const unsigned hours = secs / 3600, minutes = secs % 3600 / 60, seconds = secs % 60;
  if (hours) return FormatPlural(Tr("every hour"), Tr("every %u hours"), hours);
  if (minutes) return FormatPlural(Tr("every minute"), Tr("every %u minutes"), minutes);
  return FormatPlural(Tr("every second"), Tr("every %u seconds"), seconds);
}

// Uses the largest unit that divides the span without a rest, so nothing is lost: 7200 is "2
// hours", but 5400 is "90 minutes". The tests for more than 0 keep a zero span, which every unit
// divides, from being shown as "0 days".
QString SpanText(std::uint32_t secs) {
  if (secs > 0 && secs % 86400 == 0) return FormatPlural(Tr("%u day"), Tr("%u days"), secs / 86400);
  if (secs > 0 && secs % 3600 == 0) return FormatPlural(Tr("%u hour"), Tr("%u hours"), secs / 3600);
  if (secs > 0 && secs % 60 == 0) return FormatPlural(Tr("%u minute"), Tr("%u minutes"), secs / 60);
  return FormatPlural(Tr("%u second"), Tr("%u seconds"), secs);
}

QString TimeText(TDateTime value) {
  QDate date;
  QTime time;
  SplitDateTime(value, date, time);
  return ShortTimeText(time);
}

// ---- definition -----------------------------------------------------------------------------------------

TTaskDefinitionObject::TTaskDefinitionObject(const TTaskDefinitionData& data) : Data(data) {
  // From here on the items live in the shared lists alone. If the copies stayed in Data, ToData
  // would return each trigger and action twice, once in its old state.
  Data.Triggers.clear();
  Data.Actions.clear();
  for (const TTaskTriggerData& t : data.Triggers)
    Triggers.push_back(std::make_shared<TTaskTriggerData>(t));
  for (const TTaskActionData& a : data.Actions)
    Actions.push_back(std::make_shared<TTaskActionData>(a));
}

// Collects the current state of the shared items into a plain copy; later edits of the task do not
// change the result.
TTaskDefinitionData TTaskDefinitionObject::ToData() const {
  TTaskDefinitionData data = Data;
  for (const auto& t : Triggers)
    data.Triggers.append(*t);
  for (const auto& a : Actions)
    data.Actions.append(*a);
  return data;
}

TWinTaskIdleSettings::TWinTaskIdleSettings(std::shared_ptr<TTaskDefinitionObject> definition)
    : pIdleSettings(std::move(definition)) {}
std::uint32_t TWinTaskIdleSettings::IdleDuration() const {
  return IsoDurationToSecs(Idle().IdleDuration);
}
void TWinTaskIdleSettings::SetIdleDuration(std::uint32_t secs) {
  // A duration of 0 removes the setting instead of writing a zero duration.
  Idle().IdleDuration = SecsToIsoDuration(secs);
}
std::uint32_t TWinTaskIdleSettings::WaitTimeout() const {
  return IsoDurationToSecs(Idle().WaitTimeout);
}
void TWinTaskIdleSettings::SetWaitTimeout(std::uint32_t secs) {
  Idle().WaitTimeout = SecsToIsoDuration(secs);
}
bool TWinTaskIdleSettings::RestartOnIdle() const {
  return Idle().RestartOnIdle;
}
void TWinTaskIdleSettings::SetRestartOnIdle(bool value) {
  Idle().RestartOnIdle = value;
}
bool TWinTaskIdleSettings::StopOnIdleEnd() const {
  return Idle().StopOnIdleEnd;
}
void TWinTaskIdleSettings::SetStopOnIdleEnd(bool value) {
  Idle().StopOnIdleEnd = value;
}

TWinTaskSettings::TWinTaskSettings(std::shared_ptr<TTaskDefinitionObject> definition)
    : pSettings(definition), FIdleSettings(definition) {}

TWinTaskCompatibility TWinTaskSettings::Compatibility() const {
  return WinTaskCompatibilityOf(S().Compatibility);
}
void TWinTaskSettings::SetCompatibility(TWinTaskCompatibility v) {
  S().Compatibility = WinTaskValue(v);
}
// In whole hours, rounded down. -1 means that no deletion is set, which differs from 0, deletion
// without a wait.
int TWinTaskSettings::DeleteExpiredTaskAfter() const {
  return S().DeleteExpiredTaskAfter.isEmpty() ? -1
                                              : int(IsoDurationToSecs(S().DeleteExpiredTaskAfter) / 3600);
}
// Mirrors the getter: a negative number removes the setting, 0 is written as an explicit "PT0S",
// and 24, for example, stands for 86400 seconds.
void TWinTaskSettings::SetDeleteExpiredTaskAfter(int hours) {
  S().DeleteExpiredTaskAfter = hours < 0    ? QString()
                               : hours == 0 ? QStringLiteral("PT0S")
                                            : SecsToIsoDuration(std::uint32_t(hours) * 3600u);
}
// The text holds seconds, the caller gets whole hours: a limit of 90 minutes reads as 1.
std::uint32_t TWinTaskSettings::ExecutionTimeLimit() const {
  return IsoDurationToSecs(S().ExecutionTimeLimit) / 3600;
}
void TWinTaskSettings::SetExecutionTimeLimit(std::uint32_t hours) {
  // No limit is PT0S: an empty text would be read back as the default of three days.
  S().ExecutionTimeLimit =
      hours == 0 ? QStringLiteral("PT0S") : SecsToIsoDuration(Clamp32(std::int64_t(hours) * 3600));
}
TMultipleInstances TWinTaskSettings::MultipleInstances() const {
  return MultipleInstancesOf(S().MultipleInstances);
}
void TWinTaskSettings::SetMultipleInstances(TMultipleInstances v) {
  S().MultipleInstances = WinTaskValue(v);
}
TThreadPriority TWinTaskSettings::Priority() const {
  return TaskPriorityOf(S().Priority);
}
void TWinTaskSettings::SetPriority(TThreadPriority v) {
  S().Priority = WinTaskValue(v);
}
std::uint32_t TWinTaskSettings::RestartCount() const {
  // A negative count in the data would turn into a huge unsigned number, so it reads as 0.
  return std::uint32_t(std::max(0, S().RestartCount));
}
void TWinTaskSettings::SetRestartCount(std::uint32_t v) {
  // Larger counts are cut to 999 without an error.
  S().RestartCount = int(std::min<std::uint32_t>(v, 999));
}
std::uint32_t TWinTaskSettings::RestartInterval() const {
  return IsoDurationToSecs(S().RestartInterval) / 60;
}
void TWinTaskSettings::SetRestartInterval(std::uint32_t minutes) {
  // The product is formed in 64 bits and then limited, so a very large number of minutes cannot
  // wrap round to a short interval.
  S().RestartInterval = SecsToIsoDuration(Clamp32(std::int64_t(minutes) * 60));
}

// ---- triggers -------------------------------------------------------------------------------------------

void TWinTaskTrigger::SetTaskTrigger(std::shared_ptr<TTaskTriggerData> value) {
  // Shares the item with the definition instead of copying it; this is what lets the setters below
  // change the task. The pointer must not be null.
  pTrigger = std::move(value);
  FTriggerType = WinTaskTriggerTypeOf(pTrigger->Type);
  // The date itself is not used here; the call records whether the start carries a zone, so that
  // SetStartTime and SetEndTime write their times in the same form.
  IsoToDateTime(pTrigger->StartBoundary, FTimeZone);
}

// The user is set on logon triggers alone: SetLogonUserId ignores the call for the other types.
void TWinTaskTrigger::SetToDefault(const QString& userId) {
  SetStartTime(ToDateTime(QDateTime::currentDateTime()));
  SetLogonUserId(userId);
}

// Tests the type stored by SetTaskTrigger. The accessors below use it as a guard, so a field that
// the trigger's type does not have is neither shown nor written.
bool TWinTaskTrigger::Is(std::initializer_list<TWinTaskTriggerType> types) const {
  return std::find(types.begin(), types.end(), FTriggerType) != types.end();
}

TWinTaskTriggerType TWinTaskTrigger::TriggerType() const {
  return WinTaskTriggerTypeOf(pTrigger->Type);
}
QString TWinTaskTrigger::TriggerTypeAsString() const {
  return WinTaskTriggerTypeText(TriggerType());
}
TDateTime TWinTaskTrigger::StartTime() const {
  // A start with a zone comes back converted to local time; a missing or unreadable one gives 0.
  return IsoStrToDateTime(pTrigger->StartBoundary);
}
void TWinTaskTrigger::SetStartTime(TDateTime v) {
  pTrigger->StartBoundary = DateTimeToIso(v, FTimeZone);
}
TDateTime TWinTaskTrigger::EndTime() const {
  return IsoStrToDateTime(pTrigger->EndBoundary);
}
void TWinTaskTrigger::SetEndTime(TDateTime v) {
  pTrigger->EndBoundary = DateTimeToIso(v, FTimeZone);
}
std::uint32_t TWinTaskTrigger::ExecutionTimeLimit() const {
  return IsoDurationToSecs(pTrigger->ExecutionTimeLimit);
}
void TWinTaskTrigger::SetExecutionTimeLimit(std::uint32_t secs) {
  pTrigger->ExecutionTimeLimit = SecsToIsoDuration(secs);
}
std::uint32_t TWinTaskTrigger::Interval() const {
  return IsoDurationToSecs(pTrigger->Repetition.Interval);
}
void TWinTaskTrigger::SetInterval(std::uint32_t secs) {
  pTrigger->Repetition.Interval = SecsToIsoDuration(secs);
}
std::uint32_t TWinTaskTrigger::Duration() const {
  return IsoDurationToSecs(pTrigger->Repetition.Duration);
}
void TWinTaskTrigger::SetDuration(std::uint32_t secs) {
  pTrigger->Repetition.Duration = SecsToIsoDuration(secs);
}

using TT = TWinTaskTriggerType;

// Event, startup and logon triggers have this fixed delay; time-based ones have RandomDelay
// instead. For a type without the field the getter gives 0 and the setter does nothing, a pattern
// the following pairs keep.
std::uint32_t TWinTaskTrigger::Delay() const {
  return Is({TT::ttEvent, TT::ttBoot, TT::ttLogon}) ? IsoDurationToSecs(pTrigger->Delay) : 0;
}
void TWinTaskTrigger::SetDelay(std::uint32_t secs) {
  if (Is({TT::ttEvent, TT::ttBoot, TT::ttLogon})) pTrigger->Delay = SecsToIsoDuration(secs);
}
std::uint32_t TWinTaskTrigger::RandomDelay() const {
  return Is({TT::ttTime, TT::ttDaily, TT::ttWeekly, TT::ttMonthly, TT::ttMonthlyDow})
             ? IsoDurationToSecs(pTrigger->RandomDelay)
             : 0;
}
void TWinTaskTrigger::SetRandomDelay(std::uint32_t secs) {
  if (Is({TT::ttTime, TT::ttDaily, TT::ttWeekly, TT::ttMonthly, TT::ttMonthlyDow}))
    pTrigger->RandomDelay = SecsToIsoDuration(secs);
}
std::int16_t TWinTaskTrigger::DaysInterval() const {
  return Is({TT::ttDaily}) ? std::int16_t(pTrigger->DaysInterval) : 0;
}
// An interval below 1 is ignored and the old one stays, so a caller gets no sign that the value
// was refused.
void TWinTaskTrigger::SetDaysInterval(std::int16_t v) {
  if (Is({TT::ttDaily}) && v > 0) pTrigger->DaysInterval = v;
}
int TWinTaskTrigger::WeeksInterval() const {
  return Is({TT::ttWeekly}) ? pTrigger->WeeksInterval : 0;
}
void TWinTaskTrigger::SetWeeksInterval(int v) {
  if (Is({TT::ttWeekly}) && v > 0) pTrigger->WeeksInterval = v;
}
int TWinTaskTrigger::DaysOfWeek() const {
  return Is({TT::ttWeekly, TT::ttMonthlyDow}) ? pTrigger->DaysOfWeek : 0;
}
// Accepts a mask of seven bits with at least one day, 1 to 127; an empty or larger mask leaves the
// old days in place.
void TWinTaskTrigger::SetDaysOfWeek(int v) {
  if (Is({TT::ttWeekly, TT::ttMonthlyDow}) && v >= 1 && v <= 127) pTrigger->DaysOfWeek = v;
}
// The data keeps weeks 1 to 4 as bits 0 to 3 and the last week as a separate flag; callers see one
// mask with the last week as bit 4. A trigger for the first and the last week gives 0x11.
int TWinTaskTrigger::WeeksOfMonth() const {
  if (!Is({TT::ttMonthlyDow})) return 0;
  return pTrigger->WeeksOfMonth | (pTrigger->RunOnLastWeekOfMonth ? 0x10 : 0);
}
void TWinTaskTrigger::SetWeeksOfMonth(int v) {
  if (!Is({TT::ttMonthlyDow}) || v < 1 || v > 31) return;
  // Splits the mask again: 0x11 stores week bits 1 and sets the flag. Both parts are written, so a
  // mask without bit 4 also switches the last week off.
  pTrigger->WeeksOfMonth = v & 0xF;
  pTrigger->RunOnLastWeekOfMonth = (v & 0x10) != 0;
}
std::uint32_t TWinTaskTrigger::DaysOfMonth() const {
  if (!Is({TT::ttMonthly})) return 0;
  // Joins the day bits 0 to 30 and the separate last-day flag into one mask, the form that
  // DaysOfMonthText expects.
  return (pTrigger->DaysOfMonth & 0x7FFFFFFFu) | (pTrigger->RunOnLastDayOfMonth ? 0x80000000u : 0u);
}
void TWinTaskTrigger::SetDaysOfMonth(std::uint32_t v) {
  // Bit 31 ("last day") is a day like the others: a mask with it is written, not taken for negative.
  if (!Is({TT::ttMonthly}) || v == 0) return;
  pTrigger->DaysOfMonth = v & 0x7FFFFFFFu;
  pTrigger->RunOnLastDayOfMonth = (v & 0x80000000u) != 0;
}
int TWinTaskTrigger::MonthsOfYear() const {
  return Is({TT::ttMonthly, TT::ttMonthlyDow}) ? pTrigger->MonthsOfYear : 0;
}
void TWinTaskTrigger::SetMonthsOfYear(int v) {
  // Twelve months fill bits 0 to 11, so 4095 means every month; an empty mask is refused and the
  // old one kept.
  if (Is({TT::ttMonthly, TT::ttMonthlyDow}) && v >= 1 && v <= 4095) pTrigger->MonthsOfYear = v;
}
bool TWinTaskTrigger::RunOnLastDayOfMonth() const {
  return Is({TT::ttMonthly}) && pTrigger->RunOnLastDayOfMonth;
}
// Changes the flag and leaves the chosen days alone, whereas SetDaysOfMonth sets both from its
// mask.
void TWinTaskTrigger::SetRunOnLastDayOfMonth(bool v) {
  if (Is({TT::ttMonthly})) pTrigger->RunOnLastDayOfMonth = v;
}
bool TWinTaskTrigger::RunOnLastWeekOfMonth() const {
  return Is({TT::ttMonthlyDow}) && pTrigger->RunOnLastWeekOfMonth;
}
void TWinTaskTrigger::SetRunOnLastWeekOfMonth(bool v) {
  if (Is({TT::ttMonthlyDow})) pTrigger->RunOnLastWeekOfMonth = v;
}
QString TWinTaskTrigger::LogonUserId() const {
  return Is({TT::ttLogon}) ? pTrigger->UserId : QString();
}
void TWinTaskTrigger::SetLogonUserId(const QString& v) {
  if (Is({TT::ttLogon})) pTrigger->UserId = v;
}
QString TWinTaskTrigger::Subscription() const {
  return Is({TT::ttEvent}) ? pTrigger->Subscription : QString();
}
void TWinTaskTrigger::SetSubscription(const QString& v) {
  if (Is({TT::ttEvent})) pTrigger->Subscription = v;
}

// Describes the trigger in one translated sentence. The numbered places, such as %0:s, let a
// translation put time and date in another order. Only the trigger's data is read; nothing is
// changed.
QString TWinTaskTrigger::TriggerString() const {
  const TDateTime start = IsoStrToDateTime(pTrigger->StartBoundary);
  QDate day;
  QTime clock;
  // Rounded down to the day, so that only the date is taken here; the time of day comes from
  // TimeText.
  SplitDateTime(std::floor(start), day, clock);
  const QString time = TimeText(start);
  const QString date = DateText(day);
  // Used by the types that can do without a start, such as logon; without one this part is empty
  // and the sentence ends earlier.
  const QString starting =
      StartTime() >= 1 ? SafeFormat(Tr(", starting at %0:s on %1:s"), {time, date}) : QString();
  // The raw type of the item, not the cached one.
  switch (pTrigger->Type) {
  case TASK_TRIGGER_EVENT:
    return Tr("On an event") + starting;
  case TASK_TRIGGER_TIME:
    return SafeFormat(Tr("At %0:s on %1:s"), {time, date});
  case TASK_TRIGGER_DAILY: {
    const int interval = pTrigger->DaysInterval;
    if (interval < 2) return SafeFormat(Tr("At %s every day"), {time});
    QString text = SafeFormat(Tr("At %0:s every %1:u days"), {time, unsigned(interval)});
    // With an interval of 3 days, a repetition of 3600 seconds and a duration of 86400, the added
    // part reads "repeat every 1 hour for a duration of 1 day". With no duration it repeats
    // indefinitely.
    const std::uint32_t repeat = IsoDurationToSecs(pTrigger->Repetition.Interval);
    const std::uint32_t duration = IsoDurationToSecs(pTrigger->Repetition.Duration);
    // The sentence has its own "every": the spans go in without one.
    if (repeat > 0 && duration > 0)
      text += SafeFormat(Tr(" - After triggered, repeat every %0:s for a duration of %1:s"),
                         {SpanText(repeat), SpanText(duration)});
    else if (repeat > 0)
      text += SafeFormat(Tr(" - After triggered, repeat every %s indefinitely"), {SpanText(repeat)});
    return text;
  }
  case TASK_TRIGGER_WEEKLY: {
    const int weeks = pTrigger->WeeksInterval;
    const QString days = DaysOfWeekText(pTrigger->DaysOfWeek);
    if (weeks < 2)
      return SafeFormat(Tr("At %0:s every %1:s of every week, starting %2:s"), {time, days, date});
    return SafeFormat(Tr("At %0:s every %1:s of every %2:u weeks, starting %3:s"),
                      {time, days, unsigned(weeks), date});
  }
  case TASK_TRIGGER_MONTHLY:
    return SafeFormat(
        Tr("At %0:s on %1:s of %2:s, starting %3:s"),
        {time, DaysOfMonthText(pTrigger->DaysOfMonth | (pTrigger->RunOnLastDayOfMonth ? 0x80000000u : 0u)),
         MonthsText(pTrigger->MonthsOfYear), date});
  case TASK_TRIGGER_MONTHLYDOW:
    return SafeFormat(Tr("Runs on the %0:s %1:s, each %2:s starting %3:s"),
                      {WeeksOfMonthText(pTrigger->WeeksOfMonth | (pTrigger->RunOnLastWeekOfMonth ? 0x10 : 0)),
                       DaysOfWeekText(pTrigger->DaysOfWeek), MonthsText(pTrigger->MonthsOfYear), date});
  case TASK_TRIGGER_IDLE:
    return Tr("When computer is idle");
  case TASK_TRIGGER_REGISTRATION:
    return Tr("When task is created or modified");
  case TASK_TRIGGER_BOOT:
    return Tr("At system startup") + starting;
  case TASK_TRIGGER_LOGON: {
    const QString user = pTrigger->UserId;
    return (user.isEmpty() ? Tr("At logon of any user") : SafeFormat(Tr("At logon of %s"), {user})) +
           starting;
  }
  // Session changes and custom triggers have no sentence and end here as well.
  default:
    return Tr("Unknown");
  }
}

// Puts one data item into both the definition and the list of wrappers. The two lists must keep
// the same order and length, because Remove erases the same position from each.
TWinTaskTrigger* TWinTaskTriggers::New(TWinTaskTriggerType type) {
  auto data = std::make_shared<TTaskTriggerData>();
  data->Type = WinTaskValue(type);
  FTask->DefinitionObject().Triggers.push_back(data);
  return Add(data);
}

// Wraps an item that is already in the definition and does not add it there, as TWinTask::Refresh
// needs. The list owns the returned object; the caller must not delete it or use it after its
// removal.
TWinTaskTrigger* TWinTaskTriggers::Add(std::shared_ptr<TTaskTriggerData> trigger) {
  FItems.push_back(std::make_unique<TWinTaskTrigger>(this));
  FItems.back()->SetTaskTrigger(std::move(trigger));
  return FItems.back().get();
}

// Empties the definition as well, so the task has no trigger left; Refresh drops just the wrappers
// and builds them again.
void TWinTaskTriggers::ClearAll() {
  FTask->DefinitionObject().Triggers.clear();
  FItems.clear();
}

void TWinTaskTriggers::Remove(int index) {
  auto& list = FTask->DefinitionObject().Triggers;
  // The index is checked against both lists before either is changed, so a bad index throws and
  // leaves them matching.
  if (index < 0 || std::size_t(index) >= list.size() || std::size_t(index) >= FItems.size())
    throw ETaskSchedulerError(HResultFromWin32(ERROR_INVALID_PARAMETER));
  list.erase(list.begin() + index);
  FItems.erase(FItems.begin() + index);
}

// ---- actions --------------------------------------------------------------------------------------------

void TWinTaskAction::SetTaskAction(std::shared_ptr<TTaskActionData> value) {
  pAction = std::move(value);
  FActionType = WinTaskActionTypeOf(pAction->Type);
}
TWinTaskActionType TWinTaskAction::ActionType() const {
  return WinTaskActionTypeOf(pAction->Type);
}
QString TWinTaskAction::ActionTypeAsString() const {
  return WinTaskActionTypeText(ActionType());
}
TTaskActionData& TWinTaskAction::Exec() const {
  // An action of another kind has no program; asking it for one is the "no such interface" failure.
  if (pAction->Type != TASK_ACTION_EXEC) throw ETaskSchedulerError(HRESULT(0x80004002u));
  return *pAction;
}
QString TWinTaskAction::Path() const {
  // Gives the program without its quotes, which lets IndexOfApp compare the end of the path;
  // SetPath stores its text exactly as given.
  return DequoteText(Exec().Path, u'"');
}
void TWinTaskAction::SetPath(const QString& v) {
  Exec().Path = v;
}
QString TWinTaskAction::Arguments() const {
  return Exec().Arguments;
}
void TWinTaskAction::SetArguments(const QString& v) {
  Exec().Arguments = v;
}
QString TWinTaskAction::WorkingDirectory() const {
  return Exec().WorkingDirectory;
}
void TWinTaskAction::SetWorkingDirectory(const QString& v) {
  Exec().WorkingDirectory = v;
}

// Works like TWinTaskTriggers::New: the new item is shared between the definition and the wrapper,
// and the list keeps ownership of the wrapper.
TWinTaskAction* TWinTaskActions::New(TWinTaskActionType type) {
  auto data = std::make_shared<TTaskActionData>();
  data->Type = WinTaskValue(type);
  FTask->DefinitionObject().Actions.push_back(data);
  return Add(data);
}
TWinTaskAction* TWinTaskActions::Add(std::shared_ptr<TTaskActionData> action) {
  FItems.push_back(std::make_unique<TWinTaskAction>());
  FItems.back()->SetTaskAction(std::move(action));
  return FItems.back().get();
}
void TWinTaskActions::ClearAll() {
  FTask->DefinitionObject().Actions.clear();
  FItems.clear();
}
void TWinTaskActions::Remove(int index) {
  auto& list = FTask->DefinitionObject().Actions;
  if (index < 0 || std::size_t(index) >= list.size() || std::size_t(index) >= FItems.size())
    throw ETaskSchedulerError(HResultFromWin32(ERROR_INVALID_PARAMETER));
  // Both lists lose the same position, so wrappers and definition still match; pointers to the
  // removed action become invalid.
  list.erase(list.begin() + index);
  FItems.erase(FItems.begin() + index);
}

// ---- task -----------------------------------------------------------------------------------------------

TWinTask::TWinTask(const TTaskDefinitionData& definition)
    : pDefinition(std::make_shared<TTaskDefinitionObject>(definition)), FActions(this), FTriggers(this),
      FSettings(pDefinition) {
  // The definition was copied above; this call makes the wrappers for its triggers and actions,
  // which the constructor has not filled yet.
  Refresh();
}

// Rebuilds the wrappers from the definition, whose items stay the same, so edits made before are
// kept. Trigger and action pointers from before the call must not be used any more.
void TWinTask::Refresh() {
  FTriggers.Clear();
  FActions.Clear();
  for (const auto& t : pDefinition->Triggers)
    FTriggers.Add(t);
  for (const auto& a : pDefinition->Actions)
    FActions.Add(a);
}

TWinTaskAction* TWinTask::NewAction(TWinTaskActionType type) {
  TWinTaskAction* action = FActions.New(type);
  // The new action becomes the selected one; it stands at the end of the list.
  FSelectedAction = FActions.Count() - 1;
  return action;
}

bool TWinTask::DeleteAction(int index) {
  // An index outside the list counts as done, since there is nothing to delete; false is left for
  // a removal that failed.
  if (index < 0 || index >= FActions.Count()) return true;
  try {
    FActions.Remove(index);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

TWinTaskTrigger* TWinTask::NewTrigger(TWinTaskTriggerType type) {
  TWinTaskTrigger* trigger = FTriggers.New(type);
  // A new trigger starts now; if it is a logon trigger, it waits for the task's own user.
  trigger->SetToDefault(UserId());
  return trigger;
}

bool TWinTask::DeleteTrigger(int index) {
  if (index < 0 || index >= FTriggers.Count()) return true;
  try {
    FTriggers.Remove(index);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Finds the first action that starts the given program, selects it and returns its position, or -1
// with nothing selected. The end of the path is compared without regard to case, so "app.exe" also
// matches "C:\Tools\MyApp.exe"; a filter with a leading backslash matches the whole file name.
int TWinTask::IndexOfApp(const QString& appFilter) {
  FSelectedAction = -1;
  for (int i = 0; i < FActions.Count(); ++i) {
    const TWinTaskAction* a = FActions.Items(i);
    // The kind is tested first because Path() throws for an action that is not a program.
    if (a->ActionType() == TWinTaskActionType::taExec && a->Path().endsWith(appFilter, Qt::CaseInsensitive)) {
      FSelectedAction = i;
      break;
    }
  }
  return FSelectedAction;
}

// Selects and returns the first program action at or after fromIndex. To go through them all, pass
// the last result plus 1 until -1 comes back; a negative start means the beginning.
int TWinTask::IndexOfNextExecAction(int fromIndex) {
  FSelectedAction = -1;
  for (int i = std::max(0, fromIndex); i < FActions.Count(); ++i)
    if (FActions.Items(i)->ActionType() == TWinTaskActionType::taExec) {
      FSelectedAction = i;
      break;
    }
  return FSelectedAction;
}

TDateTime TWinTask::Date() const {
  return IsoStrToDateTime(R().Date);
}
void TWinTask::SetDate(TDateTime v) {
  // Written without a zone, hence as local time; a value below 1 clears the date.
  R().Date = DateTimeToIso(v, false);
}
QString TWinTask::DateAsString() const {
  return DateTimeToText(Date());
}
QString TWinTask::XmlText() const {
  return TaskDefinitionToXml(pDefinition->ToData());
}
void TWinTask::SetXmlText(const QString& xml) {
  // The text is parsed into a separate object, so a text that cannot be read throws and leaves the
  // task as it was.
  TTaskDefinitionData data;
  QString error;
  if (!TaskDefinitionFromXml(xml, data, error))
    throw ETaskSchedulerError(HResultFromWin32(ERROR_INVALID_DATA));
  *pDefinition = TTaskDefinitionObject(data);
  // The definition object was overwritten in place, because the settings objects share the pointer
  // to it. The trigger and action wrappers still point to the old items and have to be made again.
  Refresh();
}
QString TWinTask::CompatibilityAsString() const {
  return WinTaskCompatibilityText(WinTaskCompatibilityOf(pDefinition->Data.Settings.Compatibility));
}

// ---- registered tasks -----------------------------------------------------------------------------------

TWinRegisteredTask::TWinRegisteredTask(std::shared_ptr<ITaskService> service, const TRegisteredTaskData& task)
    : pRegisteredTask(std::move(service)), FData(task), FTaskName(task.Name),
      FTask(std::make_unique<TWinTask>(task.Definition)) {}

void TWinRegisteredTask::Refresh() {
  // Renews the wrappers from the copy held here; it does not ask the service for the task's
  // current definition.
  FTask->Refresh();
}
void TWinRegisteredTask::Run() {
  // A start by hand that does not happen says why.
  if (const HRESULT hr = pRegisteredTask->Run(FData.Path); hr < 0)
    throw ETaskSchedulerError(hr, pRegisteredTask->ErrorDetail());
}
void TWinRegisteredTask::Stop() {
  Check(pRegisteredTask->Stop(FData.Path));
}
// Asks the service each time, since the task can be switched on or off elsewhere after the copy
// was made.
bool TWinRegisteredTask::Enabled() const {
  TRegisteredTaskData current;
  Check(pRegisteredTask->GetTask(FData.Path, current));
  return current.Definition.Settings.Enabled;
}
void TWinRegisteredTask::SetEnabled(bool v) {
  Check(pRegisteredTask->SetEnabled(FData.Path, v));
  // Reached only when the service took the change. Both local copies follow it; otherwise
  // registering the edited task again would bring back the old state.
  FData.Definition.Settings.Enabled = v;
  FTask->DefinitionObject().Data.Settings.Enabled = v;
}
// Fetches the state from the service on every call, and the getters below each call it once.
// Results of two getters can therefore belong to different moments; take the whole state when they
// must fit together.
TTaskRunState TWinRegisteredTask::RunState() const {
  TTaskRunState state;
  Check(pRegisteredTask->GetRunState(FData.Path, state));
  return state;
}
int TWinRegisteredTask::LastResult() const {
  return RunState().LastResult;
}
QString TWinRegisteredTask::LastResultText() const {
  return RunState().LastResultText;
}
TDateTime TWinRegisteredTask::LastRunTime() const {
  // An invalid time in the state, where there is no last run to report, gives 0; DateTimeToText
  // shows that as empty.
  return ToDateTime(RunState().LastRunTime);
}
TDateTime TWinRegisteredTask::NextRunTime() const {
  return ToDateTime(RunState().NextRunTime);
}
int TWinRegisteredTask::NumberOfMissedRuns() const {
  return RunState().MissedRuns;
}
TWinTaskStatus TWinRegisteredTask::Status() const {
  return WinTaskStatusOf(RunState().State);
}

// ---- folders --------------------------------------------------------------------------------------------

TWinTaskFolder::TWinTaskFolder(std::shared_ptr<ITaskService> service, const QString& path)
    : pRootFolder(std::move(service)), FPath(NormalTaskFolder(path)) {}

void TWinTaskFolder::ClearError() {
  FErrMsg.clear();
  FErrorCode = 0;
}

void TWinTaskFolder::SetError(HRESULT code) {
  FErrorCode = std::uint32_t(code);
  FErrMsg = ErrorTextOf(code);
}

QString TWinTaskFolder::FolderName() const {
  // The root folder has no name of its own; for "\A\B" the part after the last backslash, "B", is
  // returned.
  return FPath == u"\\" ? QString() : FPath.mid(FPath.lastIndexOf(u'\\') + 1);
}

// Reads tasks and subfolders anew. Each list is replaced after its own query succeeded: if the
// tasks cannot be read, both old lists stay; if the folders cannot, the tasks are already new and
// the old folders remain. The error is stored and returned, not thrown.
HRESULT TWinTaskFolder::Refresh() {
  QList<TRegisteredTaskData> tasks;
  HRESULT hr = pRootFolder->GetTasks(FPath, false, tasks);
  if (hr < 0) {
    SetError(hr);
    return hr;
  }
  // Destroys the task objects of the last listing, so pointers to them end here.
  FTasks.clear();
  for (const TRegisteredTaskData& t : tasks) {
    FTasks.push_back(std::make_unique<TWinRegisteredTask>(pRootFolder, t));
    FTasks.back()->Refresh();
    // The index is the position in this listing and can change with the next one.
    FTasks.back()->SetTaskIndex(int(FTasks.size()) - 1);
  }
  QStringList folders;
  hr = pRootFolder->GetFolders(FPath, folders);
  if (hr < 0) {
    SetError(hr);
    return hr;
  }
  FFolders.clear();
  for (const QString& name : folders)
    FFolders.push_back(std::make_unique<TWinTaskSubFolder>(name, JoinTaskPath(FPath, name)));
  ClearError();
  return S_OK;
}

// Names are compared without regard to case, by the rules of the user's language; -1 when the
// folder has no such task.
int TWinTaskFolder::IndexOfTask(const QString& taskName) const {
  for (std::size_t i = 0; i < FTasks.size(); ++i)
    if (QString::localeAwareCompare(FTasks[i]->TaskName().toLower(), taskName.toLower()) == 0) return int(i);
  return -1;
}

int TWinTaskFolder::IndexOfFolder(const QString& folderName) const {
  for (std::size_t i = 0; i < FFolders.size(); ++i)
    if (QString::localeAwareCompare(FFolders[i]->Name().toLower(), folderName.toLower()) == 0) return int(i);
  return -1;
}

// Gives the position of the registered task, or -1 after a failure, with the code and text kept in
// the folder. A task that was registered but can be neither listed nor read also gives -1, with
// the error cleared.
int TWinTaskFolder::RegisterTask(const QString& taskName, const TWinTask& task, const QString& userName,
                                 const QString& password) {
  ClearError();
  QString user = userName, pwd = password;
  const TLogonType logon = task.LogonType();
  // With the user's logon token no account is handed over, so name and password are emptied; a
  // service account keeps its name but has no password.
  if (logon == TLogonType::ltToken) user.clear(), pwd.clear();
  if (logon == TLogonType::ltService) pwd.clear();
  const HRESULT hr =
      pRootFolder->RegisterTask(FPath, taskName, task.Definition(), user, pwd, WinTaskValue(logon));
  if (hr < 0) {
    SetError(hr);
    // A value the scheduler cannot hold is named, so that the user knows what to change.
    if (!pRootFolder->ErrorDetail().isEmpty()) FErrMsg = pRootFolder->ErrorDetail();
    return -1;
  }
  // This destroys the folder's task objects, and task may belong to one of them, so it must not be
  // used below. The result is not tested because the search that follows covers a failed listing.
  Refresh();
  int index = IndexOfTask(taskName);
  if (index < 0) {
    // Registered, but not in the list: the listing failed or the task is hidden. The caller still gets the
    // task it registered, at the end of the list.
    TRegisteredTaskData data;
    if (pRootFolder->GetTask(JoinTaskPath(FPath, taskName), data) >= 0) {
      FTasks.push_back(std::make_unique<TWinRegisteredTask>(pRootFolder, data));
      index = int(FTasks.size()) - 1;
      FTasks.back()->SetTaskIndex(index);
    }
    // The task is registered, so an error left by the listing must not look like a failed
    // registration.
    ClearError();
  }
  return index;
}

// False can also mean that the task was deleted but the folder could not be read afterwards; the
// stored error is then that of the listing.
bool TWinTaskFolder::DeleteTask(const QString& taskName) {
  ClearError();
  const HRESULT hr = pRootFolder->DeleteTask(FPath, taskName);
  if (hr < 0) {
    SetError(hr);
    return false;
  }
  return Refresh() >= 0;
}

int TWinTaskFolder::CreateFolder(const QString& name) {
  ClearError();
  const HRESULT hr = pRootFolder->CreateFolder(FPath, name);
  if (hr < 0) {
    SetError(hr);
    return -1;
  }
  // The position is searched after the listing because the new folder can stand anywhere in it.
  return Refresh() < 0 ? -1 : IndexOfFolder(name);
}

bool TWinTaskFolder::DeleteFolder(const QString& name) {
  ClearError();
  const HRESULT hr = pRootFolder->DeleteFolder(FPath, name);
  if (hr < 0) {
    SetError(hr);
    return false;
  }
  return Refresh() >= 0;
}

// ---- scheduler ------------------------------------------------------------------------------------------

TWinTaskScheduler::TWinTaskScheduler(std::shared_ptr<ITaskService> service) : pService(std::move(service)) {
  // Without a service the failure is kept in FResult, and Init returns it before pService is used.
  if (!pService) FResult = HResultFromWin32(ERROR_INVALID_PARAMETER);
}

HRESULT TWinTaskScheduler::Init() {
  if (FResult < 0) return FResult;
  // A failed connection throws, while a failed listing in the next line comes back as a code;
  // callers have to handle both.
  Check(pService->Connect());
  return Refresh();
}

bool TWinTaskScheduler::IsRunning(ITaskService& service) {
  return service.IsRunning();
}

// Makes a new folder object on every call, which invalidates the old one and its tasks. It exists
// even when the folder cannot be opened and then carries the error, so TaskFolder() has something
// to report.
HRESULT TWinTaskScheduler::Refresh() {
  FTaskFolder = std::make_unique<TWinTaskFolder>(pService, FFolder);
  HRESULT hr = pService->GetFolder(FFolder);
  if (hr >= 0)
    hr = FTaskFolder->Refresh();
  else
    FTaskFolder->SetError(hr);
  return hr;
}

HRESULT TWinTaskScheduler::SetPath(const QString& path) {
  // The new path is kept even if the folder cannot be read; a later Refresh tries the same path
  // again.
  FFolder = NormalTaskFolder(path);
  return Refresh();
}

// The caller owns the new task, and the service knows nothing of it until it is passed to
// RegisterTask.
std::unique_ptr<TWinTask> TWinTaskScheduler::NewTask() {
  auto task = std::make_unique<TWinTask>(TTaskDefinitionData());
  task->Settings().SetCompatibility(OsCompatibility());
  return task;
}

HRESULT InitTaskScheduler(std::unique_ptr<TWinTaskScheduler>& scheduler,
                          std::shared_ptr<ITaskService> service) {
  // Any earlier scheduler goes first, so when the service is not running the caller is left with
  // none instead of an outdated one.
  scheduler.reset();
  if (!service) service = std::make_shared<TTaskStoreService>();
  if (!TWinTaskScheduler::IsRunning(*service)) return SCHED_E_SERVICE_NOT_RUNNING;
  // Set before Init, so the scheduler is there even if the listing fails or the connection throws;
  // a non-null pointer alone does not mean that it is connected.
  scheduler = std::make_unique<TWinTaskScheduler>(std::move(service));
  return scheduler->Init();
}

} // namespace sv
