/*
 * Searches, trims, quotes and splits short texts. The list readers take a text by reference and
 * cut one item at a time off its front through TakeItem, so repeated calls walk the list until the
 * text is empty. SplitToLines runs such a loop over the quoted reader, which in turn leaves the
 * unquoting to DequotedStr. The option helpers match abbreviated keywords, and the last functions
 * build lists for storage or messages.
 */
#include "foundation/StringUtils.h"

#include "foundation/DelimitedText.h"
#include "foundation/NumberUtils.h"

#include <algorithm>

namespace sv {

namespace {

// Only the space character counts as a blank; tabs and line breaks stay.
QString WithoutLeadingBlanks(const QString& s) {
  qsizetype i = 0;
  while (i < s.size() && s[i] == u' ')
    ++i;
  return s.mid(i);
}

QString WithoutTrailingBlanks(const QString& s) {
  qsizetype n = s.size();
  while (n > 0 && s[n - 1] == u' ')
    --n;
  return s.left(n);
}

// Cuts the item that ends at `end` (exclusive) and the separator after it off the front of s.
QString TakeItem(QString& s, qsizetype end) {
  const QString item = s.left(end);
  // A separator at the very end is removed with its item, so "a," leaves an empty s, just as "a"
  // does, and no empty last item is reported.
  s.remove(0, end < s.size() ? end + 1 : s.size());
  return item;
}

} // namespace

qsizetype TextPos(const QString& sub, const QString& s) {
  return TextPosEx(sub, s, 0);
}

qsizetype TextPosEx(const QString& sub, const QString& s, qsizetype offset) {
  // QString would find an empty sub at the offset and count a negative offset from the end; both
  // are treated as absent here.
  if (sub.isEmpty() || offset < 0 || offset >= s.size()) return -1;
  return s.indexOf(sub, offset, Qt::CaseInsensitive);
}

QString DeleteChars(const QString& s, QStringView chars) {
  QString result;
  result.reserve(s.size());
  for (const QChar c : s)
    if (!chars.contains(c)) result += c;
  return result;
}

QString ChangeCase(const QString& s, TTextChange mode) {
  switch (mode) {
  case TTextChange::tcLower:
    return s.toLower();
  case TTextChange::tcUpper:
    return s.toUpper();
  case TTextChange::tcNone:
    break;
  }
  return s;
}

QString RemoveSpaces(const QString& s) {
  return QString(s).remove(QLatin1Char(' '));
}

QString RepeatChar(QChar ch, std::uint8_t count) {
  return QString(count, ch);
}

QString ReplaceChar(const QString& s, QChar oldChar, QChar newChar) {
  return QString(s).replace(oldChar, newChar);
}

QString TrimLeadingChar(const QString& s, QChar ch) {
  qsizetype i = 0;
  while (i < s.size() && s[i] == ch)
    ++i;
  return s.mid(i);
}

QString TrimTrailingChar(const QString& s, QChar ch) {
  qsizetype n = s.size();
  while (n > 0 && s[n - 1] == ch)
    --n;
  return s.left(n);
}

std::int64_t ReadNextInt64(QString& s, QStringView separators, bool& error, std::int64_t defaultValue) {
  s = WithoutLeadingBlanks(s);
  // A text of blanks only ends up here too: it gives the default without setting error.
  if (s.isEmpty()) return defaultValue;
  qsizetype end = 0;
  while (end < s.size() && !separators.contains(s[end]))
    ++end;
  const QString item = TakeItem(s, end);
  std::int64_t value = 0;
  if (TryStrToInt64(item, value)) return value;
  error = true;
  return defaultValue;
}

std::int64_t ReadNextInt64(QString& s, QChar separator, bool& error, std::int64_t defaultValue) {
  // The view points at the parameter itself, which lives until the call returns.
  return ReadNextInt64(s, QStringView(&separator, 1), error, defaultValue);
}

std::int64_t ReadNextInt64(QString& s, QChar separator, std::int64_t defaultValue) {
  bool error = false;
  // The error flag is dropped, so a caller cannot tell a bad item from one that equals
  // defaultValue.
  return ReadNextInt64(s, separator, error, defaultValue);
}

QString ReadNextItem(QString& s, QChar separator) {
  if (s.isEmpty()) return {};
  const qsizetype end = s.indexOf(separator);
  return TakeItem(s, end < 0 ? s.size() : end);
}

QString PeekNextItem(const QString& s, QChar separator) {
  QString copy = s;
  return ReadNextItem(copy, separator);
}

QString ReadNextQuotedItem(QString& s, QChar separator, QChar quote) {
  s = WithoutLeadingBlanks(s);
  if (s.isEmpty()) return {};
  if (s.front() != quote) return ReadNextItem(s, separator);
  bool inside = true;
  qsizetype end = 1;
  for (; end < s.size(); ++end) {
    // A doubled quote switches the state twice and so leaves it unchanged. In "a,""b""",c the
    // first comma is inside quotes, and the item ends at the second.
    if (s[end] == quote)
      inside = !inside;
    else if (!inside && s[end] == separator)
      break;
  }
  const QString item = TakeItem(s, end);
  if (item.size() <= 2) return {};
  // Blanks must go before dequoting: DequotedStr returns a text such as "" followed by a blank
  // unchanged, because something follows the empty quotes.
  return DequotedStr(WithoutTrailingBlanks(item), quote);
}

QString DequotedStr(const QString& s, QChar quote) {
  if (s.isEmpty() || s.front() != quote) return s;
  QString result;
  qsizetype i = 1;
  bool closed = false;
  while (i < s.size()) {
    if (s[i] == quote) {
      // The pair has to be tested before a quote is taken as the closing one. Four quotes in a row
      // thus give a single quote character.
      if (i + 1 < s.size() && s[i + 1] == quote) {
        result += quote;
        i += 2;
        continue;
      }
      closed = true;
      ++i;
      break;
    }
    result += s[i++];
  }
  // Without its closing quote, or with nothing quoted before text that follows, the text is not a quoted one.
  if (!closed || (result.isEmpty() && i < s.size())) return s;
  return result;
}

QString QuoteIfContains(const QString& s, QStringView chars) {
  if (s.isEmpty()) return s;
  bool quote = chars.isEmpty();
  for (qsizetype i = 0; !quote && i < s.size(); ++i)
    quote = chars.contains(s[i]);
  if (!quote) return s;
  return QLatin1Char('"') + QString(s).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
}

bool NextEnclosedItem(const QString& s, QChar ch, qsizetype& pos, QString& item) {
  item.clear();
  // The negative case is tested apart because indexOf would count it from the end of the text.
  const qsizetype first = pos < 0 ? -1 : s.indexOf(ch, pos);
  if (first < 0) return false;
  const qsizetype second = s.indexOf(ch, first + 1);
  if (second < 0) return false;
  item = s.mid(first, second - first + 1);
  // A closing mark is not reused as the next opening one: %a%b%c% gives %a% and then %c%, while b
  // is passed over.
  pos = second + 1;
  return true;
}

void SplitToLines(QString s, QChar separator, QChar quote, QString& lines, int& count) {
  lines = ReadNextQuotedItem(s, separator, quote);
  count = lines.isEmpty() ? 0 : 1;
  // Each pass removes at least one character from s, so the loop ends. For "a,,b" it counts three
  // items, the middle one an empty line.
  while (!s.isEmpty()) {
    lines += QStringLiteral("\r\n") + ReadNextQuotedItem(s, separator, quote);
    ++count;
  }
}

bool MatchesAbbreviation(const QString& Text, const QString& Keyword) {
  return !Text.isEmpty() && Text.size() <= Keyword.size() && Keyword.startsWith(Text.toLower());
}

bool CheckOption(QString& Option, const QString& Keyword) {
  // Only the first colon divides, so the value may hold more of them: "p:c:d" leaves "c:d". For
  // ":80" the name is empty and nothing matches.
  const qsizetype colon = Option.indexOf(u':');
  if (colon < 0 || !MatchesAbbreviation(Option.left(colon), Keyword)) return false;
  Option.remove(0, colon + 1);
  return true;
}

QString SortedUniqueCommaText(const QString& Value) {
  QStringList items;
  for (const QString& s : SplitListText(Value)) {
    // items stays sorted at all times, which the binary search needs. For the items b, A, a it
    // becomes b, then A b; the last finds A as its equal and is left out.
    const auto at = std::lower_bound(items.begin(), items.end(), s, [](const QString& a, const QString& b) {
      return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    if (at == items.end() || QString::compare(*at, s, Qt::CaseInsensitive) != 0) items.insert(at, s);
  }
  return JoinListText(items);
}

QString JoinFirstItems(const QStringList& Items, qsizetype MaxItems, const QString& Separator) {
  // A negative limit counts as 0, which leaves just the note for a list that is not empty.
  const qsizetype shown = std::max<qsizetype>(MaxItems, 0);
  if (Items.size() <= shown) return Items.join(Separator);
  QStringList first = Items.mid(0, shown);
  // The note is joined like an item: five items with a limit of 3 give three items, the separator
  // and "... (2 more)".
  first << QStringLiteral("... (%1 more)").arg(Items.size() - shown);
  return first.join(Separator);
}

} // namespace sv
