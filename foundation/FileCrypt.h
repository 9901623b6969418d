#pragma once
// The key set-up and data transform of one WinZip AES entry, and the random generator that supplies salts.
//
// An entry key is derived with PBKDF2-HMAC-SHA1 (1000 iterations) from the password and a salt: first the
// AES key, then the HMAC-SHA1 key of the same length, then a 2-byte password verifier. The data is encrypted
// with AES in counter mode (little-endian counter in bytes 0-7, starting at 1) and authenticated with
// HMAC-SHA1 over the ciphertext, of which the first 10 bytes are stored.

#include "foundation/Aes.h"
#include "foundation/Sha1.h"

#include <cstddef>
#include <cstdint>

namespace sv {

inline constexpr int kMaxPasswordLength = 128;
inline constexpr int kPasswordVerifierLength = 2;
inline constexpr int kMacLength = 10;
inline constexpr int kPbkdf2Iterations = 1000;

// Results of InitFileCrypt.
inline constexpr int kFileCryptOk = 0;
inline constexpr int kPasswordTooLong = -100;
inline constexpr int kBadKeyMode = -101;

// Key mode 1, 2 or 3: AES-128, AES-192, AES-256.
constexpr int KeyLength(int mode) {
  return 8 * mode + 8;
}
constexpr int SaltLength(int mode) {
  return 4 * mode + 4;
}

// The state of one entry.
struct TFCryptContext {
  std::uint8_t Nonce[kAesBlockSize] = {};      // the counter block
  std::uint8_t EncrBuffer[kAesBlockSize] = {}; // key stream of the current block
  TAesContext Aes;
  THmacSha1Context Auth;
  unsigned EncrPos = kAesBlockSize; // position in EncrBuffer; 16 = used up
  unsigned PwdLen = 0;
  int Mode = 0;
};

// Sets up an entry from key mode, password and salt (SaltLength(mode) bytes) and gives the 2-byte password
// verifier. Returns kFileCryptOk, kPasswordTooLong (over 128 bytes) or kBadKeyMode (not 1 to 3).
int InitFileCrypt(int mode, const std::uint8_t* password, std::size_t passwordLength,
                  const std::uint8_t* salt, std::uint8_t* verifier, TFCryptContext& context);
// Encrypts in place, then enters the ciphertext into the authentication code. Pieces of any size may follow
// each other.
void EncryptData(std::uint8_t* data, std::size_t length, TFCryptContext& context);
// Enters the ciphertext into the authentication code, then decrypts it in place.
void DecryptData(std::uint8_t* data, std::size_t length, TFCryptContext& context);
// Writes the 10-byte authentication code and returns its length.
int FinishFileCrypt(std::uint8_t* mac, TFCryptContext& context);

// The random generator: a pool refreshed from an entropy function and mixed with the SHA-1 compression
// function.
inline constexpr int kPrngPoolLength = 260; // 256 rounded up to a multiple of the SHA-1 digest size

// Fills up to `length` bytes with entropy and returns how many it filled.
using TEntropyFunction = int (*)(std::uint8_t* buffer, unsigned length);

struct TPrngContext {
  std::uint8_t Pool[kPrngPoolLength] = {};
  std::uint8_t Output[kPrngPoolLength] = {};
  std::uint32_t Position = 0;
  TEntropyFunction Entropy = nullptr;
};

void PrngInit(TEntropyFunction entropy, TPrngContext& context);
void PrngRandom(std::uint8_t* data, std::size_t length, TPrngContext& context);
// Overwrites the whole context with zeros.
void PrngEnd(TPrngContext& context);

// The entropy the suite gives its generators: bytes of the kernel's random generator.
int GatherEntropy(std::uint8_t* buffer, unsigned length);

// Overwrites secrets so that the compiler cannot drop the writes.
void WipeBytes(void* data, std::size_t length);

} // namespace sv
