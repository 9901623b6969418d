/*
 * Fills message patterns from typed arguments and builds the texts for system error codes. Format
 * runs a TFormatter once over the pattern: it copies plain text and, at each percent sign, reads
 * the conversion's fields, takes the next argument and converts it. A mismatch raises
 * EConvertError, which SafeFormat turns into a fallback text. The error texts look the code up
 * with WinErrorText and append it in hexadecimal through the same formatter.
 */
#include "foundation/FileErrors.h"

#include "platform/GetText.h"
#include "platform/WinError.h"

#include <QLocale>

#include <cmath>

namespace sv {

namespace {

// Fills one pattern; every failure raises EConvertError.
class TFormatter {
 public:
  TFormatter(const QString& pattern, TFormatArgs args) : FPattern(pattern), FArgs(args) {}

  QString Run() {
    QString out;
    while (FPos < FPattern.size()) {
      const QChar c = FPattern[FPos++];
      if (c != u'%') {
        out += c;
        continue;
      }
      if (At() == u'%') {
        ++FPos;
        out += u'%';
        continue;
      }
      out += Conversion();
    }
    return out;
  }

 private:
  [[noreturn]] void Invalid() const {
    throw EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(FPattern));
  }

  // Gives a null character past the end, which matches none of the signs or digits tested for, so
  // callers can look ahead without a bounds check.
  QChar At() const { return FPos < FPattern.size() ? FPattern[FPos] : QChar(); }

  const TFormatArg& Take() {
    if (FNext >= FArgs.size()) Invalid();
    return FArgs.begin()[FNext++];
  }

  // Digits or "*" (an integer argument); false when neither is there.
  bool ReadNumber(int& value) {
    if (At() == u'*') {
      ++FPos;
      const TFormatArg& arg = Take();
      if (arg.Kind() != TFormatArg::TKind::fkInteger) Invalid();
      value = static_cast<int>(arg.Int());
      return true;
    }
    if (!At().isDigit()) return false;
    std::int64_t number = 0;
    while (At().isDigit()) {
      number = number * 10 + At().digitValue();
      // Testing after each digit keeps number at 16777215 or below before the next multiplication,
      // so a long run of digits cannot overflow it.
      if (number > 0xFFFFFF) Invalid();
      ++FPos;
    }
    value = static_cast<int>(number);
    return true;
  }

  QString Conversion() {
    int first = 0;
    // A leading number may be an argument index or a width, and only a colon after it tells which.
    bool haveFirst = ReadNumber(first);
    if (haveFirst && At() == u':') {
      ++FPos;
      // Later conversions carry on from the index: "%1:s %s" takes arguments 1 and 2, counted from
      // 0.
      FNext = static_cast<std::size_t>(std::max(first, 0));
      haveFirst = false;
    }
    bool leftAlign = false;
    if (!haveFirst && At() == u'-') {
      ++FPos;
      leftAlign = true;
    }
    int width = -1;
    if (haveFirst)
      width = first;
    else
      ReadNumber(width);
    // Digits cannot give a negative width but "*" can: -8 means left-aligned in 8 columns.
    if (width < -1) {
      leftAlign = true;
      width = -width;
    }
    int precision = -1;
    if (At() == u'.') {
      ++FPos;
      if (!ReadNumber(precision)) precision = 0;
    }
    // A pattern that ends before its type letter, such as "50%", is refused here.
    if (FPos >= FPattern.size()) Invalid();
    const char16_t type = FPattern[FPos++].toUpper().unicode();

    QString text = Convert(type, Take(), precision);
    if (width > text.size()) text = leftAlign ? text.leftJustified(width) : text.rightJustified(width);
    return text;
  }

  static QString ZeroPad(QString digits, int precision) {
    return precision > digits.size() ? digits.rightJustified(precision, u'0') : digits;
  }

  // A negative value shows the bit pattern of its own type's width: -1 gives 4294967295 from an
  // int and 18446744073709551615 from a 64-bit type.
  static std::uint64_t UnsignedValue(const TFormatArg& arg) {
    if (arg.IsUnsigned() || arg.Int() >= 0) return static_cast<std::uint64_t>(arg.Int());
    return arg.Bits() == 32 ? static_cast<std::uint32_t>(arg.Int()) : static_cast<std::uint64_t>(arg.Int());
  }

  static QString Fixed(double value, int precision, bool grouped) {
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    const QLocale locale;
    // A negative precision means none was given, hence 2 decimals; more than 18 are cut to 18.
    QString text = QString::number(value, 'f', std::min(precision < 0 ? 2 : precision, 18));
    qsizetype point = text.indexOf(u'.');
    if (point >= 0) text.replace(point, 1, locale.decimalPoint());
    if (grouped) {
      if (point < 0) point = text.size();
      const qsizetype digitsStart = text.startsWith(u'-') ? 1 : 0;
      // Works from right to left so that an insertion does not shift the places still to come. For
      // "-1234567.00" the point is at 8, separators go in at 5 and 2, and the sign never gets one
      // directly after it.
      for (qsizetype at = point - 3; at > digitsStart; at -= 3)
        text.insert(at, locale.groupSeparator());
    }
    return text;
  }

  QString Convert(char16_t type, const TFormatArg& arg, int precision) {
    using K = TFormatArg::TKind;
    switch (type) {
    case u'D': {
      if (arg.Kind() != K::fkInteger) Invalid();
      if (arg.IsUnsigned() || arg.Int() >= 0) return ZeroPad(QString::number(UnsignedValue(arg)), precision);
      // Negating in unsigned arithmetic also works for the smallest 64-bit value, which has no
      // positive counterpart. The sign stays outside the padding, so -5 with precision 3 gives
      // "-005".
      const std::uint64_t magnitude = 0 - static_cast<std::uint64_t>(arg.Int());
      return u'-' + ZeroPad(QString::number(magnitude), precision);
    }
    case u'U':
      if (arg.Kind() != K::fkInteger) Invalid();
      return ZeroPad(QString::number(UnsignedValue(arg)), precision);
    case u'X':
      if (arg.Kind() != K::fkInteger) Invalid();
      return ZeroPad(QString::number(UnsignedValue(arg), 16).toUpper(), precision);
    case u'F':
    case u'N':
      if (arg.Kind() != K::fkFloat) Invalid();
      return Fixed(arg.Float(), precision, type == u'N');
    case u'S':
      if (arg.Kind() != K::fkString) Invalid();
      return precision >= 0 ? arg.String().left(precision) : arg.String();
    default:
      Invalid();
    }
  }

  // Held by reference, so the pattern must outlive the formatter; Format creates and runs it
  // within one expression.
  const QString& FPattern;
  TFormatArgs FArgs;
  qsizetype FPos = 0;
  std::size_t FNext = 0;
};

} // namespace

QString Format(const QString& pattern, TFormatArgs args) {
  return TFormatter(pattern, args).Run();
}

QString SafeFormat(const QString& pattern, TFormatArgs args) {
  try {
    return Format(pattern, args);
  } catch (...) {
    return _("Format error: ") + pattern;
  }
}

// If 0x80070005 has no text of its own, the text of code 5 is used, but the message still shows
// the full code.
QString SystemErrorMessage(int errorCode) {
  QString text = WinErrorText(errorCode);
  // A Windows code wrapped as a COM result (0x8007xxxx) has the text of the code.
  if (text.isEmpty() && (static_cast<std::uint32_t>(errorCode) & 0xFFFF0000u) == 0x80070000u)
    text = WinErrorText(errorCode & 0xFFFF);
  // errorCode is an int, so "%.8x" shows a negative code as its 32-bit pattern, 8 digits long.
  if (!text.isEmpty()) return text + Format(QStringLiteral(" (0x%.8x)"), {errorCode});
  return _("Error code") + Format(QStringLiteral(" = 0x%.8x"), {errorCode});
}

QString SystemErrorText(int errorCode) {
  return SafeFormat(QStringLiteral("System error: %s"), {SystemErrorMessage(errorCode)});
}

} // namespace sv
