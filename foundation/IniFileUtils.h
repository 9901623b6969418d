#pragma once
// The suite's settings and task files: ini files in UTF-16LE with byte order mark (and CRLF line ends when
// new), marked by the section [Unicode] with Encoding=UTF-16LE, which also carries the writing program's name
// and version. Saving keeps every line that was not changed.

#include "foundation/MemIniFile.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace sv {

class TUnicodeIniFile : public TMemIniFile {
 public:
  // Reads the file (a missing file gives an empty set); such an instance never writes.
  static TUnicodeIniFile CreateForRead(const QString& fileName);
  // Reads the file, drops all of it when clearEntries, and makes sure [Unicode] holds an Encoding (an
  // existing value stays). Nothing is written before UpdateFile.
  static TUnicodeIniFile CreateForWrite(const QString& fileName, bool clearEntries);

  bool ReadOnly() const { return FReadOnly; }

  // Writes the whole file in UTF-16LE with byte order mark, replacing the old one atomically; raises
  // EWriteError "Error writing to "<file name>"" when that fails. Does nothing for an instance made by
  // CreateForRead. Changes are never written by the destructor: a caller that wants them kept calls
  // UpdateFile.
  void UpdateFile() override;

  // A value in [Unicode], such as Program or Version.
  void WriteProgramInfo(const QString& ident, const QString& value);
  // Decimal, or hexadecimal after "0x"/"0X" (with at least one digit) or "$"; anything else gives the
  // default.
  std::int64_t ReadInt64(const QString& section, const QString& ident, std::int64_t defaultValue) const;
  void WriteInt64(const QString& section, const QString& ident, std::int64_t value);
  // Deletes every key of the section; the section itself stays.
  void EraseSectionValues(const QString& section);

 private:
  TUnicodeIniFile(const QString& fileName, bool readOnly);

  bool FReadOnly;
};

// One Boolean of an ini file (TMemIniFile::ReadBool), such as [Config] DarkMode of the suite configuration
// file.
bool ReadIniBool(const QString& fileName, const QString& section, const QString& ident, bool defaultValue);

// The numbers n from 0 to count - 1 for which the file holds the key prefix + n of `section` (n zero-filled
// to `digits` digits, as the suite writes its numbered keys: "File007", "Dir12"), ascending. A count read
// from a file says nothing of what the file holds: the work follows the keys there are, not the count.
QList<int> NumberedKeys(const TMemIniFile& ini, const QString& section, const QString& prefix, int digits,
                        int count);
// The same for the sections prefix + n ("Dir000", "Dir001", ...).
QList<int> NumberedSections(const TMemIniFile& ini, const QString& prefix, int digits, int count);

} // namespace sv
