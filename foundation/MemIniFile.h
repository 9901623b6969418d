#pragma once
// An ini file held in memory: the whole file is read when the object is made, read and changed in memory and
// written only by UpdateFile. Section and key names compare ignoring case; the order of sections and keys is
// kept (new keys go after the last key of their section, new sections to the end of the file).
//
// Reading: any byte order mark is honoured (UTF-8, UTF-16LE, UTF-16BE); a file without one is UTF-8. In a
// file of 8-bit text a byte that is no part of valid UTF-8 reads as its Latin-1 character, so that a file in
// an 8-bit code page reads as Latin-1 and a UTF-8 file with a stray byte keeps all its other texts. Lines
// are trimmed; empty lines and lines beginning with ";" are comments; "[name]" opens a section, also with a
// comment after it ("[name] ; note"); in a section, a line with "=" is a key: its name is the trimmed text
// before the first "=", its value the trimmed text after it (blanks inside the value stay, quotes are not
// removed). Lines before the first section are no keys. A section that appears twice is read as one; of two
// equal keys the first one counts.
//
// Writing keeps the file as it was read apart from what was changed: every line that was not changed,
// comments, lines that are no keys and lines before the first section included, comes back byte for byte with
// its own line end, also where its bytes are no valid text of the file's encoding (such bytes of UTF-16 read
// as U+FFFD); a changed key's line is written again as "name=value", a deleted one is left out. New lines
// take the file's first line end (CRLF for a new file). The encoding stays (UTF-16LE with byte order mark for
// a new file); in a Latin-1 file a changed line that Latin-1 cannot hold is written in UTF-8. The file is
// replaced atomically: a failed write leaves the old file as it was.

#include "platform/Exceptions.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>

namespace sv {

// ieLatin1: a file without a byte order mark whose bytes above ASCII are no UTF-8 at all (a hand-made file
// in an 8-bit code page); its bytes are read one character each, so that saving it again changes none of the
// entries nobody touched.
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
  // The line end of the lines written from now on (CRLF or LF); lines read keep their own.
  void SetCrLf(bool crLf);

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
  void Clear() { FBlocks.clear(); }

  // The file as text lines, as UpdateFile writes them.
  QStringList GetStrings() const;
  // Replaces the content by the parsed lines.
  void SetStrings(const QStringList& lines);

  // A private file (the default) is written readable and writable by its owner only (0600), also when it had
  // a wider mode before: the suite's settings and task files name the user's folders, mail accounts and
  // paths, and some hold a stored password whose stored form can be reversed, so the mode is all that keeps
  // them from the machine's other users. A file of another program (a mail client's profile list) is made
  // not private and keeps its permission bits.
  void SetPrivate(bool value) { FPrivate = value; }

  // Writes the whole file. Raises EWriteError "Error writing to "<file name>"" when it cannot be written
  // (with the reason on a line of its own where the name is a link that is not followed); the old file then
  // stays as it was.
  virtual void UpdateFile();

 protected:
  enum class TLineKind { lkOther, lkHeader, lkKey };
  struct TIniLine {
    QString text; // as read, without its line end; written again from name and value for a changed key
    QString end;  // "\r\n", "\n", "\r", or empty for a last line without one
    TLineKind kind = TLineKind::lkOther;
    QString name; // of the section for a header, of the key for a key
    QString value;
    // The line's bytes as read (without its end), written back while the line is unchanged and the file keeps
    // the encoding it was read in; none for a line made or changed here.
    std::optional<QByteArray> raw;
  };
  // A line as it is written: its text and end, and its bytes as read where they are kept.
  struct TLayoutLine {
    QString text;
    QString end;
    const std::optional<QByteArray>* raw = nullptr;
  };
  // A section's header line and the lines up to the next one; the first block holds the lines before any
  // section and has no header.
  struct TIniBlock {
    bool hasHeader = false;
    TIniLine header;
    QList<TIniLine> lines;
  };
  struct TKeyPos {
    qsizetype block = -1;
    qsizetype line = -1;
  };

  void Parse(const QList<TIniLine>& lines); // text, line end and bytes of each line
  static TIniLine ParseLine(const QString& text, bool inSection);
  bool IsSection(const TIniBlock& block, const QString& section) const;
  TKeyPos FindKey(const QString& section, const QString& ident) const; // the first one; block -1 when missing
  const TIniLine* FindLine(const QString& section, const QString& ident) const;
  qsizetype LastBlock(const QString& section) const; // -1 when missing
  qsizetype AddSection(const QString& section);      // the last block of the section, existing or new
  // The lines of the file as they are written: text and line end, each line but the last with an end.
  QList<TLayoutLine> Layout() const;
  // The file's bytes (without byte order mark) in `encoding`.
  QByteArray Encode(const QList<TLayoutLine>& lines, TIniEncoding encoding) const;

  QString FFileName;
  QList<TIniBlock> FBlocks;
  TIniEncoding FEncoding = TIniEncoding::ieUtf16LE;
  TIniEncoding FReadEncoding = TIniEncoding::ieUtf16LE; // of the bytes kept with the lines read
  QString FLineEnd = QStringLiteral("\r\n");
  bool FPrivate = true;
};

// Writes bytes to a file atomically: a temporary file in the same folder is written, flushed to disk and
// renamed over the target, whose permissions it takes over (a new file gets 0666 less the umask). A private
// file gets mode 0600 instead. Either temporary file is open to its owner alone until it has its final mode,
// so no other user can open it at any moment. A link at the name is followed only where no other user can
// have put it (OwnWriteTarget, PrivateAccess.h): a link in a folder others may write is refused, so that
// nobody turns the write onto another file of the user's. False (and the target untouched) when any step
// fails or the target is read-only (no write bit); `Reason` then gets the cause of a refused link, and stays
// empty for other failures.
bool ReplaceFileContents(const QString& fileName, const QByteArray& data, bool privateFile = false,
                         QString* Reason = nullptr);

} // namespace sv
