/*
 * Encrypts single 16-byte blocks with AES and XORs data with an AES counter key stream, each in a
 * portable table-driven version and one using the processor's AES instructions. The tables are
 * computed at compile time from field arithmetic. AesSetEncryptKey has to fill the context first:
 * it stores the key schedule twice, as words for the portable code and as bytes for the
 * accelerated code. AesEncryptBlock and AesCtrXorBlocks then pick a version at run time through
 * HaveAesInstructions, and both versions give the same result.
 */
#include "foundation/Aes.h"

#include <QtEndian>

#include <immintrin.h>

#include <array>
#include <cstring>

namespace sv {

namespace {

// Multiplication in GF(2^8) with the AES polynomial x^8 + x^4 + x^3 + x + 1.
constexpr std::uint8_t GfMul(std::uint8_t a, std::uint8_t b) {
  // Adds (XORs) a doubled copy of a for each set bit of b. For 0x80 times 2, bit 0 is clear, a
  // becomes 0x1B, and the next bit adds it: the product is 0x1B.
  std::uint8_t product = 0;
  while (b != 0) {
    if (b & 1) product ^= a;
    // The cast drops the bit shifted out of the byte; 0x1B is the polynomial without x^8 and folds
    // that bit back in.
    a = static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
    b >>= 1;
  }
  return product;
}

constexpr std::uint8_t RotateLeft8(std::uint8_t x, int n) {
  return static_cast<std::uint8_t>((x << n) | (x >> (8 - n)));
}

// The S-box: the multiplicative inverse (x^254) followed by the affine transformation.
constexpr std::array<std::uint8_t, 256> MakeSbox() {
  std::array<std::uint8_t, 256> sbox{};
  for (int x = 0; x < 256; ++x) {
    // Zero has no inverse and keeps 0, so its entry is 0x63.
    std::uint8_t inverse = 0;
    if (x != 0) {
      std::uint8_t power = static_cast<std::uint8_t>(x);
      inverse = 1;
      for (int bit = 0; bit < 8; ++bit) { // 254 = 0b11111110
        // Square and multiply: power runs through x, x^2, x^4 up to x^128, and all but the first
        // are multiplied in, since 2 + 4 + ... + 128 = 254.
        if ((254 >> bit) & 1) inverse = GfMul(inverse, power);
        power = GfMul(power, power);
      }
    }
    // For x = 1 the inverse is 1, the rotations give 0x1F, and 0x1F ^ 0x63 = 0x7C.
    sbox[x] = inverse ^ RotateLeft8(inverse, 1) ^ RotateLeft8(inverse, 2) ^ RotateLeft8(inverse, 3) ^
              RotateLeft8(inverse, 4) ^ 0x63;
  }
  return sbox;
}

constexpr std::array<std::uint8_t, 256> kSbox = MakeSbox();

// n must be 1 to 31, as a shift by 32 is undefined; MakeTable therefore handles rotation 0 itself.
constexpr std::uint32_t RotateRight32(std::uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

// Round tables: entry x of table k is the MixColumns column of S(x) placed in row k, rotated accordingly.
constexpr std::array<std::uint32_t, 256> MakeTable(int rotation) {
  std::array<std::uint32_t, 256> table{};
  for (int x = 0; x < 256; ++x) {
    const std::uint8_t s = kSbox[x];
    // Row 0 is the top byte. For x = 0, s is 0x63, so the column is 0xC66363A5 and the table
    // rotated by 8 holds 0xA5C66363.
    const std::uint32_t column = (std::uint32_t{GfMul(s, 2)} << 24) | (std::uint32_t{s} << 16) |
                                 (std::uint32_t{s} << 8) | std::uint32_t{GfMul(s, 3)};
    table[x] = rotation == 0 ? column : RotateRight32(column, rotation);
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kTe0 = MakeTable(0);
constexpr std::array<std::uint32_t, 256> kTe1 = MakeTable(8);
constexpr std::array<std::uint32_t, 256> kTe2 = MakeTable(16);
constexpr std::array<std::uint32_t, 256> kTe3 = MakeTable(24);

inline std::uint32_t SubWord(std::uint32_t w) {
  return (std::uint32_t{kSbox[w >> 24]} << 24) | (std::uint32_t{kSbox[(w >> 16) & 0xFF]} << 16) |
         (std::uint32_t{kSbox[(w >> 8) & 0xFF]} << 8) | kSbox[w & 0xFF];
}

bool DetectAesInstructions() {
  __builtin_cpu_init();
  // Both features are required because the accelerated functions are compiled for both.
  return __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
}

} // namespace

bool HaveAesInstructions() {
  // Detection runs once, on the first call; initialization of a local static is thread-safe.
  static const bool have = DetectAesInstructions();
  return have;
}

int AesSetEncryptKey(const std::uint8_t* key, unsigned length, TAesContext& context) {
  // The length may be given in bits or bytes: 128 and 16 mean the same key size. Any other length
  // sets Rounds to 0 and returns -1, leaving the schedule untouched.
  if (length == 128 || length == 192 || length == 256) length /= 8;
  if (length != 16 && length != 24 && length != 32) {
    context.Rounds = 0;
    return -1;
  }
  const unsigned keyWords = length / 4;
  // Keys of 4, 6 or 8 words give 10, 12 or 14 rounds, hence 44, 52 or 60 schedule words: one
  // 4-word round key more than there are rounds.
  context.Rounds = keyWords + 6;
  const unsigned totalWords = 4 * (context.Rounds + 1);
  std::uint32_t* w = context.Words;
  for (unsigned i = 0; i < keyWords; ++i)
    w[i] = qFromBigEndian<std::uint32_t>(key + 4 * i);
  std::uint32_t roundConstant = 0x01;
  for (unsigned i = keyWords; i < totalWords; ++i) {
    std::uint32_t temp = w[i - 1];
    if (i % keyWords == 0) {
      // Rotates the word left by one byte before substitution; the round constant affects only the
      // top byte.
      temp = SubWord((temp << 8) | (temp >> 24)) ^ (roundConstant << 24);
      // Doubling has to be done in the field: after 0x80 come 0x1B and 0x36, which a 16-byte key
      // reaches.
      roundConstant = GfMul(static_cast<std::uint8_t>(roundConstant), 2);
    } else if (keyWords > 6 && i % keyWords == 4) {
      // Only 32-byte keys get this extra substitution, halfway through each group of eight words.
      temp = SubWord(temp);
    }
    w[i] = w[i - keyWords] ^ temp;
  }
  // Big-endian output restores the byte order of the key, as the AES instructions expect.
  for (unsigned i = 0; i < totalWords; ++i)
    qToBigEndian<std::uint32_t>(w[i], context.Bytes + 4 * i);
  return 0;
}

void AesEncryptBlockPortable(const std::uint8_t* in, std::uint8_t* out, const TAesContext& context) {
  const std::uint32_t* rk = context.Words;
  std::uint32_t s0 = qFromBigEndian<std::uint32_t>(in) ^ rk[0];
  std::uint32_t s1 = qFromBigEndian<std::uint32_t>(in + 4) ^ rk[1];
  std::uint32_t s2 = qFromBigEndian<std::uint32_t>(in + 8) ^ rk[2];
  std::uint32_t s3 = qFromBigEndian<std::uint32_t>(in + 12) ^ rk[3];
  for (std::uint32_t round = 1; round < context.Rounds; ++round) {
    rk += 4;
    // Taking each row from the next column over performs ShiftRows, while the tables cover the
    // S-box and MixColumns. The results go to temporaries because all four columns need the old
    // state.
    const std::uint32_t t0 =
        kTe0[s0 >> 24] ^ kTe1[(s1 >> 16) & 0xFF] ^ kTe2[(s2 >> 8) & 0xFF] ^ kTe3[s3 & 0xFF] ^ rk[0];
    const std::uint32_t t1 =
        kTe0[s1 >> 24] ^ kTe1[(s2 >> 16) & 0xFF] ^ kTe2[(s3 >> 8) & 0xFF] ^ kTe3[s0 & 0xFF] ^ rk[1];
    const std::uint32_t t2 =
        kTe0[s2 >> 24] ^ kTe1[(s3 >> 16) & 0xFF] ^ kTe2[(s0 >> 8) & 0xFF] ^ kTe3[s1 & 0xFF] ^ rk[2];
    const std::uint32_t t3 =
        kTe0[s3 >> 24] ^ kTe1[(s0 >> 16) & 0xFF] ^ kTe2[(s1 >> 8) & 0xFF] ^ kTe3[s2 & 0xFF] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  // The last round has no MixColumns: S-box bytes only.
  const auto last = [](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return (std::uint32_t{kSbox[a >> 24]} << 24) | (std::uint32_t{kSbox[(b >> 16) & 0xFF]} << 16) |
           (std::uint32_t{kSbox[(c >> 8) & 0xFF]} << 8) | kSbox[d & 0xFF];
  };
  qToBigEndian<std::uint32_t>(last(s0, s1, s2, s3) ^ rk[0], out);
  qToBigEndian<std::uint32_t>(last(s1, s2, s3, s0) ^ rk[1], out + 4);
  qToBigEndian<std::uint32_t>(last(s2, s3, s0, s1) ^ rk[2], out + 8);
  qToBigEndian<std::uint32_t>(last(s3, s0, s1, s2) ^ rk[3], out + 12);
}

void AesCtrXorBlocksPortable(std::uint8_t* counter, std::uint8_t* data, std::size_t blocks,
                             const TAesContext& context) {
  // Only bytes 0-7 count, little-endian and wrapping at 2^64; bytes 8-15 stay as the caller set
  // them.
  std::uint64_t value = qFromLittleEndian<std::uint64_t>(counter);
  std::uint8_t block[kAesBlockSize];
  std::memcpy(block, counter, kAesBlockSize);
  std::uint8_t keyStream[kAesBlockSize];
  for (std::size_t b = 0; b < blocks; ++b, data += kAesBlockSize) {
    // The increment comes before encryption: three blocks from counter 5 use 6, 7 and 8, and 8 is
    // stored at the end, so the next call continues the stream.
    qToLittleEndian<std::uint64_t>(++value, block);
    AesEncryptBlockPortable(block, keyStream, context);
    for (int i = 0; i < kAesBlockSize; ++i)
      data[i] ^= keyStream[i];
  }
  qToLittleEndian<std::uint64_t>(value, counter);
}

// May be called only when HaveAesInstructions is true, otherwise the processor faults on an
// unknown instruction.
__attribute__((target("aes,sse4.1"))) void
AesEncryptBlockAccelerated(const std::uint8_t* in, std::uint8_t* out, const TAesContext& context) {
  const auto* rk = reinterpret_cast<const __m128i*>(context.Bytes);
  __m128i state = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), _mm_loadu_si128(rk));
  for (std::uint32_t round = 1; round < context.Rounds; ++round)
    state = _mm_aesenc_si128(state, _mm_loadu_si128(rk + round));
  state = _mm_aesenclast_si128(state, _mm_loadu_si128(rk + context.Rounds));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), state);
}

__attribute__((target("aes,sse4.1"))) void AesCtrXorBlocksAccelerated(std::uint8_t* counter,
                                                                      std::uint8_t* data, std::size_t blocks,
                                                                      const TAesContext& context) {
  const int rounds = static_cast<int>(context.Rounds);
  // Room for the largest schedule: 14 rounds plus the initial key.
  __m128i rk[15];
  for (int i = 0; i <= rounds; ++i)
    rk[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(context.Bytes) + i);
  // The counter is the low 64-bit lane of the block on this little-endian processor; a 64-bit lane addition
  // wraps within bytes 0-7 exactly as the format demands.
  __m128i ctr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counter));
  const __m128i one = _mm_set_epi64x(0, 1);
  constexpr int kLanes = 8; // blocks in flight, to hide the latency of the AES instructions
  while (blocks >= kLanes) {
    __m128i b[kLanes];
#pragma GCC unroll 8
    for (int j = 0; j < kLanes; ++j) {
      ctr = _mm_add_epi64(ctr, one);
      b[j] = _mm_xor_si128(ctr, rk[0]);
    }
    // All eight blocks pass one round before the next begins; they don't depend on each other, so
    // their instructions can overlap.
    for (int r = 1; r < rounds; ++r) {
#pragma GCC unroll 8
      for (int j = 0; j < kLanes; ++j)
        b[j] = _mm_aesenc_si128(b[j], rk[r]);
    }
#pragma GCC unroll 8
    for (int j = 0; j < kLanes; ++j) {
      auto* p = reinterpret_cast<__m128i*>(data) + j;
      _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), _mm_aesenclast_si128(b[j], rk[rounds])));
    }
    data += kLanes * kAesBlockSize;
    blocks -= kLanes;
  }
  // The remaining 0 to 7 blocks go singly: 19 blocks make two groups of eight and three here.
  for (; blocks > 0; --blocks, data += kAesBlockSize) {
    ctr = _mm_add_epi64(ctr, one);
    __m128i b = _mm_xor_si128(ctr, rk[0]);
    for (int r = 1; r < rounds; ++r)
      b = _mm_aesenc_si128(b, rk[r]);
    auto* p = reinterpret_cast<__m128i*>(data);
    _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), _mm_aesenclast_si128(b, rk[rounds])));
  }
  // The last counter used is written back, as in the portable version; the upper lane is unchanged
  // because zero was added to it.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(counter), ctr);
}

void AesEncryptBlock(const std::uint8_t* in, std::uint8_t* out, const TAesContext& context) {
  if (HaveAesInstructions())
    AesEncryptBlockAccelerated(in, out, context);
  else
    AesEncryptBlockPortable(in, out, context);
}

void AesCtrXorBlocks(std::uint8_t* counter, std::uint8_t* data, std::size_t blocks,
                     const TAesContext& context) {
  if (HaveAesInstructions())
    AesCtrXorBlocksAccelerated(counter, data, blocks, context);
  else
    AesCtrXorBlocksPortable(counter, data, blocks, context);
}

} // namespace sv
