/*
 * Pairs item texts with check flags by position, to build joined display texts and to turn flags
 * into fixed-size bit sets and back. Its loops stop at the shorter side, so lists of unequal
 * length are cut, not overrun.
 */
#include "dialogs/CheckListText.h"

#include <algorithm>

namespace sv {

namespace {

// The part function picks which half of each text is joined; with nothing checked the result is an
// empty string.
QString CheckedTexts(const QStringList& items, const std::vector<bool>& checked,
                     QString (*part)(const QString&)) {
  QStringList texts;
  const std::size_t count = std::min(static_cast<std::size_t>(items.size()), checked.size());
  for (std::size_t i = 0; i < count; ++i)
    if (checked[i]) texts << part(items[static_cast<qsizetype>(i)]);
  return texts.join(u',');
}

} // namespace

QString CheckItemLongText(const QString& itemText) {
  const qsizetype bar = itemText.indexOf(u'|');
  return bar < 0 ? itemText : itemText.left(bar);
}

QString CheckItemShortText(const QString& itemText) {
  const qsizetype bar = itemText.indexOf(u'|');
  // A second bar stays in the short text: "a|b|c" gives "b|c".
  return bar < 0 ? itemText : itemText.mid(bar + 1);
}

QString CheckedShortTexts(const QStringList& items, const std::vector<bool>& checked) {
  return CheckedTexts(items, checked, CheckItemShortText);
}

QString CheckedLongTexts(const QStringList& items, const std::vector<bool>& checked) {
  return CheckedTexts(items, checked, CheckItemLongText);
}

int DefaultCheckIndex(const std::vector<bool>& checked, int defaultIndex) {
  // An empty list ends here too, whatever the default index.
  if (defaultIndex < 0 || static_cast<std::size_t>(defaultIndex) >= checked.size()) return -1;
  return std::any_of(checked.begin(), checked.end(), [](bool c) { return c; }) ? -1 : defaultIndex;
}

std::uint32_t SelectedMask(const std::vector<bool>& checked) {
  std::uint32_t mask = 0;
  // The limit of 32 also keeps the shift valid for a 32-bit value. Checks on items 0 and 2 give 5.
  for (std::size_t i = 0; i < std::min<std::size_t>(checked.size(), 32); ++i)
    if (checked[i]) mask |= std::uint32_t{1} << i;
  return mask;
}

void ApplySelectedMask(std::vector<bool>& checked, std::uint32_t mask) {
  for (std::size_t i = 0; i < std::min<std::size_t>(checked.size(), 32); ++i)
    checked[i] = (mask >> i & 1) != 0;
}

TSelected SelectedSet(const std::vector<bool>& checked) {
  TSelected set;
  for (std::size_t i = 0; i < std::min(checked.size(), set.size()); ++i)
    set[i] = checked[i];
  return set;
}

void ApplySelectedSet(std::vector<bool>& checked, const TSelected& set) {
  // Set indexes beyond the list are dropped.
  for (std::size_t i = 0; i < std::min(checked.size(), set.size()); ++i)
    checked[i] = set[i];
}

} // namespace sv
