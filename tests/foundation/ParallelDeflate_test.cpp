#include "foundation/ParallelDeflate.h"

#include "tests/foundation/ZipTestData.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <utility>
#include <vector>

namespace sv {
namespace {

using test::RandomBytes;
using test::TextBytes;

struct Inflated {
  QByteArray data;
  bool streamEnd = false;
  qint64 unused = 0; // input bytes behind the end of the deflate data
};

Inflated InflateRaw(const QByteArray& deflated) {
  Inflated result;
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.constData()));
  z.avail_in = static_cast<uInt>(deflated.size());
  std::vector<char> out(1 << 20);
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int code = inflate(&z, Z_NO_FLUSH);
    result.data.append(out.data(), static_cast<qsizetype>(out.size() - z.avail_out));
    if (code == Z_STREAM_END) {
      result.streamEnd = true;
      break;
    }
    if (code != Z_OK) break;
  }
  result.unused = z.avail_in;
  inflateEnd(&z);
  return result;
}

std::uint32_t Crc(const QByteArray& data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size())));
}

// Text and random bytes in turn, so that blocks differ in how well they deflate.
QByteArray Mixed(qint64 size) {
  QByteArray data;
  for (unsigned seed = 1; data.size() < size; ++seed)
    data += seed % 2 ? TextBytes(50000) : RandomBytes(30000, seed);
  return data.left(size);
}

QByteArray DeflateInPieces(const QByteArray& data, TZCompressionLevel level, int threads, qint64 block,
                           qint64 piece, TParallelDeflateStream** probe = nullptr) {
  TMemoryStream dest;
  TParallelDeflateStream zip(dest, level, threads, block);
  if (probe) *probe = &zip;
  for (qint64 at = 0; at < data.size(); at += piece)
    zip.WriteBuffer(data.constData() + at, std::min(piece, data.size() - at));
  zip.Finish();
  EXPECT_EQ(zip.Crc(), Crc(data));
  EXPECT_EQ(zip.TotalIn(), data.size());
  EXPECT_EQ(zip.TotalOut(), dest.Size());
  return dest.Data();
}

// Every size around the cuts, every level, pieces that do and do not line up with the blocks: the joined
// output is one deflate stream that ends exactly at its last byte and gives back the input.
TEST(ParallelDeflate, JoinedBlocksAreOneStreamOfTheExactBytes) {
  constexpr qint64 kBlock = 32768;
  struct Case {
    qint64 size;
    TZCompressionLevel level;
    int threads;
    qint64 piece;
  };
  const Case cases[] = {
      {0, zcDefault, 4, 1000},
      {1, zcDefault, 4, 1000},
      {kBlock, zcDefault, 4, kBlock},
      {kBlock + 1, zcDefault, 4, kBlock},
      {2 * kBlock, zcFastest, 3, 7000},
      {17 * kBlock + 12345, zcDefault, 4, 100000},
      {9 * kBlock - 1, zcMax, 2, 65536},
      {5 * kBlock + 3, zcNone, 4, 4096},
      {40 * kBlock, zcDefault, 1, 1 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " level " << c.level << " threads " << c.threads);
    const QByteArray data = Mixed(c.size);
    const QByteArray deflated = DeflateInPieces(data, c.level, c.threads, kBlock, c.piece);
    const Inflated back = InflateRaw(deflated);
    EXPECT_TRUE(back.streamEnd);
    EXPECT_EQ(back.unused, 0);
    EXPECT_TRUE(back.data == data);
  }
}

// The bytes written depend only on the input, the level and the block size: one thread (which deflates every
// block itself), several, and pieces of any size give the same stream, so that data packed ahead on one
// worker are the entry the writer packs on every core.
TEST(ParallelDeflate, TheSameBytesOnAnyNumberOfThreads) {
  constexpr qint64 kBlock = 32768;
  for (const qint64 size : {kBlock + 1, 11 * kBlock + 5}) {
    SCOPED_TRACE(size);
    const QByteArray data = Mixed(size);
    const QByteArray one = DeflateInPieces(data, zcDefault, 1, kBlock, size);
    for (const auto& [threads, piece] :
         {std::pair{2, qint64(777)}, std::pair{8, kBlock}, std::pair{1, qint64(5000)}})
      EXPECT_TRUE(DeflateInPieces(data, zcDefault, threads, kBlock, piece) == one) << threads << " " << piece;
    EXPECT_TRUE(InflateRaw(one).data == data);
  }
}

// Each block is primed with the bytes before it: a random piece repeated block after block deflates to little
// more than the piece once, as it would in one stream.
TEST(ParallelDeflate, BlocksReachBackOverTheCut) {
  const QByteArray piece = RandomBytes(20000, 3);
  QByteArray data;
  while (data.size() < 20 * 32768)
    data += piece;
  const QByteArray deflated = DeflateInPieces(data, zcDefault, 4, 32768, 65536);
  EXPECT_LT(deflated.size(), 2 * piece.size());
  EXPECT_TRUE(InflateRaw(deflated).data == data);
}

// Output reaches the destination while input still comes: a bounded number of blocks is held.
TEST(ParallelDeflate, OutputFlowsWhileInputIsTaken) {
  TMemoryStream dest;
  TParallelDeflateStream zip(dest, zcDefault, 2, 32768);
  const QByteArray data = RandomBytes(64 * 32768, 5);
  zip.WriteBuffer(data.constData(), data.size());
  // Four blocks in flight at most (twice the workers), and the one being gathered.
  EXPECT_GE(dest.Size(), data.size() - 6 * 32768);
  zip.Finish();
  EXPECT_TRUE(InflateRaw(dest.Data()).data == data);
}

class TRefusingStream : public TStream {
 public:
  qint64 Read(void*, qint64) override { return 0; }
  qint64 Write(const void*, qint64 count) override {
    if (FAccepted >= FLimit) return 0;
    FAccepted += count;
    return count;
  }
  qint64 Seek(qint64, TSeekOrigin) override { return FAccepted; }
  qint64 FLimit = 0;
  qint64 FAccepted = 0;
};

// A destination that refuses a write raises from Write or Finish on the caller's thread; a stream given up
// before Finish (a cancelled run) stops its workers without writing more; nothing is taken after Finish.
TEST(ParallelDeflate, FailuresAndAbandonedStreams) {
  const QByteArray data = RandomBytes(40 * 32768, 9);
  for (const qint64 limit : {qint64(0), qint64(100000)}) {
    TRefusingStream dest;
    dest.FLimit = limit;
    TParallelDeflateStream zip(dest, zcDefault, 4, 32768);
    EXPECT_THROW(
        {
          zip.WriteBuffer(data.constData(), data.size());
          zip.Finish();
        },
        EStreamError)
        << limit;
  }
  {
    TRefusingStream dest;
    dest.FLimit = 1 << 30;
    {
      TParallelDeflateStream zip(dest, zcDefault, 4, 32768);
      zip.WriteBuffer(data.constData(), data.size());
    }
    // Given up with blocks in flight: no hang on the way out, and the rest never written.
    EXPECT_LT(dest.FAccepted, data.size());
  }
  TMemoryStream dest;
  TParallelDeflateStream zip(dest, zcDefault, 4, 32768);
  zip.Finish();
  EXPECT_THROW(zip.Write("x", 1), EZCompressionError);
  EXPECT_TRUE(InflateRaw(dest.Data()).streamEnd);
}

} // namespace
} // namespace sv
