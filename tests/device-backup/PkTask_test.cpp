/*
 * Checks that device backup tasks survive the trip to a file and back, that edit status follows
 * saving, and that time periods accept the right file times. The file format is tested from both
 * sides: python3 reads what Save wrote, and Load reads what python3 or raw bytes supplied. A
 * sample task feeds the save tests, and a flat list of values lets two loaded tasks be compared in
 * one step. The tests that run python3 skip themselves where it is missing; files go into
 * temporary folders that are removed at the end of the test.
 */
#include "device-backup/PkTask.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace sv {
namespace {

using test::HaveProgram;
using test::RunCommand;

// The save test repeats several of these values as file text, so a change here must be made there
// too. ArchBit and TimeSlot.TmRef keep their defaults.
TDeviceTask SampleTask() {
  TDeviceTask t;
  t.DeviceName = "Phone";
  t.Destination = "/backup/%device%/%date%";
  t.Overwrite = 2;
  t.Compress = true;
  t.CompressAsZip = true;
  t.NoCompTypes = {"jpg", "mp4"};
  t.Regular = false;
  t.FilterMode = fmInclude;
  t.Filter = "*.jpg|*.png";
  t.TimeSlot.Mode = tmSpan;
  t.TimeSlot.Days = 3;
  // Times of day are fractions of a day: 0.75 * 24 gives the 18:00 expected in the file.
  t.TimeSlot.DayTime = 0.75;
  t.TimeSlot.Dat1 = DateToDateTime(QDate(2024, 3, 1));
  t.TimeSlot.Dat2 = DateToDateTime(QDate(2024, 3, 5));
  t.Dirs = {"Internal storage\\DCIM", "Internal storage\\Music", "Card\\Ü"};
  return t;
}

// What python3's own ini reader makes of the file: one "section.key=value" line per entry.
QStringList ReadWithConfigParser(const QString& file) {
  // Python lowercases keys by default; optionxform=str keeps their case, without which
  // "Config.DeviceName" would never match. The raw parser leaves percent signs alone, so a
  // destination such as "/backup/%device%/%date%" is read as plain text. The byte order mark is
  // checked by hand because the utf-16 decoder swallows it.
  const QString script = "import configparser,sys\n"
                         "raw=open(sys.argv[1],'rb').read()\n"
                         "assert raw[:2]==b'\\xff\\xfe', 'no byte order mark'\n"
                         "c=configparser.RawConfigParser(); c.optionxform=str\n"
                         "c.read_string(raw.decode('utf-16'))\n"
                         "for s in c.sections():\n"
                         "  for k,v in c.items(s): print(f'{s}.{k}={v}')\n";
  // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that returns a
  // value. After a failure the caller still gets whatever lines were printed.
  const auto r = RunCommand("python3", {"-c", script, file});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  return QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
}

TEST(PkTask, SaveWritesUtf16TaskThatPythonReadsAndLoadReadsBack) {
  if (!HaveProgram("python3")) GTEST_SKIP() << "python3 missing";
  QTemporaryDir dir;
  const QString file = dir.filePath("T.dbj");
  QString error;
  ASSERT_TRUE(SampleTask().Save(file, error)) << error.toStdString();
  const QStringList lines = ReadWithConfigParser(file);
  // Folder keys count from zero with two digits, so three folders end at Dir02. The search is for
  // whole lines, not parts of them.
  for (const char* want : {"Unicode.Encoding=UTF-16LE", "Config.DeviceName=Phone", "Config.DirCount=3",
                           "Directories.Dir00=Internal storage\\DCIM", "Directories.Dir02=Card\\Ü",
                           "Config.NoCompTypes=jpg,mp4", "TimeSlot.DateFrom=2024-03-01",
                           "TimeSlot.DayTime=18:00", "FileFilter.FilterMode=1", "Config.CompressAsZip=1"})
    EXPECT_TRUE(lines.contains(QString::fromUtf8(want))) << want << "\n" << lines.join('\n').toStdString();

  // A fresh task, so matching values must come from the file or the defaults.
  TDeviceTask back;
  ASSERT_TRUE(back.Load(file, error));
  const TDeviceTask want = SampleTask();
  EXPECT_EQ(back.DeviceName, want.DeviceName);
  EXPECT_EQ(back.Destination, want.Destination);
  EXPECT_EQ(back.Dirs, want.Dirs);
  EXPECT_EQ(back.Overwrite, 2);
  EXPECT_TRUE(back.CompressAsZip);
  EXPECT_EQ(back.NoCompTypes, want.NoCompTypes);
  EXPECT_EQ(back.Filter, want.Filter);
  EXPECT_EQ(back.FilterMode, fmInclude);
  EXPECT_EQ(back.TimeSlot.Mode, tmSpan);
  EXPECT_EQ(back.TimeSlot.Dat1, want.TimeSlot.Dat1);
  EXPECT_EQ(back.TimeSlot.Dat2, want.TimeSlot.Dat2);
  // The time passes through hours-and-minutes text, so it gets a tolerance of 1e-9 day, less than
  // a tenth of a millisecond.
  EXPECT_NEAR(back.TimeSlot.DayTime, 0.75, 1e-9);
}

TEST(PkTask, PythonWrittenTaskLoadsWithFallbacks) {
  if (!HaveProgram("python3")) GTEST_SKIP() << "python3 missing";
  QTemporaryDir dir;
  const QString file = dir.filePath("P.dbj");
  // There is no Compress line, which is what makes CompressAsZip=1 load as false below.
  const QString text = "[Unicode]\nEncoding=UTF-16LE\n[Config]\nDeviceName=Cam\nDestination=/d\nDirCount=2\n"
                       "NoCompTypes=#\nCompressAsZip=1\n[FileFilter]\nFilter=*.*\n[TimeSlot]\nTimeMode=9\n"
                       "DateFrom=not a date\n[Directories]\nDir00=S\\A\nDir01=S\\B\n";
  // Python's utf-16 codec puts a byte order mark first, and the newline argument turns each \n
  // into \r\n. The text travels through standard input, so it needs no quoting in the script.
  const auto r = RunCommand("python3",
                            {"-c",
                             "import sys;open(sys.argv[1],'w',encoding='utf-16',newline='\\r\\n')"
                             ".write(sys.stdin.read())",
                             file},
                            text.toUtf8());
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  TDeviceTask task;
  QString error;
  ASSERT_TRUE(task.Load(file, error)) << error.toStdString();
  EXPECT_EQ(task.DeviceName, "Cam");
  EXPECT_EQ(task.Dirs, QStringList({"S\\A", "S\\B"}));
  EXPECT_TRUE(task.NoCompTypes.isEmpty()); // "#" is the empty list
  EXPECT_FALSE(task.CompressAsZip);        // only with Compress
  EXPECT_EQ(task.Filter, "*");             // "*.*" reads as match-all
  EXPECT_EQ(task.TimeSlot.Mode, tmAll);    // 9 is out of range, and a bad date also gives All
  EXPECT_FALSE(task.Load(dir.filePath("missing.dbj"), error));
}

// Every value of a task, for comparing two of them.
QStringList Values(const TDeviceTask& t) {
  // Seventeen significant digits are enough to tell any two doubles apart, so even the smallest
  // drift in a time or date shows up.
  return {t.DeviceName,
          t.Destination,
          QString::number(t.Overwrite),
          QString::number(t.ArchBit),
          QString::number(t.Compress),
          QString::number(t.CompressAsZip),
          u'[' + t.NoCompTypes.join(u'|') + u']',
          QString::number(t.Regular),
          QString::number(t.FilterMode),
          t.Filter,
          QString::number(t.TimeSlot.Mode),
          QString::number(t.TimeSlot.TmRef),
          QString::number(t.TimeSlot.Days),
          QString::number(t.TimeSlot.DayTime, 'g', 17),
          QString::number(t.TimeSlot.Dat1, 'g', 17),
          QString::number(t.TimeSlot.Dat2, 'g', 17),
          u'[' + t.Dirs.join(u'|') + u']'};
}

// A task file as another program may have written it loads, saves and loads again as the same task.
TEST(PkTask, WhatIsLoadedSavesAndReloadsToTheSameValues) {
  // Expected types are sorted, trimmed of blanks and control characters at their ends, and free of
  // repeats regardless of case, the first spelling winning: " JPG , jpg,Zip" gives JPG, Zip. A "#"
  // means the empty list unless real types stand beside it. When adding cases, note that a \x
  // escape takes every hex digit that follows, and that a literal converted to QByteArray ends at
  // its first NUL, hence the joined pieces in the NUL case.
  struct Case {
    const char* Name;
    QByteArray Config; // lines of [Config] besides the device name
    QByteArray More;   // further sections
    QStringList NoCompTypes;
  } cases[] = {
      {"types after a control character",
       "Compress=1\nNoCompTypes=zip,\x01mov,\x1Fogg",
       "",
       {"mov", "ogg", "zip"}},
      {"a type after a NUL", QByteArray("NoCompTypes=zip,") + '\0' + "mov", "", {"mov", "zip"}},
      {"control characters behind types", "NoCompTypes=mov\x02,zip\x1F", "", {"mov", "zip"}},
      {"a control character inside a type", "NoCompTypes=m\x01v,zip", "", {"m\x01v", "zip"}},
      {"empty entries", "NoCompTypes=,zip,, ,", "", {"zip"}},
      {"nothing but commas", "NoCompTypes=,,", "", {}},
      {"the empty-list sign with an empty entry", "NoCompTypes=#,", "", {}},
      {"the empty-list sign among types", "NoCompTypes=zip,#", "", {"#", "zip"}},
      {"repeats and blanks", "NoCompTypes= JPG , jpg,Zip", "", {"JPG", "Zip"}},
      {"a time with seconds", "", "[TimeSlot]\nTimeMode=4\nDayTime=6:30:45\n", DefaultNoCompTypes()},
      {"folders with gaps", "DirCount=3", "[Directories]\nDir00=\nDir01=S\\A\nDir02=S\\\x01X\n",
       DefaultNoCompTypes()},
      {"a regular filter of everything", "", "[FileFilter]\nRegular=1\nFilter=*.*\n", DefaultNoCompTypes()},
  };
  QTemporaryDir dir;
  const QString file = dir.filePath("P.dbj");
  const QString again = dir.filePath("again.dbj");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Config lines directly follow the device name to stay in [Config]; More must open its own
    // section. These bytes carry no byte order mark, unlike a saved file.
    test::WriteFileBytes(file, "[Config]\nDeviceName=Cam\n" + c.Config + "\n" + c.More);
    TDeviceTask loaded;
    TDeviceTask reloaded;
    QString error;
    ASSERT_TRUE(loaded.Load(file, error)) << error.toStdString();
    EXPECT_EQ(loaded.NoCompTypes, c.NoCompTypes);
    // Saving under a second name ensures the reload sees what Save wrote, not the original input.
    ASSERT_TRUE(loaded.Save(again, error)) << error.toStdString();
    ASSERT_TRUE(reloaded.Load(again, error)) << error.toStdString();
    // The first load may tidy the input, as with 6:30:45 or an empty folder entry; the check is
    // that a further save and load changes nothing more.
    EXPECT_EQ(Values(reloaded), Values(loaded));
  }
}

TEST(PkTask, EditStatusCountsChangesOnlyWithATaskAndAFailedSaveStaysChanged) {
  QTemporaryDir dir;
  TTaskState state;
  state.SetEditStatus(esChanged);
  EXPECT_EQ(state.EditStatus(), esNew); // no task yet: nothing to save to
  QString error;
  const QString file = dir.filePath("T.dbj");
  ASSERT_TRUE(state.Save(file, SampleTask(), error));
  EXPECT_EQ(state.EditStatus(), esSaved);
  state.SetEditStatus(esChanged);
  EXPECT_EQ(state.EditStatus(), esChanged);
  ASSERT_TRUE(QDir(dir.path()).mkdir("blocked.dbj")); // a folder cannot be written as a file
  EXPECT_FALSE(state.Save(dir.filePath("blocked.dbj"), SampleTask(), error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(state.EditStatus(), esChanged);
  // The name still points to the last file saved successfully, not to the blocked path.
  EXPECT_EQ(state.TaskName(), file);
}

TEST(PkTask, TimeSlotRulesCompareLocalTimesInWholeSeconds) {
  const QDate today(2024, 3, 10);
  const TDateTime d = DateToDateTime(today);
  TTimePeriod p = TTimePeriod::Defaults(today);
  // With both bounds on 5 March the span covers that whole day: 0.9999 is about 23:59:51 and
  // passes, while a full day later is already outside.
  p.Dat1 = p.Dat2 = DateToDateTime(QDate(2024, 3, 5));
  struct Case {
    TTimeMode mode;
    TDateTime x;
    bool accepted;
  };
  const TDateTime day5 = p.Dat1;
  // The last rows rest on the defaults for 10 March. Today starts by 6:00 (0.25) but after 5:45:36
  // (0.24). Seven days back divides the last days from the previous ones: d - 7.5 fails the former
  // and passes the latter, and d - 7 itself is no longer previous. The 1e-7 day in the span row is
  // about 9 milliseconds.
  const Case cases[] = {
      {tmAll, 0, true},
      {tmSpan, day5, true},
      {tmSpan, day5 + 0.9999, true},
      {tmSpan, day5 + 1, false},
      {tmSpan, day5 - 1e-7, true}, // within a second of the bound counts as the bound
      {tmNewer, day5 - 0.5, false},
      {tmOlder, day5, false},
      {tmToday, d + 0.25, true},
      {tmToday, d + 0.24, false},
      {tmLastDays, d - 7 + 0.01, true},
      {tmLastDays, d - 7.5, false},
      {tmPrevDays, d - 7.5, true},
      {tmPrevDays, d - 7, false},
      {tmUpdate, d, false},
  };
  for (const Case& c : cases) {
    p.Mode = c.mode;
    // The date is passed in, so the results don't depend on the day the test runs.
    EXPECT_EQ(p.Accepts(c.x, today), c.accepted) << int(c.mode) << " " << c.x;
  }
}

} // namespace
} // namespace sv
