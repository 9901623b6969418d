#include "platform/SourceIdentity.h"

#include "platform/WinError.h"

#include <cerrno>

#include <sys/stat.h>

namespace sv {

namespace {

TSourceIdentity::TState StateOf(const struct stat& st) {
  TSourceIdentity::TState state;
  state.Regular = S_ISREG(st.st_mode);
  state.Device = st.st_dev;
  state.Inode = st.st_ino;
  state.Size = st.st_size;
  state.Seconds = st.st_mtim.tv_sec;
  state.Nanoseconds = st.st_mtim.tv_nsec;
  return state;
}

bool SameFile(const TSourceIdentity::TState& a, const TSourceIdentity::TState& b) {
  return a.Device == b.Device && a.Inode == b.Inode;
}

} // namespace

int TSourceIdentity::Take(int fd, const QString& path) {
  Clear();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return LastWinError();
  FTaken = true;
  FPath = path;
  FState = StateOf(st);
  return ERROR_SUCCESS;
}

int TSourceIdentity::TakeByName(const QString& path) {
  Clear();
  struct stat st {};
  if (::stat(os::NativeName(path).constData(), &st) != 0) return LastWinError(path);
  FTaken = true;
  FPath = path;
  FState = StateOf(st);
  return ERROR_SUCCESS;
}

int TSourceIdentity::Check(int fd, qint64 bytesRead) const {
  if (!FTaken) return ERROR_SUCCESS;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return LastWinError();
  const TState now = StateOf(st);
  if (!SameFile(now, FState)) return ERROR_SOURCE_CHANGED;
  if (FState.Regular) {
    if (now.Size != FState.Size || now.Seconds != FState.Seconds || now.Nanoseconds != FState.Nanoseconds)
      return ERROR_SOURCE_CHANGED;
    if (bytesRead >= 0 && bytesRead != FState.Size) return ERROR_SOURCE_CHANGED;
  }
  return CheckName();
}

int TSourceIdentity::CheckName() const {
  if (FPath.isEmpty()) return ERROR_SUCCESS;
  // The name must still lead to the file that was read: a file saved by writing a new one and renaming it
  // over the old name leaves the old data whole in the reader's hands, but they are no longer what the name
  // holds. A name that is gone counts alike.
  struct stat st {};
  if (::stat(os::NativeName(FPath).constData(), &st) != 0) {
    const int err = errno;
    return err == ENOENT || err == ENOTDIR ? ERROR_SOURCE_CHANGED : WinErrorFromErrno(err, FPath);
  }
  return SameFile(StateOf(st), FState) ? ERROR_SUCCESS : ERROR_SOURCE_CHANGED;
}

FILETIME TSourceIdentity::LastWriteTime() const {
  return FTaken ? os::FileTimeFromTimespec(FState.Seconds, FState.Nanoseconds) : 0;
}

} // namespace sv
