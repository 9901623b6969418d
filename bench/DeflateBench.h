/*
 * Builds one buffer, compresses it by both routes and inflates it back, comparing sizes and CRC-32
 * values before any ratio is printed. Run drives the rest: the stream made by direct zlib is the
 * input of both inflate timings, while the suite's own stream gets an untimed pass through zlib.
 */
#pragma once
// Deflate and inflate of mixed text and binary data through the suite's zlib streams, against zlib called
// directly with the same level, window bits and 64 KiB buffers.

#include "bench/BenchSupport.h"
#include "foundation/ZLibEx.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace sv::bench::zstreams {

// Must stay below 4 GiB, since Run passes the whole length to crc32, which takes a 32-bit uInt.
constexpr qint64 kDataSize = qint64(256) << 20;
constexpr qint64 kChunk = 65536;
// Negative window bits select raw deflate with a 32 KiB window: no zlib header and no Adler-32
// trailer, so the benchmark compares CRC-32 values itself.
constexpr int kWindowBits = -15;

// The fixed seed gives the same bytes in every run. Each block is, at even odds, compressible
// lines or random 8-byte words, at most 2000 of them (16,000 bytes); the last block may run past
// size and is cut off.
inline QByteArray MixedData(qint64 size) {
  std::mt19937_64 random(42);
  QByteArray data;
  data.reserve(size);
  while (data.size() < size) {
    if (random() % 2 == 0) {
      const int lines = 1 + random() % 200;
      for (int i = 0; i < lines; ++i)
        data += "Line " + QByteArray::number(qulonglong(random() % 100000)) +
                ": the quick brown fox jumps over the lazy dog, again and again\n";
    } else {
      const qint64 words = 1 + random() % 2000;
      for (qint64 i = 0; i < words; ++i) {
        const std::uint64_t word = random();
        data.append(reinterpret_cast<const char*>(&word), sizeof word);
      }
    }
  }
  data.truncate(size);
  return data;
}

inline QByteArray DeflateOurs(const QByteArray& data) {
  sv::TMemoryStream dest;
  sv::TZCompressionStream stream(dest, sv::zcDefault, kWindowBits);
  for (qint64 at = 0; at < data.size(); at += kChunk)
    stream.WriteBuffer(data.constData() + at, std::min(kChunk, data.size() - at));
  stream.Finish();
  return dest.Data();
}

inline QByteArray DeflateZlib(const QByteArray& data) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kWindowBits, 8, Z_DEFAULT_STRATEGY);
  std::vector<Bytef> out(kChunk);
  QByteArray result;
  for (qint64 at = 0;;) {
    const qint64 n = std::min(kChunk, data.size() - at);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData() + at));
    z.avail_in = static_cast<uInt>(n);
    at += n;
    // The chunk that reaches the end carries Z_FINISH: for 256 MiB it is the 4096th, as 4096 *
    // 65536 is the full size. Empty data takes a single pass with Z_FINISH and no input.
    const int flush = at >= data.size() ? Z_FINISH : Z_NO_FLUSH;
    int code;
    // A full output buffer may mean that more is pending, so deflate is called until it leaves
    // space.
    do {
      z.next_out = out.data();
      z.avail_out = kChunk;
      code = deflate(&z, flush);
      result.append(reinterpret_cast<const char*>(out.data()), kChunk - z.avail_out);
    } while (z.avail_out == 0);
    if (flush == Z_FINISH && code == Z_STREAM_END) break;
  }
  deflateEnd(&z);
  return result;
}

// The CRC is carried from chunk to chunk, which gives the same value as one crc32 call over the
// whole output.
inline qint64 InflateOurs(const QByteArray& compressed, std::uint32_t& crc) {
  sv::TMemoryStream source(compressed);
  sv::TZDecompressionStream stream(source, compressed.size(), kWindowBits);
  std::vector<char> out(kChunk);
  qint64 total = 0;
  crc = 0;
  for (qint64 n; (n = stream.Read(out.data(), kChunk)) > 0;) {
    crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(n));
    total += n;
  }
  return total;
}

inline qint64 InflateZlib(const QByteArray& compressed, std::uint32_t& crc) {
  z_stream z{};
  inflateInit2(&z, kWindowBits);
  std::vector<Bytef> in(kChunk);
  std::vector<Bytef> out(kChunk);
  qint64 total = 0;
  qint64 at = 0;
  crc = 0;
  int code = Z_OK;
  while (code != Z_STREAM_END) {
    // Refilled only once used up, since one input chunk can expand into many output buffers.
    if (z.avail_in == 0) {
      // Copied into an input buffer, as the stream reads its source.
      const qint64 n = std::min(kChunk, compressed.size() - at);
      if (n <= 0) break;
      std::memcpy(in.data(), compressed.constData() + at, static_cast<std::size_t>(n));
      at += n;
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(n);
    }
    z.next_out = out.data();
    z.avail_out = kChunk;
    code = inflate(&z, Z_NO_FLUSH);
    // Z_BUF_ERROR only says that this call could make no progress, so the loop goes on; other
    // negative codes end it without counting that call's output.
    if (code < 0 && code != Z_BUF_ERROR) break;
    const uInt n = kChunk - z.avail_out;
    crc = crc32(crc, out.data(), n);
    total += n;
  }
  inflateEnd(&z);
  return total;
}

// Prints "ratio deflate" and "ratio inflate"; returns 0, or 1 when a round trip fails.
inline int Run() {
  using sv::bench::BestOf;
  using sv::bench::PrintRatio;
  const QByteArray data = MixedData(kDataSize);
  const std::uint32_t dataCrc = crc32(0, reinterpret_cast<const Bytef*>(data.constData()), data.size());

  QByteArray ours;
  QByteArray theirs;
  const double deflateOurs = BestOf([&] { ours = DeflateOurs(data); });
  const double deflateZlib = BestOf([&] { theirs = DeflateZlib(data); });
  std::printf("deflate: %lld bytes -> %lld (ours), %lld (zlib)\n", static_cast<long long>(data.size()),
              static_cast<long long>(ours.size()), static_cast<long long>(theirs.size()));

  std::uint32_t crcOurs = 0;
  std::uint32_t crcZlib = 0;
  qint64 sizeOurs = 0;
  qint64 sizeZlib = 0;
  // Both sides compute the CRC inside the timed work, so its cost is part of both figures.
  const double inflateOurs = BestOf([&] { sizeOurs = InflateOurs(theirs, crcOurs); });
  const double inflateZlib = BestOf([&] { sizeZlib = InflateZlib(theirs, crcZlib); });
  // The streams' own deflate output must inflate to the data as well.
  std::uint32_t crcCross = 0;
  const qint64 sizeCross = InflateZlib(ours, crcCross);
  if (sizeOurs != data.size() || sizeZlib != data.size() || sizeCross != data.size() || crcOurs != dataCrc ||
      crcZlib != dataCrc || crcCross != dataCrc) {
    std::fprintf(stderr, "round trip failed\n");
    return 1;
  }
  PrintRatio("deflate", deflateOurs, deflateZlib);
  PrintRatio("inflate", inflateOurs, inflateZlib);
  return 0;
}

} // namespace sv::bench::zstreams
