#pragma once
// Free space of the file system that holds a path.

#include <QString>

namespace sv::os {

// The bytes an unprivileged user may still write on the file system of `path` (an existing file or folder;
// for a name that does not exist yet, its folder). Gives a Windows error code, 0 on success.
int DiskFreeSpace(const QString& path, qint64& freeBytes);
// The same with the size of the file system.
int DiskSpace(const QString& path, qint64& freeBytes, qint64& totalBytes);

} // namespace sv::os
