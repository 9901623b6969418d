#include "platform/CopyIo.h"

#include "platform/FileSystem.h"
#include "platform/WinError.h"

#include <QFile>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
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
  // copy_file_range works within one file system only (and may share the blocks there); between two, sendfile
  // moves the data through the page cache alone.
  bool crossing = false;
  while (done < count) {
    // sendfile takes at most this much in one call.
    const auto want = static_cast<size_t>(std::min<qint64>(count - done, 0x7FFFF000));
    const ssize_t n =
        crossing ? ::sendfile(out, in, nullptr, want) : ::copy_file_range(in, nullptr, out, nullptr, want, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      const bool refused = errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS;
      if (!crossing && refused) {
        crossing = true;
        continue;
      }
      if (done == 0 && (refused || errno == EBADF)) return ERROR_NOT_SUPPORTED;
      return LastWinError();
    }
    if (n == 0) break;
    done += n;
  }
  return ERROR_SUCCESS;
}

} // namespace sv::os
