/*
 * Moves bytes between a caller's buffer and either a byte array or a file descriptor. The base
 * class builds exact-length transfers, stream-to-stream copying and a default size on the virtual
 * Read, Write and Seek. The memory stream holds its own position, while the descriptor stream uses
 * the kernel's file offset, which anyone sharing that open file also moves. Failures on a
 * descriptor are raised with a Windows code, except that CopyToHandle returns the code from the
 * copy.
 */
#include "platform/Streams.h"

#include "platform/CopyIo.h"
#include "platform/WinError.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace sv {

namespace {

[[noreturn]] void RaiseOsError(const char* what, int winCode) {
  throw EInOutError(QStringLiteral("%1: %2").arg(QLatin1String(what), WinErrorText(winCode)), winCode);
}

} // namespace

// Measures by seeking to the end and back to the saved position, so the stream must be seekable.
qint64 TStream::Size() {
  const qint64 position = Seek(0, TSeekOrigin::soCurrent);
  const qint64 size = Seek(0, TSeekOrigin::soEnd);
  Seek(position, TSeekOrigin::soBeginning);
  return size;
}

void TStream::SetSize(qint64) {
  throw EStreamError(QStringLiteral("Stream cannot change its size"));
}

void TStream::ReadBuffer(void* buffer, qint64 count) {
  auto* bytes = static_cast<char*>(buffer);
  qint64 done = 0;
  while (done < count) {
    const qint64 n = Read(bytes + done, count - done);
    // Short reads are joined until `count` is met; only a read that gives nothing ends the loop
    // early.
    if (n <= 0) throw EReadError(QStringLiteral("Stream read error"));
    done += n;
  }
}

void TStream::WriteBuffer(const void* buffer, qint64 count) {
  const auto* bytes = static_cast<const char*>(buffer);
  qint64 done = 0;
  while (done < count) {
    const qint64 n = Write(bytes + done, count - done);
    if (n <= 0) throw EWriteError(QStringLiteral("Stream write error"));
    done += n;
  }
}

qint64 TStream::CopyFrom(TStream& source, qint64 count) {
  // A caller whose computed length may be 0 must skip the call, or the whole source is copied.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr qint64 kBufferSize = 0x100000;
  // No larger than the copy needs: 10 bytes take a buffer of 10, while 2.5 MiB take 1 MiB and
  // three rounds.
  std::vector<char> buffer(static_cast<std::size_t>(std::min(count, kBufferSize)));
  qint64 left = count;
  while (left > 0) {
    const qint64 n = std::min(left, kBufferSize);
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return count;
}

int TStream::CopyToHandle(int, qint64, qint64& done) {
  done = 0;
  return ERROR_NOT_SUPPORTED;
}

qint64 TMemoryStream::Read(void* buffer, qint64 count) {
  // A position past the end makes the difference negative, which becomes 0 and reads as the end.
  // With 10 bytes held and a count of 5, position 8 gives 2 bytes and position 12 none.
  const qint64 n = std::clamp<qint64>(FData.size() - FPosition, 0, std::max<qint64>(count, 0));
  if (n > 0) std::memcpy(buffer, FData.constData() + FPosition, static_cast<std::size_t>(n));
  FPosition += n;
  return n;
}

qint64 TMemoryStream::Write(const void* buffer, qint64 count) {
  if (count <= 0) return 0;
  if (FPosition + count > FData.size()) FData.resize(FPosition + count);
  std::memcpy(FData.data() + FPosition, buffer, static_cast<std::size_t>(count));
  FPosition += count;
  return count;
}

qint64 TMemoryStream::Seek(qint64 offset, TSeekOrigin origin) {
  qint64 base = 0;
  if (origin == TSeekOrigin::soCurrent) base = FPosition;
  if (origin == TSeekOrigin::soEnd) base = FData.size();
  // A target before the start lands on 0 instead of failing; one past the end is kept.
  FPosition = std::max<qint64>(0, base + offset);
  return FPosition;
}

void TMemoryStream::SetSize(qint64 newSize) {
  FData.resize(std::max<qint64>(0, newSize));
  FPosition = std::min(FPosition, newSize);
}

qint64 THandleStream::Read(void* buffer, qint64 count) {
  for (;;) {
    const ssize_t n = ::read(FHandle, buffer, static_cast<std::size_t>(std::max<qint64>(count, 0)));
    if (n >= 0) return n;
    // A signal that interrupts the call before any data arrived is no failure, so the read is
    // repeated.
    if (errno != EINTR) RaiseOsError("Stream read error", LastWinError());
  }
}

qint64 THandleStream::Write(const void* buffer, qint64 count) {
  const auto* bytes = static_cast<const char*>(buffer);
  qint64 done = 0;
  while (done < count) {
    const ssize_t n = ::write(FHandle, bytes + done, static_cast<std::size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseOsError("Stream write error", LastWinError());
    }
    // Without this, a write that takes no bytes would repeat for ever.
    if (n == 0) RaiseOsError("Stream write error", ERROR_DISK_FULL);
    done += n;
  }
  return done;
}

qint64 THandleStream::Seek(qint64 offset, TSeekOrigin origin) {
  const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                     : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                        : SEEK_END;
  const off_t position = ::lseek(FHandle, offset, whence);
  if (position < 0) RaiseOsError("Stream seek error", LastWinError());
  return position;
}

qint64 THandleStream::Size() {
  // Unlike the base version this leaves the file offset alone.
  struct stat st {};
  if (::fstat(FHandle, &st) != 0) RaiseOsError("Stream size error", LastWinError());
  return st.st_size;
}

int THandleStream::CopyToHandle(int fd, qint64 count, qint64& done) {
  return os::CopyRange(FHandle, fd, count, done);
}

void THandleStream::SetSize(qint64 newSize) {
  if (::ftruncate(FHandle, newSize) != 0) RaiseOsError("Stream size error", LastWinError());
}

} // namespace sv
