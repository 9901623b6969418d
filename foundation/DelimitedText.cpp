/*
 * Turns a one-line list into items and back. SplitListText scans forward once, taking a quoted or
 * bare item per turn and then at most one delimiter; JoinListText quotes items that such a scan
 * could split, trim or lose. Both need the same delimiter and quote character.
 */
#include "foundation/DelimitedText.h"

namespace sv {

QStringList SplitListText(const QString& Text, QChar Delimiter, QChar Quote, bool StrictDelimiter) {
  QStringList out;
  const qsizetype n = Text.size();
  // A delimiter that is itself a blank is not skipped: with a tab, two tabs between "a" and "b"
  // give an empty item between them.
  auto blank = [&](qsizetype p) { return p < n && Text[p] <= u' ' && Text[p] != Delimiter; };
  qsizetype p = 0;
  while (blank(p))
    ++p;
  while (p < n) {
    QString item;
    if (Text[p] == Quote) {
      ++p;
      // A quote that is never closed takes the rest of the text.
      while (p < n) {
        if (Text[p] == Quote) {
          if (p + 1 < n && Text[p + 1] == Quote) {
            item += Quote;
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += Text[p++];
      }
      // Text after the closing quote up to the delimiter belongs to the item in strict mode.
      if (StrictDelimiter)
        while (p < n && Text[p] != Delimiter)
          item += Text[p++];
    } else {
      const qsizetype start = p;
      while (p < n && Text[p] != Delimiter && (StrictDelimiter || Text[p] > u' '))
        ++p;
      item = Text.mid(start, p - start);
      if (StrictDelimiter) item = item.trimmed();
    }
    out << item;
    while (blank(p))
      ++p;
    if (p < n && Text[p] == Delimiter) {
      // The outer loop ends after this delimiter, so the empty last item of "a," is added here.
      if (p + 1 == n) out << QString();
      ++p;
      while (blank(p))
        ++p;
    }
  }
  return out;
}

QString JoinListText(const QStringList& Items, QChar Delimiter, QChar Quote) {
  QStringList parts;
  parts.reserve(Items.size());
  for (const QString& item : Items) {
    bool quote = item.isEmpty();
    for (QChar c : item)
      if (c <= u' ' || c == Delimiter || c == Quote) quote = true;
    if (!quote) {
      parts << item;
      continue;
    }
    QString doubled = item;
    doubled.replace(Quote, QString(2, Quote));
    parts << Quote + doubled + Quote;
  }
  return parts.join(Delimiter);
}

} // namespace sv
