#pragma once
// One file or device object to copy, as the copy threads take it: names, size, attributes, times and, for a
// device object, the stream its data comes from.

#include "foundation/FileTimes.h"
#include "platform/ByteStream.h"
#include "platform/FileSystem.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace sv {

// The stream a portable device gives for an object's data, shared with the device wrapper that opened it.
struct TFileStreamData {
  std::shared_ptr<IByteStream> FileStream;
  std::uint32_t BufferSize = 0; // read size to use with that stream

  void Reset() {
    FileStream.reset();
    BufferSize = 0;
  }
};

struct TFileData {
  QString FileName; // without folder
  QString FullPath; // full path, or the device path of a device object (filled by the caller)
  TFileStreamData StreamData;
  qint64 FileSize = 0;
  std::uint32_t FileAttr = FILE_ATTRIBUTE_ARCHIVE; // Windows attributes
  TFileTimestamps TimeStamps;

  void Reset() { *this = {}; }
};

// Data.Reset, then the path's file name; when the entry exists (a link is not followed) also its times
// (valid), size and attributes. FullPath is not set. False when there is no such entry.
bool GetFileData(const QString& path, TFileData& data);

} // namespace sv
