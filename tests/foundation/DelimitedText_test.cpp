/*
 * Pins down how list text is split into items and joined again, with tables of inputs and exact
 * results. Joining must quote whatever splitting would break apart, so the second test feeds each
 * joined text back through the splitter.
 */
#include "foundation/DelimitedText.h"

#include <gtest/gtest.h>

namespace sv {
namespace {

TEST(DelimitedText, SplitRules) {
  struct Case {
    const char* text;
    char delimiter;
    bool strict;
    QStringList expected;
  } const cases[] = {
      {"", ',', false, {}},
      {"a,b,c", ',', false, {"a", "b", "c"}},
      {"txt, doc", ',', false, {"txt", "doc"}},        // blanks around an item go
      {"txt doc", ',', false, {"txt", "doc"}},         // a blank splits too
      {"\"my file\",x", ',', false, {"my file", "x"}}, // quotes keep blanks
      {"\"a,b\",\"say \"\"hi\"\"\"", ',', false, {"a,b", "say \"hi\""}},
      {"a,,b", ',', false, {"a", "", "b"}},
      {"a,", ',', false, {"a", ""}},
      {"a|b c|d", '|', false, {"a", "b", "c", "d"}},
      {"a|b c|d", '|', true, {"a", "b c", "d"}}, // strict: only the delimiter splits
      {" my file , x ", ',', true, {"my file", "x"}},
      {"\"q|r\"|s", '|', true, {"q|r", "s"}},
  };
  // The message names the strict flag because "a|b c|d" occurs in both modes with different
  // results.
  for (const Case& c : cases)
    EXPECT_EQ(SplitListText(QString::fromUtf8(c.text), QChar(c.delimiter), u'"', c.strict), c.expected)
        << c.text << (c.strict ? " strict" : "");
}

TEST(DelimitedText, JoinQuotesWhatWouldSplitAndRoundTrips) {
  struct Case {
    QStringList items;
    const char* expected;
  } const cases[] = {
      {{}, ""},
      {{"a", "b"}, "a,b"},
      {{"my file", "x"}, "\"my file\",x"},
      {{"a,b"}, "\"a,b\""},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{""}, "\"\""},
      {{"a", "", "b"}, "a,\"\",b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoinListText(c.items), QString::fromUtf8(c.expected));
    // An empty list joins to empty text, but a single empty item becomes a quoted pair; without
    // those quotes both would read back as no items.
    EXPECT_EQ(SplitListText(JoinListText(c.items)), c.items) << c.expected;
  }
  // With other characters passed in, the semicolon inside the item forces quoting, and the
  // apostrophe serves as the quote.
  EXPECT_EQ(JoinListText({"x;y", "z"}, u';', u'\''), "'x;y';z");
}

} // namespace
} // namespace sv
