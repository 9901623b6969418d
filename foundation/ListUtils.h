#pragma once
// Most-recently-used lists ("history lists") and their place in ini files: one section per list, one key per
// entry named by a prefix and the entry's index (History0, History1, ...), most recent first.
//
// With `convert` set, each double quote of an entry is stored as "#" and each "#" read back becomes a double
// quote. Stored files rely on that, so an entry that really holds "#" comes back with a double quote instead.

#include "foundation/MemIniFile.h"

#include <QString>
#include <QStringList>

namespace sv {

inline constexpr int DefaultHistoryMax = 50;

// Nothing at all when the section does not exist (the list keeps its entries). Else the list is cleared and
// keys prefix0 ... prefix(maxCount-1) are read, skipping empty values and entries the list already holds
// (ignoring case).
void LoadHistory(const TMemIniFile& ini, const QString& section, const QString& prefix, QStringList& list,
                 int maxCount, bool convert);
// The same on a file, which is read and not changed.
void LoadHistory(const QString& fileName, const QString& section, const QString& prefix, QStringList& list,
                 int maxCount, bool convert);
void LoadHistory(const QString& fileName, const QString& section, const QString& prefix, QStringList& list,
                 bool convert);

// With `erase` the section is deleted first; then the first min(maxCount, size) entries are written as
// prefix0, prefix1, ... Without `erase`, keys above the ones written stay as they were.
void SaveHistory(TMemIniFile& ini, const QString& section, const QString& prefix, bool erase,
                 const QStringList& list, int maxCount, bool convert);
// The same on a file, which is then written (TMemIniFile::UpdateFile, which raises EWriteError).
void SaveHistory(const QString& fileName, const QString& section, const QString& prefix, bool erase,
                 const QStringList& list, int maxCount, bool convert);
void SaveHistory(const QString& fileName, const QString& section, const QString& prefix, bool erase,
                 const QStringList& list, bool convert);

// Puts text at the top of the list: an empty text changes nothing; a text the list holds (ignoring case)
// moves to the top and takes the new spelling; a new text is inserted at the top after the last entry was
// dropped when the list already held maxCount or more.
void AddToMru(QStringList& list, const QString& text, int maxCount = DefaultHistoryMax);

} // namespace sv
