#pragma once
// The byte-level pieces of zip records shared by the suite's zip writers: signatures, the little-endian
// record builder and readers, and the rules for sizes that need Zip64 fields.

#include <QByteArray>

#include <cstdint>

namespace sv::zip {

inline constexpr std::uint32_t kLocalSignature = 0x04034B50;
inline constexpr std::uint32_t kCentralSignature = 0x02014B50;
inline constexpr std::uint32_t kZip64EndSignature = 0x06064B50;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
inline constexpr std::uint32_t kEndSignature = 0x06054B50;
// A size or offset from this value on is kept in a Zip64 field: readers take 0xFFFFFFFF in a 32-bit field as
// "see the Zip64 extra field".
inline constexpr qint64 k32BitLimit = 0xFFFFFFFFLL;
// "Version made by" names the system whose file attributes the external attributes hold: Windows attributes
// are those of NTFS (11). Readers take the names of entries made on FAT (0) for the old DOS code page, even
// with the UTF-8 flag (unzip on Linux does), and would garble every name that is not ASCII.
inline constexpr std::uint16_t kMadeByNtfs = 11 << 8;

// Little-endian record builder.
class TRecord {
 public:
  TRecord& U8(std::uint8_t v) {
    FBytes.append(static_cast<char>(v));
    return *this;
  }
  TRecord& U16(std::uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
  TRecord& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  TRecord& U64(std::uint64_t v) { return U32(v & 0xFFFFFFFF).U32(v >> 32); }
  TRecord& Bytes(const QByteArray& b) {
    FBytes.append(b);
    return *this;
  }
  const QByteArray& Data() const { return FBytes; }

 private:
  QByteArray FBytes;
};

inline std::uint16_t Le16(const void* at) {
  const auto* p = static_cast<const std::uint8_t*>(at);
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint32_t Le32(const void* at) {
  const auto* p = static_cast<const std::uint8_t*>(at);
  return Le16(p) | static_cast<std::uint32_t>(Le16(p + 2)) << 16;
}
inline std::uint64_t Le64(const void* at) {
  const auto* p = static_cast<const std::uint8_t*>(at);
  return Le32(p) | static_cast<std::uint64_t>(Le32(p + 4)) << 32;
}

// The value of a 32-bit size or offset field: the value, or 0xFFFFFFFF when a Zip64 field holds it.
inline std::uint32_t Low32(qint64 v) {
  return v >= k32BitLimit ? 0xFFFFFFFF : static_cast<std::uint32_t>(v);
}

} // namespace sv::zip
