/*
 * Checks the parsing and formatting of numbers and the rounding of MulDiv against tables of
 * expected results. The Try parsers report failure by their return value, StrToInt64Def gives a
 * default instead, and HexStrToInt64 and its octal and binary counterparts throw EConvertError.
 * Formatting covers widths, digit groups, other bases and sizes with units. Separators can come
 * from the default QLocale, which the whole process shares, so the test that changes it sets the C
 * locale again.
 */
#include "foundation/NumberUtils.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <limits>

namespace sv {
namespace {

TEST(NumberUtils, IntegerParserOfSettingsAndTypedText) {
  struct Case {
    QString text;
    bool ok;
    std::int64_t value;
  };
  // Blanks may stand in front but not behind, and a sign goes before the "$" or "0x" of a hex
  // number. Hex text may fill all 64 bits, so sixteen F give -1, while decimal text must fit the
  // signed range.
  const Case cases[] = {
      {"42", true, 42},
      {"  -42", true, -42},
      {"+7", true, 7},
      {"$1F", true, 31},
      {"0x1f", true, 31},
      {"-$10", true, -16},
      {"$FFFFFFFFFFFFFFFF", true, -1},
      {"9223372036854775807", true, std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", true, std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", false, 0},
      {"$1FFFFFFFFFFFFFFFF", false, 0},
      {"12 ", false, 0},
      {"1a", false, 0},
      {"$", false, 0},
      {"0x", false, 0},
      {"", false, 0},
      {"-", false, 0},
  };
  for (const Case& c : cases) {
    std::int64_t value = 0;
    EXPECT_EQ(TryStrToInt64(c.text, value), c.ok) << c.text.toStdString();
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text.toStdString();
    }
    // No row has the value 77, so getting it shows that the default was used.
    EXPECT_EQ(StrToInt64Def(c.text, 77), c.ok ? c.value : 77) << c.text.toStdString();
  }
}

TEST(NumberUtils, OtherBasesParse) {
  struct Case {
    bool (*parse)(const QString&, std::int64_t&);
    QString text;
    bool ok;
    std::int64_t value;
  };
  // The marks "$", "%" and "!" are optional, a minus goes in front of them, and blanks between
  // digits are skipped: "-%1 7" is octal 17 with a minus, -15. A lone "%" gives 0, but a lone "$"
  // fails.
  const Case cases[] = {
      {TryHexToInt64, "-ff", true, -255},
      {TryHexToInt64, "$1F", true, 31},
      {TryHexToInt64, "DE AD", true, 0xDEAD},
      {TryHexToInt64, "fg", false, 0},
      {TryHexToInt64, "", false, 0},
      {TryHexToInt64, "$", false, 0},
      {TryOctToInt64, "%17", true, 15},
      {TryOctToInt64, "18", false, 0},
      {TryOctToInt64, "-%1 7", true, -15},
      {TryOctToInt64, "%", true, 0},
      {TryOctToInt64, "", false, 0},
      {TryBinToInt64, "!1010", true, 10},
      {TryBinToInt64, "1 0000 0000", true, 256},
      {TryBinToInt64, "102", false, 0},
      {TryBinToInt64, "-!11", true, -3},
  };
  for (const Case& c : cases) {
    // Starting from 99 shows that a failed parse sets the value to 0, as the rows with ok false
    // expect.
    std::int64_t value = 99;
    EXPECT_EQ(c.parse(c.text, value), c.ok) << c.text.toStdString();
    EXPECT_EQ(value, c.value) << c.text.toStdString();
  }
  EXPECT_EQ(HexStrToInt64("-ff"), -255);
  EXPECT_EQ(OctStrToInt64("777"), 511);
  EXPECT_EQ(BinStrToInt64("11"), 3);
  try {
    HexStrToInt64("xyz");
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "xyz is not a valid hex value");
  }
  EXPECT_THROW(OctStrToInt64("9"), EConvertError);
  EXPECT_THROW(BinStrToInt64("2"), EConvertError);
}

TEST(NumberUtils, DecimalTextWithWidthsAndGroups) {
  EXPECT_EQ(ZeroFill(5, 42), "00042");
  // The width counts digits only, so the minus sign makes this text six characters long.
  EXPECT_EQ(ZeroFill(5, -42), "-00042");
  EXPECT_EQ(ZeroFill(2, 12345), "12345");
  EXPECT_EQ(IntToDecWidth(0, -12), "-12");
  EXPECT_EQ(IntToDecWidth(5, 12), "   12");
  EXPECT_EQ(IntToDecWidth(2, 12345), "12345");
  // Separators only between digits; numbers up to the width line up on the right.
  EXPECT_EQ(IntToDecWidth(-7, 1234), "    1,234");
  // A negative width asks for separators and does not count them: 7 digits take two commas, so
  // this text is 9 characters long, and the shorter numbers are filled with blanks to the same
  // length.
  EXPECT_EQ(IntToDecWidth(-7, 1234567), "1,234,567");
  EXPECT_EQ(IntToDecWidth(-7, -123456), " -123,456");
  EXPECT_EQ(FillLeft("7", u'0', 3), "007");
  EXPECT_EQ(FillLeft("1234", u'0', 3), "1234");

  struct Case {
    QString text;
    int group;
    QString expected;
  };
  // Groups are counted from the right, which leaves the short one in front. The minus sign is not
  // a digit, so no blank follows it in "-123 456". A group size of 0 leaves the text as it is.
  const Case groups[] = {
      {"1234567", 3, "1 234 567"}, {"123456", 3, "123 456"}, {"-123456", 3, "-123 456"}, {"12", 3, "12"},
      {"ABCDEF", 2, "AB CD EF"},   {"1234", 0, "1234"},
  };
  for (const Case& c : groups)
    EXPECT_EQ(GroupDigits(c.text, c.group, u' '), c.expected) << c.text.toStdString();
}

TEST(NumberUtils, GroupedConvertersOfTheNumberEdits) {
  // The second argument is the least number of digits and the third the group size, with 0 for no
  // groups.
  EXPECT_EQ(IntToHexGrouped(0xBEEF, 8, 4), "0000 BEEF");
  EXPECT_EQ(IntToHexGrouped(-1, 0, 0), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToOctGrouped(8, 4, 0), "0010");
  EXPECT_EQ(IntToBinGrouped(5, 8, 4), "0000 0101");
  EXPECT_EQ(IntToBinGrouped(0xFFFFFFFFu, 0, 8), "11111111 11111111 11111111 11111111");
  // Octal and binary take all 64 bits.
  EXPECT_EQ(IntToOctGrouped(~std::uint64_t{0}, 0, 0), "1777777777777777777777");
  EXPECT_EQ(IntToBinGrouped(std::uint64_t{1} << 63, 0, 0), "1" + QString(63, u'0'));
  // The zeros are filled in before grouping: 1234 becomes 001234 and then "001 234".
  EXPECT_EQ(IntToDecGrouped(6, 3, true, 1234), "001 234");
  EXPECT_EQ(IntToDecGrouped(0, 3, false, -1234567), "-1 234 567");
}

TEST(NumberUtils, IsNearInteger) {
  // The first argument sets how close the number must be. With 1 a distance of 0.05 passes and
  // 0.15 does not; with 2 the distance 0.004 passes and 0.02 does not. 0 accepts even 1.5, and 3
  // refuses even 1.0.
  EXPECT_TRUE(IsNearInteger(0, 1.5));
  EXPECT_FALSE(IsNearInteger(3, 1.0));
  EXPECT_TRUE(IsNearInteger(1, 2.95));
  EXPECT_FALSE(IsNearInteger(1, 2.85));
  EXPECT_TRUE(IsNearInteger(2, 1.004));
  EXPECT_FALSE(IsNearInteger(2, 1.02));
}

TEST(NumberUtils, FormatSize) {
  struct Case {
    bool decimal, trim;
    std::int64_t size;
    QString expected;
  };
  // Decimals shrink as the number grows, as in 1.50, 20.3 and 500, so three digits are shown.
  // Beyond GiB no larger unit is used, hence 5000.00. Trimming drops decimals only if all are
  // zero. 1152 bytes are 1.125 KiB, which rounds to 1.13.
  const Case cases[] = {
      {false, false, 1023, "1023 B"},
      {false, false, 1024, "1.00 KiB"},
      {false, false, 1536, "1.50 KiB"},
      {false, true, 1024, "1 KiB"},
      {false, true, 1536, "1.50 KiB"},
      {false, false, 1152, "1.13 KiB"}, // halves round away from zero
      {false, false, 20 * 1024 + 300, "20.3 KiB"},
      {false, false, 500 * 1024, "500 KiB"},
      {false, false, 3670016, "3.50 MiB"},
      {false, false, 1342177280, "1.25 GiB"},
      {false, false, 5000LL * 1024 * 1024 * 1024, "5000.00 GiB"},
      {false, true, 5000LL * 1024 * 1024 * 1024, "5000 GiB"},
      {true, false, 12300, "12.3 kB"},
      {true, false, 999, "999 B"},
      {true, false, 2500000, "2.50 MB"},
      {false, false, -5000, "-5000 B"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatSize(c.decimal, c.trim, QChar(), c.size), c.expected) << c.size;
  // A given separator is used as it is; the null QChar in the table asks for the one of the
  // locale.
  EXPECT_EQ(FormatSize(false, false, u',', 1536), "1,50 KiB");
}

TEST(NumberUtils, SeparatorsFollowTheProcessLocale) {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const QString german = FormatSize(false, false, QChar(), 1536);
  const QString germanWidth = IntToDecWidth(-7, 1234567);
  // Both German texts are made before this line and checked after it, so a failed check cannot
  // leave the German locale behind.
  QLocale::setDefault(QLocale::c());
  EXPECT_EQ(german, "1,50 KiB");
  EXPECT_EQ(germanWidth, "1.234.567");
  // The separator is looked up on each call, so the German one does not linger.
  EXPECT_EQ(FormatSize(false, false, QChar(), 1536), "1.50 KiB");
}

TEST(NumberUtils, MulDivRoundsAndReportsDivisionByZero) {
  struct Case {
    int number, numerator, denominator, result;
  };
  // Halves round away from zero: 50*147/100 is 73.5 and gives 74. A zero denominator or a quotient
  // beyond int gives -1, which is also the proper result of -1*1/2. In 0x40000000*2/2 the product
  // exceeds int but the quotient fits, so the product needs a wider type.
  const Case cases[] = {{50, 147, 100, 74},     {-50, 147, 100, -74},
                        {1, 1, 2, 1},           {-1, 1, 2, -1},
                        {1, 1, 3, 0},           {2, 1, 3, 1},
                        {5, 0, 7, 0},           {7, 3, 0, -1},
                        {0x40000000, 4, 2, -1}, {0x40000000, 2, 2, 0x40000000},
                        {96, 144, 96, 144},     {3, 35, 20, 5}};
  for (const Case& c : cases)
    EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.result)
        << c.number << "*" << c.numerator << "/" << c.denominator;
}

} // namespace
} // namespace sv
