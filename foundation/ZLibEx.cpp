/*
 * Runs zlib's deflate and inflate behind a stream interface, with a 64 KiB buffer for the
 * compressed side. Written data collect in that buffer, which goes to the outer stream whenever it
 * is full and once more in Finish. Reads refill the buffer from the outer stream and inflate
 * straight into the caller's memory. FStreamPos holds the outer position after the last transfer
 * and must be updated with every one, because RestorePosition seeks back to it. Negative zlib
 * codes become exceptions in the check functions.
 */
#include "foundation/ZLibEx.h"

#include "platform/WinError.h"

#include <algorithm>
#include <climits>

namespace sv {

namespace {

const QString kInvalidOperation = QStringLiteral("Invalid ZStream operation!");

// Pieces in which forward seeks of the decompression stream read and discard.
constexpr qint64 kSkipPiece = 8192;

int ZLibLevel(TZCompressionLevel level) {
  switch (level) {
  case zcNone:
    return Z_NO_COMPRESSION;
  case zcFastest:
    return Z_BEST_SPEED;
  case zcMax:
    return Z_BEST_COMPRESSION;
  case zcDefault:
    break;
  }
  return Z_DEFAULT_COMPRESSION;
}

TZCompressionLevel FromLibraryLevel(TCompressionLevel level) {
  switch (level) {
  case clNone:
    return zcNone;
  case clFastest:
    return zcFastest;
  case clMax:
    return zcMax;
  case clDefault:
    break;
  }
  return zcDefault;
}

QString ZLibText(int code) {
  return QString::fromLatin1(zError(code));
}

// The bytes [offset, offset + count) of a byte array; raises for a range outside it.
void CheckRange(const QByteArray& buffer, qint64 offset, qint64 count) {
  // The count is compared with what is left after the offset, because offset + count could
  // overflow. With 10 bytes, offset 8 and count 3 raise as only 2 are left, while offset 10 with
  // count 0 passes.
  if (offset < 0 || count < 0 || offset > buffer.size() || count > buffer.size() - offset)
    throw EStreamError(QStringLiteral("Buffer range outside the byte array"));
}

// zlib counts a single call's bytes in 32 bits.
uInt ChunkOf(qint64 count) {
  // A count of 5 GiB gives 4294967295 here, and the remaining 1073741825 bytes need another round
  // by the caller.
  return static_cast<uInt>(std::min<qint64>(count, UINT_MAX));
}

} // namespace

namespace zlibex {

EWriteFileStreamError::EWriteFileStreamError(int code)
    : EInOutError(WinErrorText(code) + QString::asprintf(" (0x%.8X)", static_cast<unsigned>(code)), code) {}

int ZLibLevel(TZCompressionLevel level) {
  return sv::ZLibLevel(level);
}

void WriteDeflated(TStream& dest, THandleStream* handleDest, const char* data, qint64 count) {
  if (count <= 0) return;
  if (handleDest) {
    qint64 written = 0;
    try {
      // Straight to the descriptor, past any Write of a derived stream class.
      written = handleDest->THandleStream::Write(data, count);
    } catch (const EInOutError& e) {
      throw EWriteFileStreamError(e.ErrorCode());
    }
    // A short write that raised nothing is reported as a full disk, so that a truncated output
    // cannot pass for success.
    if (written != count) throw EWriteFileStreamError(ERROR_DISK_FULL);
  } else {
    dest.WriteBuffer(data, count);
  }
}

} // namespace zlibex

int CompressCheck(int code) {
  // Only negative codes are errors in zlib. Z_STREAM_END (1) and Z_NEED_DICT (2) are returned, and
  // the callers must test for them.
  if (code < 0) throw EZCompressionError(ZLibText(code));
  return code;
}

int DecompressCheck(int code) {
  if (code < 0) throw EZDecompressionError(ZLibText(code));
  return code;
}

int CompressCheckAllowBufError(int code) {
  return code == Z_BUF_ERROR ? code : CompressCheck(code);
}

int DecompressCheckAllowBufError(int code) {
  return code == Z_BUF_ERROR ? code : DecompressCheck(code);
}

// ---- TCustomZStream

TCustomZStream::TCustomZStream(TStream& stream)
    : FStream(stream), FStreamStartPos(stream.Position()), FStreamPos(FStreamStartPos),
      FBuffer(std::make_unique_for_overwrite<Bytef[]>(kBufferSize)) {}

TCustomZStream::~TCustomZStream() = default;

void TCustomZStream::DoProgress() {
  if (FOnProgress) FOnProgress(*this);
}

void TCustomZStream::RestorePosition() {
  if (FStream.Position() != FStreamPos) FStream.Seek(FStreamPos, TSeekOrigin::soBeginning);
}

// ---- TZCompressionStream

TZCompressionStream::TZCompressionStream(TStream& dest, TZCompressionLevel compressionLevel, int windowBits)
    : TCustomZStream(dest), FHandleDest(dynamic_cast<THandleStream*>(&dest)) {
  ResetOutput();
  CompressCheck(
      deflateInit2(&FZStream, ZLibLevel(compressionLevel), Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY));
}

TZCompressionStream::TZCompressionStream(TCompressionLevel compressionLevel, TStream& dest)
    : TZCompressionStream(dest, FromLibraryLevel(compressionLevel), 15) {}

TZCompressionStream::~TZCompressionStream() {
  // Finish sets FFinished before it does any work, so a Finish that failed earlier is not tried
  // again here. deflateEnd runs in either case and frees zlib's state.
  if (!FFinished) {
    try {
      Finish();
    } catch (...) {
      // A destructor must not raise; callers that need to know call Finish() themselves.
    }
  }
  deflateEnd(&FZStream);
}

void TZCompressionStream::ResetOutput() {
  FZStream.next_out = FBuffer.get();
  FZStream.avail_out = static_cast<uInt>(kBufferSize);
}

void TZCompressionStream::WriteToDest(qint64 count) {
  zlibex::WriteDeflated(FStream, FHandleDest, reinterpret_cast<const char*>(FBuffer.get()), count);
  // Taken from the stream itself after the write, so the next RestorePosition sees no move unless
  // somebody else made one.
  FStreamPos = FStream.Position();
}

void TZCompressionStream::Deflate(const Bytef* data, qint64 count) {
  if (FFinished) throw EZCompressionError(kInvalidOperation);
  if (count <= 0) return;
  RestorePosition();
  while (count > 0) {
    const uInt chunk = ChunkOf(count);
    FZStream.next_in = const_cast<Bytef*>(data);
    FZStream.avail_in = chunk;
    // deflate stops early only when the output buffer is full, so emptying it lets the rest of the
    // chunk through. Every call therefore starts with room in the buffer. Output that does not
    // fill it stays there until a later write or Finish.
    while (FZStream.avail_in > 0) {
      CompressCheckAllowBufError(deflate(&FZStream, Z_NO_FLUSH));
      if (FZStream.avail_out == 0) {
        WriteToDest(kBufferSize);
        ResetOutput();
        DoProgress();
      }
    }
    data += chunk;
    count -= chunk;
  }
  // The input belongs to the caller and may be gone after this call, so no pointer to it is kept.
  FZStream.next_in = nullptr;
}

qint64 TZCompressionStream::Write(const void* buffer, qint64 count) {
  Deflate(static_cast<const Bytef*>(buffer), count);
  return std::max<qint64>(count, 0);
}

qint64 TZCompressionStream::Write(const QByteArray& buffer, qint64 offset, qint64 count) {
  CheckRange(buffer, offset, count);
  return Write(buffer.constData() + offset, count);
}

qint64 TZCompressionStream::Read(void*, qint64) {
  throw EZCompressionError(kInvalidOperation);
}

qint64 TZCompressionStream::Read(QByteArray&, qint64, qint64) {
  throw EZCompressionError(kInvalidOperation);
}

qint64 TZCompressionStream::Seek(qint64 offset, TSeekOrigin origin) {
  if (offset != 0 || origin != TSeekOrigin::soCurrent) throw EZCompressionError(kInvalidOperation);
  return static_cast<qint64>(FZStream.total_in);
}

void TZCompressionStream::Finish() {
  if (FFinished) return;
  // Marked first: after a failure here the output is not whole, and nothing may be appended to it.
  FFinished = true;
  RestorePosition();
  FZStream.next_in = nullptr;
  FZStream.avail_in = 0;
  // Z_FINISH gives Z_OK as long as the remaining output does not fit, so each round empties the
  // buffer and calls again. Z_BUF_ERROR is not let through here, unlike in Deflate. The last piece
  // is usually partial: with avail_out at 65436, 100 bytes are written.
  while (CompressCheck(deflate(&FZStream, Z_FINISH)) != Z_STREAM_END) {
    WriteToDest(kBufferSize - FZStream.avail_out);
    ResetOutput();
  }
  WriteToDest(kBufferSize - FZStream.avail_out);
  ResetOutput();
}

float TZCompressionStream::CompressionRate() const {
  // Guards the division. 1000 bytes in and 250 out give 75; the rate is negative when the output
  // is larger than the input.
  if (FZStream.total_in == 0) return 0;
  return static_cast<float>((1.0 - static_cast<double>(FZStream.total_out) / FZStream.total_in) * 100.0);
}

// ---- TZDecompressionStream

TZDecompressionStream::TZDecompressionStream(TStream& source, qint64 ALength, int WindowBits)
    : TCustomZStream(source), FLimit(ALength > 0 ? ALength : source.Size()), FSLength(FLimit) {
  // An empty input makes the first Read fetch from the source; nothing is read during
  // construction.
  FZStream.next_in = FBuffer.get();
  FZStream.avail_in = 0;
  DecompressCheckAllowBufError(inflateInit2(&FZStream, WindowBits));
}

// A plain int as second argument selects this constructor and means window bits; a length must be
// passed as qint64 to select the other one.
TZDecompressionStream::TZDecompressionStream(TStream& source, int WindowBits)
    : TZDecompressionStream(source, qint64(0), WindowBits) {}

TZDecompressionStream::~TZDecompressionStream() {
  inflateEnd(&FZStream);
}

// Delivers at most UINT_MAX bytes in one call, so a shorter result does not by itself mean the
// end; StreamEnd() tells that.
qint64 TZDecompressionStream::Read(void* buffer, qint64 count) {
  RestorePosition();
  if (count <= 0 || FStreamEnd) return 0;
  FZStream.next_out = static_cast<Bytef*>(buffer);
  FZStream.avail_out = ChunkOf(count);
  const uInt asked = FZStream.avail_out;
  while (FZStream.avail_out > 0 && !FStreamEnd) {
    bool inputUsedUp = false;
    if (FZStream.avail_in == 0) {
      // Capping the request at FSLength keeps the source from being read beyond the limit: with
      // 100000 bytes allowed, full reads take 65536, then 34464.
      const qint64 want = std::min(kBufferSize, FSLength);
      const qint64 got = want > 0 ? FStream.Read(FBuffer.get(), want) : 0;
      if (got > 0) {
        FSLength -= got;
        FStreamPos = FStream.Position();
        FZStream.next_in = FBuffer.get();
        FZStream.avail_in = static_cast<uInt>(got);
        DoProgress();
      } else {
        inputUsedUp = true;
      }
    }
    // Without new input inflate still runs: it may hold output of input it has already taken (the rest of a
    // match when the caller's buffer filled up), and that output belongs to the data.
    const uInt roomBefore = FZStream.avail_out;
    const int result = DecompressCheckAllowBufError(inflate(&FZStream, Z_NO_FLUSH));
    // A preset dictionary is never used by the suite's data; inflate would ask for it again and again.
    if (result == Z_NEED_DICT) throw EZDecompressionError(ZLibText(Z_NEED_DICT));
    FStreamEnd = result == Z_STREAM_END;
    // Leaves the loop only when there was no new input and inflate gave no output either. Without
    // this test, truncated data would keep it running forever.
    if (inputUsedUp && !FStreamEnd && FZStream.avail_out == roomBefore) break;
  }
  // The buffer may hold bytes that follow the deflate data. If 65536 bytes were fetched from
  // position 0 and 1000 are unused, the source goes back to 64536.
  if (FStreamEnd && FZStream.avail_in > 0) {
    // Leave the source right behind the deflate data.
    FStreamPos -= FZStream.avail_in;
    FStream.Seek(FStreamPos, TSeekOrigin::soBeginning);
    FZStream.avail_in = 0;
  }
  return asked - FZStream.avail_out;
}

qint64 TZDecompressionStream::Read(QByteArray& buffer, qint64 offset, qint64 count) {
  CheckRange(buffer, offset, count);
  return Read(buffer.data() + offset, count);
}

qint64 TZDecompressionStream::Write(const void*, qint64) {
  throw EZDecompressionError(kInvalidOperation);
}

qint64 TZDecompressionStream::Write(const QByteArray&, qint64, qint64) {
  throw EZDecompressionError(kInvalidOperation);
}

void TZDecompressionStream::Discard(qint64 count) {
  char piece[kSkipPiece];
  while (count > 0) {
    const qint64 n = Read(piece, std::min(count, kSkipPiece));
    // The end of the data stops the skipping without an error, so Seek may arrive short of its
    // target and returns the position really reached.
    if (n <= 0) break;
    count -= n;
  }
}

// Inflate cannot run backwards, so going back is possible only by a full restart at 0. With 1000
// bytes delivered, a seek to 5000 discards 4000, while one to 500 raises.
qint64 TZDecompressionStream::Seek(qint64 offset, TSeekOrigin origin) {
  const auto delivered = static_cast<qint64>(FZStream.total_out);
  if (offset == 0 && origin == TSeekOrigin::soBeginning) {
    // zlib's state, the buffered input, the end flag, the remaining limit and the source position
    // must be reset together; a leftover of any would mix old data into the new pass.
    DecompressCheck(inflateReset(&FZStream));
    FZStream.next_in = FBuffer.get();
    FZStream.avail_in = 0;
    FStreamEnd = false;
    FSLength = FLimit;
    FStream.Seek(FStreamStartPos, TSeekOrigin::soBeginning);
    FStreamPos = FStreamStartPos;
  } else if (origin == TSeekOrigin::soCurrent && offset >= 0) {
    Discard(offset);
  } else if (origin == TSeekOrigin::soBeginning && offset >= delivered) {
    Discard(offset - delivered);
  } else if (origin == TSeekOrigin::soEnd && offset == 0) {
    // The size of the inflated data is not known beforehand, so this asks for more than can come
    // and relies on Discard stopping at the end.
    Discard(LLONG_MAX);
  } else {
    throw EZDecompressionError(kInvalidOperation);
  }
  return static_cast<qint64>(FZStream.total_out);
}

} // namespace sv
