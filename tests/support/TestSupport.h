#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>

namespace sv::test {

// The outcome of a peer program run by a test.
struct CommandResult {
  int exitCode = -1; // -1 when the program could not be started or crashed
  QByteArray out;
  QByteArray err;
};

// Runs an independent program (python3, 7z, gzip, ...) and waits for it, feeding `input` on its standard
// input.
CommandResult RunCommand(const QString& program, const QStringList& args, const QByteArray& input = {},
                         int timeoutMs = 120000);

// True when the program can be found on PATH; tests that need a peer skip with a reason otherwise.
bool HaveProgram(const QString& program);

// The folder of the helper scripts in tests/peers.
QString PeersDir();

// Writes bytes to a file, creating it or replacing it; fails the calling test when it cannot.
void WriteFileBytes(const QString& path, const QByteArray& data);
QByteArray ReadFileBytes(const QString& path);
// Sets the time an existing file was last changed; fails the calling test when it cannot.
void SetModifiedTime(const QString& path, const QDateTime& time);

// Processes events until the condition holds or the time is up (generous: a busy machine is slow, and a
// passing test returns as soon as the condition holds); returns the condition's last value.
bool WaitFor(const std::function<bool()>& cond, int ms = 15000);

// A file system of its own (a tmpfs of `size`, as "512k"), so that a copy meets a full disk or goes from one
// file system to another. Mounting needs root: elsewhere Mounted() is false and the test skips.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const QString& size = QStringLiteral("512k"));
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool Mounted() const { return FMounted; }
  QString FilePath(const QString& name) const { return FDir.filePath(name); }
  QString Path() const { return FDir.path(); }

 private:
  QTemporaryDir FDir;
  bool FMounted = false;
};

// A FAT volume of its own: an image made by mkfs.vfat, mounted by the kernel where it knows FAT, else through
// fusefat. Such a volume does not tell letter case apart in names and cannot hold some characters in them, as
// the cards and sticks that backups often go to. Mounting needs root and the tools: elsewhere Mounted() is
// false and the test skips.
class FatFileSystem {
 public:
  FatFileSystem();
  ~FatFileSystem();
  FatFileSystem(const FatFileSystem&) = delete;
  FatFileSystem& operator=(const FatFileSystem&) = delete;

  bool Mounted() const { return FMounted; }
  QString Path() const { return FDir.filePath(QStringLiteral("mnt")); }

 private:
  QTemporaryDir FDir;
  bool FMounted = false;
};

// An exFAT volume of its own: an image made by mkfs.exfat on a loop device, mounted through exfat-fuse. Like
// FAT it does not tell letter case apart in names, as the larger cards and sticks that backups go to.
// Mounting needs root, a loop device and the tools: elsewhere Mounted() is false and the test skips.
class ExFatFileSystem {
 public:
  ExFatFileSystem();
  ~ExFatFileSystem();
  ExFatFileSystem(const ExFatFileSystem&) = delete;
  ExFatFileSystem& operator=(const ExFatFileSystem&) = delete;

  bool Mounted() const { return FMounted; }
  QString Path() const { return FDir.filePath(QStringLiteral("mnt")); }

 private:
  QTemporaryDir FDir;
  QString FLoopDevice;
  bool FMounted = false;
};

// The permission bits of a file or folder (a link itself, not its target); -1 when it is missing.
int FileMode(const QString& path);

// The file-creation mask of the process while the object lives (022 gives the usual 0644 files).
class ScopedUmask {
 public:
  explicit ScopedUmask(unsigned mask);
  ~ScopedUmask();
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  unsigned FOld;
};

// An unprivileged user other than the one the tests run as (nobody), for the checks that another user is
// kept out; only a test running as root can act as that user. -1 when there is none or the tests do not run
// as root.
int OtherUserId();

} // namespace sv::test
