#include "foundation/FileUtils.h"

#include "platform/FileSecurity.h"
#include "platform/FileStreams.h"
#include "platform/GetText.h"
#include "platform/PrivateAccess.h"
#include "platform/SourceIdentity.h"
#include "platform/WinError.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace sv {

namespace {

int OpenOrRaise(const QString& fileName, std::uint16_t mode, unsigned rights) {
  int fd = -1;
  if (const int code = os::OpenFile(fileName, mode, rights, fd)) {
    const bool create = (mode & fmCreate) == fmCreate;
    throw EExtFileStreamError(create ? _("Cannot create file \"%s\". %s") : _("Cannot open file \"%s\". %s"),
                              {QFileInfo(fileName).absoluteFilePath(), SystemErrorMessage(code)}, code);
  }
  return fd;
}

// A descriptor closed when it goes out of scope (close errors of a source do not matter).
class TOpenFile {
 public:
  TOpenFile() = default;
  TOpenFile(const TOpenFile&) = delete;
  TOpenFile& operator=(const TOpenFile&) = delete;
  ~TOpenFile() {
    if (FFd >= 0) os::CloseFile(FFd);
  }
  int Open(const QString& path) { return os::OpenFile(path, fmOpenRead | fmShareDenyNone, 0, FFd); }
  int Fd() const { return FFd; }

 private:
  int FFd = -1;
};

// A new file beside the target that takes the target's place only when Commit succeeds; until then the
// target stays untouched, and a replacement given up is deleted. It is a copy of the file open as
// `sourceFd`: others get no more access to it than to the source, from its first byte on.
class TReplacement {
 public:
  TReplacement(const QString& target, int sourceFd) : FTarget(target), FSourceFd(sourceFd) {}
  TReplacement(const TReplacement&) = delete;
  TReplacement& operator=(const TReplacement&) = delete;
  ~TReplacement() {
    if (FFd >= 0) os::CloseFile(FFd);
    if (!FCommitted && !FTempPath.isEmpty()) os::DiscardFile(FTempPath);
  }

  int Create() {
    // Writing to a link writes to the file it leads to, where no other user can have put the link there.
    QString resolved;
    if (const int code = OwnWriteTarget(FTarget, resolved)) return code;
    FTarget = resolved;
    return os::CreateCopyFileBeside(FTarget, FTempPath, FFd, FSourceFd);
  }
  int Fd() const { return FFd; }
  const QString& TempPath() const { return FTempPath; }

  // Ends the writing; an existing target hands its owner and permissions on to the replacement. The data is
  // on the disk before the rename, so that a crash cannot leave an empty file where the target was.
  int Close() {
    os::CarryOverOwnerAndPermissions(FTarget, FFd, FSourceFd);
    const int synced = os::FlushFileToDisk(FFd);
    const int code = os::CloseFile(FFd);
    FFd = -1;
    return synced != ERROR_SUCCESS ? synced : code;
  }

  int Commit() {
    const int code = os::ReplaceFile(FTempPath, FTarget);
    FCommitted = code == ERROR_SUCCESS;
    return code;
  }

 private:
  QString FTarget;
  int FSourceFd;
  QString FTempPath;
  int FFd = -1;
  bool FCommitted = false;
};

struct TCopyFault {
  int Code = ERROR_SUCCESS;
  bool Writing = false; // the write failed, else the read
};

// Copies until the source ends; a short read is not the end, only a read of nothing is. A source that
// changed on the way (against `identity`, noted at its open) is a failed read.
TCopyFault CopyBytes(int source, int dest, qint64 bufSize, const TSourceIdentity& identity) {
  std::vector<char> buffer(static_cast<std::size_t>(std::clamp<qint64>(bufSize, 1, 64 << 20)));
  const auto size = static_cast<qint64>(buffer.size());
  qint64 total = 0;
  for (;;) {
    qint64 got = 0, put = 0;
    if (const int code = os::ReadFully(source, buffer.data(), size, got)) return {code, false};
    if (got == 0) return {identity.Check(source, total), false};
    if (const int code = os::WriteAll(dest, buffer.data(), got, put)) return {code, true};
    total += got;
  }
}

} // namespace

TExtFileStream::TExtFileStream(const QString& fileName, std::uint16_t mode, unsigned rights)
    : THandleStream(OpenOrRaise(fileName, mode, rights)), FFileName(fileName) {}

TExtFileStream::~TExtFileStream() {
  Close();
}

int TExtFileStream::Read(void* buffer, qint64 count, qint64& readCount) {
  const int code = os::ReadFully(FHandle, buffer, count, readCount);
  if (code) readCount = -1;
  return code;
}

int TExtFileStream::Write(const void* buffer, qint64 count, qint64& writeCount) {
  const int code = os::WriteAll(FHandle, buffer, count, writeCount);
  if (code) writeCount = -1;
  return code;
}

int TExtFileStream::Close() {
  if (FHandle < 0) return ERROR_SUCCESS;
  const int code = os::CloseFile(FHandle);
  FHandle = -1;
  return code;
}

void FindDataToTimestamps(const TWin32FindData& findData, TFileTimestamps& timeStamps) {
  timeStamps.CreationTime = findData.CreationTime;
  timeStamps.LastAccessTime = findData.LastAccessTime;
  timeStamps.LastWriteTime = findData.LastWriteTime;
  timeStamps.Valid = true;
}

void GetHandleObjectName(int handle, QString& name) {
  if (os::PathOfHandle(handle, name) != ERROR_SUCCESS) name.clear();
}

void DevicePathToDosPath(const QString& path, QString& dosPath) {
  if (path.startsWith(u'/')) dosPath = path;
}

bool GetFileNameFromHandle(int handle, QString& path) {
  path.clear();
  QString name;
  GetHandleObjectName(handle, name);
  if (name.isEmpty()) return false;
  DevicePathToDosPath(name, path);
  return true;
}

bool GetReparseTarget(const QString& path, QString& target) {
  target.clear();
  return os::IsSymLink(path) && os::RealPath(path, target) == ERROR_SUCCESS;
}

bool FindFileEntry(const QString& path, TWin32FindData& findData) {
  findData = {};
  if (os::GetFileInfo(path, false, findData) != ERROR_SUCCESS) return false;
  findData.FileName = QFileInfo(path).fileName();
  return (findData.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

int GetFileAttributesFollow(const QString& path, TWin32FileAttributeData& data, std::uint8_t options) {
  if (const int code = os::GetFileInfo(path, false, data)) return code;
  if ((options & kFollowReparsePoint) && (data.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    // A link that leads nowhere describes itself.
    TWin32FileAttributeData target;
    if (os::GetFileInfo(path, true, target) == ERROR_SUCCESS) data = target;
  }
  return ERROR_SUCCESS;
}

FILETIME GetLastWriteTime(const QString& path) {
  TWin32FileAttributeData data;
  return GetFileAttributesFollow(path, data, kFollowReparsePoint) == ERROR_SUCCESS ? data.LastWriteTime : 0;
}

int FileGetAttr(const QString& path, bool followLink) {
  TWin32FileAttributeData data;
  if (os::GetFileInfo(path, followLink, data) != ERROR_SUCCESS) return -1;
  return static_cast<int>(data.FileAttributes);
}

// Whether a path is there needs neither its attributes nor, when it is missing, the reason.
bool FileExists(const QString& path, bool followLink) {
  const os::TEntryKind kind = os::EntryKind(path, followLink);
  return kind == os::TEntryKind::File || kind == os::TEntryKind::Link;
}

bool DirectoryExists(const QString& path, bool followLink) {
  return os::EntryKind(path, followLink) == os::TEntryKind::Folder;
}

int ChangeFileAttributes(const QString& fileName, std::uint32_t attr, bool clear, bool followLink) {
  TWin32FileAttributeData data;
  if (const int code = os::GetFileInfo(fileName, followLink, data)) return code;
  const std::uint32_t current = data.FileAttributes;
  const std::uint32_t wanted = clear ? current & ~attr : current | attr;
  if (wanted == current) return ERROR_SUCCESS;
  return os::SetFileAttributes(fileName, wanted, followLink);
}

int FileSetAttr(const QString& fileName, std::uint32_t attr, bool followLink) {
  return os::SetFileAttributes(fileName, attr, followLink);
}

bool IsDirectoryEmpty(const QString& dir) {
  bool empty = false;
  return os::IsDirectoryEmpty(dir, empty) == ERROR_SUCCESS && empty;
}

bool DeleteFileIfExists(const QString& fileName) {
  TWin32FileAttributeData data;
  const int code = os::GetFileInfo(fileName, false, data);
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
  return os::DeleteFile(fileName) == ERROR_SUCCESS;
}

bool GetDirDateTime(const QString& path, TDateTime& dt) {
  TWin32FileAttributeData data;
  if (os::GetFileInfo(path, true, data) != ERROR_SUCCESS || !(data.FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  FileTimeToLocalDateTime(data.LastWriteTime, dt);
  return true;
}

std::int32_t GetDirDosTime(const QString& path) {
  TWin32FileAttributeData data;
  if (os::GetFileInfo(path, true, data) != ERROR_SUCCESS || !(data.FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return -1;
  return static_cast<std::int32_t>(FileTimeToDosTimeUtc(FileTimeToLocalFileTime(data.LastWriteTime)));
}

int SetLastWriteTimeChecked(const QString& fileName, FILETIME ft, bool check, const TFileTimeClock& now) {
  if (check) {
    const FILETIME current = now();
    if (ft > current + kFutureTolerance) ft = current;
  }
  return os::SetFileTimes(fileName, 0, ft, true);
}

namespace {

// The stamps as they are set: invalid ones become now, with check so do those later than now plus one day.
TFileTimestamps StampsToSet(TFileTimestamps timeStamps, bool check, const TFileTimeClock& now) {
  const FILETIME current = now();
  FILETIME* const times[] = {&timeStamps.CreationTime, &timeStamps.LastAccessTime, &timeStamps.LastWriteTime};
  for (FILETIME* time : times) {
    if (!timeStamps.Valid || (check && *time > current + kFutureTolerance)) *time = current;
  }
  return timeStamps;
}

} // namespace

int SetFileTimestamps(const QString& path, TFileTimestamps timeStamps, bool check, bool allTimes,
                      bool followLink, const TFileTimeClock& now) {
  const TFileTimestamps set = StampsToSet(timeStamps, check, now);
  return os::SetFileTimes(path, allTimes ? set.LastAccessTime : 0, set.LastWriteTime, followLink);
}

int SetFileTimestamps(int fd, TFileTimestamps timeStamps, bool check, bool allTimes,
                      const TFileTimeClock& now) {
  const TFileTimestamps set = StampsToSet(timeStamps, check, now);
  return os::SetHandleTimes(fd, allTimes ? set.LastAccessTime : 0, set.LastWriteTime);
}

int CopyFileData(const QString& source, const QString& dest, qint64 bufSize) {
  if (os::SameFile(source, dest)) return ERROR_SUCCESS;
  // A read-only target cannot be created anew; only CopyFileWithAttributes clears that attribute first.
  if (const int destAttr = FileGetAttr(dest, true); destAttr >= 0 && (destAttr & FILE_ATTRIBUTE_READONLY))
    return ERROR_ACCESS_DENIED;
  TOpenFile input;
  if (const int code = input.Open(source)) return code;
  TSourceIdentity identity;
  if (const int code = identity.Take(input.Fd(), source)) return code;
  TReplacement output(dest, input.Fd());
  if (const int code = output.Create()) return code;
  if (const TCopyFault fault = CopyBytes(input.Fd(), output.Fd(), bufSize, identity); fault.Code)
    return fault.Code;
  if (const int code = output.Close()) return code;
  return output.Commit();
}

void CopyFileWithAttributes(const QString& source, const QString& dest, std::int64_t attr, qint64 bufSize,
                            const TFileTimeClock& now) {
  if (os::SameFile(source, dest)) return;
  if (dest.isEmpty() || !FileExists(source, true))
    throw ECopyError(_("File not found: \"%s\""), {source}, ERROR_FILE_NOT_FOUND);
  const int sourceAttr = FileGetAttr(source, true);
  const auto attributes = static_cast<std::uint32_t>(attr >= 0 ? attr : std::max(sourceAttr, 0));

  TOpenFile input;
  if (const int code = input.Open(source)) throw ECopyError(_("Error opening \"%s\""), {source}, code);
  // The copy gets the time of the version it holds: the one open now.
  TSourceIdentity identity;
  if (const int code = identity.Take(input.Fd(), source))
    throw ECopyError(_("Error opening \"%s\""), {source}, code);
  const FILETIME lastWrite = identity.LastWriteTime();
  TReplacement output(dest, input.Fd());
  if (const int code = output.Create()) throw ECopyError(_("Error creating \"%s\""), {dest}, code);
  if (const TCopyFault fault = CopyBytes(input.Fd(), output.Fd(), bufSize, identity); fault.Code) {
    if (fault.Writing) throw ECopyError(_("Error writing to \"%s\""), {dest}, fault.Code);
    throw ECopyError(_("Error reading from \"%s\""), {source}, fault.Code);
  }
  if (const int code = output.Close()) throw ECopyError(_("Error writing to \"%s\""), {dest}, code);
  // Times and attributes go onto the new file before it takes the target's place, so that the target
  // changes only once, completely.
  if (const int code = SetLastWriteTimeChecked(output.TempPath(), lastWrite, true, now))
    throw ECopyError(_("Error setting timestamps of \"%s\""), {dest}, code);
  if (const int code = FileSetAttr(output.TempPath(), attributes, true))
    throw ECopyError(_("Error setting attributes of \"%s\""), {dest}, code);
  if (const int code = output.Commit()) throw ECopyError(_("Error creating \"%s\""), {dest}, code);
}

int CopyFileDacl(const QString& source, const QString& dest) {
  return os::CopyAcl(source, dest);
}

int CopyAlternateStreams(const QString& source, const QString& dest) {
  std::vector<os::TStreamEntry> streams;
  if (const int code = os::ListStreams(source, streams)) return code;
  for (const os::TStreamEntry& stream : streams) {
    if (const int code = os::CopyStream(source, dest, stream.Name)) return code;
  }
  return ERROR_SUCCESS;
}

int FindFirstAltStream(const QString& path, TWin32FindStream& fs) {
  fs = {};
  TWin32FileAttributeData data;
  if (const int code = os::GetFileInfo(path, true, data)) return code;
  std::vector<os::TStreamEntry> streams;
  if (const int code = os::ListStreams(path, streams)) return code;
  // Kept last to first, so that each call takes the last one.
  for (auto it = streams.rbegin(); it != streams.rend(); ++it)
    fs.Pending.emplace_back(u':' + os::FromNativeName(it->Name) + QStringLiteral(":$DATA"), it->Size);
  if (!(data.FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    fs.Pending.emplace_back(QStringLiteral("::$DATA"), data.FileSize);
  return FindNextAltStream(fs);
}

int FindNextAltStream(TWin32FindStream& fs) {
  if (fs.Pending.empty()) return ERROR_HANDLE_EOF;
  fs.Name = fs.Pending.back().first;
  fs.Size = fs.Pending.back().second;
  fs.Pending.pop_back();
  return ERROR_SUCCESS;
}

int CreateUtf8BomFile(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner))
    return LastWinError(fileName);
  if (file.write("\xEF\xBB\xBF", 3) != 3 || !file.flush()) return LastWinError(fileName);
  file.close();
  return file.error() == QFileDevice::NoError ? ERROR_SUCCESS : LastWinError(fileName);
}

} // namespace sv
