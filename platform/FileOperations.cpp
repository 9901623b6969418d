#include "platform/FileOperations.h"

#include "platform/FileSystem.h"
#include "platform/SourceIdentity.h"
#include "platform/WinError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sv {

namespace {

QString CleanAbsolute(const QString& path) {
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The path without delimiters at its end, except for the root itself.
QString WithoutTrailingDelimiters(const QString& path) {
  qsizetype n = path.size();
  while (n > 1 && path[n - 1] == u'/')
    --n;
  return path.left(n);
}

bool LStat(const QString& path, struct stat& st) {
  return ::lstat(os::NativeName(path).constData(), &st) == 0;
}

// 0, or the errno of the failed write; a device that takes nothing counts as full.
int WriteAll(int fd, const char* data, qint64 size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size_t(size));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    data += n;
    size -= n;
  }
  return 0;
}

// The errno of a failed call, never 0, so that a failure cannot pass for success.
int FailedCallError() {
  return errno != 0 ? errno : EIO;
}

// A new file beside `target`, hidden and unique; its descriptor and name, or -1.
int CreateTempBeside(const QString& target, QByteArray& tempName) {
  const QFileInfo info(target);
  tempName = os::NativeName(info.absolutePath()) + "/." + os::TempNameStem(info.fileName()) + ".sv-XXXXXX";
  return ::mkstemp(tempName.data());
}

// Closes `fd`, flushed to disk, and renames the temporary file over the target; removes it on failure.
// `error` is the errno of a failure while writing it, 0 when all went well.
int FinishTemp(int fd, const QByteArray& tempName, const QString& target, int error) {
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && ::rename(tempName.constData(), os::NativeName(target).constData()) != 0) error = errno;
  if (error) ::unlink(tempName.constData());
  return error ? WinErrorFromErrno(error, target) : ERROR_SUCCESS;
}

int CopyFileData(const QString& source, const QString& target) {
  const int in = ::open(os::NativeName(source).constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return LastWinError(source);
  // Mode and times of the version open now; the copy is given up when the source changes while it is read.
  struct stat sourceStat;
  TSourceIdentity identity;
  if (const int code = ::fstat(in, &sourceStat) == 0 ? identity.Take(in, source) : LastWinError(source)) {
    ::close(in);
    return code;
  }
  QByteArray tempName;
  const int out = CreateTempBeside(target, tempName);
  if (out < 0) {
    const int code = LastWinError(target);
    ::close(in);
    return code;
  }
  int writeError = 0;
  int readError = ERROR_SUCCESS;
  qint64 total = 0;
  QByteArray buffer(1 << 20, Qt::Uninitialized);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), size_t(buffer.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      readError = WinErrorFromErrno(errno, source);
      break;
    }
    if (n == 0) {
      readError = identity.Check(in, total);
      break;
    }
    if ((writeError = WriteAll(out, buffer.constData(), n)) != 0) break;
    total += n;
  }
  if (readError) {
    ::close(in);
    ::close(out);
    ::unlink(tempName.constData());
    return readError;
  }
  if (!writeError) {
    // The copy is private until now: its group bits come from the source, so its group must too.
    const timespec times[2] = {sourceStat.st_atim, sourceStat.st_mtim};
    if (!os::GiveCopyTheSourceGroup(out, in, sourceStat.st_mode & 07777) || ::futimens(out, times) != 0)
      writeError = FailedCallError();
  }
  ::close(in);
  return FinishTemp(out, tempName, target, writeError);
}

// The folder above the target must exist, or be made when the options allow it.
int PrepareParent(const QString& target, const TFileOpOptions& options) {
  const QString parent = QFileInfo(target).absolutePath();
  if (QFileInfo(parent).isDir()) return ERROR_SUCCESS;
  if (!options.CreateFolders) return ERROR_PATH_NOT_FOUND;
  std::error_code error;
  std::filesystem::create_directories(os::NativeName(parent).toStdString(), error);
  return error ? WinErrorFromErrno(error.value(), parent, ErrnoContext::Directory) : ERROR_SUCCESS;
}

bool IsSameOrBelow(const QString& path, const QString& folder) {
  return path == folder || path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
}

// Whether copying the folder `source` to `target` would put the copy inside the source, also where a link on
// the way to the target leads back into it: such a copy would nest ever deeper until names grow too long.
bool CopiesIntoItself(const QString& source, const QString& target) {
  struct stat st;
  if (!LStat(source, st) || !S_ISDIR(st.st_mode)) return false;
  const QFileInfo targetInfo(target);
  QString parent, realSource;
  if (os::RealPath(targetInfo.absolutePath(), parent) != 0 || os::RealPath(source, realSource) != 0)
    return false;
  return IsSameOrBelow(QDir(parent).filePath(targetInfo.fileName()), realSource);
}

// Runs `step` on every entry of `folder` until one fails; a folder that cannot be listed is a failure too,
// never taken as empty.
int ForEachChild(const QString& folder, const std::function<int(const QString&)>& step) {
  std::vector<os::TFolderEntry> entries;
  if (const int code = os::ListFolder(folder, entries)) return code;
  for (const os::TFolderEntry& entry : entries)
    if (const int code = step(entry.Name)) return code;
  return ERROR_SUCCESS;
}

int CopyTree(const QString& source, const QString& target, const TFileOpOptions& options) {
  struct stat sourceStat;
  if (!LStat(source, sourceStat)) return LastWinError(source);
  struct stat targetStat;
  const bool targetExists = LStat(target, targetStat);
  if (targetExists && sourceStat.st_dev == targetStat.st_dev && sourceStat.st_ino == targetStat.st_ino)
    return ERROR_INVALID_PARAMETER; // a copy onto itself
  if (targetExists && !options.ReplaceExisting)
    return S_ISDIR(sourceStat.st_mode) ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS;

  if (S_ISDIR(sourceStat.st_mode)) {
    if (IsSameOrBelow(CleanAbsolute(target), CleanAbsolute(source))) return ERROR_INVALID_PARAMETER;
    if (targetExists && !S_ISDIR(targetStat.st_mode)) return ERROR_ALREADY_EXISTS;
    if (!targetExists &&
        ::mkdir(os::NativeName(target).constData(), (sourceStat.st_mode & 07777) | S_IRWXU) != 0)
      return LastWinError(target, ErrnoContext::Directory);
    return ForEachChild(source, [&](const QString& name) {
      return CopyTree(source + u'/' + name, target + u'/' + name, options);
    });
  }
  if (targetExists && S_ISDIR(targetStat.st_mode)) return ERROR_ACCESS_DENIED; // no file replaces a folder
  if (S_ISLNK(sourceStat.st_mode)) {
    std::error_code error;
    const auto link = std::filesystem::read_symlink(os::NativeName(source).toStdString(), error);
    if (error) return WinErrorFromErrno(error.value(), source);
    if (!targetExists) {
      if (::symlink(link.c_str(), os::NativeName(target).constData()) != 0) return LastWinError(target);
      return ERROR_SUCCESS;
    }
    // The new link is made under a free name beside the target and renamed over it, so that the target is
    // never gone when the link cannot be made.
    QByteArray tempName;
    const int fd = CreateTempBeside(target, tempName);
    if (fd < 0) return LastWinError(target);
    ::close(fd);
    ::unlink(tempName.constData());
    if (::symlink(link.c_str(), tempName.constData()) != 0) return LastWinError(target);
    if (::rename(tempName.constData(), os::NativeName(target).constData()) != 0) {
      const int error = errno;
      ::unlink(tempName.constData());
      return WinErrorFromErrno(error, target);
    }
    return ERROR_SUCCESS;
  }
  if (!S_ISREG(sourceStat.st_mode)) return ERROR_NOT_SUPPORTED; // devices, pipes and sockets are not copied
  return CopyFileData(source, target);
}

int MoveTree(const QString& source, const QString& target, const TFileOpOptions& options) {
  struct stat sourceStat;
  if (!LStat(source, sourceStat)) return LastWinError(source);
  struct stat targetStat;
  if (LStat(target, targetStat)) {
    if (sourceStat.st_dev == targetStat.st_dev && sourceStat.st_ino == targetStat.st_ino)
      return ERROR_INVALID_PARAMETER;
    if (!options.ReplaceExisting)
      return S_ISDIR(sourceStat.st_mode) ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS;
    if (S_ISDIR(sourceStat.st_mode) != S_ISDIR(targetStat.st_mode)) return ERROR_ACCESS_DENIED;
    if (S_ISDIR(sourceStat.st_mode)) {
      // Merge into the existing folder, child by child, and remove the emptied source.
      if (IsSameOrBelow(CleanAbsolute(target), CleanAbsolute(source))) return ERROR_INVALID_PARAMETER;
      if (const int code = ForEachChild(source, [&](const QString& name) {
            return MoveTree(source + u'/' + name, target + u'/' + name, options);
          }))
        return code;
      return ::rmdir(os::NativeName(source).constData()) == 0 ? ERROR_SUCCESS
                                                              : LastWinError(source, ErrnoContext::Directory);
    }
  }
  if (::rename(os::NativeName(source).constData(), os::NativeName(target).constData()) == 0)
    return ERROR_SUCCESS;
  if (errno != EXDEV) return LastWinError(target, ErrnoContext::Directory);

  // Another file system: copy, and delete the source only once the copy is complete.
  struct stat existing;
  const bool targetExisted = LStat(target, existing);
  if (const int code = CopyTree(source, target, options)) {
    if (!targetExisted) DeleteItem(target); // only what this move made
    return code;
  }
  return DeleteItem(source);
}

} // namespace

int CopyItem(const QString& source, const QString& target, const TFileOpOptions& options) {
  if (source.isEmpty() || target.isEmpty()) return ERROR_INVALID_PARAMETER;
  if (const int code = PrepareParent(target, options)) return code;
  const QString from = QDir::cleanPath(source);
  const QString to = QDir::cleanPath(target);
  if (CopiesIntoItself(from, to)) return ERROR_INVALID_PARAMETER;
  return CopyTree(from, to, options);
}

int MoveItem(const QString& source, const QString& target, const TFileOpOptions& options) {
  if (source.isEmpty() || target.isEmpty()) return ERROR_INVALID_PARAMETER;
  if (const int code = PrepareParent(target, options)) return code;
  return MoveTree(QDir::cleanPath(source), QDir::cleanPath(target), options);
}

bool NamesFolderThroughDots(const QString& path) {
  const QString name = QFileInfo(WithoutTrailingDelimiters(path)).fileName();
  return name == u"." || name == u"..";
}

int DeleteItem(const QString& path) {
  // The path is not cleaned as text: the system resolves it, links included, and "link/.." names the folder
  // above the link's target, not the folder that holds the link. Only the trailing delimiters go, so that a
  // link to a folder is removed as the link.
  const QString item = WithoutTrailingDelimiters(path);
  if (item.isEmpty() || NamesFolderThroughDots(item) || CleanAbsolute(item) == u'/')
    return ERROR_INVALID_PARAMETER;
  struct stat st;
  if (!LStat(item, st)) return LastWinError(path);
  std::error_code error;
  std::filesystem::remove_all(os::NativeName(item).toStdString(), error);
  return error ? WinErrorFromErrno(error.value(), path) : ERROR_SUCCESS;
}

int WriteFileReplacing(const QString& path, const QByteArray& data, unsigned mode) {
  if (mode == kModeOfTarget) {
    struct stat existing;
    mode = ::stat(os::NativeName(path).constData(), &existing) == 0 && S_ISREG(existing.st_mode)
               ? existing.st_mode & 07777
               : 0666 & ~os::CurrentUmask();
  }
  QByteArray tempName;
  const int fd = CreateTempBeside(path, tempName);
  if (fd < 0) return LastWinError(path);
  int error = WriteAll(fd, data.constData(), data.size());
  // The temporary file is made 0600 already.
  if (!error && mode != kModeOwnerOnly && ::fchmod(fd, mode_t(mode)) != 0) error = FailedCallError();
  return FinishTemp(fd, tempName, path, error);
}

} // namespace sv
