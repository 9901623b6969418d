#pragma once
// Deflate and inflate as streams over the system zlib.
//
// TZCompressionStream deflates what is written to it into a destination stream (raw deflate with window bits
// -15, as gzip and zip members hold it, or the zlib format with 15). Call Finish() to write the end of the
// deflate data: it raises when that fails. The destructor only finishes, quietly, a stream that was not
// finished, so a caller that needs to know whether its output is whole must call Finish().
//
// TZDecompressionStream inflates from a source stream. It can be limited to a number of compressed bytes, so
// that it never reads past one zip member or gzip body, and it leaves the source standing right behind the
// deflate data when that ends before the limit.
//
// Both streams remember where they left the outer stream and go back there before each operation, so others
// may use the outer stream between calls.

#include "platform/Exceptions.h"
#include "platform/Streams.h"

#include <QByteArray>
#include <QString>

#include <zlib.h>

#include <functional>
#include <memory>

namespace sv {

// Compression levels: zcNone stores, zcFastest is zlib level 1, zcDefault zlib's default, zcMax level 9.
enum TZCompressionLevel { zcNone, zcFastest, zcDefault, zcMax };
// The class library's level type, mapped the same way.
enum TCompressionLevel { clNone, clFastest, clDefault, clMax };

class EZLibError : public Exception {
 public:
  using Exception::Exception;
};

class EZCompressionError : public EZLibError {
 public:
  using EZLibError::EZLibError;
};

class EZDecompressionError : public EZLibError {
 public:
  using EZLibError::EZLibError;
};

namespace zlibex {

// A write into a file-descriptor destination failed; ErrorCode() is the Windows code (ERROR_DISK_FULL for a
// full disk). The message is the system text followed by " (0x%.8X)" of the code. The copy threads have an
// exception of the same name with another message; this one lives in its own namespace to keep them apart.
class EWriteFileStreamError : public EInOutError {
 public:
  explicit EWriteFileStreamError(int code);
};

} // namespace zlibex

// Return `code`, or raise EZCompressionError / EZDecompressionError with zlib's text for a negative result.
int CompressCheck(int code);
int DecompressCheck(int code);
// The same, letting Z_BUF_ERROR pass (zlib's "no progress possible", not a failure in a stream loop).
int CompressCheckAllowBufError(int code);
int DecompressCheckAllowBufError(int code);

class TCustomZStream;
using TZStreamProgressEvent = std::function<void(TCustomZStream& sender)>;

class TCustomZStream : public TStream {
 public:
  static constexpr qint64 kBufferSize = 65536;

  ~TCustomZStream() override;

  void SetOnProgress(TZStreamProgressEvent handler) { FOnProgress = std::move(handler); }

 protected:
  explicit TCustomZStream(TStream& stream);

  // Calls the progress handler, when one is set, once per buffer of compressed data.
  virtual void DoProgress();
  // Puts the outer stream back where this object last left it, when somebody else has moved it.
  void RestorePosition();

  TStream& FStream;
  qint64 FStreamStartPos;
  qint64 FStreamPos;
  TZStreamProgressEvent FOnProgress;
  z_stream FZStream{};
  std::unique_ptr<Bytef[]> FBuffer;
};

class TZCompressionStream : public TCustomZStream {
 public:
  explicit TZCompressionStream(TStream& dest, TZCompressionLevel compressionLevel = zcDefault,
                               int windowBits = 15);
  TZCompressionStream(TCompressionLevel compressionLevel, TStream& dest);
  // Finishes quietly when Finish() was not called; never raises.
  ~TZCompressionStream() override;

  // Deflates `count` bytes; returns `count`.
  qint64 Write(const void* buffer, qint64 count) override;
  qint64 Write(const QByteArray& buffer, qint64 offset, qint64 count);
  qint64 Read(void* buffer, qint64 count) override;
  qint64 Read(QByteArray& buffer, qint64 offset, qint64 count);
  // Only Seek(0, soCurrent) is allowed: it returns the uncompressed bytes taken in so far.
  qint64 Seek(qint64 offset, TSeekOrigin origin) override;

  // Writes the end of the deflate data to the destination. Raises when deflate or a write fails. Further
  // writes are refused afterwards; a second call does nothing.
  void Finish();

  // (1 - compressed / uncompressed) * 100; 0 before anything was taken in.
  float CompressionRate() const;

 private:
  void Deflate(const Bytef* data, qint64 count);
  // Writes `count` bytes of the output buffer to the destination: straight to the descriptor for a handle
  // stream, raising zlibex::EWriteFileStreamError on any failure; else through the stream's WriteBuffer.
  void WriteToDest(qint64 count);
  void ResetOutput();

  THandleStream* FHandleDest;
  bool FFinished = false;
};

class TZDecompressionStream : public TCustomZStream {
 public:
  // `ALength` above 0 limits the compressed bytes read from the source; 0 (or less) means the whole size of
  // the source, counted from its start. `WindowBits` -15 reads raw deflate, 15 the zlib format.
  explicit TZDecompressionStream(TStream& source, qint64 ALength = 0, int WindowBits = 15);
  // No limit, with the given window bits.
  TZDecompressionStream(TStream& source, int WindowBits);
  ~TZDecompressionStream() override;

  // Inflates up to `count` bytes; returns the bytes delivered, fewer at the end of the deflate data or when
  // the limit or the source is used up. Corrupt data raises EZDecompressionError.
  qint64 Read(void* buffer, qint64 count) override;
  qint64 Read(QByteArray& buffer, qint64 offset, qint64 count);
  qint64 Write(const void* buffer, qint64 count) override;
  qint64 Write(const QByteArray& buffer, qint64 offset, qint64 count);
  // Seek(0, soBeginning) starts again from the source's start position; forward moves read and discard;
  // Seek(0, soEnd) reads to the end. Returns the bytes delivered so far. Anything else raises.
  qint64 Seek(qint64 offset, TSeekOrigin origin) override;

  // Compressed bytes that may still be read from the source.
  qint64 SLength() const { return FSLength; }
  // The end of the deflate data has been read; before it, the data delivered are not known to be whole.
  bool StreamEnd() const { return FStreamEnd; }

 private:
  void Discard(qint64 count);

  qint64 FLimit;
  qint64 FSLength;
  bool FStreamEnd = false;
};

} // namespace sv
