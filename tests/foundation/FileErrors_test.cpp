/*
 * Pins down the exact texts built for error messages: pattern filling, the wording of system error
 * codes, and the exceptions that carry both. Format throws EConvertError when pattern and
 * arguments do not fit, while SafeFormat returns a text naming the pattern instead. The type of an
 * argument matters as much as its value, so the literals below are chosen by type.
 */
#include "foundation/FileErrors.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace sv {
namespace {

using namespace Qt::Literals::StringLiterals;

TEST(SafeFormat, FillsPatternsAsTheClassLibraryFormatDoes) {
  EXPECT_EQ(SafeFormat(u"Cannot open file \"%s\". %s"_s, {u"/a b"_s, "gone"}),
            u"Cannot open file \"/a b\". gone"_s);
  EXPECT_EQ(SafeFormat(u"%d of %u"_s, {-3, 7u}), u"-3 of 7"_s);
  EXPECT_EQ(SafeFormat(u" (0x%.8x)"_s, {5}), u" (0x00000005)"_s);
  EXPECT_EQ(SafeFormat(u"%x %X"_s, {255, 0xABCDu}), u"FF ABCD"_s); // hex digits always upper case
  // Negative numbers in hex and unsigned take the width of their type.
  EXPECT_EQ(SafeFormat(u"%x"_s, {-1}), u"FFFFFFFF"_s);
  EXPECT_EQ(SafeFormat(u"%x"_s, {std::int64_t{-1}}), u"FFFFFFFFFFFFFFFF"_s);
  EXPECT_EQ(SafeFormat(u"%u"_s, {-1}), u"4294967295"_s);
  // Precision fills with zeros and does not count the sign; width fills with blanks, on the right
  // when a minus is given.
  EXPECT_EQ(SafeFormat(u"%.3d|%5d|%-5d|"_s, {-7, 42, 42}), u"-007|   42|42   |"_s);
  // This value has no positive counterpart in 64 bits, so plain negation before printing the
  // digits would overflow.
  EXPECT_EQ(SafeFormat(u"%d"_s, {INT64_MIN}), u"-9223372036854775808"_s);
  // Without a precision %f gives two decimals, not the six of C. The exact tie 0.25 rounds away
  // from zero to 0.3, where printf would give 0.2.
  EXPECT_EQ(SafeFormat(u"%f %.1f %.3f"_s, {2.5, 0.25, -1.0}), u"2.50 0.3 -1.000"_s);
  EXPECT_EQ(SafeFormat(u"%n"_s, {1234567.891}), u"1,234,567.89"_s);
  // An index also moves the position for what follows: after %0:s the plain %s takes argument 1,
  // "b".
  EXPECT_EQ(SafeFormat(u"%1:s %0:s %s"_s, {"a", "b"}), u"b a b"_s);
  EXPECT_EQ(SafeFormat(u"%.3s|%6s|%-4s|"_s, {"abcdef", "ab", "c"}), u"abc|    ab|c   |"_s);
  // Each star takes its number from the list ahead of the value: 4 is the width for 7, and 3 the
  // precision for 5.
  EXPECT_EQ(SafeFormat(u"%*d|%.*d"_s, {4, 7, 3, 5}), u"   7|005"_s);
  EXPECT_EQ(SafeFormat(u"100%% %S %D"_s, {"up", 1}), u"100% up 1"_s);
  EXPECT_EQ(SafeFormat(u"%s"_s, {QChar(u'x')}), u"x"_s);
  EXPECT_EQ(SafeFormat(u"%d"_s, {"more", "args"}), u"Format error: %d"_s);
}

TEST(SafeFormat, APatternThatDoesNotFitGivesFormatErrorAndThePattern) {
  const QString patterns[] = {u"%d"_s,   u"%s"_s, u"%f"_s, u"%s and %s"_s,
                              u"100%"_s, u"%q"_s, u"%5"_s, u"%x"_s};
  // Each pattern against arguments of the wrong kind or too few of them.
  EXPECT_EQ(SafeFormat(patterns[0], {"text"}), u"Format error: %d"_s);
  // Numbers are not converted to fit: an integer is refused by %s and by %f, and a floating value
  // by %x.
  EXPECT_EQ(SafeFormat(patterns[1], {5}), u"Format error: %s"_s);
  EXPECT_EQ(SafeFormat(patterns[2], {5}), u"Format error: %f"_s);
  // The first %s could be filled, yet the pattern comes back untouched, never half filled.
  EXPECT_EQ(SafeFormat(patterns[3], {"one"}), u"Format error: %s and %s"_s);
  EXPECT_EQ(SafeFormat(patterns[4], {}), u"Format error: 100%"_s);
  EXPECT_EQ(SafeFormat(patterns[5], {1}), u"Format error: %q"_s);
  EXPECT_EQ(SafeFormat(patterns[6], {1}), u"Format error: %5"_s);
  EXPECT_EQ(SafeFormat(patterns[7], {1.5}), u"Format error: %x"_s);
  EXPECT_THROW(Format(patterns[0], {}), EConvertError);
}

TEST(SystemErrorMessage, ShowsTheSystemTextAndTheCodeInEightHexDigits) {
  EXPECT_EQ(SystemErrorMessage(5), u"Access is denied (0x00000005)"_s);
  EXPECT_EQ(SystemErrorMessage(112), u"There is not enough space on the disk (0x00000070)"_s);
  EXPECT_EQ(SystemErrorMessage(0x7FFF), u"Error code = 0x00007FFF"_s);
  // A Windows code wrapped as a COM result keeps the text of the code.
  EXPECT_EQ(SystemErrorMessage(static_cast<int>(0x80070005)), u"Access is denied (0x80070005)"_s);
  EXPECT_EQ(SystemErrorMessage(static_cast<int>(0x80004005)), u"Unspecified error (0x80004005)"_s);
  // A COM result without a text of its own falls back to the bare code, like 0x7FFF above.
  EXPECT_EQ(SystemErrorMessage(static_cast<int>(0x80041234)), u"Error code = 0x80041234"_s);
  EXPECT_EQ(SystemErrorText(2), u"System error: The system cannot find the file specified (0x00000002)"_s);
}

TEST(FileErrors, ExceptionsCarryMessageAndCode) {
  try {
    // Thrown as the derived type and caught as the base, so one handler serves stream and copy
    // errors. The code 30 travels beside the message and is not added to its text.
    throw ECopyError(u"Error reading from \"%s\""_s, {u"/x"_s}, 30);
  } catch (const EExtFileStreamError& e) {
    EXPECT_EQ(e.Message(), u"Error reading from \"/x\""_s);
    EXPECT_EQ(e.ErrorCode(), 30);
  }
}

} // namespace
} // namespace sv
