/*
 * Turns the result of one GetFileInfo call into the size, attributes and times of a TFileData.
 */
#include "foundation/IStreamApi.h"

#include "platform/WinError.h"

#include <QFileInfo>

namespace sv {

bool GetFileData(const QString& path, TFileData& data) {
  data.Reset();
  data.FileName = QFileInfo(path).fileName();
  TWin32FileAttributeData entry;
  // On failure the name stays set beside the defaults of Reset, such as size 0.
  if (os::GetFileInfo(path, false, entry) != ERROR_SUCCESS) return false;
  data.TimeStamps.Valid = true;
  data.TimeStamps.CreationTime = entry.CreationTime;
  data.TimeStamps.LastAccessTime = entry.LastAccessTime;
  data.TimeStamps.LastWriteTime = entry.LastWriteTime;
  data.FileSize = entry.FileSize;
  data.FileAttr = entry.FileAttributes;
  return true;
}

} // namespace sv
