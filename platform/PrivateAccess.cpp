#include "platform/PrivateAccess.h"

#include "platform/FileSystem.h"
#include "platform/WinError.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sv {

namespace {

// Whether the folder is this user's own, a real folder and no link.
bool OwnFolder(const QByteArray& path, struct stat& st) {
  return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

} // namespace

int CreatePrivateFolder(const QString& path) {
  return os::ForceDirectories(QDir::cleanPath(QFileInfo(path).absoluteFilePath()), 0700,
                              os::TNewFolderMode::Exact);
}

int CheckPrivateFolder(const QString& path) {
  struct stat st;
  if (::lstat(os::NativeName(path).constData(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : LastWinError(path);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

QString SuiteCacheFolder(const TXdgDirs& dirs) {
  return dirs.CacheHome() + QStringLiteral("/SorvaneBackup6");
}

QString SuiteStateFolder(const TXdgDirs& dirs) {
  return dirs.StateHome() + QStringLiteral("/SorvaneBackup6");
}

int MakeSuiteFolderPrivate(const QString& path) {
  const int code = CreatePrivateFolder(path);
  if (code != ERROR_SUCCESS) return code;
  // The suite's own folder may have been made by an older version with the usual mode: it is closed.
  const QByteArray native = os::NativeName(path);
  struct stat st;
  if (OwnFolder(native, st) && (st.st_mode & 077) != 0) ::chmod(native.constData(), st.st_mode & 0700);
  return CheckPrivateFolder(path);
}

QString UserRuntimeFolder(QString& Error, const TXdgDirs& dirs, const QString& systemRoot) {
  Error.clear();
  const QString runtime = dirs.RuntimeDir();
  if (!runtime.isEmpty() && CheckPrivateFolder(runtime) == ERROR_SUCCESS) return runtime;
  const QString session = systemRoot + u'/' + QString::number(::geteuid());
  if (CheckPrivateFolder(session) == ERROR_SUCCESS) return session;

  const QString own = SuiteCacheFolder(dirs);
  if (const int code = MakeSuiteFolderPrivate(own)) {
    Error = QStringLiteral("The folder \"%1\" is not the user's own private folder: %2")
                .arg(own, WinErrorText(code));
    return {};
  }
  return own;
}

int OwnWriteTarget(const QString& path, QString& target) {
  target.clear();
  QString current = path;
  // As many links as the system itself follows in one name.
  for (int depth = 0; depth <= 40; ++depth) {
    const QByteArray native = os::NativeName(current);
    struct stat st;
    // A name that is missing (a new file) or cannot be looked at is written as it is: the write itself then
    // tells what stands in its way.
    if (::lstat(native.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      target = current;
      return ERROR_SUCCESS;
    }
    const QFileInfo link(current);
    struct stat folder;
    if (st.st_uid != ::geteuid() || ::stat(os::NativeName(link.absolutePath()).constData(), &folder) != 0 ||
        folder.st_uid != ::geteuid() || (folder.st_mode & 022) != 0)
      return ERROR_ACCESS_DENIED;
    QByteArray next(PATH_MAX, Qt::Uninitialized);
    const ssize_t n = ::readlink(native.constData(), next.data(), size_t(next.size()));
    if (n < 0) return LastWinError(current);
    if (n >= next.size()) return ERROR_FILENAME_EXCED_RANGE;
    next.truncate(n);
    const QString linked = os::FromNativeName(next);
    current = linked.startsWith(u'/') ? linked : link.absolutePath() + u'/' + linked;
  }
  return ERROR_CANT_RESOLVE_FILENAME; // a loop of links
}

bool PeerIsThisUser(qintptr socketDescriptor) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
      size != sizeof(credentials))
    return false;
  return credentials.uid == ::geteuid();
}

TExclusiveLock::TExclusiveLock(TExclusiveLock&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}

TExclusiveLock& TExclusiveLock::operator=(TExclusiveLock&& other) noexcept {
  if (this != &other) {
    Release();
    FFd = std::exchange(other.FFd, -1);
  }
  return *this;
}

TExclusiveLock::~TExclusiveLock() {
  Release();
}

int TExclusiveLock::Acquire(const QString& fileName) {
  Release();
  const int fd =
      ::open(os::NativeName(fileName).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return LastWinError(fileName);
  int result = 0;
  while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (result != 0) {
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? ERROR_LOCK_VIOLATION : WinErrorFromErrno(error, fileName);
  }
  FFd = fd;
  return ERROR_SUCCESS;
}

void TExclusiveLock::Release() {
  if (FFd >= 0) ::close(std::exchange(FFd, -1));
}

int TExclusiveLock::SetNote(const QByteArray& note) {
  if (FFd < 0) return ERROR_INVALID_HANDLE;
  if (::ftruncate(FFd, 0) != 0) return LastWinError();
  qsizetype done = 0;
  while (done < note.size()) {
    const ssize_t n = ::pwrite(FFd, note.constData() + done, size_t(note.size() - done), off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? LastWinError() : ERROR_DISK_FULL;
    done += n;
  }
  return ERROR_SUCCESS;
}

QByteArray TExclusiveLock::ReadNote(const QString& fileName, qsizetype maxSize) {
  const int fd = ::open(os::NativeName(fileName).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return {};
  QByteArray note(maxSize, Qt::Uninitialized);
  qsizetype done = 0;
  while (done < maxSize) {
    const ssize_t n = ::read(fd, note.data() + done, size_t(maxSize - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  ::close(fd);
  note.truncate(done);
  return note;
}

} // namespace sv
