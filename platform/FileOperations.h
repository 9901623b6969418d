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

// Deletes a file, link or folder tree for good. The root folder and an empty path are refused.
int DeleteItem(const QString& path);

// Writes `data` as the whole content of `path` (temporary file, flushed to disk, renamed over the target).
int WriteFileReplacing(const QString& path, const QByteArray& data, unsigned mode = 0644);

} // namespace sv
