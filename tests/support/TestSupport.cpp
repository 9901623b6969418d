/*
 * Helpers that let a test run other programs, read and write files, wait on the event loop and
 * mount small file systems of its own. The volume classes build on RunCommand: a constructor takes
 * its steps in order and gives up at the first that fails, leaving Mounted() false, and the
 * destructor undoes only what was reached. The file helpers report trouble through gtest, so they
 * belong inside a running test.
 */
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sv::test {

CommandResult RunCommand(const QString& program, const QStringList& args, const QByteArray& input,
                         int timeoutMs) {
  // Starts out with exit code -1 and no output, which is what the caller gets when the program
  // does not start or runs out of time.
  CommandResult result;
  QProcess process;
  process.start(program, args);
  if (!process.waitForStarted(timeoutMs)) return result;
  if (!input.isEmpty()) process.write(input);
  // Gives the program its end of input; one that reads to the end, such as a filter, would
  // otherwise wait until the timeout.
  process.closeWriteChannel();
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished();
    return result;
  }
  result.out = process.readAllStandardOutput();
  result.err = process.readAllStandardError();
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  return result;
}

bool HaveProgram(const QString& program) {
  return !QStandardPaths::findExecutable(program).isEmpty();
}

QString PeersDir() {
  return QStringLiteral(SV_TEST_PEERS_DIR);
}

void WriteFileBytes(const QString& path, const QByteArray& data) {
  QFile file(path);
  // A failed ASSERT returns from this function only: the calling test is marked as failed but goes
  // on with its next line.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(data), data.size());
}

void SetModifiedTime(const QString& path, const QDateTime& time) {
  QFile file(path);
  // ReadWrite keeps the contents; WriteOnly alone would empty the file.
  ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
  ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime)) << path.toStdString();
}

QByteArray ReadFileBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    ADD_FAILURE() << "cannot read " << path.toStdString();
    return {};
  }
  return file.readAll();
}

bool WaitFor(const std::function<bool()>& cond, int ms) {
  QElapsedTimer t;
  t.start();
  while (!cond() && t.elapsed() < ms) {
    QCoreApplication::processEvents();
    QThread::msleep(10);
  }
  // Asks once more, so a condition met during the last sleep still counts; it must therefore bear
  // repeated calls.
  return cond();
}

namespace {

// The tools that make and mount file systems may be outside a plain user's search path.
QString FindSystemTool(const QString& program) {
  const QString found = QStandardPaths::findExecutable(program);
  return found.isEmpty() ? QStandardPaths::findExecutable(program, {"/usr/sbin", "/sbin"}) : found;
}

} // namespace

FatFileSystem::FatFileSystem() {
  const QString mkfs = FindSystemTool("mkfs.vfat");
  if (!FDir.isValid() || ::geteuid() != 0 || mkfs.isEmpty()) return;
  const QString image = FDir.filePath(QStringLiteral("fat.img"));
  QFile file(image);
  if (!file.open(QIODevice::WriteOnly) || !file.resize(16 * 1024 * 1024)) return;
  file.close();
  if (!QDir().mkpath(Path()) || RunCommand(mkfs, {image}).exitCode != 0) return;
  // The exit code of fusefat alone is not enough here: mountpoint must also confirm that something
  // is mounted on the folder.
  FMounted = RunCommand("mount", {"-t", "vfat", "-o", "loop", image, Path()}).exitCode == 0 ||
             (HaveProgram("fusefat") && RunCommand("fusefat", {"-o", "rw+", image, Path()}).exitCode == 0 &&
              RunCommand("mountpoint", {"-q", Path()}).exitCode == 0);
}

FatFileSystem::~FatFileSystem() {
  // The body runs before FDir is destroyed, so the volume is unmounted before its folder is
  // removed.
  if (FMounted) RunCommand("umount", {Path()});
}

ExFatFileSystem::ExFatFileSystem() {
  const QString mkfs = FindSystemTool("mkfs.exfat");
  const QString mount = FindSystemTool("mount.exfat-fuse");
  if (!FDir.isValid() || ::geteuid() != 0 || mkfs.isEmpty() || mount.isEmpty()) return;
  const QString image = FDir.filePath(QStringLiteral("exfat.img"));
  QFile file(image);
  if (!file.open(QIODevice::WriteOnly) || !file.resize(16 * 1024 * 1024)) return;
  file.close();
  if (!QDir().mkpath(Path()) || RunCommand(mkfs, {image}).exitCode != 0) return;
  // exfat-fuse mounts block devices only.
  const auto loop = RunCommand("losetup", {"-f", "--show", image});
  if (loop.exitCode != 0) return;
  // Kept before the mount is tried, so that the destructor detaches the device even when mounting
  // fails. The name is printed with a line end, hence the trim.
  FLoopDevice = QString::fromUtf8(loop.out).trimmed();
  FMounted = RunCommand(mount, {FLoopDevice, Path()}).exitCode == 0 &&
             RunCommand("mountpoint", {"-q", Path()}).exitCode == 0;
}

ExFatFileSystem::~ExFatFileSystem() {
  if (FMounted) RunCommand("umount", {Path()});
  if (!FLoopDevice.isEmpty()) RunCommand("losetup", {"-d", FLoopDevice});
}

SmallFileSystem::SmallFileSystem(const QString& size) {
  if (!FDir.isValid()) return;
  FMounted = RunCommand("mount", {"-t", "tmpfs", "-o", "size=" + size, "tmpfs", FDir.path()}).exitCode == 0;
}

SmallFileSystem::~SmallFileSystem() {
  if (FMounted) RunCommand("umount", {FDir.path()});
}

int FileMode(const QString& path) {
  struct stat st;
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  // Keeps the set-id and sticky bits beside the permissions and drops the file type: 0100644 gives
  // 0644.
  return int(st.st_mode & 07777);
}

ScopedUmask::ScopedUmask(unsigned mask) : FOld(::umask(mode_t(mask))) {}

ScopedUmask::~ScopedUmask() {
  ::umask(mode_t(FOld));
}

int OtherUserId() {
  if (::geteuid() != 0) return -1;
  const passwd* nobody = ::getpwnam("nobody");
  return nobody != nullptr && nobody->pw_uid != 0 ? int(nobody->pw_uid) : -1;
}

} // namespace sv::test
