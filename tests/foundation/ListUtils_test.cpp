/*
 * Checks how history lists pass between a string list and numbered keys in an ini section, and how
 * a new entry moves to the front of a most-recently-used list. Two tests work on a TMemIniFile
 * without a file name, and one goes through a real file in a temporary folder. Repeated entries
 * are found without regard to case, and double quotes can be stored as "#" and turned back on
 * loading.
 */
#include "foundation/ListUtils.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace sv {
namespace {

TEST(ListUtils, LoadHistorySkipsEmptyAndRepeatedEntries) {
  TMemIniFile ini("");
  // History2 repeats History0 in another case and History1 is empty, so both drop out. The gap at
  // History4 does not end the reading, since History5 is still found.
  ini.SetStrings({"[Paths]", "History0=/a", "History1=", "History2=/A", "History3=/b#1#", "History5=/c",
                  "Other0=/x", "[Empty]"});
  QStringList list{"kept"};
  LoadHistory(ini, "Paths", "History", list, 10, false);
  EXPECT_EQ(list, (QStringList{"/a", "/b#1#", "/c"}));
  // The last argument turns each "#" back into a double quote; with false the text comes as it is
  // stored.
  LoadHistory(ini, "Paths", "History", list, 10, true);
  EXPECT_EQ(list, (QStringList{"/a", "/b\"1\"", "/c"}));
  // Keys 0 to 2 hold "/a", an empty entry and a repeat, which leaves one entry.
  LoadHistory(ini, "Paths", "History", list, 3, false);
  EXPECT_EQ(list, (QStringList{"/a"})) << "only keys below maxCount";
  LoadHistory(ini, "Paths", "Other", list, 10, false);
  EXPECT_EQ(list, (QStringList{"/x"}));

  list = {"kept"};
  LoadHistory(ini, "Missing", "History", list, 10, false);
  EXPECT_EQ(list, (QStringList{"kept"})) << "a missing section leaves the list alone";
  LoadHistory(ini, "Paths", "History", list, 0, false);
  EXPECT_TRUE(list.isEmpty()) << "maxCount 0 on an existing section clears the list";
  list = {"kept"};
  LoadHistory(ini, "Empty", "History", list, 10, false);
  EXPECT_TRUE(list.isEmpty());
}

TEST(ListUtils, SaveHistoryWritesNumberedKeys) {
  TMemIniFile ini("");
  SaveHistory(ini, "H", "History", false, {"a\"q\"", "b", "c"}, 50, true);
  EXPECT_EQ(ini.ReadSectionValues("H"), (QStringList{"History0=a#q#", "History1=b", "History2=c"}));

  // Without erase the keys above the shorter list stay and come back after the written ones.
  SaveHistory(ini, "H", "History", false, {"x"}, 50, false);
  EXPECT_EQ(ini.ReadSectionValues("H"), (QStringList{"History0=x", "History1=b", "History2=c"}));
  QStringList list;
  LoadHistory(ini, "H", "History", list, 50, false);
  EXPECT_EQ(list, (QStringList{"x", "b", "c"}));

  // The true erases the section first, which removes History2 of the earlier saves, and the limit
  // of 2 drops "w".
  SaveHistory(ini, "H", "History", true, {"y", "z", "w"}, 2, false);
  EXPECT_EQ(ini.ReadSectionValues("H"), (QStringList{"History0=y", "History1=z"}));
}

TEST(ListUtils, HistoryRoundTripThroughAFile) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const QString path = temp.filePath("Mailkeep.ini");
  const QStringList addresses{"ann@example.org", "\"Bob\" <bob@example.org>"};
  SaveHistory(path, "MailTo", "Address", true, addresses, true);
  QStringList list;
  LoadHistory(path, "MailTo", "Address", list, true);
  EXPECT_EQ(list, addresses);
  // Read without conversion, the key shows the form in the file.
  EXPECT_EQ(TMemIniFile(path).ReadString("MailTo", "Address1", ""), "#Bob# <bob@example.org>");
}

TEST(ListUtils, AddToMru) {
  QStringList full;
  for (int i = 0; i < DefaultHistoryMax; ++i)
    full << QString("e%1").arg(i);

  QStringList list = full;
  AddToMru(list, "new");
  ASSERT_EQ(list.size(), DefaultHistoryMax);
  EXPECT_EQ(list.front(), "new");
  EXPECT_EQ(list.back(), "e48") << "the last entry gives way";

  list = full;
  // The old "e7" is taken out before "E7" goes to the front, so the length stays the same and
  // "e49" is not pushed out.
  AddToMru(list, "E7");
  ASSERT_EQ(list.size(), DefaultHistoryMax) << "an existing entry only moves";
  EXPECT_EQ(list.front(), "E7") << "the newest spelling wins";
  EXPECT_EQ(list.count("e7"), 0);
  EXPECT_EQ(list[1], "e0");
  EXPECT_EQ(list.back(), "e49");

  list = {"a", "b"};
  // An empty entry is ignored and does not take the front place.
  AddToMru(list, "");
  EXPECT_EQ(list, (QStringList{"a", "b"}));
  AddToMru(list, "A", 2);
  EXPECT_EQ(list, (QStringList{"A", "b"}));
  // With a limit of 2 the new entry pushes out "b", the oldest of the two.
  AddToMru(list, "c", 2);
  EXPECT_EQ(list, (QStringList{"c", "A"}));
}

} // namespace
} // namespace sv
