#include "watchdog/MatchList.h"

#include <gtest/gtest.h>

namespace sv {
namespace {

// The comma and delimited-text rules of the name lists: what a text gives, and what the list writes back.
TEST(MatchList, CommaTextRules) {
  struct Case {
    const char* text;
    char delimiter;
    bool ignoreCase;
    QStringList items; // sorted, one per name
    const char* commaText;
  } const cases[] = {
      {"", ',', true, {}, ""},
      {"txt,doc,pdf", ',', true, {"doc", "pdf", "txt"}, "doc,pdf,txt"},      // sorted
      {"txt, doc", ',', true, {"doc", "txt"}, "doc,txt"},                    // blanks around go
      {"txt doc", ',', true, {"doc", "txt"}, "doc,txt"},                     // a blank splits
      {"\"my docs\",tmp", ',', true, {"my docs", "tmp"}, "\"my docs\",tmp"}, // quotes keep blanks
      {"\"a,b\",c", ',', true, {"a,b", "c"}, "\"a,b\",c"},
      {"\"say \"\"hi\"\"\"", ',', true, {"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {"TXT,txt,Txt", ',', true, {"TXT"}, "TXT"}, // duplicates in any case
      {"a,a,b", ',', false, {"a", "b"}, "a,b"},
      {"A.txt,a.txt", ',', false, {"A.txt", "a.txt"}, "A.txt,a.txt"}, // file names: case counts
      {"a,,b", ',', true, {"", "a", "b"}, ",a,b"},                    // an empty item is kept once
      {"cache|tmp|build", '|', true, {"build", "cache", "tmp"}, "build,cache,tmp"},
  };
  for (const Case& c : cases) {
    TMatchList list(c.ignoreCase);
    list.SetDelimitedText(QString::fromUtf8(c.text), QChar(c.delimiter));
    EXPECT_EQ(list.Items(), c.items) << c.text;
    EXPECT_EQ(list.CommaText(), QString::fromUtf8(c.commaText)) << c.text;
    TMatchList again(c.ignoreCase);
    again.SetCommaText(list.CommaText());
    EXPECT_EQ(again.Items(), list.Items()) << c.text;
  }
}

TEST(MatchList, IndexOfFindsANameByTheListsComparison) {
  TMatchList exts;
  exts.SetCommaText(QStringLiteral("txt,Doc,PDF,odt,xls"));
  struct Case {
    const char* name;
    int index;
  } const cases[] = {{"doc", 0}, {"DOC", 0}, {"odt", 1},  {"Pdf", 2},
                     {"TxT", 3}, {"xls", 4}, {"zip", -1}, {"", -1}};
  for (const Case& c : cases)
    EXPECT_EQ(exts.IndexOf(QString::fromUtf8(c.name)), c.index) << c.name;
  // Adding a name present in another case changes nothing.
  EXPECT_EQ(exts.Add(QStringLiteral("ODT")), 1);
  EXPECT_EQ(exts.Count(), 5);

  TMatchList files(false);
  files.Add(QStringLiteral("a.txt"));
  files.Add(QStringLiteral("A.txt"));
  EXPECT_EQ(files.Count(), 2);
  EXPECT_GE(files.IndexOf(QStringLiteral("A.txt")), 0);
  EXPECT_NE(files.IndexOf(QStringLiteral("A.txt")), files.IndexOf(QStringLiteral("a.txt")));
  EXPECT_EQ(files.IndexOf(QStringLiteral("A.TXT")), -1);
}

} // namespace
} // namespace sv
