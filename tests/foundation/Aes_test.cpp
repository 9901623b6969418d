/*
 * Checks AES key setup, single-block encryption and the counter mode against fixed vectors and the
 * oracle functions. Function pointers in a parameter struct let one set of test bodies run over
 * the portable, accelerated and dispatched entry points. Each body first fills a context with
 * AesSetEncryptKey, then hands it to the function under test. Key setup is not a parameter, so a
 * fault there shows up under every implementation name.
 */
#include "foundation/Aes.h"

#include "tests/foundation/CryptoOracle.h"

#include <gtest/gtest.h>

#include <cstring>

namespace sv {
namespace {

using test::Bytes;

// Each test runs over both implementations; the accelerated one only where the processor has it.
struct TAesPath {
  const char* name;
  void (*encryptBlock)(const std::uint8_t*, std::uint8_t*, const TAesContext&);
  // Takes the counter block, the data changed in place, the length in 16-byte blocks (not bytes)
  // and the context.
  void (*ctr)(std::uint8_t*, std::uint8_t*, std::size_t, const TAesContext&);
  // True only for the entry that calls the accelerated functions directly; the dispatched one
  // keeps false and so runs on every processor.
  bool accelerated;
};

class AesPaths : public testing::TestWithParam<TAesPath> {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so instructions the processor lacks are
    // not executed.
    if (GetParam().accelerated && !HaveAesInstructions()) GTEST_SKIP() << "no AES instructions here";
  }
};

TEST_P(AesPaths, Fips197Vectors) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  const Case cases[] = {
      // Appendix B, and Appendix C.1 to C.3.
      {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
       "3925841d02dc09fbdc118597196a0b32"},
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
       "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
       "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const Case& c : cases) {
    const QByteArray key = QByteArray::fromHex(c.key);
    TAesContext context;
    ASSERT_EQ(AesSetEncryptKey(Bytes(key), static_cast<unsigned>(key.size()), context), 0);
    // Key bytes / 4 + 6 gives 10, 12 and 14 rounds for 16, 24 and 32 bytes.
    EXPECT_EQ(context.Rounds, static_cast<std::uint32_t>(key.size() / 4 + 6));
    QByteArray block = QByteArray::fromHex(c.plain);
    GetParam().encryptBlock(Bytes(block), Bytes(block), context); // in place
    EXPECT_EQ(block.toHex(), QByteArray(c.cipher)) << c.key;
  }
}

TEST_P(AesPaths, RandomKeysAndBlocksMatchOpenSsl) {
  std::mt19937 random(1);
  for (int keyLength : {16, 24, 32}) {
    // Even rounds pass the key length in bytes, odd ones in bits, ten of each per length.
    for (int round = 0; round < 20; ++round) {
      const QByteArray key = test::RandomBytes(random, keyLength);
      const QByteArray plain = test::RandomBytes(random, 16 * 5);
      TAesContext context;
      // The length may be given in bits as well.
      ASSERT_EQ(
          AesSetEncryptKey(Bytes(key), static_cast<unsigned>(round % 2 ? keyLength * 8 : keyLength), context),
          0);
      // A separate output buffer here, where the fixed vectors are encrypted in place.
      QByteArray ours(plain.size(), '\0');
      for (int b = 0; b < plain.size(); b += 16)
        GetParam().encryptBlock(Bytes(plain) + b, Bytes(ours) + b, context);
      EXPECT_EQ(ours, test::OracleAesEcb(key, plain));
    }
  }
}

// The counter counts little-endian in bytes 0-7 only; the carry runs from byte 0 up and wraps after byte 7.
TEST_P(AesPaths, CounterModeMatchesEcbOverLittleEndianCounterBlocks) {
  std::mt19937 random(2);
  // Nonzero upper bytes, so a carry leaking out of byte 7 would change a1 and be seen.
  const QByteArray high = QByteArray::fromHex("a1a2a3a4a5a6a7a8");
  struct Case {
    std::uint64_t start;
    int blocks;
  };
  // Zero blocks must change nothing. 0xF0 + 40 = 0x118 carries into byte 1, and the last start
  // wraps to 0 after 6 blocks and ends at 14.
  const Case cases[] = {{0, 0}, {0, 1},   {0, 7},     {0, 8},
                        {0, 9}, {0, 300}, {0xF0, 40}, {0xFFFFFFFFFFFFFFFAull, 20}};
  for (int keyLength : {16, 24, 32}) {
    for (const Case& c : cases) {
      const QByteArray key = test::RandomBytes(random, keyLength);
      TAesContext context;
      ASSERT_EQ(AesSetEncryptKey(Bytes(key), static_cast<unsigned>(keyLength), context), 0);
      QByteArray counter;
      for (int i = 0; i < 8; ++i)
        counter.append(static_cast<char>(c.start >> (8 * i)));
      counter.append(high);
      const QByteArray plain = test::RandomBytes(random, 16 * c.blocks);
      QByteArray data = plain;
      GetParam().ctr(Bytes(counter), Bytes(data), static_cast<std::size_t>(c.blocks), context);
      EXPECT_EQ(data, test::OracleCtr(key, plain, c.start, high)) << c.start << " " << c.blocks;
      QByteArray expectedCounter;
      const std::uint64_t last = c.start + static_cast<std::uint64_t>(c.blocks);
      for (int i = 0; i < 8; ++i)
        expectedCounter.append(static_cast<char>(last >> (8 * i)));
      // The call must leave the counter advanced by the number of blocks, with bytes 8-15
      // untouched.
      EXPECT_EQ(counter, expectedCounter + high);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Implementations, AesPaths,
    testing::Values(TAesPath{"portable", AesEncryptBlockPortable, AesCtrXorBlocksPortable, false},
                    TAesPath{"accelerated", AesEncryptBlockAccelerated, AesCtrXorBlocksAccelerated, true},
                    TAesPath{"dispatched", AesEncryptBlock, AesCtrXorBlocks, false}),
    [](const testing::TestParamInfo<TAesPath>& info) { return std::string(info.param.name); });

TEST(Aes, KeyLengthsOtherThan128192256BitsAreRefused) {
  const QByteArray key(64, 'k');
  TAesContext context;
  // 64 and 100 fit neither as bytes nor as bits, and 100 exceeds the 64-byte buffer, so refusal
  // must not depend on reading that many key bytes.
  for (unsigned length : {0u, 8u, 15u, 17u, 20u, 31u, 33u, 64u, 100u}) {
    EXPECT_EQ(AesSetEncryptKey(Bytes(key), length, context), -1) << length;
    EXPECT_EQ(context.Rounds, 0u);
  }
}

} // namespace
} // namespace sv
