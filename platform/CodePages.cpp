#include "platform/CodePages.h"

#include <iconv.h>

#include <array>

namespace sv {

namespace {

struct TCodePageRow {
  unsigned CodePage;
  const char* Name;
  const char* Charset;
  const char* Iconv;
};

constexpr std::array<TCodePageRow, 43> kCodePages{{
    {37, "EBCDIC US/Canada", "IBM037", "IBM037"},
    {437, "DOS United States", "IBM437", "CP437"},
    {500, "EBCDIC International", "IBM500", "IBM500"},
    {708, "Arabic", "ISO-8859-6", "ISO-8859-6"},
    {737, "DOS Greek", "IBM737", "CP737"},
    {775, "DOS Baltic", "IBM775", "CP775"},
    {850, "DOS Western European", "IBM850", "CP850"},
    {852, "DOS Central European", "IBM852", "CP852"},
    {855, "DOS Cyrillic", "IBM855", "CP855"},
    {857, "DOS Turkish", "IBM857", "CP857"},
    {860, "DOS Portuguese", "IBM860", "CP860"},
    {861, "DOS Icelandic", "IBM861", "CP861"},
    {862, "DOS Hebrew", "IBM862", "CP862"},
    {863, "DOS Canadian French", "IBM863", "CP863"},
    {865, "DOS Nordic", "IBM865", "CP865"},
    {866, "DOS Russian", "IBM866", "CP866"},
    {869, "DOS Modern Greek", "IBM869", "CP869"},
    {874, "Thai", "Windows-874", "CP874"},
    {932, "Japanese", "Shift_JIS", "CP932"},
    {936, "Chinese Simplified", "GBK", "CP936"},
    {949, "Korean", "UHC", "CP949"},
    {950, "Chinese Traditional", "Big5", "CP950"},
    {1200, "Unicode, little endian", "UTF-16LE", "UTF-16LE"},
    {1201, "Unicode, big endian", "UTF-16BE", "UTF-16BE"},
    {1250, "Central European", "Windows-1250", "CP1250"},
    {1251, "Cyrillic", "Windows-1251", "CP1251"},
    {1252, "Western European", "Windows-1252", "CP1252"},
    {1253, "Greek", "Windows-1253", "CP1253"},
    {1254, "Turkish", "Windows-1254", "CP1254"},
    {1255, "Hebrew", "Windows-1255", "CP1255"},
    {1256, "Arabic", "Windows-1256", "CP1256"},
    {1257, "Baltic", "Windows-1257", "CP1257"},
    {1258, "Vietnamese", "Windows-1258", "CP1258"},
    {10000, "Western European, Mac", "Mac Roman", "MACINTOSH"},
    {20866, "Russian", "KOI8-R", "KOI8-R"},
    {21866, "Ukrainian", "KOI8-U", "KOI8-U"},
    {28591, "Western European", "ISO-8859-1", "ISO-8859-1"},
    {28592, "Central European", "ISO-8859-2", "ISO-8859-2"},
    {28595, "Cyrillic", "ISO-8859-5", "ISO-8859-5"},
    {28597, "Greek", "ISO-8859-7", "ISO-8859-7"},
    {28605, "Western European with euro", "ISO-8859-15", "ISO-8859-15"},
    {51932, "Japanese", "EUC-JP", "EUC-JP"},
    {65001, "Unicode", "UTF-8", "UTF-8"},
}};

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
      list.append({row.CodePage, QString::fromLatin1(row.Name), QString::fromLatin1(row.Charset),
                   QString::fromLatin1(row.Iconv)});
  return list;
}

QString CodePageIconvName(unsigned CodePage) {
  for (const TCodePageRow& row : kCodePages)
    if (row.CodePage == CodePage) return QString::fromLatin1(row.Iconv);
  return {};
}

} // namespace sv
