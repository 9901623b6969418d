/*
 * Lists and copies a file's named streams through the Linux extended-attribute calls. Both public
 * functions encode the path and fetch their data through ReadGrowing, which asks for the size
 * before the bytes. The helpers return plain errno values, 0 for success, so a caller can single
 * out cases such as ENOTSUP before converting to a Windows code.
 */
#include "platform/FileStreams.h"

#include "platform/FileSystem.h"
#include "platform/WinError.h"

#include <QList>

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

namespace sv::os {

namespace {

constexpr char kUserPrefix[] = "user.";
// Less the terminating NUL: 5, so that mid(5) turns "user.note" into "note".
constexpr std::size_t kUserPrefixLength = sizeof kUserPrefix - 1;

// Calls `query(buffer, size)` (a list or get of extended attributes) until the buffer is large enough.
template <typename Query> int ReadGrowing(Query query, QByteArray& out) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t needed = query(nullptr, 0);
    if (needed < 0) return errno;
    out.resize(needed);
    // A second call with size 0 would only ask for the size again.
    if (needed == 0) return 0;
    const ssize_t n = query(out.data(), static_cast<size_t>(needed));
    if (n >= 0) {
      // The data may have shrunk since the size was asked.
      out.resize(n);
      return 0;
    }
    if (errno != ERANGE) return errno; // else it grew meanwhile: ask again
  }
  return ERANGE;
}

int ReadValue(const QByteArray& path, const QByteArray& attribute, QByteArray& value) {
  return ReadGrowing(
      [&](char* buffer, size_t size) {
        return ::getxattr(path.constData(), attribute.constData(), buffer, size);
      },
      value);
}

} // namespace

int ListStreams(const QString& path, std::vector<TStreamEntry>& streams) {
  streams.clear();
  const QByteArray native = NativeName(path);
  QByteArray list;
  if (const int err = ReadGrowing(
          [&](char* buffer, size_t size) { return ::listxattr(native.constData(), buffer, size); }, list))
    return (err == ENOTSUP) ? ERROR_SUCCESS : WinErrorFromErrno(err, path);
  // Each name in the list ends with a NUL, so the last piece is empty; the prefix test drops it.
  for (const QByteArray& attribute : list.split('\0')) {
    if (!attribute.startsWith(kUserPrefix) || attribute.size() == static_cast<qsizetype>(kUserPrefixLength) ||
        attribute == kAttributesXattr)
      continue;
    QByteArray value;
    if (const int err = ReadValue(native, attribute, value)) {
      if (err == ENODATA) continue; // removed meanwhile
      // Entries gathered before the failure stay in `streams`.
      return WinErrorFromErrno(err, path);
    }
    streams.push_back({attribute.mid(kUserPrefixLength), value.size()});
  }
  return ERROR_SUCCESS;
}

int CopyStream(const QString& source, const QString& dest, const QByteArray& name) {
  const QByteArray attribute = kUserPrefix + name;
  QByteArray value;
  // A failed read returns before `dest` is touched.
  if (const int err = ReadValue(NativeName(source), attribute, value)) return WinErrorFromErrno(err, source);
  if (::setxattr(NativeName(dest).constData(), attribute.constData(), value.constData(),
                 static_cast<size_t>(value.size()), 0) != 0)
    return LastWinError(dest);
  return ERROR_SUCCESS;
}

} // namespace sv::os
