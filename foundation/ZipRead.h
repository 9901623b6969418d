#pragma once
// Reading entries of a zip archive held in memory (the icon-set archives). Only what such archives need:
// stored and deflated entries without encryption, found by name through the central directory.
//
// Nothing in an archive is trusted: every offset and size is checked against the data, an entry is inflated
// only up to a cap given by the caller (an entry that claims or turns out to be bigger is refused, never
// inflated without bound), and its CRC-32 is checked. A damaged archive gives no entries or refused entries;
// it never raises.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>

namespace sv {

class TZipRead {
 public:
  // The largest entry Read gives unless the caller asks for another cap.
  static constexpr qint64 kDefaultMaxEntrySize = 4 * 1024 * 1024;

  struct TEntry {
    QString Name;
    std::uint16_t Flags = 0;
    std::uint16_t Method = 0;
    std::uint32_t Crc32 = 0;
    qint64 CompressedSize = 0;
    qint64 UncompressedSize = 0;
    qint64 LocalHeaderOffset = 0;
  };

  // Opens the archive on the bytes; an archive without a readable central directory opens with no entries
  // (Valid() is false then).
  explicit TZipRead(QByteArray data);

  bool Valid() const { return FValid; }
  qsizetype Count() const { return FEntries.size(); }
  // The entry of that exact name, or nothing.
  std::optional<TEntry> Find(const QString& name) const;

  // The data of the named entry; nothing when there is no such entry, when it is encrypted, uses another
  // method than stored or deflate, is bigger than maxSize, lies outside the archive, is damaged or fails its
  // CRC check.
  std::optional<QByteArray> Read(const QString& name, qint64 maxSize = kDefaultMaxEntrySize) const;

 private:
  bool ReadCentralDirectory();

  QByteArray FData;
  QHash<QString, TEntry> FEntries;
  bool FValid = false;
};

} // namespace sv
