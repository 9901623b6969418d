/*
 * Encrypts or decrypts the data of one entry while authenticating its ciphertext, and separately
 * produces random bytes from an entropy pool. InitFileCrypt must succeed first: it loads the AES
 * and HMAC keys into the TFCryptContext, which EncryptData or DecryptData then advances piece by
 * piece until FinishFileCrypt takes the authentication code. The generator keeps its own state in
 * a TPrngContext, which PrngInit fills, PrngRandom hands out and refreshes, and PrngEnd wipes.
 */
#include "foundation/FileCrypt.h"

#include "platform/SystemRandom.h"

#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cstring>

#include <string.h> // explicit_bzero

namespace sv {

namespace {

// Encrypting and authenticating run over pieces of this size in turn, so that each piece is still in the
// cache when the second pass reads it.
constexpr std::size_t kPassSize = 16 * 1024;

// Adds one to bytes 0-7 as a little-endian number: the carry moves on only while a byte wraps to
// zero, so FF 00 becomes 00 01.
void IncrementCounter(std::uint8_t* counter) {
  for (int i = 0; i < 8 && ++counter[i] == 0; ++i) {
  }
}

// The counter-mode transform; the key-stream position carries over between calls.
void CtrTransform(std::uint8_t* data, std::size_t length, TFCryptContext& context) {
  // With 40 bytes and a fresh context, EncrPos is 16 and no key stream is left over: two whole
  // blocks go through AesCtrXorBlocks, the last 8 bytes use a new EncrBuffer, and EncrPos ends at
  // 8, where the next call continues.
  std::size_t done = 0;
  unsigned position = context.EncrPos;
  while (done < length && position < kAesBlockSize)
    data[done++] ^= context.EncrBuffer[position++];
  if (done < length) {
    const std::size_t blocks = (length - done) / kAesBlockSize;
    AesCtrXorBlocks(context.Nonce, data + done, blocks, context.Aes);
    done += blocks * kAesBlockSize;
    if (done < length) {
      // The counter is raised before it is encrypted, so Nonce holds the last counter used; this
      // relies on AesCtrXorBlocks leaving it that way too.
      IncrementCounter(context.Nonce);
      AesEncryptBlock(context.Nonce, context.EncrBuffer, context.Aes);
      position = 0;
      while (done < length)
        data[done++] ^= context.EncrBuffer[position++];
    }
  }
  context.EncrPos = position;
}

// Mixes a pool: each 20-byte slice becomes the SHA-1 compression of the 64 bytes from the slice on (wrapping
// round), chained from the 20 bytes before the slice.
void PrngMix(std::uint8_t* buffer) {
  for (int i = 0; i < kPrngPoolLength; i += kSha1DigestSize) {
    // Slices are replaced in place, so each later slice chains from one already mixed, while the
    // first takes the still unmixed last 20 bytes.
    const std::uint8_t* before = buffer + (i != 0 ? i : kPrngPoolLength) - kSha1DigestSize;
    std::uint32_t hash[5];
    for (int w = 0; w < 5; ++w)
      hash[w] = qFromBigEndian<std::uint32_t>(before + 4 * w);
    std::uint8_t block[kSha1BlockSize];
    const int left = kPrngPoolLength - i;
    std::memcpy(block, buffer + i, std::min(left, kSha1BlockSize));
    // From offset 200 on, fewer than 64 bytes remain: at 240 there are 20, and the other 44 come
    // from the start of the buffer.
    if (left < kSha1BlockSize) std::memcpy(block + left, buffer, kSha1BlockSize - left);
    Sha1Compress(hash, block);
    for (int w = 0; w < 5; ++w)
      qToBigEndian<std::uint32_t>(hash[w], buffer + i + 4 * w);
    WipeBytes(block, sizeof block);
    WipeBytes(hash, sizeof hash);
  }
}

// Output becomes the mixed old pool; Pool becomes new entropy combined with the complement of the
// old pool, then mixed. The copy has to come first because the entropy overwrites Pool.
void PrngUpdatePool(TPrngContext& context) {
  std::memcpy(context.Output, context.Pool, kPrngPoolLength);
  int filled = 0;
  while (filled < kPrngPoolLength) {
    const int n = context.Entropy(context.Pool + filled, static_cast<unsigned>(kPrngPoolLength - filled));
    if (n <= 0) break; // an entropy source that gives nothing must not hang the generator
    filled += std::min(n, kPrngPoolLength - filled);
  }
  for (int i = 0; i < kPrngPoolLength; ++i)
    context.Pool[i] ^= static_cast<std::uint8_t>(~context.Output[i]);
  PrngMix(context.Pool);
  PrngMix(context.Output);
}

} // namespace

void WipeBytes(void* data, std::size_t length) {
  if (length > 0) explicit_bzero(data, length);
}

// Both checks come before anything is written, so a refused call leaves verifier and context as
// they were.
int InitFileCrypt(int mode, const std::uint8_t* password, std::size_t passwordLength,
                  const std::uint8_t* salt, std::uint8_t* verifier, TFCryptContext& context) {
  if (passwordLength > kMaxPasswordLength) return kPasswordTooLong;
  if (mode < 1 || mode > 3) return kBadKeyMode;
  const int keyLength = KeyLength(mode);
  // Sized for the longest mode: 32 + 32 + 2 = 66 bytes, of which mode 1 uses 16 + 16 + 2 = 34.
  std::uint8_t derived[2 * KeyLength(3) + kPasswordVerifierLength];
  DeriveKeyPbkdf2(password, passwordLength, salt, static_cast<std::size_t>(SaltLength(mode)),
                  kPbkdf2Iterations, derived,
                  static_cast<std::size_t>(2 * keyLength + kPasswordVerifierLength));
  std::memset(context.Nonce, 0, sizeof context.Nonce);
  // Marks the key stream as used up, so the first data byte makes the transform produce a new
  // block.
  context.EncrPos = kAesBlockSize;
  context.PwdLen = static_cast<unsigned>(passwordLength);
  context.Mode = mode;
  AesSetEncryptKey(derived, static_cast<unsigned>(keyLength), context.Aes);
  HmacSha1Begin(context.Auth);
  HmacSha1Key(derived + keyLength, static_cast<std::size_t>(keyLength), context.Auth);
  std::memcpy(verifier, derived + 2 * keyLength, kPasswordVerifierLength);
  WipeBytes(derived, sizeof derived);
  return kFileCryptOk;
}

void EncryptData(std::uint8_t* data, std::size_t length, TFCryptContext& context) {
  for (std::size_t done = 0; done < length; done += kPassSize) {
    const std::size_t n = std::min(kPassSize, length - done);
    CtrTransform(data + done, n, context);
    HmacSha1Data(data + done, n, context.Auth);
  }
}

void DecryptData(std::uint8_t* data, std::size_t length, TFCryptContext& context) {
  for (std::size_t done = 0; done < length; done += kPassSize) {
    const std::size_t n = std::min(kPassSize, length - done);
    // Must come before the transform, which overwrites the ciphertext that the code covers.
    HmacSha1Data(data + done, n, context.Auth);
    CtrTransform(data + done, n, context);
  }
}

int FinishFileCrypt(std::uint8_t* mac, TFCryptContext& context) {
  HmacSha1End(mac, kMacLength, context.Auth);
  return kMacLength;
}

void PrngInit(TEntropyFunction entropy, TPrngContext& context) {
  // Wiping also clears Entropy, so the function can only be stored afterwards.
  PrngEnd(context);
  context.Entropy = entropy;
  PrngUpdatePool(context);
  for (int i = 0; i < 20; ++i)
    PrngMix(context.Pool);
  // The first refresh made Output from the zeroed pool; only this one makes it from a pool that
  // has taken in entropy.
  PrngUpdatePool(context);
  context.Position = 0;
}

// Needs PrngInit first, because a refresh calls context.Entropy. From Position 0, a request for
// 300 bytes copies 260, refreshes, copies 40 and leaves Position at 40.
void PrngRandom(std::uint8_t* data, std::size_t length, TPrngContext& context) {
  std::size_t position = context.Position;
  while (length > 0) {
    const std::size_t n = std::min<std::size_t>(length, kPrngPoolLength - position);
    std::memcpy(data, context.Output + position, n);
    data += n;
    position += n;
    length -= n;
    // Refreshing as soon as Output is used up keeps Position below 260 between calls, so each
    // round copies at least one byte.
    if (position == kPrngPoolLength) {
      PrngUpdatePool(context);
      position = 0;
    }
  }
  context.Position = static_cast<std::uint32_t>(position);
}

void PrngEnd(TPrngContext& context) {
  WipeBytes(&context, sizeof context);
}

int GatherEntropy(std::uint8_t* buffer, unsigned length) {
  if (GetSystemRandom(buffer, length)) return static_cast<int>(length);
  // Only a kernel without the random generator call (older than 3.17) gets here: one clock reading per
  // call then, and the generator asks again until its pool is full.
  const auto now =
      static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
  const unsigned n = std::min(length, 8u);
  for (unsigned i = 0; i < n; ++i)
    buffer[i] = static_cast<std::uint8_t>(now >> (8 * i));
  return static_cast<int>(n);
}

} // namespace sv
