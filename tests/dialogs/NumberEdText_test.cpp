/*
 * Checks the conversion between 64-bit numbers and the texts of a number edit: padding,
 * formatting, parsing, the filter for typed characters and the range rules. Hand-written tables
 * pin the expected results first. The edge and random tests then build lists of values with
 * formats and pass them to CheckAgainstPython, which formats each one, sends two JSON requests per
 * case to a single Python process and compares the answers with FormatNumber and ParseNumber.
 * Answers are matched to cases by line order alone, so requests and replies have to stay in step.
 */
#include "dialogs/NumberEdText.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <limits>
#include <random>

namespace sv {
namespace {

using M = TNumMode;
constexpr std::int64_t I64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t I64Max = std::numeric_limits<std::int64_t>::max();

// The defaults are 32 bits, an automatic digit count (0), no grouping, the prefix on and no
// splitting into bytes, so a row names only what departs from them. The arguments are positional:
// asking for bytes means writing out all those before it.
TNumFormat Fmt(M mode, int bits = 32, int digits = 0, int group = 0, bool prefix = true, bool bytes = false) {
  TNumFormat f;
  f.NumMode = mode;
  f.Bits = bits;
  f.Digits = digits;
  f.GroupDigits = group;
  f.Prefix = prefix;
  f.Bytes = bytes;
  return f;
}

// For 8, 16, 32 and 64 bits the counts are the fewest digits that hold the largest unsigned value.
// Other widths can get more than that: 12 bits take four hexadecimal digits where three would do,
// and 9 bits take ten binary ones. Shown texts depend on these counts, so a tidier formula would
// change them.
TEST(NumberEdText, DigitCountsFollowTheWidth) {
  struct Case {
    int bits, hex, oct, bin, zdec;
  };
  const Case cases[] = {
      {8, 2, 3, 8, 3},   {16, 4, 6, 16, 5},    {32, 8, 11, 32, 10}, {64, 16, 22, 64, 20},
      {12, 4, 4, 12, 4}, {4, 2, 2, 4, 2},      {7, 2, 3, 8, 3},     {9, 3, 4, 10, 3},
      {1, 1, 1, 2, 1},   {63, 16, 22, 64, 19}, {0, 8, 11, 32, 10},  {99, 16, 22, 64, 20},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AutoDigitCount(M::nmHex, c.bits), c.hex) << c.bits;
    EXPECT_EQ(AutoDigitCount(M::nmOctal, c.bits), c.oct) << c.bits;
    EXPECT_EQ(AutoDigitCount(M::nmBin, c.bits), c.bin) << c.bits;
    EXPECT_EQ(AutoDigitCount(M::nmZeroDec, c.bits), c.zdec) << c.bits;
    // Plain decimal has no automatic width; 0 stands for no padding.
    EXPECT_EQ(AutoDigitCount(M::nmDecimal, c.bits), 0) << c.bits;
  }
  // Widths below 1 fall back to 32 and those above 64 are cut to 64, which is why the rows for 0
  // and 99 repeat those of 32 and 64.
  EXPECT_EQ(NormalizedBits(0), 32);
  EXPECT_EQ(NormalizedBits(-5), 32);
  EXPECT_EQ(NormalizedBits(65), 64);
}

TEST(NumberEdText, FormatsTheShownTexts) {
  struct Case {
    std::int64_t value;
    TNumFormat format;
    const char* text;
  };
  // Hexadecimal, octal and binary show the bits of the given width, so -1 is $FFFFFFFF at 32 bits;
  // decimal ignores the width and keeps its sign, so 5000000000 stays whole. In bytes, 258 is 1 *
  // 256 + 2, each part filled with blanks to three places, and a width of 12 bits still gives two
  // full bytes. Groups are counted from the right.
  const Case cases[] = {
      {255, Fmt(M::nmHex), "$000000FF"},
      {-1, Fmt(M::nmHex), "$FFFFFFFF"},
      {-1, Fmt(M::nmHex, 64), "$FFFFFFFFFFFFFFFF"},
      {0x123456789A, Fmt(M::nmHex, 64, 0, 4), "$0000 0012 3456 789A"},
      {0x12345678, Fmt(M::nmHex, 32, 0, 0, true, true), "$12_$34_$56_$78"},
      {-1, Fmt(M::nmHex, 32, 0, 0, true, true), "$FF_$FF_$FF_$FF"},
      {-2, Fmt(M::nmHex, 64, 0, 0, false, true), "FF_FF_FF_FF_FF_FF_FF_FE"},
      {0x1234, Fmt(M::nmHex, 12, 0, 0, true, true), "$12_$34"},
      {258, Fmt(M::nmDecimal, 16, 0, 0, true, true), "  1_  2"},
      {5, Fmt(M::nmBin, 8), "!00000101"},
      {5, Fmt(M::nmBin, 8, 0, 4, false), "0000 0101"},
      {8, Fmt(M::nmOctal, 8), "%010"},
      {-1, Fmt(M::nmOctal, 64), "%1777777777777777777777"},
      {5000000000, Fmt(M::nmDecimal), "5000000000"},
      {-1234567, Fmt(M::nmDecimal, 32, 0, 3), "-1 234 567"},
      {42, Fmt(M::nmZeroDec, 16), "00042"},
      {-42, Fmt(M::nmZeroDec, 16), "-00042"},
      {42, Fmt(M::nmDecimal, 32, 5), "   42"},
      {I64Min, Fmt(M::nmDecimal), "-9223372036854775808"},
      {25, Fmt(M::nmHex, 32, 2, 0, true), "$19"},
      {25, Fmt(M::nmDecimal, 32, 0, 0, true), "25"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatNumber(c.value, c.format), QString::fromLatin1(c.text)) << c.text;
}

// A based text may fill all 64 bits and is then taken as a bit pattern, so sixteen F digits read
// as -1 and a seventeenth significant digit fails. Decimal has to fit the signed range:
// 9223372036854775808 is refused, while the same digits with a minus are accepted.
TEST(NumberEdText, ReadsTextsInTheirBase) {
  struct Case {
    const char* text;
    // When set, a leading "$", "%" or "!" picks the base; otherwise mode does. The mode's own
    // prefix is accepted even then ("!1" in binary), but a foreign one is an error ("$ff" in
    // decimal).
    bool prefix;
    M mode;
    // A text of only blanks, a sign or a prefix is empty but still ok, with the value 0. The value
    // is checked for failed texts too: in "1_x_2" the bad part counts as 0 yet keeps its place,
    // giving 1 * 65536 + 0 * 256 + 2 = 65538.
    bool empty, ok;
    std::int64_t value;
  };
  const Case cases[] = {
      {"", true, M::nmDecimal, true, true, 0},
      {"  -  ", true, M::nmDecimal, true, true, 0},
      {"+", false, M::nmHex, true, true, 0},
      {"$", true, M::nmDecimal, true, true, 0},
      {"$ff", true, M::nmDecimal, false, true, 255},
      {"$ff", false, M::nmDecimal, false, false, 0},
      {"ff", false, M::nmHex, false, true, 255},
      {"1_2", true, M::nmDecimal, false, true, 258},
      {"$1_$2", true, M::nmDecimal, false, true, 258},
      {"1_2", false, M::nmHex, false, true, 258},
      {"%1_%2", true, M::nmDecimal, false, true, 258},
      {"1_2", false, M::nmOctal, false, true, 258},
      {"1_x_2", true, M::nmDecimal, false, false, 65538},
      {"1_", true, M::nmDecimal, false, true, 1},
      {"5000000000", true, M::nmDecimal, false, true, 5000000000},
      {"-9223372036854775808", true, M::nmDecimal, false, true, I64Min},
      {"9223372036854775808", true, M::nmDecimal, false, false, 0},
      {"$FFFFFFFF", true, M::nmDecimal, false, true, 4294967295},
      {"$FFFFFFFFFFFFFFFF", true, M::nmDecimal, false, true, -1},
      {"$1FFFFFFFFFFFFFFFF", true, M::nmDecimal, false, false, 0},
      {"%1777777777777777777777", true, M::nmDecimal, false, true, -1},
      {"%2000000000000000000000", true, M::nmDecimal, false, false, 0},
      {"!1", false, M::nmBin, false, true, 1},
      {"1 0000 0000", false, M::nmBin, false, true, 256},
      {"12", false, M::nmBin, false, false, 0},
      {"- 1 234", true, M::nmDecimal, false, true, -1234},
      {"1-2", true, M::nmDecimal, false, false, 0},
      {"  1_ 18", false, M::nmDecimal, false, true, 256 + 18},
  };
  for (const Case& c : cases) {
    const TNumParse p = ParseNumber(QString::fromLatin1(c.text), c.prefix, c.mode);
    EXPECT_EQ(p.Empty, c.empty) << c.text;
    EXPECT_EQ(p.Ok, c.ok) << c.text;
    EXPECT_EQ(p.Value, c.value) << c.text;
  }
  // Binary with 65 significant digits is an error, 64 are read as they stand.
  EXPECT_FALSE(ParseNumber(QString("1") + QString(64, u'0'), false, M::nmBin).Ok);
  // Here only the top bit is set, which as a signed value is the smallest one.
  EXPECT_EQ(ParseNumber(QString("1") + QString(63, u'0'), false, M::nmBin).Value, I64Min);
}

// Covers two separate questions: which characters a base lets in, and which base applies at the
// moment of typing. The second can differ from the mode of the edit itself.
TEST(NumberEdText, TypedCharactersFollowTheInputBase) {
  // Per base: what is taken and what not; "_" is never typed by hand, control characters always pass.
  struct Case {
    M mode;
    const char* taken;
    const char* refused;
  };
  const Case cases[] = {
      {M::nmDecimal, " +-0123456789", "$%!aF_.,x"},
      {M::nmZeroDec, "+-09", "$_a"},
      {M::nmHex, "$09AFaf", "%!gG+-_ "},
      {M::nmOctal, "%07", "89$!a_-"},
      {M::nmBin, "!01", "2$%_-"},
  };
  for (const Case& c : cases) {
    for (const char* p = c.taken; *p; ++p) {
      EXPECT_TRUE(IsValidNumChar(QChar(*p), c.mode)) << *p;
    }
    for (const char* p = c.refused; *p; ++p) {
      // The hexadecimal list of refused characters ends in a blank, which has to be left out
      // because a blank passes in every base, as checked below.
      if (*p != ' ') {
        EXPECT_FALSE(IsValidNumChar(QChar(*p), c.mode)) << *p;
      }
    }
    EXPECT_TRUE(IsValidNumChar(QChar(u'\b'), c.mode));
    EXPECT_TRUE(IsValidNumChar(QChar(u' '), c.mode));
    EXPECT_FALSE(IsValidNumChar(QChar(u'\u0663'), c.mode)); // an Arabic-Indic digit
  }
  // With prefixes the text's first character chooses the base, or the typed one in an empty or wholly
  // selected text.
  EXPECT_EQ(TypingInputMode(u"", false, u'$', true, M::nmDecimal), M::nmHex);
  // Blanks alone count as an empty text, so the typed character still chooses.
  EXPECT_EQ(TypingInputMode(u"  ", false, u'%', true, M::nmDecimal), M::nmOctal);
  EXPECT_EQ(TypingInputMode(u"123", true, u'!', true, M::nmDecimal), M::nmBin);
  EXPECT_EQ(TypingInputMode(u"$12", false, u'5', true, M::nmDecimal), M::nmHex);
  // With prefixes on, a text without one is decimal even if the mode is nmHex. The typed "$" has
  // no say, as the text is neither empty nor selected.
  EXPECT_EQ(TypingInputMode(u"12", false, u'$', true, M::nmHex), M::nmDecimal);
  // With prefixes off the mode alone decides.
  EXPECT_EQ(TypingInputMode(u"", false, u'$', false, M::nmOctal), M::nmOctal);
}

TEST(NumberEdText, RangesAndTheirErrorText) {
  EXPECT_TRUE(InNumRange(5, 5, 5));
  EXPECT_TRUE(InNumRange(-7, 3, 3)); // equal ends: no range
  EXPECT_TRUE(InNumRange(0, 0, 65535));
  EXPECT_FALSE(InNumRange(65536, 0, 65535));
  EXPECT_FALSE(InNumRange(-1, 0, 65535));
  EXPECT_EQ(ClampToNumRange(70000, 0, 65535), 65535);
  EXPECT_EQ(ClampToNumRange(-3, 1, 99), 1);
  // Equal ends don't pull the value to 4; they switch the range off.
  EXPECT_EQ(ClampToNumRange(-3, 4, 4), -3);
  // The distance between these ends doesn't fit a signed 64-bit number, so clamping must compare
  // with each end and not subtract.
  EXPECT_EQ(ClampToNumRange(I64Min, I64Min + 1, I64Max), I64Min + 1);

  // The ends appear in the base of the edit but without padding: 65535 is $FFFF, not $0000FFFF,
  // and nmZeroDec gets no leading zeros either.
  EXPECT_EQ(RangeErrorText(0, 65535, M::nmDecimal, 32), "Range check error (0 .. 65535)");
  EXPECT_EQ(RangeErrorText(-5, 10000000000, M::nmZeroDec, 32), "Range check error (-5 .. 10000000000)");
  EXPECT_EQ(RangeErrorText(0, 65535, M::nmHex, 32), "Range check error ($0 .. $FFFF)");
  EXPECT_EQ(RangeErrorText(1, 8, M::nmOctal, 32), "Range check error (%1 .. %10)");
  EXPECT_EQ(RangeErrorText(0, 5, M::nmBin, 32), "Range check error (!0 .. !101)");
  EXPECT_EQ(RangeErrorText(-1, 0, M::nmHex, 64), "Range check error ($FFFFFFFFFFFFFFFF .. $0)");
}

// ---- Python as the oracle: format() and int(x, base) ----

const char* ModeName(M mode) {
  // These words go into the requests as "mode" and must be the ones the script knows. Decimal is
  // served by the default branch.
  switch (mode) {
  case M::nmHex:
    return "hex";
  case M::nmOctal:
    return "oct";
  case M::nmBin:
    return "bin";
  case M::nmZeroDec:
    return "zdec";
  default:
    return "dec";
  }
}

struct OracleCase {
  std::int64_t value;
  TNumFormat format;
};

// Sends every case to the oracle: the text Python makes of it, and Python's reading of our text.
void CheckAgainstPython(const std::vector<OracleCase>& cases) {
  // The skip returns from this function only. Both callers make the call their last statement, so
  // nothing runs on after it; code added behind the call would.
  if (!test::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  std::vector<QString> ours;
  QByteArray input;
  for (const OracleCase& c : cases) {
    const QString text = FormatNumber(c.value, c.format);
    ours.push_back(text);
    const char* mode = ModeName(c.format.NumMode);
    // Written by hand: the value needs all 64 bits, which a JSON number of Qt would round.
    input += QStringLiteral(R"({"op":"format","value":%1,"mode":"%2","bits":%3,"digits":%4,"group":%5,)"
                            R"("prefix":%6,"bytes":%7})")
                 .arg(c.value)
                 .arg(QLatin1String(mode))
                 .arg(c.format.Bits)
                 .arg(c.format.Digits)
                 .arg(c.format.GroupDigits)
                 .arg(c.format.Prefix ? "true" : "false")
                 .arg(c.format.Bytes ? "true" : "false")
                 .toUtf8() +
             "\n";
    // Holds no number, so Qt can build this request and escape the text. Prefix and mode go along
    // because the text alone is ambiguous: 101 without a prefix is 5 in binary and 101 in decimal.
    QJsonObject p{{"op", "parse"}, {"text", text}, {"prefix", c.format.Prefix}, {"mode", mode}};
    input += QJsonDocument(p).toJson(QJsonDocument::Compact) + "\n";
  }
  // One process answers all requests at once; starting Python for each of the thousands of cases
  // would take far too long.
  const test::CommandResult r =
      test::RunCommand("python3", {test::PeersDir() + "/number_text_oracle.py"}, input);
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QList<QByteArray> lines = r.out.trimmed().split('\n');
  // Each case has its format answer at 2 * i and its parse answer at 2 * i + 1. Without the right
  // count those indexes could run past the end or pair a case with a foreign answer.
  ASSERT_EQ(lines.size(), static_cast<qsizetype>(cases.size() * 2));
  // Ends the loop after 20 bad cases, so that a fault common to many doesn't flood the log.
  int failures = 0;
  for (std::size_t i = 0; i < cases.size() && failures < 20; ++i) {
    const OracleCase& c = cases[i];
    const QByteArray& formatLine = lines[static_cast<qsizetype>(2 * i)];
    const QByteArray& parseLine = lines[static_cast<qsizetype>(2 * i + 1)];
    const QString pyText = QJsonDocument::fromJson(formatLine).object().value("text").toString();
    // "shown" and "value" may need all 64 bits: read them from the raw line.
    const auto number = [](const QByteArray& line, const char* key) {
      // The key is searched with a colon and one blank behind it, as Python's json module writes
      // it by default; a compact output would not be found.
      const QByteArray k = QByteArray("\"") + key + "\": ";
      const qsizetype at = line.indexOf(k) + k.size();
      qsizetype end = at;
      while (end < line.size() && (line[end] == '-' || (line[end] >= '0' && line[end] <= '9')))
        ++end;
      return line.mid(at, end - at).toLongLong();
    };
    // The value that the text displays, which isn't always the one put in: -1 in 32-bit
    // hexadecimal shows $FFFFFFFF and reads back as 4294967295. Both readings are therefore
    // compared with this and not with c.value.
    const std::int64_t shown = number(formatLine, "shown");
    const QJsonObject pyParse = QJsonDocument::fromJson(parseLine).object();
    const TNumParse back = ParseNumber(ours[i], c.format.Prefix, c.format.NumMode);
    const std::string where = "value " + std::to_string(c.value) + " mode " + ModeName(c.format.NumMode) +
                              " bits " + std::to_string(c.format.Bits) + " digits " +
                              std::to_string(c.format.Digits) + " group " +
                              std::to_string(c.format.GroupDigits) + (c.format.Prefix ? " prefix" : "") +
                              (c.format.Bytes ? " bytes" : "") + " text '" + ours[i].toStdString() + "'";
    // Gathers the results beside the EXPECT lines, so a case counts once towards the limit of 20
    // however many of its checks fail.
    bool ok = true;
    ok &= pyText == ours[i];
    EXPECT_EQ(pyText.toStdString(), ours[i].toStdString()) << where;
    // Python reads our text as the value it shows, and so do we.
    ok &= pyParse.value("ok").toBool() && !pyParse.value("empty").toBool();
    EXPECT_TRUE(pyParse.value("ok").toBool()) << where;
    ok &= number(parseLine, "value") == shown && back.Ok && back.Value == shown;
    EXPECT_EQ(number(parseLine, "value"), shown) << where;
    EXPECT_TRUE(back.Ok) << where;
    EXPECT_EQ(back.Value, shown) << where;
    if (!ok) ++failures;
  }
}

TEST(NumberEdText, EdgeValuesAgreeWithPythonInEveryFormat) {
  // Mostly neighbours of the signed and unsigned limits of 8, 16, 32 and 64 bits, where cutting to
  // a width or extending a sign goes wrong first.
  const std::int64_t edges[] = {0,           1,          -1,         2,           127,
                                128,         255,        256,        -128,        -129,
                                -256,        32767,      32768,      65535,       65536,
                                -32768,      -65536,     2147483647, 2147483648,  -2147483648,
                                -2147483649, 4294967295, 4294967296, -4294967296, 5000000000,
                                I64Max,      I64Min,     I64Min + 1, I64Max - 1,  0x0123456789ABCDEF};
  // The nested loops give 5 * 7 * 3 * 2 * 2 formats and widths for 30 values, or 12600 cases; the
  // fixed digit counts add 450.
  std::vector<OracleCase> cases;
  for (const M mode : {M::nmDecimal, M::nmHex, M::nmOctal, M::nmBin, M::nmZeroDec})
    for (const int bits : {8, 16, 32, 64, 12, 1, 63})
      for (const int group : {0, 3, 4})
        for (const bool bytes : {false, true})
          for (const bool prefix : {true, false})
            for (const std::int64_t v : edges)
              cases.push_back({v, Fmt(mode, bits, 0, group, prefix, bytes)});
  // Fixed digit counts, shorter and longer than the number.
  for (const M mode : {M::nmDecimal, M::nmHex, M::nmOctal, M::nmBin, M::nmZeroDec})
    for (const int digits : {1, 5, 24})
      for (const std::int64_t v : edges)
        cases.push_back({v, Fmt(mode, 64, digits, digits == 24 ? 4 : 0, true, false)});
  CheckAgainstPython(cases);
}

TEST(NumberEdText, RandomValuesAgreeWithPython) {
  // The fixed seed yields the same sequence on each run, so a failure can be repeated.
  std::mt19937_64 random(20261212);
  std::vector<OracleCase> cases;
  const M modes[] = {M::nmDecimal, M::nmHex, M::nmOctal, M::nmBin, M::nmZeroDec};
  for (const int width : {8, 16, 32, 64}) {
    for (int i = 0; i < 1000; ++i) {
      // One random number supplies both value and format. Up to a width of 32 the value comes from
      // the upper half and the format from the low 17 bits, so the two don't influence each other.
      const std::uint64_t raw = random();
      // Values of the width, signed and unsigned alike.
      std::int64_t value = 0;
      // Bit 0 chooses the kind of shift. With a width of 8 and a top byte of 0xFF, the unsigned
      // shift gives 255 and the signed one -1.
      if (width == 64)
        value = static_cast<std::int64_t>(raw);
      else if (raw & 1)
        value = static_cast<std::int64_t>(raw >> (64 - width));
      else
        value = static_cast<std::int64_t>(raw) >> (64 - width);
      // Bit 3 turns grouping on, with bits 4 and 5 giving groups of 2 to 5 digits; bytes are used
      // in about a quarter of the cases. Counting modes by i gives each of them 200 values per
      // width.
      TNumFormat f =
          Fmt(modes[i % 5], width, 0, static_cast<int>(raw >> 3 & 1) * (2 + static_cast<int>(raw >> 4 & 3)),
              (raw >> 6 & 1) != 0, (raw >> 7 & 3) == 0);
      // About one case in eight gets a fixed count of 1 to 32 digits, which may be shorter or
      // longer than the number.
      if ((raw >> 9 & 7) == 0) f.Digits = 1 + static_cast<int>(raw >> 12 & 31);
      cases.push_back({value, f});
    }
  }
  CheckAgainstPython(cases);
}

} // namespace
} // namespace sv
