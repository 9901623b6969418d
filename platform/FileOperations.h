#pragma once
// Plain copy, move and delete of files and folder trees. Every function returns a Windows error code and
// stops at the first failure. A file is never replaced in place: it is written under a temporary name beside
// the target and renamed over it, so that a failed copy leaves the old target whole.

#include <QByteArray>
#include <QString>

namespace sv {

struct TFileOpOptions {
  bool ReplaceExisting =
      false; // replace files and merge into folders that exist; else an existing target fails
  bool CreateFolders = false; // create the missing folders above the target; else ERROR_PATH_NOT_FOUND
};

// Copies a file, a symbolic link (as a link) or a folder tree to `target` (the new name, not a folder to copy
// into). Files keep their permissions and modification times.
int CopyItem(const QString& source, const QString& target, const TFileOpOptions& options);

// Moves by renaming, or by copying and then deleting the source where the target is on another file system.
int MoveItem(const QString& source, const QString& target, const TFileOpOptions& options);

// Deletes a file, link or folder tree for good. The root folder, an empty path and a path that ends in "."
// or ".." are refused; a link is removed as the link, also when the path ends in a delimiter.
int DeleteItem(const QString& path);

// Whether the last component of the path (trailing delimiters aside) is "." or "..": such a path names a
// folder through itself or through one below it, which nothing removes.
bool NamesFolderThroughDots(const QString& path);

// The mode of WriteFileReplacing that keeps the permission bits of the file replaced, and gives a new file
// 0666 less the umask.
inline constexpr unsigned kModeOfTarget = 0xFFFFFFFFu;

// The mode of WriteFileReplacing that leaves the file its owner's alone (0600) without setting the bits
// again, so that it can be written also on a file system that keeps no permission bits.
inline constexpr unsigned kModeOwnerOnly = 0xFFFFFFFEu;

// Writes `data` as the whole content of `path` (temporary file, flushed to disk, renamed over the target).
// The temporary file is open to its owner alone until it has its final permission bits `mode`, so that no
// other user can open it at any moment. A link at `path` is replaced itself, never followed.
int WriteFileReplacing(const QString& path, const QByteArray& data, unsigned mode = 0644);

} // namespace sv
