/*
 * Tests names against wildcard masks or a PCRE2 pattern, both compiled ahead of time. The two
 * forms live side by side: CompileItems derives the item list from FMask and FSep, CompilePattern
 * fills the compiled code from a pattern, and FRegExp only selects which one MatchesFilter asks.
 * The item list must be rebuilt after each change of mask text or separator. The mode is applied
 * last, on top of the raw match result.
 */
#include "foundation/TextFilter.h"

#include "platform/FileNameCodec.h"

#include <QStringList>

// Must precede the include: it maps generic names such as pcre2_code to the 8-bit variants, which
// the header's forward declarations name.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace sv {

namespace {

const QString kMatchAllMasks = QStringLiteral("*");
const QString kMatchAllPattern = QStringLiteral(".");

// Whether the last part of a path has an extension: a "." after the last "/".
bool HasExtension(const QString& name) {
  // With neither character both searches give -1, so the result is false; "a.b/c" gives 1 > 3,
  // also false.
  return name.lastIndexOf(u'.') > name.lastIndexOf(u'/');
}

} // namespace

void TTextFilter::PcreFree::operator()(pcre2_real_code_8* code) const {
  pcre2_code_free(code);
}

void TTextFilter::PcreFree::operator()(pcre2_real_match_data_8* data) const {
  pcre2_match_data_free(data);
}

TTextFilter::TTextFilter(bool AIsFileFilter, bool AIgnoreCase)
    : FIsFileFilter(AIsFileFilter), FIgnoreCase(AIgnoreCase) {
  Reset();
  // Reset leaves the pattern alone, so the first one has to be compiled here.
  CompilePattern(kMatchAllPattern);
}

TTextFilter::~TTextFilter() = default;

void TTextFilter::Reset() {
  FRegExp = false;
  FMode = fmOff;
  FMask = kMatchAllMasks;
  CompileItems();
}

void TTextFilter::Assign(const TTextFilter& AFilter) {
  if (&AFilter == this) return;
  FRegExp = AFilter.FRegExp;
  FMode = AFilter.FMode;
  FMask = AFilter.FMask;
  FSep = AFilter.FSep;
  // Rebuilt rather than copied, because dotEnded depends on this filter's own FIsFileFilter;
  // likewise the pattern below is recompiled with this filter's own case rule.
  CompileItems();
  if (!CompilePattern(AFilter.FPattern)) CompilePattern(kMatchAllPattern);
}

QString TTextFilter::Filter() const {
  return FRegExp ? FPattern : FMask;
}

QString TTextFilter::MatchAll() const {
  return FRegExp ? kMatchAllPattern : kMatchAllMasks;
}

void TTextFilter::SetSeparator(QChar value) {
  FSep = value;
  CompileItems();
}

void TTextFilter::SetFilter(const QString& value) {
  if (FRegExp) {
    if (value.isEmpty()) {
      CompilePattern(kMatchAllPattern);
    } else if (!CompilePattern(value)) {
      // A failed compile keeps the previous pattern, so the fallback must be set explicitly before
      // raising.
      CompilePattern(kMatchAllPattern);
      throw EFilterError(QStringLiteral("Illegal regular expression!"));
    }
    return;
  }
  if (value.isEmpty()) {
    FMask = kMatchAllMasks;
    CompileItems();
    return;
  }
  QString list = value;
  if (FIsFileFilter) {
    // Every item without an extension stands for that name with any extension.
    const bool all = list.startsWith(u'+');
    // The "+" is taken off before splitting and put back after joining: "+a|b.c" becomes
    // "+a.*|b.c".
    QStringList items = (all ? list.mid(1) : list).split(FSep);
    for (QString& item : items)
      if (!item.isEmpty() && !HasExtension(item)) item += QStringLiteral(".*");
    list = (all ? QStringLiteral("+") : QString()) + items.join(FSep);
  }
  FMask = list;
  CompileItems();
  for (const Item& item : FItems) {
    if (!item.mask) {
      FMask = kMatchAllMasks;
      CompileItems();
      throw EFilterError(QStringLiteral("Illegal mask!"));
    }
  }
}

void TTextFilter::CompileItems() {
  FItems.clear();
  FAllMode = FMask.startsWith(u'+');
  const QStringList items = (FAllMode ? FMask.mid(1) : FMask).split(FSep);
  for (QString text : items) {
    if (text.isEmpty()) continue; // an empty item decides nothing
    Item item;
    item.negated = text.startsWith(u'!');
    if (item.negated) text.remove(0, 1);
    item.dotEnded = FIsFileFilter && (text.endsWith(u'.') || text.endsWith(QStringLiteral(".*")));
    item.mask = TMask::Compile(text);
    FItems.push_back(std::move(item));
  }
}

bool TTextFilter::CompilePattern(const QString& pattern) {
  const QByteArray utf8 = pattern.toUtf8();
  std::uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  if (FIgnoreCase) options |= PCRE2_CASELESS;
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(utf8.constData()), PCRE2_SIZE(utf8.size()),
                                   options, &error, &offset, nullptr);
  // Returning before any member changes keeps FCode, FMatchData and FPattern belonging to the same
  // pattern.
  if (!code) return false;
  FCode.reset(code);
  // Match data is sized for the groups of one pattern, so it is replaced together with the code.
  FMatchData.reset(pcre2_match_data_create_from_pattern(code, nullptr));
  FPattern = pattern;
  return true;
}

bool TTextFilter::MatchesFilter(const QString& AText) {
  if (FMode == fmOff) return true;
  const bool matches = FRegExp ? MatchesPattern(AText) : MatchesMasks(AText);
  return FMode == fmExclude ? !matches : matches;
}

bool TTextFilter::MatchesMasks(const QString& text) const {
  // A list such as "|" holds only empty items and matches every name, so in exclude mode nothing
  // passes.
  if (FItems.empty()) return true;
  const bool noExtension = FIsFileFilter && !HasExtension(text);
  for (const Item& item : FItems) {
    bool verdict = false;
    if (item.mask) {
      const bool found = item.mask->Matches(item.dotEnded && noExtension ? text + u'.' : text);
      verdict = found != item.negated;
    }
    // All-mode stops at the first failing item, any-mode at the first matching one.
    if (verdict != FAllMode) return verdict;
  }
  // No item decided early: in all-mode every item held, in any-mode none did.
  return FAllMode;
}

// Searches the name's own bytes, so that a name that is not valid UTF-8 is searched as it is on disk. A
// failing search (a match or depth limit reached) is no match.
bool TTextFilter::MatchesPattern(const QString& text) {
  if (!FCode || !FMatchData) return false;
  const QByteArray subject = EncodeFileName(text);
  const int rc = pcre2_match(FCode.get(), reinterpret_cast<PCRE2_SPTR>(subject.constData()),
                             PCRE2_SIZE(subject.size()), 0, 0, FMatchData.get(), nullptr);
  // Zero still means a match, only with too little room for the groups; negative values are no
  // match or an error.
  return rc >= 0;
}

} // namespace sv
