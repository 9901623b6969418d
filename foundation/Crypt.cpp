#include "foundation/Crypt.h"

#include "foundation/AesLib.h"
#include "foundation/NumberUtils.h"

#include <QRandomGenerator>

#include <optional>

namespace sv {

namespace {

// The program's one-byte value that every byte of a scrambled key constant is XORed with.
constexpr quint8 KeyXor = 0xA7;

// The largest length the two-byte prefix holds (13 bits).
constexpr int MaxPrefixLength = 0x1FFF;

// The base-85 number of a group of up to 5 characters, padded with "u"; not reduced to 32 bits.
quint64 GroupNumber(QStringView text) {
  quint64 n = 0;
  for (int i = 0; i < 5; ++i)
    n = n * 85 + ((i < text.size() ? text[i].unicode() : u'u') - u'!');
  return n;
}

QString Ascii85Encode(const QByteArray& data) {
  QString result;
  result.reserve(data.size() / 4 * 5 + 5);
  for (qsizetype i = 0; i < data.size(); i += 4) {
    const int count = int(std::min<qsizetype>(4, data.size() - i));
    quint32 value = 0;
    for (int j = 0; j < count; ++j)
      value |= quint32(quint8(data[i + j])) << (8 * j);
    result += Ascii85EncodeGroup(value, count);
  }
  return result;
}

// Nothing for a text that no encoder writes: a character outside the alphabet, a "z" inside a group, or a
// group above 32 bits.
std::optional<QByteArray> Ascii85Decode(QStringView text) {
  QByteArray result;
  result.reserve(text.size() / 5 * 4 + 4);
  qsizetype i = 0;
  while (i < text.size()) {
    if (text[i] == u'z') {
      result.append(4, '\0');
      ++i;
      continue;
    }
    const QStringView group = text.mid(i, 5);
    for (const QChar ch : group) {
      if (ch < u'!' || ch > u'u') return std::nullopt;
    }
    if (GroupNumber(group) > 0xFFFFFFFFu) return std::nullopt;
    const quint32 value = Ascii85DecodeGroup(group);
    for (qsizetype j = 0; j < group.size() - 1; ++j)
      result.append(char(value >> (8 * j)));
    i += group.size();
  }
  return result;
}

// Every two characters as one byte; a pair that is no hexadecimal number gives 0, an odd last character is
// dropped.
QByteArray HexToBytes(QStringView text) {
  QByteArray result;
  result.reserve(text.size() / 2);
  for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
    const int high = HexDigitValue(text[i]);
    const int low = HexDigitValue(text[i + 1]);
    result.append(high < 0 || low < 0 ? '\0' : char(high * 16 + low));
  }
  return result;
}

QByteArray LengthPrefix(int length) {
  if (length <= 0) return {};
  if (length <= 222) return QByteArray(1, char(length + 33));
  QByteArray prefix;
  prefix.append(char((length >> 8) & 0x1F));
  prefix.append(char(length & 0xFF));
  return prefix;
}

// The entries take the key mode from the key's length and move the data through a buffer of this size.
constexpr int KeyMode = 0;
constexpr std::uint32_t BufferSize = 4096;

std::optional<QByteArray> Encrypt(const QByteArray& key, const QByteArray& plain) {
  try {
    TEncryption encryption(key, KeyMode, BufferSize);
    TMemoryStream source(plain);
    TMemoryStream dest;
    if (!encryption.EncryptStream(source, dest, false)) return std::nullopt;
    return dest.Data();
  } catch (const Exception&) { // a key the entries cannot take
    return std::nullopt;
  }
}

// Nothing for a wrong key and for damaged data (verifier or authentication code differ, entry too short).
std::optional<QByteArray> Decrypt(const QByteArray& key, const QByteArray& entry) {
  try {
    TEncryption encryption(key, KeyMode, BufferSize);
    if (entry.size() < encryption.GetHeaderSize() + encryption.GetTrailerSize()) return std::nullopt;
    TMemoryStream source(entry);
    TMemoryStream dest;
    if (!encryption.DecryptStream(source, &dest, entry.size(), false)) return std::nullopt;
    return dest.Data();
  } catch (const Exception&) {
    return std::nullopt;
  }
}

} // namespace

QString Ascii85EncodeGroup(quint32 Value, int Count) {
  if (Count < 1) return {};
  Count = std::min(Count, 4);
  quint32 n = 0; // big-endian, missing bytes zero
  for (int j = 0; j < Count; ++j)
    n |= ((Value >> (8 * j)) & 0xFF) << (24 - 8 * j);
  if (Count == 4 && n == 0) return QStringLiteral("z");
  char digits[5];
  for (int d = 4; d >= 0; --d) {
    digits[d] = char('!' + n % 85);
    n /= 85;
  }
  return QString::fromLatin1(digits, Count + 1);
}

quint32 Ascii85DecodeGroup(QStringView Text) {
  if (Text == u"z") return 0;
  const auto n = quint32(GroupNumber(Text.left(5)));
  quint32 value = 0;
  for (int j = 0; j < 4; ++j)
    value |= ((n >> (24 - 8 * j)) & 0xFF) << (8 * j);
  return value;
}

QByteArray UnscrambleKey(QStringView Constant) {
  QByteArray data = HexToBytes(Constant);
  for (char& byte : data)
    byte = char(quint8(byte) ^ KeyXor);
  QByteArray out;
  for (qsizetype i = 0; 2 * i + 1 < data.size(); ++i) {
    const quint8 first = quint8(data[2 * i]);
    const quint8 second = quint8(data[2 * i + 1]);
    out.append(i % 2 ? char((first & 0xF0) | (second >> 4)) : char(((second & 0x0F) << 4) | (first & 0x0F)));
  }
  if (out.isEmpty()) return {};
  const qsizetype length = std::min<qsizetype>(quint8(out[0]), out.size() - 1);
  return out.mid(1, length);
}

QString EncryptString(const QByteArray& Key, const QByteArray& Text, int Length, bool Hex) {
  if (Text.isEmpty() || Length > MaxPrefixLength) return {};
  std::optional<QByteArray> data = LengthPrefix(Length) + Text;
  if (!Key.isEmpty()) data = Encrypt(Key, *data);
  if (!data) return {};
  return Hex ? QString::fromLatin1(data->toHex().toUpper()) : Ascii85Encode(*data);
}

QByteArray DecryptString(const QByteArray& Key, QStringView Stored, bool Hex) {
  std::optional<QByteArray> data = Hex ? HexToBytes(Stored) : Ascii85Decode(Stored);
  if (data && !Key.isEmpty()) data = Decrypt(Key, *data);
  if (!data || data->isEmpty()) return {};
  const QByteArray& plain = *data;
  const auto first = quint8(plain[0]);
  qsizetype start = 1;
  qsizetype length = first - 33;
  if (first <= 32) {
    if (plain.size() < 2) return {};
    length = (qsizetype(first) << 8) | quint8(plain[1]);
    start = 2;
  }
  if (start + length > plain.size()) return {};
  return plain.mid(start, length);
}

QString EncryptPadded(const QByteArray& Key, const QString& Text, int PadLength, bool Hex) {
  if (Text.isEmpty()) return {};
  QString cut = Text;
  if (PadLength > 0 && cut.size() > PadLength) {
    cut.truncate(PadLength);
    if (cut.back().isHighSurrogate()) cut.chop(1); // never half a character
  }
  QByteArray bytes = cut.toUtf8();
  const auto length = int(std::min<qsizetype>(bytes.size(), MaxPrefixLength + 1));
  QRandomGenerator& random = *QRandomGenerator::global();
  while (bytes.size() < PadLength - 1)
    bytes.append(char('!' + random.bounded(64)));
  return EncryptString(Key, bytes, length, Hex);
}

QString DecryptText(const QByteArray& Key, QStringView Stored, bool Hex) {
  if (Stored.isEmpty()) return {};
  return QString::fromUtf8(DecryptString(Key, Stored, Hex));
}

} // namespace sv
