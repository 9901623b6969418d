#pragma once
// An ini file held in memory: the whole file is read when the object is made, read and changed in memory and
// written only by UpdateFile. Section and key names compare ignoring case; the order of sections and keys is
// kept (new keys go to the end of their section, new sections to the end of the file).
//
// Reading: any byte order mark is honoured (UTF-8, UTF-16LE, UTF-16BE); a file without one is UTF-8. Lines
// are trimmed; empty lines and lines beginning with ";" are skipped; "[name]" opens a section; in a section,
// a line with "=" is a key: its name is the trimmed text before the first "=", its value the trimmed text
// after it (blanks inside the value stay, quotes are not removed). Lines before the first section are
// ignored. A section that appears twice is read as one; of two equal keys the first one counts.
//
// Writing keeps the encoding and line ends of the file that was read (UTF-16LE with byte order mark and CRLF
// for a new file) and replaces the file atomically: a failed write leaves the old file as it was.

#include "platform/Exceptions.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace sv {

// ieLatin1: a file without a byte order mark that is not valid UTF-8 (a hand-made file in an 8-bit code
// page); its bytes are read one character each, so that saving it again changes none of the entries nobody
// touched.
enum class TIniEncoding { ieUtf16LE, ieUtf16BE, ieUtf8Bom, ieUtf8, ieLatin1 };

class TMemIniFile {
 public:
  // Reads the file; a missing file gives an empty one. A file that exists but cannot be read raises
  // EInOutError, so that its settings are never taken for empty and then overwritten.
  explicit TMemIniFile(QString fileName);
  virtual ~TMemIniFile() = default;
  TMemIniFile(const TMemIniFile&) = default;
  TMemIniFile& operator=(const TMemIniFile&) = default;
  TMemIniFile(TMemIniFile&&) = default;
  TMemIniFile& operator=(TMemIniFile&&) = default;

  const QString& FileName() const { return FFileName; }
  TIniEncoding Encoding() const { return FEncoding; }
  void SetEncoding(TIniEncoding encoding) { FEncoding = encoding; }
  void SetCrLf(bool crLf) { FCrLf = crLf; }

  QString ReadString(const QString& section, const QString& ident, const QString& defaultValue) const;
  // Line breaks in a value would end its line and could start a section of their own: they are written as
  // blanks.
  void WriteString(const QString& section, const QString& ident, const QString& value);
  // Decimal, or hexadecimal after "0x"/"0X" or "$"; anything else, or a number beyond 32 bits, gives the
  // default.
  int ReadInteger(const QString& section, const QString& ident, int defaultValue) const;
  void WriteInteger(const QString& section, const QString& ident, int value);
  // A number (not 0 is true) or "true"/"false" in any case; anything else gives the default. Written as 1 or
  // 0.
  bool ReadBool(const QString& section, const QString& ident, bool defaultValue) const;
  void WriteBool(const QString& section, const QString& ident, bool value);

  bool SectionExists(const QString& section) const;
  bool ValueExists(const QString& section, const QString& ident) const;
  QStringList ReadSections() const;
  // The key names of a section, in file order.
  QStringList ReadSection(const QString& section) const;
  // The "name=value" lines of a section, in file order.
  QStringList ReadSectionValues(const QString& section) const;
  void EraseSection(const QString& section);
  void DeleteKey(const QString& section, const QString& ident);
  void Clear() { FSections.clear(); }

  // The file as text lines, as UpdateFile writes them.
  QStringList GetStrings() const;
  // Replaces the content by the parsed lines.
  void SetStrings(const QStringList& lines);

  // Writes the whole file. Raises EWriteError "Error writing to "<file name>"" when it cannot be written; the
  // old file then stays as it was.
  virtual void UpdateFile();

 protected:
  struct TIniLine {
    QString name; // the key, or the whole line for a line without "="
    QString value;
    bool isKey = true;
  };
  struct TIniSection {
    QString name;
    QList<TIniLine> lines;
  };

  qsizetype SectionIndex(const QString& section) const; // -1 when missing
  const TIniSection* FindSection(const QString& section) const;
  static qsizetype KeyIndex(const TIniSection& section, const QString& ident); // -1 when missing
  qsizetype AddSection(const QString& section);                                // the index, existing or new

  QString FFileName;
  QList<TIniSection> FSections;
  TIniEncoding FEncoding = TIniEncoding::ieUtf16LE;
  bool FCrLf = true;
};

// Writes bytes to a file atomically: a temporary file in the same folder is written, flushed to disk and
// renamed over the target, whose permissions it takes over. False (and the target untouched) when any step
// fails or the target is read-only (no write bit).
bool ReplaceFileContents(const QString& fileName, const QByteArray& data);

} // namespace sv
