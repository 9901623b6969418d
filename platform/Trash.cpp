#include "platform/Trash.h"

#include "platform/FileOperations.h"
#include "platform/FileSystem.h"
#include "platform/WinError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sv {

namespace {

// The device of the path or, when it does not exist yet, of its nearest existing parent.
bool DeviceOf(QString path, dev_t& device) {
  for (;;) {
    struct stat st;
    if (::stat(os::NativeName(path).constData(), &st) == 0) {
      device = st.st_dev;
      return true;
    }
    if (path == u'/' || path.isEmpty()) return false;
    path = QFileInfo(path).absolutePath();
  }
}

// Makes the folder (mode 0700) unless it exists as a real folder; false for a link or a file in its place.
bool EnsurePrivateDir(const QString& path) {
  if (::mkdir(os::NativeName(path).constData(), 0700) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat st;
  return ::lstat(os::NativeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The highest folder above `path` that is still on its file system.
QString TopDirOf(const QString& path, dev_t device) {
  QString top = QFileInfo(path).absolutePath();
  while (top != u'/') {
    const QString up = QFileInfo(top).absolutePath();
    dev_t upDevice;
    if (!DeviceOf(up, upDevice) || upDevice != device) break;
    top = up;
  }
  return top;
}

// The trash folder of a top directory: $topdir/.Trash/$uid when the administrator prepared .Trash (a real
// folder with the sticky bit), else $topdir/.Trash-$uid.
QString TopDirTrash(const QString& topDir) {
  const QString uid = QString::number(::getuid());
  const QString shared = (topDir == u'/' ? QString() : topDir) + "/.Trash";
  struct stat st;
  if (::lstat(os::NativeName(shared).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
      (st.st_mode & S_ISVTX) && EnsurePrivateDir(shared + "/" + uid))
    return shared + "/" + uid;
  const QString own = (topDir == u'/' ? QString() : topDir) + "/.Trash-" + uid;
  return EnsurePrivateDir(own) ? own : QString();
}

// The n-th candidate name of an item in the trash ("name", "name.2", ...), cut short where the info file's
// name would not fit in a folder entry; the info file keeps the whole original path.
QString TrashName(const QString& base, int n) {
  const QString suffix = (n == 1 ? QString() : u'.' + QString::number(n)) + ".trashinfo";
  QString name = base;
  while (!name.isEmpty() && os::NativeName(name + suffix).size() > NAME_MAX) {
    name.chop(1);
    if (!name.isEmpty() && name.back().isHighSurrogate()) name.chop(1); // never half a character
  }
  return n == 1 ? name : name + u'.' + QString::number(n);
}

} // namespace

int MoveToTrash(const QString& path, const TXdgDirs& dirs, const QDateTime& now) {
  // "link/.." is the folder above the link's target to the system, but the folder holding the link once
  // cleaned as text: a path ending in "." or ".." is refused rather than read either way.
  if (path.isEmpty() || NamesFolderThroughDots(path)) return ERROR_INVALID_PARAMETER;
  const QString item = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  struct stat st;
  if (::lstat(os::NativeName(item).constData(), &st) != 0) return LastWinError(item);
  const QString homeTrash = dirs.DataHome() + "/Trash";
  if (item == u'/' || homeTrash == item || homeTrash.startsWith(item + u'/') ||
      item.startsWith(homeTrash + u'/'))
    return ERROR_ACCESS_DENIED; // the root, the trash itself or a folder holding it

  QString trash;
  QString recordedPath = item; // absolute in the home trash, relative to the top directory elsewhere
  dev_t homeDevice;
  if (DeviceOf(homeTrash, homeDevice) && homeDevice == st.st_dev) {
    if (const int code = os::ForceDirectories(dirs.DataHome())) return code;
    if (!EnsurePrivateDir(homeTrash)) return LastWinError(homeTrash);
    trash = homeTrash;
  } else {
    const QString topDir = TopDirOf(item, st.st_dev);
    trash = TopDirTrash(topDir);
    if (trash.isEmpty()) return ERROR_ACCESS_DENIED;
    recordedPath = topDir == u'/' ? item.mid(1) : item.mid(topDir.size() + 1);
  }
  if (!EnsurePrivateDir(trash + "/files") || !EnsurePrivateDir(trash + "/info"))
    return LastWinError(trash, ErrnoContext::Directory);

  // Reserve a name by creating its info file exclusively; the same name must be free among the files too.
  const QString base = QFileInfo(item).fileName();
  const QByteArray info = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(os::NativeName(recordedPath), "/") +
                          "\nDeletionDate=" + now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() +
                          "\n";
  for (int n = 1; n < 10000; ++n) {
    const QString name = TrashName(base, n);
    const QByteArray infoFile = os::NativeName(trash + "/info/" + name + ".trashinfo");
    const QByteArray trashed = os::NativeName(trash + "/files/" + name);
    const int fd = ::open(infoFile.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return LastWinError(trash + "/info");
    }
    struct stat taken;
    if (::lstat(trashed.constData(), &taken) == 0) {
      ::close(fd);
      ::unlink(infoFile.constData());
      continue;
    }
    bool written = ::write(fd, info.constData(), size_t(info.size())) == ssize_t(info.size());
    int error = written ? 0 : (errno ? errno : EIO);
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && ::rename(os::NativeName(item).constData(), trashed.constData()) != 0) error = errno;
    if (error) {
      ::unlink(infoFile.constData());
      return WinErrorFromErrno(error, item);
    }
    return ERROR_SUCCESS;
  }
  return ERROR_CANNOT_MAKE;
}

} // namespace sv
