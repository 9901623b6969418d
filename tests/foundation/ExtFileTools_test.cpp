#include "foundation/ExtFileTools.h"

#include "platform/FileNameCodec.h"
#include "platform/WinError.h"
#include "tests/support/SourceChanges.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace sv {
namespace {

QByteArray RandomBytes(qint64 size, unsigned seed = 7) {
  std::mt19937 random(seed);
  QByteArray data(size, Qt::Uninitialized);
  for (auto& c : data)
    c = static_cast<char>(random() % 16 == 0 ? random() : 'a' + random() % 4);
  return data;
}

// The owner's loop of the programs: process window messages and sleep until the thread is done.
// Runs the thread until it is done. The limit only guards against a hang: a large source on a machine busy
// with other work may take minutes under the sanitizers, and that is no failure.
template <class T> void RunToEnd(T& thread) {
  thread.Start();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(20);
  while (!thread.Done()) {
    ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the thread never ended";
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Processes window messages until `condition` holds (at most a few seconds).
bool PumpUntil(const std::function<bool()>& condition) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A stream whose writes fail as a full disk (or with another code) after `room` bytes.
class TFailingStream : public TMemoryStream {
 public:
  explicit TFailingStream(qint64 room, int code = ERROR_DISK_FULL) : FRoom(room), FCode(code) {}
  qint64 Write(const void* buffer, qint64 count) override {
    if (Size() + count > FRoom) throw EWriteFileStreamError(FCode);
    return TMemoryStream::Write(buffer, count);
  }

 private:
  qint64 FRoom;
  int FCode;
};

// A copy thread whose run is one of the data loops over streams the test owns.
class TLoopThread : public TCopyThread {
 public:
  enum class Loop { Copy, Compress, Decompress };
  TLoopThread(Loop loop, TStream& source, TStream* dest, qint64 count, std::uint32_t bufSize = 4096)
      : TCopyThread(QString(), QString(), bufSize), FLoop(loop), FSource(source), FDest(dest),
        FCountArg(count) {
    FCompress = loop == Loop::Compress;
  }
  ~TLoopThread() override { Shutdown(); }

 protected:
  void Execute() override {
    switch (FLoop) {
    case Loop::Copy:
      Finish(CopyData(FSource, FDest, true, FCountArg));
      break;
    case Loop::Compress:
      Finish(CompressData(FSource, *FDest, true));
      break;
    case Loop::Decompress:
      Finish(DecompressData(FSource, FDest, true, FCountArg));
      break;
    }
  }

 private:
  Loop FLoop;
  TStream& FSource;
  TStream* FDest;
  qint64 FCountArg;
};

std::uint32_t ZlibCrc(const QByteArray& data) {
  return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), data.size()));
}

QByteArray RawInflate(const QByteArray& data) {
  z_stream z{};
  inflateInit2(&z, -15);
  QByteArray out;
  char buffer[65536];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
  z.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, static_cast<qsizetype>(sizeof buffer - z.avail_out));
  }
  inflateEnd(&z);
  EXPECT_EQ(rc, Z_STREAM_END);
  return out;
}

TEST(CopyErrorTexts, SystemErrorTextAndCrc) {
  EXPECT_EQ(SystemErrorText(ERROR_DISK_FULL),
            "System error: There is not enough space on the disk (0x00000070)");
  EXPECT_EQ(CalcCrc32(0, "", 0), 0u);
  const QByteArray data = RandomBytes(100000);
  const std::uint32_t half = CalcCrc32(0, data.constData(), 50000);
  EXPECT_EQ(CalcCrc32(half, data.constData() + 50000, 50000), ZlibCrc(data));
}

TEST(CopyStreamThread, CopiesTheLengthAndReportsShortSources) {
  struct Case {
    qint64 sourceSize, length, copied;
    int error;
  };
  // A length beyond the end of the source: the complete blocks are written, the short one is not.
  for (const Case c : {Case{10000, 10000, 10000, 0}, Case{10000, 4096, 4096, 0}, Case{0, 0, 0, 0},
                       Case{10000, 20000, 8192, errStreamRead | etCopy}}) {
    const QByteArray data = RandomBytes(c.sourceSize);
    TMemoryStream source(data), dest;
    std::vector<qint64> reports;
    TCopyStreamThread thread(source, dest, c.length, true, 4096);
    thread.SetOnProgress([&](TFileAction action, qint64 count, bool speedLimit) {
      EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
      EXPECT_EQ(action, acCopy);
      EXPECT_TRUE(speedLimit);
      reports.push_back(count);
    });
    RunToEnd(thread);
    EXPECT_EQ(thread.ErrorCode(), c.error) << c.length;
    EXPECT_EQ(dest.Data(), data.left(c.copied));
    if (c.copied > 0) {
      EXPECT_EQ(reports.back(), c.copied);
    }
  }
}

TEST(CopyStreamThread, FullDestinationGivesWriteError) {
  TMemoryStream source(RandomBytes(10000));
  TFailingStream dest(5000);
  TCopyStreamThread thread(source, dest, 10000, false, 4096);
  RunToEnd(thread);
  EXPECT_EQ(thread.ErrorCode(), errStreamWrite | etCopy);
  EXPECT_TRUE(thread.SysErrorMsg().contains("not enough space")) << thread.SysErrorMsg().toStdString();
}

TEST(CopyStreamThread, ASourceThatThrowsAnythingStillEndsTheRun) {
  // Not every failure comes as an exception object; the owner must see Done and an error all the same.
  class TThrowingStream : public TMemoryStream {
   public:
    qint64 Read(void*, qint64) override { throw 42; }
  } source;
  TMemoryStream dest;
  TCopyStreamThread thread(source, dest, 100, false, 4096);
  RunToEnd(thread);
  EXPECT_EQ(thread.ErrorCode(), errStreamRead | etCopy);
  EXPECT_FALSE(thread.SysErrorMsg().isEmpty());
}

TEST(CopyThreadLoops, CopyCompressDecompressRoundTrip) {
  const QByteArray data = RandomBytes(300000);
  TMemoryStream source(data), copy, packed;
  {
    TLoopThread thread(TLoopThread::Loop::Copy, source, &copy, data.size());
    RunToEnd(thread);
    EXPECT_EQ(thread.ErrorCode(), 0);
    EXPECT_EQ(copy.Data(), data);
    EXPECT_EQ(thread.Crc(), ZlibCrc(data));
    EXPECT_EQ(thread.Ratio(), 1000);
  }
  source.SetPosition(0);
  {
    TLoopThread thread(TLoopThread::Loop::Compress, source, &packed, 0);
    RunToEnd(thread);
    EXPECT_EQ(thread.ErrorCode(), 0);
    EXPECT_EQ(RawInflate(packed.Data()), data);
    EXPECT_EQ(thread.Crc(), ZlibCrc(data));
    EXPECT_EQ(thread.UncompressedTotal(), data.size());
  }
  packed.SetPosition(0);
  TMemoryStream unpacked;
  {
    TLoopThread thread(TLoopThread::Loop::Decompress, packed, &unpacked, packed.Size());
    RunToEnd(thread);
    EXPECT_EQ(thread.ErrorCode(), 0);
    EXPECT_EQ(unpacked.Data(), data);
    EXPECT_EQ(thread.Crc(), ZlibCrc(data));
  }
}

TEST(CopyThreadLoops, FailuresEndInAnErrorCode) {
  const QByteArray data = RandomBytes(300000);
  {
    // A full disk while copying, another write error, a source shorter than announced.
    TMemoryStream source(data);
    TFailingStream full(100000);
    TLoopThread thread(TLoopThread::Loop::Copy, source, &full, data.size());
    RunToEnd(thread);
    EXPECT_EQ(thread.ErrorCode(), errDiskFull | etCopy);
  }
  {
    TMemoryStream source(data);
    TFailingStream broken(100000, ERROR_ACCESS_DENIED);
    TLoopThread thread(TLoopThread::Loop::Compress, source, &broken, 0);
    RunToEnd(thread);
    EXPECT_EQ(thread.ErrorCode(), errWriteDest | etCopy);
    EXPECT_FALSE(thread.SysErrorMsg().isEmpty());
  }
  {
    TMemoryStream source(data);
    TLoopThread thread(TLoopThread::Loop::Copy, source, nullptr, data.size() + 1);
    RunToEnd(thread);
    EXPECT_EQ(thread.ErrorCode(), errReadSource | etCopy);
    EXPECT_EQ(thread.SysErrorMsg(), "The data ended before the length to read");
  }
  {
    // Damaged deflate data: an error code, never a hang or an exception.
    QByteArray garbage = RandomBytes(50000);
    garbage[0] = char(0xFF);
    TMemoryStream source(garbage), sink;
    TLoopThread thread(TLoopThread::Loop::Decompress, source, &sink, garbage.size());
    RunToEnd(thread);
    EXPECT_EQ(thread.ErrorCode(), errReadSource | etCopy);
    EXPECT_TRUE(thread.SysErrorMsg().startsWith("The compressed data are damaged"))
        << thread.SysErrorMsg().toStdString();
  }
}

TEST(CopyThreadLoops, PauseHoldsTheThreadAndCancelStopsIt) {
  const QByteArray data = RandomBytes(400000);
  TMemoryStream source(data), dest;
  TLoopThread thread(TLoopThread::Loop::Copy, source, &dest, data.size());
  int reports = 0;
  bool pausedOnce = false;
  thread.SetOnProgress([&](TFileAction, qint64, bool) {
    ++reports;
    if (!pausedOnce) {
      pausedOnce = true;
      thread.SetPaused(true);
    }
  });
  thread.Start();
  ASSERT_TRUE(PumpUntil([&] { return thread.Paused(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  QCoreApplication::processEvents();
  EXPECT_FALSE(thread.Done());
  EXPECT_EQ(reports, 1); // it stands before its next block
  thread.CancelThread();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(thread.Done()); // still paused: Done waits for the gate
  thread.SetPaused(false);
  ASSERT_TRUE(PumpUntil([&] { return thread.Done(); }));
  EXPECT_EQ(thread.ErrorCode(), errUserBreak | etCopy);
  EXPECT_LT(dest.Size(), data.size());
}

TEST(CopyThreadLoops, FreeingAPausedOrWaitingThreadNeverHangs) {
  const QByteArray data = RandomBytes(400000);
  {
    // Paused before its second block.
    TMemoryStream source(data), dest;
    auto thread = std::make_unique<TLoopThread>(TLoopThread::Loop::Copy, source, &dest, data.size());
    TLoopThread* raw = thread.get();
    thread->SetOnProgress([raw](TFileAction, qint64, bool) { raw->SetPaused(true); });
    thread->Start();
    ASSERT_TRUE(PumpUntil([&] { return raw->Paused(); }));
    thread.reset();
  }
  {
    // Waiting for the window thread, which does not process its messages before freeing it.
    TMemoryStream source(data), dest;
    bool called = false;
    auto thread = std::make_unique<TLoopThread>(TLoopThread::Loop::Copy, source, &dest, data.size());
    thread->SetOnProgress([&](TFileAction, qint64, bool) { called = true; });
    thread->Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    thread.reset();
    // The dropped progress call must not reach the handler of a freed thread.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
  }
}

TEST(CopyThreadLoops, AnOwnerThreadFreesTheCopyThreadWhileItsProgressRuns) {
  // The owner is a worker of its own (as a backup thread is); it frees the copy thread while the window
  // thread is inside the progress handler. The handler and what it holds must outlive that call.
  const QByteArray data = RandomBytes(400000);
  TMemoryStream source(data), dest;
  std::atomic<bool> entered{false}, left{false}, freed{false};
  int reports = 0;
  auto thread = std::make_unique<TLoopThread>(TLoopThread::Loop::Copy, source, &dest, data.size());
  thread->SetOnProgress([&entered, &left, &reports, &freed](TFileAction, qint64, bool) {
    entered = true;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (!freed && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ++reports; // uses what the handler holds after the owner's free
    left = true;
  });
  thread->Start();
  std::thread owner([&] {
    while (!entered)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    thread.reset();
    freed = true;
  });
  EXPECT_TRUE(PumpUntil([&] { return freed && left; }));
  owner.join();
  EXPECT_EQ(reports, 1);
}

} // namespace
} // namespace sv

namespace sv {
namespace {

// Runs a command line of peers; `timeoutMs` is generous for the ones that read a large file.
QString Shell(const QString& commandLine, int timeoutMs = 120000) {
  const test::CommandResult r = test::RunCommand(QStringLiteral("sh"), {"-c", commandLine}, {}, timeoutMs);
  EXPECT_EQ(r.exitCode, 0) << commandLine.toStdString() << ": " << r.err.toStdString();
  return QString::fromUtf8(r.out);
}

// The names in a folder, to show that a copy left no temporary file behind.
QStringList Entries(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

class PlainCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FSource = FDir.filePath("source.bin");
    FDest = FDir.filePath("out/copy.bin");
    QDir(FDir.path()).mkdir("out");
    FData = RandomBytes(1'500'000);
    test::WriteFileBytes(FSource, FData);
  }
  QTemporaryDir FDir;
  QString FSource, FDest;
  QByteArray FData;
};

TEST_F(PlainCopyTest, KeepsContentTimeAttributesAclAndStreams) {
  ASSERT_EQ(ChangeFileAttributes(FSource, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, false, true), 0);
  Shell(QStringLiteral("touch -m -d '2021-03-04 05:06:07.5 UTC' '%1' && setfacl -m u:nobody:r '%1' && "
                       "setfattr -n user.note -v hello '%1' && chmod a-w '%1'")
            .arg(FSource));
  TCopyThread thread(FSource, FDest, 65536);
  thread.SetCopyPermissions(true);
  thread.SetCopyAltStreams(true);
  std::vector<qint64> counts;
  thread.SetOnProgress([&](TFileAction, qint64 count, bool) { counts.push_back(count); });
  RunToEnd(thread);
  ASSERT_EQ(thread.ErrorCode(), 0) << thread.SysErrorMsg().toStdString();
  EXPECT_EQ(counts.front(), -FData.size());
  EXPECT_EQ(counts.back(), FData.size());
  Shell(QStringLiteral("cmp '%1' '%2'").arg(FSource, FDest));
  EXPECT_EQ(Shell(QStringLiteral("stat -c '%y %a' '%1'").arg(FDest)),
            Shell(QStringLiteral("stat -c '%y %a' '%1'").arg(FSource)));
  EXPECT_TRUE(Shell(QStringLiteral("getfacl -c '%1'").arg(FDest)).contains("user:nobody:r--"));
  EXPECT_TRUE(Shell(QStringLiteral("getfattr -d '%1'").arg(FDest)).contains("user.note=\"hello\""));
  const int attributes = FileGetAttr(FSource, false);
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
            FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  EXPECT_EQ(FileGetAttr(FDest, false), attributes);
  EXPECT_EQ(Entries(FDir.filePath("out")), QStringList{"copy.bin"});
}

TEST_F(PlainCopyTest, AnOrdinaryUserCopiesAReadOnlyHiddenFileWithItsPermissions) {
  // Root may write to any file; the user of a desktop program may not. The copy takes the source's read-only
  // permissions before its attributes, and must still get them all. The copy runs in a child process as the
  // user nobody (or as the test's own user), without a progress handler, so that no window thread is needed.
  ASSERT_EQ(FileSetAttr(FSource, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
            0);
  Shell(QStringLiteral("chmod 755 '%1' && chmod 777 '%2'").arg(FDir.path(), FDir.filePath("out")));
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(250);
    TCopyThread thread(FSource, FDest);
    thread.SetCopyPermissions(true);
    thread.Start();
    while (!thread.Done())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::_exit(thread.ErrorCode() == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(test::ReadFileBytes(FDest), FData);
  EXPECT_EQ(FileGetAttr(FDest, false),
            FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
}

TEST_F(PlainCopyTest, ExistingTargetsMissingSourcesAndCancel) {
  const QByteArray old = "old contents";
  test::WriteFileBytes(FDest, old);
  {
    TCopyThread thread(FSource, FDest);
    RunToEnd(thread);
    EXPECT_EQ(thread.ErrorCode(), errCreateDest | etCopy);
    EXPECT_EQ(test::ReadFileBytes(FDest), old);
  }
  {
    Shell(QStringLiteral("chmod a-w '%1'").arg(FDest));
    TCopyThread thread(FSource, FDest);
    thread.SetOverwrite(true);
    thread.SetNoWriteCache(true);
    RunToEnd(thread);
    EXPECT_EQ(thread.ErrorCode(), 0) << thread.SysErrorMsg().toStdString();
    EXPECT_EQ(test::ReadFileBytes(FDest), FData);
  }
  {
    // Without the source's attributes the copy that replaced a read-only target is not read-only.
    Shell(QStringLiteral("chmod a-w '%1'").arg(FDest));
    TCopyThread thread(FSource, FDest);
    thread.SetOverwrite(true);
    thread.SetCopyAttr(false);
    RunToEnd(thread);
    EXPECT_EQ(thread.ErrorCode(), 0) << thread.SysErrorMsg().toStdString();
    EXPECT_TRUE(QFileInfo(FDest).permissions() & QFileDevice::WriteOwner);
  }
  {
    TCopyThread thread(FDir.filePath("missing"), FDest);
    RunToEnd(thread);
    EXPECT_EQ(thread.ErrorCode(), errSourceMissing | etCopy);
  }
  {
    TCopyThread thread(FSource, QString());
    RunToEnd(thread);
    EXPECT_EQ(thread.ErrorCode(), errCreateDest | etCopy);
  }
  {
    // Cancelled after the first block: the target keeps what it had, no partial file stays.
    TCopyThread thread(FSource, FDest, 65536);
    thread.SetOverwrite(true);
    thread.SetOnProgress([&](TFileAction, qint64 count, bool) {
      if (count > 0) thread.CancelThread();
    });
    test::WriteFileBytes(FDest, old);
    RunToEnd(thread);
    EXPECT_EQ(thread.ErrorCode(), errUserBreak | etCopy);
    EXPECT_EQ(test::ReadFileBytes(FDest), old);
    EXPECT_EQ(Entries(FDir.filePath("out")), QStringList{"copy.bin"});
  }
  {
    // An empty source gives an empty copy.
    test::WriteFileBytes(FSource, {});
    TCopyThread thread(FSource, FDest);
    thread.SetOverwrite(true);
    RunToEnd(thread);
    EXPECT_EQ(thread.ErrorCode(), 0);
    EXPECT_EQ(QFileInfo(FDest).size(), 0);
  }
}

TEST_F(PlainCopyTest, ASourceThatShrinksGives260WithATextOfItsOwn) {
  // No system call fails, so no system text would be true; the copy under the target's name never appears.
  TCopyThread thread(FSource, FDest, 65536);
  thread.SetOnProgress([&](TFileAction, qint64 count, bool) {
    if (count > 0 && QFileInfo(FSource).size() == FData.size()) QFile::resize(FSource, 100'000);
  });
  RunToEnd(thread);
  EXPECT_EQ(thread.ErrorCode(), errReadSource | etCopy);
  EXPECT_EQ(thread.SysErrorMsg(), "System error: The source file changed while it was read (0x00000104)");
  EXPECT_TRUE(Entries(FDir.filePath("out")).isEmpty());
}

using test::SmallFileSystem;

TEST(ZipStream, AFullDiskRaisesWithItsCode) {
  SmallFileSystem small;
  if (!small.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  TZipStream zip(small.FilePath("a.zip"), fmCreate);
  const QByteArray block = RandomBytes(100'000);
  try {
    for (int i = 0; i < 20; ++i)
      zip.Write(block.constData(), block.size());
    ADD_FAILURE() << "2 MB fitted into 512 KB";
  } catch (const EWriteFileStreamError& e) {
    EXPECT_EQ(e.ErrorCode(), ERROR_DISK_FULL);
  }
}

TEST_F(PlainCopyTest, FullDiskGives263AndKeepsTheOldTarget) {
  SmallFileSystem small;
  if (!small.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const QString target = small.FilePath("copy.bin");
  const QByteArray old = RandomBytes(100'000, 3);
  test::WriteFileBytes(target, old);
  for (const bool verify : {false, true}) {
    // Without verification the kernel copies the data; the thread that verifies passes them through its
    // buffer.
    class TVerifyingCopy : public TCopyThread {
     public:
      TVerifyingCopy(const QString& s, const QString& d, bool verify) : TCopyThread(s, d, 65536) {
        FVerify = verify;
      }
      ~TVerifyingCopy() override { Shutdown(); }
    } thread(FSource, target, verify);
    thread.SetOverwrite(true);
    RunToEnd(thread);
    EXPECT_EQ(thread.ErrorCode(), errDiskFull | etCopy) << verify;
    EXPECT_TRUE(thread.SysErrorMsg().contains("not enough space")) << thread.SysErrorMsg().toStdString();
    EXPECT_EQ(test::ReadFileBytes(target), old);
    EXPECT_EQ(Entries(small.Path()), QStringList{"copy.bin"});
  }
}

} // namespace
} // namespace sv

namespace sv {
namespace {

QString Peer(const QStringList& args, QByteArray* out = nullptr) {
  const test::CommandResult r =
      test::RunCommand(QStringLiteral("python3"), QStringList{test::PeersDir() + "/gzip_member.py"} + args);
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  if (out) *out = r.out;
  return QString::fromUtf8(r.out);
}

// A thread that writes the encrypted plain copy in place of a gzip member.
class TEncryptedCopyThread : public TGZipThread {
 public:
  using TGZipThread::TGZipThread;
  ~TEncryptedCopyThread() override { Shutdown(); }

 protected:
  void Execute() override { Finish(EncryptedCopy()); }
};

class GZipTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
  QString MakeSource(const QString& name, const QByteArray& data) {
    const QString path = FDir.filePath(name);
    test::WriteFileBytes(path, data);
    Shell(QStringLiteral("touch -m -d '@1600000000' '%1'").arg(path));
    return path;
  }
  QTemporaryDir FDir;
};

TEST_F(GZipTest, MembersReadByGzipPythonAndBsdcat) {
  struct Case {
    QString name;
    qint64 size;
    int os;
  };
  for (const Case& c :
       {Case{"Grüße.txt", 700'000, 0}, Case{"Δοκιμή.bin", 10'000, 11}, Case{"empty.txt", 0, 0}}) {
    const QByteArray data = RandomBytes(c.size, 11);
    const QString source = MakeSource(c.name, data);
    const QString dest = FDir.filePath("out.gz");
    QFile::remove(dest);
    TGZipThread thread(source, dest, nullptr, 65536);
    RunToEnd(thread);
    ASSERT_EQ(thread.ErrorCode(), 0) << thread.SysErrorMsg().toStdString();
    EXPECT_EQ(thread.Crc(), ZlibCrc(data));
    Shell(QStringLiteral("gzip -t '%1'").arg(dest));
    // gzip lists the stored name (in the output folder) as its raw bytes, with the stored time; the tests run
    // in UTC.
    const test::CommandResult listing = test::RunCommand("gzip", {"-lvN", dest});
    EXPECT_EQ(listing.exitCode, 0);
    const QByteArray storedName = c.os == 0 ? c.name.toLatin1() : c.name.toUtf8();
    EXPECT_TRUE(listing.out.trimmed().endsWith("/" + storedName)) << listing.out.toStdString();
    EXPECT_TRUE(listing.out.contains(" " + QByteArray::number(c.size) + " ")) << listing.out.toStdString();
    EXPECT_TRUE(listing.out.contains("Sep 13 12:26")) << listing.out.toStdString();
    EXPECT_EQ(Shell(QStringLiteral("bsdcat '%1' | cmp - '%2' && echo same").arg(dest, source), 1200000),
              "same\n");
    const QString py =
        Shell(QStringLiteral("python3 -c \"import gzip,sys; f=gzip.open(sys.argv[1]); d=f.read(); "
                             "print(len(d), f.mtime, d==open(sys.argv[2],'rb').read())\" '%1' '%2'")
                  .arg(dest, source));
    EXPECT_EQ(py, QStringLiteral("%1 1600000000 True\n").arg(c.size));
    const QString header = Peer({"header", dest});
    EXPECT_TRUE(header.contains(QStringLiteral("flags=0xc os=%1 xlen=20").arg(c.os))) << header.toStdString();
    EXPECT_TRUE(header.contains(QStringLiteral("sizes=%1,%2 ")
                                    .arg(QFileInfo(dest).size() - 10 - 22 - 8 - c.name.toUtf8().size() - 1 +
                                         (c.os == 0 ? c.name.toUtf8().size() - c.name.toLatin1().size() : 0))
                                    .arg(c.size)))
        << header.toStdString();
    EXPECT_TRUE(header.contains("name=" + c.name)) << header.toStdString();
    if (c.size == 0) {
      EXPECT_TRUE(header.contains("sizes=2,0 ")) << header.toStdString();
      EXPECT_EQ(thread.Ratio(), 1000);
    }
  }
}

TEST_F(GZipTest, EncryptedMemberAndEncryptedCopyDecryptWithTheOracle) {
  const QByteArray data = RandomBytes(300'000, 5);
  const QString source = MakeSource("secret.txt", data);
  for (const int mode : {1, 3}) {
    TEncryption encryption(QStringLiteral("pässword"), mode, 65536);
    {
      const QString dest = FDir.filePath(QStringLiteral("secret%1.gz").arg(mode));
      TGZipThread thread(source, dest, &encryption, 65536);
      RunToEnd(thread);
      ASSERT_EQ(thread.ErrorCode(), 0) << thread.SysErrorMsg().toStdString();
      const QString header = Peer({"header", dest});
      EXPECT_TRUE(header.contains(QStringLiteral("flags=0x2c os=0 xlen=26 ")));
      EXPECT_TRUE(header.contains(QStringLiteral("keymode=%1 ").arg(mode)));
      EXPECT_TRUE(header.contains("crc=0x0 ")) << header.toStdString();
      QByteArray plain;
      Peer({"decrypt", dest, QStringLiteral("pässword")}, &plain);
      EXPECT_EQ(plain, data);
    }
    {
      const QString dest = FDir.filePath(QStringLiteral("secret%1.kte").arg(mode));
      TEncryptedCopyThread thread(source, dest, &encryption, 65536);
      RunToEnd(thread);
      ASSERT_EQ(thread.ErrorCode(), 0) << thread.SysErrorMsg().toStdString();
      const QByteArray bytes = test::ReadFileBytes(dest);
      EXPECT_EQ(bytes.left(4), QByteArray("KTE") + char(0x43 + 8 * mode));
      EXPECT_EQ(bytes.mid(4, 4), QByteArray::fromHex("00105e5f")); // 1600000000 little-endian
      QByteArray plain;
      Peer({"decrypt", dest, QStringLiteral("pässword")}, &plain);
      EXPECT_EQ(plain, data);
    }
  }
  // Nothing of the runs stays in the temporary folder or beside the copies.
  EXPECT_EQ(Entries(FDir.path()).filter(".sv~").size(), 0);
}

TEST_F(GZipTest, LargeSourcesThroughATemporaryFile) {
  // A sparse file of 1 GiB: encrypted, its deflate data (about 1 MiB) pass through a temporary file of the
  // thread's own, which no run leaves behind.
  const QString source = FDir.filePath("sparse.bin");
  Shell(QStringLiteral("truncate -s 1G '%1'").arg(source));
  QTemporaryDir temp;
  TEncryption encryption(QStringLiteral("pw"), 2, 0x80000);
  const QString dest = FDir.filePath("sparse.gz");
  TGZipThread thread(source, dest, &encryption);
  thread.SetTempDir(temp.path());
  // The deflate data are the plain text in all but name: while they are written, the file that holds them
  // may be opened by its owner only.
  QStringList holdingModes;
  thread.SetOnProgress([&](TFileAction action, qint64 count, bool) {
    if (action != acCompress || count <= 0 || !holdingModes.isEmpty()) return;
    for (const QString& fd :
         QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
      const QByteArray link = "/proc/self/fd/" + fd.toLatin1();
      char target[4096] = {};
      struct stat st {};
      if (::readlink(link.constData(), target, sizeof target - 1) > 0 &&
          QByteArray(target).contains("encrypt.tmp") && ::stat(link.constData(), &st) == 0)
        holdingModes << QString::number(st.st_mode & 0777, 8);
    }
  });
  RunToEnd(thread);
  EXPECT_EQ(holdingModes, QStringList{"600"});
  ASSERT_EQ(thread.ErrorCode(), 0) << thread.SysErrorMsg().toStdString();
  EXPECT_TRUE(Entries(temp.path()).isEmpty());
  const QString header = Peer({"header", dest});
  EXPECT_TRUE(header.contains(QStringLiteral(",1073741824 keymode=2 "))) << header.toStdString();
  EXPECT_TRUE(header.contains("isize=1073741824 ")) << header.toStdString();
  EXPECT_EQ(Shell(QStringLiteral("python3 '%1/gzip_member.py' decrypt '%2' pw | cmp - '%3' && echo same")
                      .arg(test::PeersDir(), dest, source),
                  1200000),
            "same\n");
}

// Writes `size` bytes of text and random runs in turn to `path`, piece by piece; returns their CRC-32.
std::uint32_t WriteMixedFile(const QString& path, qint64 size) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  uLong crc = 0;
  QByteArray text;
  for (int i = 0; text.size() < 300000; ++i)
    text += "Line " + QByteArray::number(i) + " of a text that deflates well\n";
  for (qint64 at = 0, seed = 1; at < size; ++seed) {
    const QByteArray piece =
        (seed % 2 ? text : RandomBytes(200000, static_cast<unsigned>(seed))).left(size - at);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(piece.constData()), static_cast<uInt>(piece.size()));
    EXPECT_EQ(f.write(piece), piece.size());
    at += piece.size();
  }
  return static_cast<std::uint32_t>(crc);
}

// Members of a source larger than one block are deflated on several threads: gzip, bsdcat and python read
// them back as the exact bytes, at the edges of the first cut and for a large source (1 GiB with
// SV_TEST_PARALLEL_1GIB=1).
TEST_F(GZipTest, MembersDeflatedOnSeveralThreadsReadBackExactly) {
  constexpr qint64 kBlock = 131072;
  std::vector<qint64> sizes{0, kBlock, kBlock + 1, 6 * kBlock * 8 + 77};
  if (qEnvironmentVariableIntValue("SV_TEST_PARALLEL_1GIB") == 1) sizes.push_back(qint64(1) << 30);
  for (const qint64 size : sizes) {
    SCOPED_TRACE(size);
    const QString source = FDir.filePath("mixed.bin");
    const std::uint32_t crc = WriteMixedFile(source, size);
    const QString dest = FDir.filePath("mixed.gz");
    QFile::remove(dest);
    TGZipThread thread(source, dest, nullptr);
    RunToEnd(thread);
    ASSERT_EQ(thread.ErrorCode(), 0) << thread.SysErrorMsg().toStdString();
    EXPECT_EQ(thread.Crc(), crc);
    EXPECT_EQ(thread.UncompressedTotal(), size);
    EXPECT_EQ(Shell(QStringLiteral("gzip -t '%1' && echo ok").arg(dest), 1200000), "ok\n");
    EXPECT_EQ(Shell(QStringLiteral("gzip -dc '%1' | cmp - '%2' && echo same").arg(dest, source), 1200000),
              "same\n");
    EXPECT_EQ(Shell(QStringLiteral("bsdcat '%1' | cmp - '%2' && echo same").arg(dest, source), 1200000),
              "same\n");
    const QString header = Peer({"header", dest});
    EXPECT_TRUE(header.contains(QStringLiteral(",%1 ").arg(size))) << header.toStdString();
    QFile::remove(source);
  }
}

TEST_F(GZipTest, FailuresOfAGzipRun) {
  const QByteArray data = RandomBytes(2'000'000, 9);
  const QString source = MakeSource("big.bin", data);
  {
    SmallFileSystem small;
    if (small.Mounted()) {
      TGZipThread thread(source, small.FilePath("big.gz"), nullptr, 65536);
      thread.SetCompressionLevel(zcNone);
      RunToEnd(thread);
      EXPECT_EQ(thread.ErrorCode(), errDiskFull | etGZip) << thread.SysErrorMsg().toStdString();
      EXPECT_TRUE(Entries(small.Path()).isEmpty());
    }
  }
  {
    // A source that grows while it is read is read to its new end, then the run fails.
    const QString growing = MakeSource("growing.bin", data);
    TGZipThread thread(growing, FDir.filePath("growing.gz"), nullptr, 65536);
    thread.SetOnProgress([&](TFileAction action, qint64 count, bool) {
      QFile file(growing);
      if (action == acCompress && count > 0 && QFileInfo(growing).size() == data.size() &&
          file.open(QIODevice::Append))
        file.write(RandomBytes(100'000));
    });
    RunToEnd(thread);
    EXPECT_EQ(thread.ErrorCode(), errReadSource | etGZip);
    EXPECT_EQ(thread.SysErrorMsg(), SystemErrorText(ERROR_SOURCE_CHANGED));
    EXPECT_EQ(thread.UncompressedTotal(), data.size() + 100'000);
    EXPECT_FALSE(QFileInfo::exists(FDir.filePath("growing.gz")));
  }
  {
    TGZipThread thread(FDir.filePath("none"), FDir.filePath("none.gz"), nullptr);
    RunToEnd(thread);
    EXPECT_EQ(thread.ErrorCode(), errSourceMissing | etGZip);
  }
  {
    TEncryption encryption(QStringLiteral("pw"), 1, 65536);
    TGZipThread thread(source, FDir.filePath("cancel.gz"), &encryption, 65536);
    thread.SetOnProgress([&](TFileAction action, qint64 count, bool) {
      if (action == acEncrypt && count > 0) thread.CancelThread();
    });
    RunToEnd(thread);
    EXPECT_EQ(thread.ErrorCode(), errUserBreak | etGZip);
    EXPECT_FALSE(QFileInfo::exists(FDir.filePath("cancel.gz")));
  }
}

} // namespace
} // namespace sv

namespace sv {
namespace {

TEST_F(PlainCopyTest, ShellCopyWithVerifyingRead) {
  class TVerifyingShellCopy : public TCopyThread {
   public:
    TVerifyingShellCopy(const QString& s, const QString& d) : TCopyThread(s, d, 65536) { FVerify = true; }
    ~TVerifyingShellCopy() override { Shutdown(); }
  } thread(FSource, FDest);
  // A time in the future stays as the shell copy leaves it unless all times are to be carried over.
  Shell(QStringLiteral("touch -m -d '2100-01-01 UTC' '%1'").arg(FSource));
  thread.SetShellCopy(scmCopy);
  RunToEnd(thread);
  ASSERT_EQ(thread.ErrorCode(), 0) << thread.SysErrorMsg().toStdString();
  EXPECT_EQ(test::ReadFileBytes(FDest), FData);
  EXPECT_EQ(Shell(QStringLiteral("stat -c %Y '%1'").arg(FDest)), "4102444800\n");
  EXPECT_EQ(thread.Crc(), ZlibCrc(FData));
  EXPECT_EQ(thread.UncompressedTotal(), FData.size());
}

// A new copy is open to no more users than its source, whatever the umask allows: the backup of a private
// file stays private. (A source without write bits is read-only, an attribute the copy takes over.)
TEST_F(PlainCopyTest, ANewCopyIsNoMoreOpenThanItsSource) {
  const mode_t oldMask = ::umask(022);
  for (const auto& [source, expected] :
       {std::pair{"600", "600"}, {"640", "640"}, {"644", "644"}, {"444", "444"}}) {
    Shell(QStringLiteral("chmod %1 '%2'").arg(QLatin1String(source), FSource));
    const QString target = FDir.filePath(QStringLiteral("out/mode-%1").arg(QLatin1String(source)));
    TCopyThread thread(FSource, target, 65536);
    RunToEnd(thread);
    ASSERT_EQ(thread.ErrorCode(), 0) << source << ": " << thread.SysErrorMsg().toStdString();
    EXPECT_EQ(Shell(QStringLiteral("stat -c %a '%1'").arg(target)).trimmed(), QLatin1String(expected))
        << source;
  }
  ::umask(oldMask);
}

TEST_F(PlainCopyTest, TargetsWithTheLongestNamesAFileSystemTakes) {
  // 85 characters of three bytes each: 255 bytes, the most a name may have. The temporary name beside the
  // target must still fit.
  const QString name = QString(85, QChar(0x6587));
  for (const bool shell : {false, true}) {
    const QString target = FDir.filePath("out/" + name);
    QFile::remove(target);
    TCopyThread thread(FSource, target, 65536);
    if (shell) thread.SetShellCopy(scmCopy);
    RunToEnd(thread);
    EXPECT_EQ(thread.ErrorCode(), 0) << shell << ": " << thread.SysErrorMsg().toStdString();
    EXPECT_EQ(test::ReadFileBytes(target), FData) << shell;
    EXPECT_EQ(Entries(FDir.filePath("out")), QStringList{name}) << shell;
  }
}

// Names on disk are bytes: a name that is no valid UTF-8 (a file from an old Latin-1 system) is read, copied
// and written under its very bytes, and nothing is left behind under another name.
TEST_F(PlainCopyTest, NamesThatAreNotUtf8AreCopiedUnderTheirOwnBytes) {
  const QByteArray folder = EncodeFileName(FDir.path());
  const QByteArray sourceBytes = folder + "/caf\xe9-\xff.bin";
  test::WriteFileBytes(FSource, FData);
  ASSERT_EQ(::rename(EncodeFileName(FSource).constData(), sourceBytes.constData()), 0);
  for (const bool shell : {false, true}) {
    const QByteArray targetBytes = folder + "/out/" + (shell ? "s" : "p") + "-\xe9t\xe9.bin";
    TCopyThread thread(DecodeFileName(sourceBytes), DecodeFileName(targetBytes), 65536);
    if (shell) thread.SetShellCopy(scmCopy);
    RunToEnd(thread);
    EXPECT_EQ(thread.ErrorCode(), 0) << shell << ": " << thread.SysErrorMsg().toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(targetBytes.constData(), &st), 0) << shell;
    EXPECT_EQ(st.st_size, FData.size()) << shell;
  }
  // Only the two copies, under the names asked for (listed by bytes, as Qt's listing would not give them).
  std::set<QByteArray> names;
  if (DIR* dir = ::opendir((folder + "/out").constData())) {
    while (const dirent* entry = ::readdir(dir))
      if (entry->d_name[0] != '.') names.insert(entry->d_name);
    ::closedir(dir);
  }
  EXPECT_EQ(names, (std::set<QByteArray>{"p-\xe9t\xe9.bin", "s-\xe9t\xe9.bin"}));
  // The temporary folder's clean-up goes by text names and cannot reach these.
  Shell(QStringLiteral("rm -f '%1'/out/* '%1'/caf*").arg(FDir.path()));
}

// Every kind of copy of a file that another program changes while it is read, at a chosen moment (the first
// progress report after data were read): the copy fails with 260 and the system text of the change, and no
// target is left; the same file copied again, unchanged, gives a whole copy.
TEST_F(PlainCopyTest, ASourceChangedWhileItIsReadNeverGivesACopy) {
  struct Kind {
    const char* name;
    int operation;
    std::function<std::unique_ptr<TCopyThread>(const QString& dest)> make;
    std::function<QByteArray(const QString& dest)> contents; // the source's data as the copy holds them
  };
  TEncryption encryption(QStringLiteral("pw"), 3, 65536);
  const auto decrypt = [](const QString& dest) {
    QByteArray plain;
    Peer({"decrypt", dest, "pw"}, &plain);
    return plain;
  };
  const Kind kinds[] = {
      {"plain copy", etCopy,
       [&](const QString& d) { return std::make_unique<TCopyThread>(FSource, d, 65536); },
       [](const QString& d) { return test::ReadFileBytes(d); }},
      {"gzip copy", etGZip,
       [&](const QString& d) { return std::make_unique<TGZipThread>(FSource, d, nullptr, 65536); },
       [](const QString& d) {
         return test::RunCommand(
                    "python3",
                    {"-c", "import gzip,sys; sys.stdout.buffer.write(gzip.open(sys.argv[1]).read())", d})
             .out;
       }},
      {"encrypted gzip copy", etGZip,
       [&](const QString& d) { return std::make_unique<TGZipThread>(FSource, d, &encryption, 65536); },
       decrypt},
      {"encrypted plain copy", etGZip,
       [&](const QString& d) {
         return std::make_unique<TEncryptedCopyThread>(FSource, d, &encryption, 65536);
       },
       decrypt},
  };
  for (const Kind& kind : kinds) {
    for (const test::SourceChange change : test::AllSourceChanges()) {
      const std::string what = std::string(kind.name) + ", " + test::SourceChangeName(change);
      test::PutSource(FSource, FData);
      auto thread = kind.make(FDest);
      bool changed = false;
      thread->SetOnProgress([&](TFileAction, qint64 count, bool) {
        if (count > 0 && !changed) {
          changed = true;
          test::ApplySourceChange(change, FSource, FData.size());
        }
      });
      RunToEnd(*thread);
      EXPECT_TRUE(changed) << what;
      EXPECT_EQ(thread->ErrorCode(), errReadSource | kind.operation) << what;
      EXPECT_EQ(thread->SysErrorMsg(), SystemErrorText(ERROR_SOURCE_CHANGED)) << what;
      EXPECT_TRUE(Entries(FDir.filePath("out")).isEmpty()) << what;
    }
    // Tried again, the source now left alone: the whole file, with the time of the version read.
    test::PutSource(FSource, FData);
    auto thread = kind.make(FDest);
    RunToEnd(*thread);
    ASSERT_EQ(thread->ErrorCode(), 0) << kind.name << ": " << thread->SysErrorMsg().toStdString();
    EXPECT_EQ(kind.contents(FDest), FData) << kind.name;
    QFile::remove(FDest);
  }
}

// A source changed after the copy thread was made but before it runs is copied whole, as it is then, with its
// new size and time.
TEST_F(PlainCopyTest, ASourceChangedBeforeTheCopyStartsIsCopiedWhole) {
  test::PutSource(FSource, FData);
  TCopyThread plain(FSource, FDest, 65536);
  TGZipThread gzip(FSource, FDest + ".gz", nullptr, 65536);
  const QByteArray longer = FData + RandomBytes(70'000, 3);
  test::WriteFileBytes(FSource, longer);
  const QString time = Shell(QStringLiteral("stat -c %Y '%1'").arg(FSource));
  RunToEnd(plain);
  RunToEnd(gzip);
  ASSERT_EQ(plain.ErrorCode(), 0) << plain.SysErrorMsg().toStdString();
  ASSERT_EQ(gzip.ErrorCode(), 0) << gzip.SysErrorMsg().toStdString();
  EXPECT_EQ(test::ReadFileBytes(FDest), longer);
  EXPECT_EQ(Shell(QStringLiteral("stat -c %Y '%1'").arg(FDest)), time);
  EXPECT_EQ(Shell(QStringLiteral("gzip -dc '%1' | cmp - '%2' && echo same").arg(FDest + ".gz", FSource)),
            "same\n");
  EXPECT_EQ(gzip.UncompressedTotal(), longer.size());
}

// The verifying read after a whole-file copy is a second pass over the source: a source replaced or
// rewritten after the copy fails the run.
TEST_F(PlainCopyTest, AShellCopyChecksTheSourceBetweenCopyAndVerifyingRead) {
  class TVerifyingShellCopy : public TCopyThread {
   public:
    TVerifyingShellCopy(const QString& s, const QString& d) : TCopyThread(s, d, 65536) { FVerify = true; }
    ~TVerifyingShellCopy() override { Shutdown(); }
  };
  for (const test::SourceChange change : {test::SourceChange::Rewritten, test::SourceChange::Replaced}) {
    test::PutSource(FSource, FData);
    QFile::remove(FDest);
    TVerifyingShellCopy thread(FSource, FDest);
    thread.SetShellCopy(scmCopy);
    thread.SetOnProgress([&](TFileAction action, qint64 count, bool) {
      if (action == acVerify && count < 0) test::ApplySourceChange(change, FSource, FData.size());
    });
    RunToEnd(thread);
    EXPECT_EQ(thread.ErrorCode(), errReadSource | etCopy) << test::SourceChangeName(change);
    EXPECT_EQ(thread.SysErrorMsg(), SystemErrorText(ERROR_SOURCE_CHANGED));
  }
}

} // namespace
} // namespace sv
