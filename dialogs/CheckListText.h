#pragma once
// The texts and masks of a list of checkable items whose texts have the form "long|short": the long text
// is shown in the list and the hint, the short one in the closed box ("Monday|Mo"). Plain functions over the
// item texts and their check states, tested without a window.

#include <QString>
#include <QStringList>

#include <bitset>
#include <cstdint>
#include <vector>

namespace sv {

// Indexes 0..255 of checked items.
using TSelected = std::bitset<256>;

// The part before the first "|", or the whole text when it has none.
QString CheckItemLongText(const QString& itemText);
// The part after the first "|", or the whole text when it has none.
QString CheckItemShortText(const QString& itemText);

// The short texts of the checked items in item order, joined by ",".
QString CheckedShortTexts(const QStringList& items, const std::vector<bool>& checked);
// The long texts of the checked items in item order, joined by ",".
QString CheckedLongTexts(const QStringList& items, const std::vector<bool>& checked);

// The item to check because none is: defaultIndex when it names an item and no item is checked, else -1.
int DefaultCheckIndex(const std::vector<bool>& checked, int defaultIndex);

// Bit i for each checked item i among the first 32.
std::uint32_t SelectedMask(const std::vector<bool>& checked);
// The first 32 items checked exactly when their bit is set; later items unchanged.
void ApplySelectedMask(std::vector<bool>& checked, std::uint32_t mask);
// The same for the first 256 items and a set of indexes.
TSelected SelectedSet(const std::vector<bool>& checked);
void ApplySelectedSet(std::vector<bool>& checked, const TSelected& set);

} // namespace sv
