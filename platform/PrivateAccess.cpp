#include "platform/PrivateAccess.h"

#include "platform/FileSystem.h"
#include "platform/GetText.h"
#include "platform/WinError.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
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

// Whether the group is the user's alone: the private group of the same name that many systems give each
// user as the primary group, with no further members (with it, a umask of 002 is usual).
bool UsersOwnGroup(gid_t gid) {
  if (gid != ::getegid()) return false;
  std::array<char, 16384> buffer{};
  passwd user{};
  passwd* pw = nullptr;
  if (::getpwuid_r(::geteuid(), &user, buffer.data(), buffer.size() / 2, &pw) != 0 || pw == nullptr)
    return false;
  group entry{};
  group* gr = nullptr;
  char* const second = buffer.data() + buffer.size() / 2;
  if (::getgrgid_r(gid, &entry, second, buffer.size() / 2, &gr) != 0 || gr == nullptr) return false;
  const bool noMembers = gr->gr_mem == nullptr || gr->gr_mem[0] == nullptr;
  return noMembers && std::strcmp(gr->gr_name, pw->pw_name) == 0;
}

// What the link `name` (given as `native` too) holds, as a name.
int ReadLink(const QByteArray& native, const QString& name, QString& target) {
  QByteArray bytes(PATH_MAX, Qt::Uninitialized);
  const ssize_t n = ::readlink(native.constData(), bytes.data(), size_t(bytes.size()));
  if (n < 0) return LastWinError(name);
  if (n >= bytes.size()) return ERROR_FILENAME_EXCED_RANGE;
  bytes.truncate(n);
  target = os::FromNativeName(bytes);
  return ERROR_SUCCESS;
}

} // namespace

bool TrustedOwner(uid_t uid) {
  return uid == 0 || uid == ::geteuid();
}

bool OpenToOthers(const struct stat& st) {
  return (st.st_mode & 002) != 0 || ((st.st_mode & 020) != 0 && !UsersOwnGroup(st.st_gid));
}

int CheckTrustedPath(const QString& path, TTrustedEnd& end, QString& culprit) {
  culprit.clear();
  // The names still to walk, the next one last.
  QStringList todo = QDir::cleanPath(QFileInfo(path).absoluteFilePath()).split(u'/', Qt::SkipEmptyParts);
  std::reverse(todo.begin(), todo.end());
  const auto deny = [&](const QString& name) {
    culprit = name;
    return ERROR_ACCESS_DENIED;
  };
  QString here = QStringLiteral("/");
  struct stat st {};
  if (::lstat("/", &st) != 0) return LastWinError(here);
  if (!TrustedOwner(st.st_uid) || (OpenToOthers(st) && (st.st_mode & S_ISVTX) == 0)) return deny(here);
  // As many links as the system itself follows in one name.
  int links = 0;
  while (!todo.isEmpty()) {
    const QString name = todo.takeLast();
    if (name == u".") continue;
    if (name == u"..") {
      // `here` holds no link: its parent is the folder walked through before.
      here = QFileInfo(here).path();
      if (::lstat(os::NativeName(here).constData(), &st) != 0) return LastWinError(here);
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      culprit = here;
      return ERROR_PATH_NOT_FOUND;
    }
    // Without the sticky bit anyone who may write the folder may swap any entry of it.
    if (OpenToOthers(st) && (st.st_mode & S_ISVTX) == 0) return deny(here);
    const QString next = here == u"/" ? here + name : here + u'/' + name;
    const QByteArray native = os::NativeName(next);
    struct stat entry {};
    if (::lstat(native.constData(), &entry) != 0) {
      culprit = next;
      return errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : LastWinError(next);
    }
    // The sticky bit keeps an entry to its owner, who must then be one to trust; and whatever the folder,
    // another user's folder or file is his to change.
    if (!TrustedOwner(entry.st_uid) && (OpenToOthers(st) || !S_ISLNK(entry.st_mode))) return deny(next);
    if (S_ISLNK(entry.st_mode)) {
      if (++links > 40) {
        culprit = next;
        return ERROR_CANT_RESOLVE_FILENAME;
      }
      QString linked;
      if (const int code = ReadLink(native, next, linked)) return code;
      QStringList names = linked.split(u'/', Qt::SkipEmptyParts);
      std::reverse(names.begin(), names.end());
      todo += names;
      if (linked.startsWith(u'/')) {
        here = QStringLiteral("/");
        if (::lstat("/", &st) != 0) return LastWinError(here);
      }
      continue;
    }
    here = next;
    st = entry;
  }
  end.Name = here;
  end.Status = st;
  // `here` holds no link: its parent is the folder walked through before it.
  if (::lstat(os::NativeName(QFileInfo(here).path()).constData(), &end.Folder) != 0)
    return LastWinError(here);
  return ERROR_SUCCESS;
}

int CheckOwnFolder(const QString& path, QString& culprit) {
  TTrustedEnd end;
  if (const int code = CheckTrustedPath(path, end, culprit)) return code;
  culprit = path;
  if (!S_ISDIR(end.Status.st_mode)) return ERROR_DIRECTORY;
  if (end.Status.st_uid != ::geteuid() || OpenToOthers(end.Status)) return ERROR_ACCESS_DENIED;
  culprit.clear();
  return ERROR_SUCCESS;
}

QString RefusedFolderText(const QString& folder, const QString& culprit) {
  const QString name = QDir::cleanPath(folder);
  const QString fault =
      culprit.isEmpty() || QDir::cleanPath(culprit) == name
          ? _("The folder \"%1\" belongs to another user or others can change it.").arg(name)
          : _("The folder \"%1\" is not used: \"%2\" on its way belongs to another user or others can "
              "change it.")
                .arg(name, QDir::cleanPath(culprit));
  return fault + u' ' +
         _("Nothing was written there. Choose a folder of your own that only you can change, or make it so.");
}

int CheckTrustedFile(const QString& path, QString& culprit) {
  TTrustedEnd end;
  if (const int code = CheckTrustedPath(path, end, culprit)) return code;
  if (!S_ISREG(end.Status.st_mode) || OpenToOthers(end.Status)) {
    culprit = path;
    return ERROR_ACCESS_DENIED;
  }
  // Where others may add files (also a sticky folder), nothing found there counts as the user's choice.
  if (OpenToOthers(end.Folder)) {
    culprit = QFileInfo(end.Name).path();
    return ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

int CreatePrivateFolder(const QString& path, QString* culprit) {
  const QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  QString bad;
  int code = CheckOwnFolder(folder, bad);
  // What is missing is made below the last folder the walk found sound, and the whole way is walked again:
  // another user may have been quicker at a name in a sticky folder.
  if (code == ERROR_PATH_NOT_FOUND) {
    code = os::ForceDirectories(folder, 0700, os::TNewFolderMode::Exact);
    if (code == ERROR_SUCCESS) code = CheckOwnFolder(folder, bad);
  }
  if (culprit) *culprit = bad;
  return code;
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
    QString linked;
    if (const int code = ReadLink(native, current, linked)) return code;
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
