/*
 * Checks the conversions between FILETIME (100 ns ticks since 1601, UTC), TDateTime (days since
 * 1899-12-30), packed DOS times and Unix seconds, with the limits of each. Tests that depend on
 * local time use the FileTimesInZone fixture, which changes the TZ variable of the whole process
 * and puts it back afterwards. The others work in UTC or use dates for which the zone makes no
 * difference. The last test takes its times from a real file instead of computed values.
 */
#include "foundation/FileTimes.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <ctime>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>

namespace sv {
namespace {

constexpr FILETIME kTicksPerSecond = 10000000;
// 134774 days from 1601 to 1970, times 86400 seconds, times 10000000 ticks.
constexpr FILETIME kUnixEpoch = 116444736000000000; // 1970-01-01 00:00 UTC
constexpr FILETIME kDay = 86400 * kTicksPerSecond;

// Before 1970 the seconds are negative; the unsigned product wraps and the sum wraps back, so
// dates from 1601 on still come out right.
FILETIME FromUtc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  const QDateTime utc(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
  return kUnixEpoch + static_cast<FILETIME>(utc.toSecsSinceEpoch()) * kTicksPerSecond;
}

// Runs the tests in a fixed zone: Central European time with summer time.
class FileTimesInZone : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldTz = qgetenv("TZ");
    // qgetenv gives an empty array both for an unset and for an empty variable, so this flag is
    // needed to tell them apart.
    FHadTz = qEnvironmentVariableIsSet("TZ");
    // A POSIX rule, independent of installed zone data. The sign is reversed, so -1 means one hour
    // ahead of UTC; summer time runs from the last Sunday in March at 02:00 to the last Sunday in
    // October at 03:00.
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    // The C library keeps its own copy of the zone and reads TZ again here.
    tzset();
  }
  void TearDown() override {
    // An empty TZ is not the same as none: it can select UTC instead of the system's zone.
    if (FHadTz)
      qputenv("TZ", FOldTz);
    else
      qunsetenv("TZ");
    tzset();
  }

 private:
  QByteArray FOldTz;
  bool FHadTz = false;
};

TEST(FileTimes, FileTimeAndDateTimeMeetAtKnownPoints) {
  struct Case {
    FILETIME ft;
    TDateTime dt;
  };
  // For -1.25 the whole part selects the day before 1899-12-30 and the fraction adds 6 hours,
  // giving day 109204.25 since 1601. Simply adding -1.25 to 109205 would give 109203.75, 12 hours
  // too early.
  const Case cases[] = {
      {kUnixEpoch, 25569.0},
      {kUnixEpoch + kDay / 2, 25569.5},
      {109205 * kDay, 0.0},              // 1899-12-30
      {109204 * kDay + kDay / 4, -1.25}, // 1899-12-29 06:00: the fraction counts forward
      {0, -109205.0},                    // 1601-01-01
      {FromUtc(2024, 2, 29, 18), 45351.75},
  };
  for (const Case& c : cases) {
    // The start values differ from every expected result, so a function that reports success
    // without writing is noticed.
    TDateTime dt = 1e9;
    EXPECT_TRUE(FileTimeToDateTime(c.ft, dt)) << c.ft;
    EXPECT_DOUBLE_EQ(dt, c.dt) << c.ft;
    FILETIME ft = 1;
    EXPECT_TRUE(DateTimeToFileTime(c.dt, ft)) << c.dt;
    EXPECT_EQ(ft, c.ft) << c.dt;
  }
}

TEST(FileTimes, TimesOutsideTheRangesFail) {
  TDateTime dt = 0;
  // The first value above the signed 64-bit range.
  EXPECT_FALSE(FileTimeToDateTime(0x8000000000000000ull, dt));
  EXPECT_FALSE(FileTimeToDateTime(FromUtc(9999, 12, 31) + kDay, dt)); // the year 10000
  EXPECT_TRUE(FileTimeToDateTime(FromUtc(9999, 12, 31, 23, 59, 59), dt));
  // Starts at 7 to show that a failed conversion sets the result to 0 instead of leaving it alone.
  FILETIME ft = 7;
  EXPECT_FALSE(DateTimeToFileTime(-109206.0, ft)); // before 1601
  EXPECT_EQ(ft, 0u);
  EXPECT_FALSE(DateTimeToFileTime(2958466.0, ft)); // the year 10000
}

TEST(FileTimes, DosTimesPackFieldsAndStandInForImpossibleOnes) {
  // 2024-02-29 13:45:31: year 44, month 2, day 29, 13:45, 31 s / 2.
  const std::uint32_t expected = 44u << 25 | 2u << 21 | 29u << 16 | 13u << 11 | 45u << 5 | 15u;
  // Seconds are stored in steps of two, so 31 becomes 15 and would read back as 30.
  EXPECT_EQ(FileTimeToDosTimeUtc(FromUtc(2024, 2, 29, 13, 45, 31)), expected);
  EXPECT_EQ(FileTimeToDosTimeUtc(FromUtc(1980, 1, 1)), kEarliestDosTime);
  EXPECT_EQ(FileTimeToDosTimeUtc(FromUtc(1979, 12, 31, 23, 59, 59)), 0u);
  // The year has 7 bits counted from 1980, so 2107 is the last that fits. 0 can mark failure
  // because a real DOS time has month and day of at least 1.
  EXPECT_EQ(FileTimeToDosTimeUtc(FromUtc(2108, 1, 1)), 0u);
  // A time a DOS time cannot hold gives 1980-01-01 00:00, never all bits set.
  EXPECT_EQ(FileTimeToDosTime(FromUtc(1970, 1, 1)), kEarliestDosTime);
  // These dates are years away from the limits, so the machine's zone cannot change the result.
  EXPECT_EQ(FileTimeToDosTime(FromUtc(2200, 1, 1)), kEarliestDosTime);
  EXPECT_EQ(FileTimeToDosTime(0xFFFFFFFFFFFFFFFFull), kEarliestDosTime);
}

TEST(FileTimes, UnixTimesRoundHalvesToEven) {
  EXPECT_EQ(FileTimeToUnixTime(kUnixEpoch), 0);
  EXPECT_EQ(FileTimeToUnixTime(kUnixEpoch + kTicksPerSecond / 2), 0);
  EXPECT_EQ(FileTimeToUnixTime(kUnixEpoch + 3 * kTicksPerSecond / 2), 2);
  EXPECT_EQ(FileTimeToUnixTime(kUnixEpoch + 5 * kTicksPerSecond / 2), 2);
  // 10000 ticks are 1 ms: just past the half, 2.5 s no longer goes to the even 2 but up to 3.
  EXPECT_EQ(FileTimeToUnixTime(kUnixEpoch + 5 * kTicksPerSecond / 2 + 10000), 3);
  EXPECT_EQ(FileTimeToUnixTime(kUnixEpoch - kTicksPerSecond / 2), 0);
  EXPECT_EQ(FileTimeToUnixTime(kUnixEpoch - 3 * kTicksPerSecond / 2), -2);
  // This is 2 to the power of 31, the first second that a signed 32-bit count cannot hold.
  EXPECT_EQ(FileTimeToUnixTime(FromUtc(2038, 1, 19, 3, 14, 8)), 2147483648);
  EXPECT_EQ(DateTimeToUnixTime(25570.0), 86400);
  // Day 25569 is 1970-01-01, so half a day before it is -43200 seconds.
  EXPECT_EQ(DateTimeToUnixTime(25568.5), -43200);
}

TEST_F(FileTimesInZone, LocalConversionsUseTheOffsetOfThatDate) {
  // Noon UTC is 13:00 local in January and 14:00 in July, so using one offset for both dates would
  // fail.
  const FILETIME winterNoon = FromUtc(2024, 1, 15, 12), summerNoon = FromUtc(2024, 7, 15, 12);
  EXPECT_EQ(FileTimeToLocalFileTime(winterNoon), winterNoon + 3600 * kTicksPerSecond);
  EXPECT_EQ(FileTimeToLocalFileTime(summerNoon), summerNoon + 7200 * kTicksPerSecond);
  EXPECT_EQ(LocalFileTimeToFileTime(summerNoon + 7200 * kTicksPerSecond), summerNoon);

  TDateTime dt = 0;
  EXPECT_TRUE(FileTimeToLocalDateTime(summerNoon, dt));
  FILETIME back = 0;
  EXPECT_TRUE(LocalDateTimeToFileTime(dt, back));
  // 14:00 is 7/12 of a day, which no double holds exactly, and near this date a double resolves
  // only about 6 ticks. Getting the same tick back therefore needs rounding.
  EXPECT_EQ(back, summerNoon);
  // The DOS time of a zip entry is local: 14:00 in summer.
  EXPECT_EQ(FileTimeToDosTime(summerNoon) & 0xFFFF, 14u << 11);

  TFileTimestamps stamps;
  TDateTime winterLocal = 0, summerLocal = 0;
  ASSERT_TRUE(FileTimeToLocalDateTime(winterNoon, winterLocal));
  ASSERT_TRUE(FileTimeToLocalDateTime(summerNoon, summerLocal));
  // Takes local times: the first becomes the creation time, the second both the write and the
  // access time, all stored in UTC.
  stamps.SetTimeStamps(winterLocal, summerLocal);
  EXPECT_TRUE(stamps.Valid);
  EXPECT_EQ(stamps.CreationTime, winterNoon);
  EXPECT_EQ(stamps.LastWriteTime, summerNoon);
  EXPECT_EQ(stamps.LastAccessTime, summerNoon);
  stamps.Reset();
  EXPECT_FALSE(stamps.Valid);
  EXPECT_EQ(stamps.LastWriteTime, 0u);
}

TEST_F(FileTimesInZone, ALocalTimeInTheSpringGapTakesTheOffsetBeforeTheChange) {
  // 2024-03-31 02:30 does not exist on a Central European clock (02:00 became 03:00); it is read as the
  // clock not yet put forward shows it, 01:30 UTC, not as if the zone had no offset at all.
  const FILETIME gap = FromUtc(2024, 3, 31, 2, 30);
  EXPECT_EQ(LocalFileTimeToFileTime(gap), FromUtc(2024, 3, 31, 1, 30));
  EXPECT_EQ(LocalFileTimeToFileTime(FromUtc(2024, 3, 31, 1, 30)), FromUtc(2024, 3, 31, 0, 30));
  // Local 03:30 is two hours ahead of UTC, so it names the same instant as the missing 02:30 read
  // with one hour.
  EXPECT_EQ(LocalFileTimeToFileTime(FromUtc(2024, 3, 31, 3, 30)), FromUtc(2024, 3, 31, 1, 30));
}

TEST_F(FileTimesInZone, TheLargestFileTimesDoNotOverflowWhenMadeLocal) {
  const auto largest = static_cast<FILETIME>(std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(FileTimeToLocalFileTime(largest), largest);
  // One second below the limit is still less than the zone's offset of at least an hour, so the
  // sum is held at the limit too.
  EXPECT_EQ(FileTimeToLocalFileTime(largest - kTicksPerSecond), largest);
  EXPECT_EQ(FileTimeToDosTime(largest), kEarliestDosTime);
  EXPECT_EQ(LocalFileTimeToFileTime(0), 0u); // the earliest time stays the earliest, never wraps
}

TEST(FileTimes, AFileTimeBeyondWhatAFileTimeHoldsReadsAsTheLargest) {
  // tmpfs keeps any 64-bit second count; the year 3 million must not wrap round to some early date.
  QTemporaryDir dir(QStringLiteral("/dev/shm/sv-filetime-XXXXXX"));
  if (!dir.isValid()) GTEST_SKIP() << "no /dev/shm";
  const QString path = dir.filePath("far");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // Access time, then write time. 10^14 seconds are 10^21 ticks, far above the signed 64-bit limit
  // of about 9.2 * 10^18.
  const timespec times[2] = {{100000000000000, 0}, {100000000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
  TWin32FileAttributeData data;
  ASSERT_EQ(os::GetFileInfo(path, true, data), 0);
  const auto largest = static_cast<FILETIME>(std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(data.LastWriteTime, largest);
  EXPECT_EQ(data.LastAccessTime, largest);
}

} // namespace
} // namespace sv
