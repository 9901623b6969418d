/*
 * Checks TMask, which compiles a file name mask and matches names without regard to case. The
 * largest test pairs each mask with each name and takes the expected answers from python's
 * fnmatch, so a new mask or name needs no result written down. The others state their results
 * directly, for malformed masks, letters beyond ASCII and bytes that are not UTF-8.
 */
#include "foundation/MaskMatcher.h"

#include "platform/FileNameCodec.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace sv {
namespace {

// Compiles the mask anew on each call. One that does not compile fails the check and then counts
// as no match, so the empty optional is not dereferenced.
bool Matches(const QString& mask, const QString& name) {
  const std::optional<TMask> compiled = TMask::Compile(mask);
  EXPECT_TRUE(compiled.has_value()) << mask.toStdString();
  return compiled && compiled->Matches(name);
}

TEST(MaskMatcher, AgreesWithFnmatchOnUpperCasedNames) {
  if (!test::HaveProgram(QStringLiteral("python3"))) GTEST_SKIP() << "python3 is missing";
  // No mask here has an open set, because fnmatch takes a lone "[" as a plain character while
  // Compile rejects it. In "[!]]" the first "]" is a member and the second closes the set.
  const QStringList masks = {
      "*",       "*.*",      "*.txt",    "?",       "a?c",    "*a*b*",    "[abc]*",
      "[!abc]*", "[a-f]?",   "[!0-9]*x", "*[]]*",   "[]a]",   "[!]]",     "[-a]",
      "[a-]z",   "*.t?t",    "a*",       "*a",      "**b",    "x.y.z",    "*.",
      "+doc.*",  "!tmp",     "a\\b",     "*[._]*",  "[A-Z]*", "data??.*", "report*.doc?",
      "",        "*x*x*x*y", "ä*",       "?rger.*", "*Ü*",    "[ä-ö]*",   "σ??",
  };
  const QStringList names = {
      "",
      "a",
      "abc",
      "ABC",
      "readme",
      "README",
      "file.txt",
      "FILE.TXT",
      "a.b",
      "x.y.z",
      "a]b",
      "]",
      "-",
      "-z",
      "az",
      "dog.",
      "+doc.pdf",
      "!tmp",
      "a\\b",
      "data01.csv",
      "data1.csv",
      "Report-2024.docx",
      "xxxxxxxxxy",
      "b",
      "12x",
      "f.tXt",
      "under_score",
      "zz",
      // Letters beyond ASCII whose upper case is one letter, so that both sides fold alike.
      "ärger.txt",
      "ÄRGER.TXT",
      "über",
      "müll.Ü",
      "öl",
      "ΣΩΣ",
      "σως",
  };
  // One line for each pair, with a tab between mask and name, so neither list may contain a tab or
  // a line break.
  QByteArray input;
  for (const QString& mask : masks)
    for (const QString& name : names)
      input += (mask + '\t' + name + '\n').toUtf8();
  const test::CommandResult peer = test::RunCommand(
      QStringLiteral("python3"), {test::PeersDir() + QStringLiteral("/fnmatch_table.py")}, input);
  ASSERT_EQ(peer.exitCode, 0) << peer.err.toStdString();
  const QList<QByteArray> answers = peer.out.split('\n');
  int k = 0;
  for (const QString& mask : masks) {
    for (const QString& name : names) {
      // The answers are matched by position, and a list that is too short ends the test before it
      // is indexed.
      ASSERT_LT(k, answers.size());
      EXPECT_EQ(Matches(mask, name), answers[k] == "1") << mask.toStdString() << " ~ " << name.toStdString();
      ++k;
    }
  }
}

// A "]" right behind "[" or "[!" is a member, so "[]" and "[!]" are still open at their end, while
// "[]]" is complete.
TEST(MaskMatcher, MalformedMasksAreRejectedWhole) {
  // "q[a" fails on "q" for most names: only compiling the whole mask first finds the open set.
  for (const char* mask : {"[a", "q[a", "*[", "[!", "[]", "[!]", "abc[def"})
    EXPECT_FALSE(TMask::Compile(QString::fromLatin1(mask)).has_value()) << mask;
  for (const char* mask : {"a]", "]", "[]]", "!", "+", "\\"})
    EXPECT_TRUE(TMask::Compile(QString::fromLatin1(mask)).has_value()) << mask;
}

TEST(MaskMatcher, CaseFoldsBeyondAsciiAndKeepsUndecodableBytes) {
  EXPECT_TRUE(Matches(QStringLiteral("ÄRGER*.TXT"), QStringLiteral("ärger-über.txt")));
  EXPECT_TRUE(Matches(QStringLiteral("σ?"), QStringLiteral("ΣΩ")));
  // The capital É lies outside the range as written and matches because case is folded on both
  // sides.
  EXPECT_TRUE(Matches(QStringLiteral("[à-ÿ]*"), QStringLiteral("Élan")));
  EXPECT_TRUE(Matches(QStringLiteral("?"), QString::fromUcs4(U"\U0001F600", 1))); // one character, two units
  EXPECT_FALSE(Matches(QStringLiteral("[z-a]*"), QStringLiteral("m"))); // a reversed range holds nothing
  // Each byte that is not UTF-8 is one character of its own, and a mask can name it.
  const QString odd = DecodeFileName("a\xff\xfe.txt");
  EXPECT_TRUE(Matches(QStringLiteral("a??.txt"), odd));
  EXPECT_TRUE(Matches(QStringLiteral("a*.TXT"), odd));
  // The name serves as its own mask, so each undecodable byte must still equal itself after case
  // folding.
  EXPECT_TRUE(Matches(odd, odd));
  EXPECT_FALSE(Matches(QStringLiteral("a?.txt"), odd));
}

} // namespace
} // namespace sv
