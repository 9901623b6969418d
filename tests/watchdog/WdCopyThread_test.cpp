/*
 * Checks the watchdog's file copies, both as a thread polled until it is done and as a direct call
 * in the caller's thread, along with the texts for copy error codes. The copy tests build their
 * files in a temporary directory and compare the result with the source. Zip and gzip output is
 * read back through Python rather than the program's own code, so a mistake shared by writer and
 * reader would still show.
 */
#include "watchdog/WdCopyThread.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace sv {
namespace {

// The table pins how a code splits into hex digits. In 0x420F the leading 4 gives "(-> Zip)", the
// 2 gives "Warning - " and 0F picks the condition; 291 is 0x123, so it has no operation suffix.
// The low value alone is not enough: 0x4005 is "Could not write to file (-> Zip)", while a bare 5
// is the system text "Access is denied".
TEST(CopyErrorText, GivesClassConditionAndOperation) {
  const struct {
    std::uint32_t code;
    const char* text;
  } cases[] = {
      {0x1101, "Error - Could not create file (-> Copy)"},
      {291, "Error - Could not rename temporary file"},
      {0x0080, "Terminated by user"},
      {0x1127, "Error - Unknown error code (0x00001127) (-> Copy)"},
      {0x4080, "Terminated by user (-> Zip)"},
      {0x210C, "Error - Verification failed (-> gzip)"},
      {0x5104, "Error - Could not read from file (-> Encrypt)"},
      {0x4116, "Error - Could not open destination file for verification (-> Zip)"},
      {0x4005, "Could not write to file (-> Zip)"},
      {0x420F, "Warning - Timestamp could not be set (-> Zip)"},
      {0x3309, "Error(2) - Corrupt file (-> gunzip)"},
      {0x611C, "Error - Could not open FTP data connection (-> Decrypt)"},
      {0x711C, "Error - Could not open FTP data connection (-> Unzip)"},
      {0x1225, "Warning - Error copying alternate data streams (-> Copy)"},
      {0x1000, "The operation completed successfully (-> Copy)"},
      {0, "The operation completed successfully"},
      {0x8128, "Error - Invalid zip format"}, // an operation without a text
      // System error codes handed over as they are get their own text, not that of a condition.
      {5, "Access is denied (0x00000005)"},
      {32, "The process cannot access the file because it is being used by another process (0x00000020)"},
      {183, "Cannot create a file when that file already exists (0x000000B7)"},
      {0x80070005, "Access is denied (0x80070005)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CopyErrorText(c.code), QString::fromUtf8(c.text)) << std::hex << c.code;
}

// Pumps the caller's event loop between polls, so events queued for this thread are still
// delivered while the copy runs. There is no time limit: it returns only once Done() is true.
void RunToEnd(TWinCopyThread& thread) {
  thread.Start();
  while (!thread.Done()) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(WatchdogCopy, TheFourWaysOfStoringAFile) {
  QTemporaryDir dir;
  const QString source = dir.filePath("report.txt");
  QByteArray data;
  for (int i = 0; i < 5000; ++i)
    data += "line " + QByteArray::number(i) + "\n";
  test::WriteFileBytes(source, data);
  const struct {
    TWdCopyMode mode;
    int options;
    int errorType;
    // Also selects the check below: ".gz" is unpacked, while an empty suffix is compared byte for
    // byte.
    QString suffix;
    int method; // of the zip member, -1 for no zip
  } cases[] = {
      {TWdCopyMode::wcmPlain, 392, etCopy, "", -1},
      {TWdCopyMode::wcmGZip, 393, etGZip, ".gz", -1},
      {TWdCopyMode::wcmZipStored, 394, etZip, ".zip", 0},
      {TWdCopyMode::wcmZipDeflated, 395, etZip, ".zip", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    EXPECT_EQ(WatchdogCopyOptions(c.mode).toInt(), c.options);
    // Both zip cases write to backup.zip, so the deflated run has to replace the stored archive; a
    // leftover would show method 0 instead of 8.
    const QString dest = dir.filePath("backup" + c.suffix);
    auto thread = NewWatchdogCopyThread(source, dest, c.mode);
    EXPECT_EQ(thread->ErrorType(), c.errorType);
    RunToEnd(*thread);
    ASSERT_EQ(thread->ErrorCode(), 0) << thread->SysErrorMsg().toStdString();
    if (c.method >= 0) {
      const auto py = test::RunCommand("python3", {test::PeersDir() + "/zip_peer.py", dest});
      ASSERT_EQ(py.exitCode, 0) << py.err.constData();
      // An empty entries array yields an empty object here, so the expectations below fail instead
      // of crashing.
      const QJsonObject entry =
          QJsonDocument::fromJson(py.out).object()["entries"].toArray().at(0).toObject();
      EXPECT_EQ(entry["name"].toString(), "report.txt");
      EXPECT_EQ(entry["method"].toInt(), c.method);
      // This is the unpacked size, 48890 bytes for the 5000 lines, and is the same for stored and
      // deflated members.
      EXPECT_EQ(entry["size"].toInteger(), data.size());
    } else if (c.suffix == ".gz") {
      const auto py = test::RunCommand(
          "python3", {"-c", "import gzip,sys; sys.stdout.buffer.write(gzip.open(sys.argv[1]).read())", dest});
      EXPECT_TRUE(py.out == data);
    } else {
      EXPECT_EQ(test::ReadFileBytes(dest), data);
    }
  }
  // An empty file as .gz (393) is a valid gzip file.
  const QString empty = dir.filePath("empty.txt");
  test::WriteFileBytes(empty, {});
  auto thread = NewWatchdogCopyThread(empty, dir.filePath("empty.txt.gz"), TWdCopyMode::wcmGZip);
  RunToEnd(*thread);
  ASSERT_EQ(thread->ErrorCode(), 0);
  // Without the gzip program, only the error code of the empty copy is checked.
  if (test::HaveProgram("gzip")) {
    EXPECT_EQ(test::RunCommand("gzip", {"-t", dir.filePath("empty.txt.gz")}).exitCode, 0);
  }
}

// A copy run in the caller's thread replaces its target as a whole or leaves it as it was.
TEST(WatchdogCopy, RunInTheCallersThread) {
  QTemporaryDir dir;
  const QString source = dir.filePath("a.txt"), dest = dir.filePath("b.txt.gz");
  test::WriteFileBytes(source, QByteArray(20000, 'a'));
  test::WriteFileBytes(dest, "older backup");
  const TWdCopyResult ok = RunWatchdogCopy(source, dest, TWdCopyMode::wcmGZip);
  ASSERT_EQ(ok.Code, 0u) << ok.Message.toStdString();
  const auto py = test::RunCommand(
      "python3", {"-c", "import gzip,sys; sys.stdout.buffer.write(gzip.open(sys.argv[1]).read())", dest});
  EXPECT_TRUE(py.out == QByteArray(20000, 'a'));

  const QString plain = dir.filePath("plain.txt");
  test::WriteFileBytes(plain, "kept");
  // The target exists and only the source is missing, so the code must combine the operation with
  // that condition and "kept" must survive.
  const TWdCopyResult missing = RunWatchdogCopy(dir.filePath("gone.txt"), plain, TWdCopyMode::wcmPlain);
  EXPECT_EQ(missing.Code, std::uint32_t(etCopy | errSourceMissing));
  EXPECT_EQ(test::ReadFileBytes(plain), "kept");
  // The three are a.txt, b.txt.gz and plain.txt. Hidden files are counted too, so a temporary file
  // with a leading dot would be noticed.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3); // no temporary file left
}

// Each way of storing a private file gives a backup as private, also where it replaces an older backup that
// others could read, from another file system too. A link that another user can have planted at the
// backup's name in a folder all may write is not followed: the copy fails and the file it leads to stays.
TEST(WatchdogCopy, BackupsOfAPrivateFileArePrivateAndPlantedLinksAreNotFollowed) {
  test::SmallFileSystem fs;
  QTemporaryDir dir;
  // With this mask a file created with the usual 0666 ends up as 0644, so a backup with 0600 shows
  // that the copy restricted it.
  const test::ScopedUmask umask(022);
  // When the small file system is mounted, source and backup lie on different file systems;
  // otherwise both share the temporary directory.
  const QString source = (fs.Mounted() ? fs.Path() : dir.path()) + "/private.txt";
  test::WriteFileBytes(source, QByteArray(5000, 'p'));
  ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0600), 0);
  const struct {
    TWdCopyMode mode;
    const char* suffix;
  } modes[] = {{TWdCopyMode::wcmPlain, ""},
               {TWdCopyMode::wcmGZip, ".gz"},
               {TWdCopyMode::wcmZipStored, ".zip"},
               {TWdCopyMode::wcmZipDeflated, ".zip"}};
  int n = 0;
  for (const auto& c : modes) {
    for (const bool older : {false, true}) {
      SCOPED_TRACE(QString("%1%2").arg(c.suffix).arg(older ? " over an older backup" : "").toStdString());
      // Counting up gives each of the eight runs its own name, b1.txt to b8.txt.zip, so the runs
      // without an older backup really start with no target.
      const QString dest = dir.filePath(QString("b%1.txt%2").arg(++n).arg(c.suffix));
      if (older) {
        test::WriteFileBytes(dest, "older");
        ASSERT_EQ(::chmod(QFile::encodeName(dest).constData(), 0644), 0);
      }
      const TWdCopyResult r = RunWatchdogCopy(source, dest, c.mode);
      ASSERT_EQ(r.Code, 0u) << r.Message.toStdString();
      EXPECT_EQ(test::FileMode(dest), 0600);
    }
  }

  const QString shared = dir.filePath("shared");
  ASSERT_TRUE(QDir().mkdir(shared));
  // Set by chmod because the umask would strip the write bits for group and others from a plain
  // mkdir.
  ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
  const QString precious = dir.filePath("precious.txt");
  test::WriteFileBytes(precious, "mine");
  const QString planted = shared + "/private.txt";
  ASSERT_TRUE(QFile::link(precious, planted));
  if (const int other = test::OtherUserId(); other >= 0) {
    // lchown changes the link itself, not precious.txt behind it. Where no other user id is
    // available the link keeps its owner, and the copy must fail all the same.
    ASSERT_EQ(::lchown(QFile::encodeName(planted).constData(), uid_t(other), gid_t(-1)), 0);
  }
  EXPECT_NE(RunWatchdogCopy(source, planted, TWdCopyMode::wcmPlain).Code, 0u);
  EXPECT_EQ(test::ReadFileBytes(precious), "mine");
  // The link must also still be there, so replacing it with a regular file would fail the test.
  EXPECT_TRUE(QFileInfo(planted).isSymLink());
}

} // namespace
} // namespace sv
