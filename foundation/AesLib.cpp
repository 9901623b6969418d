/*
 * Turns a stream into one password-protected entry and back, piece by piece through a single
 * buffer. Encryption writes a header, the data and a trailer; decryption checks the password at
 * the header and the data at the trailer. These steps share one entry state, so they must run in
 * that order. Within the stream operations, exceptions raised by streams or handlers become a
 * result code plus an error text.
 */
#include "foundation/AesLib.h"

#include <algorithm>
#include <exception>

namespace sv {

namespace {

// Runs in the constructor's initialiser list, so a refused password raises before the transfer
// buffer is allocated: 128 bytes pass, 129 raise.
std::vector<std::uint8_t> CheckedPassword(const QByteArray& password) {
  if (password.size() > kMaxPasswordLength)
    throw ECryptError(QStringLiteral("The password is too long: it has %1 bytes, at most %2 are possible.")
                          .arg(password.size())
                          .arg(kMaxPasswordLength));
  return std::vector<std::uint8_t>(password.cbegin(), password.cend());
}

// Reads until `count` bytes are in or the source is at its end, so that a source that delivers in small
// pieces (a pipe, a device) is never taken to have ended.
qint64 ReadFull(TStream& source, std::uint8_t* buffer, qint64 count) {
  qint64 done = 0;
  while (done < count) {
    const qint64 n = source.Read(buffer + done, count - done);
    // A negative result is a failure and 0 is the end of the source; only the latter gives a short
    // count.
    if (n < 0) throw EReadError(QStringLiteral("Stream read error"));
    if (n == 0) break;
    done += n;
  }
  return done;
}

// Rethrows the exception so that the handlers can sort it by type. The pointer must not be null,
// so callers take it inside a catch block.
QString ExceptionText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return QString::fromLocal8Bit(e.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

} // namespace

TCrypt::TCrypt(const QString& password, int mode, std::uint32_t bufSize)
    : TCrypt(password.toUtf8(), mode, bufSize) {}

// Members are initialised in declaration order: CBufSize has to stay declared ahead of CBuffer,
// which takes its size from it.
TCrypt::TCrypt(const QByteArray& password, int mode, std::uint32_t bufSize)
    : FPwd(CheckedPassword(password)),
      // A buffer of no bytes would never move data; one byte is the least that works.
      CBufSize(std::max<std::uint32_t>(bufSize, 1)), CBuffer(CBufSize) {
  SetKeyMode(mode);
}

TCrypt::~TCrypt() {
  WipeBytes(FPwd.data(), FPwd.size());
  WipeBytes(CBuffer.data(), CBuffer.size());
  WipeBytes(&FCryptCtx, sizeof FCryptCtx);
}

// The mode fixes the salt length and with it GetHeaderSize(), so it must be set before a header is
// written or read. Mode 0 with a 40-byte password gives 2.
void TCrypt::SetKeyMode(int mode) {
  if (mode >= 1 && mode <= 3)
    FMode = mode;
  else if (FPwd.size() < 32)
    FMode = 1;
  else if (FPwd.size() < 48)
    FMode = 2;
  else
    FMode = 3;
}

TEncryption::TEncryption(const QString& password, int mode, std::uint32_t bufSize)
    : TCrypt(password, mode, bufSize) {
  PrngInit(GatherEntropy, FPrngCtx);
}

TEncryption::TEncryption(const QByteArray& password, int mode, std::uint32_t bufSize)
    : TCrypt(password, mode, bufSize) {
  PrngInit(GatherEntropy, FPrngCtx);
}

// FMode is already 1 to 3 here, so the new object keeps it instead of choosing by password length.
// The pause event and the progress handler are not passed on.
std::unique_ptr<TEncryption> TEncryption::Clone(std::uint32_t bufSize) const {
  QByteArray password(reinterpret_cast<const char*>(FPwd.data()), static_cast<qsizetype>(FPwd.size()));
  auto clone = std::make_unique<TEncryption>(password, FMode, bufSize != 0 ? bufSize : CBufSize);
  WipeBytes(password.data(), static_cast<std::size_t>(password.size()));
  return clone;
}

TEncryption::~TEncryption() {
  PrngEnd(FPrngCtx);
}

// Leaves FLastError alone on success; the stream operations clear it when they start.
template <typename Step> bool TEncryption::Guarded(Step&& step) {
  try {
    step();
    return true;
  } catch (...) {
    FLastError = ExceptionText(std::current_exception());
    return false;
  }
}

void TEncryption::WaitWhilePaused() const {
  if (FEvent != nullptr) FEvent->WaitFor();
}

void TEncryption::ReportProgress(TFileAction action, qint64 count, bool speedLimit) const {
  if (FOnProgress) FOnProgress(action, count, speedLimit);
}

bool TEncryption::WriteHeader(TStream& dest) {
  // Sized for the longest salt, that of mode 3; shorter modes use only the first saltLength bytes.
  std::uint8_t salt[SaltLength(3)];
  const int saltLength = SaltLength(FMode);
  PrngRandom(salt, static_cast<std::size_t>(saltLength), FPrngCtx);
  std::uint8_t verifier[kPasswordVerifierLength];
  if (InitFileCrypt(FMode, FPwd.data(), FPwd.size(), salt, verifier, FCryptCtx) != kFileCryptOk) {
    FLastError = QStringLiteral("The encryption could not be set up.");
    return false;
  }
  return Guarded([&] {
    dest.WriteBuffer(salt, saltLength);
    dest.WriteBuffer(verifier, kPasswordVerifierLength);
  });
}

// FCryptCtx carries the key stream position and the authentication code from call to call, so
// blocks must come in stream order.
void TEncryption::EncryptBlock(void* buffer, std::size_t length) {
  EncryptData(static_cast<std::uint8_t*>(buffer), length, FCryptCtx);
}

bool TEncryption::WriteTrailer(TStream& dest) {
  std::uint8_t mac[kMacLength];
  FinishFileCrypt(mac, FCryptCtx);
  return Guarded([&] { dest.WriteBuffer(mac, kMacLength); });
}

bool TEncryption::ReadHeader(TStream& source) {
  std::uint8_t salt[SaltLength(3)];
  std::uint8_t stored[kPasswordVerifierLength];
  if (!Guarded([&] {
        source.ReadBuffer(salt, SaltLength(FMode));
        source.ReadBuffer(stored, kPasswordVerifierLength);
      }))
    return false;
  std::uint8_t verifier[kPasswordVerifierLength];
  if (InitFileCrypt(FMode, FPwd.data(), FPwd.size(), salt, verifier, FCryptCtx) != kFileCryptOk) {
    FLastError = QStringLiteral("The decryption could not be set up.");
    return false;
  }
  // Two bytes match by chance for about one wrong password in 65,536; the authentication code then
  // shows the mismatch.
  if (verifier[0] != stored[0] || verifier[1] != stored[1]) {
    FLastError = QStringLiteral("The password is wrong.");
    return false;
  }
  return true;
}

void TEncryption::DecryptBlock(void* buffer, std::size_t length) {
  DecryptData(static_cast<std::uint8_t*>(buffer), length, FCryptCtx);
}

bool TEncryption::ReadTrailer(TStream& source) {
  std::uint8_t mac[kMacLength];
  FinishFileCrypt(mac, FCryptCtx);
  std::uint8_t stored[kMacLength];
  if (!Guarded([&] { source.ReadBuffer(stored, kMacLength); })) return false;
  // Gathers the differing bits of all bytes without an early exit, so the time taken does not tell
  // where the first mismatch is. 0x5A against 0x58 leaves 0x02 set.
  std::uint8_t difference = 0;
  for (int i = 0; i < kMacLength; ++i)
    difference |= static_cast<std::uint8_t>(mac[i] ^ stored[i]);
  if (difference != 0) {
    FLastError = QStringLiteral("The encrypted data is damaged: its authentication code does not match.");
    return false;
  }
  return true;
}

TOpResult TEncryption::EncryptStreamEx(TStream& source, TStream& dest, bool speedLimit,
                                       const TStatusEvent& cancel) {
  FLastError.clear();
  if (!WriteHeader(dest)) return orError;
  try {
    qint64 total = 0;
    qint64 count = 0;
    // Ends after a read that did not fill the buffer: only the end of the source gives one.
    do {
      WaitWhilePaused();
      count = ReadFull(source, CBuffer.data(), CBufSize);
      total += count;
      ReportProgress(acEncrypt, total, speedLimit);
      EncryptBlock(CBuffer.data(), static_cast<std::size_t>(count));
      // A source that is empty or an exact multiple of the buffer ends with a read of 0 bytes,
      // which writes nothing.
      if (count > 0) dest.WriteBuffer(CBuffer.data(), count);
      // Asked after the last block too, so a late cancel still leaves the entry without its
      // trailer.
      if (cancel && cancel()) return orUserBreak;
    } while (count == CBufSize);
  } catch (...) {
    FLastError = ExceptionText(std::current_exception());
    return orError;
  }
  return WriteTrailer(dest) ? orOk : orError;
}

bool TEncryption::EncryptStream(TStream& source, TStream& dest, bool speedLimit) {
  return EncryptStreamEx(source, dest, speedLimit, {}) == orOk;
}

TOpResult TEncryption::DecryptStreamEx(TStream& source, TStream* dest, qint64 entryLength, bool speedLimit,
                                       const TStatusEvent& cancel) {
  FLastError.clear();
  // With mode 3, an entry of 1028 bytes leaves 1028 - 18 - 10 = 1000 bytes of data. At 0 the loop
  // is skipped, but header and trailer are still checked.
  qint64 left = entryLength - GetHeaderSize() - GetTrailerSize();
  if (left < 0) {
    FLastError = QStringLiteral("The encrypted entry is too short: %1 bytes.").arg(entryLength);
    return orError;
  }
  if (!ReadHeader(source)) return orError;
  try {
    qint64 total = 0;
    while (left > 0) {
      WaitWhilePaused();
      // Capped at the data left, so that the trailer stays in the source for ReadTrailer.
      const qint64 wanted = std::min<qint64>(CBufSize, left);
      const qint64 count = ReadFull(source, CBuffer.data(), wanted);
      total += count;
      ReportProgress(acDecrypt, total, speedLimit);
      DecryptBlock(CBuffer.data(), static_cast<std::size_t>(count));
      // Without a destination the block is still decrypted above, because that feeds the
      // authentication code.
      if (count > 0 && dest != nullptr) dest->WriteBuffer(CBuffer.data(), count);
      left -= count;
      if (count < wanted) {
        // The trailer counts as missing too: 600 of the last 1000 bytes leave 400, reported as
        // 410.
        FLastError =
            QStringLiteral("The encrypted data is cut short: %1 bytes are missing.").arg(left + kMacLength);
        return orError;
      }
      // A cancel here returns before the trailer is read, so the data already written remains
      // unchecked.
      if (cancel && cancel()) return orUserBreak;
    }
  } catch (...) {
    FLastError = ExceptionText(std::current_exception());
    return orError;
  }
  return ReadTrailer(source) ? orOk : orError;
}

// With an empty cancel question orUserBreak cannot occur, so false means an error.
bool TEncryption::DecryptStream(TStream& source, TStream* dest, qint64 entryLength, bool speedLimit) {
  return DecryptStreamEx(source, dest, entryLength, speedLimit, {}) == orOk;
}

} // namespace sv
