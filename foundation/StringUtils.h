#pragma once
// Small text helpers used all over the suite: searching ignoring case, trimming runs of one character, items
// of separated lists (plain and quoted), quoting. Positions are QString indexes, counted from 0; -1 means
// absent.

#include <QChar>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>

namespace sv {

enum class TTextChange { tcNone, tcLower, tcUpper };

// Index of sub in s ignoring case, -1 when absent; the second form starts the search at `offset`.
qsizetype TextPos(const QString& sub, const QString& s);
qsizetype TextPosEx(const QString& sub, const QString& s, qsizetype offset);

// s without any of the characters in `chars`.
QString DeleteChars(const QString& s, QStringView chars);
QString ChangeCase(const QString& s, TTextChange mode);
// s without blanks (code 32 only).
QString RemoveSpaces(const QString& s);
QString RepeatChar(QChar ch, std::uint8_t count);
inline bool IsEmptyStr(const QString& s) {
  return s.isEmpty();
}
QString ReplaceChar(const QString& s, QChar oldChar, QChar newChar);
// s without the run of ch at its start / its end.
QString TrimLeadingChar(const QString& s, QChar ch);
QString TrimTrailingChar(const QString& s, QChar ch);

// Reads the next number of a separated list: leading blanks are dropped, the item runs to the first of
// `separators` (or the end) and is removed from s together with its separator. An empty s gives defaultValue;
// an item that is no number (TryStrToInt64) gives defaultValue and sets error, which is never reset here.
std::int64_t ReadNextInt64(QString& s, QStringView separators, bool& error, std::int64_t defaultValue);
std::int64_t ReadNextInt64(QString& s, QChar separator, bool& error, std::int64_t defaultValue);
std::int64_t ReadNextInt64(QString& s, QChar separator, std::int64_t defaultValue);

// The text before the first separator (all of s when there is none), removed from s with the separator.
QString ReadNextItem(QString& s, QChar separator);
// The same item, leaving s as it is.
QString PeekNextItem(const QString& s, QChar separator);

// Like ReadNextItem after dropping leading blanks, but an item that begins with `quote` runs to the first
// separator outside quotes and comes back without trailing blanks and dequoted (see DequotedStr); a quoted
// item of two characters or fewer is empty.
QString ReadNextQuotedItem(QString& s, QChar separator, QChar quote);

// s without enclosing quotes, doubled quotes made single. Text that does not begin with the quote is returned
// as it is; so is a text whose closing quote is missing.
QString DequotedStr(const QString& s, QChar quote);

// s in double quotes (inner double quotes doubled) when it holds any of `chars`, or always when `chars` is
// empty; an empty s stays empty.
QString QuoteIfContains(const QString& s, QStringView chars);

// From index pos, finds the next ch and the ch after it: item is the text between them including both, and
// pos moves just past the second. When there is no such pair, item is empty, pos stays and the result is
// false.
bool NextEnclosedItem(const QString& s, QChar ch, qsizetype& pos, QString& item);

// The items of s (ReadNextQuotedItem) one per line, joined with CR LF; count is the number of items, where an
// empty first item does not count.
void SplitToLines(QString s, QChar separator, QChar quote, QString& lines, int& count);

// Command-line option matching. Keywords are lower case; Text is compared lower-cased and may be any leading
// part of the keyword ("p", "port" and "Portable" all match "portable"). An empty Text matches nothing, so a
// "/" or "-" on its own is no option.
bool MatchesAbbreviation(const QString& Text, const QString& Keyword);
// When Option holds a ":" and the part before the first one matches Keyword, Option keeps only the value
// after that ":" and the result is true; otherwise Option is left as it is.
bool CheckOption(QString& Option, const QString& Keyword);

// The comma text (JoinListText) of Value's items sorted ignoring case, each name once (the first spelling
// kept).
QString SortedUniqueCommaText(const QString& Value);

// Items joined with Separator, but at most MaxItems of them: for those left out, "... (N more)" follows, so
// that a message naming them stays readable however many there are.
QString JoinFirstItems(const QStringList& Items, qsizetype MaxItems, const QString& Separator);

} // namespace sv
