#pragma once
// The Windows code pages the system can decode: a fixed table of the code pages, each kept only when the C
// library's iconv converts from it. The numbers are the ids the programs pass around; the user sees the
// names of the character sets ("UTF-8", "Windows-1252") and what they are for.

#include <QList>
#include <QString>

namespace sv {

struct TCodePageInfo {
  unsigned CodePage;
  QString Name;      // what the character set is for ("Western European")
  QString Charset;   // the character set's name as Linux programs show it ("Windows-1252")
  QString IconvName; // the name iconv knows it by
};

// The code pages of the table that iconv can convert to UTF-8 on this system, in table order.
QList<TCodePageInfo> SupportedCodePages();
// The name iconv knows a code page of the table by, without asking iconv; empty for one not in the table.
QString CodePageIconvName(unsigned CodePage);

} // namespace sv
