#pragma once
// Rates a password from 0 to 99 percent by its character classes, runs of one class, repeated characters
// and easy sequences ("abc", "321", "!@#"). Blanks do not count. The rating only guides the user; nothing
// stores it.

#include <QString>

namespace sv {

// The counts the rating is made of, all on the password without its blanks; lengths count characters
// (code points), so a character outside the basic plane is one character.
struct TPasswordAnalysis {
  int Length = 0;
  int Upper = 0;   // A-Z
  int Lower = 0;   // a-z
  int Digits = 0;  // 0-9
  int Symbols = 0; // everything else, letters outside ASCII too
  int Middle = 0;  // digits and symbols neither first nor last
  int Requirements = 0;
  int LettersOnly = 0;
  int DigitsOnly = 0;
  int RepeatCount = 0;
  int UniqueCount = 0;
  double RepeatIncrement = 0;
  int ConsecUpper = 0;
  int ConsecLower = 0;
  int ConsecDigits = 0;
  int ConsecSymbols = 0;
  int ConsecTotal = 0;
  int SeqLetters = 0;
  int SeqDigits = 0;
  int SeqSymbols = 0;
  int SeqTotal = 0;
};

TPasswordAnalysis AnalysePassword(const QString& Password);
// 0..99.
int PasswordScore(const TPasswordAnalysis& Analysis);
// PasswordScore(AnalysePassword(Password)).
int PasswordStrength(const QString& Password);
// The number of characters (code points) of a password, the length that minimum lengths compare.
int PasswordLength(const QString& Password);

} // namespace sv
