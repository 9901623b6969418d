#include "dialogs/NumberEdText.h"

#include "platform/GetText.h"

#include <algorithm>
#include <string>

namespace sv {

namespace {

// The value as an unsigned number of `bits` bits.
std::uint64_t Masked(std::int64_t value, int bits) {
  const auto u = static_cast<std::uint64_t>(value);
  return bits >= 64 ? u : u & ((std::uint64_t{1} << bits) - 1);
}

bool IsDecimal(TNumMode mode) {
  return mode == TNumMode::nmDecimal || mode == TNumMode::nmZeroDec;
}

// Digits of one byte in bytes mode.
int ByteDigitCount(TNumMode mode) {
  switch (mode) {
  case TNumMode::nmHex:
    return 2;
  case TNumMode::nmBin:
    return 8;
  default:
    return 3;
  }
}

// One number with a fixed digit count: hexadecimal, octal and binary from the unsigned value of `bits` bits
// with their prefix, decimal from the signed value.
QString FormatOne(std::int64_t value, TNumMode mode, int bits, int digits, int group, bool prefix) {
  QString text;
  switch (mode) {
  case TNumMode::nmHex:
    text = IntToHexGrouped(static_cast<std::int64_t>(Masked(value, bits)), digits, group);
    break;
  case TNumMode::nmOctal:
    text = IntToOctGrouped(Masked(value, bits), digits, group);
    break;
  case TNumMode::nmBin:
    text = IntToBinGrouped(Masked(value, bits), digits, group);
    break;
  case TNumMode::nmDecimal:
  case TNumMode::nmZeroDec:
    return IntToDecGrouped(digits, group, mode == TNumMode::nmZeroDec, value);
  }
  return prefix ? NumModePrefix(mode) + text : text;
}

// Significant digits of a hexadecimal, octal or binary part (sign, prefix, blanks and leading zeros left
// out), to tell a part that needs more than 64 bits.
bool FitsIn64Bits(QStringView part, TNumMode mode) {
  QString digits;
  for (const QChar c : part)
    if (c != u' ' && c != u'-' && c != NumModePrefix(mode)) digits += c;
  qsizetype start = 0;
  while (start < digits.size() && digits[start] == u'0')
    ++start;
  const qsizetype count = digits.size() - start;
  switch (mode) {
  case TNumMode::nmOctal: // 64 bits are 21 full octal digits and a leading 1
    return count < 22 || (count == 22 && digits[start] == u'1');
  case TNumMode::nmBin:
    return count <= 64;
  default:
    return true; // the hexadecimal parser checks the range itself
  }
}

bool ParseDecimalPart(QString part, std::int64_t& value) {
  part.remove(u' ');
  qsizetype i = 0;
  if (i < part.size() && (part[i] == u'+' || part[i] == u'-')) ++i;
  if (i >= part.size()) return false;
  for (qsizetype j = i; j < part.size(); ++j)
    if (part[j] < u'0' || part[j] > u'9') return false;
  return TryStrToInt64(part, value);
}

bool ParsePart(const QString& part, TNumMode mode, std::int64_t& value) {
  value = 0;
  switch (mode) {
  case TNumMode::nmHex:
    return TryHexToInt64(part, value);
  case TNumMode::nmOctal:
    return FitsIn64Bits(part, mode) && TryOctToInt64(part, value);
  case TNumMode::nmBin:
    return FitsIn64Bits(part, mode) && TryBinToInt64(part, value);
  case TNumMode::nmDecimal:
  case TNumMode::nmZeroDec:
    break;
  }
  return ParseDecimalPart(part, value);
}

} // namespace

int NormalizedBits(int bits) {
  if (bits <= 0) return 32;
  return std::min(bits, 64);
}

int NumModeBase(TNumMode mode) {
  switch (mode) {
  case TNumMode::nmHex:
    return 16;
  case TNumMode::nmOctal:
    return 8;
  case TNumMode::nmBin:
    return 2;
  default:
    return 10;
  }
}

QChar NumModePrefix(TNumMode mode) {
  switch (mode) {
  case TNumMode::nmHex:
    return u'$';
  case TNumMode::nmOctal:
    return u'%';
  case TNumMode::nmBin:
    return u'!';
  default:
    return {};
  }
}

TNumMode NumModeOfPrefix(QChar first) {
  switch (first.unicode()) {
  case u'$':
    return TNumMode::nmHex;
  case u'%':
    return TNumMode::nmOctal;
  case u'!':
    return TNumMode::nmBin;
  default:
    return TNumMode::nmDecimal;
  }
}

int AutoDigitCount(TNumMode mode, int bits) {
  bits = NormalizedBits(bits);
  int bitsPerDigit = 0;
  switch (mode) {
  case TNumMode::nmDecimal:
    return 0;
  case TNumMode::nmZeroDec: // 2^bits is never a power of ten, so there is no tie to break
    return bits == 64 ? 20 : static_cast<int>(std::to_string(std::uint64_t{1} << bits).size());
  case TNumMode::nmHex:
    bitsPerDigit = 4;
    break;
  case TNumMode::nmOctal:
    bitsPerDigit = 3;
    break;
  case TNumMode::nmBin:
    bitsPerDigit = 1;
    break;
  }
  // digits + 0.5 rounded half to even, done in integers so that no floating-point error can flip a tie.
  const int whole = bits / bitsPerDigit;
  if (bits % bitsPerDigit != 0) return whole + 1;
  return whole % 2 == 0 ? whole : whole + 1;
}

QString FormatNumber(std::int64_t value, const TNumFormat& format) {
  const int bits = NormalizedBits(format.Bits);
  const int group = std::max(format.GroupDigits, 0);
  const int digits = std::clamp(format.Digits, 0, 64);
  if (!format.Bytes) {
    const int count = (format.NumMode == TNumMode::nmDecimal || digits != 0)
                          ? digits
                          : AutoDigitCount(format.NumMode, bits);
    return FormatOne(value, format.NumMode, bits, count, group, format.Prefix);
  }
  // Lowest byte first, each in front of the text so far; the bytes are taken from the unsigned value, so a
  // negative value shows its two's complement.
  const int byteCount = (bits - 1) / 8 + 1;
  auto rest = static_cast<std::uint64_t>(value);
  QString text;
  for (int i = 0; i < byteCount; ++i) {
    const QString part = FormatOne(static_cast<std::int64_t>(rest & 0xFF), format.NumMode, 8,
                                   ByteDigitCount(format.NumMode), group, format.Prefix);
    text = text.isEmpty() ? part : part + u'_' + text;
    rest >>= 8;
  }
  return text;
}

TNumParse ParseNumber(QStringView text, bool prefix, TNumMode inputMode) {
  TNumParse result;
  QString rest = text.trimmed().toString();
  if (rest.isEmpty() || rest == QLatin1String("+") || rest == QLatin1String("-")) {
    result.Empty = true;
    return result;
  }
  const TNumMode mode = prefix ? NumModeOfPrefix(rest.front()) : inputMode;
  // A prefix alone (with or without a sign) is a number still being typed, like a sign alone.
  const QStringView unsigned_ = QStringView(rest).mid(rest.front() == u'-' || rest.front() == u'+' ? 1 : 0);
  if (unsigned_.size() == 1 && !NumModePrefix(mode).isNull() && unsigned_.front() == NumModePrefix(mode)) {
    result.Empty = true;
    return result;
  }
  std::uint64_t value = 0;
  while (!rest.isEmpty()) {
    const qsizetype end = rest.indexOf(u'_');
    const QString part = (end < 0 ? rest : rest.left(end)).trimmed();
    rest = end < 0 ? QString() : rest.mid(end + 1);
    std::int64_t partValue = 0;
    if (!ParsePart(part, mode, partValue)) {
      result.Ok = false;
      partValue = 0;
    }
    value = value * 256 + static_cast<std::uint64_t>(partValue);
  }
  result.Value = static_cast<std::int64_t>(value);
  return result;
}

TNumMode TypingInputMode(QStringView text, bool wholeSelected, QChar key, bool prefix, TNumMode inputMode) {
  if (!prefix) return inputMode;
  const QStringView trimmed = text.trimmed();
  if (trimmed.isEmpty() || wholeSelected) return NumModeOfPrefix(key);
  return NumModeOfPrefix(trimmed.front());
}

bool IsValidNumChar(QChar key, TNumMode inputMode) {
  const char16_t c = key.unicode();
  if (c <= 32) return true;
  if (c > 255) return false;
  const bool digit = c >= u'0' && c <= u'9';
  switch (inputMode) {
  case TNumMode::nmHex:
    return c == u'$' || digit || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
  case TNumMode::nmOctal:
    return c == u'%' || (c >= u'0' && c <= u'7');
  case TNumMode::nmBin:
    return c == u'!' || c == u'0' || c == u'1';
  case TNumMode::nmDecimal:
  case TNumMode::nmZeroDec:
    break;
  }
  return c == u'+' || c == u'-' || digit;
}

bool InNumRange(std::int64_t value, std::int64_t min, std::int64_t max) {
  return min == max || (min <= value && value <= max);
}

std::int64_t ClampToNumRange(std::int64_t value, std::int64_t min, std::int64_t max) {
  if (min == max) return value;
  if (value < min) return min;
  if (value > max) return max;
  return value;
}

QString RangeErrorText(std::int64_t min, std::int64_t max, TNumMode mode, int bits) {
  bits = NormalizedBits(bits);
  const auto limit = [&](std::int64_t v) {
    if (IsDecimal(mode)) return QString::number(v);
    return NumModePrefix(mode) + QString::number(Masked(v, bits), NumModeBase(mode)).toUpper();
  };
  return _d("dialogs-svg", "Range check error") + QStringLiteral(" (") + limit(min) + QStringLiteral(" .. ") +
         limit(max) + u')';
}

} // namespace sv
