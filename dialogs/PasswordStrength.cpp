#include "dialogs/PasswordStrength.h"

#include <QList>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace sv {

namespace {

enum TCharClass { ccUpper, ccLower, ccDigit, ccSymbol };

TCharClass ClassOf(uint c) {
  if (c >= 'A' && c <= 'Z') return ccUpper;
  if (c >= 'a' && c <= 'z') return ccLower;
  if (c >= '0' && c <= '9') return ccDigit;
  return ccSymbol;
}

// How many of the first Count three-character runs of Alphabet the text holds, forwards or backwards; a
// run found both ways counts once.
int CountSequences(const QString& Text, const QString& Alphabet, int Count) {
  int found = 0;
  for (int i = 0; i < Count; ++i) {
    const QString run = Alphabet.mid(i, 3);
    QString reversed = run;
    std::reverse(reversed.begin(), reversed.end());
    if (Text.contains(run) || Text.contains(reversed)) ++found;
  }
  return found;
}

} // namespace

int PasswordLength(const QString& Password) {
  return static_cast<int>(Password.toUcs4().size());
}

TPasswordAnalysis AnalysePassword(const QString& Password) {
  QString text = Password;
  text.remove(u' ');
  const QList<uint> chars = text.toUcs4();
  const int n = static_cast<int>(chars.size());

  TPasswordAnalysis a;
  a.Length = n;
  // The position of the last character of each class; -2 so that position 0 has no predecessor.
  int last[4] = {-2, -2, -2, -2};
  int* const counts[4] = {&a.Upper, &a.Lower, &a.Digits, &a.Symbols};
  int* const consec[4] = {&a.ConsecUpper, &a.ConsecLower, &a.ConsecDigits, &a.ConsecSymbols};
  for (int i = 0; i < n; ++i) {
    const TCharClass cls = ClassOf(chars[i]);
    if ((cls == ccDigit || cls == ccSymbol) && i > 0 && i < n - 1) ++a.Middle;
    if (last[cls] == i - 1) {
      ++*consec[cls];
      ++a.ConsecTotal;
    }
    ++*counts[cls];
    last[cls] = i;

    // The penalty for repeats grows the closer the copies stand; at every repeated character the running
    // value is shared out over the characters that are still unique.
    bool repeated = false;
    for (int j = 0; j < n; ++j) {
      if (j != i && chars[j] == chars[i]) {
        repeated = true;
        a.RepeatIncrement += std::abs(static_cast<double>(n) / (j - i));
      }
    }
    if (repeated) {
      ++a.RepeatCount;
      a.UniqueCount = n - a.RepeatCount;
      a.RepeatIncrement =
          a.UniqueCount != 0 ? std::ceil(a.RepeatIncrement / a.UniqueCount) : std::ceil(a.RepeatIncrement);
    }
  }
  if (a.RepeatCount == 0) a.UniqueCount = n;

  const QString lower = text.toLower();
  a.SeqLetters = CountSequences(lower, QStringLiteral("abcdefghijklmnopqrstuvwxyz"), 24);
  a.SeqDigits = CountSequences(lower, QStringLiteral("0123456789"), 8);
  a.SeqSymbols = CountSequences(lower, QStringLiteral("!@#$%^&+-/*=?()[]{}~"), 18);
  a.SeqTotal = a.SeqLetters + a.SeqDigits + a.SeqSymbols;

  a.Requirements = (n > 7 ? 1 : 0) + (a.Upper > 0 ? 1 : 0) + (a.Lower > 0 ? 1 : 0) + (a.Digits > 0 ? 1 : 0) +
                   (a.Symbols > 0 ? 1 : 0);
  if (a.Upper + a.Lower > 0 && a.Digits == 0 && a.Symbols == 0) a.LettersOnly = n;
  if (a.Digits > 0 && a.Upper + a.Lower + a.Symbols == 0) a.DigitsOnly = n;
  return a;
}

int PasswordScore(const TPasswordAnalysis& a) {
  const int n = a.Length;
  int s = 4 * n;
  if (a.Upper > 0 && a.Upper < n) s += 2 * (n - a.Upper);
  if (a.Lower > 0 && a.Lower < n) s += 2 * (n - a.Lower);
  if (a.Digits > 0 && a.Digits < n) s += 4 * a.Digits;
  s += 6 * a.Symbols;
  if (a.DigitsOnly == 0) s += 2 * a.Middle;
  if (a.Requirements > 3) s += 2 * a.Requirements;
  // Runs of symbols are no weakness.
  s -= a.LettersOnly + a.DigitsOnly + static_cast<int>(std::trunc(a.RepeatIncrement)) +
       2 * (a.ConsecUpper + a.ConsecLower + a.ConsecDigits) + 3 * a.SeqTotal;
  s = std::clamp(s, 0, 500);
  // 0 maps to 0, 100 to 63 and 500 to 99; halves round to even.
  const double percent = (1.0 - std::exp(-s / 100.0) / 0.993) * 100.0;
  return std::max(0, static_cast<int>(std::nearbyint(percent)));
}

int PasswordStrength(const QString& Password) {
  return PasswordScore(AnalysePassword(Password));
}

} // namespace sv
