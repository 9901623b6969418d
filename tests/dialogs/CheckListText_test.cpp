/*
 * Checks the plain functions behind the check lists, with no widgets. An item is a string with a
 * long and a short text split by a bar, and the checks are a parallel vector<bool>. A 32-bit mask
 * or a TSelected set carries those checks in and out, each covering a limited run of items from
 * the start.
 */
#include "dialogs/CheckListText.h"

#include <gtest/gtest.h>

namespace sv {
namespace {

TEST(CheckListText, LongAndShortTexts) {
  const QStringList items{"Monday|Mo", "Tuesday|Tu", "Wednesday|We", "Last", "a|b|c", "|x"};
  EXPECT_EQ(CheckItemLongText(items[0]), "Monday");
  EXPECT_EQ(CheckItemShortText(items[0]), "Mo");
  // Without a bar the whole text serves as both.
  EXPECT_EQ(CheckItemLongText(items[3]), "Last");
  EXPECT_EQ(CheckItemShortText(items[3]), "Last");
  EXPECT_EQ(CheckItemShortText(items[4]), "b|c") << "split at the first bar only";
  EXPECT_EQ(CheckItemLongText(items[5]), "");
  const std::vector<bool> checked{true, false, true, true, false, false};
  EXPECT_EQ(CheckedShortTexts(items, checked), "Mo,We,Last");
  EXPECT_EQ(CheckedLongTexts(items, checked), "Monday,Wednesday,Last");
  EXPECT_EQ(CheckedShortTexts(items, std::vector<bool>(6, false)), "");
}

// The result is the index to check, or -1 when an item is checked already or the default lies
// outside the list.
TEST(CheckListText, DefaultItemOnlyWhenNoneIsChecked) {
  EXPECT_EQ(DefaultCheckIndex({false, false, false}, 0), 0);
  EXPECT_EQ(DefaultCheckIndex({false, false, false}, 2), 2);
  EXPECT_EQ(DefaultCheckIndex({false, true, false}, 0), -1);
  EXPECT_EQ(DefaultCheckIndex({false, false, false}, 3), -1);
  EXPECT_EQ(DefaultCheckIndex({false, false, false}, -1), -1);
  EXPECT_EQ(DefaultCheckIndex({}, 0), -1);
}

TEST(CheckListText, MasksCoverTheirFirstItemsOnly) {
  std::vector<bool> checked(40, false);
  checked[0] = checked[5] = checked[31] = checked[32] = checked[39] = true;
  // Bits 0, 5 and 31: 0x1 + 0x20 + 0x80000000. Items 32 and 39 show up in the set alone.
  EXPECT_EQ(SelectedMask(checked), 0x80000021u);
  const TSelected set = SelectedSet(checked);
  EXPECT_EQ(set.count(), 5u);
  EXPECT_TRUE(set[32] && set[39]);

  // Writing the 32-bit mask leaves items 32 and later as they were.
  ApplySelectedMask(checked, 0x2u);
  EXPECT_EQ(SelectedMask(checked), 0x2u);
  EXPECT_TRUE(checked[32] && checked[39]);
  EXPECT_FALSE(checked[0] || checked[5] || checked[31]);

  // Sets reach up to item 255; indexes beyond the items are ignored.
  std::vector<bool> many(300, true);
  TSelected only;
  only[3] = only[255] = true;
  ApplySelectedSet(many, only);
  EXPECT_EQ(SelectedSet(many), only);
  // Items 256 to 299 lie past the set's reach and keep their checks.
  EXPECT_TRUE(many[256] && many[299]);
  std::vector<bool> few(3, false);
  ApplySelectedSet(few, only);
  EXPECT_EQ(few, std::vector<bool>({false, false, false}));
  // Of the 32 set bits, just 0 to 2 have an item to land on.
  ApplySelectedMask(few, 0xFFFFFFFFu);
  EXPECT_EQ(few, std::vector<bool>({true, true, true}));
}

} // namespace
} // namespace sv
