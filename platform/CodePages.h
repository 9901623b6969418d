#pragma once
// The Windows code pages the system can decode: a fixed table of the code pages and their names, each kept
// only when the C library's iconv converts from it.

#include <QList>
#include <QString>

namespace sv {

struct TCodePageInfo {
  unsigned CodePage;
  QString Name;      // the display name ("Western European (Windows)")
  QString IconvName; // the name iconv knows it by
};

// The code pages of the table that iconv can convert to UTF-8 on this system, in table order.
QList<TCodePageInfo> SupportedCodePages();
// The name iconv knows a code page of the table by, without asking iconv; empty for one not in the table.
QString CodePageIconvName(unsigned CodePage);

} // namespace sv
