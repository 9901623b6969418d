#pragma once
// The file-level services under the copy threads and the zip writer: a file stream whose reads and writes
// give Windows error codes instead of raising, attributes and links, time stamps with the check that replaces
// impossible and future times, and copies of contents, attributes, time stamps, permissions and named
// streams. Helpers that return an int give a Windows error code, 0 for success, and never raise.
//
// A copy never truncates an existing target before it is complete: the data goes into a hidden temporary
// file beside the target, which replaces the target only once everything has been written.

#include "foundation/FileErrors.h"
#include "foundation/FileTimes.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace sv {

// A file stream that owns its descriptor. Only the constructor raises; Read and Write with a ReadCount report
// failures as codes. The inherited Read and Write (and the stream helpers built on them) raise EInOutError.
class TExtFileStream : public THandleStream {
 public:
  // Mode with every bit of fmCreate: create (or truncate) the file with the permission bits `rights`
  // (0: 0666 less the umask); else open it with Mode (fmOpenRead, fmOpenWrite, fmOpenReadWrite; share bits
  // are accepted and ignored). Raises EExtFileStreamError "Cannot create file "%s". %s" or
  // "Cannot open file "%s". %s" with the absolute file name, the system message and the code.
  TExtFileStream(const QString& fileName, std::uint16_t mode, unsigned rights = 0);
  ~TExtFileStream() override;

  const QString& FileName() const { return FFileName; }

  using THandleStream::Read;
  using THandleStream::Write;
  // Reads until `count` bytes are in or the file ends; `readCount` gets the bytes read, -1 on failure.
  int Read(void* buffer, qint64 count, qint64& readCount);
  // Writes all `count` bytes; `writeCount` gets `count`, -1 on failure.
  int Write(const void* buffer, qint64 count, qint64& writeCount);
  // Closes the file now and gives the code of a write failure the file system reports only on close.
  int Close();

 private:
  QString FFileName;
};

// What a directory entry holds: attributes, times, size, and the entry's name.
struct TWin32FindData : TWin32FileAttributeData {
  QString FileName;
};

inline qint64 FindDataSize(const TWin32FindData& findData) {
  return findData.FileSize;
}
void FindDataToTimestamps(const TWin32FindData& findData, TFileTimestamps& timeStamps);

// Options of GetFileAttributesFollow.
inline constexpr std::uint8_t kFollowReparsePoint = 1;

// The kernel's name of the object open as `handle` (a path, or a pseudo name such as "pipe:[1234]"); empty
// when it cannot be read.
void GetHandleObjectName(int handle, QString& name);
// The file-system path an object name stands for: the name itself when it is an absolute path. A pseudo name
// names no file, and dosPath is then left as it is.
void DevicePathToDosPath(const QString& path, QString& dosPath);
// The path of the file open as `handle`; false when the system cannot tell. An object that is no file (a pipe
// or a socket) gives true with an empty path.
bool GetFileNameFromHandle(int handle, QString& path);
// When `path` is a symbolic link: the absolute path of the file it leads to, all links resolved.
bool GetReparseTarget(const QString& path, QString& target);
// The entry itself (a link is not followed); true when it exists and is not a folder.
bool FindFileEntry(const QString& path, TWin32FindData& findData);
// Attributes, times and size; with kFollowReparsePoint a link that leads somewhere describes its target.
int GetFileAttributesFollow(const QString& path, TWin32FileAttributeData& data, std::uint8_t options);
// The last-write time, links followed; 0 when it cannot be read.
FILETIME GetLastWriteTime(const QString& path);
// Windows attributes, or -1 when the file cannot be reached.
int FileGetAttr(const QString& path, bool followLink);
bool FileExists(const QString& path, bool followLink);
bool DirectoryExists(const QString& path, bool followLink);
// Sets (or, with clear, removes) the bits `attr`; nothing is written when nothing changes.
int ChangeFileAttributes(const QString& fileName, std::uint32_t attr, bool clear, bool followLink);
// Sets the attributes to `attr` (the bits that can be set: read-only, hidden, system, archive, ...).
int FileSetAttr(const QString& fileName, std::uint32_t attr, bool followLink = true);
// True when the folder holds no entry other than "." and ".."; false also when it cannot be read.
bool IsDirectoryEmpty(const QString& dir);
// True when the file did not exist or has been deleted.
bool DeleteFileIfExists(const QString& fileName);

// True for a folder (links followed); dt = its last-write time as local time.
bool GetDirDateTime(const QString& path, TDateTime& dt);
// The local DOS time of a folder (0 outside the years 1980 to 2107); -1 when the path is no folder.
std::int32_t GetDirDosTime(const QString& path);

// Sets only the last-write time. With check, a time later than now plus one day is replaced by now (UTC).
int SetLastWriteTimeChecked(const QString& fileName, FILETIME ft, bool check,
                            const TFileTimeClock& now = CurrentFileTime);
// Sets the times of a file or folder. Invalid stamps set every time to now (UTC); with check, each time later
// than now plus one day is replaced by now. allTimes sets the last-access and last-write time, else only the
// last-write time. followLink: the target of a symbolic link, else the link itself. A creation time cannot be
// set on Linux: it is left as it is and does not make the call fail.
int SetFileTimestamps(const QString& path, TFileTimestamps timeStamps, bool check, bool allTimes,
                      bool followLink, const TFileTimeClock& now = CurrentFileTime);
// The same for a file open for writing.
int SetFileTimestamps(int fd, TFileTimestamps timeStamps, bool check, bool allTimes,
                      const TFileTimeClock& now = CurrentFileTime);

// The size of the copy buffer for named streams and settings copies.
inline constexpr qint64 kCopyBufferSize = 262144;

// Copies the contents of source into dest (created or replaced once complete). Nothing happens when both
// name the same file. A read-only dest gives ERROR_ACCESS_DENIED and stays as it is.
int CopyFileData(const QString& source, const QString& dest, qint64 bufSize = kCopyBufferSize);
// Copies the contents with source's last-write time (a future one replaced by now) and attributes (`attr`
// when it is 0 or more, else source's). An existing dest is replaced, also a read-only one. Every failure
// raises ECopyError, and dest then stays as it was.
void CopyFileWithAttributes(const QString& source, const QString& dest, std::int64_t attr = -1,
                            qint64 bufSize = kCopyBufferSize, const TFileTimeClock& now = CurrentFileTime);
// Gives dest the access-control list of source: its POSIX ACL, or its permission bits on a file system
// without ACLs. The permission bits include the write bits, so this also carries the read-only attribute.
int CopyFileDacl(const QString& source, const QString& dest);
// Copies every named stream of source to dest (each replacing one of the same name). A file without named
// streams gives 0.
int CopyAlternateStreams(const QString& source, const QString& dest);

// State of an enumeration of the named streams of a file. A regular file first lists its unnamed data stream
// "::$DATA", then ":name:$DATA" for each named stream.
struct TWin32FindStream {
  qint64 Size = 0;
  QString Name;

  std::vector<std::pair<QString, qint64>> Pending; // entries still to come
};

// The first entry; ERROR_HANDLE_EOF when there is none.
int FindFirstAltStream(const QString& path, TWin32FindStream& fs);
// The next entry; ERROR_HANDLE_EOF after the last.
int FindNextAltStream(TWin32FindStream& fs);

// Creates (or truncates) the file holding only the UTF-8 byte-order mark EF BB BF; 0 or the Windows code of
// the failure. A new file is readable and writable by its owner alone (0600): the logs made so name the
// user's files and folders.
int CreateUtf8BomFile(const QString& fileName);
// The attributes can be read (links followed) and name a folder.
inline bool IsDirectory(const QString& fileName) {
  return DirectoryExists(fileName, true);
}

} // namespace sv
