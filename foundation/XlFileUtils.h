#pragma once
// File operations on paths of any length. Windows needs the "\\?\" prefix for paths of 248 characters or
// more; Linux takes every path as it is, so ExtendedLengthPath changes nothing and the operations here are
// the plain ones. Callers keep using them, so that long paths stay one concern of this unit.

#include "foundation/FileUtils.h"

namespace sv {

inline QString ExtendedLengthPath(const QString& path) {
  return path;
}

bool FileExistsXL(const QString& path, bool followLink = true);
bool DirectoryExistsXL(const QString& path, bool followLink = true);
int FileGetAttrXL(const QString& path, bool followLink = true);
bool FindFileEntryXL(const QString& path, TWin32FindData& findData);
int ChangeFileAttributesXL(const QString& path, std::uint32_t attr, bool clear, bool followLink);
// Deletes a file. A read-only file is not deleted unless clearReadOnly: then its read-only attribute is
// cleared first (not through a link), and a failure there is the result.
int DeleteFileXL(const QString& path, bool clearReadOnly);
// DeleteFileXL when the file exists (links followed), else 0.
int DeleteIfExistsXL(const QString& path, bool clearReadOnly);
// Renames a file or folder; an existing target makes it fail with ERROR_ALREADY_EXISTS.
int MoveFileXL(const QString& oldName, const QString& newName);

// Creates the folder and its missing parents; true when it exists afterwards.
bool ForceDirectoriesXL(const QString& path);
// Sets the attributes that a copy carries over (read-only, hidden, system, archive, normal, temporary,
// offline, not content indexed: mask 0x31A7); other bits of attr are ignored. 0 or the Windows code.
inline constexpr std::uint32_t kSettableAttributes = 0x31A7;
int SetAttrXL(const QString& fileName, std::uint32_t attr, bool followLink = true);

} // namespace sv
