#pragma once
// Files, folders, attributes, times and links through Linux calls, reported in Windows terms: attribute bits,
// FILETIME stamps and Windows error codes (see WinError.h). The suite's portable file helpers build on these.
//
// How Windows notions are kept on Linux:
// - read-only is the absence of every write bit of the mode; clearing it gives the owner the write bit back;
// - hidden, system, archive, temporary, offline and not-content-indexed live in the extended attribute
//   "user.sv.attrib" (text "0x" and eight hex digits); a file without it reads as archive, a folder as plain;
//   a name that begins with a dot always reads as hidden;
// - a symbolic link is a reparse point;
// - the creation time is the birth time where the file system keeps one, else the older of change and
//   last-write time. It cannot be set on Linux.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace sv {

// 100-nanosecond ticks since 1601-01-01 00:00 UTC, as Windows keeps file times. 0 stands for "no time".
using FILETIME = std::uint64_t;

// Windows file attribute bits.
enum : std::uint32_t {
  FILE_ATTRIBUTE_READONLY = 0x1,
  FILE_ATTRIBUTE_HIDDEN = 0x2,
  FILE_ATTRIBUTE_SYSTEM = 0x4,
  FILE_ATTRIBUTE_DIRECTORY = 0x10,
  FILE_ATTRIBUTE_ARCHIVE = 0x20,
  FILE_ATTRIBUTE_DEVICE = 0x40,
  FILE_ATTRIBUTE_NORMAL = 0x80,
  FILE_ATTRIBUTE_TEMPORARY = 0x100,
  FILE_ATTRIBUTE_SPARSE_FILE = 0x200,
  FILE_ATTRIBUTE_REPARSE_POINT = 0x400,
  FILE_ATTRIBUTE_COMPRESSED = 0x800,
  FILE_ATTRIBUTE_OFFLINE = 0x1000,
  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED = 0x2000,
  FILE_ATTRIBUTE_ENCRYPTED = 0x4000,
};

// What a directory entry tells about a file: its attributes, times (UTC) and size.
struct TWin32FileAttributeData {
  std::uint32_t FileAttributes = 0;
  FILETIME CreationTime = 0;
  FILETIME LastAccessTime = 0;
  FILETIME LastWriteTime = 0;
  qint64 FileSize = 0;
};

namespace os {

// A path as the bytes the system calls take, and back: UTF-8, and without loss for names that are not valid
// UTF-8 (see FileNameCodec.h).
QByteArray NativeName(const QString& path);
QString FromNativeName(const QByteArray& name);

// The current time as a FILETIME (UTC).
FILETIME CurrentFileTime();
// A Unix time (seconds and nanoseconds since 1970) as a FILETIME. Times before 1601 give 0; times beyond the
// largest FILETIME (some file systems keep any 64-bit second count) give the largest, which the conversions
// treat as no valid time, instead of wrapping round.
FILETIME FileTimeFromTimespec(std::int64_t seconds, long nanoseconds);

// Attributes, times and size of `path`. With follow false a symbolic link describes itself (reparse point).
int GetFileInfo(const QString& path, bool follow, TWin32FileAttributeData& data);

// Sets the attributes of `path` that can be set (read-only and the bits kept in "user.sv.attrib"); the
// directory, reparse-point and normal bits are ignored. A symbolic link itself (follow false) keeps no
// attributes: the call succeeds when nothing would change, else gives ERROR_NOT_SUPPORTED. A file system
// without extended attributes gives ERROR_NOT_SUPPORTED when hidden or system would be lost.
int SetFileAttributes(const QString& path, std::uint32_t attributes, bool follow);

// Sets the last-access and last-write time of `path`; a time of 0 leaves that time as it is.
int SetFileTimes(const QString& path, FILETIME lastAccess, FILETIME lastWrite, bool follow);
// The same for an open file.
int SetHandleTimes(int fd, FILETIME lastAccess, FILETIME lastWrite);

bool IsSymLink(const QString& path);
// What `path` is, found with one call: nothing that can be looked at, a folder, a symbolic link (only
// without `follow`), or another file.
enum class TEntryKind { None, Folder, Link, File };
TEntryKind EntryKind(const QString& path, bool follow = false);
// The nearest path at or above the absolute `path` where something exists (a folder, a file or a link,
// dangling or not), found by dropping names from the end and looking at each path as its bytes, so that a
// name that is no valid UTF-8 is judged as the file it names; "/" at worst. Empty for a relative path.
QString NearestExistingPath(const QString& path);
// Whether this process may make entries in the folder `path`: it may write and search it, on a file system
// that is not read-only.
bool CanCreateIn(const QString& folder);
// Whether names that differ in letter case alone lead to one entry in the folder `path` (FAT and exFAT
// volumes, folders with case folding on): a file of a new lower-case name is made there for a moment and
// looked for under its upper-case spelling. A folder that does not exist yet is judged by the nearest one
// above it that does, whose rule a new folder takes. False where no file can be made.
bool FoldsLetterCase(const QString& path);
// The absolute path with every link resolved; fails for a missing file or a dangling link.
int RealPath(const QString& path, QString& resolved);
// The path of the file an open descriptor refers to.
int PathOfHandle(int fd, QString& path);
// True when both names lead to the same file (the same path, or the same device and inode).
bool SameFile(const QString& a, const QString& b);

// Opens a file in one of the class library's modes (fmOpenRead, fmOpenWrite, fmOpenReadWrite; share bits are
// accepted and ignored) or creates it (all bits of fmCreate set: read and write, an existing file is
// truncated; `rights` are the permission bits, 0 for 0666 less the umask). A folder cannot be opened as a
// file (ERROR_ACCESS_DENIED). On success `fd` is an open descriptor the caller closes.
int OpenFile(const QString& path, std::uint16_t mode, unsigned rights, int& fd);
// As above; `opened` also gets the size and last-write time of the opened file, from the look at it that
// turns folders away, so that the caller needs no second one.
struct TOpenedFile {
  qint64 Size = 0;
  FILETIME LastWrite = 0;
};
int OpenFile(const QString& path, std::uint16_t mode, unsigned rights, int& fd, TOpenedFile& opened);
// The whole content of a small regular file, read without following a link in its place (a link, a folder or
// a device there is ERROR_INVALID_DATA). A file of more than `maxSize` bytes is not read: ERROR_INVALID_DATA.
int ReadSmallFile(const QString& path, qint64 maxSize, QByteArray& data);
// Reads until `count` bytes are in or the file ends; `done` gets the bytes read, also on failure.
int ReadFully(int fd, void* buffer, qint64 count, qint64& done);
// Writes all `count` bytes; a device that takes none gives ERROR_DISK_FULL. `done` as above.
int WriteAll(int fd, const void* buffer, qint64 count, qint64& done);
// Closes a descriptor; a file system that reports a late write failure on close gives its code.
int CloseFile(int fd);
// Waits until the data written through `fd` is on the disk, and gives the code of a write that failed on the
// way there.
int FlushFileToDisk(int fd);

// The bytes of a file name to build a temporary name from: the name itself, or its start when it is so long
// that a prefix and suffix would make it too long for the file system.
QByteArray TempNameStem(const QString& fileName);
// Creates a new empty file in the folder of `target` under a free name made from the target's name
// ("<name>.sv~<random>"), for a copy that replaces `target` only once it is complete.
// `mode` holds the permission bits it is created with (less the umask).
int CreateTempFileBeside(const QString& target, QString& tempPath, int& fd, unsigned mode = 0666);
// The permission bits for a new copy of the file open as `sourceFd`: the owner may read and write it, and
// others get no more than they have on the source (a private file stays private), less the umask.
unsigned NewCopyMode(int sourceFd);
// The same for the file `source` names (a link is followed); 0600 when it cannot be looked at.
unsigned NewCopyModeOf(const QString& source);
// Settles the group of a new copy open as `fd`, of the source open as `sourceFd`, and gives the copy the
// permission bits `mode`. The copy must have been created without group rights. It gets the source's group
// where the user may give it that (a member of the group, or root); where the user may not, its group (the
// user's, or one a folder hands on) gets no more of `mode` than every other user has on the source. So no
// group can read a copy whose source it cannot read, not even while the copy is written. False (errno set)
// when the bits could not be set.
bool GiveCopyTheSourceGroup(int fd, int sourceFd, unsigned mode);
// CreateTempFileBeside for a copy of the file open as `sourceFd`: the new file gets NewCopyMode's bits (less
// the umask) and its group as GiveCopyTheSourceGroup settles it, with no group rights until then (where
// settling fails, the copy stays the closer).
int CreateCopyFileBeside(const QString& target, QString& tempPath, int& fd, int sourceFd);
// GiveCopyTheSourceGroup for the finished copy `copy` of the file `source` (links are followed for the
// source only), for a copy written by a means that takes a path, created without group rights.
void GiveCopyTheGroupOf(const QString& copy, const QString& source, unsigned mode);
// The process's file-creation mask, read without changing it; the usual 022 where the system does not tell.
unsigned CurrentUmask();
// Gives the file open as `fd` the owner, group, permission bits and access ACL of the existing file `from`
// (best effort: what cannot be carried over keeps its default). Nothing happens when `from` does not exist.
// With the source of a copy open as `sourceFd`, the group, other users and the users and groups the ACL
// names get no more than they have on the source: a copy of a private file stays private, also where it
// replaces a file that others could read. The copy then gets the source's group where the user may give it
// that, else its group gets no more than others have on the source.
void CarryOverOwnerAndPermissions(const QString& from, int fd, int sourceFd = -1);
// Renames `from` to `to`, replacing `to` when it exists.
int ReplaceFile(const QString& from, const QString& to);
// Renames `from` to `to`; an existing `to` gives ERROR_ALREADY_EXISTS and stays as it is.
int RenameNoReplace(const QString& from, const QString& to);
// Gives the existing file `existing` a second name `newName` (a hard link); an existing `newName` gives
// ERROR_ALREADY_EXISTS. File systems without links give ERROR_NOT_SUPPORTED.
int CreateHardLink(const QString& existing, const QString& newName);
// Deletes a file (not a folder) as Windows does: a read-only file gives ERROR_ACCESS_DENIED.
int DeleteFile(const QString& path);
// Removes a temporary file of the caller's own, read-only or not; failures are of no interest.
void DiscardFile(const QString& path);

// One entry of a folder listing. RegularFile: a regular file, or a link to one (not a folder, pipe, socket
// or device, which a copy could not read or would wait on for ever).
struct TFolderEntry {
  QString Name;
  bool RegularFile = false; // a file, or a link that leads to one
  bool Folder = false;      // a folder itself, not a link to one
};
// The entries of a folder without "." and "..", sorted by name; names that are no valid UTF-8 are kept
// without loss (Qt's own listing replaces their bytes).
int ListFolder(const QString& folder, std::vector<TFolderEntry>& entries);
// Whether the folder holds any entry besides "." and ".."; a folder that cannot be read gives its code.
int IsDirectoryEmpty(const QString& path, bool& empty);
// How the folders that ForceDirectories makes get their mode: `mode` less the umask, as every new file; or
// exactly `mode`, for private folders that the umask must neither open nor close further.
enum class TNewFolderMode { LessUmask, Exact };

// Makes the folder and the folders above it that are missing, one mkdir after the other, names that are no
// valid UTF-8 included (they keep their bytes, as everywhere in this layer). Folders that are there already
// stay as they are. 0 when the folder is there afterwards; ERROR_ALREADY_EXISTS when a file that is no folder
// has its name, ERROR_PATH_NOT_FOUND when such a file stands in the way above it, else the code of the
// failure (ERROR_ACCESS_DENIED, ERROR_DISK_FULL, ERROR_WRITE_PROTECT, ...).
int ForceDirectories(const QString& path, unsigned mode = 0777,
                     TNewFolderMode how = TNewFolderMode::LessUmask);

} // namespace os
} // namespace sv
