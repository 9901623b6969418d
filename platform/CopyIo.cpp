#include "platform/CopyIo.h"

#include "platform/FileSystem.h"
#include "platform/WinError.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace sv::os {

int CreateWriteFile(const QString& path, bool overwrite, int& fd) {
  const QByteArray name = NativeName(path);
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
  do {
    fd = ::open(name.constData(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? LastWinError(path) : ERROR_SUCCESS;
}

void AdviseSequential(int fd) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

int SyncFile(int fd) {
  return ::fsync(fd) == 0 ? ERROR_SUCCESS : LastWinError();
}

int CopyRange(int in, int out, qint64 count, qint64& done) {
  done = 0;
  while (done < count) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(count - done), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done == 0 &&
          (errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS || errno == EBADF))
        return ERROR_NOT_SUPPORTED;
      return LastWinError();
    }
    if (n == 0) break;
    done += n;
  }
  return ERROR_SUCCESS;
}

} // namespace sv::os
