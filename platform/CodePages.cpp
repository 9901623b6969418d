/*
 * Keeps one constant table that ties Windows code page numbers to display names and iconv names,
 * and answers two questions from it. The listing tries each row against iconv and drops those it
 * refuses, while the lookup by number reads the table alone. Nothing is cached or changed, so
 * calls need no order.
 */
#include "platform/CodePages.h"

#include <iconv.h>

#include <array>

namespace sv {

namespace {

struct TCodePageRow {
  unsigned CodePage;
  const char* Name;
  const char* Iconv;
};

// The size must match the rows: an extra row does not compile, and a missing one leaves a zeroed
// entry whose null name would reach iconv_open. Row order is the order of the list callers get.
constexpr std::array<TCodePageRow, 43> kCodePages{{
    {37, "IBM EBCDIC - U.S./Canada", "IBM037"},
    {437, "OEM - United States", "CP437"},
    {500, "IBM EBCDIC - International", "IBM500"},
    {708, "Arabic - ASMO", "ISO-8859-6"},
    {737, "OEM - Greek 437G", "CP737"},
    {775, "OEM - Baltic", "CP775"},
    {850, "OEM - Multilingual Latin I", "CP850"},
    {852, "OEM - Latin II", "CP852"},
    {855, "OEM - Cyrillic", "CP855"},
    {857, "OEM - Turkish", "CP857"},
    {860, "OEM - Portuguese", "CP860"},
    {861, "OEM - Icelandic", "CP861"},
    {862, "OEM - Hebrew", "CP862"},
    {863, "OEM - Canadian French", "CP863"},
    {865, "OEM - Nordic", "CP865"},
    {866, "OEM - Russian", "CP866"},
    {869, "OEM - Modern Greek", "CP869"},
    {874, "ANSI/OEM - Thai", "CP874"},
    {932, "ANSI/OEM - Japanese Shift-JIS", "CP932"},
    {936, "ANSI/OEM - Simplified Chinese GBK", "CP936"},
    {949, "ANSI/OEM - Korean", "CP949"},
    {950, "ANSI/OEM - Traditional Chinese Big5", "CP950"},
    {1200, "Unicode UTF-16, little endian", "UTF-16LE"},
    {1201, "Unicode UTF-16, big endian", "UTF-16BE"},
    {1250, "ANSI - Central Europe", "CP1250"},
    {1251, "ANSI - Cyrillic", "CP1251"},
    {1252, "ANSI - Latin I", "CP1252"},
    {1253, "ANSI - Greek", "CP1253"},
    {1254, "ANSI - Turkish", "CP1254"},
    {1255, "ANSI - Hebrew", "CP1255"},
    {1256, "ANSI - Arabic", "CP1256"},
    {1257, "ANSI - Baltic", "CP1257"},
    {1258, "ANSI/OEM - Viet Nam", "CP1258"},
    {10000, "MAC - Roman", "MACINTOSH"},
    {20866, "Russian - KOI8-R", "KOI8-R"},
    {21866, "Ukrainian - KOI8-U", "KOI8-U"},
    {28591, "ISO 8859-1 Latin I", "ISO-8859-1"},
    {28592, "ISO 8859-2 Central Europe", "ISO-8859-2"},
    {28595, "ISO 8859-5 Cyrillic", "ISO-8859-5"},
    {28597, "ISO 8859-7 Greek", "ISO-8859-7"},
    {28605, "ISO 8859-15 Latin 9", "ISO-8859-15"},
    {51932, "EUC - Japanese", "EUC-JP"},
    {65001, "Unicode (UTF-8)", "UTF-8"},
}};

// iconv_open takes the target first, then the source, so this asks for name to UTF-8. Failure is
// the value -1, not null; a descriptor that did open is closed at once, as only the answer
// matters.
bool IconvDecodes(const char* name) {
  const iconv_t cd = iconv_open("UTF-8", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

} // namespace

QList<TCodePageInfo> SupportedCodePages() {
  QList<TCodePageInfo> list;
  for (const TCodePageRow& row : kCodePages)
    if (IconvDecodes(row.Iconv))
      list.append({row.CodePage, QString::fromLatin1(row.Name), QString::fromLatin1(row.Iconv)});
  return list;
}

// A name returned here may still be refused by iconv_open: 708 gives "ISO-8859-6" even where
// SupportedCodePages leaves that row out.
QString CodePageIconvName(unsigned CodePage) {
  for (const TCodePageRow& row : kCodePages)
    if (row.CodePage == CodePage) return QString::fromLatin1(row.Iconv);
  return {};
}

} // namespace sv
