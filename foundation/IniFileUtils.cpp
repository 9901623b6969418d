/*
 * Adds to TMemIniFile a read-only mode, the suite's encoding mark and 64-bit numbers, and lists
 * numbered keys and sections. The two Create functions fix at the start whether UpdateFile will
 * write; changes made before it stay in memory. NumberedKeys and NumberedSections hand the names
 * found in the file to NumbersOf, which filters and sorts for both.
 */
#include "foundation/IniFileUtils.h"

#include "foundation/NumberUtils.h"

#include <algorithm>

namespace sv {

namespace {

const QString UnicodeSection = QStringLiteral("Unicode");
const QString EncodingKey = QStringLiteral("Encoding");

QList<int> NumbersOf(const QStringList& names, const QString& prefix, int digits, int count) {
  QList<int> numbers;
  for (const QString& name : names) {
    if (!name.startsWith(prefix, Qt::CaseInsensitive)) continue;
    const QString rest = name.mid(prefix.size());
    bool ok = false;
    // An empty or overflowing rest clears ok. With prefix "Dir", digits 2 and count 12, "Dir07"
    // gives 7, while "Dir12" is out of range.
    const int n = rest.toInt(&ok);
    // Only the name the suite would write for n: "Dir1" is not "Dir01", nor is "Dir+1".
    if (ok && n >= 0 && n < count && rest == ZeroFill(digits, n)) numbers << n;
  }
  // The prefix is matched ignoring case, so "Dir07" and "dir07" both give 7; unique drops only
  // equal neighbours and needs the sort first.
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

} // namespace

TUnicodeIniFile::TUnicodeIniFile(const QString& fileName, bool readOnly)
    : TMemIniFile(fileName), FReadOnly(readOnly) {}

TUnicodeIniFile TUnicodeIniFile::CreateForRead(const QString& fileName) {
  return TUnicodeIniFile(fileName, true);
}

TUnicodeIniFile TUnicodeIniFile::CreateForWrite(const QString& fileName, bool clearEntries) {
  TUnicodeIniFile ini(fileName, false);
  ini.SetEncoding(TIniEncoding::ieUtf16LE);
  // A file started anew ends its lines in CRLF; lines added to a file that is kept take its own line end.
  if (clearEntries) {
    ini.Clear();
    ini.SetCrLf(true);
  }
  // Checked after Clear, so that a file started anew gets the entry as well.
  if (!ini.ValueExists(UnicodeSection, EncodingKey))
    ini.WriteString(UnicodeSection, EncodingKey, QStringLiteral("UTF-16LE"));
  return ini;
}

// WriteInt64 and the like still change a read-only instance in memory; only the saving is skipped,
// without an error.
void TUnicodeIniFile::UpdateFile() {
  if (!FReadOnly) TMemIniFile::UpdateFile();
}

void TUnicodeIniFile::WriteProgramInfo(const QString& ident, const QString& value) {
  WriteString(UnicodeSection, ident, value);
}

std::int64_t TUnicodeIniFile::ReadInt64(const QString& section, const QString& ident,
                                        std::int64_t defaultValue) const {
  // A missing key reads as empty text, which is no number and so gives the default.
  return StrToInt64Def(ReadString(section, ident, QString()), defaultValue);
}

void TUnicodeIniFile::WriteInt64(const QString& section, const QString& ident, std::int64_t value) {
  WriteString(section, ident, QString::number(value));
}

void TUnicodeIniFile::EraseSectionValues(const QString& section) {
  for (const QString& key : ReadSection(section))
    DeleteKey(section, key);
}

bool ReadIniBool(const QString& fileName, const QString& section, const QString& ident, bool defaultValue) {
  return TMemIniFile(fileName).ReadBool(section, ident, defaultValue);
}

QList<int> NumberedKeys(const TMemIniFile& ini, const QString& section, const QString& prefix, int digits,
                        int count) {
  return NumbersOf(ini.ReadSection(section), prefix, digits, count);
}

QList<int> NumberedSections(const TMemIniFile& ini, const QString& prefix, int digits, int count) {
  return NumbersOf(ini.ReadSections(), prefix, digits, count);
}

} // namespace sv
