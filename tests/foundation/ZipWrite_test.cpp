#include "foundation/ZipWrite.h"

#include "foundation/FileUtils.h"
#include "platform/WinError.h"
#include "tests/foundation/ZipTestData.h"
#include "tests/support/SourceChanges.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <thread>
#include <vector>

namespace sv {
namespace {

using test::RandomBytes;
using test::TextBytes;

using test::HaveProgram;
using test::ReadFileBytes;
using test::RunCommand;
using test::WriteFileBytes;

QString Sha(const QByteArray& data) {
  return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// Alters one byte of a written archive.
void FlipByte(const QString& zip, qint64 offset) {
  QFile f(zip);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  f.seek(offset);
  const char c = f.read(1)[0];
  f.seek(offset);
  f.write(QByteArray(1, static_cast<char>(c ^ 0x55)));
}

bool PeersPresent() {
  return HaveProgram("7z") && HaveProgram("bsdtar") && HaveProgram("unzip") && HaveProgram("python3") &&
         HaveProgram("zip");
}

class ZipWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    src = dir.filePath("src");
    QDir().mkpath(src);
  }
  QString Put(const QString& rel, const QByteArray& data) {
    const QString path = src + "/" + rel;
    QDir().mkpath(QFileInfo(path).absolutePath());
    WriteFileBytes(path, data);
    files[rel] = data;
    return path;
  }
  QString MkDir(const QString& rel) {
    QDir().mkpath(src + "/" + rel);
    return src + "/" + rel;
  }
  QJsonObject PythonRead(const QString& zip) {
    const auto r = RunCommand("python3", {test::PeersDir() + "/zip_peer.py", zip});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return QJsonDocument::fromJson(r.out).object();
  }
  void Expect7zOk(const QString& zip) {
    const auto r = RunCommand("7z", {"t", zip});
    EXPECT_EQ(r.exitCode, 0) << r.out.constData();
    EXPECT_TRUE(r.out.contains("Everything is Ok")) << r.out.constData();
  }
  void ExpectUnzipOk(const QString& zip) {
    const auto r = RunCommand("unzip", {"-t", zip});
    EXPECT_EQ(r.exitCode, 0) << r.out.constData() << r.err.constData();
  }
  // bsdtar extracts the same bytes and the same folders, under the names as they are, with no option.
  void ExpectBsdtarTree(const QString& zip, const QStringList& folders) {
    const QString out = dir.filePath("bsdtar-" + QFileInfo(zip).completeBaseName());
    QDir().mkpath(out);
    const auto r = RunCommand("bsdtar", {"-xf", zip, "-C", out});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    for (const auto& [rel, data] : files)
      EXPECT_EQ(ReadFileBytes(out + "/" + rel), data) << rel.toStdString();
    for (const QString& folder : folders)
      EXPECT_TRUE(QFileInfo(out + "/" + folder).isDir()) << folder.toStdString();
  }

  QTemporaryDir dir;
  QString src;
  std::map<QString, QByteArray> files;
};

// One archive with every kind of plain entry, read by all four peers.
TEST_F(ZipWriteTest, PlainEntriesAreReadByEveryPeer) {
  if (!PeersPresent()) GTEST_SKIP() << "zip peers missing";
  const QString stored = Put("stored.bin", RandomBytes(100000, 1));
  const QString text = Put("text.txt", TextBytes(300000));
  const QString empty = Put("empty.txt", {});
  const QString sub = MkDir("sub");
  const QString deeper = MkDir("sub/deeper");
  const QString note = Put("sub/deeper/note.txt", TextBytes(5000));
  const QString hollow = MkDir("sub/hollow");
  const QString cp437 = Put(QString::fromUtf8("Straße.txt"), TextBytes(100));
  const QString euro = Put(QString::fromUtf8("Ärger€.txt"), TextBytes(200));
  const QString acute = Put(QString::fromUtf8("Málaga.txt"), TextBytes(300));

  const QString zip = dir.filePath("plain.zip");
  {
    TZipWrite writer(zip, src);
    writer.AddFile(stored, false);
    int ratio = 0;
    writer.AddFile(text, ratio, true);
    EXPECT_GT(ratio, 0);
    EXPECT_LT(ratio, 1000);
    writer.AddFile(empty, true);
    writer.AddDir(sub);
    writer.AddDir(deeper);
    writer.AddFile(note, true);
    writer.AddDir(hollow);
    writer.AddFile(cp437, true);
    writer.AddFile(euro, true);
    writer.AddFile(acute, true);
    writer.WriteDirectory();
    writer.Verify();
  }
  Expect7zOk(zip);
  ExpectUnzipOk(zip);
  ExpectBsdtarTree(zip, {"sub", "sub/deeper", "sub/hollow"});

  const QJsonObject py = PythonRead(zip);
  EXPECT_TRUE(py["bad"].isNull());
  std::map<QString, QJsonObject> byName;
  for (const auto& v : py["entries"].toArray())
    byName[v.toObject()["name"].toString()] = v.toObject();
  ASSERT_EQ(byName.size(), 10u);
  for (const auto& [rel, data] : files) {
    ASSERT_TRUE(byName.count(rel)) << rel.toStdString();
    EXPECT_EQ(byName[rel]["sha"].toString(), Sha(data)) << rel.toStdString();
  }
  EXPECT_EQ(byName["stored.bin"]["method"].toInt(), 0);
  EXPECT_EQ(byName["text.txt"]["method"].toInt(), 8);
  EXPECT_EQ(byName["empty.txt"]["method"].toInt(), 0); // nothing to deflate
  EXPECT_FALSE(byName["empty.txt"]["dir"].toBool());
  for (const char* folder : {"sub/", "sub/deeper/", "sub/hollow/"})
    EXPECT_TRUE(byName[folder]["dir"].toBool());
  // ASCII names as they are, every other name in UTF-8 with the flag.
  EXPECT_FALSE(byName["text.txt"]["utf8"].toBool());
  EXPECT_TRUE(byName[QString::fromUtf8("Straße.txt")]["utf8"].toBool());
  EXPECT_TRUE(byName[QString::fromUtf8("Ärger€.txt")]["utf8"].toBool());
  EXPECT_TRUE(byName[QString::fromUtf8("Málaga.txt")]["utf8"].toBool());
}

TEST(ZipNames, AsciiAsItIsEverythingElseInUtf8) {
  struct Case {
    const char* name;
    QByteArray stored;
    bool utf8;
  };
  const Case cases[] = {
      {"plain/a.txt", "plain/a.txt", false},
      {"Straße.txt", QByteArray("Straße.txt"), true}, // no longer in a code page Linux does not have
      {"Ärger€.txt", QByteArray("Ärger€.txt"), true},
      {"日本語/ファイル.txt", QByteArray("日本語/ファイル.txt"), true},
      {"x\u00A0y", QByteArray("x\u00A0y"), true},
  };
  for (const Case& c : cases) {
    std::uint16_t flags = 0;
    EXPECT_EQ(ZipEntryName(QString::fromUtf8(c.name), flags), c.stored) << c.name;
    EXPECT_EQ((flags & zfUtf8Name) != 0, c.utf8) << c.name;
  }
}

TEST_F(ZipWriteTest, EmptyArchiveIsOnlyTheEndRecord) {
  const QString zip = dir.filePath("empty.zip");
  {
    TZipWrite writer(zip, src);
    EXPECT_TRUE(writer.IsEmpty());
    writer.WriteDirectory();
  }
  const QByteArray bytes = ReadFileBytes(zip);
  EXPECT_EQ(bytes, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
}

// A stored file of 250,000 bytes in segments of 100,000 gives .z01, .z02 and the .zip; a deflated file and a
// folder follow. 7z reads the set; after zip -s 0 joins it, unzip and python read it too.
TEST_F(ZipWriteTest, SplitArchiveIsReadAsOneSet) {
  if (!PeersPresent()) GTEST_SKIP() << "zip peers missing";
  const QString big = Put("big.bin", RandomBytes(250000, 2));
  const QString text = Put("docs/text.txt", TextBytes(50000));
  const QString docs = MkDir("docs");
  const QString zip = dir.filePath("split.zip");
  {
    TZipWrite writer(zip, src, 100000);
    writer.AddFile(big, false);
    EXPECT_EQ(writer.NumberOfSegments(), 2);
    writer.AddDir(docs);
    writer.AddFile(text, true);
    writer.WriteDirectory();
    writer.Verify();
  }
  const QByteArray first = ReadFileBytes(dir.filePath("split.z01"));
  EXPECT_EQ(first.size(), 100000);
  EXPECT_TRUE(first.startsWith(QByteArray("PK\x07\x08PK\x03\x04", 8)));
  EXPECT_EQ(QFileInfo(dir.filePath("split.z02")).size(), 100000);
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("split.z03")));
  const QByteArray last = ReadFileBytes(zip);
  // The end record names segment 2 as this one and as the directory's.
  const QByteArray end = last.right(22);
  EXPECT_EQ(end.mid(4, 2), QByteArray("\x02\x00", 2));
  EXPECT_EQ(end.mid(6, 2), QByteArray("\x02\x00", 2));

  const auto t = RunCommand("7z", {"t", zip});
  EXPECT_TRUE(t.out.contains("Everything is Ok")) << t.out.constData();
  EXPECT_TRUE(t.out.contains("Volumes = 3")) << t.out.constData();
  const QString joined = dir.filePath("joined.zip");
  const auto j = RunCommand("zip", {"-s", "0", zip, "--out", joined});
  ASSERT_EQ(j.exitCode, 0) << j.out.constData() << j.err.constData();
  ExpectUnzipOk(joined);
  ExpectBsdtarTree(joined, {"docs"});
  EXPECT_TRUE(PythonRead(joined)["bad"].isNull());
}

TEST_F(ZipWriteTest, DeleteAndRenameTakeEverySegment) {
  const QString big = Put("big.bin", RandomBytes(250000, 3));
  const QString zip = dir.filePath("set.zip");
  {
    TZipWrite writer(zip, src, 60000);
    writer.AddFile(big, false);
    writer.WriteDirectory();
    writer.RenameZipFile(dir.filePath("moved.zip"));
  }
  for (const char* name : {"moved.z01", "moved.z02", "moved.z03", "moved.z04", "moved.zip"})
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(name))) << name;
  EXPECT_FALSE(QFileInfo::exists(zip));
  {
    TZipWrite writer(zip, src, 60000);
    writer.AddFile(big, false);
    writer.WriteDirectory();
    writer.DeleteZipFile();
  }
  for (const char* name : {"set.z01", "set.z02", "set.z03", "set.z04", "set.zip"})
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(name))) << name;
}

// More than 65,535 entries need the Zip64 end records.
TEST_F(ZipWriteTest, ManyEntriesUseZip64EndRecords) {
  if (!PeersPresent()) GTEST_SKIP() << "zip peers missing";
  const QString zip = dir.filePath("many.zip");
  constexpr int kEntries = 65600;
  {
    TZipWrite writer(zip, src);
    for (int i = 0; i < kEntries; ++i)
      writer.AddStream(std::make_unique<TMemoryStream>(QByteArray::number(i)), QString("e/%1.txt").arg(i),
                       false);
    writer.WriteDirectory();
  }
  const QByteArray bytes = ReadFileBytes(zip);
  EXPECT_EQ(bytes.right(22 + 20).left(4), QByteArray("PK\x06\x07", 4));
  Expect7zOk(zip);
  ExpectUnzipOk(zip);
  EXPECT_EQ(PythonRead(zip)["count"].toInt(), kEntries);
  const auto b = RunCommand("bsdtar", {"-tf", zip});
  EXPECT_EQ(b.exitCode, 0);
  EXPECT_EQ(b.out.count('\n'), kEntries);
}

// Every mask of the filter adds its files; folders and anything that is no regular file (a named pipe would
// block the reading of its entry for good) are left out.
TEST_F(ZipWriteTest, AddFilesTakesTheRegularFilesOfEveryMask) {
  Put("a.txt", TextBytes(100));
  Put("b.log", TextBytes(200));
  Put("c.dat", TextBytes(300));
  MkDir("folder.txt");
  const QByteArray pipe = QFile::encodeName(src + "/pipe.log");
  ASSERT_EQ(::mkfifo(pipe.constData(), 0644), 0);
  // Should the pipe be opened after all, a writer lets the reading end, so that the test fails rather than
  // hanging.
  std::atomic<bool> done{false};
  std::thread unblock([&] {
    for (int i = 0; i < 500 && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (const int fd = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
  });
  const QString zip = dir.filePath("files.zip");
  TZipWrite writer(zip, src);
  int count = 0;
  QStringList errors;
  writer.AddFiles(src, "*.txt;*.log", "in", count, &errors);
  done = true;
  unblock.join();
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(errors.isEmpty()) << errors.join(" | ").toStdString();
  ASSERT_EQ(writer.Directory().size(), 2u);
  EXPECT_EQ(writer.Directory()[0].first, "in/a.txt");
  EXPECT_EQ(writer.Directory()[1].first, "in/b.log");
}

// A file whose name is no valid UTF-8 (from an old 8-bit system) is found by its mask, read under its own
// bytes and stored under them, so that readers see one distinct name and its data.
TEST_F(ZipWriteTest, NamesThatAreNotUtf8AreFoundReadAndStoredAsTheirBytes) {
  const QByteArray data = TextBytes(500);
  const QByteArray native = QFile::encodeName(src) + "/\xe9t\xe9.TXT";
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, data.constData(), data.size()), data.size());
  ::close(fd);
  const QString zip = dir.filePath("bytes.zip");
  {
    TZipWrite writer(zip, src);
    int count = 0;
    QStringList errors;
    writer.AddFiles(src, "*.txt", "in", count, &errors);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(" | ").toStdString();
    writer.WriteDirectory();
  }
  ::unlink(native.constData()); // the temporary folder's clean-up goes by text names
  const QJsonObject read = PythonRead(zip);
  ASSERT_EQ(read["count"].toInt(), 1);
  const QJsonObject entry = read["entries"].toArray()[0].toObject();
  // Without the UTF-8 flag a reader takes the bytes as code page 437: E9 is the letter theta there.
  EXPECT_EQ(entry["name"].toString(), QString::fromUtf8("in/\u0398t\u0398.TXT"));
  EXPECT_FALSE(entry["utf8"].toBool());
  EXPECT_EQ(entry["sha"].toString(),
            QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()));
  EXPECT_EQ(RunCommand("7z", {"t", zip}).exitCode, 0);
}

// Only a folder entry is taken back, never an empty file.
TEST_F(ZipWriteTest, RemLastDirRemovesOnlyAFolder) {
  const QString empty = Put("empty.txt", {});
  const QString folder = MkDir("folder");
  const QString zip = dir.filePath("rem.zip");
  TZipWrite writer(zip, src);
  writer.AddFile(empty, true);
  const qint64 afterFile = writer.FilePosition();
  EXPECT_EQ(writer.RemLastDir(), QString());
  EXPECT_EQ(writer.Directory().size(), 1u);
  writer.AddDir(folder);
  EXPECT_EQ(writer.RemLastDir(), QString("folder/"));
  EXPECT_EQ(writer.Directory().size(), 1u);
  EXPECT_EQ(writer.FilePosition(), afterFile);
  EXPECT_EQ(QFileInfo(zip).size(), afterFile);
}

TEST_F(ZipWriteTest, VerifyFindsAlteredData) {
  const QString text = Put("text.txt", TextBytes(20000));
  const QString stored = Put("stored.bin", RandomBytes(20000, 4));
  for (const bool compress : {true, false}) {
    const QString zip = dir.filePath(compress ? "alter-d.zip" : "alter-s.zip");
    TZipWrite writer(zip, src);
    writer.AddFile(compress ? text : stored, compress);
    writer.WriteDirectory();
    FlipByte(zip, 30 + 8 + 100);
    try {
      writer.Verify();
      ADD_FAILURE() << "no error";
    } catch (const EZipError& e) {
      EXPECT_EQ(e.ZipError(), 0x410C);
      EXPECT_EQ(e.Message(), QString("Error verifying \"%1\"").arg(compress ? "text.txt" : "stored.bin"));
    }
  }
}

TEST_F(ZipWriteTest, AddingErrorsCarryTheConditionAndKeepTheArchive) {
  const QString zip = dir.filePath("err.zip");
  const QString good = Put("good.txt", TextBytes(1000));
  TZipWrite writer(zip, src);
  writer.AddFile(good, true);
  const qint64 end = writer.FilePosition();
  try {
    writer.AddFile(src + "/missing.txt", true);
    ADD_FAILURE() << "no error";
  } catch (const EZipError& e) {
    EXPECT_EQ(e.ZipError(), 0x410E);
    EXPECT_EQ(e.Message(), QString("Error adding file to \"%1\"").arg(zip));
  }
  writer.Cancel();
  try {
    writer.AddFile(good, "again.txt", true);
    ADD_FAILURE() << "no error";
  } catch (const EZipError& e) {
    EXPECT_EQ(e.ZipError(), 0x4180);
  }
  EXPECT_FALSE(writer.ErrorFlag());
  EXPECT_EQ(writer.FilePosition(), end);
  EXPECT_EQ(writer.Directory().size(), 1u);
}

// A full disk while an entry is written: the error of a failed archive write, the flag that tells it, and an
// archive cut back to its last whole entry, which is still complete once the directory is written. The same
// whether the data are stored, deflated or encrypted (where the failure comes through the encryption).
TEST_F(ZipWriteTest, FullDiskCutsBackToTheLastWholeEntry) {
  const QString small = Put("small.txt", TextBytes(3000));
  const QString large = Put("large.bin", RandomBytes(3 << 20, 5));
  for (const char* kind : {"stored", "deflated", "encrypted"}) {
    SCOPED_TRACE(kind);
    const QString zip = dir.filePath(QString("full-%1.zip").arg(kind));
    const bool encrypted = QByteArray(kind) == "encrypted";
    TZipWrite writer(zip, src, encrypted ? "pw" : "", 1);
    writer.AddFile(small, true);
    const qint64 end = writer.FilePosition();

    // The file size limit stands in for a full disk: writes beyond it fail with EFBIG.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    limited.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    int code = 0;
    try {
      writer.AddFile(large, QByteArray(kind) != "stored");
    } catch (const EZipError& e) {
      code = e.ZipError();
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(code, 0x4107);
    EXPECT_TRUE(writer.ErrorFlag());
    EXPECT_EQ(writer.FilePosition(), end);
    EXPECT_EQ(writer.Directory().size(), 1u);
    writer.WriteDirectory();
    writer.Verify();
    if (HaveProgram("7z")) {
      const auto r = RunCommand("7z", {"t", "-ppw", zip});
      EXPECT_TRUE(r.out.contains("Everything is Ok")) << r.out.constData();
    }
  }
}

// A segment copy that comes short (here the stored source shrinks between its CRC pass and the copy into the
// segments) is an error, and the archive is cut back; it never gives a corrupt set reported as success.
TEST_F(ZipWriteTest, ShortSegmentCopyFailsTheEntry) {
  const QString first = Put("first.txt", TextBytes(2000));
  const QString shrinking = Put("shrinking.bin", RandomBytes(150000, 8));
  const QString zip = dir.filePath("short.zip");
  TZipWrite writer(zip, src, 100000);
  writer.AddFile(first, true);
  const qint64 end = writer.FilePosition();
  std::vector<TFileAction> announced;
  writer.SetOnProgress([&](TFileAction action, qint64 count, bool) {
    if (count >= 0) return;
    announced.push_back(action);
    if (action == acZipCopy) QFile::resize(shrinking, 120000);
  });
  try {
    writer.AddFile(shrinking, false);
    ADD_FAILURE() << "no error";
  } catch (const EZipError& e) {
    EXPECT_EQ(e.ZipError(), 0x4104);
  }
  EXPECT_FALSE(writer.ErrorFlag()); // the source was at fault, not the archive
  EXPECT_EQ(writer.NumberOfSegments(), 1);
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("short.z02")));
  EXPECT_EQ(writer.FilePosition(), end);
  EXPECT_EQ(QFileInfo(zip).size(), end);
  EXPECT_EQ(announced, (std::vector<TFileAction>{acPrepare, acZipCopy, acSegmentCopy}));
  writer.SetOnProgress({});
  writer.WriteDirectory();
  writer.Verify();
}

// A segment that cannot be started (here a folder holds the segment's name) fails the entry with 31, and the
// archive goes on from its last whole entry: its directory can still be written and the set read.
TEST_F(ZipWriteTest, SegmentThatCannotBeStartedKeepsTheArchive) {
  const QString first = Put("first.txt", TextBytes(2000));
  const QString big = Put("big.bin", RandomBytes(150000, 9));
  const QString zip = dir.filePath("blocked.zip");
  QDir().mkpath(dir.filePath("blocked.z01/inside"));
  TZipWrite writer(zip, src, 100000);
  writer.AddFile(first, true);
  const qint64 end = writer.FilePosition();
  try {
    writer.AddFile(big, false);
    ADD_FAILURE() << "no error";
  } catch (const EZipError& e) {
    EXPECT_EQ(e.ZipError(), 0x411F);
  }
  EXPECT_EQ(writer.NumberOfSegments(), 1);
  EXPECT_EQ(QFileInfo(zip).size(), end);
  EXPECT_EQ(writer.FilePosition(), end);
  writer.WriteDirectory();
  writer.Verify();
  if (HaveProgram("7z")) Expect7zOk(zip);
}

// Suspend, Resume and Cancel reach the member thread while an entry is written (the writer waits for it with
// the message loop running); the time-out question can end the wait. A stopped entry leaves the archive as
// it was, and after Cancel every further entry is refused.
TEST_F(ZipWriteTest, RunningEntryCanBePausedCancelledOrTimedOut) {
  const QString text = Put("text.txt", TextBytes(4 << 20));
  const QString zip = dir.filePath("pause.zip");
  {
    TZipWrite writer(zip, src, QString(), 0, 65536);
    bool paused = false;
    bool resumed = false;
    int whilePaused = 0;
    writer.SetOnProgress([&](TFileAction action, qint64 count, bool) {
      if (action != acCompress || count <= 0) return;
      if (paused) {
        whilePaused += resumed ? 0 : 1;
        return;
      }
      paused = true;
      writer.Suspend();
      QTimer::singleShot(50, [&] {
        resumed = true;
        writer.Resume();
      });
    });
    writer.AddFile(text, true);
    EXPECT_TRUE(resumed);
    EXPECT_EQ(whilePaused, 0);
    writer.WriteDirectory();
    writer.Verify();
  }
  {
    TZipWrite writer(zip, src, QString(), 0, 65536);
    int reports = 0;
    writer.SetOnProgress([&](TFileAction, qint64 count, bool) {
      if (count > 0 && ++reports == 2) writer.Cancel();
    });
    try {
      writer.AddFile(text, true);
      ADD_FAILURE() << "no error";
    } catch (const EZipError& e) {
      EXPECT_EQ(e.ZipError(), 0x4180);
    }
    EXPECT_LT(reports, 10); // stopped after the current block, not at the end of the file
    EXPECT_EQ(writer.FilePosition(), 0);
    EXPECT_TRUE(writer.IsEmpty());
  }
  {
    TZipWrite writer(zip, src, QString(), 0, 65536);
    writer.SetOnProgress([&](TFileAction, qint64 count, bool) {
      if (count > 0) writer.Suspend(); // and never resumed: only the time-out question ends the wait
    });
    int asked = 0;
    writer.SetOnTimeout([&] { return ++asked == 5; });
    try {
      writer.AddFile(text, true);
      ADD_FAILURE() << "no error";
    } catch (const EZipError& e) {
      EXPECT_EQ(e.ZipError(), 0x4180);
    }
    EXPECT_EQ(asked, 5);
    EXPECT_EQ(writer.FilePosition(), 0);
  }
}

// WinZip AES entries of key modes 1 and 3: AE-2 (no CRC) below 20 bytes, AE-1 from 20 bytes, an empty file
// as salt, verifier and code only. 7z tests them with the password; bsdtar extracts the same bytes.
TEST_F(ZipWriteTest, AesEntriesAreReadWithThePassword) {
  if (!PeersPresent()) GTEST_SKIP() << "zip peers missing";
  const QString password = QString::fromUtf8("pässwort 1");
  for (const int mode : {1, 3}) {
    for (const bool encNames : {false, true}) {
      files.clear();
      const QString tag = QString("m%1%2").arg(mode).arg(encNames ? "n" : "");
      const QString base = src + "/" + tag;
      QStringList sources;
      for (const qint64 size : {0, 19, 20, 1 << 20})
        sources << Put(tag + QString("/f%1.bin").arg(size),
                       size == (1 << 20) ? TextBytes(size) + RandomBytes(1000, 7) : RandomBytes(size, 6));
      const QString folder = MkDir(tag + "/folder");
      const QString zip = dir.filePath(tag + ".zip");
      {
        TZipWrite writer(zip, base, password, mode);
        writer.SetEncryptNames(encNames);
        for (const QString& source : sources)
          writer.AddFile(source, true);
        writer.AddDir(folder);
        writer.WriteDirectory();
        writer.Verify();
      }
      const auto t = RunCommand("7z", {"t", "-p" + password, zip});
      EXPECT_TRUE(t.out.contains("Everything is Ok")) << tag.toStdString() << t.out.constData();

      // Headers as python's zipfile sees them: method 99, AE-2 without CRC, AE-1 with it.
      const auto py =
          RunCommand("python3", {"-c",
                                 "import sys,zipfile\n"
                                 "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                                 "  print(i.filename, i.compress_type, i.CRC, i.flag_bits, i.file_size)",
                                 zip});
      ASSERT_EQ(py.exitCode, 0) << py.err.constData();
      const QList<QByteArray> lines = py.out.trimmed().split('\n');
      ASSERT_EQ(lines.size(), 5);
      for (int i = 0; i < 4; ++i) {
        const QList<QByteArray> f = lines[i].split(' ');
        EXPECT_EQ(f[1], "99");
        const qint64 size = f[4].toLongLong();
        EXPECT_EQ(f[2] == "0", size < 20) << lines[i].constData();
        EXPECT_EQ((f[3].toInt() & 0x100) != 0, encNames);
        if (encNames) {
          EXPECT_EQ(f[0], QByteArray::number(i + 1).rightJustified(8, '0'));
        }
      }
      if (!encNames) {
        const QString out = dir.filePath("x-" + tag);
        QDir().mkpath(out);
        const auto b = RunCommand("bsdtar", {"--passphrase", password, "-xf", zip, "-C", out});
        EXPECT_EQ(b.exitCode, 0) << b.err.constData();
        for (const auto& [rel, data] : files)
          EXPECT_EQ(ReadFileBytes(out + "/" + QFileInfo(rel).fileName()), data) << rel.toStdString();
        EXPECT_TRUE(QFileInfo(out + "/folder").isDir());
      }
    }
  }
}

// Entries larger than one block are deflated on several threads, plain and under AES: 7z (with the password),
// unzip (plain) and bsdtar read back the exact bytes at the edges of the first cut and for a large entry
// (1 GiB with SV_TEST_PARALLEL_1GIB=1); the writer's own verification passes.
TEST_F(ZipWriteTest, EntriesDeflatedOnSeveralThreadsReadBackExactly) {
  if (!PeersPresent()) GTEST_SKIP() << "zip peers missing";
  constexpr qint64 kBlock = 131072;
  std::vector<qint64> sizes{0, kBlock, kBlock + 1, 50 * kBlock + 3};
  const bool huge = qEnvironmentVariableIntValue("SV_TEST_PARALLEL_1GIB") == 1;
  if (huge) sizes.push_back(qint64(1) << 30);
  QStringList sources;
  for (const qint64 size : sizes) {
    QByteArray data;
    for (unsigned seed = 1; data.size() < std::min<qint64>(size, 64 << 20); ++seed)
      data += seed % 2 ? TextBytes(300000) : RandomBytes(200000, seed);
    data.truncate(std::min<qint64>(size, 64 << 20));
    if (size > data.size()) {
      // The large entry repeats its 64 MiB, which the test keeps once in memory.
      const QString path = src + QString("/m%1.bin").arg(size);
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      for (qint64 at = 0; at < size; at += data.size())
        ASSERT_EQ(f.write(data.left(size - at)), std::min<qint64>(data.size(), size - at));
      sources << path;
    } else {
      sources << Put(QString("m%1.bin").arg(size), data);
    }
  }
  for (const QString& password : {QString(), QStringLiteral("pw of the test")}) {
    SCOPED_TRACE(password.toStdString());
    const QString zip = dir.filePath(password.isEmpty() ? "parallel.zip" : "parallel-aes.zip");
    {
      TZipWrite writer(zip, src, password, password.isEmpty() ? 0 : 3);
      for (const QString& source : sources)
        writer.AddFile(source, true);
      writer.WriteDirectory();
      writer.Verify();
    }
    const auto t =
        RunCommand("7z", password.isEmpty() ? QStringList{"t", zip} : QStringList{"t", "-p" + password, zip},
                   {}, 1200000);
    EXPECT_TRUE(t.out.contains("Everything is Ok")) << t.out.constData();
    if (password.isEmpty()) {
      const auto u = RunCommand("unzip", {"-t", zip}, {}, 1200000);
      EXPECT_EQ(u.exitCode, 0) << u.out.constData() << u.err.constData();
    }
    const QString out = dir.filePath(password.isEmpty() ? "x-parallel" : "x-parallel-aes");
    QDir().mkpath(out);
    QStringList args{"-xf", zip, "-C", out};
    if (!password.isEmpty()) args = QStringList{"--passphrase", password} + args;
    const auto b = RunCommand("bsdtar", args, {}, 1200000);
    ASSERT_EQ(b.exitCode, 0) << b.err.constData();
    for (const auto& [rel, data] : files)
      EXPECT_TRUE(ReadFileBytes(out + "/" + rel) == data) << rel.toStdString();
    if (huge) {
      const QString name = QString("/m%1.bin").arg(qint64(1) << 30);
      EXPECT_EQ(RunCommand("cmp", {src + name, out + name}, {}, 1200000).exitCode, 0);
      QFile::remove(out + name);
    }
    QFile::remove(zip);
  }
}

TEST_F(ZipWriteTest, VerifyFindsAlteredAesData) {
  const QString text = Put("text.txt", TextBytes(20000));
  const QString zip = dir.filePath("aes-alter.zip");
  TZipWrite writer(zip, src, "secret", 3);
  writer.AddFile(text, true);
  writer.WriteDirectory();
  FlipByte(zip, 30 + 8 + 11 + 40);
  try {
    writer.Verify();
    ADD_FAILURE() << "no error";
  } catch (const EZipError& e) {
    EXPECT_EQ(e.ZipError(), 0x410C);
  }
}

// A file over 4 GiB (a sparse source) needs Zip64 in both headers. Slow: runs only with SV_TEST_ZIP64_BIG=1.
TEST_F(ZipWriteTest, Zip64FileOver4GiB) {
  if (qEnvironmentVariableIntValue("SV_TEST_ZIP64_BIG") != 1) GTEST_SKIP() << "set SV_TEST_ZIP64_BIG=1";
  if (!PeersPresent()) GTEST_SKIP() << "zip peers missing";
  const QString big = src + "/huge.bin";
  {
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize((qint64(1) << 32) + 12345));
    f.seek((qint64(1) << 32));
    f.write("tail of a sparse file");
  }
  const QString after = Put("after.txt", TextBytes(1000));
  const QString zip = dir.filePath("huge.zip");
  {
    TZipWrite writer(zip, src);
    writer.AddFile(big, false);
    writer.AddFile(after, true); // its local header lies beyond 4 GiB
    writer.WriteDirectory();
    writer.Verify();
  }
  Expect7zOk(zip);
  ExpectUnzipOk(zip);
  EXPECT_TRUE(PythonRead(zip)["bad"].isNull());
  QFile::remove(big);
}

// What a peer extracted: every file and folder below `out`, relative, sorted, with the contents of the files.
std::map<QString, QByteArray> ExtractedTree(const QString& out) {
  std::map<QString, QByteArray> tree;
  QDirIterator it(out, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString rel = QDir(out).relativeFilePath(path);
    tree[rel] = it.fileInfo().isDir() ? QByteArray("<folder>") : ReadFileBytes(path);
  }
  return tree;
}

// An entry whose source another program changes while it is packed fails with 0x4104 and the text of the
// change, whatever the kind of entry; the archive is cut back to the entry before, and the same file added
// again once it is left alone gives a whole entry. 7z extracts exactly the good entries.
TEST_F(ZipWriteTest, ASourceChangedWhileItIsPackedFailsOnlyItsEntry) {
  if (!HaveProgram("7z")) GTEST_SKIP() << "7z missing";
  struct Kind {
    const char* name;
    qint64 maxSize;
    const char* password;
    bool compress;
    qint64 size;
    TFileAction at; // the report at which the source changes; acNone: the first one after data were read
  };
  const Kind kinds[] = {
      {"deflated", 0, "", true, 600000, acNone},
      {"stored", 0, "", false, 600000, acNone},
      {"encrypted", 0, "pw", true, 600000, acNone},
      {"encrypted, empty when its entry starts", 0, "pw", true, 0, acNone},
      {"split, deflated", 200000, "", true, 600000, acNone},
      {"split, stored, in the pass that takes the CRC", 200000, "", false, 600000, acNone},
      {"split, stored, in the pass that copies", 200000, "", false, 600000, acZipCopy},
      {"split, encrypted", 200000, "pw", true, 600000, acNone},
  };
  int index = 0;
  for (const Kind& kind : kinds) {
    const QString zip = dir.filePath(QString("changing-%1.zip").arg(++index));
    const QByteArray firstData = TextBytes(3000);
    const QString first = Put("first.txt", firstData);
    const QString changing = src + "/changing.bin";
    const QByteArray data = RandomBytes(kind.size, 4);
    TZipWrite writer(zip, src, kind.maxSize, kind.password, 1, 65536);
    writer.AddFile(first, true);
    const qint64 end = writer.FilePosition();
    for (const test::SourceChange change : test::AllSourceChanges()) {
      // An empty file can only grow or be replaced.
      if (kind.size == 0 && change != test::SourceChange::Grown && change != test::SourceChange::Replaced)
        continue;
      const std::string what = std::string(kind.name) + ", " + test::SourceChangeName(change);
      test::PutSource(changing, data);
      bool changed = false;
      writer.SetOnProgress([&](TFileAction action, qint64 count, bool) {
        const bool now = kind.at != acNone ? action == kind.at : count > 0 || kind.size == 0;
        if (now && !changed) {
          changed = true;
          test::ApplySourceChange(change, changing, kind.size);
        }
      });
      int code = 0;
      QString message;
      try {
        writer.AddFile(changing, kind.compress);
      } catch (const EZipError& e) {
        code = e.ZipError();
        message = e.SysErrorMsg();
      }
      EXPECT_TRUE(changed) << what;
      EXPECT_EQ(code, 0x4104) << what;
      EXPECT_EQ(message, SystemErrorText(ERROR_SOURCE_CHANGED)) << what;
      EXPECT_FALSE(writer.ErrorFlag()) << what;
      EXPECT_EQ(writer.Directory().size(), 1u) << what;
      EXPECT_EQ(writer.FilePosition(), end) << what;
    }
    writer.SetOnProgress({});
    test::PutSource(changing, data);
    writer.AddFile(changing, kind.compress);
    writer.WriteDirectory();
    writer.Verify();
    const QString out = dir.filePath(QString("x-changing-%1").arg(index));
    const auto r = RunCommand("7z", {"x", "-y", "-ppw", "-o" + out, zip});
    EXPECT_EQ(r.exitCode, 0) << kind.name << r.out.constData();
    EXPECT_EQ(ExtractedTree(out),
              (std::map<QString, QByteArray>{{"first.txt", firstData}, {"changing.bin", data}}))
        << kind.name;
  }
}

// The directory data a caller took earlier (as a folder scan gives them) may be out of date by the time the
// entry starts: the entry holds the file as it is opened, whole, with headers for its size then.
TEST_F(ZipWriteTest, ASourceChangedBeforeItsEntryStartsIsStoredWhole) {
  if (!HaveProgram("7z")) GTEST_SKIP() << "7z missing";
  for (const char* password : {"", "pw"}) {
    const QString grown = src + "/grown.txt";
    const QString shrunk = src + "/shrunk.bin";
    WriteFileBytes(grown, {});
    WriteFileBytes(shrunk, RandomBytes(300000, 5));
    TFileData grownData, shrunkData;
    ASSERT_TRUE(GetFileData(grown, grownData));
    ASSERT_TRUE(GetFileData(shrunk, shrunkData));
    const QByteArray grownNow = TextBytes(50000);
    const QByteArray shrunkNow = RandomBytes(10, 6);
    WriteFileBytes(grown, grownNow);
    WriteFileBytes(shrunk, shrunkNow);
    const QString zip = dir.filePath(QString("stale-%1.zip").arg(password));
    {
      TZipWrite writer(zip, src, password, 1);
      int ratio = 0;
      writer.AddFileFrom(grown, grown, grownData, ratio, true);
      EXPECT_GT(ratio, 0); // deflated although the scan said empty
      writer.AddFileFrom(shrunk, shrunk, shrunkData, ratio, true);
      EXPECT_EQ(writer.Directory()[0].second->USize, grownNow.size());
      EXPECT_EQ(writer.Directory()[1].second->USize, shrunkNow.size());
      writer.WriteDirectory();
      writer.Verify();
    }
    const QString out = dir.filePath(QString("x-stale-%1").arg(password));
    const auto r = RunCommand("7z", {"x", "-y", "-ppw", "-o" + out, zip});
    EXPECT_EQ(r.exitCode, 0) << r.out.constData();
    EXPECT_EQ(ExtractedTree(out),
              (std::map<QString, QByteArray>{{"grown.txt", grownNow}, {"shrunk.bin", shrunkNow}}));
  }
}

// A stream added to an archive with a password is encrypted with the archive's key like every file entry.
TEST_F(ZipWriteTest, AStreamInAnArchiveWithAPasswordIsEncrypted) {
  if (!PeersPresent()) GTEST_SKIP() << "zip peers missing";
  const QString zip = dir.filePath("stream-aes.zip");
  const QByteArray notes = TextBytes(5000);
  {
    TZipWrite writer(zip, src, "pw", 3);
    writer.AddStream(std::make_unique<TMemoryStream>(notes), "notes.txt", true);
    writer.AddStream(std::make_unique<TMemoryStream>(QByteArray("short")), "short.txt", false);
    writer.WriteDirectory();
    writer.Verify();
  }
  const auto py = RunCommand("python3", {"-c",
                                         "import sys,zipfile\n"
                                         "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                                         "  print(i.filename, i.compress_type, i.flag_bits & 1)",
                                         zip});
  EXPECT_EQ(py.out, "notes.txt 99 1\nshort.txt 99 1\n");
  EXPECT_NE(RunCommand("7z", {"t", "-pwrong", zip}).exitCode, 0);
  const QString out = dir.filePath("x-stream-aes");
  QDir().mkpath(out);
  const auto b = RunCommand("bsdtar", {"--passphrase", "pw", "-xf", zip, "-C", out});
  EXPECT_EQ(b.exitCode, 0) << b.err.constData();
  EXPECT_EQ(ExtractedTree(out),
            (std::map<QString, QByteArray>{{"notes.txt", notes}, {"short.txt", "short"}}));
}

// Names with accents, other scripts, and a folder with a file in it come out of unzip, 7z and bsdtar on Linux
// under exactly their own names, and a folder and its file land in the same folder.
TEST_F(ZipWriteTest, NonAsciiNamesComeOutExactlyWithEveryPeer) {
  if (!PeersPresent()) GTEST_SKIP() << "zip peers missing";
  const QString japanese = MkDir(QString::fromUtf8("日本語"));
  const QString cafe = MkDir(QString::fromUtf8("café"));
  const QStringList names = {QString::fromUtf8("Straße.txt"),
                             QString::fromUtf8("Ärger€.txt"),
                             QString::fromUtf8("Málaga.txt"),
                             QString::fromUtf8("日本語/ファイル.txt"),
                             QString::fromUtf8("café/crème brûlée.txt"),
                             "plain.txt"};
  std::map<QString, QByteArray> expected = {{QString::fromUtf8("日本語"), "<folder>"},
                                            {QString::fromUtf8("café"), "<folder>"}};
  const QString zip = dir.filePath("names.zip");
  {
    TZipWrite writer(zip, src);
    writer.AddDir(japanese);
    writer.AddDir(cafe);
    for (const QString& name : names) {
      expected[name] = TextBytes(100 + name.size());
      writer.AddFile(Put(name, expected[name]), true);
    }
    writer.WriteDirectory();
    writer.Verify();
  }
  struct Peer {
    const char* program;
    std::function<QStringList(const QString& out)> args;
  };
  const Peer peers[] = {
      {"unzip",
       [&](const QString& out) {
         return QStringList{"-q", zip, "-d", out};
       }},
      {"7z",
       [&](const QString& out) {
         return QStringList{"x", "-y", "-o" + out, zip};
       }},
      {"bsdtar",
       [&](const QString& out) {
         return QStringList{"-xf", zip, "-C", out};
       }},
  };
  for (const Peer& peer : peers) {
    const QString out = dir.filePath(QString("names-") + peer.program);
    QDir().mkpath(out);
    const auto r = RunCommand(peer.program, peer.args(out));
    EXPECT_EQ(r.exitCode, 0) << peer.program << r.out.constData() << r.err.constData();
    EXPECT_EQ(ExtractedTree(out), expected) << peer.program;
  }
}

// What adding the files of the source folder gave: the count and errors the caller gets, the entries and the
// archive bytes.
struct AddOutcome {
  int count = 0;
  QStringList errors;
  std::vector<QString> names;
  QByteArray archive;
};

class ZipAddFilesTest : public ZipWriteTest {
 protected:
  // Adds every file of the source folder as "in/<name>": all at once with AddFiles (which reads ahead), or
  // one by one with AddFile, as a caller without reading ahead would. `atEntry` runs at the first progress
  // report of each entry, with the number of entries written before it.
  AddOutcome AddAll(bool atOnce, const QString& zip, const QString& password = {},
                    const std::function<void(TZipWrite&, std::size_t)>& atEntry = {}) {
    AddOutcome o;
    {
      TZipWrite writer(zip, src, password, password.isEmpty() ? 0 : 3);
      std::size_t reported = std::numeric_limits<std::size_t>::max();
      if (atEntry)
        writer.SetOnProgress([&](TFileAction, qint64, bool) {
          if (writer.Directory().size() == reported) return;
          reported = writer.Directory().size();
          atEntry(writer, reported);
        });
      if (atOnce)
        writer.AddFiles(src, "*", "in", o.count, &o.errors);
      else
        AddOneByOne(writer, o.count, [&](const EZipError& e) { o.errors << e.SysErrorMsg(); });
      for (const auto& entry : writer.Directory())
        o.names.push_back(entry.first);
      writer.SetOnProgress({});
      writer.WriteDirectory();
      if (o.count > 0 && o.errors.isEmpty()) writer.Verify();
    }
    o.archive = ReadFileBytes(zip);
    return o;
  }

  // Adds every file of the source folder as "in/<name>" with AddFile, one by one; `failed` gets the error of
  // each file that fails.
  void AddOneByOne(TZipWrite& writer, int& count, const std::function<void(const EZipError&)>& failed) {
    for (const QString& name : QDir(src).entryList(QDir::Files, QDir::Name)) {
      try {
        writer.AddFile(src + "/" + name, "in/" + name, true);
        ++count;
      } catch (const EZipError& e) {
        failed(e);
      }
    }
  }

  // Files f000 to f(count-1): empty ones, ones at the edges of a deflate block and of the AES CRC rule, one
  // of several blocks, and text or random bytes of up to 60 KB, all with an old last-write time.
  void PutMany(int count) {
    const qint64 edges[] = {0, 1, 19, 20, 131072, 131073, (1 << 20) + 7};
    std::mt19937 random(7);
    for (int i = 0; i < count; ++i) {
      const qint64 size = i < 7 ? edges[i] : static_cast<qint64>(random() % 60000);
      const QByteArray data = i % 2 ? TextBytes(size) : RandomBytes(size, static_cast<unsigned>(i));
      const QString rel = QString("f%1").arg(i, 3, 10, QLatin1Char('0'));
      test::PutSource(src + "/" + rel, data);
      files["in/" + rel] = data;
    }
  }
};

// Many files handed over at once give the archive that adding them one by one gives, byte for byte, plain;
// with a password the same entries with the same data. Every peer reads them.
TEST_F(ZipAddFilesTest, ManyFilesAtOnceGiveTheArchiveOfOneByOne) {
  if (!PeersPresent()) GTEST_SKIP() << "zip peers missing";
  PutMany(200);
  const AddOutcome atOnce = AddAll(true, dir.filePath("at-once.zip"));
  const AddOutcome oneByOne = AddAll(false, dir.filePath("one-by-one.zip"));
  EXPECT_EQ(atOnce.count, 200);
  EXPECT_TRUE(atOnce.errors.isEmpty()) << atOnce.errors.join(" | ").toStdString();
  EXPECT_EQ(atOnce.names, oneByOne.names);
  EXPECT_TRUE(atOnce.archive == oneByOne.archive);
  const QString zip = dir.filePath("at-once.zip");
  Expect7zOk(zip);
  ExpectUnzipOk(zip);
  ExpectBsdtarTree(zip, {});

  const QString password = "read ahead";
  const QString aes = dir.filePath("at-once-aes.zip");
  const AddOutcome encrypted = AddAll(true, aes, password);
  EXPECT_EQ(encrypted.count, 200);
  EXPECT_EQ(encrypted.names, oneByOne.names);
  const auto t = RunCommand("7z", {"t", "-p" + password, aes});
  EXPECT_TRUE(t.out.contains("Everything is Ok")) << t.out.constData();
  const QString out = dir.filePath("x-aes");
  QDir().mkpath(out);
  const auto b = RunCommand("bsdtar", {"--passphrase", password, "-xf", aes, "-C", out});
  ASSERT_EQ(b.exitCode, 0) << b.err.constData();
  for (const auto& [rel, data] : files)
    EXPECT_TRUE(ReadFileBytes(out + "/" + rel) == data) << rel.toStdString();
}

// A file further on that goes, changes or becomes a folder while an earlier entry is written (after it was
// most likely read ahead) is reported or stored at its own turn exactly as without reading ahead: the same
// count, errors and archive bytes; a changed file is stored as it is at its turn.
TEST_F(ZipAddFilesTest, AFileAheadThatGoesOrChangesIsTakenAtItsTurn) {
  PutMany(40);
  const QString target = src + "/f012";
  const qint64 size = files["in/f012"].size();
  struct Case {
    const char* name;
    std::function<void()> apply;
  };
  std::vector<Case> cases{{"deleted", [&] { QFile::remove(target); }}, {"a folder now", [&] {
                                                                          QFile::remove(target);
                                                                          QDir().mkpath(target);
                                                                        }}};
  for (const test::SourceChange change : test::AllSourceChanges())
    cases.push_back(
        {test::SourceChangeName(change), [&, change] { test::ApplySourceChange(change, target, size); }});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AddOutcome outcomes[2];
    for (const bool atOnce : {true, false}) {
      QDir(target).removeRecursively();
      test::PutSource(target, files["in/f012"]);
      outcomes[atOnce] = AddAll(atOnce, dir.filePath("changed.zip"), {}, [&](TZipWrite&, std::size_t done) {
        if (done != 2) return;
        // Time for the workers to get to the file first.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        c.apply();
        // A last-write time of its own, other than before, so that both runs store the same time.
        QFile changed(target);
        if (QFileInfo(target).isFile() && changed.open(QIODevice::ReadWrite))
          changed.setFileTime(test::OldSourceTime().addDays(1), QFileDevice::FileModificationTime);
      });
    }
    EXPECT_EQ(outcomes[1].count, outcomes[0].count);
    EXPECT_EQ(outcomes[1].errors, outcomes[0].errors);
    EXPECT_EQ(outcomes[1].names, outcomes[0].names);
    EXPECT_TRUE(outcomes[1].archive == outcomes[0].archive);
    if (c.name == std::string("deleted")) {
      EXPECT_EQ(outcomes[1].count, 39);
      EXPECT_EQ(outcomes[1].errors, QStringList{SystemErrorMessage(ERROR_FILE_NOT_FOUND)});
    }
    if (HaveProgram("7z")) Expect7zOk(dir.filePath("changed.zip"));
  }
}

// Cancel, and a pause ended by a timer, in the middle of many files: the same entries and errors as one by
// one (after Cancel every further file fails as cancelled), and no wait on the reading ahead that hangs.
TEST_F(ZipAddFilesTest, CancelOrPauseInTheMiddle) {
  PutMany(60);
  const std::function<void(TZipWrite&, std::size_t)> cancel = [](TZipWrite& writer, std::size_t done) {
    if (done == 20) writer.Cancel();
  };
  const std::function<void(TZipWrite&, std::size_t)> pause = [](TZipWrite& writer, std::size_t done) {
    if (done != 20) return;
    writer.Suspend();
    QTimer::singleShot(30, [&writer] { writer.Resume(); });
  };
  for (const bool cancelled : {true, false}) {
    SCOPED_TRACE(cancelled ? "cancel" : "pause");
    const auto& atEntry = cancelled ? cancel : pause;
    const AddOutcome atOnce = AddAll(true, dir.filePath("stop-at-once.zip"), {}, atEntry);
    const AddOutcome oneByOne = AddAll(false, dir.filePath("stop-one-by-one.zip"), {}, atEntry);
    EXPECT_EQ(atOnce.count, cancelled ? 20 : 60);
    EXPECT_EQ(atOnce.errors.size(), cancelled ? 40 : 0);
    EXPECT_EQ(atOnce.errors, oneByOne.errors);
    EXPECT_EQ(atOnce.names, oneByOne.names);
    EXPECT_TRUE(atOnce.archive == oneByOne.archive);
    if (HaveProgram("7z")) Expect7zOk(dir.filePath("stop-at-once.zip"));
  }
}

// The writer writes the data packed ahead itself: a write that fails there (the file size limit stands in
// for a full disk) and a pause there that the time-out question ends fail that entry as the member thread
// of one by one does, with the same condition and message, cut back to the last whole entry; the files
// after it go on.
TEST_F(ZipAddFilesTest, AWriteOrPauseOfDataPackedAheadEndsAsOneByOne) {
  PutMany(60);
  struct Outcome {
    int count = 0;
    QStringList errors;
    std::vector<int> codes;
    std::vector<QString> names;
    QByteArray archive;
  };
  const auto run = [&](bool atOnce, bool diskFull) {
    Outcome o;
    const QString zip = dir.filePath("fails.zip");
    {
      TZipWrite writer(zip, src, QString(), 0, 65536);
      bool paused = false;
      int asked = 0;
      std::size_t reported = 0;
      writer.SetOnProgress([&](TFileAction, qint64, bool) {
        if (diskFull || writer.Directory().size() != 20 || reported == 20) return;
        reported = 20;
        paused = true;
        writer.Suspend(); // never resumed
      });
      writer.SetOnTimeout([&] {
        if (!paused || ++asked < 3) return false;
        paused = false;
        return true;
      });
      rlimit old{};
      EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
      const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
      if (diskFull) {
        rlimit limited = old;
        limited.rlim_cur = 400000; // the file of 1 MiB of random bytes and some later ones do not fit
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
      }
      // AddFiles gives the messages only; the conditions are checked through one by one's.
      if (atOnce)
        writer.AddFiles(src, "*", "in", o.count, &o.errors);
      else
        AddOneByOne(writer, o.count, [&](const EZipError& e) {
          o.errors << e.SysErrorMsg();
          o.codes.push_back(e.ZipError());
        });
      setrlimit(RLIMIT_FSIZE, &old);
      std::signal(SIGXFSZ, oldHandler);
      EXPECT_FALSE(paused);
      for (const auto& entry : writer.Directory())
        o.names.push_back(entry.first);
      writer.WriteDirectory();
      writer.Verify();
    }
    o.archive = ReadFileBytes(zip);
    if (HaveProgram("7z")) Expect7zOk(zip);
    return o;
  };
  for (const bool diskFull : {true, false}) {
    SCOPED_TRACE(diskFull ? "disk full" : "time-out while paused");
    const Outcome atOnce = run(true, diskFull);
    const Outcome oneByOne = run(false, diskFull);
    ASSERT_FALSE(oneByOne.codes.empty());
    for (const int code : oneByOne.codes)
      EXPECT_EQ(code, diskFull ? 0x4107 : 0x4180);
    if (!diskFull) {
      EXPECT_EQ(oneByOne.codes.size(), 1u);
    }
    EXPECT_EQ(atOnce.count, oneByOne.count);
    EXPECT_EQ(atOnce.errors.join(" | ").toStdString(), oneByOne.errors.join(" | ").toStdString());
    EXPECT_EQ(atOnce.names, oneByOne.names);
    EXPECT_TRUE(atOnce.archive == oneByOne.archive);
  }
}

} // namespace
} // namespace sv
