/*
 * Keeps lists of recent entries in numbered keys of an ini section, and keeps such a list in order
 * in memory. The overloads lead to the two that work on a TMemIniFile: the forms with a file name
 * build one for the call, and the shortest forms fill in DefaultHistoryMax. Saving by file name
 * ends with UpdateFile; a caller that passes its own TMemIniFile has to call that itself before
 * the change reaches the disk.
 */
#include "foundation/ListUtils.h"

#include <algorithm>

namespace sv {

namespace {

QString HistoryKey(const QString& prefix, int index) {
  return prefix + QString::number(index);
}

} // namespace

void LoadHistory(const TMemIniFile& ini, const QString& section, const QString& prefix, QStringList& list,
                 int maxCount, bool convert) {
  if (!ini.SectionExists(section)) return;
  list.clear();
  for (int i = 0; i < maxCount; ++i) {
    // A missing key reads as empty and is skipped, so a gap does not end the loop: keys 0 and 2
    // alone give a list of two.
    QString entry = ini.ReadString(section, HistoryKey(prefix, i), QString());
    if (convert) entry.replace(QLatin1Char('#'), QLatin1Char('"'));
    if (!entry.isEmpty() && !list.contains(entry, Qt::CaseInsensitive)) list << entry;
  }
}

void LoadHistory(const QString& fileName, const QString& section, const QString& prefix, QStringList& list,
                 int maxCount, bool convert) {
  LoadHistory(TMemIniFile(fileName), section, prefix, list, maxCount, convert);
}

void LoadHistory(const QString& fileName, const QString& section, const QString& prefix, QStringList& list,
                 bool convert) {
  LoadHistory(fileName, section, prefix, list, DefaultHistoryMax, convert);
}

void SaveHistory(TMemIniFile& ini, const QString& section, const QString& prefix, bool erase,
                 const QStringList& list, int maxCount, bool convert) {
  if (erase) ini.EraseSection(section);
  // A negative maxCount makes count negative and nothing is written, although the section may
  // already be erased.
  const qsizetype count = std::min<qsizetype>(maxCount, list.size());
  for (qsizetype i = 0; i < count; ++i) {
    QString entry = list[i];
    if (convert) entry.replace(QLatin1Char('"'), QLatin1Char('#'));
    ini.WriteString(section, HistoryKey(prefix, static_cast<int>(i)), entry);
  }
}

void SaveHistory(const QString& fileName, const QString& section, const QString& prefix, bool erase,
                 const QStringList& list, int maxCount, bool convert) {
  TMemIniFile ini(fileName);
  SaveHistory(ini, section, prefix, erase, list, maxCount, convert);
  ini.UpdateFile();
}

void SaveHistory(const QString& fileName, const QString& section, const QString& prefix, bool erase,
                 const QStringList& list, bool convert) {
  SaveHistory(fileName, section, prefix, erase, list, DefaultHistoryMax, convert);
}

void AddToMru(QStringList& list, const QString& text, int maxCount) {
  if (text.isEmpty()) return;
  qsizetype found = -1;
  for (qsizetype i = 0; i < list.size() && found < 0; ++i)
    if (QString::compare(list[i], text, Qt::CaseInsensitive) == 0) found = i;
  if (found < 0) {
    if (list.size() >= maxCount && !list.isEmpty()) list.removeLast();
    list.prepend(text);
    return;
  }
  // The entries above the found one move down by one: "c" added to A, B, C gives c, A, B.
  if (found > 0) list.move(found, 0);
  list[0] = text;
}

} // namespace sv
