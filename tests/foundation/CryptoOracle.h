/*
 * Rebuilds a WinZip AES entry from OpenSSL primitives so that a test can compare it byte for byte.
 * PBKDF2 stretches password and salt into a cipher key, an authentication key and a verifier;
 * counter mode encrypts the plaintext, and HMAC-SHA1 then runs over the ciphertext. The functions
 * keep no state between calls, so equal arguments give equal results.
 */
#pragma once
// Independent computations of the crypto results with OpenSSL, for comparison in tests.

#include <QByteArray>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <random>

namespace sv::test {

inline const std::uint8_t* Bytes(const QByteArray& data) {
  return reinterpret_cast<const std::uint8_t*>(data.constData());
}

inline std::uint8_t* Bytes(QByteArray& data) {
  return reinterpret_cast<std::uint8_t*>(data.data());
}

// Draws one generator step per byte, so a fixed seed reproduces the same data.
inline QByteArray RandomBytes(std::mt19937& random, qsizetype length) {
  QByteArray data(length, Qt::Uninitialized);
  for (auto& c : data)
    c = static_cast<char>(random() & 0xFF);
  return data;
}

// AES in ECB mode over whole blocks.
inline QByteArray OracleAesEcb(const QByteArray& key, const QByteArray& blocks) {
  // Any key size other than 16 or 24 selects AES-256, which reads 32 key bytes.
  const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_ecb()
                             : key.size() == 24 ? EVP_aes_192_ecb()
                                                : EVP_aes_256_ecb();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, cipher, nullptr, Bytes(key), nullptr);
  // Without padding, whole blocks come out of the update call in full, so no final call is needed
  // and n equals the input size.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  QByteArray out(blocks.size() + 16, '\0');
  int n = 0;
  EVP_EncryptUpdate(ctx, Bytes(out), &n, Bytes(blocks), static_cast<int>(blocks.size()));
  EVP_CIPHER_CTX_free(ctx);
  out.resize(n);
  return out;
}

// The WinZip AES counter mode: ECB over counter blocks built with a little-endian counter in bytes 0-7,
// starting after `start`, with `high` as bytes 8-15.
inline QByteArray OracleCtr(const QByteArray& key, const QByteArray& data, std::uint64_t start = 0,
                            const QByteArray& high = QByteArray(8, '\0')) {
  QByteArray counters;
  std::uint64_t value = start;
  for (qsizetype done = 0; done < data.size(); done += 16) {
    // Counting up before use makes the first block carry 1 when start is 0.
    ++value;
    for (int i = 0; i < 8; ++i)
      counters.append(static_cast<char>(value >> (8 * i)));
    counters.append(high);
  }
  const QByteArray stream = OracleAesEcb(key, counters);
  QByteArray out = data;
  // The stream is rounded up to whole blocks: 20 data bytes get 32 stream bytes, and the last 12
  // go unused.
  for (qsizetype i = 0; i < out.size(); ++i)
    out[i] = static_cast<char>(out[i] ^ stream[i]);
  return out;
}

inline QByteArray OracleHmacSha1(const QByteArray& key, const QByteArray& data) {
  unsigned char mac[20];
  unsigned length = 0;
  HMAC(EVP_sha1(), key.constData(), static_cast<int>(key.size()), Bytes(data),
       static_cast<size_t>(data.size()), mac, &length);
  return QByteArray(reinterpret_cast<const char*>(mac), static_cast<qsizetype>(length));
}

inline QByteArray OraclePbkdf2(const QByteArray& password, const QByteArray& salt, int iterations,
                               int length) {
  QByteArray out(length, '\0');
  PKCS5_PBKDF2_HMAC_SHA1(password.constData(), static_cast<int>(password.size()), Bytes(salt),
                         static_cast<int>(salt.size()), iterations, length, Bytes(out));
  return out;
}

// One whole WinZip AES entry for a given salt: salt, verifier, ciphertext, 10-byte code.
inline QByteArray OracleEntry(int mode, const QByteArray& password, const QByteArray& salt,
                              const QByteArray& plain) {
  // Modes 1, 2 and 3 give key lengths of 16, 24 and 32 bytes.
  const int k = 8 * mode + 8;
  // For mode 3 this derives 66 bytes: 0-31 encrypt, 32-63 authenticate, 64-65 are the verifier.
  const QByteArray derived = OraclePbkdf2(password, salt, 1000, 2 * k + 2);
  const QByteArray cipher = OracleCtr(derived.left(k), plain);
  return salt + derived.right(2) + cipher + OracleHmacSha1(derived.mid(k, k), cipher).left(10);
}

} // namespace sv::test
