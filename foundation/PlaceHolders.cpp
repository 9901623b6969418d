#include "foundation/PlaceHolders.h"

#include "foundation/NumberUtils.h"
#include "foundation/StringUtils.h"
#include "foundation/WinApiUtils.h"
#include "foundation/WinShell.h"
#include "platform/ProcessList.h"

#include <QFileInfo>

#include <functional>
#include <optional>

namespace sv {

namespace {

// Replaces every occurrence of each placeholder of `table` that occurs in `text` by its value; a value is
// computed only when its placeholder occurs, and no value (nullopt) leaves the placeholder as it is.
template <std::size_t N>
void ReplaceAll(QString& text, const std::array<QStringView, N>& table,
                const std::function<std::optional<QString>(std::size_t)>& valueOf) {
  for (std::size_t i = 0; i < N; ++i) {
    if (!text.contains(table[i], Qt::CaseInsensitive)) continue;
    if (const std::optional<QString> value = valueOf(i))
      text.replace(table[i].toString(), *value, Qt::CaseInsensitive);
  }
}

// A folder without its trailing delimiter. A folder that has no place on this system (empty) has no value:
// its placeholder stays, where an empty text would turn "%favorites%/x" into "/x".
std::optional<QString> Folder(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  return TrimTrailingChar(path, u'/');
}

QString ProgramFiles(int kind) {
  QString path;
  GetProgramFilesPath(kind, path);
  return path;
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
    if (n > 0) value = ZeroFill(n >= 100 ? 3 : n < 10 ? 1 : 2, (kind.Value(date, count) - 1) % n + 1);
    text.replace(item, value, Qt::CaseInsensitive);
  }
}

} // namespace

QString RemoveDots(const QString& Text) {
  return DeleteChars(Text, u".");
}

QString YearAndWeek(const QDate& Date) {
  int weekYear = 0;
  const int week = Date.weekNumber(&weekYear);
  return ZeroFill(4, weekYear) + QLatin1Char('-') + ZeroFill(2, week);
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
      return ZeroFill(4, date.year()) + QLatin1Char('-') + ZeroFill(2, date.month()) + QLatin1Char('-') +
             ZeroFill(2, date.day());
    case 1:
      return YearAndWeek(date);
    case 2:
      return RemoveDots(FormatSettings.dayName(date.dayOfWeek(), QLocale::ShortFormat));
    case 3:
      return RemoveDots(FormatSettings.dayName(date.dayOfWeek(), QLocale::LongFormat));
    case 4:
      return ZeroFill(1, date.dayOfWeek());
    case 5:
      return ZeroFill(3, date.dayOfYear());
    case 6:
      return ZeroFill(2, date.weekNumber());
    case 7:
      return ZeroFill(2, date.day());
    case 8:
      return ZeroFill(1, WeekOfMonth(date));
    case 9:
      return ZeroFill(2, date.month());
    case 10:
      return RemoveDots(FormatSettings.monthName(date.month(), QLocale::LongFormat));
    case 11:
      return ZeroFill(4, date.year());
    case 12:
      return GetCurrentUserName();
    default:
      return GetComputerNameText();
    }
  });

  if (Count > 0) ExpandCyclic(text, date, Count);

  ReplaceAll(text, TimePlaceholders, [&](std::size_t i) -> QString {
    switch (i) {
    case 0:
      return ZeroFill(2, time.hour()) + ZeroFill(2, time.minute()) + ZeroFill(2, time.second());
    case 1:
      return ZeroFill(2, time.hour());
    case 2:
      return ZeroFill(2, time.minute());
    case 8:
      return GetCurrentUserName();
    case 9:
      return GetComputerNameText();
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

QString ExpandPathPlaceholders(const QString& Text, const TXdgDirs& Dirs) {
  if (Text.isEmpty()) return Text;
  QString text = Text;
  ReplaceAll(text, PathPlaceholders, [&](std::size_t i) -> std::optional<QString> {
    switch (i) {
    case 0:
      return Folder(GetPersonalFolder(Dirs));
    case 1:
      return Folder(GetAppDataFolder(Dirs));
    case 2:
      return Folder(GetProfileFolder(Dirs));
    case 3:
      return Folder(GetDesktopFolder(Dirs));
    case 4: // the browser's favorites have no folder on this system
      return std::nullopt;
    case 5:
      return Folder(ProgramFiles(0));
    case 6:
      return Folder(QFileInfo(OwnExecutablePath()).path());
    case 7:
    case 9:
      return GetCurrentUserName();
    default:
      return GetComputerNameText();
    }
  });
  ReplaceAll(text, EnvPlaceholders, [&](std::size_t i) -> std::optional<QString> {
    switch (i) {
    case 0:
      return Folder(GetAppDataFolder(Dirs));
    case 1:
      return Folder(GetShellFolder(CSIDL_LOCAL_APPDATA, Dirs));
    case 2:
    case 8:
      return Folder(GetAllUsersDir(Dirs));
    case 3:
      return Folder(GetPublicDir(Dirs));
    case 4:
      return Folder(ProgramFiles(4));
    case 5:
      return Folder(ProgramFiles(5));
    case 6:
      return Folder(ProgramFiles(2));
    case 7:
      return Folder(ProgramFiles(3));
    default:
      return Folder(GetProfileFolder(Dirs));
    }
  });
  return text;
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
