#include "platform/FileSystem.h"

#include "platform/FileNameCodec.h"

#include "platform/FileSecurity.h"
#include "platform/FileStreams.h"
#include "platform/Streams.h"
#include "platform/WinError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <memory>

namespace sv::os {

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochDelta = 11644473600;
constexpr std::int64_t kTicksPerSecond = 10000000;

// The attribute bits kept in "user.sv.attrib".
constexpr std::uint32_t kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                          FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY |
                                          FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

timespec TimespecFromFileTime(FILETIME ft) {
  if (ft == 0) return {0, UTIME_OMIT};
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(static_cast<std::int64_t>(ft / kTicksPerSecond) - kEpochDelta);
  ts.tv_nsec = static_cast<long>(ft % kTicksPerSecond) * 100;
  return ts;
}

FILETIME FromStatx(const statx_timestamp& t) {
  return FileTimeFromTimespec(t.tv_sec, t.tv_nsec);
}

bool IsDotName(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  return name.startsWith(u'.') && name != u"." && name != u"..";
}

// The bits kept in "user.sv.attrib", or false when the file keeps none there.
bool ReadKeptAttributes(const QByteArray& native, bool follow, std::uint32_t& bits) {
  char value[32];
  const ssize_t n = follow ? ::getxattr(native.constData(), kAttributesXattr, value, sizeof value - 1)
                           : ::lgetxattr(native.constData(), kAttributesXattr, value, sizeof value - 1);
  if (n <= 0) return false;
  value[n] = '\0';
  char* end = nullptr;
  const unsigned long parsed = std::strtoul(value, &end, 16);
  if (end == value || *end != '\0') return false;
  bits = static_cast<std::uint32_t>(parsed) & kKeptAttributes;
  return true;
}

int WriteKeptAttributes(const QByteArray& native, std::uint32_t bits, bool isDirectory) {
  const std::uint32_t implied = isDirectory ? 0u : std::uint32_t{FILE_ATTRIBUTE_ARCHIVE};
  if (bits == implied) {
    if (::removexattr(native.constData(), kAttributesXattr) == 0 || errno == ENODATA || errno == ENOTSUP)
      return ERROR_SUCCESS;
    return LastWinError();
  }
  const QByteArray text = "0x" + QByteArray::number(bits, 16).toUpper().rightJustified(8, '0');
  if (::setxattr(native.constData(), kAttributesXattr, text.constData(), static_cast<size_t>(text.size()),
                 0) == 0)
    return ERROR_SUCCESS;
  // Without extended attributes (a FAT stick, for one) only hidden and system are worth a failure: the
  // others are hints that such a file system never kept.
  if (errno == ENOTSUP && ((bits ^ implied) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) == 0)
    return ERROR_SUCCESS;
  return LastWinError();
}

} // namespace

FILETIME FileTimeFromTimespec(std::int64_t seconds, long nanoseconds) {
  if (seconds < -kEpochDelta) return 0;
  constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
  if (seconds >= kLargest / kTicksPerSecond - kEpochDelta) return static_cast<FILETIME>(kLargest);
  return static_cast<FILETIME>(seconds + kEpochDelta) * kTicksPerSecond +
         static_cast<FILETIME>(nanoseconds) / 100;
}

QByteArray NativeName(const QString& path) {
  return EncodeFileName(path);
}

QString FromNativeName(const QByteArray& name) {
  return DecodeFileName(name);
}

FILETIME CurrentFileTime() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return FileTimeFromTimespec(ts.tv_sec, ts.tv_nsec);
}

int GetFileInfo(const QString& path, bool follow, TWin32FileAttributeData& data) {
  data = {};
  const QByteArray native = NativeName(path);
  struct statx st {};
  const int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::statx(AT_FDCWD, native.constData(), flags, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
    return LastWinError(path);

  const bool isLink = S_ISLNK(st.stx_mode);
  const bool isDirectory = S_ISDIR(st.stx_mode);
  std::uint32_t attributes = 0;
  if (isDirectory) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (isLink) attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  if (!isLink && (st.stx_mode & kWriteBits) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  std::uint32_t kept = 0;
  if (!isLink && ReadKeptAttributes(native, follow, kept))
    attributes |= kept;
  else if (!isDirectory)
    attributes |= FILE_ATTRIBUTE_ARCHIVE;
  if (IsDotName(path)) attributes |= FILE_ATTRIBUTE_HIDDEN;
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;

  data.FileAttributes = attributes;
  data.LastAccessTime = FromStatx(st.stx_atime);
  data.LastWriteTime = FromStatx(st.stx_mtime);
  if (st.stx_mask & STATX_BTIME)
    data.CreationTime = FromStatx(st.stx_btime);
  else
    data.CreationTime = std::min(data.LastWriteTime, FromStatx(st.stx_ctime));
  data.FileSize = isDirectory ? 0 : static_cast<qint64>(st.stx_size);
  return ERROR_SUCCESS;
}

int SetFileAttributes(const QString& path, std::uint32_t attributes, bool follow) {
  const QByteArray native = NativeName(path);
  struct stat st {};
  if (::lstat(native.constData(), &st) != 0) return LastWinError(path);
  if (S_ISLNK(st.st_mode)) {
    if (!follow) {
      TWin32FileAttributeData current;
      if (const int code = GetFileInfo(path, false, current)) return code;
      const std::uint32_t settable = kKeptAttributes | FILE_ATTRIBUTE_READONLY;
      return (current.FileAttributes & settable) == (attributes & settable) ? ERROR_SUCCESS
                                                                            : ERROR_NOT_SUPPORTED;
    }
    if (::stat(native.constData(), &st) != 0) return LastWinError(path);
  }

  const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  const bool isDirectory = S_ISDIR(st.st_mode);
  const mode_t mode = st.st_mode & 07777;
  const bool writable = (mode & kWriteBits) != 0;
  const std::uint32_t kept = attributes & kKeptAttributes;
  std::uint32_t current = isDirectory ? 0u : std::uint32_t{FILE_ATTRIBUTE_ARCHIVE};
  ReadKeptAttributes(native, true, current);
  if (kept != current) {
    // A user extended attribute needs write permission, also for the file's owner: a read-only file gets the
    // owner's write bit while it is written, and is read-only again afterwards when it is to stay so.
    if (!writable && ::chmod(native.constData(), mode | S_IWUSR) != 0) return LastWinError(path);
    if (const int code = WriteKeptAttributes(native, kept, isDirectory)) {
      if (!writable) ::chmod(native.constData(), mode);
      return code;
    }
    if (!writable && readOnly && ::chmod(native.constData(), mode) != 0) return LastWinError(path);
  } else if (!writable && !readOnly) {
    if (::chmod(native.constData(), mode | S_IWUSR) != 0) return LastWinError(path);
  }
  if (readOnly && writable) {
    if (::chmod(native.constData(), mode & ~kWriteBits) != 0) return LastWinError(path);
  }
  return ERROR_SUCCESS;
}

int SetFileTimes(const QString& path, FILETIME lastAccess, FILETIME lastWrite, bool follow) {
  const timespec times[2] = {TimespecFromFileTime(lastAccess), TimespecFromFileTime(lastWrite)};
  if (::utimensat(AT_FDCWD, NativeName(path).constData(), times, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
    return LastWinError(path);
  return ERROR_SUCCESS;
}

int SetHandleTimes(int fd, FILETIME lastAccess, FILETIME lastWrite) {
  const timespec times[2] = {TimespecFromFileTime(lastAccess), TimespecFromFileTime(lastWrite)};
  return ::futimens(fd, times) == 0 ? ERROR_SUCCESS : LastWinError();
}

bool IsSymLink(const QString& path) {
  struct stat st {};
  return ::lstat(NativeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEntryKind EntryKind(const QString& path, bool follow) {
  struct stat st {};
  const QByteArray native = NativeName(path);
  if ((follow ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st)) != 0)
    return TEntryKind::None;
  return S_ISDIR(st.st_mode) ? TEntryKind::Folder : S_ISLNK(st.st_mode) ? TEntryKind::Link : TEntryKind::File;
}

QString NearestExistingPath(const QString& path) {
  if (!path.startsWith(u'/')) return {};
  QString nearest = QDir::cleanPath(path);
  while (nearest.size() > 1 && EntryKind(nearest) == TEntryKind::None)
    nearest.truncate(std::max<qsizetype>(nearest.lastIndexOf(u'/'), 1));
  return nearest;
}

bool CanCreateIn(const QString& folder) {
  // As the effective user, who makes the entries; EROFS counts as denied as well.
  return ::faccessat(AT_FDCWD, NativeName(folder).constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool FoldsLetterCase(const QString& path) {
  const QString folder = NearestExistingPath(path);
  if (folder.isEmpty() || EntryKind(folder, true) != TEntryKind::Folder) return false;
  const QByteArray base = NativeName(folder) + (folder.endsWith(u'/') ? "" : "/");
  for (int attempt = 0; attempt < 10; ++attempt) {
    // Base 36 gives lower-case letters and digits; the fixed part makes sure there are letters to change.
    const QByteArray name = ".sv-case~" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
    const int fd = ::open((base + name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST || errno == EINTR) continue;
      return false;
    }
    ::close(fd);
    struct stat st {};
    const bool folds = ::lstat((base + name.toUpper()).constData(), &st) == 0;
    ::unlink((base + name).constData());
    return folds;
  }
  return false;
}

int RealPath(const QString& path, QString& resolved) {
  resolved.clear();
  const std::unique_ptr<char, decltype(&std::free)> result(::realpath(NativeName(path).constData(), nullptr),
                                                           &std::free);
  if (!result) return LastWinError(path);
  resolved = FromNativeName(QByteArray(result.get()));
  return ERROR_SUCCESS;
}

int PathOfHandle(int fd, QString& path) {
  path.clear();
  const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
  if (n < 0) return LastWinError();
  if (n == static_cast<ssize_t>(sizeof buffer)) return ERROR_FILENAME_EXCED_RANGE;
  path = FromNativeName(QByteArray(buffer, static_cast<int>(n)));
  return ERROR_SUCCESS;
}

bool SameFile(const QString& a, const QString& b) {
  if (a == b) return true;
  struct stat sa {
  }, sb{};
  return ::stat(NativeName(a).constData(), &sa) == 0 && ::stat(NativeName(b).constData(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int OpenFile(const QString& path, std::uint16_t mode, unsigned rights, int& fd) {
  TOpenedFile unused;
  return OpenFile(path, mode, rights, fd, unused);
}

int OpenFile(const QString& path, std::uint16_t mode, unsigned rights, int& fd, TOpenedFile& opened) {
  fd = -1;
  opened = {};
  int flags = O_CLOEXEC;
  mode_t permissions = 0;
  if ((mode & fmCreate) == fmCreate) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
    permissions = rights != 0 ? static_cast<mode_t>(rights & 07777) : 0666;
  } else {
    switch (mode & 3) {
    case fmOpenRead:
      flags |= O_RDONLY;
      break;
    case fmOpenWrite:
      flags |= O_WRONLY;
      break;
    case fmOpenReadWrite:
      flags |= O_RDWR;
      break;
    default:
      return ERROR_INVALID_PARAMETER;
    }
  }
  // Opening a named pipe for reading waits for a writer, for ever if none comes: it is opened without waiting
  // (with no writer there, its data are at their end at once) and read as usual afterwards.
  const bool readOnly = (flags & O_ACCMODE) == O_RDONLY;
  if (readOnly) flags |= O_NONBLOCK;
  const QByteArray native = NativeName(path);
  int handle;
  do {
    handle = ::open(native.constData(), flags, permissions);
  } while (handle < 0 && errno == EINTR);
  if (handle < 0) return LastWinError(path);
  struct stat st {};
  if (::fstat(handle, &st) != 0) {
    const int error = LastWinError(path);
    ::close(handle);
    return error;
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(handle);
    return ERROR_ACCESS_DENIED;
  }
  opened.Size = qint64(st.st_size);
  opened.LastWrite = FileTimeFromTimespec(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  // Nothing of the status flags but O_NONBLOCK was asked for.
  if (readOnly) ::fcntl(handle, F_SETFL, 0);
  fd = handle;
  return ERROR_SUCCESS;
}

// A descriptor opened without the access a read or write needs gives EBADF; Windows calls that access denied.
int TransferError(int fd) {
  const int err = errno;
  if (err == EBADF && ::fcntl(fd, F_GETFL) != -1) return ERROR_ACCESS_DENIED;
  return WinErrorFromErrno(err);
}

int ReadFully(int fd, void* buffer, qint64 count, qint64& done) {
  done = 0;
  auto* bytes = static_cast<char*>(buffer);
  while (done < count) {
    const ssize_t n = ::read(fd, bytes + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return TransferError(fd);
    }
    if (n == 0) break;
    done += n;
  }
  return ERROR_SUCCESS;
}

int ReadSmallFile(const QString& path, qint64 maxSize, QByteArray& data) {
  data.clear();
  int fd;
  do {
    fd = ::open(NativeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == ELOOP ? ERROR_INVALID_DATA : LastWinError(path);
  struct stat st {};
  int error = ::fstat(fd, &st) != 0 ? LastWinError(path) : ERROR_SUCCESS;
  if (!error && (!S_ISREG(st.st_mode) || st.st_size > maxSize)) error = ERROR_INVALID_DATA;
  if (!error) {
    // No more than the size looked at: a file that grows meanwhile drives no more work.
    data.resize(qsizetype(st.st_size));
    qint64 done = 0;
    error = ReadFully(fd, data.data(), data.size(), done);
    data.truncate(qsizetype(done));
  }
  ::close(fd);
  if (error) data.clear();
  return error;
}

int WriteAll(int fd, const void* buffer, qint64 count, qint64& done) {
  done = 0;
  const auto* bytes = static_cast<const char*>(buffer);
  while (done < count) {
    const ssize_t n = ::write(fd, bytes + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return TransferError(fd);
    }
    if (n == 0) return ERROR_DISK_FULL;
    done += n;
  }
  return ERROR_SUCCESS;
}

int CloseFile(int fd) {
  // Linux releases the descriptor even when close reports an error, so it is never retried.
  if (::close(fd) != 0 && errno != EINTR) return LastWinError();
  return ERROR_SUCCESS;
}

int FlushFileToDisk(int fd) {
  int result;
  do {
    result = ::fdatasync(fd);
  } while (result != 0 && errno == EINTR);
  // Pipes and some special files cannot be synchronised; there is nothing of theirs to lose.
  if (result != 0 && errno != EINVAL && errno != EROFS) return LastWinError();
  return ERROR_SUCCESS;
}

QByteArray TempNameStem(const QString& fileName) {
  // At most 255 bytes with any prefix and suffix, on every file system.
  QByteArray name = NativeName(fileName);
  if (name.size() > 200) {
    name.truncate(200);
    // Drop a multi-byte character the cut may have split.
    while (!name.isEmpty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80)
      name.chop(1);
    if (!name.isEmpty() && static_cast<unsigned char>(name.back()) >= 0xC0) name.chop(1);
  }
  return name;
}

int CreateTempFileBeside(const QString& target, QString& tempPath, int& fd, unsigned mode) {
  fd = -1;
  tempPath.clear();
  const QFileInfo info(target);
  const QByteArray name = TempNameStem(info.fileName());
  const QByteArray folder = NativeName(info.path());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QByteArray suffix = QByteArray::number(QRandomGenerator::global()->generate(), 36);
    // No leading dot of its own: a dot name reads as hidden, and the file keeps its attributes when renamed.
    const QByteArray candidate = folder + "/" + name + ".sv~" + suffix;
    const int handle = ::open(candidate.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                              static_cast<mode_t>(mode & 07777));
    if (handle >= 0) {
      fd = handle;
      tempPath = FromNativeName(candidate);
      return ERROR_SUCCESS;
    }
    if (errno != EEXIST && errno != EINTR) return LastWinError(target);
  }
  return ERROR_CANNOT_MAKE;
}

unsigned NewCopyMode(int sourceFd) {
  // The rights of the source's owning group, not the mode's group bits: with an ACL those are its mask.
  return 0600 | (AccessModeOfHandle(sourceFd) & 0066);
}

unsigned NewCopyModeOf(const QString& source) {
  return 0600 | (AccessModeOf(source) & 0066);
}

namespace {

// Gives the copy open as `fd` the group of the source `source`, where the user may; true when the copy's
// group is the source's.
bool TakeSourceGroup(int fd, const struct stat& source) {
  struct stat copy {};
  if (::fstat(fd, &copy) != 0) return false;
  return copy.st_gid == source.st_gid || ::fchown(fd, uid_t(-1), source.st_gid) == 0;
}

// The group bits of `mode` that a group other than the source's may keep: what others have on the source.
mode_t OtherGroupsShare(mode_t mode, const struct stat& source) {
  return mode & (~mode_t(070) | ((source.st_mode & 7) << 3));
}

} // namespace

unsigned CurrentUmask() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (status.open(QIODevice::ReadOnly)) {
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
      if (!line.startsWith("Umask:")) continue;
      bool ok = false;
      const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
      if (ok) return mask & 0777;
    }
  }
  return 022;
}

bool GiveCopyTheSourceGroup(int fd, int sourceFd, unsigned mode) {
  struct stat source {};
  mode_t bits = mode & 07777;
  if (::fstat(sourceFd, &source) != 0)
    bits &= ~mode_t(077);
  else if (!TakeSourceGroup(fd, source))
    bits = OtherGroupsShare(bits, source);
  return ::fchmod(fd, bits) == 0;
}

int CreateCopyFileBeside(const QString& target, QString& tempPath, int& fd, int sourceFd) {
  const unsigned mode = NewCopyMode(sourceFd) & ~CurrentUmask();
  const int code = CreateTempFileBeside(target, tempPath, fd, mode & ~070u);
  if (code == ERROR_SUCCESS) GiveCopyTheSourceGroup(fd, sourceFd, mode);
  return code;
}

void GiveCopyTheGroupOf(const QString& copy, const QString& source, unsigned mode) {
  const int in = ::open(NativeName(source).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  const int out = ::open(NativeName(copy).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  // A source that cannot be opened leaves the copy to its owner alone.
  if (out >= 0) GiveCopyTheSourceGroup(out, in, mode);
  for (const int fd : {in, out})
    if (fd >= 0) ::close(fd);
}

void CarryOverOwnerAndPermissions(const QString& from, int fd, int sourceFd) {
  struct stat st {};
  if (::stat(NativeName(from).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  struct stat source {};
  const bool limited = sourceFd >= 0 && ::fstat(sourceFd, &source) == 0;
  // The bits that the source denies its group and others are denied here from the start; the ACL below
  // (whose mask is the group bits) is then narrowed the same way. The source's group is judged by its own
  // ACL entry, not by its mask. A group other than the source's, where the user cannot give the copy that,
  // is judged as others are.
  const mode_t denied = limited ? 077 & ~AccessModeOfHandle(sourceFd) : 0;
  [[maybe_unused]] const int owned = ::fchown(fd, st.st_uid, st.st_gid);
  mode_t bits = st.st_mode & 07777 & ~denied;
  if (limited && !TakeSourceGroup(fd, source)) bits = OtherGroupsShare(bits, source);
  [[maybe_unused]] const int moded = ::fchmod(fd, bits);
  CopyAccessAclToHandle(from, fd, limited ? sourceFd : -1);
  struct stat now {};
  if (denied != 0 && ::fstat(fd, &now) == 0 && (now.st_mode & denied) != 0) {
    [[maybe_unused]] const int narrowed = ::fchmod(fd, now.st_mode & 07777 & ~denied);
  }
}

int ReplaceFile(const QString& from, const QString& to) {
  if (::rename(NativeName(from).constData(), NativeName(to).constData()) != 0)
    return LastWinError(to, ErrnoContext::Directory);
  return ERROR_SUCCESS;
}

int CreateHardLink(const QString& existing, const QString& newName) {
  if (::link(NativeName(existing).constData(), NativeName(newName).constData()) == 0) return ERROR_SUCCESS;
  if (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK) return ERROR_NOT_SUPPORTED;
  return LastWinError(newName, ErrnoContext::Directory);
}

int RenameNoReplace(const QString& from, const QString& to) {
  const QByteArray a = NativeName(from), b = NativeName(to);
  if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
    return ERROR_SUCCESS;
  if (errno != EINVAL && errno != ENOSYS) {
    const int err = errno;
    // Name the path the failure is about: a missing source, else the target.
    struct stat st {};
    const bool sourceMissing = err == ENOENT && ::lstat(a.constData(), &st) != 0;
    return WinErrorFromErrno(err, sourceMissing ? from : to, ErrnoContext::Directory);
  }
  // A file system without the no-replace rename: check, then rename.
  struct stat st {};
  if (::lstat(b.constData(), &st) == 0) return ERROR_ALREADY_EXISTS;
  if (::rename(a.constData(), b.constData()) != 0) return LastWinError(from, ErrnoContext::Directory);
  return ERROR_SUCCESS;
}

int DeleteFile(const QString& path) {
  const QByteArray native = NativeName(path);
  struct stat st {};
  if (::lstat(native.constData(), &st) != 0) return LastWinError(path);
  if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  if (S_ISREG(st.st_mode) && (st.st_mode & kWriteBits) == 0) return ERROR_ACCESS_DENIED;
  if (::unlink(native.constData()) != 0) return LastWinError(path);
  return ERROR_SUCCESS;
}

void DiscardFile(const QString& path) {
  ::unlink(NativeName(path).constData());
}

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

} // namespace

int ListFolder(const QString& folder, std::vector<TFolderEntry>& entries) {
  entries.clear();
  const std::unique_ptr<DIR, DirCloser> dir(::opendir(NativeName(folder).constData()));
  if (!dir) return LastWinError(folder);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) return LastWinError(folder);
      break;
    }
    if (IsDotOrDotDot(entry->d_name)) continue;
    // One call for anything but a link, which is looked at once more for where it leads.
    struct stat st {};
    bool regular = false, folder = false;
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      folder = S_ISDIR(st.st_mode);
      regular = S_ISREG(st.st_mode) ||
                (S_ISLNK(st.st_mode) && ::fstatat(::dirfd(dir.get()), entry->d_name, &st, 0) == 0 &&
                 S_ISREG(st.st_mode));
    }
    entries.push_back({DecodeFileName(QByteArray(entry->d_name)), regular, folder});
  }
  std::sort(entries.begin(), entries.end(),
            [](const TFolderEntry& a, const TFolderEntry& b) { return a.Name < b.Name; });
  return ERROR_SUCCESS;
}

int IsDirectoryEmpty(const QString& path, bool& empty) {
  empty = false;
  const std::unique_ptr<DIR, DirCloser> dir(::opendir(NativeName(path).constData()));
  if (!dir) return LastWinError(path);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) return LastWinError(path);
      empty = true;
      return ERROR_SUCCESS;
    }
    if (IsDotOrDotDot(entry->d_name)) continue;
    return ERROR_SUCCESS;
  }
}

int ForceDirectories(const QString& path, unsigned mode, TNewFolderMode how) {
  const QByteArray native = NativeName(path);
  if (native.isEmpty()) return ERROR_PATH_NOT_FOUND;
  // One step for each folder from the top down. A name that is there already is fine here: a file in the
  // way makes the next step fail with ENOTDIR, and the last name is checked at the end.
  const auto failed = [](const QByteArray& folder) -> int {
    const int err = errno;
    return WinErrorFromErrno(err, FromNativeName(folder), ErrnoContext::Directory);
  };
  const auto make = [&](const QByteArray& folder) -> int {
    if (::mkdir(folder.constData(), mode) == 0) {
      // mkdir's mode passes through the umask; a folder that must have exactly its mode gets it now.
      if (how == TNewFolderMode::Exact && ::chmod(folder.constData(), mode) != 0) return failed(folder);
      return ERROR_SUCCESS;
    }
    return errno == EEXIST ? ERROR_SUCCESS : failed(folder);
  };
  for (qsizetype slash = native.indexOf('/', 1); slash > 0; slash = native.indexOf('/', slash + 1))
    if (const int code = make(native.left(slash))) return code;
  if (const int code = make(native)) return code;
  struct stat st {};
  if (::stat(native.constData(), &st) != 0) return failed(native);
  return S_ISDIR(st.st_mode) ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
}

} // namespace sv::os
