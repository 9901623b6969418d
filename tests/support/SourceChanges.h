#pragma once
// The ways another program changes a file while a backup reads it, for tests that apply one at a chosen
// moment (from a progress handler) and expect the read to fail with ERROR_SOURCE_CHANGED.

#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <cstdio>
#include <vector>

namespace sv::test {

enum class SourceChange { Grown, Shrunk, Emptied, Rewritten, Replaced };

inline const std::vector<SourceChange>& AllSourceChanges() {
  static const std::vector<SourceChange> all = {SourceChange::Grown, SourceChange::Shrunk,
                                                SourceChange::Emptied, SourceChange::Rewritten,
                                                SourceChange::Replaced};
  return all;
}

inline const char* SourceChangeName(SourceChange change) {
  switch (change) {
  case SourceChange::Grown:
    return "grown";
  case SourceChange::Shrunk:
    return "shrunk";
  case SourceChange::Emptied:
    return "emptied";
  case SourceChange::Rewritten:
    return "rewritten at the same size";
  case SourceChange::Replaced:
    return "replaced by another file under the same name";
  }
  return "";
}

// The last-write time the sources get, long past, so that any write to them gives a new one.
inline QDateTime OldSourceTime() {
  return QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC);
}

// Writes a source file with the old last-write time.
inline void PutSource(const QString& path, const QByteArray& data) {
  WriteFileBytes(path, data);
  QFile file(path);
  if (file.open(QIODevice::ReadWrite)) file.setFileTime(OldSourceTime(), QFileDevice::FileModificationTime);
}

// Applies the change to the file `path`, which holds `size` bytes. A replacement has the same size and the
// same last-write time as the file it replaces: only its identity differs.
inline void ApplySourceChange(SourceChange change, const QString& path, qint64 size) {
  switch (change) {
  case SourceChange::Grown: {
    QFile file(path);
    if (file.open(QIODevice::Append)) file.write(QByteArray(4096, 'g'));
    break;
  }
  case SourceChange::Shrunk:
    QFile::resize(path, size / 2);
    break;
  case SourceChange::Emptied:
    QFile::resize(path, 0);
    break;
  case SourceChange::Rewritten:
    WriteFileBytes(path, QByteArray(size, 'r'));
    break;
  case SourceChange::Replaced:
    PutSource(path + ".new", QByteArray(size, 'n'));
    std::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData());
    break;
  }
}

} // namespace sv::test
