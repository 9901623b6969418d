/*
 * Checks how placeholders between percent signs are replaced in text, along two separate routes.
 * Date, cyclic and name items are expanded from a given time, locale and counter; folder items are
 * expanded from an environment built by the test. The path route leaves date items in place, so a
 * text can pass through both. Expected values come from literal tables, from a Python script and
 * from system programs, and a test skips the checks for which such a program is missing.
 */
#include "foundation/PlaceHolders.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>
#include <QTemporaryDir>

#include <optional>

namespace sv {
namespace {

QDateTime At(int y, int m, int d, int h = 12, int n = 0, int s = 0) {
  return QDateTime(QDate(y, m, d), QTime(h, n, s));
}

// Passes the C locale and an explicit time, so the results depend neither on the clock nor on the
// language of the process.
QString Expand(const QString& text, const QDateTime& now, int count = 1) {
  return ExpandDatePlaceholders(text, QLocale::c(), count, now);
}

// Every date, time and cyclic placeholder on the days around each year end from 2000 to 2040 (and around the
// end of February), checked against python's isocalendar, strftime and month calendar.
TEST(PlaceHolders, DateTableAgreesWithPython) {
  if (!test::HaveProgram(QStringLiteral("python3"))) GTEST_SKIP() << "python3 missing";
  // The script receives only times and counters, so it holds the same fields in the same order
  // itself; a change here has to be made there too. The bars keep neighbouring fields apart when a
  // row differs.
  const QString templ =
      QStringLiteral("%date%|%yaw%|%dow%|%ldow%|%dnw%|%day%|%week%|%dom%|%wom%|%month%|"
                     "%lmonth%|%year%|%time%|%hour%|%minute%|%d#7%|%w#4%|%m#5%|%y#150%|%v#3%");
  QList<QDateTime> times;
  QList<int> counts;
  for (int year = 2000; year <= 2040; ++year) {
    const QDate end(year, 12, 31);
    // Runs from 22 December to 10 January, which takes in the last weeks of one year and the first
    // of the next. The minute goes from 1 to 20, so leading zeros occur as well.
    for (int i = -9; i <= 10; ++i)
      times << QDateTime(end.addDays(i), QTime((year + i + 24) % 24, i + 10, 59));
    for (const QDate day : {QDate(year, 2, 28), QDate(year, 3, 1), QDate(year, 6, 30)})
      times << QDateTime(day, QTime(0, 0, 0));
  }
  QByteArray input;
  for (qsizetype i = 0; i < times.size(); ++i) {
    // Counters cycle through 1 to 11 and never reach 0, at which the counter item would stay
    // unexpanded.
    counts << int(i % 11) + 1;
    input += times[i].toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1() + ' ' +
             QByteArray::number(counts[i]) + '\n';
  }
  const test::CommandResult peer =
      test::RunCommand(QStringLiteral("python3"), {test::PeersDir() + "/placeholder_dates.py"}, input);
  ASSERT_EQ(peer.exitCode, 0) << peer.err.toStdString();
  // Without trimming, the final newline would add an empty entry and break the size check, which
  // in turn guards the indexing below.
  const QList<QByteArray> expected = peer.out.trimmed().split('\n');
  ASSERT_EQ(expected.size(), times.size());
  for (qsizetype i = 0; i < times.size(); ++i) {
    EXPECT_EQ(Expand(templ, times[i], counts[i]).toStdString(), expected[i].toStdString())
        << "at " << times[i].toString(Qt::ISODate).toStdString() << " count " << counts[i];
  }
}

// The week-year, not the calendar year, goes with the ISO week, so the name of a week never repeats a year
// later: the last days of December in week 1 belong to the next year.
TEST(PlaceHolders, YearAndWeekUsesTheIsoWeekYear) {
  struct Case {
    QDate date;
    const char* expected;
  };
  // 2 January 2021 is a Saturday in the week that began on 28 December, hence 2020-53. 30 December
  // 2024 is the Monday of the week holding the first Thursday of 2025, hence 2025-01.
  const Case cases[] = {
      {QDate(2021, 1, 2), "2020-53"},   {QDate(2021, 1, 4), "2021-01"},   {QDate(2024, 12, 30), "2025-01"},
      {QDate(2024, 12, 31), "2025-01"}, {QDate(2008, 12, 29), "2009-01"}, {QDate(2016, 1, 3), "2015-53"},
      {QDate(2026, 12, 31), "2026-53"}, {QDate(2000, 1, 1), "1999-52"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(YearAndWeek(c.date).toStdString(), c.expected) << c.date.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(Expand(QStringLiteral("%yaw%"), QDateTime(c.date, QTime(8, 0))).toStdString(), c.expected);
  }
}

TEST(PlaceHolders, MatchingIgnoresCaseAndReplacesEveryOccurrence) {
  // Single-digit values throughout, so a missing leading zero would show: 6:04:03 must give
  // 060403.
  const QDateTime now = At(2023, 5, 7, 6, 4, 3);
  EXPECT_EQ(Expand(QStringLiteral("/b/%DATE%/%Date%_%time%.log"), now),
            QStringLiteral("/b/2023-05-07/2023-05-07_060403.log"));
  EXPECT_EQ(Expand(QStringLiteral("%Year%%MONTH%%dom% %Hour%:%minute%"), now),
            QStringLiteral("20230507 06:04"));
  EXPECT_EQ(Expand(QStringLiteral("no placeholder 100%"), now), QStringLiteral("no placeholder 100%"));
}

// The results follow (value - 1) mod length + 1, so a cycle runs from 1 to its length and never
// yields 0. Day 10 of the year with length 7 gives 9 mod 7 + 1 = 3, and counter 4 with length 3
// gives 1.
TEST(PlaceHolders, CyclicItems) {
  struct Case {
    const char* text;
    QDate date;
    int count;
    const char* expected;
  };
  const QDate day10(2023, 1, 10);
  // The width follows the length of the cycle: one digit for 7, two for 12, three for 100 and 150,
  // but still three for 1000. A length that is zero, negative, missing, not a number or too large
  // makes the item vanish, whereas an unusable counter leaves it in the text.
  const Case cases[] = {
      {"%d#7%", day10, 3, "3"},
      {"%v#3%", day10, 4, "1"},
      {"%V#3%", day10, 3, "3"},
      {"%v#3%", day10, 0, "%v#3%"},         // no counter: left for a later expansion
      {"%d#7%", day10, -2, "%d#7%"},        //
      {"%d#7%-%d#5%", day10, 1, "3-%d#5%"}, // only the first item of a kind
      {"%d#7%/%D#7%", day10, 1, "3/3"},     // the same item everywhere
      {"%d#12%", day10, 1, "10"},
      {"%d#12%", QDate(2023, 1, 3), 1, "03"},
      {"%d#150%", day10, 1, "010"},
      {"%d#1000%", QDate(2023, 12, 31), 1, "365"},
      {"%y#100%", day10, 1, "023"},
      {"%m#2%", QDate(2023, 12, 1), 1, "2"},
      {"%w#2%", QDate(2024, 12, 30), 1, "1"}, // ISO week 1
      {"%d#0%", day10, 1, ""},                // a cycle of length 0 cannot divide
      {"%v#0%x", day10, 5, "x"},
      {"%d#x%", day10, 1, ""},
      {"%d#%", day10, 1, ""},
      {"%d#-3%", day10, 1, ""},
      {"%d#99999999999%", day10, 1, ""},
      {"a%d#7", day10, 1, "a%d#7"}, // no closing percent sign
      {"%d#?%|%v#?%|%volume%|%MODE%", day10, 0, "|||"},
      {"%d#7%%w#4%%m#5%%y#3%%v#9%", day10, 12, "32113"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Expand(QString::fromLatin1(c.text), QDateTime(c.date, QTime(9, 0)), c.count).toStdString(),
              c.expected)
        << c.text << " on " << c.date.toString(Qt::ISODate).toStdString() << " count " << c.count;
  }
}

TEST(PlaceHolders, NamesComeFromTheFormatSettingsWithoutDots) {
  const QDateTime monday = At(2024, 1, 1);
  const QLocale german(QLocale::German, QLocale::Germany);
  const QString shortDay = german.dayName(1, QLocale::ShortFormat);
  // Without a dot in the locale data, the comparison below would pass even if no dots were
  // removed.
  ASSERT_TRUE(shortDay.contains(QLatin1Char('.'))) << "the test needs a day name with a dot";
  EXPECT_EQ(ExpandDatePlaceholders(QStringLiteral("%dow%"), german, 1, monday), RemoveDots(shortDay));
  EXPECT_EQ(ExpandDatePlaceholders(QStringLiteral("%ldow% %lmonth%"), german, 1, monday),
            QStringLiteral("Montag Januar"));
  EXPECT_EQ(Expand(QStringLiteral("%dow% %ldow% %lmonth%"), monday), QStringLiteral("Mon Monday January"));
  // The short form takes the process settings, which the tests pin to C.
  const QString before = QLocale::c().dayName(QDate::currentDate().dayOfWeek());
  // The clock may pass midnight during the call, so the day name is read before and after it and
  // either one is accepted.
  const QString got = ExpandDatePlaceholders(QStringLiteral("%ldow%"), 1);
  const QString after = QLocale::c().dayName(QDate::currentDate().dayOfWeek());
  EXPECT_TRUE(got == before || got == after) << got.toStdString();
  EXPECT_EQ(RemoveDots(QStringLiteral("a.b..c.")), QStringLiteral("abc"));
}

// The text is cut after the last delimiter before the first percent sign, even a stray one:
// "/data/Back%up" loses the whole folder name, not just its tail. Without a percent sign the text
// is returned whole.
TEST(PlaceHolders, CutAtPlaceholder) {
  const char* cases[][2] = {
      {"/data/Backup/%date%/x", "/data/Backup/"},
      {"/data/Backup/x", "/data/Backup/x"},
      {"/data/Back%up/%date%", "/data/"},
      {"%date%/x", ""},
      {"rel/dir/%USER%", "rel/dir/"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CutAtPlaceholder(QString::fromLatin1(c[0])).toStdString(), c[1]) << c[0];
}

// The account and machine names as independent programs see them.
struct Names {
  QString user;
  QString computer;
};
// Empty if either program fails, so that callers can skip. Trimming takes off the newline that
// both programs print.
std::optional<Names> SystemNames() {
  const test::CommandResult user = test::RunCommand(QStringLiteral("id"), {QStringLiteral("-un")});
  const test::CommandResult host = test::RunCommand(QStringLiteral("uname"), {QStringLiteral("-n")});
  if (user.exitCode != 0 || host.exitCode != 0) return std::nullopt;
  return Names{QString::fromUtf8(user.out.trimmed()), QString::fromUtf8(host.out.trimmed())};
}

TEST(PlaceHolders, UserAndComputerNames) {
  const std::optional<Names> names = SystemNames();
  if (!names) GTEST_SKIP() << "id or uname missing";
  EXPECT_EQ(Expand(QStringLiteral("%user%@%COMPUTER%|%username%@%computername%"), At(2024, 3, 3)),
            names->user + u'@' + names->computer + u'|' + names->user + u'@' + names->computer);
}

TEST(PlaceHolders, PathPlaceholdersTakeTheUsersFolders) {
  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  // The public folder is written with a trailing slash, as is XDG_CONFIG_HOME below; the expected
  // values show that it is dropped, since "%public%/in" must not get two slashes.
  test::WriteFileBytes(config.filePath(QStringLiteral("user-dirs.dirs")),
                       "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                       "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                       "XDG_PUBLICSHARE_DIR=\"/srv/public/\"\n");
  QProcessEnvironment env;
  env.insert(QStringLiteral("HOME"), QStringLiteral("/home/tester"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path() + u'/');
  env.insert(QStringLiteral("XDG_DATA_HOME"), QStringLiteral("/data/local"));
  // Only the first folder of this list is used, for both %allusersprofile% and %programdata%.
  env.insert(QStringLiteral("XDG_CONFIG_DIRS"), QStringLiteral("/etc/sys-a:/etc/sys-b"));
  const TXdgDirs dirs(env);

  const QString cfg = config.path();
  // Replacement is purely textual: "%desktop%/a/%desktop%" keeps the double slash where the second
  // absolute path is put in. %favorites% has no folder here and stays as it is.
  const QString cases[][2] = {
      {"%PERSPATH%/x", "/home/tester/Dokumente/x"},
      {"%apppath%|%AppData%", cfg + u'|' + cfg},
      {"%profile%|%userprofile%", "/home/tester|/home/tester"},
      {"%desktop%/a/%desktop%", "/home/tester/Schreibtisch/a//home/tester/Schreibtisch"},
      {"%favorites%/x", "%favorites%/x"},
      {"%progfiles%|%programfiles%|%programfiles(x86)%", "/opt|/opt|/opt"},
      {"%commonprogramfiles%|%CommonProgramFiles(x86)%", "/usr/share|/usr/share"},
      {"%progpath%", QCoreApplication::applicationDirPath()},
      {"%localappdata%", "/data/local"},
      {"%allusersprofile%|%programdata%", "/etc/sys-a|/etc/sys-a"},
      {"%public%/in", "/srv/public/in"},
      {"%date%/%d#7%", "%date%/%d#7%"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExpandPathPlaceholders(c[0], dirs), c[1]) << c[0].toStdString();

  // Comes after the table so that a missing program skips only the name checks, not the folder
  // checks.
  const std::optional<Names> names = SystemNames();
  if (!names) GTEST_SKIP() << "id or uname missing";
  EXPECT_EQ(ExpandPathPlaceholders(QStringLiteral("%user%/docs"), dirs),
            names->user + QStringLiteral("/docs"));
  EXPECT_EQ(ExpandPathPlaceholders(QStringLiteral("%computer%-%computername%-%username%"), dirs),
            names->computer + u'-' + names->computer + u'-' + names->user);
}

// The picker shows the device page from the same meanings as the date page.
TEST(PlaceHolders, DeviceTableRepeatsTheDateEntries) {
  // The device table is the date table moved down by one, so device entry 1 must equal date entry
  // 0. An entry inserted into the middle of one table needs its counterpart in the other.
  EXPECT_EQ(DevicePlaceholders[0], u"%device%");
  for (std::size_t i = 1; i < DevicePlaceholders.size(); ++i)
    EXPECT_EQ(DevicePlaceholders[i], DatePlaceholders[i - 1]);
}

} // namespace
} // namespace sv
