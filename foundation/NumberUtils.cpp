/*
 * Converts integers, fractions and byte sizes to text and parses text back into 64-bit integers,
 * keeping no state between calls. The hexadecimal, octal and binary parsers share one frame that
 * takes off sign, prefix and blanks; hexadecimal digits then end in the general integer parser,
 * while the other two bases are accumulated here. The formatters that group with blanks fill the
 * number to its width first and insert the blanks afterwards. Sizes are scaled to a unit and then
 * printed by the fixed-point formatter, which works on integers once the value is rounded.
 */
#include "foundation/NumberUtils.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace sv {

int HexDigitValue(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

namespace {

QString WithoutBlanks(QString text) {
  return text.remove(QLatin1Char(' '));
}

// Only the first UTF-16 unit is used, because the formatters take a single QChar; an empty locale
// string falls back to a point.
QChar LocaleDecimalPoint() {
  const QString point = QLocale().decimalPoint();
  return point.isEmpty() ? QChar(u'.') : point.front();
}

QChar LocaleGroupSeparator() {
  const QString separator = QLocale().groupSeparator();
  return separator.isEmpty() ? QChar(u',') : separator.front();
}

// Digits without sign and prefix. Octal and binary accumulate without overflow check (the value wraps) and
// take no digits as 0; hexadecimal goes to the integer parser, which needs at least one digit.
bool ParseDigits(const QString& digits, int base, std::int64_t& value) {
  // The blanks are already gone and the "$" is put in front here, so a second sign or an "0x" left
  // in the digits fails as an invalid digit.
  if (base == 16) return TryStrToInt64(QLatin1Char('$') + digits, value);
  std::uint64_t result = 0;
  for (const QChar c : digits) {
    // The subtraction is done in int, so characters below "0" come out negative and are refused by
    // the same range check.
    const int digit = c.unicode() - u'0';
    if (digit < 0 || digit >= base) return false;
    result = result * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  value = static_cast<std::int64_t>(result);
  return true;
}

// The frame shared by the parsers of other bases: a sign, one prefix character, blanks anywhere, digits.
bool TryBaseToInt64(const QString& text, QChar prefix, int base, std::int64_t& value) {
  value = 0;
  if (text.isEmpty()) return false;
  QString rest = text;
  const bool negative = rest.startsWith(u'-');
  if (negative) rest.remove(0, 1);
  if (rest.startsWith(prefix)) rest.remove(0, 1);
  std::int64_t result = 0;
  if (!ParseDigits(WithoutBlanks(rest), base, result)) return false;
  // Negating as unsigned keeps the lowest 64-bit value defined: it wraps to itself, where a signed
  // negation would overflow.
  value = negative ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(result)) : result;
  return true;
}

std::int64_t BaseStrToInt64(const QString& text, QChar prefix, int base, const char* errorPattern) {
  std::int64_t value = 0;
  if (!TryBaseToInt64(text, prefix, base, value))
    throw EConvertError(QString::fromUtf8(errorPattern).arg(text));
  return value;
}

QString Grouped(const QString& text, int group) {
  return GroupDigits(text, group, QLatin1Char(' '));
}

QString DigitsInBase(std::uint64_t value, int base, int digits) {
  return FillLeft(QString::number(value, base).toUpper(), QLatin1Char('0'), digits);
}

} // namespace

// On failure `value` is left as it was; StrToInt64Def and the parsers of other bases therefore
// test the result before using it.
bool TryStrToInt64(QStringView text, std::int64_t& value) {
  qsizetype i = 0;
  while (i < text.size() && text[i] == u' ')
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  bool hex = false;
  if (i < text.size() && text[i] == u'$') {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    hex = true;
    i += 2;
  }
  // At least one digit must follow the sign and prefix, so "", "-", "$" and "0x" all fail.
  if (i >= text.size()) return false;
  std::uint64_t magnitude = 0;
  // The decimal limit is 2^63, one more than the largest positive value, so that
  // "-9223372036854775808" can be read; the same magnitude without the minus is refused after the
  // loop.
  const std::uint64_t limit = hex ? std::numeric_limits<std::uint64_t>::max()
                                  : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  const std::uint64_t base = hex ? 16 : 10;
  for (; i < text.size(); ++i) {
    const int digit = HexDigitValue(text[i]);
    if (digit < 0 || static_cast<std::uint64_t>(digit) >= base) return false;
    // Tests before multiplying, so the magnitude never wraps. For decimal 922337203685477580
    // followed by 8, (limit - 8) / 10 is that same number and the digit is accepted; with 9 it is
    // one less and the text is refused.
    if (magnitude > (limit - static_cast<std::uint64_t>(digit)) / base) return false;
    magnitude = magnitude * base + static_cast<std::uint64_t>(digit);
  }
  if (!hex && !negative && magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return false;
  value = static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
  return true;
}

std::int64_t StrToInt64Def(QStringView text, std::int64_t defaultValue) {
  std::int64_t value = 0;
  return TryStrToInt64(text, value) ? value : defaultValue;
}

QString ZeroFill(int digits, std::int64_t value) {
  const bool negative = value < 0;
  // The magnitude is taken as unsigned because the lowest 64-bit value has no positive
  // counterpart. The fill counts digits only; the sign is added after it.
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  const QString text = FillLeft(QString::number(magnitude), QLatin1Char('0'), digits);
  return negative ? QLatin1Char('-') + text : text;
}

QString IntToDecWidth(int width, std::int64_t value) {
  if (width == 0) return QString::number(value);
  if (width > 0) return FillLeft(QString::number(value), QLatin1Char(' '), width);
  const int digits = -width;
  // Grouping comes before padding, so no separator lands among the blanks. Width -7 pads to 7 + 6
  // / 3 = 9 characters, just what "1,234,567" takes.
  return FillLeft(GroupDigits(QString::number(value), 3, LocaleGroupSeparator()), QLatin1Char(' '),
                  digits + (digits - 1) / 3);
}

QString FillLeft(const QString& text, QChar ch, int width) {
  if (text.size() >= width) return text;
  return QString(width - text.size(), ch) + text;
}

QString GroupDigits(const QString& text, int group, QChar separator) {
  if (group <= 0) return text;
  QString result = text;
  // Works from right to left, so an insertion does not shift the positions still to come.
  // "-123456" by 3 gets a separator at 4, then stops at 1, where only the sign is in front.
  for (qsizetype pos = result.size() - group; pos > 0; pos -= group) {
    // A sign (after any padding) in front of the group stays with its digits.
    const QString front = result.left(pos).trimmed();
    if (front == QLatin1String("-") || front == QLatin1String("+")) break;
    result.insert(pos, separator);
  }
  return result;
}

QString IntToHexGrouped(std::int64_t value, int digits, int group) {
  return Grouped(DigitsInBase(static_cast<std::uint64_t>(value), 16, digits), group);
}

QString IntToDecGrouped(int digits, int group, bool zero, std::int64_t value) {
  return Grouped(zero ? ZeroFill(digits, value) : IntToDecWidth(digits, value), group);
}

QString IntToOctGrouped(std::uint64_t value, int digits, int group) {
  return Grouped(DigitsInBase(value, 8, digits), group);
}

QString IntToBinGrouped(std::uint64_t value, int digits, int group) {
  return Grouped(DigitsInBase(value, 2, digits), group);
}

bool TryHexToInt64(const QString& text, std::int64_t& value) {
  return TryBaseToInt64(text, QLatin1Char('$'), 16, value);
}

std::int64_t HexStrToInt64(const QString& text) {
  return BaseStrToInt64(text, QLatin1Char('$'), 16, "%1 is not a valid hex value");
}

bool TryOctToInt64(const QString& text, std::int64_t& value) {
  return TryBaseToInt64(text, QLatin1Char('%'), 8, value);
}

std::int64_t OctStrToInt64(const QString& text) {
  return BaseStrToInt64(text, QLatin1Char('%'), 8, "%1 is not a valid octal value");
}

bool TryBinToInt64(const QString& text, std::int64_t& value) {
  return TryBaseToInt64(text, QLatin1Char('!'), 2, value);
}

std::int64_t BinStrToInt64(const QString& text) {
  return BaseStrToInt64(text, QLatin1Char('!'), 2, "%1 is not a valid binary value");
}

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  // Two 32-bit factors cannot overflow the 64-bit product, and twice the remainder fits as well.
  const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
  std::int64_t quotient = product / denominator;
  const std::int64_t remainder = product % denominator;
  // Round half away from zero: compare twice the remainder with the divisor, both as magnitudes.
  if (2 * (remainder < 0 ? -remainder : remainder) >= (denominator < 0 ? -std::int64_t{denominator} : denominator))
    quotient += ((product < 0) != (denominator < 0)) ? -1 : 1;
  if (quotient < std::numeric_limits<int>::min() || quotient > std::numeric_limits<int>::max()) return -1;
  return static_cast<int>(quotient);
}

bool IsNearInteger(int decimals, double value) {
  if (decimals <= 0) return true;
  if (decimals > 2) return false;
  return std::fabs(value - std::round(value)) < (decimals == 1 ? 0.1 : 0.01);
}

QString FormatFixed(double value, int decimals, QChar decimalSeparator) {
  // With at most 15 decimals the scale fits into 64 bits as an integer divisor.
  decimals = std::clamp(decimals, 0, 15);
  const double scale = std::pow(10.0, decimals);
  const double scaled = std::round(std::fabs(value) * scale); // halves away from zero
  // Infinities, NaN and very large values must not reach the cast to unsigned below, which is
  // undefined for values out of range.
  if (!std::isfinite(scaled) || scaled >= 1e18) return QString::number(value, 'f', decimals);
  const auto units = static_cast<std::uint64_t>(scaled);
  const auto divisor = static_cast<std::uint64_t>(scale);
  // The sign depends on the rounded units, so -0.004 with 2 decimals gives "0.00" without a minus.
  QString text = (value < 0 && units != 0) ? QStringLiteral("-") : QString();
  text += QString::number(units / divisor);
  if (decimals > 0) {
    text += decimalSeparator.isNull() ? LocaleDecimalPoint() : decimalSeparator;
    // The remainder loses its leading zeros as a number and is filled up again: 1.05 has 105
    // units, remainder 5, printed as "05".
    text += FillLeft(QString::number(units % divisor), QLatin1Char('0'), decimals);
  }
  return text;
}

QString FormatSize(bool decimalUnits, bool trimZeros, QChar decimalSeparator, std::int64_t size) {
  const std::int64_t base = decimalUnits ? 1000 : 1024;
  if (size < base) return QString::number(size) + QStringLiteral(" B");
  static const char* const binaryUnits[] = {"KiB", "MiB", "GiB"};
  static const char* const decimalUnitNames[] = {"kB", "MB", "GB"};
  double x = static_cast<double>(size) / static_cast<double>(base);
  int unit = 0;
  // The unit is chosen before rounding and stops at GiB: 1048575 bytes stay below 1024 KiB and
  // print as "1024 KiB", and 2 TiB print as "2048.00 GiB".
  if (x >= base) {
    x /= static_cast<double>(base);
    unit = 1;
    if (x >= base) {
      x /= static_cast<double>(base);
      unit = 2;
    }
  }
  int decimals = 2;
  // About three significant digits below the largest unit: 12345 bytes in decimal units are
  // 12.345, so one decimal and "12.3 kB". The largest unit keeps two decimals at any size.
  if (unit < 2) decimals = x < 10 ? 2 : (x < 100 ? 1 : 0);
  // The tolerance follows the decimals just chosen: 1028 bytes are 1.0039 KiB, within 0.01 of 1,
  // and become "1 KiB".
  if (trimZeros && IsNearInteger(decimals, x)) decimals = 0;
  return FormatFixed(x, decimals, decimalSeparator) + QLatin1Char(' ') +
         QLatin1String(decimalUnits ? decimalUnitNames[unit] : binaryUnits[unit]);
}

} // namespace sv
