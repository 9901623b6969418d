/*
 * Checks that turning a file name's bytes into a QString and back gives the same bytes, for valid
 * UTF-8 and for broken, overlong or out-of-range sequences alike.
 */
#include "platform/FileNameCodec.h"

#include <gtest/gtest.h>

namespace sv {
namespace {

TEST(FileNameCodec, EveryByteSequenceComesBackAsItWas) {
  const QByteArray names[] = {
      "plain.txt",
      "caf\xc3\xa9",
      "\xf0\x9f\x98\x80",
      "bad\xff\xfe",
      "trunc\xc3",
      "\xc0\xaf overlong",
      "\xed\xa0\x80 surrogate",
      "\xf4\x90\x80\x80 beyond",
      "\x80\x80",
      QByteArray("\x01\x7f", 2),
  };
  // The hex dump tells which case failed even when its bytes cannot be printed.
  for (const QByteArray& name : names)
    EXPECT_EQ(EncodeFileName(DecodeFileName(name)), name) << name.toHex().data();
  EXPECT_EQ(DecodeFileName("caf\xc3\xa9"), QStringLiteral("café"));
  EXPECT_EQ(DecodeFileName("a\xff").size(), 2); // one character per byte that is not UTF-8
  EXPECT_EQ(EncodeFileName(QStringLiteral("café")), QByteArray("caf\xc3\xa9"));
}

} // namespace
} // namespace sv
