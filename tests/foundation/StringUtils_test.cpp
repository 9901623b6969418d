/*
 * Checks the helpers for searching, trimming, quoting, splitting and joining text against literal
 * results. The item readers cut what they return off the front of the string passed in, so their
 * tests work on a variable and check the remainder as well as the item. Other helpers hand results
 * back through reference arguments, which the tests reuse across calls to show that old values are
 * replaced or, for an error flag, kept. The tests share no state and can run in any order.
 */
#include "foundation/StringUtils.h"

#include "foundation/DelimitedText.h"

#include <gtest/gtest.h>

namespace sv {
namespace {

TEST(StringUtils, TextPosIgnoresCaseAndCountsFromZero) {
  EXPECT_EQ(TextPos("ABC", "xxabcxx"), 2);
  // STRASSE at 7 is passed over because ß is not widened to SS; the blank at 14 puts the real
  // match at 15.
  EXPECT_EQ(TextPos("straße", "IN DER STRASSE STRAßE"), 15); // no length-changing case mapping
  EXPECT_EQ(TextPos("q", "abc"), -1);
  EXPECT_EQ(TextPos("", "abc"), -1);
  // The start offset only says where the search begins; the result still counts from the start of
  // the text. An offset equal to the length finds nothing.
  EXPECT_EQ(TextPosEx("a", "aXa", 1), 2);
  EXPECT_EQ(TextPosEx("a", "aXa", 3), -1);
}

TEST(StringUtils, CharacterHelpers) {
  EXPECT_EQ(DeleteChars("a-b_c-", u"-_"), "abc");
  EXPECT_EQ(ChangeCase("aB", TTextChange::tcUpper), "AB");
  EXPECT_EQ(ChangeCase("aB", TTextChange::tcLower), "ab");
  EXPECT_EQ(ChangeCase("aB", TTextChange::tcNone), "aB");
  // Only blanks go, inner ones included; the tab stays.
  EXPECT_EQ(RemoveSpaces(" a b\tc "), "ab\tc");
  EXPECT_EQ(RepeatChar(u'x', 3), "xxx");
  EXPECT_EQ(RepeatChar(u'x', 0), "");
  EXPECT_EQ(ReplaceChar("a.b.c", u'.', u'/'), "a/b/c");
  EXPECT_EQ(TrimLeadingChar("00120", u'0'), "120");
  EXPECT_EQ(TrimTrailingChar("/a//", u'/'), "/a");
  EXPECT_EQ(TrimTrailingChar("///", u'/'), "");
}

TEST(StringUtils, ReadNextItemConsumesItemAndSeparator) {
  struct Case {
    QString text, item, rest;
  };
  const Case cases[] = {
      {"a,b", "a", "b"}, {"a", "a", ""},  {"", "", ""},
      {",b", "", "b"},   {"a,", "a", ""}, {" a ,b", " a ", "b"},
  };
  for (const Case& c : cases) {
    QString s = c.text;
    // Peeking comes first on the same string: if it consumed anything, the read after it would
    // return the wrong item.
    EXPECT_EQ(PeekNextItem(s, u','), c.item) << c.text.toStdString();
    EXPECT_EQ(ReadNextItem(s, u','), c.item) << c.text.toStdString();
    EXPECT_EQ(s, c.rest) << c.text.toStdString();
  }
}

TEST(StringUtils, ReadNextQuotedItemKeepsSeparatorsInsideQuotes) {
  struct Case {
    QString text, item, rest;
  };
  const Case cases[] = {
      {R"("a,b",c)", "a,b", "c"},
      {R"(  "a,b"  ,c)", "a,b", "c"},            // leading and trailing blanks around the quotes go
      {R"("say ""hi""",x)", R"(say "hi")", "x"}, // doubled quotes become single
      {R"("",x)", "", "x"},                      // two characters or fewer: empty
      {R"(plain item ,x)", "plain item ", "x"},  // an unquoted item is not trimmed at its end
      {R"("open,x)", R"("open,x)", ""},          // no closing quote: the rest as it stands
      {"   ", "", ""},
  };
  for (const Case& c : cases) {
    QString s = c.text;
    EXPECT_EQ(ReadNextQuotedItem(s, u',', u'"'), c.item) << c.text.toStdString();
    EXPECT_EQ(s, c.rest) << c.text.toStdString();
  }
}

TEST(StringUtils, ReadNextInt64ReportsBadItemsButGoesOn) {
  // Either separator ends an item, a leading blank is accepted and $ marks hexadecimal, so $1F
  // gives 31. The bad item x yields the default 99 but is still consumed, which lets the next call
  // reach -7.
  QString s = " 12;$1F,x;-7";
  bool error = false;
  EXPECT_EQ(ReadNextInt64(s, u";,", error, 99), 12);
  EXPECT_EQ(ReadNextInt64(s, u";,", error, 99), 31);
  EXPECT_FALSE(error);
  EXPECT_EQ(ReadNextInt64(s, u";,", error, 99), 99);
  EXPECT_TRUE(error);
  EXPECT_EQ(ReadNextInt64(s, u";,", error, 99), -7);
  EXPECT_TRUE(error) << "the flag is never reset";
  EXPECT_EQ(s, "");
  // With the text used up, the overload without an error flag returns its default.
  EXPECT_EQ(ReadNextInt64(s, u',', 5), 5);
}

TEST(StringUtils, QuoteIfContains) {
  EXPECT_EQ(QuoteIfContains("", u" "), "");
  EXPECT_EQ(QuoteIfContains("a b", u" "), R"("a b")");
  EXPECT_EQ(QuoteIfContains("ab", u" "), "ab");
  // An empty character set means quote always, except that empty text stays empty.
  EXPECT_EQ(QuoteIfContains("ab", u""), R"("ab")");
  EXPECT_EQ(QuoteIfContains(R"(a "b")", u" "), R"("a ""b""")");
}

TEST(StringUtils, NextEnclosedItemWalksPairs) {
  // The pairs lie at 1 to 6 and 8 to 13, and pos ends just past each, at 7 and 14. The single %
  // left at 14 has no partner, so the third call fails, clears item and leaves pos alone.
  const QString s = "x%date%-%time%%";
  qsizetype pos = 0;
  QString item;
  ASSERT_TRUE(NextEnclosedItem(s, u'%', pos, item));
  EXPECT_EQ(item, "%date%");
  EXPECT_EQ(pos, 7);
  ASSERT_TRUE(NextEnclosedItem(s, u'%', pos, item));
  EXPECT_EQ(item, "%time%");
  EXPECT_FALSE(NextEnclosedItem(s, u'%', pos, item));
  EXPECT_EQ(item, "");
  EXPECT_EQ(pos, 14);
}

TEST(StringUtils, SplitToLines) {
  QString lines;
  int count = 0;
  SplitToLines(R"(a,"b,c",d)", u',', u'"', lines, count);
  EXPECT_EQ(lines, "a\r\nb,c\r\nd");
  EXPECT_EQ(count, 3);
  SplitToLines(",b", u',', u'"', lines, count);
  EXPECT_EQ(lines, "\r\nb");
  // The empty first item still gets its line but is not counted, so count can be lower than the
  // number of lines.
  EXPECT_EQ(count, 1);
  SplitToLines("", u',', u'"', lines, count);
  EXPECT_EQ(count, 0);
}

TEST(StringUtils, SortedUniqueCommaText) {
  struct Case {
    QString value, expected;
  } cases[] = {
      {"zip,gz,7z", "7z,gz,zip"},
      {"Zip,gz,ZIP,zip", "gz,Zip"},             // one spelling per name, the first one kept
      {"a b,c", "a,b,c"},                       // a blank splits like a comma
      {R"("my docs",tar)", R"("my docs",tar)"}, // a quoted item keeps its blank and its quotes
      {"", ""},
      {"x,", R"("",x)"}, // a comma at the end is an empty item, sorted first
  };
  for (const Case& c : cases)
    EXPECT_EQ(SortedUniqueCommaText(c.value), c.expected) << c.value.toStdString();
  // What it writes reads back as the same items.
  const QString text = SortedUniqueCommaText(R"(b,"say ""hi""",a)");
  // The doubled quotes written for the third item must collapse to single ones again here.
  EXPECT_EQ(SplitListText(text), (QStringList{"a", "b", R"(say "hi")"}));
}

TEST(StringUtils, JoinFirstItemsSaysHowManyWereLeftOut) {
  const QStringList three{"a", "b", "c"};
  struct Case {
    qsizetype max;
    QString expected;
  } cases[] = {
      {5, "a, b, c"},
      {3, "a, b, c"}, // all fit: no count of none
      {2, "a, b, ... (1 more)"},
      {0, "... (3 more)"},
  };
  // The separator also stands before the count of omitted items, but not when max is 0 and nothing
  // precedes it.
  for (const Case& c : cases)
    EXPECT_EQ(JoinFirstItems(three, c.max, ", "), c.expected) << c.max;
  EXPECT_EQ(JoinFirstItems({}, 2, ", "), "");
}

} // namespace
} // namespace sv
