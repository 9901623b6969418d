/*
 * Computes SHA-1 digests, HMAC codes and PBKDF2 keys, each layer built on the one before. Bytes go
 * from Sha1Data to Sha1CompressBlocks, which picks one of two routines that update the same five
 * chaining words. A context passes through begin, data and end in that order; an HMAC context
 * takes its key pieces before the data, and its KeyLength tells which phase it is in. The PBKDF2
 * loop works below the HMAC calls and restarts the compression from saved chaining words.
 */
#include "foundation/Sha1.h"

#include <QtEndian>

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include <string.h> // explicit_bzero

namespace sv {

namespace {

constexpr std::uint32_t kInitialHash[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

// n must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit value.
// The callers here use 1, 5 and 30.
inline std::uint32_t RotateLeft(std::uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

// SSE4.1 is tested as well because the accelerated routine takes E out of its vector with
// _mm_extract_epi32, which is not part of the SHA extension.
bool DetectShaInstructions() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1");
}

constexpr std::uint8_t kInnerPad = 0x36;
constexpr std::uint8_t kOuterPad = 0x5C;

// Turns the collected key into the inner padded key block and starts the inner hash.
void HmacSha1CompleteKey(THmacSha1Context& context) {
  // A key of exactly 64 bytes is used as it stands. A shorter one is already padded with zeros,
  // since HmacSha1Begin cleared the whole block.
  if (context.KeyLength > kSha1BlockSize) {
    // A key longer than a block is replaced by its digest; the hash of it ran while it was entered.
    std::uint8_t digest[kSha1DigestSize];
    Sha1End(digest, context.Sha);
    // The digest fills only 20 of the 64 bytes. Without this, key bytes stored before the key
    // outgrew the block would stay behind it and change the result.
    std::memset(context.Key, 0, sizeof context.Key);
    std::memcpy(context.Key, digest, kSha1DigestSize);
  }
  for (auto& byte : context.Key)
    byte ^= kInnerPad;
  // Sha may have been used to hash a long key, so it is restarted here; Sha1End above must have
  // taken the digest first.
  Sha1Begin(context.Sha);
  Sha1Data(context.Key, kSha1BlockSize, context.Sha);
  context.KeyLength = kHmacInData;
}

} // namespace

bool HaveShaInstructions() {
  // A static local is initialised once even when several threads arrive together, so later calls
  // only read the stored answer.
  static const bool have = DetectShaInstructions();
  return have;
}

void Sha1CompressBlocksPortable(std::uint32_t* hash, const std::uint8_t* blocks, std::size_t count) {
  for (; count > 0; --count, blocks += kSha1BlockSize) {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i)
      w[i] = qFromBigEndian<std::uint32_t>(blocks + 4 * i);
    // Each later word depends on four earlier ones, so the schedule has to be filled in ascending
    // order. Word 16, for example, comes from words 13, 8, 2 and 0.
    for (int i = 16; i < 80; ++i)
      w[i] = RotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = hash[0], b = hash[1], c = hash[2], d = hash[3], e = hash[4];
    // Five rounds at a time, renaming the working variables instead of moving them.
    const auto rounds = [&w](auto f, std::uint32_t k, int from, std::uint32_t& a, std::uint32_t& b,
                             std::uint32_t& c, std::uint32_t& d, std::uint32_t& e) {
      // Each round changes the role of the five variables by one place. After five rounds every
      // name has its first role again, so the next pass can use the same statements; the step of 5
      // must therefore stay.
      for (int i = from; i < from + 20; i += 5) {
        e += RotateLeft(a, 5) + f(b, c, d) + k + w[i];
        b = RotateLeft(b, 30);
        d += RotateLeft(e, 5) + f(a, b, c) + k + w[i + 1];
        a = RotateLeft(a, 30);
        c += RotateLeft(d, 5) + f(e, a, b) + k + w[i + 2];
        e = RotateLeft(e, 30);
        b += RotateLeft(c, 5) + f(d, e, a) + k + w[i + 3];
        d = RotateLeft(d, 30);
        a += RotateLeft(b, 5) + f(c, d, e) + k + w[i + 4];
        c = RotateLeft(c, 30);
      }
    };
    // Takes the bit of y where x has a 1 and the bit of z where x has a 0, without needing the
    // complement of x.
    const auto choose = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return z ^ (x & (y ^ z)); };
    const auto parity = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; };
    const auto majority = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
      return (x & y) | (z & (x | y));
    };
    rounds(choose, 0x5A827999, 0, a, b, c, d, e);
    rounds(parity, 0x6ED9EBA1, 20, a, b, c, d, e);
    rounds(majority, 0x8F1BBCDC, 40, a, b, c, d, e);
    rounds(parity, 0xCA62C1D6, 60, a, b, c, d, e);
    // The state from before the block is added to the result of the rounds, modulo 2^32, and
    // becomes the start of the next block.
    hash[0] += a;
    hash[1] += b;
    hash[2] += c;
    hash[3] += d;
    hash[4] += e;
  }
}

// Four rounds with the SHA instructions. Group g (0 to 19) uses message vector m[g % 4], whose schedule the
// earlier groups have completed; it also advances the schedule of the vectors that later groups use. The
// last groups compute a few schedule values that no round uses, which is harmless.
#define SV_SHA1_GROUP(g, eNext, eThis)                                                                       \
  eThis = _mm_sha1nexte_epu32(eThis, m[(g) % 4]);                                                            \
  eNext = abcd;                                                                                              \
  m[((g) + 1) % 4] = _mm_sha1msg2_epu32(m[((g) + 1) % 4], m[(g) % 4]);                                       \
  abcd = _mm_sha1rnds4_epu32(abcd, eThis, (g) / 5);                                                          \
  m[((g) + 3) % 4] = _mm_sha1msg1_epu32(m[((g) + 3) % 4], m[(g) % 4]);                                       \
  m[((g) + 2) % 4] = _mm_xor_si128(m[((g) + 2) % 4], m[(g) % 4]);

__attribute__((target("sha,sse4.1"))) void
Sha1CompressBlocksAccelerated(std::uint32_t* hash, const std::uint8_t* blocks, std::size_t count) {
  // Reverses all sixteen bytes of a vector. That turns the big-endian words into native ones and
  // also puts the first word in the highest lane, where the SHA instructions expect it.
  const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
  // Shuffle 0x1B reverses the four words, so that A lies in the highest lane. The same shuffle
  // restores memory order at the end.
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hash)), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(hash[4]), 0, 0, 0);
  for (; count > 0; --count, blocks += kSha1BlockSize) {
    const __m128i abcdSaved = abcd;
    // From the second block on, e0 holds the finished E of the previous block in its highest lane,
    // the same form as the value loaded from hash[4].
    const __m128i eSaved = e0;
    __m128i m[4];
    for (int i = 0; i < 4; ++i)
      m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks) + i), byteSwap);
    __m128i e1;
    // Groups 0 to 2 start the message schedule.
    e0 = _mm_add_epi32(e0, m[0]);
    // The state before a group is kept because the E of the next group is its A rotated by 30,
    // which sha1nexte works out. e0 and e1 take turns in this role.
    e1 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
    e1 = _mm_sha1nexte_epu32(e1, m[1]);
    e0 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e1, 0);
    m[0] = _mm_sha1msg1_epu32(m[0], m[1]);
    e0 = _mm_sha1nexte_epu32(e0, m[2]);
    e1 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
    m[1] = _mm_sha1msg1_epu32(m[1], m[2]);
    m[0] = _mm_xor_si128(m[0], m[2]);
    SV_SHA1_GROUP(3, e0, e1)
    SV_SHA1_GROUP(4, e1, e0)
    SV_SHA1_GROUP(5, e0, e1)
    SV_SHA1_GROUP(6, e1, e0)
    SV_SHA1_GROUP(7, e0, e1)
    SV_SHA1_GROUP(8, e1, e0)
    SV_SHA1_GROUP(9, e0, e1)
    SV_SHA1_GROUP(10, e1, e0)
    SV_SHA1_GROUP(11, e0, e1)
    SV_SHA1_GROUP(12, e1, e0)
    SV_SHA1_GROUP(13, e0, e1)
    SV_SHA1_GROUP(14, e1, e0)
    SV_SHA1_GROUP(15, e0, e1)
    SV_SHA1_GROUP(16, e1, e0)
    SV_SHA1_GROUP(17, e0, e1)
    SV_SHA1_GROUP(18, e1, e0)
    // Group 19 ends the rounds; e0 then carries the rotated A that the next E is formed from.
    e1 = _mm_sha1nexte_epu32(e1, m[3]);
    e0 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);
    // Adds the rotated A to the saved E, which is the final addition for the fifth word; the other
    // four are added in the next line.
    e0 = _mm_sha1nexte_epu32(e0, eSaved);
    abcd = _mm_add_epi32(abcd, abcdSaved);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(hash), _mm_shuffle_epi32(abcd, 0x1B));
  hash[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

#undef SV_SHA1_GROUP

void Sha1CompressBlocks(std::uint32_t* hash, const std::uint8_t* blocks, std::size_t count) {
  if (HaveShaInstructions())
    Sha1CompressBlocksAccelerated(hash, blocks, count);
  else
    Sha1CompressBlocksPortable(hash, blocks, count);
}

void Sha1Compress(std::uint32_t* hash, const std::uint8_t* block) {
  Sha1CompressBlocks(hash, block, 1);
}

void Sha1Begin(TSha1Context& context) {
  context.Count = 0;
  std::memcpy(context.Hash, kInitialHash, sizeof kInitialHash);
}

void Sha1Data(const void* data, std::size_t length, TSha1Context& context) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Between calls Buffer holds Count % 64 bytes and is never full. The value must be read before
  // Count grows.
  std::size_t filled = context.Count % kSha1BlockSize;
  context.Count += length;
  if (filled > 0 && length > 0) {
    // Tops up the partial block first. With 60 bytes buffered and 100 coming, 4 complete the
    // buffer, 64 are compressed straight from the input and 32 are kept for later.
    const std::size_t take = std::min<std::size_t>(length, kSha1BlockSize - filled);
    std::memcpy(context.Buffer + filled, bytes, take);
    bytes += take;
    length -= take;
    filled += take;
    if (filled < kSha1BlockSize) return;
    Sha1CompressBlocks(context.Hash, context.Buffer, 1);
  }
  const std::size_t blocks = length / kSha1BlockSize;
  if (blocks > 0) Sha1CompressBlocks(context.Hash, bytes, blocks);
  bytes += blocks * kSha1BlockSize;
  length -= blocks * kSha1BlockSize;
  if (length > 0) std::memcpy(context.Buffer, bytes, length);
}

void Sha1End(std::uint8_t* digest, TSha1Context& context) {
  // The length is taken before padding and counts message bits only; the padding below does not
  // touch Count.
  const std::uint64_t bits = context.Count * 8;
  std::size_t filled = context.Count % kSha1BlockSize;
  context.Buffer[filled++] = 0x80;
  // The last 8 bytes are reserved for the length. A 55-byte tail plus the 0x80 byte makes 56 and
  // still fits; a 56-byte tail makes 57, so the padding runs into a second block.
  if (filled > kSha1BlockSize - 8) {
    std::memset(context.Buffer + filled, 0, kSha1BlockSize - filled);
    Sha1CompressBlocks(context.Hash, context.Buffer, 1);
    filled = 0;
  }
  std::memset(context.Buffer + filled, 0, kSha1BlockSize - 8 - filled);
  qToBigEndian<std::uint32_t>(static_cast<std::uint32_t>(bits >> 32), context.Buffer + 56);
  qToBigEndian<std::uint32_t>(static_cast<std::uint32_t>(bits), context.Buffer + 60);
  Sha1CompressBlocks(context.Hash, context.Buffer, 1);
  for (int i = 0; i < 5; ++i)
    qToBigEndian<std::uint32_t>(context.Hash[i], digest + 4 * i);
}

void Sha1(const void* data, std::size_t length, std::uint8_t* digest) {
  TSha1Context context;
  Sha1Begin(context);
  Sha1Data(data, length, context);
  Sha1End(digest, context);
}

void HmacSha1Begin(THmacSha1Context& context) {
  // Sha is left alone here: it is begun when the key is completed, or earlier if the key outgrows
  // the block.
  std::memset(context.Key, 0, sizeof context.Key);
  context.KeyLength = 0;
}

int HmacSha1Key(const void* key, std::size_t length, THmacSha1Context& context) {
  if (context.KeyLength == kHmacInData) return -1;
  // Pieces of 40 and 30 bytes make 70, so the stored 40 are hashed first and then the 30. Later
  // pieces find KeyLength above 64 and only continue that hash.
  if (context.KeyLength + length > kSha1BlockSize) {
    // Too long for the key block: from here on the key is hashed as it comes.
    if (context.KeyLength <= kSha1BlockSize) {
      Sha1Begin(context.Sha);
      Sha1Data(context.Key, context.KeyLength, context.Sha);
    }
    Sha1Data(key, length, context.Sha);
  } else if (length > 0) { // an empty key may come as a null pointer
    std::memcpy(context.Key + context.KeyLength, key, length);
  }
  // The length stops at one below kHmacInData, so that a very long key cannot be mistaken for the
  // data phase. Above 64 its exact value no longer matters.
  context.KeyLength = static_cast<std::uint32_t>(
      std::min<std::size_t>(std::size_t{context.KeyLength} + length, kHmacInData - 1));
  return 0;
}

void HmacSha1Data(const void* data, std::size_t length, THmacSha1Context& context) {
  // Even a call with no bytes closes the key; DeriveKeyPbkdf2 relies on that.
  if (context.KeyLength != kHmacInData) HmacSha1CompleteKey(context);
  Sha1Data(data, length, context.Sha);
}

void HmacSha1End(std::uint8_t* mac, std::size_t macLength, THmacSha1Context& context) {
  if (context.KeyLength != kHmacInData) HmacSha1CompleteKey(context);
  std::uint8_t digest[kSha1DigestSize];
  Sha1End(digest, context.Sha);
  // Key still holds the inner padded key. XOR with both pads removes the inner one and applies the
  // outer, so the plain key need not be kept. Afterwards the context needs HmacSha1Begin before
  // another use.
  for (auto& byte : context.Key)
    byte ^= kInnerPad ^ kOuterPad;
  Sha1Begin(context.Sha);
  Sha1Data(context.Key, kSha1BlockSize, context.Sha);
  Sha1Data(digest, kSha1DigestSize, context.Sha);
  Sha1End(digest, context.Sha);
  std::memcpy(mac, digest, std::min<std::size_t>(macLength, kSha1DigestSize));
}

void HmacSha1(const void* key, std::size_t keyLength, const void* data, std::size_t dataLength,
              std::uint8_t* mac, std::size_t macLength) {
  THmacSha1Context context;
  HmacSha1Begin(context);
  HmacSha1Key(key, keyLength, context);
  HmacSha1Data(data, dataLength, context);
  HmacSha1End(mac, macLength, context);
}

void DeriveKeyPbkdf2(const void* password, std::size_t passwordLength, const void* salt,
                     std::size_t saltLength, unsigned iterations, std::uint8_t* key, std::size_t keyLength) {
  // The keyed context is prepared once. For the iterations after the first, the chaining words after the
  // inner and the outer key block are kept, so that each HMAC of a 20-byte value costs two compressions.
  THmacSha1Context keyed;
  HmacSha1Begin(keyed);
  HmacSha1Key(password, passwordLength, keyed);
  HmacSha1Data(nullptr, 0, keyed);
  std::uint32_t innerStart[5];
  // Exactly one block, the inner key block, has been hashed at this point, so Hash is a complete
  // intermediate state and Buffer is empty.
  std::memcpy(innerStart, keyed.Sha.Hash, sizeof innerStart);
  std::uint8_t outerKey[kSha1BlockSize];
  for (int i = 0; i < kSha1BlockSize; ++i)
    outerKey[i] = keyed.Key[i] ^ kInnerPad ^ kOuterPad;
  std::uint32_t outerStart[5];
  std::memcpy(outerStart, kInitialHash, sizeof outerStart);
  Sha1CompressBlocks(outerStart, outerKey, 1);

  // One padded block holds a 20-byte message after a 64-byte key block: 84 bytes = 672 bits.
  std::uint8_t block[kSha1BlockSize] = {};
  block[kSha1DigestSize] = 0x80;
  qToBigEndian<std::uint32_t>((kSha1BlockSize + kSha1DigestSize) * 8, block + 60);

  // Block numbers start at 1. A 50-byte key takes three blocks, giving 20, 20 and 10 bytes.
  for (std::uint32_t index = 1; keyLength > 0; ++index) {
    // Copying the keyed context saves processing the password again for each output block.
    THmacSha1Context context = keyed;
    std::uint8_t indexBytes[4];
    qToBigEndian<std::uint32_t>(index, indexBytes);
    HmacSha1Data(salt, saltLength, context);
    HmacSha1Data(indexBytes, 4, context);
    std::uint8_t u[kSha1DigestSize];
    HmacSha1End(u, kSha1DigestSize, context);
    std::uint8_t sum[kSha1DigestSize];
    std::memcpy(sum, u, kSha1DigestSize);
    std::memcpy(block, u, kSha1DigestSize);
    // The first value was made above, so this runs iterations - 1 times; 0 and 1 iterations give
    // the same key.
    for (unsigned round = 1; round < iterations; ++round) {
      std::uint32_t h[5];
      std::memcpy(h, innerStart, sizeof h);
      Sha1CompressBlocks(h, block, 1);
      // Only the first 20 bytes of block are replaced. The padding and the length behind them stay
      // valid for the outer hash and for each later round.
      for (int i = 0; i < 5; ++i)
        qToBigEndian<std::uint32_t>(h[i], block + 4 * i);
      std::memcpy(h, outerStart, sizeof h);
      Sha1CompressBlocks(h, block, 1);
      for (int i = 0; i < 5; ++i)
        qToBigEndian<std::uint32_t>(h[i], block + 4 * i);
      for (int i = 0; i < kSha1DigestSize; ++i)
        sum[i] ^= block[i];
    }
    const std::size_t take = std::min<std::size_t>(keyLength, kSha1DigestSize);
    std::memcpy(key, sum, take);
    key += take;
    keyLength -= take;
    // explicit_bzero is used because the compiler may drop a plain memset on memory that is not
    // read again.
    explicit_bzero(u, sizeof u);
    explicit_bzero(sum, sizeof sum);
  }
  explicit_bzero(&keyed, sizeof keyed);
  explicit_bzero(outerKey, sizeof outerKey);
  explicit_bzero(innerStart, sizeof innerStart);
  explicit_bzero(outerStart, sizeof outerStart);
  explicit_bzero(block, sizeof block);
}

} // namespace sv
