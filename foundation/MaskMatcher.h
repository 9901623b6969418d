#pragma once
// Wildcard masks for names: "*" any run of characters, "?" one character, "[set]" and "[!set]" with ranges
// ("[a-f0-9]"); every other character stands for itself. A mask matches the whole name, and letter case is
// ignored by Unicode simple case mapping. A mask is compiled whole before it is used, so that a malformed
// mask ("q[a", an unterminated set) is rejected whatever name it would meet first.
//
// Inside a set, "]" right after "[" or "[!" is a member, and "-" first or last is a member; a range whose end
// is below its start contains nothing.

#include <QString>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sv {

class TMask {
 public:
  // The compiled mask, or nothing when the mask is malformed.
  static std::optional<TMask> Compile(const QString& mask);
  bool Matches(const QString& text) const;

 private:
  struct Token {
    enum Kind { Literal, AnyChar, AnyRun, Set } kind = Literal;
    char32_t ch = 0;
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;
    bool Accepts(char32_t c) const;
  };
  std::vector<Token> FTokens;
};

// Code points of a text as the mask compares them (upper case); a lone surrogate stays as it is, so that a
// name decoded from bytes that are not UTF-8 keeps every one of them.
std::u32string MaskFold(const QString& text);

} // namespace sv
