#pragma once
// Error texts and exceptions of the file engine, and the guarded Format every message of the suite goes
// through:
//
//   SafeFormat(u"Cannot open file \"%s\". %s"_s, {name, SystemErrorMessage(code)})
//
// Patterns follow the class library's Format: "%" [index ":"] ["-"] [width] ["." precision] type, with the
// types d (signed), u (unsigned), x (hexadecimal, always upper case), f (fixed, 2 decimals by default),
// n (fixed with thousands separators) and s (text); "*" takes a width or precision from the arguments and
// "%%" is a percent sign. Type letters may be upper or lower case.

#include "platform/Exceptions.h"

#include <QChar>
#include <QLatin1String>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <initializer_list>

namespace sv {

// One argument of Format: an integer (with the width of its C++ type, which %u and %x show), a floating
// point number or a text.
class TFormatArg {
 public:
  enum class TKind { fkInteger, fkFloat, fkString };

  TFormatArg(int v) : FKind(TKind::fkInteger), FInt(v), FBits(32) {}
  TFormatArg(unsigned v) : FKind(TKind::fkInteger), FInt(v), FBits(32), FUnsigned(true) {}
  TFormatArg(long v) : FKind(TKind::fkInteger), FInt(v), FBits(64) {}
  TFormatArg(unsigned long v)
      : FKind(TKind::fkInteger), FInt(static_cast<std::int64_t>(v)), FBits(64), FUnsigned(true) {}
  TFormatArg(long long v) : FKind(TKind::fkInteger), FInt(v), FBits(64) {}
  TFormatArg(unsigned long long v)
      : FKind(TKind::fkInteger), FInt(static_cast<std::int64_t>(v)), FBits(64), FUnsigned(true) {}
  TFormatArg(double v) : FKind(TKind::fkFloat), FFloat(v) {}
  TFormatArg(QString v) : FKind(TKind::fkString), FString(std::move(v)) {}
  TFormatArg(QStringView v) : FKind(TKind::fkString), FString(v.toString()) {}
  TFormatArg(QLatin1String v) : FKind(TKind::fkString), FString(v) {}
  TFormatArg(const char* utf8) : FKind(TKind::fkString), FString(QString::fromUtf8(utf8)) {}
  TFormatArg(QChar v) : FKind(TKind::fkString), FString(v) {}

  TKind Kind() const { return FKind; }
  std::int64_t Int() const { return FInt; }
  int Bits() const { return FBits; }
  bool IsUnsigned() const { return FUnsigned; }
  double Float() const { return FFloat; }
  const QString& String() const { return FString; }

 private:
  TKind FKind;
  std::int64_t FInt = 0;
  int FBits = 0;
  bool FUnsigned = false;
  double FFloat = 0;
  QString FString;
};

using TFormatArgs = std::initializer_list<TFormatArg>;

// Fills the pattern; raises EConvertError when a conversion does not fit its argument, an argument is missing
// or the pattern is malformed.
QString Format(const QString& pattern, TFormatArgs args);

// Format that never raises: a pattern that does not fit yields "Format error: " followed by the pattern.
QString SafeFormat(const QString& pattern, TFormatArgs args);

// The system text of an error code and the code: "Access is denied (0x00000005)"; for a code without a text
// "Error code = 0x0000xxxx".
QString SystemErrorMessage(int errorCode);

// "System error: " and SystemErrorMessage of the code.
QString SystemErrorText(int errorCode);

// A failed file stream operation with its Windows error code.
class EExtFileStreamError : public EInOutError {
 public:
  EExtFileStreamError(QString message, int error) : EInOutError(std::move(message), error) {}
  // The message is SafeFormat(pattern, args).
  EExtFileStreamError(const QString& pattern, TFormatArgs args, int error)
      : EInOutError(SafeFormat(pattern, args), error) {}
};

// A failed whole-file copy (CopyFileWithAttributes).
class ECopyError : public EExtFileStreamError {
 public:
  using EExtFileStreamError::EExtFileStreamError;
};

} // namespace sv
