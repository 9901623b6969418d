/*
 * Keeps names sorted and unique so that a binary search can find them. Find is the base of every
 * lookup and of every insertion: its result is either an index or an encoded insert position,
 * which Add, IndexOf and TakeAtOrBelow each decode. All of this holds only while FItems stays
 * ordered by Compare, so new names must enter through Add.
 */
#include "watchdog/MatchList.h"

#include "foundation/DelimitedText.h"

namespace sv {

int TMatchList::Compare(const QString& a, const QString& b) const {
  if (FIgnoreCase) {
    int c = QString::compare(a, b, Qt::CaseInsensitive);
    if (c != 0) return c;
    return 0;
  }
  return QString::compare(a, b, Qt::CaseSensitive);
}

int TMatchList::Find(const QString& S) const {
  int lo = 0, hi = int(FItems.size()) - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int c = Compare(FItems[mid], S);
    if (c < 0)
      lo = mid + 1;
    else if (c > 0)
      hi = mid - 1;
    else
      return mid;
  }
  // lo is now the insert position. With "b" and "d", "c" ends at lo = 1 and gives -2, which Add
  // turns back into 1; the extra -1 keeps position 0 apart from a hit at index 0.
  return -lo - 1;
}

int TMatchList::Add(const QString& S) {
  const int i = Find(S);
  if (i >= 0) return i;
  FItems.insert(-i - 1, S);
  return -i - 1;
}

int TMatchList::IndexOf(const QString& S) const {
  const int i = Find(S);
  return i >= 0 ? i : -1;
}

bool TMatchList::Remove(const QString& S) {
  const int i = IndexOf(S);
  if (i < 0) return false;
  FItems.removeAt(i);
  return true;
}

QStringList TMatchList::TakeAtOrBelow(const QString& AName) {
  QStringList taken;
  if (const int i = IndexOf(AName); i >= 0) taken << FItems.takeAt(i);
  const QString folder = AName + u'/';
  // A second search is needed because the name and its folder need not be neighbours: "a-b" sorts
  // between "a" and "a/x", since '-' comes before '/'. It runs after takeAt, so its index fits the
  // shortened list.
  const int found = Find(folder);
  const int first = found >= 0 ? found : -found - 1;
  int last = first;
  while (last < FItems.size() &&
         FItems[last].startsWith(folder, FIgnoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive))
    ++last;
  taken << FItems.mid(first, last - first);
  FItems.remove(first, last - first);
  return taken;
}

void TMatchList::SetDelimitedText(const QString& AText, QChar ADelimiter) {
  Clear();
  for (const QString& s : SplitListText(AText, ADelimiter))
    Add(s);
}

void TMatchList::SetCommaText(const QString& AText) {
  SetDelimitedText(AText, u',');
}

QString TMatchList::CommaText() const {
  // As JoinListText, except that an empty item is written bare unless it is the only one.
  if (FItems.size() == 1 && FItems[0].isEmpty()) return QStringLiteral("\"\"");
  QStringList parts;
  for (const QString& s : FItems)
    parts << (s.isEmpty() ? s : JoinListText({s}));
  return parts.join(u',');
}

} // namespace sv
