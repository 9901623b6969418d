#pragma once
// AES block encryption (FIPS-197) for 128-, 192- and 256-bit keys, and the counter mode of the WinZip AES
// entry format. Only the encryption direction exists: counter mode decrypts with it.
//
// Two implementations stand behind the same calls: a portable table-driven one, and one with the processor's
// AES instructions, chosen at run time when the processor has them. Both are declared below so that tests
// can run each of them against the other and against reference vectors.

#include <cstddef>
#include <cstdint>

namespace sv {

inline constexpr int kAesBlockSize = 16;

// The expanded encryption key. Callers own it; it holds key material and is wiped by its owner.
struct TAesContext {
  std::uint32_t Words[60];             // round keys as big-endian words, for the table-driven code
  alignas(16) std::uint8_t Bytes[240]; // the same round keys in byte order, for the AES instructions
  std::uint32_t Rounds = 0;            // 10, 12 or 14; 0 before a key is set
};

// Sets up the key schedule. `length` is 16, 24 or 32 bytes (or 128, 192, 256 bits). Returns 0, or -1 for
// any other length (the context then holds no key).
int AesSetEncryptKey(const std::uint8_t* key, unsigned length, TAesContext& context);

// Encrypts one 16-byte block; `in` and `out` may be the same.
void AesEncryptBlock(const std::uint8_t* in, std::uint8_t* out, const TAesContext& context);

// Counter mode as the WinZip AES format has it: for each of `blocks` 16-byte blocks of `data`, adds 1 to the
// little-endian 64-bit number in bytes 0-7 of `counter` (bytes 8-15 never change), encrypts the counter block
// and XORs the result into the data block. `counter` holds the last value used afterwards.
void AesCtrXorBlocks(std::uint8_t* counter, std::uint8_t* data, std::size_t blocks,
                     const TAesContext& context);

// True when the processor has the AES instructions (and SSE4.1); checked once.
bool HaveAesInstructions();

// The two implementations behind the calls above. The accelerated ones may only be called when
// HaveAesInstructions() is true.
void AesEncryptBlockPortable(const std::uint8_t* in, std::uint8_t* out, const TAesContext& context);
void AesCtrXorBlocksPortable(std::uint8_t* counter, std::uint8_t* data, std::size_t blocks,
                             const TAesContext& context);
void AesEncryptBlockAccelerated(const std::uint8_t* in, std::uint8_t* out, const TAesContext& context);
void AesCtrXorBlocksAccelerated(std::uint8_t* counter, std::uint8_t* data, std::size_t blocks,
                                const TAesContext& context);

} // namespace sv
