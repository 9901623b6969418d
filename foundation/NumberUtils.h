#pragma once
// Numbers as text: other bases, digit groups, zero fill and sizes in bytes. Decimal separators follow the
// process locale (QLocale()), which tests pin to "C".

#include "platform/Exceptions.h"

#include <QChar>
#include <QString>
#include <QStringView>

#include <cstdint>

namespace sv {

// The number base of the number edits.
enum class TNumMode { nmDecimal, nmHex, nmOctal, nmBin, nmZeroDec };

// The integer parser used wherever settings or typed text become numbers: leading blanks, an optional sign,
// then decimal digits or hexadecimal ones after "$" or "0x"/"0X". Nothing may follow. Decimal values must fit
// into 64 bits; hexadecimal ones may use all 64 bits ("$FFFFFFFFFFFFFFFF" is -1).
bool TryStrToInt64(QStringView text, std::int64_t& value);
std::int64_t StrToInt64Def(QStringView text, std::int64_t defaultValue);

// The value of a hexadecimal digit (either case), or -1 for any other character.
int HexDigitValue(QChar c);

// Decimal text with at least `digits` digits, zero filled after the sign ("-00042").
QString ZeroFill(int digits, std::int64_t value);

// Width 0: plain decimal. Otherwise right-aligned in abs(width) characters; a negative width also separates
// thousands with the locale's group separator. The separators go between digits only and the padding grows by
// the separators a full-width number would have, so numbers of up to abs(width) digits line up.
QString IntToDecWidth(int width, std::int64_t value);

// `text` prefixed with `ch` until it is `width` long.
QString FillLeft(const QString& text, QChar ch, int width);

// When group > 0, `separator` before every group of `group` characters counted from the right (blanks
// included), as long as characters remain in front; a sign stays with its digits ("1234567" by 3 gives
// "1 234 567", "-123456" gives "-123 456").
QString GroupDigits(const QString& text, int group, QChar separator);

// Upper-case hexadecimal (a negative value as its 64-bit two's complement), zero filled to `digits`, grouped
// with blanks.
QString IntToHexGrouped(std::int64_t value, int digits, int group);
// ZeroFill (zero) or IntToDecWidth, then grouped with blanks.
QString IntToDecGrouped(int digits, int group, bool zero, std::int64_t value);
// Octal / binary digits of the unsigned value (all 64 bits), zero filled to `digits`, grouped with blanks.
QString IntToOctGrouped(std::uint64_t value, int digits, int group);
QString IntToBinGrouped(std::uint64_t value, int digits, int group);

// Parsing in other bases. The Try forms set value to 0 first and give false for an empty or invalid text; the
// others raise EConvertError "%s is not a valid hex value" (octal, binary). A leading "-" negates. Blanks
// anywhere are ignored. Hexadecimal may begin with "$", octal with "%", binary with "!"; octal and binary
// accumulate in 64 bits without overflow check.
bool TryHexToInt64(const QString& text, std::int64_t& value);
std::int64_t HexStrToInt64(const QString& text);
bool TryOctToInt64(const QString& text, std::int64_t& value);
std::int64_t OctStrToInt64(const QString& text);
bool TryBinToInt64(const QString& text, std::int64_t& value);
std::int64_t BinStrToInt64(const QString& text);

// number * numerator / denominator with the product in 64 bits, rounded to the nearest integer (halves away
// from zero); -1 when the denominator is 0 or the result does not fit into 32 bits. Callers of scaled sizes and
// proportional bars rely on the -1.
int MulDiv(int number, int numerator, int denominator);

// True for 0 or fewer decimals, false for more than 2; else whether value lies less than 0.1 (1 decimal) or
// 0.01 (2 decimals) from its rounded value.
bool IsNearInteger(int decimals, double value);

// `value` with exactly `decimals` decimals, halves rounded away from zero, with `decimalSeparator` or, when
// that is null, the locale's decimal point. No group separators.
QString FormatFixed(double value, int decimals, QChar decimalSeparator = {});

// A size for people: "1023 B", "1.50 KiB", "12.3 kB", "1.25 GiB" (binary units unless decimalUnits). With
// trimZeros a value that is nearly whole is shown without decimals ("1 KiB"). A null decimalSeparator uses
// the locale's.
QString FormatSize(bool decimalUnits, bool trimZeros, QChar decimalSeparator, std::int64_t size);

} // namespace sv
