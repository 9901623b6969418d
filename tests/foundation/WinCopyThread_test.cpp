/*
 * Runs TWinCopyThread over its output formats, from files and from device streams, and has the
 * results read back by independent programs such as gzip, unzip, 7z and Python. A test builds its
 * source, options and encryption, mostly through TCopyCase, then drives the thread with RunToEnd
 * and checks the error code, the target and the files left in the folder. Faults are injected
 * through fake streams, a device's faults.ini or the progress callback. Error codes combine a
 * condition with the type of the copy, and a failed copy must leave an earlier target unchanged.
 */
#include "foundation/WinCopyThread.h"

#include "device-backup/PortableDevices.h"
#include "foundation/Crypt.h"
#include "foundation/FileTimes.h"
#include "platform/FolderDevices.h"
#include "platform/WinError.h"
#include "tests/support/SourceChanges.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

namespace sv {
namespace {

using test::HaveProgram;
using test::ReadFileBytes;
using test::RunCommand;
using test::WriteFileBytes;

// Password and file name hold letters outside ASCII, so a wrong text encoding shows up in the
// peers' results.
const QString kPassword = QStringLiteral("pass wörd");
const QString kName = QStringLiteral("Bild-ü€.dat");

// The fixed seed gives the same bytes in each run. About one byte in eight is random and the
// others come from six letters, so the data can be compressed but not down to almost nothing.
QByteArray SampleBytes(qint64 size, unsigned seed = 11) {
  std::mt19937 random(seed);
  QByteArray data(size, Qt::Uninitialized);
  for (auto& c : data)
    c = static_cast<char>(random() % 8 == 0 ? random() : 'a' + random() % 6);
  return data;
}

// The data stream of a device object: gives its bytes in pieces of `Piece`, may report another size than
// it has, fail a read once `FailAt` bytes have come, or never end.
class TFakeDeviceStream : public IByteStream {
 public:
  // `Reported` is read from the member `Data`, which is declared first and so already holds the
  // moved bytes; swapping the two declarations would break this.
  explicit TFakeDeviceStream(QByteArray data) : Data(std::move(data)), Reported(Data.size()) {}

  // Follows the stream contract the copy relies on: a read may return fewer bytes than asked for,
  // and S_OK with a count of 0 means the end. With Piece 1000, FailAt 25000 and a 4096-byte
  // buffer, 25 reads succeed and the 26th returns FailCode.
  HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t& readCount) override {
    readCount = 0;
    if (FailAt >= 0 && Position >= FailAt) return FailCode;
    qint64 n = std::min<qint64>({count, Piece});
    if (!Endless) n = std::min<qint64>(n, Data.size() - Position);
    // Cuts the last good read at the failure point, so exactly FailAt bytes are delivered before
    // the error, whatever the piece size.
    if (FailAt >= 0) n = std::min<qint64>(n, FailAt - Position);
    // An endless stream runs past the end of Data, so it must not index into it.
    for (qint64 i = 0; i < n; ++i)
      static_cast<char*>(buffer)[i] = Endless ? 'e' : Data[Position + i];
    Position += n;
    readCount = static_cast<std::uint32_t>(n);
    return S_OK;
  }
  std::uint64_t ReportedSize() const override { return Reported; }
  HRESULT Commit() override {
    ++Commits;
    return S_OK;
  }

  QByteArray Data;
  std::uint64_t Reported;
  qint64 Position = 0;
  // Smaller than the 4096-byte buffer of DeviceFile, so the copy has to cope with short reads.
  qint64 Piece = 1000;
  // A negative value means no failure; 0 would fail the first read.
  qint64 FailAt = -1;
  HRESULT FailCode = HResultFromWin32(ERROR_GEN_FAILURE);
  bool Endless = false;
  int Commits = 0;
};

FILETIME SourceTime() {
  FILETIME ft{};
  DateTimeToFileTime(45000.5, ft); // 2023-03-15 12:00 UTC
  return ft;
}

// FileSize is taken from what the stream reports, not from what it holds. A test that changes
// Reported must do so before calling this, or the two sizes would disagree.
TFileData DeviceFile(const std::shared_ptr<TFakeDeviceStream>& stream, std::uint32_t bufferSize = 4096) {
  TFileData data;
  data.FileName = kName;
  data.FullPath = QStringLiteral("Phone/Internal storage/DCIM/") + kName;
  data.FileSize = static_cast<qint64>(stream->Reported);
  data.FileAttr = FILE_ATTRIBUTE_NORMAL;
  data.TimeStamps.Valid = true;
  data.TimeStamps.LastWriteTime = SourceTime();
  data.TimeStamps.CreationTime = SourceTime();
  data.StreamData.FileStream = stream;
  data.StreamData.BufferSize = bufferSize;
  return data;
}

// The owner's loop: process window messages until the thread is done.
void RunToEnd(TWinCopyThread& thread) {
  // The loop has to process events while it waits, so the thread must not simply be joined here. A
  // failed ASSERT_LT leaves this helper but not the calling test, which then goes on with a thread
  // that is not done.
  thread.Start();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(30);
  while (!thread.Done()) {
    ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the thread never ended";
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

enum class Mode { Plain, GZip, ZipStored, ZipDeflated, ZipAes, Encrypted };

const char* ModeName(Mode mode) {
  switch (mode) {
  case Mode::Plain:
    return "plain";
  case Mode::GZip:
    return "gz";
  case Mode::ZipStored:
    return "zip stored";
  case Mode::ZipDeflated:
    return "zip deflated";
  case Mode::ZipAes:
    return "zip AES";
  case Mode::Encrypted:
    return "encrypted copy";
  }
  return "";
}

// The two zip modes without encryption differ in coCompress alone. Encrypted sets neither
// compression flag: it differs from Plain by the TEncryption object that Make passes, as ZipAes
// does from ZipDeflated.
TCopyOptions ModeOptions(Mode mode) {
  TCopyOptions options = coOverwrite | coTimeStamp;
  if (mode == Mode::GZip || mode == Mode::ZipDeflated || mode == Mode::ZipAes) options |= coCompress;
  if (mode == Mode::ZipStored || mode == Mode::ZipDeflated || mode == Mode::ZipAes) options |= coZipCompress;
  return options;
}

bool ModeEncrypts(Mode mode) {
  return mode == Mode::ZipAes || mode == Mode::Encrypted;
}

QString ModeSuffix(Mode mode) {
  switch (mode) {
  case Mode::GZip:
    return QStringLiteral(".gz");
  case Mode::ZipStored:
  case Mode::ZipDeflated:
  case Mode::ZipAes:
    return QStringLiteral(".zip");
  case Mode::Encrypted:
    return QStringLiteral(".enc");
  default:
    return {};
  }
}

// The value is the part of ErrorCode that names the kind of copy. Tests join it to a condition
// with "|", for example errVerify | etZip for a damaged zip copy.
int ModeErrorType(Mode mode) {
  switch (mode) {
  case Mode::Plain:
    return etCopy;
  case Mode::GZip:
    return etGZip;
  case Mode::Encrypted:
    return etEncrypt;
  default:
    return etZip;
  }
}

// Everything a test needs for one copy: the folder, the source (file or device stream), the encryption.
struct TCopyCase {
  // Declared first and so removed last, after the stream and the encryption.
  QTemporaryDir dir;
  QString sourcePath;
  std::shared_ptr<TFakeDeviceStream> stream;
  // The thread receives a plain pointer to this object, so the TCopyCase has to outlive the
  // thread. The tests declare it first for that reason.
  std::unique_ptr<TEncryption> encryption;

  // A stream already set in `stream` is used as it is and `data` is ignored, which lets a test
  // prepare a faulty stream beforehand. For a file source the data is written to `sourcePath`,
  // which is empty until this has run.
  std::unique_ptr<TWinCopyThread> Make(Mode mode, bool fromStream, const QByteArray& data,
                                       const QString& dest, TCopyOptions extra = {}) {
    if (ModeEncrypts(mode)) encryption = std::make_unique<TEncryption>(kPassword, 3, 0x10000);
    const TCopyOptions options = ModeOptions(mode) | extra;
    if (fromStream) {
      if (!stream) stream = std::make_shared<TFakeDeviceStream>(data);
      return std::make_unique<TWinCopyThread>(DeviceFile(stream), dest, encryption.get(), options);
    }
    sourcePath = dir.filePath(kName);
    test::PutSource(sourcePath, data);
    return std::make_unique<TWinCopyThread>(sourcePath, dest, encryption.get(), options, 4096);
  }
};

// The files of a folder other than `keep`: a failed copy leaves none behind.
QStringList OtherFiles(const QString& dir, const QStringList& keep) {
  // Hidden and system entries are included, so a temporary file with a leading dot is noticed too.
  QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& k : keep)
    names.removeAll(k);
  return names;
}

// Checks the copy `path` of `data` with the independent tools that read its format.
void CheckWithPeers(Mode mode, const QString& path, const QByteArray& data) {
  SCOPED_TRACE(ModeName(mode));
  // The three formats that are not zip are checked inside the switch and return there. The zip
  // modes leave it by `break` and go on to the checks below.
  const QString password = kPassword;
  switch (mode) {
  case Mode::Plain:
    EXPECT_EQ(ReadFileBytes(path), data);
    return;
  case Mode::GZip: {
    if (HaveProgram("gzip")) {
      const auto t = RunCommand("gzip", {"-t", path});
      EXPECT_EQ(t.exitCode, 0) << t.err.constData();
    }
    const auto py = RunCommand("python3", {"-c",
                                           "import gzip,sys;"
                                           "sys.stdout.buffer.write(gzip.open(sys.argv[1]).read())",
                                           path});
    EXPECT_EQ(py.exitCode, 0) << py.err.constData();
    // Comparing with == inside EXPECT_TRUE keeps a mismatch from printing the whole content.
    EXPECT_TRUE(py.out == data);
    return;
  }
  case Mode::Encrypted: {
    const auto py = RunCommand("python3", {test::PeersDir() + "/gzip_member.py", "decrypt", path, password});
    EXPECT_EQ(py.exitCode, 0) << py.err.constData();
    EXPECT_TRUE(py.out == data);
    return;
  }
  default:
    break;
  }
  const bool aes = mode == Mode::ZipAes;
  // Encrypted members skip these two readers, which get no password; their content is checked by
  // 7z and bsdtar where those are installed.
  if (!aes) {
    const auto u = RunCommand("unzip", {"-t", path});
    EXPECT_EQ(u.exitCode, 0) << u.out.constData();
    const auto py = RunCommand("python3", {test::PeersDir() + "/zip_peer.py", path});
    ASSERT_EQ(py.exitCode, 0) << py.err.constData();
    const QJsonObject result = QJsonDocument::fromJson(py.out).object();
    EXPECT_TRUE(result["bad"].isNull());
    const QJsonObject entry = result["entries"].toArray().at(0).toObject();
    EXPECT_EQ(entry["name"].toString(), kName);
    EXPECT_EQ(entry["utf8"].toBool(), true);
    EXPECT_EQ(entry["size"].toInteger(), data.size());
    // Method 8 is deflate and 0 is stored. Empty data is expected as stored even when deflate was
    // asked for.
    EXPECT_EQ(entry["method"].toInt(), mode == Mode::ZipDeflated && !data.isEmpty() ? 8 : 0);
  }
  const auto info = RunCommand("zipinfo", {"-v", path});
  EXPECT_EQ(info.exitCode, 0);
  // zipinfo pads its columns with blanks; simplified() reduces each run to one, so the phrases
  // below can be found whatever the alignment.
  const QString v = QString::fromUtf8(info.out).simplified();
  EXPECT_TRUE(v.contains(aes ? "minimum software version required to extract: 5.1"
                             : "minimum software version required to extract: 2.0"))
      << v.toStdString();
  // zipinfo has no name for method 99, the marker for AES members, and prints it as unknown. The
  // real method stands in the extra field, which another test reads.
  EXPECT_TRUE(v.contains(aes                                        ? "compression method: unknown (99)"
                         : mode == Mode::ZipDeflated && data.size() ? "compression method: deflated"
                                                                    : "compression method: none (stored)"))
      << v.toStdString();
  EXPECT_TRUE(v.contains(aes ? "file security status: encrypted" : "file security status: not encrypted"));
  EXPECT_TRUE(v.contains("MS-DOS file attributes"));
  if (HaveProgram("7z")) {
    QStringList args = {"t", path};
    if (aes) args << "-p" + password;
    const auto t = RunCommand("7z", args);
    EXPECT_EQ(t.exitCode, 0) << t.out.constData();
    EXPECT_TRUE(t.out.contains("Everything is Ok"));
  }
  if (HaveProgram("bsdtar")) {
    QStringList args = {"-xOf", path};
    if (aes) args << "--passphrase" << password;
    const auto x = RunCommand("bsdtar", args);
    EXPECT_EQ(x.exitCode, 0) << x.err.constData();
    EXPECT_TRUE(x.out == data);
  }
}

// ---------------------------------------------------------------------------------------------------------

TEST(WinCopyThread, EveryModeFromFileAndStreamWithAndWithoutVerifyIsReadBackByPeers) {
  const QByteArray data = SampleBytes(150000);
  for (Mode mode :
       {Mode::Plain, Mode::GZip, Mode::ZipStored, Mode::ZipDeflated, Mode::ZipAes, Mode::Encrypted})
    for (bool fromStream : {false, true})
      for (bool verify : {false, true}) {
        // Six modes, two sources and verification on or off make 24 copies, and the trace tells
        // which of them failed.
        SCOPED_TRACE(testing::Message() << ModeName(mode) << (fromStream ? " from a stream" : " from a file")
                                        << (verify ? ", verified" : ""));
        TCopyCase c;
        const QString dest = c.dir.filePath("out" + ModeSuffix(mode));
        auto thread = c.Make(mode, fromStream, data, dest, verify ? coVerify : TCopyOptions());
        EXPECT_EQ(thread->ErrorType(), ModeErrorType(mode));
        std::vector<TFileAction> actions;
        // A negative count announces the start of an action, while positive ones report progress.
        // Recording the negative ones shows that verification starts exactly once when asked for
        // and not at all otherwise.
        thread->SetOnProgress([&actions](TFileAction a, qint64 count, bool) {
          if (count < 0) actions.push_back(a);
        });
        RunToEnd(*thread);
        ASSERT_EQ(thread->ErrorCode(), 0) << thread->SysErrorMsg().toStdString();
        EXPECT_EQ(std::count(actions.begin(), actions.end(), acVerify), verify ? 1 : 0);
        // The target and, for file copies, the source may remain. Removing a name that is not
        // there does nothing, so the same list serves stream copies.
        EXPECT_EQ(OtherFiles(c.dir.path(), {"out" + ModeSuffix(mode), kName}), QStringList());
        if (fromStream) {
          EXPECT_GE(c.stream->Commits, 1);
        }
        CheckWithPeers(mode, dest, data);
        // The copy carries the source's last-write time.
        EXPECT_EQ(QFileInfo(dest).lastModified().toSecsSinceEpoch(),
                  fromStream ? FileTimeToUnixTime(SourceTime()) : test::OldSourceTime().toSecsSinceEpoch());
      }
}

TEST(WinCopyThread, VerificationFindsAByteChangedAfterWriting) {
  const QByteArray data = SampleBytes(200000, 3);
  for (Mode mode :
       {Mode::Plain, Mode::GZip, Mode::ZipStored, Mode::ZipDeflated, Mode::ZipAes, Mode::Encrypted})
    for (bool fromStream : {false, true}) {
      SCOPED_TRACE(testing::Message() << ModeName(mode) << (fromStream ? " from a stream" : " from a file"));
      TCopyCase c;
      const QString dest = c.dir.filePath("out" + ModeSuffix(mode));
      auto thread = c.Make(mode, fromStream, data, dest, coVerify);
      // The start of acVerify is the one moment when the copy is written but not yet read back. A
      // change made earlier could be overwritten, and one made later might be missed.
      thread->SetOnProgress([&dest](TFileAction a, qint64 count, bool) {
        if (a != acVerify || count >= 0) return;
        // Another program changes one byte in the middle of the finished copy.
        QFile file(dest);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(file.size() / 2);
        char c = 0;
        file.getChar(&c);
        // getChar moved the position on by one, so it has to be set back before writing. The
        // exclusive-or flips one bit and therefore changes the byte whatever its value.
        file.seek(file.size() / 2);
        file.putChar(static_cast<char>(c ^ 0x10));
      });
      RunToEnd(*thread);
      EXPECT_EQ(thread->ErrorCode(), errVerify | ModeErrorType(mode)) << thread->SysErrorMsg().toStdString();
    }
}

// A device stream that is not what the device said: the copy fails with 260, with the reason in its
// message, leaves no file of its own and the previous copy as it was.
TEST(WinCopyThread, DeviceDataThatMissTheReportedSizeOrFailFailTheCopyAndKeepTheOldTarget) {
  // `size` is what the stream really holds; `setUp` then makes it lie about that or fail, and
  // `message` is the part of the error text that tells the reason.
  struct TStreamCase {
    const char* what;
    qint64 size;
    std::function<void(TFakeDeviceStream&)> setUp;
    const char* message;
  };
  const std::vector<TStreamCase> cases = {
      {"reports too small a size", 50000, [](TFakeDeviceStream& s) { s.Reported = 30000; },
       "more data than the 30000 bytes"},
      {"reports too large a size", 50000, [](TFakeDeviceStream& s) { s.Reported = 80000; },
       "ended after 50000 bytes; the device reported 80000"},
      {"reports 0 bytes for data", 50000, [](TFakeDeviceStream& s) { s.Reported = 0; },
       "more data than the 0 bytes"},
      {"never ends", 1000, [](TFakeDeviceStream& s) { s.Endless = true; }, "more data than the 1000 bytes"},
      {"fails half way", 50000, [](TFakeDeviceStream& s) { s.FailAt = 25000; },
       "A device attached to the system is not functioning (0x8007001F)"},
      {"fails at its end", 50000,
       [](TFakeDeviceStream& s) {
         // All 50000 bytes arrive, and the next read fails instead of reporting the end. The copy
         // must therefore read once more after the last expected byte, and must not take the full
         // count as success.
         s.FailAt = 50000;
         s.FailCode = E_FAIL;
       },
       "0x80004005"},
  };
  const QByteArray old("the previous copy");
  for (const TStreamCase& sc : cases)
    for (Mode mode :
         {Mode::Plain, Mode::GZip, Mode::ZipStored, Mode::ZipDeflated, Mode::ZipAes, Mode::Encrypted}) {
      SCOPED_TRACE(testing::Message() << "a stream that " << sc.what << ", " << ModeName(mode));
      TCopyCase c;
      c.stream = std::make_shared<TFakeDeviceStream>(SampleBytes(sc.size));
      // The fault has to be set before Make, since the reported size is copied into the file data
      // there.
      sc.setUp(*c.stream);
      const QString dest = c.dir.filePath("out" + ModeSuffix(mode));
      WriteFileBytes(dest, old);
      // The empty data is not used: the stream prepared above is already in place.
      auto thread = c.Make(mode, true, {}, dest);
      RunToEnd(*thread);
      EXPECT_EQ(thread->ErrorCode(), errReadSource | ModeErrorType(mode));
      EXPECT_TRUE(thread->SysErrorMsg().contains(sc.message)) << thread->SysErrorMsg().toStdString();
      EXPECT_EQ(ReadFileBytes(dest), old);
      EXPECT_EQ(OtherFiles(c.dir.path(), {"out" + ModeSuffix(mode)}), QStringList());
    }
}

// The stream of a device object, watched: the bytes that came through reads and those the kernel copied.
class TWatchedStream : public IByteStream {
 public:
  explicit TWatchedStream(std::shared_ptr<IByteStream> stream) : FStream(std::move(stream)) {}

  // Forwards the read and counts what came, also when the result is an error, so bytes of a partly
  // failed read are not lost from the total.
  HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t& readCount) override {
    const HRESULT hr = FStream->Read(buffer, count, readCount);
    ReadBytes += readCount;
    return hr;
  }
  HRESULT CopyToFile(int fd, std::uint64_t count, std::uint64_t& copiedCount) override {
    const HRESULT hr = FStream->CopyToFile(fd, count, copiedCount);
    CopiedBytes += qint64(copiedCount);
    return hr;
  }
  std::uint64_t ReportedSize() const override { return FStream->ReportedSize(); }
  HRESULT Commit() override { return FStream->Commit(); }

  // Atomic, so that what is counted during the copy can be read from the test's thread.
  std::atomic<qint64> ReadBytes{0};
  std::atomic<qint64> CopiedBytes{0};

 private:
  std::shared_ptr<IByteStream> FStream;
};

// A device object that is a file (a folder-backed device here, a mounted volume alike) goes into its copy
// through the kernel, in steps, also onto another file system; whatever goes wrong ends the copy as it would
// for a device read as a stream, and the previous copy stays.
TEST(WinCopyThread, ADeviceFileIsCopiedByTheKernelAndFailsAsAStreamWould) {
  // 20 * 1048576 + 123 = 20971643 bytes, the number that returns in the fault settings and
  // messages below. The odd tail makes sure a last, incomplete step is copied too.
  const qint64 size = (qint64(20) << 20) + 123; // several steps of the kernel copy and a tail
  const QByteArray data = SampleBytes(size, 5);
  const qint64 mtime = 1700000000;
  struct TKernelCase {
    const char* what;
    QByteArray faults;   // the device's faults.ini
    QString destFs;      // the size of a file system of its own for the copy; empty: beside the device
    int error;           // the condition of the copy's error number
    const char* message; // in SysErrorMsg
    std::function<void(TWinCopyThread&, TPortableDevice&)> midway; // after the first step
  };
  // A [Size] entry replaces the size the device reports; a [Read] entry gives the position where
  // reading fails and the error code. The 4 MB file system is too small for the 20 MB source. The
  // last two cases act from the progress callback, when part of the data is already copied.
  const std::vector<TKernelCase> cases = {
      {"is copied whole", {}, {}, 0, "", {}},
      {"is copied whole onto another file system", {}, "64m", 0, "", {}},
      {"meets a full disk", {}, "4m", errDiskFull, "not enough space", {}},
      {"reports too small a size",
       "[Size]\nS/f.bin=1000000\n",
       {},
       errReadSource,
       "more data than the 1000000 bytes",
       {}},
      {"reports too large a size",
       "[Size]\nS/f.bin=30000000\n",
       {},
       errReadSource,
       "ended after 20971643 bytes; the device reported 30000000",
       {}},
      {"fails half way", "[Read]\nS/f.bin=9000000,0x8007001F\n", {}, errReadSource, "(0x8007001F)", {}},
      {"fails at its end", "[Read]\nS/f.bin=20971643,0x80004005\n", {}, errReadSource, "(0x80004005)", {}},
      {"loses its device",
       {},
       {},
       errReadSource,
       "(0x8007048F)",
       [](TWinCopyThread&, TPortableDevice& device) { device.Session().Close(); }},
      {"is cancelled",
       {},
       {},
       errUserBreak,
       "",
       [](TWinCopyThread& t, TPortableDevice&) { t.CancelThread(); }},
  };
  const QByteArray old("the previous copy");
  for (const TKernelCase& kc : cases) {
    SCOPED_TRACE(testing::Message() << "a device file that " << kc.what);
    QTemporaryDir devices;
    // Below the devices folder, "p" is the device and "S" a folder on it, so the object is later
    // found as "S/f.bin".
    const QString source = devices.filePath("p/S/f.bin");
    QDir().mkpath(QFileInfo(source).path());
    WriteFileBytes(source, data);
    QFile sourceFile(source);
    ASSERT_TRUE(sourceFile.open(QIODevice::ReadWrite));
    // The time is set after the content, because writing would change it again, and before the
    // device lists its files.
    ASSERT_TRUE(
        sourceFile.setFileTime(QDateTime::fromSecsSinceEpoch(mtime), QFileDevice::FileModificationTime));
    sourceFile.close();
    if (!kc.faults.isEmpty()) WriteFileBytes(devices.filePath("p/faults.ini"), kc.faults);
    std::unique_ptr<test::SmallFileSystem> fs;
    if (!kc.destFs.isEmpty()) {
      fs = std::make_unique<test::SmallFileSystem>(kc.destFs);
      // Without the rights to mount, the case is left out rather than failed.
      if (!fs->Mounted()) continue; // needs root
    }
    const QString destDir = fs ? fs->Path() : devices.path();
    const QString dest = destDir + "/out.bin";
    WriteFileBytes(dest, old);

    TPortableDeviceManager manager(std::make_shared<TFolderDeviceBackend>(devices.path()));
    TPortableDevice* device = manager.GetDevice(0);
    ASSERT_NE(device, nullptr);
    // The device's content is loaded before the object is looked up by its path.
    device->Content()->Refresh();
    TFileData file;
    ASSERT_EQ(device->Content()->GetObjectByPath("S/f.bin")->GetFileData(file, true), S_OK);
    const auto watched = std::make_shared<TWatchedStream>(file.StreamData.FileStream);
    // Replacing the stream in the file data puts the counter between the device and the copy,
    // while the device's own stream still does the work.
    file.StreamData.FileStream = watched;
    TWinCopyThread thread(file, dest, nullptr, coOverwrite | coTimeStamp);
    bool midway = false;
    thread.SetOnProgress([&](TFileAction, qint64 count, bool) {
      // Counts of 0 or below are starts of actions, not data. The flag makes the interruption
      // happen once, after the first copied bytes.
      if (count <= 0 || midway || !kc.midway) return;
      midway = true;
      kc.midway(thread, *device);
    });
    RunToEnd(thread);
    // Listing counts files and not folders, so the device's folder "p" beside the target does not
    // disturb this check.
    EXPECT_EQ(OtherFiles(destDir, {"out.bin"}), QStringList());
    if (kc.error == 0) {
      ASSERT_EQ(thread.ErrorCode(), 0) << thread.SysErrorMsg().toStdString();
      EXPECT_TRUE(ReadFileBytes(dest) == data);
      EXPECT_EQ(QFileInfo(dest).lastModified().toSecsSinceEpoch(), mtime);
      // Nothing of the data passed through the thread's buffer.
      EXPECT_EQ(watched->CopiedBytes.load(), size);
      EXPECT_EQ(watched->ReadBytes.load(), 0);
      continue;
    }
    EXPECT_EQ(thread.ErrorCode(), kc.error | etCopy);
    EXPECT_TRUE(thread.SysErrorMsg().contains(kc.message)) << thread.SysErrorMsg().toStdString();
    // Some bytes must have gone through CopyToFile, which shows that the error arose in the kernel
    // copy and not in a copy that read the stream from the start.
    EXPECT_GT(watched->CopiedBytes.load(), 0);
    EXPECT_EQ(ReadFileBytes(dest), old);
  }
}

TEST(WinCopyThread, AnEmptyDeviceFileGivesEmptyCopiesAStoredMemberAndAValidGzipFile) {
  for (Mode mode : {Mode::Plain, Mode::GZip, Mode::ZipDeflated, Mode::ZipAes, Mode::Encrypted}) {
    SCOPED_TRACE(ModeName(mode));
    TCopyCase c;
    const QString dest = c.dir.filePath("out" + ModeSuffix(mode));
    // A device that names no transfer size is read with a size of the thread's own.
    c.stream = std::make_shared<TFakeDeviceStream>(QByteArray());
    if (ModeEncrypts(mode)) c.encryption = std::make_unique<TEncryption>(kPassword, 3, 0x10000);
    // The file data is built here instead of by Make because Make has no way to pass a buffer size
    // of 0.
    TFileData file = DeviceFile(c.stream, 0);
    TWinCopyThread thread(file, dest, c.encryption.get(), ModeOptions(mode) | coVerify);
    RunToEnd(thread);
    ASSERT_EQ(thread.ErrorCode(), 0) << thread.SysErrorMsg().toStdString();
    // With no source bytes there is nothing to divide by, and the ratio is expected as 1000.
    EXPECT_EQ(thread.Ratio(), 1000);
    CheckWithPeers(mode, dest, {});
    if (mode == Mode::ZipDeflated) {
      // Deflate would only add bytes to nothing: the member is stored.
      const QByteArray zip = ReadFileBytes(dest);
      // Offset 8 of the local header is the method, 0 for stored. Offsets 6 and 7 are the flags,
      // low byte first: 0x80 and 0x08 make 0x0880, without the 2 that marks deflate.
      EXPECT_EQ(zip[8], 0);
      EXPECT_EQ(static_cast<std::uint8_t>(zip[6]), 0x80);
      EXPECT_EQ(static_cast<std::uint8_t>(zip[7]), 0x08);
    }
  }
}

TEST(WinCopyThread, ZipRecordsCarryTheFlagsVersionsAndSizesOfTheirKind) {
  struct TZipCase {
    Mode mode;
    qint64 size;
    std::uint16_t version, flags, method, aesVersion;
    bool crcStored;
  };
  // Flags: 0x80 always, 0x800 for the UTF-8 name, 2 for deflate, 1 for encryption. An encrypted member
  // below 20 bytes is AE-2 and keeps its CRC out of the headers.
  const std::vector<TZipCase> cases = {
      {Mode::ZipStored, 1000, 20, 0x880, 0, 0, true}, {Mode::ZipDeflated, 1000, 20, 0x882, 8, 0, true},
      {Mode::ZipAes, 1000, 51, 0x881, 99, 1, true},   {Mode::ZipAes, 19, 51, 0x881, 99, 2, false},
      {Mode::ZipAes, 20, 51, 0x881, 99, 1, true},
  };
  // Zip numbers are stored low byte first. The bytes are made unsigned before they are joined,
  // since a char such as 0x80 may be negative and would fill the upper bits with ones.
  auto le16 = [](const QByteArray& b, int at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1])
                                                                             << 8);
  };
  auto le32 = [&](const QByteArray& b, int at) { return le16(b, at) | std::uint32_t(le16(b, at + 2)) << 16; };
  for (const TZipCase& zc : cases) {
    SCOPED_TRACE(testing::Message() << ModeName(zc.mode) << " of " << zc.size << " bytes");
    TCopyCase c;
    const QByteArray data = SampleBytes(zc.size);
    const QString dest = c.dir.filePath("out.zip");
    auto thread = c.Make(zc.mode, true, data, dest, coVerify);
    RunToEnd(*thread);
    ASSERT_EQ(thread->ErrorCode(), 0) << thread->SysErrorMsg().toStdString();
    const QByteArray zip = ReadFileBytes(dest);
    // Finds the entry in the central directory, which repeats most of the local header at other
    // offsets. Its position must be above 0, because the file starts with the local header.
    const int central = zip.indexOf(QByteArray("PK\x01\x02", 4));
    ASSERT_GT(central, 0);
    EXPECT_EQ(le16(zip, 4), zc.version);
    EXPECT_EQ(le16(zip, 6), zc.flags);
    EXPECT_EQ(le16(zip, 8), zc.method);
    EXPECT_EQ(le16(zip, central + 6), zc.version);
    // The low byte of this field is the version of the writer and the high byte names the system,
    // so the latter is masked out.
    EXPECT_EQ(le16(zip, central + 4) & 0xFF, zc.version);
    EXPECT_EQ(le16(zip, central + 8), zc.flags);
    // CRC in both headers: they must agree, and be zero in both for the 19-byte AES member, whose
    // row has crcStored false.
    EXPECT_EQ(le32(zip, 14), le32(zip, central + 16));
    EXPECT_EQ(le32(zip, 14) != 0, zc.crcStored);
    EXPECT_EQ(le32(zip, 22), std::uint32_t(zc.size));
    EXPECT_EQ(le32(zip, central + 24), std::uint32_t(zc.size));
    EXPECT_EQ(le32(zip, central + 38), std::uint32_t(FILE_ATTRIBUTE_NORMAL));
    // Header of the AES extra field, low byte first: id 0x9901 and a length of 7. After these four
    // bytes come the AE version at +4, the key mode at +8 and the real method at +9.
    const int aes = zip.indexOf(QByteArray("\x01\x99\x07\x00", 4));
    EXPECT_EQ(aes > 0, zc.aesVersion != 0);
    if (aes > 0) {
      EXPECT_EQ(le16(zip, aes + 4), zc.aesVersion);
      // The 3 is the mode that Make passes to TEncryption.
      EXPECT_EQ(zip[aes + 8], 3);                     // key mode
      EXPECT_EQ(le16(zip, aes + 9), zc.size ? 8 : 0); // the real method
    }
    CheckWithPeers(zc.mode, dest, data);
  }
}

TEST(WinCopyThread, OptionsSetTheErrorTypeAndAFailedCopyLeavesNoPartialFile) {
  TCopyCase c;
  const QString source = c.dir.filePath("a.txt");
  WriteFileBytes(source, "abc");
  TEncryption encryption(kPassword, 1, 4096);
  // The four numbers differ in their two lowest bits. 395 has both and 394 only the 2, giving zip;
  // 393 has only the 1, giving gzip; 392 has neither and is a plain copy. The type is known after
  // construction, so these threads are never started.
  EXPECT_EQ(TWinCopyThread(source, "x", nullptr, TCopyOptions::fromInt(395)).ErrorType(), etZip);
  EXPECT_EQ(TWinCopyThread(source, "x", nullptr, TCopyOptions::fromInt(394)).ErrorType(), etZip);
  EXPECT_EQ(TWinCopyThread(source, "x", nullptr, TCopyOptions::fromInt(393)).ErrorType(), etGZip);
  EXPECT_EQ(TWinCopyThread(source, "x", nullptr, TCopyOptions::fromInt(392)).ErrorType(), etCopy);
  EXPECT_EQ(TWinCopyThread(source, "x", &encryption, coOverwrite).ErrorType(), etEncrypt);
  // Compression decides the type before encryption does: with coCompress the encrypted copy counts
  // as gzip, without it as etEncrypt.
  EXPECT_EQ(TWinCopyThread(source, "x", &encryption, coCompress).ErrorType(), etGZip);

  // Without coOverwrite an existing destination stays as it is.
  const QString dest = c.dir.filePath("b.txt");
  WriteFileBytes(dest, "old");
  TWinCopyThread refused(source, dest, nullptr, coTimeStamp);
  RunToEnd(refused);
  EXPECT_EQ(refused.ErrorCode(), errCreateDest | etCopy);
  EXPECT_EQ(ReadFileBytes(dest), "old");
  // Nor when it came after the caller had found none there: the copy takes no name that is taken.
  TWinCopyThread late(source, dest, nullptr, coTimeStamp | coNewTarget);
  RunToEnd(late);
  EXPECT_EQ(late.ErrorCode(), errCreateDest | etCopy);
  EXPECT_EQ(ReadFileBytes(dest), "old");
  // A missing source, and a device object without a stream.
  TWinCopyThread missing(c.dir.filePath("none"), dest, nullptr, coOverwrite);
  RunToEnd(missing);
  // A source path that does not exist has its own condition, unlike a device object without a
  // stream, which cannot be opened (errOpenSource below).
  EXPECT_EQ(missing.ErrorCode(), errSourceMissing | etCopy);
  TFileData noStream;
  noStream.FileName = "x";
  TWinCopyThread streamless(noStream, dest, nullptr, coOverwrite);
  RunToEnd(streamless);
  EXPECT_EQ(streamless.ErrorCode(), errOpenSource | etCopy);
  // Checked after four failed copies in a row, two of them with coOverwrite: the old target may be
  // given up only once a new copy is complete.
  EXPECT_EQ(ReadFileBytes(dest), "old");
  EXPECT_EQ(OtherFiles(c.dir.path(), {"a.txt", "b.txt"}), QStringList());
  // With coOverwrite it is replaced, whole, as one found by the copy itself.
  TWinCopyThread replacing(source, dest, nullptr, coOverwrite | coTimeStamp | coNewTarget);
  RunToEnd(replacing);
  EXPECT_EQ(replacing.ErrorCode(), 0);
  EXPECT_EQ(ReadFileBytes(dest), "abc");
  EXPECT_EQ(OtherFiles(c.dir.path(), {"a.txt", "b.txt"}), QStringList());
}

TEST(WinCopyThread, CancelLeavesThePreviousCopy) {
  for (Mode mode : {Mode::Plain, Mode::GZip, Mode::ZipDeflated, Mode::ZipAes}) {
    SCOPED_TRACE(ModeName(mode));
    TCopyCase c;
    const QString dest = c.dir.filePath("out");
    WriteFileBytes(dest, "old");
    auto thread = c.Make(mode, true, SampleBytes(100000), dest);
    // The callback needs the thread itself, and a plain pointer is enough because `thread` lives
    // until the end of the round.
    TWinCopyThread* t = thread.get();
    thread->SetOnProgress([t](TFileAction, qint64 count, bool) {
      // Cancels after about a fifth of the 100000 bytes, when part of the copy has been written
      // and has to be cleaned up.
      if (count > 20000) t->CancelThread();
    });
    RunToEnd(*thread);
    EXPECT_EQ(thread->ErrorCode(), errUserBreak | ModeErrorType(mode));
    EXPECT_EQ(ReadFileBytes(dest), "old");
    EXPECT_EQ(OtherFiles(c.dir.path(), {"out"}), QStringList());
  }
}

TEST(WinCopyThread, ACopyThatCannotBeOpenedForVerificationFailsAfterTwentySixAttempts) {
  QTemporaryDir dir;
  std::unique_ptr<TStream> dest;
  QString message;
  // A delay of 1 s waits 40 ms between attempts, 25 times.
  EXPECT_EQ(OpenDestForVerify(dir.filePath("gone"), 1, dest, message), errVerifyOpen);
  // On failure no stream is handed out; the error text names the cause and ends with the whole
  // waiting time, 25 * 40 ms = 1000 ms.
  EXPECT_FALSE(dest);
  EXPECT_TRUE(message.startsWith("Cannot open file")) << message.toStdString();
  EXPECT_TRUE(message.endsWith(" (1000ms)")) << message.toStdString();
  EXPECT_EQ(OpenDestForVerify(dir.filePath("gone"), 0, dest, message), errVerifyOpen);
  EXPECT_TRUE(message.endsWith(" (0ms)")) << message.toStdString();
  test::WriteFileBytes(dir.filePath("there"), "x");
  // The file exists, so it is opened and the stream is passed to `dest`, which the caller then
  // owns.
  EXPECT_EQ(OpenDestForVerify(dir.filePath("there"), 5, dest, message), 0);
  EXPECT_TRUE(dest);
}

// A source file that another program changes while it is copied fails the copy (260), in every mode.
TEST(WinCopyThread, AFileChangedWhileItIsReadFailsTheCopy) {
  for (Mode mode : {Mode::Plain, Mode::GZip, Mode::ZipStored, Mode::ZipDeflated, Mode::Encrypted})
    for (test::SourceChange change : {test::SourceChange::Grown, test::SourceChange::Shrunk}) {
      SCOPED_TRACE(testing::Message() << ModeName(mode) << ", " << test::SourceChangeName(change));
      TCopyCase c;
      const QString dest = c.dir.filePath("out");
      auto thread = c.Make(mode, false, SampleBytes(100000), dest);
      bool changed = false;
      // Taken after Make, which is what sets the path.
      const QString source = c.sourcePath;
      thread->SetOnProgress([&](TFileAction, qint64 count, bool) {
        // Changes the source once, after the first reported bytes. By then the copy has started
        // with a size of 100000, which the file no longer has.
        if (count > 0 && !changed) {
          changed = true;
          test::ApplySourceChange(change, source, 100000);
        }
      });
      RunToEnd(*thread);
      // The mask removes the copy type and leaves the condition, so one comparison serves all the
      // modes of the loop.
      EXPECT_EQ(thread->ErrorCode() & 0xFFF, errReadSource) << thread->SysErrorMsg().toStdString();
      // No target existed beforehand, so a failed copy must not create one.
      EXPECT_FALSE(QFile::exists(dest));
    }
}

// Opt-in (SV_ZIP64_TEST=1): device objects of 4,278,190,080 zero bytes, the largest member without Zip64
// records, and of one byte more, the smallest with them; the four readers accept both.
TEST(WinCopyThread, Zip64MemberOfAGeneratedStreamIsReadByPeers) {
  if (qEnvironmentVariableIntValue("SV_ZIP64_TEST") != 1) GTEST_SKIP() << "set SV_ZIP64_TEST=1 to run";
  class TZeros : public IByteStream {
   public:
    explicit TZeros(std::uint64_t size) : FSize(size) {}
    HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t& readCount) override {
      // Gives zeros without storing them, so the stream needs no memory of its size. At the end
      // the difference is 0, which the copy reads as the end of the data.
      readCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, FSize - FPosition));
      std::memset(buffer, 0, readCount);
      FPosition += readCount;
      return S_OK;
    }
    std::uint64_t ReportedSize() const override { return FSize; }
    HRESULT Commit() override { return S_OK; }

   private:
    std::uint64_t FSize;
    std::uint64_t FPosition = 0;
  };
  // 4278190080 is 0xFF000000, which is 16 MiB below 4 GiB: the switch to Zip64 comes before the
  // 32-bit size fields are full.
  for (const qint64 size : {qint64(4278190080LL), qint64(4278190081LL)}) {
    SCOPED_TRACE(size);
    const bool zip64 = size > 4278190080LL;
    QTemporaryDir dir;
    const QString dest = dir.filePath("zeros.zip");
    TFileData file;
    file.FileName = "zeros.bin";
    file.FullPath = "Phone/zeros.bin";
    file.FileSize = size;
    file.TimeStamps.Valid = true;
    file.TimeStamps.LastWriteTime = SourceTime();
    file.StreamData.FileStream = std::make_shared<TZeros>(size);
    file.StreamData.BufferSize = 0x100000;
    TWinCopyThread thread(file, dest, nullptr, coCompress | coZipCompress | coOverwrite);
    RunToEnd(thread);
    ASSERT_EQ(thread.ErrorCode(), 0) << thread.SysErrorMsg().toStdString();
    const QByteArray zip = ReadFileBytes(dest);
    // Version needed to extract: 45 stands for 4.5, which Zip64 requires, and 20 for 2.0.
    EXPECT_EQ(zip[4], zip64 ? 45 : 20);
    // Lengths of the name and of the extra field in the local header. "zeros.bin" has 9
    // characters; the Zip64 field takes 20 bytes, a 4-byte header and two 8-byte sizes.
    EXPECT_EQ(zip.mid(26, 4), zip64 ? QByteArray("\x09\x00\x14\x00", 4) : QByteArray("\x09\x00\x00\x00", 4));
    const auto info = RunCommand("zipinfo", {"-v", dest});
    EXPECT_TRUE(QString::fromUtf8(info.out).simplified().contains(
        zip64 ? "minimum software version required to extract: 4.5"
              : "minimum software version required to extract: 2.0"));
    EXPECT_TRUE(info.out.contains(QByteArray::number(size)));
    const auto u = RunCommand("unzip", {"-t", dest}, {}, 1800000);
    EXPECT_EQ(u.exitCode, 0) << u.out.constData();
    const auto py = RunCommand("python3", {test::PeersDir() + "/zip_peer.py", dest}, {}, 1800000);
    EXPECT_EQ(py.exitCode, 0) << py.err.constData();
    const QJsonObject entry = QJsonDocument::fromJson(py.out).object()["entries"].toArray().at(0).toObject();
    EXPECT_EQ(entry["size"].toInteger(), size);
    const auto z = RunCommand("7z", {"t", dest}, {}, 1800000);
    EXPECT_TRUE(z.out.contains("Everything is Ok")) << z.out.constData();
    // Counting in the shell keeps more than 4 GB of output out of the test's memory. The second
    // "sh" fills $0, so that the path becomes $1 and needs no quoting of its own.
    const auto b = RunCommand("sh", {"-c", "bsdtar -xOf \"$1\" | wc -c", "sh", dest}, {}, 1800000);
    EXPECT_EQ(b.out.trimmed(), QByteArray::number(size));
  }
}

} // namespace
} // namespace sv
