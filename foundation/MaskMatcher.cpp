/*
 * Compiles a wildcard mask into tokens and tests whole names against them. Compile and Matches
 * both send their text through MaskFold, so tokens and names meet as upper-case code points;
 * folding only one side would break the comparison. Matching leaves the mask unchanged, so one
 * compiled mask serves many names.
 */
#include "foundation/MaskMatcher.h"

#include <QChar>

namespace sv {

std::u32string MaskFold(const QString& text) {
  std::u32string out;
  out.reserve(std::size_t(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t c = text.at(i).unicode();
    // A surrogate pair becomes one element, so that "?" or a set takes the whole character and not
    // half of it.
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
      c = QChar::surrogateToUcs4(char16_t(c), text.at(++i).unicode());
    out.push_back(QChar::isSurrogate(c) ? c : QChar::toUpper(c));
  }
  return out;
}

bool TMask::Token::Accepts(char32_t c) const {
  switch (kind) {
  case Literal:
    return c == ch;
  case AnyChar:
    return true;
  // Matches handles a run before it asks Accepts, since a run may take no character at all.
  case AnyRun:
    return false;
  case Set: {
    bool inside = false;
    for (const auto& [low, high] : ranges)
      inside = inside || (c >= low && c <= high);
    return inside != negated;
  }
  }
  return false;
}

std::optional<TMask> TMask::Compile(const QString& mask) {
  const std::u32string m = MaskFold(mask);
  TMask result;
  for (std::size_t i = 0; i < m.size(); ++i) {
    Token token;
    if (m[i] == U'*') {
      token.kind = Token::AnyRun;
      if (!result.FTokens.empty() && result.FTokens.back().kind == Token::AnyRun) continue;
    } else if (m[i] == U'?') {
      token.kind = Token::AnyChar;
    } else if (m[i] == U'[') {
      token.kind = Token::Set;
      std::size_t j = i + 1;
      if (j < m.size() && m[j] == U'!') token.negated = true, ++j;
      const std::size_t first = j;
      for (; j < m.size() && (m[j] != U']' || j == first); ++j) {
        // A "-" just before the closing bracket fails this test and becomes a member: "[a-]"
        // accepts A and "-".
        if (j + 2 < m.size() && m[j + 1] == U'-' && m[j + 2] != U']') {
          // A backward range adds nothing, so "[z-a]" accepts no character and "[!z-a]" accepts
          // each one.
          if (m[j] <= m[j + 2]) token.ranges.emplace_back(m[j], m[j + 2]);
          j += 2;
        } else {
          token.ranges.emplace_back(m[j], m[j]);
        }
      }
      if (j >= m.size()) return std::nullopt; // no closing "]"
      i = j;
    } else {
      token.ch = m[i];
    }
    result.FTokens.push_back(std::move(token));
  }
  return result;
}

// Greedy matching that goes back only to the last "*": every other token takes exactly one character.
bool TMask::Matches(const QString& text) const {
  const std::u32string t = MaskFold(text);
  const std::size_t n = t.size(), m = FTokens.size();
  std::size_t ti = 0, pi = 0, starP = std::u32string::npos, starT = 0;
  while (ti < n) {
    if (pi < m && FTokens[pi].kind == Token::AnyRun) {
      starP = pi++;
      starT = ti;
    } else if (pi < m && FTokens[pi].Accepts(t[ti])) {
      ++pi, ++ti;
    } else if (starP != std::u32string::npos) {
      // The last run takes one more character and the tokens after it start again. With "*ab" on
      // "aab", B fails at the second A, starT goes from 0 to 1, and "ab" then fits.
      pi = starP + 1;
      ti = ++starT;
    } else {
      return false;
    }
  }
  // Runs left over may stand for nothing, so "a*" matches "a", while "a?" stops with a token
  // unused and fails.
  while (pi < m && FTokens[pi].kind == Token::AnyRun)
    ++pi;
  return pi == m;
}

} // namespace sv
