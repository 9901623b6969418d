#include "foundation/ZipRead.h"

#include <zlib.h>

#include <algorithm>

namespace sv {

namespace {

constexpr std::uint32_t kEndOfCentralDirSig = 0x06054b50;
constexpr std::uint32_t kCentralHeaderSig = 0x02014b50;
constexpr std::uint32_t kLocalHeaderSig = 0x04034b50;
constexpr qsizetype kEndRecordSize = 22;
constexpr qsizetype kCentralHeaderSize = 46;
constexpr qsizetype kLocalHeaderSize = 30;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagUtf8 = 0x0800;

// Little-endian reads at an offset the caller has checked.
std::uint16_t U16(const QByteArray& d, qsizetype at) {
  const auto* p = reinterpret_cast<const unsigned char*>(d.constData()) + at;
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t U32(const QByteArray& d, qsizetype at) {
  const auto* p = reinterpret_cast<const unsigned char*>(d.constData()) + at;
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool InRange(const QByteArray& d, qint64 at, qint64 length) {
  return at >= 0 && length >= 0 && at <= d.size() && length <= d.size() - at;
}

// Raw deflate data inflated into exactly `expected` bytes; nothing when the data are damaged, end early or
// would give more.
std::optional<QByteArray> Inflate(const char* source, qint64 sourceLength, qint64 expected) {
  QByteArray out(expected, Qt::Uninitialized);
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(source));
  z.avail_in = static_cast<uInt>(sourceLength);
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(expected);
  int rc = inflate(&z, Z_FINISH);
  if (rc == Z_BUF_ERROR && z.avail_out == 0) {
    // The output is full; the entry is whole only when the deflate data end right here.
    unsigned char probe = 0;
    z.next_out = &probe;
    z.avail_out = 1;
    rc = inflate(&z, Z_FINISH);
    if (z.avail_out == 0) rc = Z_DATA_ERROR; // more data than the entry claims
  }
  const bool whole = rc == Z_STREAM_END && z.total_out == static_cast<uLong>(expected);
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

} // namespace

TZipRead::TZipRead(QByteArray data) : FData(std::move(data)) {
  FValid = ReadCentralDirectory();
  if (!FValid) FEntries.clear();
}

bool TZipRead::ReadCentralDirectory() {
  // The end record lies in the last 22 bytes plus at most 64 KiB of comment.
  const qsizetype size = FData.size();
  if (size < kEndRecordSize) return false;
  const qsizetype lowest = std::max<qsizetype>(0, size - kEndRecordSize - 0xFFFF);
  qsizetype end = -1;
  for (qsizetype at = size - kEndRecordSize; at >= lowest; --at) {
    if (U32(FData, at) == kEndOfCentralDirSig && at + kEndRecordSize + U16(FData, at + 20) == size) {
      end = at;
      break;
    }
  }
  if (end < 0) return false;
  const std::uint16_t count = U16(FData, end + 10);
  const qint64 dirSize = U32(FData, end + 12);
  const qint64 dirOffset = U32(FData, end + 16);
  if (!InRange(FData, dirOffset, dirSize) || dirOffset + dirSize > end) return false;

  qint64 at = dirOffset;
  for (int i = 0; i < count; ++i) {
    if (!InRange(FData, at, kCentralHeaderSize) || U32(FData, at) != kCentralHeaderSig) return false;
    TEntry entry;
    entry.Flags = U16(FData, at + 8);
    entry.Method = U16(FData, at + 10);
    entry.Crc32 = U32(FData, at + 16);
    entry.CompressedSize = U32(FData, at + 20);
    entry.UncompressedSize = U32(FData, at + 24);
    const std::uint16_t nameLength = U16(FData, at + 28);
    const std::uint16_t extraLength = U16(FData, at + 30);
    const std::uint16_t commentLength = U16(FData, at + 32);
    entry.LocalHeaderOffset = U32(FData, at + 42);
    const qint64 recordLength = kCentralHeaderSize + nameLength + extraLength + commentLength;
    if (!InRange(FData, at, recordLength)) return false;
    const QByteArray rawName = FData.mid(at + kCentralHeaderSize, nameLength);
    // Names without the UTF-8 flag are code page 437; the icon names are plain ASCII either way, so Latin-1
    // keeps every byte and an ASCII name reads the same.
    entry.Name = (entry.Flags & kFlagUtf8) != 0 ? QString::fromUtf8(rawName) : QString::fromLatin1(rawName);
    FEntries.insert(entry.Name, entry);
    at += recordLength;
  }
  return true;
}

std::optional<TZipRead::TEntry> TZipRead::Find(const QString& name) const {
  const auto it = FEntries.constFind(name);
  if (it == FEntries.constEnd()) return std::nullopt;
  return *it;
}

std::optional<QByteArray> TZipRead::Read(const QString& name, qint64 maxSize) const {
  const std::optional<TEntry> entry = Find(name);
  if (!entry || (entry->Flags & kFlagEncrypted) != 0) return std::nullopt;
  // Sizes of 0xFFFFFFFF stand for 64-bit sizes, which no icon needs; they are refused by the cap as well.
  if (entry->UncompressedSize > maxSize) return std::nullopt;
  const qint64 local = entry->LocalHeaderOffset;
  if (!InRange(FData, local, kLocalHeaderSize) || U32(FData, local) != kLocalHeaderSig) return std::nullopt;
  const qint64 dataStart = local + kLocalHeaderSize + U16(FData, local + 26) + U16(FData, local + 28);
  if (!InRange(FData, dataStart, entry->CompressedSize)) return std::nullopt;
  const char* source = FData.constData() + dataStart;

  std::optional<QByteArray> data;
  if (entry->Method == 0) {
    if (entry->CompressedSize != entry->UncompressedSize) return std::nullopt;
    data = QByteArray(source, entry->CompressedSize);
  } else if (entry->Method == Z_DEFLATED) {
    data = Inflate(source, entry->CompressedSize, entry->UncompressedSize);
  }
  if (!data) return std::nullopt;
  const uLong crc =
      crc32(0L, reinterpret_cast<const Bytef*>(data->constData()), static_cast<uInt>(data->size()));
  if (crc != entry->Crc32) return std::nullopt;
  return data;
}

} // namespace sv
