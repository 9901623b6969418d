#pragma once
// Times of files and their conversions, in one place:
// - FILETIME: 100-ns ticks since 1601-01-01, UTC (platform/FileSystem.h);
// - TDateTime: days since 1899-12-30 with the time of day as the fraction, as the class library keeps dates
//   (before 1899-12-30 the fraction still counts forward in the day: -1.25 is 1899-12-29 06:00);
// - DOS time: date in the high word (years since 1980, month, day), time in the low word (hour, minute,
//   seconds / 2), as zip headers keep it;
// - Unix time: seconds since 1970-01-01 UTC.
// Conversions "without zone conversion" take the fields as they are; the Local ones convert between UTC and
// the time zone of the process (with the offset that held at that time).

#include "platform/FileSystem.h"

#include <cstdint>
#include <functional>

namespace sv {

using TDateTime = double;

// The source of "now" for the checks that replace future times; tests give a fixed one.
using TFileTimeClock = std::function<FILETIME()>;
// The system clock (UTC).
using os::CurrentFileTime;

// A time stamp counts as "future" when it lies more than this after now.
inline constexpr FILETIME kFutureTolerance = 864000000000; // one day

// The DOS time of 1980-01-01 00:00, the earliest one: stands in for a time a DOS time cannot hold.
inline constexpr std::uint32_t kEarliestDosTime = 0x00210000;

// Creation, last-access and last-write time of a file (UTC); `Valid` when they are meaningful.
struct TFileTimestamps {
  bool Valid = false;
  FILETIME CreationTime = 0;
  FILETIME LastAccessTime = 0;
  FILETIME LastWriteTime = 0;

  void Reset() { *this = {}; }
  // Valid; creation time from cTime, last-write and last-access time from mTime, both local times.
  void SetTimeStamps(TDateTime cTime, TDateTime mTime);
};

// FILETIME to TDateTime, field by field; on failure (beyond the year 9999 or not a time) dt := the current
// local time and false.
bool FileTimeToDateTime(FILETIME ft, TDateTime& dt);
// The same after converting ft from UTC to local time.
bool FileTimeToLocalDateTime(FILETIME ft, TDateTime& dt);
// TDateTime to FILETIME, field by field; false (ft := 0) for a time before 1601 or beyond the year 9999.
bool DateTimeToFileTime(TDateTime dt, FILETIME& ft);
// The same, taking dt as local time and giving UTC.
bool LocalDateTimeToFileTime(TDateTime dt, FILETIME& ft);

// UTC to local DOS time; a time outside the years 1980 to 2107 gives kEarliestDosTime.
std::uint32_t FileTimeToDosTime(FILETIME ft);
// DOS time without zone conversion; 0 outside the years 1980 to 2107.
std::uint32_t FileTimeToDosTimeUtc(FILETIME ft);

// Round((dt - 25569) * 86400), halves to even.
std::int64_t DateTimeToUnixTime(TDateTime dt);
// Seconds since 1970 (halves to even); a time that cannot be converted gives the current time.
std::int64_t FileTimeToUnixTime(FILETIME ft);

inline void ClearFileTime(FILETIME& ft) {
  ft = 0;
}

// The local time as a FILETIME and back (both are ticks since 1601; only the zone differs).
FILETIME FileTimeToLocalFileTime(FILETIME utc);
FILETIME LocalFileTimeToFileTime(FILETIME local);

} // namespace sv
