#include "foundation/FilePropUtils.h"
#include "foundation/FileUtils.h"
#include "foundation/IStreamApi.h"
#include "foundation/XlFileUtils.h"
#include "platform/FileNameCodec.h"
#include "platform/GetText.h"
#include "platform/WinError.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace sv {
namespace {

using namespace Qt::Literals::StringLiterals;
using test::ReadFileBytes;
using test::RunCommand;
using test::WriteFileBytes;

constexpr FILETIME kTicksPerSecond = 10000000;
constexpr std::int64_t kEpochDelta = 11644473600;
constexpr std::int64_t kFixedNow = 1577836800; // 2020-01-01 00:00 UTC, the clock of these tests

FILETIME FromUnix(std::int64_t seconds) {
  return static_cast<FILETIME>(seconds + kEpochDelta) * kTicksPerSecond;
}
FILETIME FixedClock() {
  return FromUnix(kFixedNow);
}

// Runs a command that must succeed and gives its output without the final line break.
QString Command(const QString& program, const QStringList& args) {
  const test::CommandResult r = RunCommand(program, args);
  EXPECT_EQ(r.exitCode, 0) << program.toStdString() << ": " << r.err.toStdString();
  return QString::fromUtf8(r.out).trimmed();
}

QString Stat(const QString& format, const QString& path) {
  return Command(u"stat"_s, {u"-c"_s, format, path});
}

// The raw value of an extended attribute, or "-" when the file has none of that name.
QString Xattr(const QString& path, const QString& name) {
  const test::CommandResult r = RunCommand(u"getfattr"_s, {u"--only-values"_s, u"-n"_s, name, path});
  return r.exitCode == 0 ? QString::fromUtf8(r.out) : u"-"_s;
}

// Runs `body` in a child process; its result is the child's exit status. `prepare` runs first in the child
// and may change what the child is allowed to do.
int RunInChild(
    const std::function<int()>& body, const std::function<bool()>& prepare = [] { return true; }) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!prepare()) ::_exit(250);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `body` in a child process without the right to override permissions: as the user nobody when the test
// runs as root, else as the test's own user.
int RunUnprivileged(const std::function<int()>& body) {
  return RunInChild(body, [] { return ::geteuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0); });
}

class FileUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    // Let an unprivileged child reach the folder.
    ::chmod(QFile::encodeName(FDir.path()).constData(), 0755);
  }
  QString Path(const QString& name) const { return FDir.filePath(name); }
  QString Make(const QString& name, const QByteArray& data = "data") const {
    WriteFileBytes(Path(name), data);
    return Path(name);
  }

  QTemporaryDir FDir;
};

TEST_F(FileUtilsTest, StreamOpenFailuresCarryCodeAndSystemText) {
  struct Case {
    QString name;
    std::uint16_t mode;
    int code;
    QString message;
  };
  QDir(FDir.path()).mkdir(u"folder"_s);
  const Case cases[] = {
      {u"missing.txt"_s, fmOpenRead, ERROR_FILE_NOT_FOUND,
       u"Cannot open file \"%1\". The system cannot find the file specified (0x00000002)"_s},
      {u"no-folder/missing.txt"_s, fmOpenRead, ERROR_PATH_NOT_FOUND,
       u"Cannot open file \"%1\". The system cannot find the path specified (0x00000003)"_s},
      {u"no-folder/new.txt"_s, fmCreate, ERROR_PATH_NOT_FOUND,
       u"Cannot create file \"%1\". The system cannot find the path specified (0x00000003)"_s},
      {u"folder"_s, fmOpenRead, ERROR_ACCESS_DENIED,
       u"Cannot open file \"%1\". Access is denied (0x00000005)"_s},
  };
  for (const Case& c : cases) {
    try {
      TExtFileStream stream(Path(c.name), c.mode);
      ADD_FAILURE() << "opened " << c.name.toStdString();
    } catch (const EExtFileStreamError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code) << c.name.toStdString();
      EXPECT_EQ(e.Message(), c.message.arg(Path(c.name))) << e.what();
    }
  }
}

TEST_F(FileUtilsTest, StreamReadsAndWritesReportCounts) {
  const QString name = Path(u"s.bin"_s);
  {
    TExtFileStream out(name, fmCreate);
    qint64 written = 0;
    EXPECT_EQ(out.Write("abcdef", 6, written), 0);
    EXPECT_EQ(written, 6);
    EXPECT_EQ(out.Close(), 0);
  }
  TExtFileStream in(name, fmOpenRead | fmShareDenyNone);
  EXPECT_EQ(in.FileName(), name);
  char buffer[16];
  qint64 read = 0;
  EXPECT_EQ(in.Read(buffer, sizeof buffer, read), 0);
  EXPECT_EQ(QByteArray(buffer, static_cast<int>(read)), "abcdef");
  qint64 count = 0;
  EXPECT_EQ(in.Write("x", 1, count), ERROR_ACCESS_DENIED); // opened for reading only
  EXPECT_EQ(count, -1);
  QString path;
  EXPECT_TRUE(GetFileNameFromHandle(in.Handle(), path));
  EXPECT_EQ(path, QFileInfo(name).canonicalFilePath());

  // A pipe is an object without a file name; a closed descriptor names nothing.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  path = u"stale"_s;
  EXPECT_TRUE(GetFileNameFromHandle(ends[0], path));
  EXPECT_EQ(path, QString());
  ::close(ends[0]);
  ::close(ends[1]);
  EXPECT_FALSE(GetFileNameFromHandle(ends[0], path));
}

TEST_F(FileUtilsTest, NoPermissionGivesAccessDenied) {
  const QString secret = Make(u"secret.txt"_s);
  ::chmod(QFile::encodeName(secret).constData(), 0);
  const QString closed = Path(u"closed"_s);
  QDir().mkdir(closed);
  ::chmod(QFile::encodeName(closed).constData(), 0);

  EXPECT_EQ(RunUnprivileged([&] {
              try {
                TExtFileStream stream(secret, fmOpenRead);
                return 0;
              } catch (const EExtFileStreamError& e) {
                return e.ErrorCode();
              }
            }),
            ERROR_ACCESS_DENIED);
  // A folder that cannot be read is not taken for an empty one (it is empty, but nobody cannot tell).
  EXPECT_EQ(RunUnprivileged([&] { return IsDirectoryEmpty(closed) ? 1 : 0; }), 0);
  if (::geteuid() == 0) {
    EXPECT_TRUE(IsDirectoryEmpty(closed));
  }
  EXPECT_EQ(RunUnprivileged([&] { return CopyFileData(secret, Path(u"copy.txt"_s)); }), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(QFile::exists(Path(u"copy.txt"_s)));
  ::chmod(QFile::encodeName(closed).constData(), 0700); // lets the temporary folder be removed
}

// Where no small file system can be mounted, a file-size limit makes writes fail the same way: the copies
// report a full disk, and the target they were to replace keeps its contents.
TEST_F(FileUtilsTest, AWriteThatFailsLeavesTheTargetAsItWas) {
  const QString source = Make(u"big.bin"_s, QByteArray(1 << 20, 'x'));
  const QString target = Make(u"keep.txt"_s, "precious");
  const auto limitFileSize = [] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{65536, 65536};
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  };
  EXPECT_EQ(RunInChild([&] { return CopyFileData(source, target); }, limitFileSize), ERROR_DISK_FULL);
  EXPECT_EQ(RunInChild(
                [&] {
                  try {
                    CopyFileWithAttributes(source, target);
                    return 1;
                  } catch (const ECopyError& e) {
                    if (e.Message() != u"Error writing to \"%1\""_s.arg(target)) return 2;
                    return e.ErrorCode();
                  }
                },
                limitFileSize),
            ERROR_DISK_FULL);
  EXPECT_EQ(ReadFileBytes(target), "precious");
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden),
            (QStringList{u"big.bin"_s, u"keep.txt"_s}));
}

// A small file system of its own, so that a full disk is real and the machine's disks stay out of it.
class FullDiskTest : public FileUtilsTest {
 protected:
  void SetUp() override {
    FileUtilsTest::SetUp();
    FMount = Path(u"small"_s);
    QDir().mkdir(FMount);
    if (::geteuid() != 0 ||
        RunCommand(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=256k"_s, u"tmpfs"_s, FMount}).exitCode !=
            0)
      GTEST_SKIP() << "cannot mount a small tmpfs (needs root)";
    FMounted = true;
  }
  void TearDown() override {
    if (FMounted) RunCommand(u"umount"_s, {FMount});
  }

  QString FMount;
  bool FMounted = false;
};

TEST_F(FullDiskTest, WritingGivesDiskFullAndAFailedCopyLeavesTheTargetAsItWas) {
  const QByteArray big(1 << 20, 'x');
  {
    TExtFileStream stream(FMount + u"/fill.bin"_s, fmCreate);
    qint64 written = 0;
    EXPECT_EQ(stream.Write(big.constData(), big.size(), written), ERROR_DISK_FULL);
    EXPECT_EQ(written, -1);
  }
  QFile::remove(FMount + u"/fill.bin"_s);

  const QString source = Make(u"big.bin"_s, big);
  const QString target = FMount + u"/keep.txt"_s;
  WriteFileBytes(target, "precious");
  EXPECT_EQ(CopyFileData(source, target), ERROR_DISK_FULL);
  EXPECT_EQ(ReadFileBytes(target), "precious");
  try {
    CopyFileWithAttributes(source, target);
    ADD_FAILURE() << "copy onto a full disk succeeded";
  } catch (const ECopyError& e) {
    EXPECT_EQ(e.ErrorCode(), ERROR_DISK_FULL);
    EXPECT_EQ(e.Message(), u"Error writing to \"%1\""_s.arg(target));
  }
  EXPECT_EQ(ReadFileBytes(target), "precious");
  EXPECT_EQ(QDir(FMount).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{u"keep.txt"_s});
}

TEST_F(FileUtilsTest, AttributesLiveInWriteBitsAndAnExtendedAttribute) {
  const QString file = Make(u"a.txt"_s);
  ::chmod(QFile::encodeName(file).constData(), 0644);
  EXPECT_EQ(FileGetAttr(file, true), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(ChangeFileAttributes(file, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, false, true), 0);
  EXPECT_EQ(Xattr(file, u"user.sv.attrib"_s), u"0x00000026"_s);
  EXPECT_EQ(ChangeFileAttributes(file, FILE_ATTRIBUTE_READONLY, false, true), 0);
  EXPECT_EQ(Stat(u"%a"_s, file), u"444"_s);
  EXPECT_EQ(FileGetAttr(file, true), 0x27);
  EXPECT_EQ(ChangeFileAttributes(file, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM, true, true), 0);
  EXPECT_EQ(Stat(u"%a"_s, file), u"644"_s);
  EXPECT_EQ(FileGetAttr(file, true), 0x22);
  // Back to the default bits: the extended attribute goes; without archive a file is "normal".
  EXPECT_EQ(ChangeFileAttributes(file, FILE_ATTRIBUTE_HIDDEN, true, true), 0);
  EXPECT_EQ(Xattr(file, u"user.sv.attrib"_s), u"-"_s);
  EXPECT_EQ(ChangeFileAttributes(file, FILE_ATTRIBUTE_ARCHIVE, true, true), 0);
  EXPECT_EQ(FileGetAttr(file, true), FILE_ATTRIBUTE_NORMAL);

  EXPECT_EQ(FileGetAttr(Make(u".profile"_s), true), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(FileGetAttr(FDir.path(), true), FILE_ATTRIBUTE_DIRECTORY);
  QFile::link(file, Path(u"link"_s));
  EXPECT_EQ(FileGetAttr(Path(u"link"_s), false), FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(FileGetAttr(Path(u"link"_s), true), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(FileGetAttr(Path(u"missing"_s), true), -1);
  EXPECT_EQ(ChangeFileAttributes(Path(u"missing"_s), FILE_ATTRIBUTE_HIDDEN, false, true),
            ERROR_FILE_NOT_FOUND);
}

// The owner of a read-only file can still give it hidden or system: the extended attribute that keeps them
// needs write permission, which root never lacks, so this runs as an ordinary user.
TEST_F(FileUtilsTest, AReadOnlyFileTakesKeptAttributesForAnOrdinaryOwner) {
  const QString mine = Path(u"mine"_s);
  QDir().mkdir(mine);
  ::chmod(QFile::encodeName(mine).constData(), 0777);
  const QString file = mine + u"/a.txt"_s, source = mine + u"/src.txt"_s, target = mine + u"/dst.txt"_s;
  EXPECT_EQ(RunUnprivileged([&] {
              WriteFileBytes(file, "a");
              WriteFileBytes(source, "new");
              WriteFileBytes(target, "old");
              if (FileSetAttr(file, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE) != 0) return 1;
              if (const int code = ChangeFileAttributes(file, FILE_ATTRIBUTE_HIDDEN, false, true))
                return code;
              if (FileSetAttr(source, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM) != 0) return 2;
              if (FileSetAttr(target, FILE_ATTRIBUTE_READONLY) != 0) return 3;
              try {
                CopyFileWithAttributes(source, target);
              } catch (const ECopyError& e) {
                return e.ErrorCode();
              }
              return 0;
            }),
            0);
  EXPECT_EQ(FileGetAttr(file, true),
            FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(Stat(u"%a"_s, file), u"444"_s);
  EXPECT_EQ(ReadFileBytes(target), "new");
  EXPECT_EQ(FileGetAttr(target, true), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM);
}

TEST_F(FileUtilsTest, CopyReplacesAReadOnlyTargetWithContentTimeAndAttributes) {
  const QString source = Make(u"src.txt"_s, "new contents");
  const QString target = Make(u"dst.txt"_s, "old");
  Command(u"touch"_s, {u"-m"_s, u"-d"_s, u"@1500000000"_s, source});
  ASSERT_EQ(FileSetAttr(source, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE), 0);
  ASSERT_EQ(FileSetAttr(target, FILE_ATTRIBUTE_READONLY), 0);

  CopyFileWithAttributes(source, target, -1, 4, FixedClock);
  EXPECT_EQ(ReadFileBytes(target), "new contents");
  EXPECT_EQ(Stat(u"%Y"_s, target), u"1500000000"_s);
  EXPECT_EQ(Xattr(target, u"user.sv.attrib"_s), u"0x00000022"_s);
  EXPECT_EQ(FileGetAttr(target, true), 0x22);
  // Only the target is left: no temporary file stays behind.
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden),
            (QStringList{u"dst.txt"_s, u"src.txt"_s}));

  // Explicit attributes; a name that differs only in case is another file on Linux.
  CopyFileWithAttributes(source, Path(u"SRC.txt"_s), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(ReadFileBytes(Path(u"SRC.txt"_s)), "new contents");
  EXPECT_EQ(FileGetAttr(Path(u"SRC.txt"_s), true), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  // The plain content copy does not clear read-only: such a target stays as it is.
  WriteFileBytes(source, "other contents");
  EXPECT_EQ(CopyFileData(source, Path(u"SRC.txt"_s)), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadFileBytes(Path(u"SRC.txt"_s)), "new contents");

  try {
    CopyFileWithAttributes(Path(u"missing"_s), target);
    ADD_FAILURE() << "copied a missing file";
  } catch (const ECopyError& e) {
    EXPECT_EQ(e.ErrorCode(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(e.Message(), u"File not found: \"%1\""_s.arg(Path(u"missing"_s)));
  }
}

TEST_F(FileUtilsTest, AFutureLastWriteTimeBecomesNow) {
  const QString source = Make(u"future.txt"_s);
  Command(u"touch"_s, {u"-m"_s, u"-d"_s, u"@%1"_s.arg(kFixedNow + 2 * 86400), source});
  CopyFileWithAttributes(source, Path(u"copy.txt"_s), -1, kCopyBufferSize, FixedClock);
  EXPECT_EQ(Stat(u"%Y"_s, Path(u"copy.txt"_s)), QString::number(kFixedNow));
  // Less than a day ahead is kept.
  Command(u"touch"_s, {u"-m"_s, u"-d"_s, u"@%1"_s.arg(kFixedNow + 3600), source});
  CopyFileWithAttributes(source, Path(u"copy.txt"_s), -1, kCopyBufferSize, FixedClock);
  EXPECT_EQ(Stat(u"%Y"_s, Path(u"copy.txt"_s)), QString::number(kFixedNow + 3600));
}

TEST_F(FileUtilsTest, SetFileTimestampsSetsAccessAndWriteTimes) {
  const QString file = Make(u"t.txt"_s);
  const QString folder = Path(u"dir"_s);
  QDir().mkdir(folder);
  Command(u"touch"_s, {u"-d"_s, u"@1000000000"_s, file, folder});

  TFileTimestamps stamps; // not valid: every time becomes now
  EXPECT_EQ(SetFileTimestamps(file, stamps, true, false, true, FixedClock), 0);
  EXPECT_EQ(Stat(u"%X %Y"_s, file), u"1000000000 %1"_s.arg(kFixedNow));
  EXPECT_EQ(SetFileTimestamps(file, stamps, false, true, true, FixedClock), 0);
  EXPECT_EQ(Stat(u"%X %Y"_s, file), u"%1 %1"_s.arg(kFixedNow));

  stamps.Valid = true;
  stamps.CreationTime = FromUnix(1200000000);
  stamps.LastAccessTime = FromUnix(kFixedNow + 5 * 86400); // future: replaced when checked
  stamps.LastWriteTime = FromUnix(1300000000) + 1234567;   // keeps its fraction of a second
  EXPECT_EQ(SetFileTimestamps(folder, stamps, true, true, true, FixedClock), 0);
  EXPECT_EQ(Stat(u"%X %Y"_s, folder), u"%1 1300000000"_s.arg(kFixedNow));
  EXPECT_EQ(GetLastWriteTime(folder), FromUnix(1300000000) + 1234567);
  EXPECT_EQ(SetFileTimestamps(Path(u"missing"_s), stamps, true, true, true, FixedClock),
            ERROR_FILE_NOT_FOUND);

  TDateTime dt = 0;
  EXPECT_TRUE(GetDirDateTime(folder, dt));
  EXPECT_FALSE(GetDirDateTime(file, dt));
  EXPECT_EQ(GetDirDosTime(file), -1);
  EXPECT_NE(GetDirDosTime(folder), -1);
}

// The times that stand in for missing or future ones are the current time in UTC, whatever the zone.
TEST_F(FileUtilsTest, ReplacedTimesAreTheCurrentUtcTimeInAnyZone) {
  const QByteArray oldTz = qgetenv("TZ");
  qputenv("TZ", "EAST-10");
  ::tzset();
  const QString file = Make(u"now.txt"_s), folder = Path(u"dir"_s);
  QDir().mkdir(folder);
  Command(u"touch"_s, {u"-d"_s, u"@1000000000"_s, file, folder});
  const FILETIME farFuture = FromUnix(::time(nullptr) + 30 * 86400);
  const std::int64_t before = ::time(nullptr);
  EXPECT_EQ(SetFileTimestamps(file, TFileTimestamps(), false, true, true), 0);
  EXPECT_EQ(SetLastWriteTimeChecked(folder, farFuture, true), 0);
  const std::int64_t after = ::time(nullptr);
  qputenv("TZ", oldTz);
  ::tzset();
  // time() may lag the precise clock by a second; a zone offset would be hours.
  for (const QString& path : {file, folder}) {
    const std::int64_t written = Stat(u"%Y"_s, path).toLongLong();
    EXPECT_GE(written, before - 2) << path.toStdString();
    EXPECT_LE(written, after + 2) << path.toStdString();
  }
}

TEST_F(FileUtilsTest, PermissionsAreCopiedAsPosixAcls) {
  const QString source = Make(u"acl-src.txt"_s), target = Make(u"acl-dst.txt"_s);
  Command(u"setfacl"_s, {u"-m"_s, u"u:nobody:rw-,g:nogroup:r--,o::---"_s, source});
  EXPECT_EQ(CopyFileDacl(source, target), 0);
  const QStringList omit{u"--omit-header"_s};
  EXPECT_EQ(Command(u"getfacl"_s, omit + QStringList{target}),
            Command(u"getfacl"_s, omit + QStringList{source}));
  EXPECT_TRUE(Command(u"getfacl"_s, omit + QStringList{target}).contains(u"user:nobody:rw-"_s));

  // Folders also hand on what new entries inherit.
  const QString from = Path(u"from"_s), to = Path(u"to"_s);
  QDir().mkdir(from);
  QDir().mkdir(to);
  Command(u"setfacl"_s, {u"-d"_s, u"-m"_s, u"u:nobody:r-x"_s, from});
  EXPECT_EQ(CopyFileDacl(from, to), 0);
  EXPECT_EQ(Command(u"getfacl"_s, omit + QStringList{to}), Command(u"getfacl"_s, omit + QStringList{from}));
  EXPECT_EQ(CopyFileDacl(Path(u"missing"_s), to), ERROR_FILE_NOT_FOUND);

  // The owning group's entry is the source's group's: a target of another group gets what others have.
  if (::geteuid() == 0) {
    const QString shared = Make(u"acl-shared.txt"_s), mine = Make(u"acl-mine.txt"_s);
    ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), 0, 4242), 0);
    Command(u"setfacl"_s, {u"-m"_s, u"u:nobody:r--,g::rw-,o::r--"_s, shared});
    EXPECT_EQ(CopyFileDacl(shared, mine), 0);
    const QString acl = Command(u"getfacl"_s, omit + QStringList{mine});
    EXPECT_TRUE(acl.contains(u"\ngroup::r--\n"_s) && acl.contains(u"user:nobody:r--"_s)) << acl.toStdString();
  }
}

TEST_F(FileUtilsTest, NamedStreamsAreCopiedWholeAndListed) {
  const QString source = Make(u"streams.txt"_s, "12345"), target = Make(u"plain.txt"_s);
  Command(u"setfattr"_s, {u"-n"_s, u"user.a$b"_s, u"-v"_s, u"one"_s, source});
  Command(u"setfattr"_s, {u"-n"_s, u"user.note"_s, u"-v"_s, u"two"_s, source});
  ASSERT_EQ(FileSetAttr(source, FILE_ATTRIBUTE_HIDDEN), 0); // kept in an attribute that is no stream

  EXPECT_EQ(CopyAlternateStreams(source, target), 0);
  EXPECT_EQ(Xattr(target, u"user.a$b"_s), u"one"_s); // the name is not cut at its "$"
  EXPECT_EQ(Xattr(target, u"user.note"_s), u"two"_s);
  EXPECT_EQ(Xattr(target, u"user.sv.attrib"_s), u"-"_s);

  TWin32FindStream fs;
  QStringList names;
  for (int code = FindFirstAltStream(source, fs); code == 0; code = FindNextAltStream(fs))
    names << u"%1=%2"_s.arg(fs.Name).arg(fs.Size);
  names.sort();
  EXPECT_EQ(names, (QStringList{u"::$DATA=5"_s, u":a$b:$DATA=3"_s, u":note:$DATA=3"_s}));
  EXPECT_EQ(FindNextAltStream(fs), ERROR_HANDLE_EOF);

  // No named streams: nothing to copy; a folder has not even the unnamed one.
  EXPECT_EQ(CopyAlternateStreams(target + u"x"_s, source), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(CopyAlternateStreams(Make(u"none.txt"_s), target), 0);
  EXPECT_EQ(FindFirstAltStream(Path(u"none.txt"_s), fs), 0);
  EXPECT_EQ(fs.Name, u"::$DATA"_s);
  EXPECT_EQ(FindFirstAltStream(FDir.path(), fs), ERROR_HANDLE_EOF);
}

TEST_F(FileUtilsTest, ACopyReadsOnAfterAShortRead) {
  const QString fifo = Path(u"pipe"_s);
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  // The writer hands over the data in pieces, so that reads return less than the buffer holds. Its end is
  // open before the copy starts (a pipe with no writer has no data to wait for).
  const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDWR);
  ASSERT_GE(fd, 0);
  std::thread writer([&] {
    const QByteArray piece(1000, 'p');
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(::write(fd, piece.constData(), piece.size()), piece.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(fd);
  });
  const int code = CopyFileData(fifo, Path(u"out.bin"_s), 65536);
  writer.join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFileBytes(Path(u"out.bin"_s)).size(), 3000);
}

// A named pipe that nobody writes to (one that turned up in a folder being backed up) is read as empty; the
// opening used to wait for a writer for ever.
TEST_F(FileUtilsTest, APipeWithoutAWriterIsReadAsEmptyInsteadOfWaiting) {
  const QString fifo = Path(u"lonely-pipe"_s);
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  // Should the opening wait after all, a writer comes after a while, so that the test fails, not hangs.
  std::atomic<bool> done{false}, rescued{false};
  std::thread rescue([&] {
    for (int i = 0; i < 500 && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done) return;
    rescued = true;
    if (const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK); fd >= 0)
      ::close(fd);
  });
  EXPECT_EQ(CopyFileData(fifo, Path(u"empty.bin"_s), 65536), 0);
  done = true;
  rescue.join();
  EXPECT_FALSE(rescued) << "the copy waited for a writer";
  EXPECT_EQ(ReadFileBytes(Path(u"empty.bin"_s)).size(), 0);
}

// A copy is never open to more users than its source: a private file copied from another file system (the
// settings brought over from an older folder, an earlier version where no second name can be made for it)
// stays private whatever the umask, also where it replaces a file that others could read.
TEST_F(FileUtilsTest, ACopyIsNeverOpenToMoreUsersThanItsSource) {
  test::SmallFileSystem fs;
  if (!fs.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  const test::ScopedUmask umask(0);
  const struct {
    int source;
    int existing; // the mode of a target there before, -1 for none
    int copy;
  } cases[] = {{0600, -1, 0600},   {0640, -1, 0640},   {0644, -1, 0644},
               {0600, 0644, 0600}, {0640, 0666, 0640}, {0644, 0600, 0600}};
  int n = 0;
  for (const auto& c : cases) {
    for (const bool withAttributes : {false, true}) {
      SCOPED_TRACE(
          u"%1 -> %2, %3"_s.arg(c.source, 0, 8).arg(c.existing, 0, 8).arg(withAttributes).toStdString());
      const QString source = fs.FilePath(u"s%1"_s.arg(++n));
      WriteFileBytes(source, "secret");
      ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), mode_t(c.source)), 0);
      const QString target = Path(u"t%1"_s.arg(n));
      if (c.existing >= 0) {
        WriteFileBytes(target, "old");
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), mode_t(c.existing)), 0);
      }
      if (withAttributes)
        EXPECT_NO_THROW(CopyFileWithAttributes(source, target));
      else
        EXPECT_EQ(CopyFileData(source, target), 0);
      EXPECT_EQ(ReadFileBytes(target), "secret");
      EXPECT_EQ(test::FileMode(target), c.copy);
    }
  }
}

TEST_F(FileUtilsTest, LinksMovesAndDeletes) {
  const QString file = Make(u"f.txt"_s, "f"), other = Make(u"g.txt"_s, "g");
  QFile::link(u"f.txt"_s, Path(u"rel-link"_s));
  QFile::link(Path(u"gone"_s), Path(u"dangling"_s));
  QString target;
  EXPECT_TRUE(GetReparseTarget(Path(u"rel-link"_s), target));
  EXPECT_EQ(target, QFileInfo(file).canonicalFilePath());
  EXPECT_FALSE(GetReparseTarget(file, target));
  EXPECT_FALSE(GetReparseTarget(Path(u"dangling"_s), target));
  EXPECT_TRUE(FileExistsXL(Path(u"dangling"_s), false));
  EXPECT_FALSE(FileExistsXL(Path(u"dangling"_s), true));
  EXPECT_TRUE(DirectoryExistsXL(FDir.path()));
  EXPECT_FALSE(DirectoryExistsXL(file));

  // Copying through a link writes the file it leads to and keeps the link.
  EXPECT_EQ(CopyFileData(other, Path(u"rel-link"_s)), 0);
  EXPECT_TRUE(QFileInfo(Path(u"rel-link"_s)).isSymLink());
  EXPECT_EQ(ReadFileBytes(file), "g");
  EXPECT_EQ(CopyFileData(file, Path(u"rel-link"_s)), 0); // the same file: nothing to do

  EXPECT_EQ(MoveFileXL(file, other), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(ReadFileBytes(other), "g");
  EXPECT_EQ(MoveFileXL(other, Path(u"moved.txt"_s)), 0);
  EXPECT_EQ(MoveFileXL(Path(u"nothing"_s), Path(u"x"_s)), ERROR_FILE_NOT_FOUND);

  ASSERT_EQ(FileSetAttr(file, FILE_ATTRIBUTE_READONLY), 0);
  EXPECT_EQ(DeleteFileXL(file, false), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(QFile::exists(file));
  EXPECT_EQ(DeleteIfExistsXL(file, true), 0);
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_EQ(DeleteIfExistsXL(file, true), 0);
  EXPECT_EQ(DeleteFileXL(file, false), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(DeleteFileIfExists(Path(u"moved.txt"_s)));
  EXPECT_TRUE(DeleteFileIfExists(Path(u"moved.txt"_s)));
  EXPECT_FALSE(DeleteFileIfExists(FDir.path()));

  const QString empty = Path(u"empty"_s);
  QDir().mkdir(empty);
  EXPECT_TRUE(IsDirectoryEmpty(empty));
  EXPECT_FALSE(IsDirectoryEmpty(FDir.path()));
  EXPECT_FALSE(IsDirectoryEmpty(Path(u"no-such-folder"_s)));
}

TEST_F(FileUtilsTest, FileDataDescribesTheEntry) {
  const QString file = Make(u"d.bin"_s, QByteArray(1234, 'd'));
  Command(u"touch"_s, {u"-d"_s, u"@1400000000"_s, file});
  TFileData data;
  data.FullPath = u"stale"_s;
  ASSERT_TRUE(GetFileData(file, data));
  EXPECT_EQ(data.FileName, u"d.bin"_s);
  EXPECT_TRUE(data.FullPath.isEmpty());
  EXPECT_EQ(data.FileSize, 1234);
  EXPECT_EQ(data.FileAttr, FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_TRUE(data.TimeStamps.Valid);
  EXPECT_EQ(data.TimeStamps.LastWriteTime, FromUnix(1400000000));
  EXPECT_EQ(data.TimeStamps.LastAccessTime, FromUnix(1400000000));

  EXPECT_FALSE(GetFileData(Path(u"none.bin"_s), data));
  EXPECT_EQ(data.FileName, u"none.bin"_s);
  EXPECT_EQ(data.FileAttr, FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_FALSE(data.TimeStamps.Valid);
}

TEST_F(FileUtilsTest, ErrorTextsComeFromTheCatalogueOfTheLanguage) {
  if (!test::HaveProgram(u"msgfmt"_s)) GTEST_SKIP() << "msgfmt is not installed";
  const QString dir = Path(u"locale/de/LC_MESSAGES"_s);
  QDir().mkpath(dir);
  WriteFileBytes(dir + u"/default.po"_s, R"po(msgid ""
msgstr "Content-Type: text/plain; charset=UTF-8\n"

msgid "File not found: \"%s\""
msgstr "Datei nicht gefunden: \"%s\""

msgid "Cannot open file \"%s\". %s"
msgstr "Datei \"%s\" kann nicht geöffnet werden. %s"

msgid "Format error: "
msgstr "Formatfehler: "

msgid "Error code"
msgstr "Fehlercode"
)po");
  ASSERT_EQ(Command(u"msgfmt"_s, {u"-o"_s, dir + u"/default.mo"_s, dir + u"/default.po"_s}), QString());
  TTextDomains& domains = TextDomains();
  domains.Clear();
  domains.SetLocaleRoot(Path(u"locale"_s));
  domains.UseLanguage(u"de"_s);

  const QString missing = Path(u"missing"_s);
  try {
    CopyFileWithAttributes(missing, Path(u"copy"_s));
    ADD_FAILURE() << "copied a missing file";
  } catch (const ECopyError& e) {
    EXPECT_EQ(e.Message(), u"Datei nicht gefunden: \"%1\""_s.arg(missing));
  }
  try {
    TExtFileStream stream(missing, fmOpenRead);
    ADD_FAILURE() << "opened a missing file";
  } catch (const EExtFileStreamError& e) {
    EXPECT_EQ(e.Message(), u"Datei \"%1\" kann nicht geöffnet werden. "_s.arg(missing) +
                               SystemErrorMessage(ERROR_FILE_NOT_FOUND));
  }
  EXPECT_EQ(SafeFormat(u"%d"_s, {"text"}), u"Formatfehler: %d"_s);
  EXPECT_EQ(SystemErrorMessage(0x7FFF), u"Fehlercode = 0x00007FFF"_s);
  domains.Clear();
}

TEST_F(FileUtilsTest, SummaryPropertiesAreNoneAndWritingThemLeavesTheFile) {
  const QString file = Make(u"doc.txt"_s, "text");
  TFileSummary summary(1);
  EXPECT_EQ(GetFileSummary(file, summary), S_OK);
  EXPECT_TRUE(summary.empty());
  EXPECT_EQ(GetFileSummary(Path(u"missing"_s), summary), S_OK);

  summary = {{QUuid::createUuid(), {{2, QVariant(u"Title"_s)}, {4, QVariant(u"Author"_s)}}}};
  const QString before = Stat(u"%s %Y %Z"_s, file);
  EXPECT_EQ(SetFileSummary(file, summary), S_OK);
  EXPECT_EQ(SetFileSummary(file, {}), S_OK);
  EXPECT_EQ(Stat(u"%s %Y %Z"_s, file), before);
  EXPECT_EQ(Command(u"getfattr"_s, {u"-d"_s, file}), QString());
}

TEST_F(FileUtilsTest, BomFilesFoldersAndSettableAttributes) {
  const QString log = Path(u"day.log"_s);
  WriteFileBytes(log, "old text");
  EXPECT_EQ(CreateUtf8BomFile(log), 0);
  EXPECT_EQ(ReadFileBytes(log), QByteArray("\xEF\xBB\xBF"));
  EXPECT_EQ(CreateUtf8BomFile(Path(u"missing/day.log"_s)), ERROR_PATH_NOT_FOUND);

  EXPECT_TRUE(IsDirectory(FDir.path()));
  EXPECT_FALSE(IsDirectory(log));
  EXPECT_FALSE(IsDirectory(Path(u"missing"_s)));

  const QString deep = Path(u"a/b c/d"_s);
  EXPECT_TRUE(ForceDirectoriesXL(deep));
  EXPECT_TRUE(IsDirectory(deep));
  EXPECT_TRUE(ForceDirectoriesXL(deep)); // already there
  EXPECT_FALSE(ForceDirectoriesXL(log + u"/sub"_s));
  EXPECT_FALSE(ForceDirectoriesXL(QString()));
  // A name that is no valid UTF-8 keeps its bytes: the folder is there under that very name.
  const QByteArray odd = QFile::encodeName(FDir.path()) + "/odd \xff/in";
  EXPECT_TRUE(ForceDirectoriesXL(DecodeFileName(odd)));
  struct stat st {};
  EXPECT_EQ(::stat(odd.constData(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  // Only the bits a copy carries over are set: directory and the other bits of the source are dropped.
  const QString file = Make(u"attr.txt"_s);
  EXPECT_EQ(
      SetAttrXL(file, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_COMPRESSED, true), 0);
  EXPECT_EQ(FileGetAttr(file, true), FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(SetAttrXL(file, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, true), 0);
  EXPECT_EQ(FileGetAttr(file, true), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(SetAttrXL(Path(u"missing"_s), FILE_ATTRIBUTE_ARCHIVE, true), ERROR_FILE_NOT_FOUND);
}

} // namespace
} // namespace sv
