/*
 * Checks SHA-1 and the HMAC and PBKDF2 functions that use it, in two ways: published vectors fix
 * the absolute results, and random inputs are compared with OpenSSL at lengths around the 64-byte
 * block. A context is used in the order begin, data in any number of pieces, end; HMAC takes its
 * key between begin and the first data. The random generators have fixed seeds, so a failing input
 * comes back on the next run.
 */
#include "foundation/Sha1.h"

#include "tests/foundation/CryptoOracle.h"

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <cstring>

namespace sv {
namespace {

using test::Bytes;

// The returned array copies the bytes, which it must, as the digest buffer ends with this
// function.
QByteArray Digest(const QByteArray& data) {
  std::uint8_t digest[kSha1DigestSize];
  Sha1(data.constData(), static_cast<std::size_t>(data.size()), digest);
  return QByteArray(reinterpret_cast<const char*>(digest), kSha1DigestSize);
}

// The 56-byte message leaves no room for the padding byte and the 8-byte length in its block, so a
// second one is needed. The million bytes fill exactly 15625 blocks, and the padding takes one of
// its own.
TEST(Sha1, Fips180Vectors) {
  EXPECT_EQ(Digest("").toHex(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(Digest("abc").toHex(), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq").toHex(),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  EXPECT_EQ(Digest(QByteArray(1000000, 'a')).toHex(), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

// Lengths around the padding boundaries, fed in uneven pieces, against OpenSSL.
TEST(Sha1, PiecewiseDataMatchesOpenSsl) {
  std::mt19937 random(3);
  // With 9 bytes of padding at least, 55 is the longest message that fits one block and 119 the
  // longest for two; 56 and 120 each spill into another.
  for (int length : {1, 55, 56, 63, 64, 65, 119, 120, 128, 1000, 70000}) {
    const QByteArray data = test::RandomBytes(random, length);
    TSha1Context context;
    Sha1Begin(context);
    for (qsizetype done = 0; done < data.size();) {
      // A piece has 0 to 149 bytes, so some calls may pass nothing, some only part of a block and
      // some more than two blocks. An empty piece must leave the context as it was.
      const qsizetype n = std::min<qsizetype>(static_cast<qsizetype>(random() % 150), data.size() - done);
      Sha1Data(data.constData() + done, static_cast<std::size_t>(n), context);
      done += n;
    }
    std::uint8_t ours[kSha1DigestSize];
    Sha1End(ours, context);
    std::uint8_t reference[SHA_DIGEST_LENGTH];
    SHA1(Bytes(data), static_cast<size_t>(data.size()), reference);
    EXPECT_EQ(std::memcmp(ours, reference, kSha1DigestSize), 0) << length;
  }
}

// The padded one-block message "abc" through each compression function by itself, so that the portable code
// meets a published vector also on a processor where the dispatched calls take the SHA instructions.
TEST(Sha1, EachCompressionFunctionGivesTheOneBlockVector) {
  // Padding done by hand: the 0x80 byte follows the message, the initialiser sets the rest to
  // zero, and the big-endian length of 24 fits in the last byte.
  std::uint8_t block[kSha1BlockSize] = {'a', 'b', 'c', 0x80};
  block[63] = 24; // the message length in bits
  // The same digest as in the "abc" vector above, but as five native words, because the
  // compression functions work on words and not on output bytes.
  const std::uint32_t expected[5] = {0xa9993e36, 0x4706816a, 0xba3e2571, 0x7850c26c, 0x9cd0d89d};
  const std::uint32_t initial[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::uint32_t hash[5];
  std::memcpy(hash, initial, sizeof hash);
  Sha1CompressBlocksPortable(hash, block, 1);
  EXPECT_EQ(std::memcmp(hash, expected, sizeof hash), 0);
  // Placed after the portable check, which therefore runs on every processor.
  if (!HaveShaInstructions()) GTEST_SKIP() << "no SHA instructions here";
  // The first call has updated the chaining values in place, so they must be set back before the
  // second.
  std::memcpy(hash, initial, sizeof hash);
  Sha1CompressBlocksAccelerated(hash, block, 1);
  EXPECT_EQ(std::memcmp(hash, expected, sizeof hash), 0);
}

// Both implementations of the compression function agree from arbitrary chaining values.
TEST(Sha1, CompressionImplementationsAgree) {
  if (!HaveShaInstructions()) GTEST_SKIP() << "no SHA instructions here";
  std::mt19937 random(4);
  // More than one block per call also checks that the result of one block is carried into the
  // next.
  for (int blocks : {1, 2, 7}) {
    for (int round = 0; round < 20; ++round) {
      std::uint32_t portable[5];
      for (auto& word : portable)
        word = static_cast<std::uint32_t>(random());
      std::uint32_t accelerated[5];
      std::memcpy(accelerated, portable, sizeof portable);
      const QByteArray data = test::RandomBytes(random, 64 * blocks);
      Sha1CompressBlocksPortable(portable, Bytes(data), static_cast<std::size_t>(blocks));
      Sha1CompressBlocksAccelerated(accelerated, Bytes(data), static_cast<std::size_t>(blocks));
      EXPECT_EQ(std::memcmp(portable, accelerated, sizeof portable), 0);
    }
  }
}

// macLength must not exceed kSha1DigestSize, the size of the local buffer; a smaller value returns
// only the leading bytes of the code.
QByteArray Hmac(const QByteArray& key, const QByteArray& data, std::size_t macLength = kSha1DigestSize) {
  std::uint8_t mac[kSha1DigestSize];
  HmacSha1(key.constData(), static_cast<std::size_t>(key.size()), data.constData(),
           static_cast<std::size_t>(data.size()), mac, macLength);
  return QByteArray(reinterpret_cast<const char*>(mac), static_cast<qsizetype>(macLength));
}

TEST(HmacSha1, Rfc2202Vectors) {
  struct Case {
    QByteArray key;
    QByteArray data;
    const char* mac;
  };
  const Case cases[] = {
      {QByteArray(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {QByteArray(20, '\xaa'), QByteArray(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), QByteArray(50, '\xcd'),
       "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {QByteArray(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {QByteArray(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {QByteArray(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Hmac(c.key, c.data).toHex(), QByteArray(c.mac)) << c.data.constData();
  // Case 5 with the code cut to 96 bits.
  EXPECT_EQ(Hmac(QByteArray(20, '\x0c'), "Test With Truncation", 12).toHex(), "4c1a03424b55e07fe7f27be1");
}

// The key may arrive in pieces, also across the block size; no key may follow the first data.
TEST(HmacSha1, KeyInPiecesAndRandomInputsMatchOpenSsl) {
  std::mt19937 random(5);
  for (int keyLength : {0, 1, 20, 63, 64, 65, 100, 129}) {
    const QByteArray key = test::RandomBytes(random, keyLength);
    const QByteArray data = test::RandomBytes(random, static_cast<qsizetype>(random() % 3000));
    THmacSha1Context context;
    HmacSha1Begin(context);
    // Lengths 0 and 1 give an empty first piece, which must be accepted as well. A key of 129
    // bytes arrives as 43 and 86, so the second piece crosses the block size.
    const int split = keyLength / 3;
    EXPECT_EQ(HmacSha1Key(key.constData(), static_cast<std::size_t>(split), context), 0);
    EXPECT_EQ(HmacSha1Key(key.constData() + split, static_cast<std::size_t>(keyLength - split), context), 0);
    HmacSha1Data(data.constData(), static_cast<std::size_t>(data.size() / 2), context);
    // The refused call must also leave the context untouched, because the code computed afterwards
    // is still compared with that of the original key.
    EXPECT_EQ(HmacSha1Key("x", 1, context), -1);
    HmacSha1Data(data.constData() + data.size() / 2, static_cast<std::size_t>(data.size() - data.size() / 2),
                 context);
    std::uint8_t mac[kSha1DigestSize];
    HmacSha1End(mac, kSha1DigestSize, context);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(mac), kSha1DigestSize),
              test::OracleHmacSha1(key, data))
        << keyLength;
  }
}

QByteArray Pbkdf2(const QByteArray& password, const QByteArray& salt, unsigned iterations, int length) {
  QByteArray out(length, '\0');
  DeriveKeyPbkdf2(password.constData(), static_cast<std::size_t>(password.size()), salt.constData(),
                  static_cast<std::size_t>(salt.size()), iterations, Bytes(out),
                  static_cast<std::size_t>(length));
  return out;
}

// RFC 6070, without its vector of 16777216 iterations (too slow under the sanitizers).
TEST(Pbkdf2, Rfc6070Vectors) {
  struct Case {
    QByteArray password;
    QByteArray salt;
    unsigned iterations;
    const char* key;
  };
  // The 25-byte key needs more than one 20-byte SHA-1 output, and the last row takes less than
  // one. That row also gives explicit sizes, since its strings contain zero bytes at which the
  // plain constructor would stop.
  const Case cases[] = {
      {"password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
      {"password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
      {"password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {QByteArray("pass\0word", 9), QByteArray("sa\0lt", 5), 4096, "56fa6aa75548099dcc37d7f03425e0c3"},
  };
  for (const Case& c : cases) {
    // Two hex digits make one byte, so the expected text itself sets how many bytes are derived.
    const auto length = static_cast<int>(std::strlen(c.key) / 2);
    EXPECT_EQ(Pbkdf2(c.password, c.salt, c.iterations, length).toHex(), QByteArray(c.key)) << c.iterations;
  }
}

// The entry key lengths (34, 50, 66 bytes) with passwords up to 128 bytes, longer than a SHA-1 block.
TEST(Pbkdf2, EntryKeyLengthsMatchOpenSsl) {
  std::mt19937 random(6);
  // These lengths take two, three and four SHA-1 outputs of 20 bytes, the last of them cut short
  // each time.
  for (int length : {34, 50, 66}) {
    // A password of 64 bytes still fits the HMAC block as it is, while one of 65 is hashed first.
    for (int passwordLength : {0, 5, 64, 65, 128}) {
      const QByteArray password = test::RandomBytes(random, passwordLength);
      // Gives salts of 8, 12 and 16 bytes for the three lengths.
      const QByteArray salt = test::RandomBytes(random, (length - 2) / 4);
      EXPECT_EQ(Pbkdf2(password, salt, 1000, length), test::OraclePbkdf2(password, salt, 1000, length))
          << length << " " << passwordLength;
    }
  }
}

} // namespace
} // namespace sv
