#pragma once
// The sorted name list of the watchdog: extensions, sub-folders, no-compress types and pending files. A list
// keeps one entry per name; by default names that differ only in letter case count as one (extensions and
// folder masks), while a list of file names compares exactly, because on this system "A.txt" and "a.txt" are
// two files and each must be backed up.

#include "foundation/DelimitedText.h"

#include <QString>
#include <QStringList>

namespace sv {

class TMatchList {
 public:
  explicit TMatchList(bool AIgnoreCase = true) : FIgnoreCase(AIgnoreCase) {}

  int Count() const { return int(FItems.size()); }
  bool IsEmpty() const { return FItems.isEmpty(); }
  const QString& operator[](int i) const { return FItems[i]; }
  const QStringList& Items() const { return FItems; }
  bool IgnoreCase() const { return FIgnoreCase; }

  // Adds the name in its sorted place; a name already present leaves the list as it is. The index of the
  // name.
  int Add(const QString& S);
  // The index of the name, or -1 (binary search by the list's comparison).
  int IndexOf(const QString& S) const;
  bool Contains(const QString& S) const { return IndexOf(S) >= 0; }
  // Removes the name when present; true when it was.
  bool Remove(const QString& S);
  void Delete(int i) { FItems.removeAt(i); }
  // Takes out the name itself and the names below it as a folder ("name/..."), which the order keeps
  // together, and gives them back in list order.
  QStringList TakeAtOrBelow(const QString& AName);
  void Clear() { FItems.clear(); }
  void Assign(const TMatchList& other) {
    Clear();
    for (const QString& s : other.FItems)
      Add(s);
  }

  // Comma text: items split at commas and at blanks (and other characters up to the space), except inside
  // double quotes, where "" stands for one quote; a comma at the very end adds an empty item. Setting
  // replaces the contents.
  void SetCommaText(const QString& AText);
  QString CommaText() const;
  // The same rules with another delimiter (such as "|").
  void SetDelimitedText(const QString& AText, QChar ADelimiter);

 private:
  int Compare(const QString& a, const QString& b) const;
  // The index of the name, or (when absent) -(insert position) - 1.
  int Find(const QString& S) const;

  bool FIgnoreCase;
  QStringList FItems;
};

} // namespace sv
