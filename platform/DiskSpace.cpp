/*
 * Asks statvfs about a path, or about its parent folder when nothing exists there, and turns the
 * block counts into bytes.
 */
#include "platform/DiskSpace.h"

#include "platform/FileSystem.h"
#include "platform/WinError.h"

#include <QFileInfo>

#include <sys/statvfs.h>

namespace sv::os {

int DiskFreeSpace(const QString& path, qint64& freeBytes) {
  qint64 totalBytes = 0;
  return DiskSpace(path, freeBytes, totalBytes);
}

int DiskSpace(const QString& path, qint64& freeBytes, qint64& totalBytes) {
  freeBytes = 0;
  totalBytes = 0;
  QString probe = path;
  if (!QFileInfo::exists(probe)) probe = QFileInfo(path).absolutePath();
  struct statvfs info {};
  if (statvfs(NativeName(probe).constData(), &info) != 0) return LastWinError();
  // f_bavail leaves out the blocks reserved for root, and both counts are in units of f_frsize,
  // not f_bsize.
  freeBytes = static_cast<qint64>(info.f_bavail) * static_cast<qint64>(info.f_frsize);
  totalBytes = static_cast<qint64>(info.f_blocks) * static_cast<qint64>(info.f_frsize);
  return 0;
}

} // namespace sv::os
