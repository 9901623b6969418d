/*
 * Checks the small text, size and file-time helpers of the device backup against literal values.
 * The tests are independent of one another: counts and sizes are pure text work, whereas the
 * last-write test touches files in a temporary folder. Failure shows in return values, namely
 * false with size 0, code 2 or a fallback date, not in exceptions.
 */
#include "device-backup/PkUtils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

namespace sv {
namespace {

TEST(PkUtils, FormatCountPicksTheTextAndGroupsLargeCounts) {
  EXPECT_EQ(FormatCount("No files", "1 file", "%u files", false, 0), "No files");
  // An empty text for zero falls back to the plural pattern.
  EXPECT_EQ(FormatCount("", "1 file", "%u files", false, 0), "0 files");
  EXPECT_EQ(FormatCount("No files", "1 file", "%u files", false, 1), "1 file");
  // With the flag set 9999 still stays plain, whereas 12345 below gets its separator.
  EXPECT_EQ(FormatCount("No files", "1 file", "%u files", true, 9999), "9999 files");
  EXPECT_EQ(FormatCount("No files", "1 file", "%u files", false, 12345), "12345 files");
  // The separator comes from the default locale, which is process-wide, so the old one is put back
  // for the tests that follow.
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(FormatCount("No files", "1 file", "%u files", true, 12345), "12,345 files");
  QLocale::setDefault(previous);
}

TEST(PkUtils, StrToSizeReadsUnitsBasesAndRejectsOtherLetters) {
  struct Case {
    const char* text;
    bool ok;
    std::int64_t size;
  };
  const Case cases[] = {
      {"1.5 KB", true, 1500},
      {"1.5 KiB", true, 1536},
      {"2 GB", true, 2000000000},
      {"1 T", true, 1000000000000},
      {"12", true, 12},
      {"  12 B ", true, 12},
      {"", true, 0},
      {"3 MiB", true, 3 * 1048576},
      {"0.5 b", true, 0}, // halves go to the even neighbour
      {"1.5 b", true, 2},
      {"7 X", false, 0},
      {"B", false, 0}, // nothing left after the unit
      {"abc KB", false, 0},
      {"-", false, 0},
  };
  for (const Case& c : cases) {
    // Starting at -1 shows that size is written on failure too: "7 X" must leave 0.
    std::int64_t size = -1;
    EXPECT_EQ(StrToSize(c.text, size, QLatin1Char('.')), c.ok) << c.text;
    EXPECT_EQ(size, c.size) << c.text;
  }
  std::int64_t size = 0;
  EXPECT_TRUE(StrToSize("1,5 KiB", size, QLatin1Char(',')));
  EXPECT_EQ(size, 1536);
}

TEST(PkUtils, CompareSizeStrOrdersBySizeWithUnreadableAsZero) {
  EXPECT_EQ(CompareSizeStr("900 KB", "1 MB"), -1);
  EXPECT_EQ(CompareSizeStr("1 MB", "900 KB"), 1);
  EXPECT_EQ(CompareSizeStr("1000 B", "1 KB"), 0);
  EXPECT_EQ(CompareSizeStr("junk Q", "0"), 0);
  EXPECT_EQ(CompareSizeStr("junk Q", "1"), -1);
}

TEST(PkUtils, LastWriteTimeInUtcRoundTripsOnFilesAndFolders) {
  QTemporaryDir dir;
  const QString file = dir.filePath("a.txt");
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  const TDateTime when = 45356.5; // 2024-03-05 12:00
  EXPECT_EQ(SetFileLastWriteUtc(file, when), 0);
  EXPECT_NEAR(GetFileLastWriteUtc(file), when, 1e-6);
  EXPECT_EQ(SetFileLastWriteUtc(dir.path(), when + 1), 0);
  EXPECT_NEAR(GetFileLastWriteUtc(dir.path()), when + 1, 1e-6);
  // A missing path gives code 2 on setting but the date 0 on reading.
  EXPECT_EQ(SetFileLastWriteUtc(dir.filePath("missing"), when), 2);
  EXPECT_EQ(GetFileLastWriteUtc(dir.filePath("missing")), 0);
}

TEST(PkUtils, UnconvertibleFileTimeGives1980) {
  // All bits set is no convertible time; 29221 is the day number of 1980-01-01.
  EXPECT_EQ(FileTimeToLocalDateTimeOr1980(~FILETIME(0)), 29221.0);
  TFileData data;
  data.TimeStamps.CreationTime = ~FILETIME(0);
  EXPECT_EQ(FileDataCreationTime(data), 29221.0);
  EXPECT_EQ(SlashToBackslash("a/b/c.txt"), "a\\b\\c.txt");
}

} // namespace
} // namespace sv
