/*
 * Passes each path through ExtendedLengthPath and hands it to the plain file operation, so a
 * change to path handling has one place to go. Results come back unchanged as Windows codes,
 * attributes or booleans.
 */
#include "foundation/XlFileUtils.h"

#include "platform/WinError.h"

#include "platform/FileSystem.h"

namespace sv {

bool FileExistsXL(const QString& path, bool followLink) {
  return FileExists(ExtendedLengthPath(path), followLink);
}

bool DirectoryExistsXL(const QString& path, bool followLink) {
  return DirectoryExists(ExtendedLengthPath(path), followLink);
}

int FileGetAttrXL(const QString& path, bool followLink) {
  return FileGetAttr(ExtendedLengthPath(path), followLink);
}

bool FindFileEntryXL(const QString& path, TWin32FindData& findData) {
  return FindFileEntry(ExtendedLengthPath(path), findData);
}

int ChangeFileAttributesXL(const QString& path, std::uint32_t attr, bool clear, bool followLink) {
  return ChangeFileAttributes(ExtendedLengthPath(path), attr, clear, followLink);
}

int DeleteFileXL(const QString& path, bool clearReadOnly) {
  const QString name = ExtendedLengthPath(path);
  // The attribute has to go before the delete, and a non-zero code from clearing it returns at
  // once with the file still there.
  if (clearReadOnly) {
    if (const int code = ChangeFileAttributes(name, FILE_ATTRIBUTE_READONLY, true, false)) return code;
  }
  return os::DeleteFile(name);
}

int DeleteIfExistsXL(const QString& path, bool clearReadOnly) {
  return FileExistsXL(path, true) ? DeleteFileXL(path, clearReadOnly) : ERROR_SUCCESS;
}

int MoveFileXL(const QString& oldName, const QString& newName) {
  return os::RenameNoReplace(ExtendedLengthPath(oldName), ExtendedLengthPath(newName));
}

// An empty path gives false without reaching the system call.
bool ForceDirectoriesXL(const QString& path) {
  return !path.isEmpty() && os::ForceDirectories(ExtendedLengthPath(path)) == ERROR_SUCCESS;
}

// Masking drops bits such as the directory bit: 0x31 (archive, directory, read-only) is passed on
// as 0x21.
int SetAttrXL(const QString& fileName, std::uint32_t attr, bool followLink) {
  return FileSetAttr(ExtendedLengthPath(fileName), attr & kSettableAttributes, followLink);
}

} // namespace sv
