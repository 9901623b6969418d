#pragma once
// Named data beside a file's contents, in place of Windows alternate data streams: the stream "name" of a
// file is its extended attribute "user.name". The attribute "user.sv.attrib" holds the file's Windows
// attributes (see FileSystem.h) and is no stream.

#include <QByteArray>
#include <QString>

#include <vector>

namespace sv::os {

inline constexpr const char* kAttributesXattr = "user.sv.attrib";

struct TStreamEntry {
  QByteArray Name; // the bytes of the name after "user."
  qint64 Size = 0;
};

// The named streams of `path` (links followed). A file system without extended attributes has none.
int ListStreams(const QString& path, std::vector<TStreamEntry>& streams);

// Copies the stream `name` of `source` to `dest`, replacing one of that name.
int CopyStream(const QString& source, const QString& dest, const QByteArray& name);

} // namespace sv::os
