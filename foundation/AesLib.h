#pragma once
// Encryption of streams in the WinZip AES entry layout, the one every encrypted thing of the suite has:
//
//   salt (8, 12 or 16 bytes) | password verifier (2) | data (as long as the plaintext) | authentication code
//   (10)
//
// Key mode 1, 2 or 3 selects AES-128, -192 or -256. The password is bytes: a text password is used as its
// UTF-8 bytes, which is what other programs that open these archives take from what the user typed. A
// password may have at most 128 bytes; a longer one is refused when the object is made, never cut.
//
// An entry is processed on one object as header, any number of blocks, trailer; the next header starts a new
// entry with a fresh salt. One object serves one entry at a time and one thread at a time.

#include "foundation/CBFunctions.h"
#include "foundation/FileCrypt.h"
#include "platform/Event.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace sv {

// The outcome of a stream operation.
enum TOpResult : int { orOk = 0, orError = 1, orUserBreak = 2 };

// Raised when an object cannot be made (a password that is too long).
class ECryptError : public Exception {
 public:
  using Exception::Exception;
};

// Password, key mode, the state of the current entry, the transfer buffer and the optional pause gate.
class TCrypt {
 public:
  // The password as UTF-8 bytes. Raises ECryptError when they are more than 128.
  TCrypt(const QString& password, int mode, std::uint32_t bufSize);
  // The password as given bytes (for keys that are not text). Raises ECryptError when more than 128.
  TCrypt(const QByteArray& password, int mode, std::uint32_t bufSize);
  TCrypt(const TCrypt&) = delete;
  TCrypt& operator=(const TCrypt&) = delete;
  // Overwrites password, buffer and entry keys with zeros. Virtual: an encryption object freed through this
  // class must still wipe its random generator.
  virtual ~TCrypt();

  int KeyMode() const { return FMode; }
  // 1 to 3 is taken as it is; any other value chooses by the password's length: under 32 bytes 1, under 48
  // bytes 2, else 3.
  void SetKeyMode(int mode);
  int GetHeaderSize() const { return SaltLength(FMode) + kPasswordVerifierLength; }
  int GetTrailerSize() const { return kMacLength; }
  // The pause gate: while it is reset, a stream operation waits before its next block. Not owned; the owner
  // clears it (nullptr) before the event goes away.
  void SetEvent(TEvent* event) { FEvent = event; }

 protected:
  int FMode = 1;
  TFCryptContext FCryptCtx;
  std::vector<std::uint8_t> FPwd;
  std::uint32_t CBufSize;
  std::vector<std::uint8_t> CBuffer;
  TEvent* FEvent = nullptr;
};

class TEncryption : public TCrypt {
 public:
  TEncryption(const QString& password, int mode, std::uint32_t bufSize);
  TEncryption(const QByteArray& password, int mode, std::uint32_t bufSize);
  // Wipes the random generator, then as TCrypt.
  ~TEncryption() override;

  // A further object with the same password and key mode (and a random generator of its own), for another
  // thread; with the same buffer size for `bufSize` 0. The buffer size does not change what is written.
  std::unique_ptr<TEncryption> Clone(std::uint32_t bufSize = 0) const;

  // Called once per buffer with acEncrypt or acDecrypt and the source bytes read so far (header not
  // counted), in the thread that runs the operation.
  const TFileProgressEvent& OnProgress() const { return FOnProgress; }
  void SetOnProgress(TFileProgressEvent handler) { FOnProgress = std::move(handler); }

  // Why the last operation that failed did so, for messages; empty after success.
  const QString& LastError() const { return FLastError; }

  // Draws a fresh salt, sets up the entry and writes salt and verifier. False when that failed.
  bool WriteHeader(TStream& dest);
  // Encrypts in place and enters the bytes into the authentication code.
  void EncryptBlock(void* buffer, std::size_t length);
  // Writes the 10-byte authentication code. False when the write failed.
  bool WriteTrailer(TStream& dest);

  // Reads the salt (of the key mode set before), sets up the entry and checks the verifier. False for a
  // wrong password or a failed read.
  bool ReadHeader(TStream& source);
  // Enters the bytes into the authentication code and decrypts them in place.
  void DecryptBlock(void* buffer, std::size_t length);
  // Reads the stored authentication code and compares. False when it differs or cannot be read.
  bool ReadTrailer(TStream& source);

  // Encrypts `source` from its position to its end into one entry. A cancel question that answers true stops
  // after the current block with orUserBreak (the destination then holds a partial entry without trailer).
  // Every failure, also one raised by a stream, ends in orError; nothing is raised.
  TOpResult EncryptStreamEx(TStream& source, TStream& dest, bool speedLimit, const TStatusEvent& cancel);
  bool EncryptStream(TStream& source, TStream& dest, bool speedLimit);

  // Decrypts one entry of `entryLength` bytes (header and trailer included) into `dest`, or only checks it
  // when `dest` is nullptr. A wrong password fails before any byte is written; damaged data fails at the
  // trailer, after the data was written; a source that ends early fails where it ends.
  TOpResult DecryptStreamEx(TStream& source, TStream* dest, qint64 entryLength, bool speedLimit,
                            const TStatusEvent& cancel);
  bool DecryptStream(TStream& source, TStream* dest, qint64 entryLength, bool speedLimit);

 private:
  // Runs a stream step; an exception becomes false, with its text in LastError.
  template <typename Step> bool Guarded(Step&& step);
  void WaitWhilePaused() const;
  void ReportProgress(TFileAction action, qint64 count, bool speedLimit) const;

  TPrngContext FPrngCtx;
  TFileProgressEvent FOnProgress;
  QString FLastError;
};

} // namespace sv
