#include "foundation/PlaceHolders.h"

#include <functional>

namespace sv {

namespace {

QString Digits(int value, int width) {
  return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

// Replaces every occurrence of each placeholder of `table` that occurs in `text` by its value; a value is
// computed only when its placeholder occurs.
template <std::size_t N>
void ReplaceAll(QString& text, const std::array<QStringView, N>& table,
                const std::function<QString(std::size_t)>& valueOf) {
  for (std::size_t i = 0; i < N; ++i) {
    if (text.contains(table[i], Qt::CaseInsensitive))
      text.replace(table[i].toString(), valueOf(i), Qt::CaseInsensitive);
  }
}

// The row of the month's calendar that holds the day, weeks beginning on Monday: the 1st is in week 1.
int WeekOfMonth(const QDate& date) {
  const int offset = QDate(date.year(), date.month(), 1).dayOfWeek() - 1;
  return (date.day() - 1 + offset) / 7 + 1;
}

// The cyclic items: the kind's letter and the number it cycles.
struct CyclicKind {
  QStringView Start;
  int (*Value)(const QDate& date, int count);
};

const std::array<CyclicKind, 5> CyclicKinds = {{
    {u"%d#", [](const QDate& date, int) { return date.dayOfYear(); }},
    {u"%w#", [](const QDate& date, int) { return date.weekNumber(); }},
    {u"%m#", [](const QDate& date, int) { return date.month(); }},
    {u"%y#", [](const QDate& date, int) { return date.year(); }},
    {u"%v#", [](const QDate&, int count) { return count; }},
}};

// The cycle length of an item: a whole number of at least 1, or 0 when the text is none.
int CycleLength(QStringView text) {
  if (text.isEmpty() || text.size() > 9) return 0;
  for (const QChar ch : text) {
    if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) return 0;
  }
  return text.toInt();
}

void ExpandCyclic(QString& text, const QDate& date, int count) {
  for (const CyclicKind& kind : CyclicKinds) {
    const qsizetype start = text.indexOf(kind.Start, 0, Qt::CaseInsensitive);
    if (start < 0) continue;
    const qsizetype lengthStart = start + kind.Start.size();
    const qsizetype close = text.indexOf(QLatin1Char('%'), lengthStart);
    if (close < 0) continue;
    const QString item = text.mid(start, close - start + 1);
    const int n = CycleLength(QStringView(text).mid(lengthStart, close - lengthStart));
    // A length of 0 cannot cycle anything; it expands like a length that is no number.
    QString value;
    if (n > 0) value = Digits((kind.Value(date, count) - 1) % n + 1, n >= 100 ? 3 : n < 10 ? 1 : 2);
    text.replace(item, value, Qt::CaseInsensitive);
  }
}

} // namespace

QString RemoveDots(const QString& Text) {
  return QString(Text).remove(QLatin1Char('.'));
}

QString YearAndWeek(const QDate& Date) {
  int weekYear = 0;
  const int week = Date.weekNumber(&weekYear);
  return Digits(weekYear, 4) + QLatin1Char('-') + Digits(week, 2);
}

QString ExpandDatePlaceholders(const QString& Text, const QLocale& FormatSettings, int Count,
                               const QDateTime& Now) {
  const QDateTime local = Now.toLocalTime();
  const QDate date = local.date();
  const QTime time = local.time();
  QString text = Text;

  ReplaceAll(text, DatePlaceholders, [&](std::size_t i) -> QString {
    switch (i) {
    case 0:
      return Digits(date.year(), 4) + QLatin1Char('-') + Digits(date.month(), 2) + QLatin1Char('-') +
             Digits(date.day(), 2);
    case 1:
      return YearAndWeek(date);
    case 2:
      return RemoveDots(FormatSettings.dayName(date.dayOfWeek(), QLocale::ShortFormat));
    case 3:
      return RemoveDots(FormatSettings.dayName(date.dayOfWeek(), QLocale::LongFormat));
    case 4:
      return Digits(date.dayOfWeek(), 1);
    case 5:
      return Digits(date.dayOfYear(), 3);
    case 6:
      return Digits(date.weekNumber(), 2);
    case 7:
      return Digits(date.day(), 2);
    case 8:
      return Digits(WeekOfMonth(date), 1);
    case 9:
      return Digits(date.month(), 2);
    case 10:
      return RemoveDots(FormatSettings.monthName(date.month(), QLocale::LongFormat));
    case 11:
      return Digits(date.year(), 4);
    default:
      return {};
    }
  });

  if (Count > 0) ExpandCyclic(text, date, Count);

  ReplaceAll(text, TimePlaceholders, [&](std::size_t i) -> QString {
    switch (i) {
    case 0:
      return Digits(time.hour(), 2) + Digits(time.minute(), 2) + Digits(time.second(), 2);
    case 1:
      return Digits(time.hour(), 2);
    case 2:
      return Digits(time.minute(), 2);
    default:
      return {};
    }
  });
  return text;
}

QString ExpandDatePlaceholders(const QString& Text, const QLocale& FormatSettings, int Count) {
  return ExpandDatePlaceholders(Text, FormatSettings, Count, QDateTime::currentDateTime());
}

QString ExpandDatePlaceholders(const QString& Text, int Count) {
  return ExpandDatePlaceholders(Text, QLocale(), Count);
}

QString CutAtPlaceholder(const QString& Path) {
  if (!Path.contains(QLatin1Char('%'))) return Path;
  QString result;
  for (const QStringView component : QStringView(Path).split(QLatin1Char('/'))) {
    if (component.contains(QLatin1Char('%'))) break;
    result += component;
    result += QLatin1Char('/');
  }
  return result;
}

} // namespace sv
