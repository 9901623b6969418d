#include "dialogs/PasswordStrength.h"

#include <gtest/gtest.h>

namespace sv {
namespace {

// Ratings worked out by hand from the rules (class bonuses, middle characters, requirements, and the
// penalties for letters or digits only, runs of a class, repeats and easy sequences).
TEST(PasswordStrength, RatesKnownPasswords) {
  struct Case {
    const char* password;
    int percent;
  } const cases[] = {
      {"", 0},
      {"aaaaaaaa", 0},  // one letter: repeats and runs eat up everything
      {"qwmpzrtk", 9},  // lower case only, no alphabet run
      {"Ab3$xY7!", 60}, // all four classes, no runs
      {"Xk9$mQ2!pL7#vR4&wT8*", 89},
      {"abcdefgh", 0}, // six alphabet runs
      {"12345678", 0}, // digits only and six digit runs
      {"abc", 1},
      {"cba", 1}, // a run backwards counts as well
      {"ABC", 1}, // and in upper case
      {"acb", 4},
      {"!@#", 25}, // a run of the symbol row
      {"!#@", 27},
      {"\xC3\xA9", 9}, // one letter outside ASCII is a symbol
  };
  for (const Case& c : cases)
    EXPECT_EQ(PasswordStrength(QString::fromUtf8(c.password)), c.percent) << c.password;
}

TEST(PasswordStrength, StrongerPasswordsRateHigherUpToTheMaximum) {
  const int same = PasswordStrength(QStringLiteral("aaaaaaaa"));
  const int lower = PasswordStrength(QStringLiteral("qwmpzrtk"));
  const int mixed = PasswordStrength(QStringLiteral("Ab3$xY7!"));
  EXPECT_LT(same, lower);
  EXPECT_LT(lower, mixed);
  QString cyrillic; // 50 different letters outside ASCII: far beyond the top of the scale
  for (char16_t c = 0x410; c < 0x410 + 50; ++c)
    cyrillic += QChar(c);
  EXPECT_EQ(PasswordStrength(cyrillic), 99);
}

TEST(PasswordStrength, BlanksDoNotCount) {
  for (const char* password : {"Ab3$xY7!", "qwmpzrtk", "correct horse battery staple"}) {
    QString spaced = QString::fromLatin1(password);
    const int plain = PasswordStrength(QString(spaced).remove(u' '));
    spaced.replace(u' ', QStringLiteral("  "));
    spaced.insert(3, u' ');
    spaced.prepend(u' ');
    spaced.append(QStringLiteral("   "));
    EXPECT_EQ(PasswordStrength(spaced), plain) << password;
  }
  EXPECT_EQ(PasswordStrength(QStringLiteral("     ")), 0);
}

TEST(PasswordStrength, ACharacterOutsideTheBasicPlaneIsOneCharacter) {
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
  EXPECT_EQ(PasswordLength(emoji), 1);
  EXPECT_EQ(PasswordLength(emoji + emoji + QStringLiteral("ab")), 4);
  EXPECT_EQ(PasswordStrength(emoji), PasswordStrength(QString::fromUtf8("\xC3\xA9")));
  const TPasswordAnalysis a = AnalysePassword(QString::fromUtf8("\xC3\xA4x") + emoji + QStringLiteral("1"));
  EXPECT_EQ(a.Length, 4);
  EXPECT_EQ(a.Symbols, 2);
  EXPECT_EQ(a.Lower, 1);
  EXPECT_EQ(a.Digits, 1);
  EXPECT_EQ(a.Middle, 1); // the emoji; the umlaut is first and the digit last
}

TEST(PasswordStrength, AnalysisCountsRunsRepeatsAndSequences) {
  const TPasswordAnalysis a = AnalysePassword(QStringLiteral("ABcd12xyz!!"));
  EXPECT_EQ(a.Length, 11);
  EXPECT_EQ(a.Upper, 2);
  EXPECT_EQ(a.Lower, 5);
  EXPECT_EQ(a.Digits, 2);
  EXPECT_EQ(a.Symbols, 2);
  EXPECT_EQ(a.Middle, 3); // 1, 2 and the first "!"
  EXPECT_EQ(a.ConsecUpper, 1);
  EXPECT_EQ(a.ConsecLower, 3); // "d" after "c", "y" after "x", "z" after "y"
  EXPECT_EQ(a.ConsecDigits, 1);
  EXPECT_EQ(a.ConsecSymbols, 1);
  EXPECT_EQ(a.ConsecTotal, 6);
  EXPECT_EQ(a.SeqLetters, 3); // "abc", "bcd" (case does not matter) and "xyz"
  EXPECT_EQ(a.SeqDigits, 0);
  EXPECT_EQ(a.SeqTotal, 3);
  EXPECT_EQ(a.Requirements, 5);
  EXPECT_EQ(a.RepeatCount, 2); // both "!"
  EXPECT_EQ(a.UniqueCount, 9);
  EXPECT_EQ(a.LettersOnly, 0);
  EXPECT_EQ(a.DigitsOnly, 0);
  EXPECT_EQ(AnalysePassword(QStringLiteral("Secret")).LettersOnly, 6);
  EXPECT_EQ(AnalysePassword(QStringLiteral("2468")).DigitsOnly, 4);
  EXPECT_EQ(AnalysePassword(QStringLiteral("2468")).Middle, 2);
}

} // namespace
} // namespace sv
