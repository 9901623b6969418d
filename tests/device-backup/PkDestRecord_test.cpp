// The record a backup run keeps in a destination folder: what it writes it reads back exactly, and a file
// that is no such record, or no plain file, is told and read as none.

#include "device-backup/PkDestRecord.h"
#include "platform/FileNameCodec.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace sv {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;

TEST(PkDestRecord, WhatIsWrittenIsReadBackExactly) {
  QTemporaryDir tmp;
  TDestRecord record;
  // Names that would break a line or a field, and one that is no valid UTF-8, by its bytes.
  const QString raw = DecodeFileName("caf\xE9.jpg");
  record.Names = {{"a_b (2).txt", "a:b.txt", ""},
                  {"tab_ (2).txt.gz", "tab\t\n\\x41.txt", ".gz"},
                  {"caf\xEF\xBF\xBD (2).jpg", raw, ""}};
  record.Times = {{"z.txt", {1, 2, 3}}, {"a.txt", {133540416000, 18446744073709551615ull, -5}}};
  ASSERT_EQ(WriteDestRecord(tmp.path(), record), 0);
  const QString file = tmp.path() + "/.portakeep-record";
  EXPECT_EQ(test::FileMode(file), 0600);
  const QByteArray bytes = ReadFileBytes(file);
  // One line each, readable where the names are plain.
  EXPECT_TRUE(bytes.startsWith("Portakeep record 1\nname\ta_b (2).txt\ta:b.txt\t\n")) << bytes.toStdString();
  EXPECT_TRUE(bytes.contains("\ttab\\x09\\x0a\\x5cx41.txt\t")) << bytes.toStdString();
  EXPECT_TRUE(bytes.contains("\tcaf\xE9.jpg\t\n")) << bytes.toStdString();
  EXPECT_LT(bytes.indexOf("time\ta.txt"), bytes.indexOf("time\tz.txt")); // the same record, the same bytes

  QByteArray read;
  QString problem = "not cleared";
  const TDestRecord back = LoadDestRecord(tmp.path(), read, problem);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(read, bytes);
  EXPECT_EQ(back.Names, record.Names);
  EXPECT_EQ(back.Times, record.Times);

  // An empty record leaves no file behind; a missing one is an empty record and no problem.
  ASSERT_EQ(WriteDestRecord(tmp.path(), {}), 0);
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_TRUE(LoadDestRecord(tmp.path(), read, problem).IsEmpty());
  EXPECT_EQ(problem, "");
  EXPECT_EQ(WriteDestRecord(tmp.path(), {}), 0);
}

TEST(PkDestRecord, WhatIsNoRecordIsToldAndReadAsNone) {
  const struct {
    QByteArray data;
    const char* problem;
  } cases[] = {
      {"", "it is not a record of this program, or it is cut off"},
      {"Portakeep record 2\n", "it is not a record of this program, or it is cut off"},
      {"Portakeep record 1\nname\ta\tb\t", "it is not a record of this program, or it is cut off"},
      {"Portakeep record 1\nname\ta\tb\n", "line 2 is not one of its lines"},
      {"Portakeep record 1\nname\t\tb\t\n", "line 2 is not one of its lines"},
      {"Portakeep record 1\nname\ta\tb\t\nname\ta\\xZZ\tb\t\n", "line 3 is not one of its lines"},
      {"Portakeep record 1\nname\ta\\x4\tb\t\n", "line 2 is not one of its lines"},
      {"Portakeep record 1\ntime\ta\t1\t2\n", "line 2 is not one of its lines"},
      {"Portakeep record 1\ntime\ta\t1\t-2\t3\n", "line 2 is not one of its lines"},
      {"Portakeep record 1\ntime\ta\tsoon\t2\t3\n", "line 2 is not one of its lines"},
      {"Portakeep record 1\n\n", "line 2 is not one of its lines"},
      {"Portakeep record 1\nkept\ta\tb\t\n", "line 2 is not one of its lines"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.toStdString());
    TDestRecord record;
    record.Names = {{"stale", "stale", ""}};
    QString problem;
    EXPECT_FALSE(TDestRecord::Parse(c.data, record, problem));
    EXPECT_EQ(problem.toStdString(), c.problem);
    EXPECT_TRUE(record.IsEmpty());
  }

  QTemporaryDir tmp;
  const QString file = tmp.path() + "/.portakeep-record";
  QByteArray read;
  QString problem;
  // A link in the record's place is not followed, even to a good record.
  TDestRecord good;
  good.Names = {{"x (2)", "x", ""}};
  WriteFileBytes(tmp.path() + "/elsewhere", good.Save());
  ASSERT_TRUE(QFile::link(tmp.path() + "/elsewhere", file));
  EXPECT_TRUE(LoadDestRecord(tmp.path(), read, problem).IsEmpty());
  EXPECT_EQ(problem, "it is no plain file of at most 32 MB");
  QFile::remove(file);
  // A file larger than any record is not read at all.
  QFile big(file);
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  big.write(good.Save());
  ASSERT_TRUE(big.resize(33 * 1024 * 1024));
  big.close();
  EXPECT_TRUE(LoadDestRecord(tmp.path(), read, problem).IsEmpty());
  EXPECT_EQ(problem, "it is no plain file of at most 32 MB");
  EXPECT_TRUE(read.isEmpty());
}

} // namespace
} // namespace sv
