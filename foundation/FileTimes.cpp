#include "foundation/FileTimes.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace sv {

namespace {

constexpr std::int64_t kTicksPerMs = 10000;
constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kMsPerDay = 86400000;
constexpr std::int64_t kDaysFrom1601To1899 = 109205; // 1601-01-01 to 1899-12-30
constexpr std::int64_t kLastDateTimeDay = 2958465;   // 9999-12-31 as days since 1899-12-30
constexpr std::int64_t kMsFrom1601To1970 = 11644473600000;
constexpr FILETIME kLargestFileTime = std::numeric_limits<std::int64_t>::max();

QDate DateOfDay(std::int64_t daysSince1601) {
  return QDate(1601, 1, 1).addDays(daysSince1601);
}

// The FILETIME's fields as a TDateTime, no zone involved.
bool FileTimeFieldsToDateTime(FILETIME ft, TDateTime& dt) {
  if (ft > kLargestFileTime) return false;
  const auto ms = static_cast<std::int64_t>(ft) / kTicksPerMs;
  const std::int64_t day = ms / kMsPerDay - kDaysFrom1601To1899;
  if (day > kLastDateTimeDay) return false;
  const double time = static_cast<double>(ms % kMsPerDay) / kMsPerDay;
  dt = day >= 0 ? day + time : day - time;
  return true;
}

// The zone offset (seconds east of UTC) that applies to a UTC or a local FILETIME.
std::int64_t OffsetAtUtc(FILETIME utc) {
  const std::int64_t unixMs = static_cast<std::int64_t>(utc) / kTicksPerMs - kMsFrom1601To1970;
  return QDateTime::fromMSecsSinceEpoch(unixMs, Qt::UTC).toLocalTime().offsetFromUtc();
}

// ft moved by a zone offset, kept within 0 and the largest FILETIME a conversion accepts.
FILETIME Shifted(FILETIME ft, std::int64_t seconds) {
  const std::int64_t delta = seconds * kTicksPerSecond;
  const auto start = static_cast<std::int64_t>(ft);
  if (delta > 0 && start > std::numeric_limits<std::int64_t>::max() - delta) return kLargestFileTime;
  const std::int64_t shifted = start + delta;
  return shifted < 0 ? 0 : static_cast<FILETIME>(shifted);
}

std::int64_t OffsetAtLocal(FILETIME local) {
  const auto ms = static_cast<std::int64_t>(local) / kTicksPerMs;
  const QDateTime fields(DateOfDay(ms / kMsPerDay),
                         QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms % kMsPerDay)), Qt::LocalTime);
  if (fields.isValid()) return fields.offsetFromUtc();
  // A local time in the gap where the clock was put forward does not exist, and Qt gives no offset for it.
  // It is read with the offset that held before the change: taken back by the later offset, it names a UTC
  // instant before the change.
  return OffsetAtUtc(Shifted(local, -OffsetAtUtc(local)));
}

bool FileTimeFieldsToDosTime(FILETIME ft, std::uint32_t& dos) {
  if (ft > kLargestFileTime) return false;
  const auto ms = static_cast<std::int64_t>(ft) / kTicksPerMs;
  const QDate date = DateOfDay(ms / kMsPerDay);
  if (!date.isValid() || date.year() < 1980 || date.year() > 2107) return false;
  const auto msOfDay = static_cast<std::uint32_t>(ms % kMsPerDay);
  const std::uint32_t hour = msOfDay / 3600000, minute = msOfDay / 60000 % 60, second = msOfDay / 1000 % 60;
  dos = static_cast<std::uint32_t>(date.year() - 1980) << 25 |
        static_cast<std::uint32_t>(date.month()) << 21 | static_cast<std::uint32_t>(date.day()) << 16 |
        hour << 11 | minute << 5 | second / 2;
  return true;
}

} // namespace

void TFileTimestamps::SetTimeStamps(TDateTime cTime, TDateTime mTime) {
  Valid = true;
  LocalDateTimeToFileTime(cTime, CreationTime);
  LocalDateTimeToFileTime(mTime, LastWriteTime);
  LastAccessTime = LastWriteTime;
}

FILETIME FileTimeToLocalFileTime(FILETIME utc) {
  return utc > kLargestFileTime ? utc : Shifted(utc, OffsetAtUtc(utc));
}

FILETIME LocalFileTimeToFileTime(FILETIME local) {
  return local > kLargestFileTime ? local : Shifted(local, -OffsetAtLocal(local));
}

bool FileTimeToDateTime(FILETIME ft, TDateTime& dt) {
  if (FileTimeFieldsToDateTime(ft, dt)) return true;
  FileTimeFieldsToDateTime(FileTimeToLocalFileTime(CurrentFileTime()), dt);
  return false;
}

bool FileTimeToLocalDateTime(FILETIME ft, TDateTime& dt) {
  return FileTimeToDateTime(FileTimeToLocalFileTime(ft), dt);
}

bool DateTimeToFileTime(TDateTime dt, FILETIME& ft) {
  ft = 0;
  if (!std::isfinite(dt) || std::fabs(dt) > kLastDateTimeDay + 1) return false;
  // As the class library decodes: whole milliseconds, the day truncated towards zero, the time of day counted
  // forward from the start of that day.
  const auto totalMs = static_cast<std::int64_t>(std::nearbyint(dt * kMsPerDay));
  const std::int64_t day = totalMs / kMsPerDay + kDaysFrom1601To1899;
  const std::int64_t msOfDay = std::llabs(totalMs) % kMsPerDay;
  if (day < 0 || day - kDaysFrom1601To1899 > kLastDateTimeDay) return false;
  ft = static_cast<FILETIME>(day * kMsPerDay + msOfDay) * kTicksPerMs;
  return true;
}

bool LocalDateTimeToFileTime(TDateTime dt, FILETIME& ft) {
  if (!DateTimeToFileTime(dt, ft)) return false;
  ft = LocalFileTimeToFileTime(ft);
  return true;
}

std::uint32_t FileTimeToDosTime(FILETIME ft) {
  std::uint32_t dos = 0;
  return FileTimeFieldsToDosTime(FileTimeToLocalFileTime(ft), dos) ? dos : kEarliestDosTime;
}

std::uint32_t FileTimeToDosTimeUtc(FILETIME ft) {
  std::uint32_t dos = 0;
  return FileTimeFieldsToDosTime(ft, dos) ? dos : 0;
}

std::int64_t DateTimeToUnixTime(TDateTime dt) {
  const double seconds = std::nearbyint((dt - 25569.0) * 86400.0);
  if (!std::isfinite(seconds) || std::fabs(seconds) > 9.2e18) return 0;
  return static_cast<std::int64_t>(seconds);
}

std::int64_t FileTimeToUnixTime(FILETIME ft) {
  TDateTime unused;
  if (!FileTimeFieldsToDateTime(ft, unused)) ft = CurrentFileTime();
  // In whole milliseconds as the field-by-field conversion has them, then rounded to seconds, halves to even.
  const std::int64_t ms = static_cast<std::int64_t>(ft) / kTicksPerMs - kMsFrom1601To1970;
  std::int64_t seconds = ms / 1000;
  std::int64_t rest = ms % 1000;
  if (rest < 0) {
    rest += 1000;
    --seconds;
  }
  if (rest > 500 || (rest == 500 && (seconds & 1) != 0)) ++seconds;
  return seconds;
}

} // namespace sv
