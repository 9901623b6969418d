#pragma once
// The exception classes the suite raises, in place of the class library's. Every exception carries a readable
// message; the ones for failed system calls also carry the Windows error code (see WinError.h).

#include <QByteArray>
#include <QString>

#include <exception>

namespace sv {

class Exception : public std::exception {
 public:
  explicit Exception(QString message) : FMessage(std::move(message)), FWhat(FMessage.toUtf8()) {}
  const QString& Message() const noexcept { return FMessage; }
  const char* what() const noexcept override { return FWhat.constData(); }

 private:
  QString FMessage;
  QByteArray FWhat;
};

// Raised to end an operation silently (the user cancelled); callers catch it without showing a message.
class EAbort : public Exception {
 public:
  EAbort() : Exception(QStringLiteral("Operation aborted")) {}
};

class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A failed input or output with its Windows error code.
class EInOutError : public Exception {
 public:
  EInOutError(QString message, int errorCode) : Exception(std::move(message)), FErrorCode(errorCode) {}
  int ErrorCode() const noexcept { return FErrorCode; }

 private:
  int FErrorCode;
};

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

} // namespace sv
