#pragma once
// SHA-1 (FIPS 180), HMAC-SHA1 (RFC 2104) and PBKDF2 with HMAC-SHA1 (RFC 2898), over contexts the caller
// owns. Nothing here allocates or raises.
//
// The compression function has two implementations: a portable one and one with the processor's SHA
// instructions, chosen at run time when the processor has them. Both are declared so that tests can check
// each of them.

#include <cstddef>
#include <cstdint>

namespace sv {

inline constexpr int kSha1BlockSize = 64;
inline constexpr int kSha1DigestSize = 20;

struct TSha1Context {
  std::uint64_t Count = 0;                  // bytes hashed so far
  std::uint32_t Hash[5] = {};               // chaining words
  std::uint8_t Buffer[kSha1BlockSize] = {}; // the bytes of an incomplete block
};

void Sha1Begin(TSha1Context& context);
void Sha1Data(const void* data, std::size_t length, TSha1Context& context);
// Writes the 20-byte digest; the context must be begun anew before further use.
void Sha1End(std::uint8_t* digest, TSha1Context& context);
// One-shot form.
void Sha1(const void* data, std::size_t length, std::uint8_t* digest);

// The compression function over one 64-byte block (message words read big-endian), and over several.
void Sha1Compress(std::uint32_t* hash, const std::uint8_t* block);
void Sha1CompressBlocks(std::uint32_t* hash, const std::uint8_t* blocks, std::size_t count);

// True when the processor has the SHA instructions (and SSE4.1); checked once.
bool HaveShaInstructions();
void Sha1CompressBlocksPortable(std::uint32_t* hash, const std::uint8_t* blocks, std::size_t count);
// Only when HaveShaInstructions() is true.
void Sha1CompressBlocksAccelerated(std::uint32_t* hash, const std::uint8_t* blocks, std::size_t count);

// HMAC-SHA1. The key may be entered in pieces by HmacSha1Key until the first data arrive; after that
// `KeyLength` holds kHmacInData.
inline constexpr std::uint32_t kHmacInData = 0xFFFFFFFF;

struct THmacSha1Context {
  std::uint8_t Key[kSha1BlockSize] = {};
  TSha1Context Sha;
  std::uint32_t KeyLength = 0;
};

void HmacSha1Begin(THmacSha1Context& context);
// Returns 0, or -1 when data has already been entered (the key is complete then).
int HmacSha1Key(const void* key, std::size_t length, THmacSha1Context& context);
void HmacSha1Data(const void* data, std::size_t length, THmacSha1Context& context);
// Writes the first `macLength` bytes (at most 20) of the code.
void HmacSha1End(std::uint8_t* mac, std::size_t macLength, THmacSha1Context& context);
void HmacSha1(const void* key, std::size_t keyLength, const void* data, std::size_t dataLength,
              std::uint8_t* mac, std::size_t macLength);

// PBKDF2-HMAC-SHA1: `keyLength` bytes derived from password and salt with `iterations` rounds.
void DeriveKeyPbkdf2(const void* password, std::size_t passwordLength, const void* salt,
                     std::size_t saltLength, unsigned iterations, std::uint8_t* key, std::size_t keyLength);

} // namespace sv
