/*
 * Checks how TTextFilter accepts or rejects names, first with lists of masks and then with regular
 * expressions. A filter is set up by SetRegular, SetFilter and SetMode and then asked through
 * MatchesFilter; SetRegular has to come before SetFilter, because masks and pattern are stored
 * apart and SetFilter writes to the one in use. Refused texts must raise EFilterError and still
 * leave the filter at its match-all value. The last test takes the output of pcre2grep as the
 * expected result instead of fixed answers.
 */
#include "foundation/TextFilter.h"

#include "platform/FileNameCodec.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace sv {
namespace {

// `fileFilter` goes to the constructor and selects file rules (a mask without a dot also covers
// extensions) or folder rules, and `passes` is the answer after the mode is applied.
struct Case {
  bool fileFilter;
  const char* filter;
  TFilterMode mode;
  const char* name;
  bool passes;
};

TEST(TextFilter, MaskListsDecideByModeAllModeNegationAndExtension) {
  // Plain items are alternatives, while an item with "+" must hold together with what follows. So
  // "*.txt|!*old*" passes old.txt on its first item, but "+*.txt|!*old*" refuses it since the
  // second item fails. Likewise "+sub*||*y" takes subway and refuses subtle, which does not end in
  // y.
  const Case cases[] = {
      {true, "*.jpg|*.png", fmInclude, "Photo.JPG", true},
      {true, "*.jpg|*.png", fmInclude, "a.gif", false},
      {true, "*.jpg|*.png", fmExclude, "Photo.JPG", false},
      {true, "*.jpg|*.png", fmExclude, "a.gif", true},
      {true, "*.jpg|*.png", fmOff, "a.gif", true},
      {true, "+*.txt|!*old*", fmInclude, "new.txt", true},
      {true, "+*.txt|!*old*", fmInclude, "old.txt", false},
      {true, "*.txt|!*old*", fmInclude, "old.txt", true},
      {true, "*.", fmInclude, "README", true},
      {true, "*.", fmInclude, "notes.txt", false},
      // "*" is "*.*" in a file filter, and still lets names without an extension pass.
      {true, "*", fmInclude, "README", true},
      {true, "*", fmInclude, "a.b", true},
      {true, "doc", fmInclude, "doc", true},
      {true, "doc", fmInclude, "DOC.pdf", true},
      {true, "doc", fmInclude, "docs", false},
      {true, "!tmp", fmInclude, "tmp", false},
      {true, "!tmp", fmInclude, "tmp.x", false},
      {true, "!tmp", fmInclude, "keep", true},
      // An empty item decides nothing: not at the start, not at the end, not in exclude mode.
      {true, "|*.txt", fmInclude, "a.doc", false},
      {true, "|*.txt", fmInclude, "a.txt", true},
      {false, "|sub*", fmExclude, "other", true},
      {false, "|sub*", fmExclude, "subway", false},
      {false, "sub*|", fmInclude, "other", false},
      {false, "+sub*||*y", fmInclude, "subway", true},
      {false, "+sub*||*y", fmInclude, "subtle", false},
      // Folder names: no extension rules.
      {false, "cache", fmExclude, "cache", false},
      {false, "cache", fmExclude, "cache.d", true},
      {false, "*.", fmInclude, "README", false},
  };
  for (const Case& c : cases) {
    // A new filter for each row keeps masks and mode from carrying over. The second argument makes
    // matching ignore case, which is why Photo.JPG meets "*.jpg".
    TTextFilter filter(c.fileFilter, true);
    filter.SetFilter(QString::fromUtf8(c.filter));
    filter.SetMode(c.mode);
    EXPECT_EQ(filter.MatchesFilter(QString::fromUtf8(c.name)), c.passes)
        << c.filter << " / " << int(c.mode) << " / " << c.name;
  }
}

TEST(TextFilter, SettingAMaskListRewritesChecksAndFallsBack) {
  // The same list is given to both kinds: the file filter rewrites "readme" to "readme.*" and
  // leaves "*.txt", which has its dot already, while the folder filter stores the text unchanged.
  TTextFilter files(true, true), folders(false, true);
  files.SetFilter(QStringLiteral("readme|*.txt"));
  EXPECT_EQ(files.Filter(), QStringLiteral("readme.*|*.txt"));
  files.SetFilter(QStringLiteral("+doc|!tmp|*.|*"));
  EXPECT_EQ(files.Filter(), QStringLiteral("+doc.*|!tmp.*|*.|*.*"));
  folders.SetFilter(QStringLiteral("readme|*.txt"));
  EXPECT_EQ(folders.Filter(), QStringLiteral("readme|*.txt"));

  for (const char* illegal : {"[a", "*.txt|q[a", "+x|![b"}) {
    // A valid list goes in before each illegal one, so that "*" afterwards proves a fallback and
    // not a value left from the round before.
    files.SetFilter(QStringLiteral("*.txt"));
    try {
      files.SetFilter(QString::fromLatin1(illegal));
      ADD_FAILURE() << "accepted " << illegal;
    } catch (const EFilterError& e) {
      EXPECT_EQ(e.Message(), QStringLiteral("Illegal mask!"));
    }
    // A refused list does not keep the previous one: "*.txt" is gone although SetFilter threw.
    // Callers that want the old list back must save it themselves.
    EXPECT_EQ(files.Filter(), QStringLiteral("*"));
  }
  // A null text selects match-all and reads back as "*", not as the "*.*" that a "*" typed into a
  // file filter's list becomes.
  files.SetFilter(QString());
  EXPECT_EQ(files.Filter(), QStringLiteral("*"));
  EXPECT_EQ(files.MatchAll(), QStringLiteral("*"));

  // Another separator splits the same text otherwise.
  folders.SetSeparator(u';');
  folders.SetFilter(QStringLiteral("a*;b*"));
  folders.SetMode(fmInclude);
  // "bee" passes through the second item, "b*". Were the text still split at "|", it would be the
  // single mask "a*;b*", which needs an "a" at the start.
  EXPECT_TRUE(folders.MatchesFilter(QStringLiteral("bee")));
}

TEST(TextFilter, RegularExpressionsSearchAnywhereAndNeverRaiseWhenTesting) {
  TTextFilter filter(true, true);
  filter.SetRegular(true);
  EXPECT_EQ(filter.MatchAll(), QStringLiteral("."));
  filter.SetFilter(QStringLiteral("\\d{4}"));
  filter.SetMode(fmInclude);
  EXPECT_TRUE(filter.MatchesFilter(QStringLiteral("IMG_2024_x.jpg")));
  // Four digits in a row are needed: 2024 has them, 24 does not.
  EXPECT_FALSE(filter.MatchesFilter(QStringLiteral("IMG_24.jpg")));
  // The mask list is kept apart from the pattern.
  filter.SetRegular(false);
  EXPECT_EQ(filter.Filter(), QStringLiteral("*"));
  filter.SetRegular(true);
  EXPECT_EQ(filter.Filter(), QStringLiteral("\\d{4}"));

  try {
    filter.SetFilter(QStringLiteral("("));
    ADD_FAILURE() << "accepted (";
  } catch (const EFilterError& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Illegal regular expression!"));
  }
  // As with masks, a refused pattern is replaced by match-all, here ".", and the earlier "\d{4}"
  // is lost.
  EXPECT_EQ(filter.Filter(), QStringLiteral("."));
  filter.SetFilter(QString());
  EXPECT_EQ(filter.Filter(), QStringLiteral("."));

  // A search that runs into the engine's limit is no match, and no exception.
  filter.SetFilter(QStringLiteral("^(a+)+$"));
  // The 30 letters can be divided among the nested repeats in 2^29 ways, and the final "b" makes
  // each of them fail at "$".
  EXPECT_FALSE(filter.MatchesFilter(QString(30, u'a') + u'b'));
  filter.SetMode(fmExclude);
  EXPECT_TRUE(filter.MatchesFilter(QString(30, u'a') + u'b'));
}

TEST(TextFilter, AssignCopiesThePatternTooButKeepsTheKindOfNames) {
  // The two filters differ in both constructor arguments, so the checks below can tell what Assign
  // copies from what the target keeps.
  TTextFilter source(false, true), target(true, false);
  source.SetRegular(true);
  source.SetFilter(QStringLiteral("^back"));
  // Switching back and forth fills both stores, the pattern "^back" and the mask "cache", before
  // the copy is taken in regular mode.
  source.SetRegular(false);
  source.SetFilter(QStringLiteral("cache"));
  source.SetRegular(true);
  source.SetMode(fmExclude);
  target.Assign(source);
  EXPECT_TRUE(target.Regular());
  EXPECT_EQ(target.Mode(), fmExclude);
  EXPECT_EQ(target.Filter(), QStringLiteral("^back"));
  EXPECT_FALSE(target.MatchesFilter(QStringLiteral("backup.txt")));
  EXPECT_TRUE(target.MatchesFilter(QStringLiteral("BACKUP.txt"))); // the target itself keeps case
  EXPECT_TRUE(target.IsFileFilter());
  target.SetRegular(false);
  // The mask list arrives as the source stored it: "cache" is not rewritten to "cache.*" although
  // the target is a file filter.
  EXPECT_EQ(target.Filter(), QStringLiteral("cache"));

  target.Reset();
  EXPECT_FALSE(target.Regular());
  EXPECT_EQ(target.Mode(), fmOff);
  EXPECT_EQ(target.Filter(), QStringLiteral("*"));
  target.SetRegular(true);
  EXPECT_EQ(target.Filter(), QStringLiteral("^back")); // Reset leaves the pattern
}

TEST(TextFilter, PatternsAgreeWithPcre2grep) {
  if (!test::HaveProgram(QStringLiteral("pcre2grep"))) GTEST_SKIP() << "pcre2grep (pcre2-utils) is missing";
  // Three names are not valid UTF-8: one has the bytes FF FE, one a lead byte C3 without its
  // successor, and one an encoded surrogate (ED A0 80).
  const QList<QByteArray> names = {
      "report.txt",
      "Report.TXT",
      "IMG_2024.jpg",
      "notes",
      "\xc3\xa4rger.doc",
      "\xc3\x84RGER.doc",
      "\xce\xa3\xce\xb9.txt",
      "bad\xff\xfe.txt",
      "trunc\xc3.txt",
      "caf\xc3\xa9-CAF\xc3\x89",
      "a.b.c",
      "\xf0\x9f\x98\x80.png",
      "x\xed\xa0\x80y",
      "tmp~",
  };
  const QStringList patterns = {
      "txt$",       "^r", "\\d+",   "ärger", "^.{5}\\.", "[^a-z]", "é",  "\\.(jpg|png)$",
      "^bad.*txt$", ".",  "^\\w+$", "σ",     "ι\\.",     "^x.y$",  "~$", "^.{3}$",
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString list = dir.filePath(QStringLiteral("names"));
  test::WriteFileBytes(list, names.join('\n') + '\n');
  for (const bool ignoreCase : {false, true}) {
    for (const QString& pattern : patterns) {
      // -U lets pcre2grep search lines with invalid UTF-8 instead of giving up on them, and -n
      // puts the line number in front of each match.
      QStringList args = {QStringLiteral("-U"), QStringLiteral("-n")};
      if (ignoreCase) args << QStringLiteral("-i");
      args << QStringLiteral("--") << pattern << list;
      const test::CommandResult peer = test::RunCommand(QStringLiteral("pcre2grep"), args);
      // Exit code 1 means that no line matched, which is a valid result here; higher codes are
      // errors.
      ASSERT_TRUE(peer.exitCode == 0 || peer.exitCode == 1) << peer.err.toStdString();
      std::vector<bool> expected(names.size(), false);
      // A line such as "3:IMG_2024.jpg" sets expected[2], as line numbers start at 1. The empty
      // piece after the last newline has no colon and is skipped.
      for (const QByteArray& line : peer.out.split('\n'))
        if (const int colon = int(line.indexOf(':')); colon > 0)
          expected[line.left(colon).toInt() - 1] = true;

      TTextFilter filter(true, ignoreCase);
      filter.SetRegular(true);
      filter.SetFilter(pattern);
      filter.SetMode(fmInclude);
      for (qsizetype i = 0; i < names.size(); ++i)
        EXPECT_EQ(filter.MatchesFilter(DecodeFileName(names[i])), bool(expected[i]))
            << pattern.toStdString() << (ignoreCase ? " -i" : "") << " on line " << i + 1;
    }
  }
}

} // namespace
} // namespace sv
