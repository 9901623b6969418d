#pragma once
// The name filter of the device backup and of the watchdog: a list of wildcard masks separated by "|" or one
// regular expression, in one of three modes (off: everything passes; include: what matches passes; exclude:
// what does not match passes).
//
// Mask list: a "+" at the very start asks every item to match (else one matching item is enough), a "!" at
// the start of an item inverts it, and an empty item decides nothing. In a file filter an item without an
// extension gets ".*" when the list is set ("*" becomes "*.*"), and a name without an extension is compared
// with a "." appended against an item ending in "." or ".*": "*." selects names without an extension, and
// "*.*" (so also "*") lets them pass like every other name.
//
// Regular expression: PCRE2 in UTF mode that also accepts names that are not valid UTF-8, searched anywhere
// in the name, ignoring case when the filter was created so. Testing a name never raises.

#include "foundation/MaskMatcher.h"
#include "platform/Exceptions.h"

#include <QChar>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;

namespace sv {

enum TFilterMode { fmOff, fmInclude, fmExclude };

class EFilterError : public Exception {
 public:
  explicit EFilterError(const QString& ErrString) : Exception(ErrString) {}
};

class TTextFilter {
 public:
  TTextFilter(bool AIsFileFilter, bool AIgnoreCase);
  ~TTextFilter();
  TTextFilter(const TTextFilter&) = delete;
  TTextFilter& operator=(const TTextFilter&) = delete;

  // Masks, mode off, mask list "*"; the pattern and the separator stay.
  void Reset();
  // Takes kind, mode, mask list, separator and pattern of another filter; whether names are file names and
  // whether case is ignored stay this filter's own.
  void Assign(const TTextFilter& AFilter);

  // The pattern of a regular filter, else the mask list (as rewritten when it was set).
  QString Filter() const;
  // Sets the pattern or the mask list, as `Regular` says; raises EFilterError for an illegal one, which
  // leaves the filter letting everything match ("." or "*").
  void SetFilter(const QString& value);

  TFilterMode Mode() const { return FMode; }
  void SetMode(TFilterMode value) { FMode = value; }
  bool Regular() const { return FRegExp; }
  void SetRegular(bool value) { FRegExp = value; }
  QChar Separator() const { return FSep; }
  void SetSeparator(QChar value);
  bool IsFileFilter() const { return FIsFileFilter; }
  // The filter text that lets everything pass for the current kind: "." or "*".
  QString MatchAll() const;

  // Not for two threads at once: the search works in this filter's own match data.
  bool MatchesFilter(const QString& AText);

 private:
  struct Item {
    bool negated = false;
    bool dotEnded = false;     // ends in "." or ".*": a name without extension is tried with a "." appended
    std::optional<TMask> mask; // nothing when malformed: such an item never matches
  };
  struct PcreFree {
    void operator()(pcre2_real_code_8* code) const;
    void operator()(pcre2_real_match_data_8* data) const;
  };

  void CompileItems();
  bool CompilePattern(const QString& pattern);
  bool MatchesMasks(const QString& text) const;
  bool MatchesPattern(const QString& text);

  bool FRegExp = false;
  bool FIsFileFilter;
  TFilterMode FMode = fmOff;
  QString FMask = QStringLiteral("*");
  QChar FSep = u'|';
  bool FIgnoreCase;
  QString FPattern;
  bool FAllMode = false;
  std::vector<Item> FItems;
  std::unique_ptr<pcre2_real_code_8, PcreFree> FCode;
  std::unique_ptr<pcre2_real_match_data_8, PcreFree> FMatchData;
};

} // namespace sv
