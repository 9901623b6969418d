#pragma once
// The texts of the number edits: how a 64-bit value is shown in decimal, hexadecimal, octal or binary, as
// bytes or in digit groups, how such a text is read back, which typed characters each base accepts, and the
// text of a range error. Plain functions, so that they are tested without any window.
//
// Hexadecimal, octal and binary show the value as an unsigned number of `Bits` bits (the bits above are not
// shown); decimal always shows the whole signed value. Reading accepts everything the formatting writes, so a
// shown text reads back as the value it shows.

#include "foundation/NumberUtils.h"

#include <QChar>
#include <QString>
#include <QStringView>

#include <cstdint>

namespace sv {

// How a number edit shows its value.
struct TNumFormat {
  TNumMode NumMode = TNumMode::nmDecimal;
  int Bits = 32;       // 1..64; see NormalizedBits
  int Digits = 0;      // 0: as many as Bits need (decimal: no padding)
  int GroupDigits = 0; // 0: no groups, else a blank before every group of this many digits
  bool Prefix = true;  // "$", "%" or "!" in front of hexadecimal, octal and binary numbers
  bool Bytes = false;  // one number per byte, most significant first, joined by "_"
};

// The stored width of a value: 0 (and anything below 1) means 32, more than 64 means 64.
int NormalizedBits(int bits);

int NumModeBase(TNumMode mode);
// "$", "%", "!" or a null character for the decimal modes.
QChar NumModePrefix(TNumMode mode);
// The base chosen by the first character of a text: "$" hexadecimal, "%" octal, "!" binary, else decimal.
TNumMode NumModeOfPrefix(QChar first);

// The digits shown for a number of `bits` bits when Digits is 0: the digit count of 2^bits rounded half to
// even, so that an exact number of digits for the bits keeps an even count (hexadecimal: 8 bits 2 digits,
// 12 bits 4 digits, 32 bits 8 digits). Decimal shows no fixed count (0); zero-filled decimal as many digits
// as 2^bits has.
int AutoDigitCount(TNumMode mode, int bits);

// The text of `value` in the given format.
QString FormatNumber(std::int64_t value, const TNumFormat& format);

// The outcome of reading a number text.
struct TNumParse {
  std::int64_t Value = 0;
  bool Empty =
      false; // blank, or a sign or the base's prefix alone: value 0, and the caller keeps its error state
  bool Ok = true; // false when a part was no number of its base; that part counted as 0
};

// Reads a number text: with `prefix` the base comes from the first character, else it is `inputMode`. Parts
// joined by "_" are bytes: value = value * 256 + part, in 64 bits. Decimal parts are signed 64-bit numbers
// (blanks ignored); hexadecimal, octal and binary parts take a sign, their prefix and blanks and may use all
// 64 bits. A part beyond 64 bits is an error, never wrapped.
TNumParse ParseNumber(QStringView text, bool prefix, TNumMode inputMode);

// The base in which a character typed into `text` is read: with `prefix` the first character of the trimmed
// text decides, or the typed character itself when the text is empty or wholly selected; without it the
// edit's input mode.
TNumMode TypingInputMode(QStringView text, bool wholeSelected, QChar key, bool prefix, TNumMode inputMode);

// Whether `key` may be typed in the input mode: its character set, or any control character or blank.
bool IsValidNumChar(QChar key, TNumMode inputMode);

// Whether the value lies in min..max; a range whose ends are equal holds every value.
bool InNumRange(std::int64_t value, std::int64_t min, std::int64_t max);
// The value moved into min..max (unchanged when the ends are equal).
std::int64_t ClampToNumRange(std::int64_t value, std::int64_t min, std::int64_t max);

// "Range check error (0 .. 65535)", the limits written in the edit's base with its prefix, without zero fill
// or groups ("($0 .. $FFFF)"); hexadecimal, octal and binary limits as unsigned numbers of `bits` bits.
QString RangeErrorText(std::int64_t min, std::int64_t max, TNumMode mode, int bits);

} // namespace sv
