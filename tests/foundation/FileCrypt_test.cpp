/*
 * Encrypts and decrypts buffers through TFCryptContext and compares the results with an
 * independent oracle and with each other, then exercises the random generator. A context goes
 * through InitFileCrypt, then zero or more EncryptData or DecryptData calls, then FinishFileCrypt,
 * which gives the authentication code. The data calls change their buffer in place, so the tests
 * keep copies of whatever they compare later. The generator tests read Output and Position
 * straight from TPrngContext to follow which bytes have been handed out.
 */
#include "foundation/FileCrypt.h"

#include "tests/foundation/CryptoOracle.h"

#include <gtest/gtest.h>

#include <QSet>

#include <cstring>

namespace sv {
namespace {

using test::Bytes;

TEST(FileCrypt, RefusesLongPasswordsAndUnknownKeyModes) {
  // One byte more than the longest accepted password; the cases use prefixes of it by passing a
  // shorter length.
  const QByteArray password(129, 'p');
  const QByteArray salt(16, 's');
  std::uint8_t verifier[2];
  TFCryptContext context;
  struct Case {
    int mode;
    int passwordLength;
    int result;
  };
  // Both sides of each limit: 128 bytes pass and 129 fail, modes 1 and 3 pass while 0 and 4 fail.
  // An empty password is accepted.
  const Case cases[] = {{1, 129, kPasswordTooLong}, {3, 129, kPasswordTooLong}, {0, 10, kBadKeyMode},
                        {4, 10, kBadKeyMode},       {1, 128, kFileCryptOk},     {3, 0, kFileCryptOk}};
  for (const Case& c : cases)
    EXPECT_EQ(InitFileCrypt(c.mode, Bytes(password), static_cast<std::size_t>(c.passwordLength), Bytes(salt),
                            verifier, context),
              c.result)
        << c.mode << " " << c.passwordLength;
}

// Whole entries against the OpenSSL oracle: derived keys and verifier, counter mode from 1 with the carry
// past byte 0 (over 256 blocks), the code over the ciphertext; data fed in uneven pieces.
TEST(FileCrypt, EntryMatchesOracleForEveryKeyMode) {
  // The fixed seed makes a failing combination come back on the next run.
  std::mt19937 random(7);
  for (int mode = 1; mode <= 3; ++mode) {
    // 15, 16 and 17 lie around one 16-byte block. 257 * 16 + 5 ends in a partial block after the
    // counter's low byte has wrapped; 70000 is exactly 4375 blocks.
    for (int length : {0, 1, 15, 16, 17, 32, 257 * 16 + 5, 70000}) {
      const QByteArray password = test::RandomBytes(random, 1 + static_cast<qsizetype>(random() % 128));
      const QByteArray salt = test::RandomBytes(random, SaltLength(mode));
      const QByteArray plain = test::RandomBytes(random, length);
      TFCryptContext context;
      std::uint8_t verifier[2];
      ASSERT_EQ(InitFileCrypt(mode, Bytes(password), static_cast<std::size_t>(password.size()), Bytes(salt),
                              verifier, context),
                kFileCryptOk);
      QByteArray data = plain;
      for (qsizetype done = 0; done < data.size();) {
        // Pieces of 0 to 39 bytes: an empty call in the middle must change nothing, and most
        // pieces end inside a block. For length 0 the loop is skipped, so FinishFileCrypt directly
        // follows InitFileCrypt.
        const qsizetype n = std::min<qsizetype>(static_cast<qsizetype>(random() % 40), data.size() - done);
        EncryptData(Bytes(data) + done, static_cast<std::size_t>(n), context);
        done += n;
      }
      std::uint8_t mac[kMacLength];
      EXPECT_EQ(FinishFileCrypt(mac, context), kMacLength);
      // Stored order of an entry: salt, two verifier bytes, ciphertext, code. One comparison
      // therefore covers key derivation, cipher and code together.
      const QByteArray ours = salt + QByteArray(reinterpret_cast<const char*>(verifier), 2) + data +
                              QByteArray(reinterpret_cast<const char*>(mac), kMacLength);
      EXPECT_EQ(ours, test::OracleEntry(mode, password, salt, plain)) << mode << " " << length;

      // Decrypting the ciphertext in one piece gives the plaintext and the same code.
      TFCryptContext reader;
      std::uint8_t readVerifier[2];
      InitFileCrypt(mode, Bytes(password), static_cast<std::size_t>(password.size()), Bytes(salt),
                    readVerifier, reader);
      EXPECT_EQ(std::memcmp(readVerifier, verifier, 2), 0);
      DecryptData(Bytes(data), static_cast<std::size_t>(data.size()), reader);
      EXPECT_EQ(data, plain);
      std::uint8_t readMac[kMacLength];
      FinishFileCrypt(readMac, reader);
      // The codes can agree only if DecryptData feeds the code with the bytes as they were before
      // decryption.
      EXPECT_EQ(std::memcmp(readMac, mac, kMacLength), 0);
    }
  }
}

// The first piece stops 1 byte into block 0; the second uses that block's other 15 bytes and 5 of
// block 1; the third takes the last 11. The context must therefore carry unused key stream, and
// the partly filled input of the code, from call to call.
TEST(FileCrypt, PiecesOf1And20And11BytesEqualOnePieceOf32) {
  const QByteArray password = "secret";
  const QByteArray salt = QByteArray::fromHex("0011223344556677");
  const QByteArray plain = "0123456789abcdefghijklmnopqrstuv";
  QByteArray whole = plain;
  QByteArray pieces = plain;
  std::uint8_t verifier[2];
  TFCryptContext a;
  TFCryptContext b;
  InitFileCrypt(1, Bytes(password), 6, Bytes(salt), verifier, a);
  InitFileCrypt(1, Bytes(password), 6, Bytes(salt), verifier, b);
  EncryptData(Bytes(whole), 32, a);
  EncryptData(Bytes(pieces), 1, b);
  EncryptData(Bytes(pieces) + 1, 20, b);
  EncryptData(Bytes(pieces) + 21, 11, b);
  EXPECT_EQ(pieces, whole);
  std::uint8_t macA[kMacLength];
  std::uint8_t macB[kMacLength];
  FinishFileCrypt(macA, a);
  FinishFileCrypt(macB, b);
  EXPECT_EQ(std::memcmp(macA, macB, kMacLength), 0);
}

TEST(FileCrypt, CodeChangesWithAnyCiphertextByte) {
  const QByteArray password = "pw";
  const QByteArray salt(8, '\x5a');
  std::uint8_t verifier[2];
  // Takes its argument by value because DecryptData overwrites the buffer, while `cipher` is
  // needed again for each changed copy.
  const auto codeOf = [&](QByteArray cipher) {
    TFCryptContext context;
    InitFileCrypt(1, Bytes(password), 2, Bytes(salt), verifier, context);
    DecryptData(Bytes(cipher), static_cast<std::size_t>(cipher.size()), context);
    std::uint8_t mac[kMacLength];
    FinishFileCrypt(mac, context);
    return QByteArray(reinterpret_cast<const char*>(mac), kMacLength);
  };
  const QByteArray cipher(100, 'c');
  const QByteArray original = codeOf(cipher);
  // Byte 99 lies in the last, partial block (96 to 99), so a code that covered whole blocks only
  // would be caught there.
  for (int position : {0, 1, 50, 99}) {
    QByteArray changed = cipher;
    changed[position] = static_cast<char>(changed[position] ^ 1);
    EXPECT_NE(codeOf(changed), original) << position;
  }
}

// A fixed entropy source makes the generator reproducible for these tests.
int CountingEntropy(std::uint8_t* buffer, unsigned length) {
  static_assert(kPrngPoolLength % 4 == 0);
  const unsigned n = std::min(length, 7u); // odd piece sizes: the pool is filled by repeated calls
  // The bytes depend only on the index and the requested length, with no state between calls: a
  // request for 20 starts 20, 51, 82. Equal sequences of requests thus give equal seeds, which the
  // replay below relies on.
  for (unsigned i = 0; i < n; ++i)
    buffer[i] = static_cast<std::uint8_t>(i * 31 + length);
  return static_cast<int>(n);
}

int SilentEntropy(std::uint8_t*, unsigned) {
  return 0;
}

TEST(Prng, DeliversTheOutputBufferThenRefreshesThePool) {
  TPrngContext context;
  PrngInit(CountingEntropy, context);
  EXPECT_EQ(context.Position, 0u);
  std::uint8_t first[10];
  PrngRandom(first, sizeof first, context);
  EXPECT_EQ(std::memcmp(first, context.Output, 10), 0);
  // Copied now, since the next request overwrites Output when it runs out.
  const QByteArray output(reinterpret_cast<const char*>(context.Output), kPrngPoolLength);
  const QByteArray rest = output.mid(10);

  std::uint8_t data[300];
  PrngRandom(data, sizeof data, context);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(data), kPrngPoolLength - 10), rest);
  EXPECT_NE(QByteArray(reinterpret_cast<const char*>(context.Output), kPrngPoolLength), output); // refreshed
  // 10 bytes went out before and 250 here, together 260, a whole number of pools. The last 50
  // bytes therefore come from the front of a fresh Output, and Position stops at 50.
  EXPECT_EQ(std::memcmp(data + 250, context.Output, 50), 0);
  EXPECT_EQ(context.Position, 50u);

  // The same entropy gives the same sequence; a source that gives nothing does not hang the generator.
  TPrngContext again;
  PrngInit(CountingEntropy, again);
  std::uint8_t replay[10];
  PrngRandom(replay, sizeof replay, again);
  EXPECT_EQ(std::memcmp(replay, first, sizeof first), 0);
  TPrngContext silent;
  PrngInit(SilentEntropy, silent);
  // Nothing is expected of the bytes; the check is that the call returns.
  PrngRandom(data, sizeof data, silent);

  PrngEnd(context);
  const TPrngContext zero{};
  // Compares the raw bytes of the whole context, so no pool content, position or entropy pointer
  // may survive PrngEnd.
  EXPECT_EQ(std::memcmp(&context, &zero, sizeof context), 0);
}

TEST(Prng, GeneratorsSeededFromTheSystemNeverRepeat) {
  std::uint8_t buffer[64];
  EXPECT_EQ(GatherEntropy(buffer, sizeof buffer), 64);
  QSet<QByteArray> seen;
  // Each round seeds a new context, as separate entries would. Keys come from password and salt
  // and the counter starts at 1, so a repeated salt under one password would repeat the key
  // stream.
  for (int i = 0; i < 50; ++i) {
    TPrngContext context;
    PrngInit(GatherEntropy, context);
    std::uint8_t salt[16];
    PrngRandom(salt, sizeof salt, context);
    const QByteArray value(reinterpret_cast<const char*>(salt), sizeof salt);
    EXPECT_FALSE(seen.contains(value));
    seen.insert(value);
  }
}

} // namespace
} // namespace sv
