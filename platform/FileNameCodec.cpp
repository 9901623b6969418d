/*
 * Turns file name bytes into UTF-16 text and back without loss, by carrying each undecodable byte
 * as a lone low surrogate. Decoding checks one sequence at a time and escapes a single byte where
 * the check fails; encoding undoes the escapes and writes the rest as UTF-8. The display form goes
 * back through the encoder, so that Qt's own decoder meets the raw bytes and replaces them.
 */
#include "platform/FileNameCodec.h"

#include <cstdint>

namespace sv {

namespace {

// The length of the valid UTF-8 sequence at `s[i]` (1 to 4) and its code point, or 0 when it is not valid
// (overlong forms, surrogates and values above U+10FFFF are not valid).
int Utf8Sequence(const unsigned char* s, qsizetype i, qsizetype n, char32_t& cp) {
  const unsigned char b = s[i];
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  int len;
  char32_t min;
  if ((b & 0xE0) == 0xC0) {
    len = 2, cp = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3, cp = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4, cp = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > n) return 0;
  for (int k = 1; k < len; ++k) {
    const unsigned char c = s[i + k];
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // The minimum catches overlong forms: C0 AF has the right bit patterns but gives 0x2F, below
  // 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

constexpr char16_t kEscapeBase = 0xDC00;

} // namespace

QString DecodeFileName(const QByteArray& name) {
  QString text;
  text.reserve(name.size());
  const auto* s = reinterpret_cast<const unsigned char*>(name.constData());
  const qsizetype n = name.size();
  for (qsizetype i = 0; i < n;) {
    char32_t cp = 0;
    const int len = Utf8Sequence(s, i, n, cp);
    if (len == 0) {
      // Bytes below 0x80 always decode, so an escape lies in U+DC80..U+DCFF: 0xFF becomes U+DCFF.
      // Stepping one byte lets the next one start a sequence of its own.
      text.append(QChar(char16_t(kEscapeBase + s[i])));
      ++i;
      continue;
    }
    if (cp < 0x10000) {
      text.append(QChar(char16_t(cp)));
    } else {
      text.append(QChar(QChar::highSurrogate(cp)));
      text.append(QChar(QChar::lowSurrogate(cp)));
    }
    i += len;
  }
  return text;
}

QByteArray EncodeFileName(const QString& name) {
  QByteArray bytes;
  // Three bytes per UTF-16 unit is the most needed; a pair takes four for its two units.
  bytes.reserve(name.size() * 3);
  const qsizetype n = name.size();
  for (qsizetype i = 0; i < n; ++i) {
    char32_t cp = name.at(i).unicode();
    // Pairs must be tested before escapes, as a real low half can lie in the same range: U+1F480
    // is D83D DC80.
    if (QChar::isHighSurrogate(cp) && i + 1 < n && name.at(i + 1).isLowSurrogate()) {
      cp = QChar::surrogateToUcs4(char16_t(cp), name.at(i + 1).unicode());
      ++i;
    } else if (cp >= 0xDC80 && cp <= 0xDCFF) {
      bytes.append(char(cp - kEscapeBase)); // an escaped byte goes back as it came
      continue;
    } else if (QChar::isSurrogate(cp)) {
      cp = 0xFFFD; // a stray surrogate no decoding produced has no bytes of its own
    }
    if (cp < 0x80) {
      bytes.append(char(cp));
    } else if (cp < 0x800) {
      bytes.append(char(0xC0 | (cp >> 6)));
      bytes.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      bytes.append(char(0xE0 | (cp >> 12)));
      bytes.append(char(0x80 | ((cp >> 6) & 0x3F)));
      bytes.append(char(0x80 | (cp & 0x3F)));
    } else {
      bytes.append(char(0xF0 | (cp >> 18)));
      bytes.append(char(0x80 | ((cp >> 12) & 0x3F)));
      bytes.append(char(0x80 | ((cp >> 6) & 0x3F)));
      bytes.append(char(0x80 | (cp & 0x3F)));
    }
  }
  return bytes;
}

bool HoldsInvalidUtf8(const QString& name) {
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t c = name.at(i).unicode();
    // A high surrogate just before makes this the second half of a pair, not an escape.
    if (c >= 0xDC80 && c <= 0xDCFF && (i == 0 || !name.at(i - 1).isHighSurrogate())) return true;
  }
  return false;
}

QString DisplayFileName(const QString& name) {
  return HoldsInvalidUtf8(name) ? QString::fromUtf8(EncodeFileName(name)) : name;
}

} // namespace sv
