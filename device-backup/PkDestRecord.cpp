/*
 * Turns the record of a destination folder into lines of text and back, and reads and writes its
 * file there. Saving escapes each name so that tabs and newlines serve only as separators, and
 * parsing undoes this after it has split the lines and fields. Loading hands the bytes it read to
 * the parser and reports a failure through the problem text, beside an empty record.
 */
#include "device-backup/PkDestRecord.h"

#include "foundation/FileErrors.h"
#include "foundation/PathUtils.h"
#include "platform/FileNameCodec.h"
#include "platform/FileOperations.h"
#include "platform/FileSystem.h"
#include "platform/WinError.h"

#include <algorithm>

namespace sv {

namespace {

// A line of text for a person who opens the file, and the version of its layout.
constexpr char kHeader[] = "Portakeep record 1";
// Far more than a folder of a hundred thousand files needs; a larger file is not read.
constexpr qint64 kMaxRecordSize = 32 * 1024 * 1024;

// A name as the bytes it has on disk, with the bytes that would break a line or a field (control characters,
// the backslash) written as "\xHH".
QByteArray Escaped(const QString& Text) {
  QByteArray out;
  for (const char c : EncodeFileName(Text)) {
    // Where char is signed, a byte such as 0xC3 would be negative and pass the test for control
    // characters below.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || b == '\\')
      out += "\\x" + QByteArray::number(b, 16).rightJustified(2, '0');
    else
      out += c;
  }
  return out;
}

bool Unescaped(const QByteArray& Field, QString& Text) {
  QByteArray bytes;
  for (qsizetype i = 0; i < Field.size(); ++i) {
    if (Field[i] != '\\') {
      bytes += Field[i];
      continue;
    }
    bool ok = false;
    // An escape takes four bytes, so one cut short by the field's end leaves ok false. "a\x5cb"
    // gives "a", the backslash 0x5C and "b".
    const uint b = i + 3 < Field.size() && Field[i + 1] == 'x' ? Field.mid(i + 2, 2).toUInt(&ok, 16) : 0;
    if (!ok) return false;
    bytes += char(b);
    i += 3;
  }
  Text = DecodeFileName(bytes);
  return true;
}

} // namespace

QString DestRecordName() {
  return QStringLiteral(".portakeep-record");
}

QByteArray TDestRecord::Save() const {
  QByteArray out = QByteArray(kHeader) + '\n';
  for (const TRecordedName& n : Names)
    out += "name\t" + Escaped(n.Name) + '\t' + Escaped(n.DeviceName) + '\t' + Escaped(n.Suffix) + '\n';
  QStringList copies = Times.keys();
  // QHash has no fixed order of keys; unsorted, an unchanged record could come out as different
  // bytes.
  std::sort(copies.begin(), copies.end());
  for (const QString& copy : copies) {
    const TRecordedTime& t = Times[copy];
    out += "time\t" + Escaped(copy) + '\t' + QByteArray::number(t.DeviceTime) + '\t' +
           QByteArray::number(t.Size) + '\t' + QByteArray::number(t.CopyTime) + '\n';
  }
  return out;
}

bool TDestRecord::Parse(const QByteArray& Data, TDestRecord& Record, QString& Problem) {
  Record = {};
  const QList<QByteArray> lines = Data.split('\n');
  if (lines.first() != kHeader || !Data.endsWith('\n')) {
    Problem = QStringLiteral("it is not a record of this program, or it is cut off");
    return false;
  }
  // Splitting after the final newline leaves an empty last element, which the bound leaves out.
  for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
    const QList<QByteArray> fields = lines[i].split('\t');
    bool ok = false;
    if (fields.size() == 4 && fields[0] == "name") {
      TRecordedName n;
      ok = Unescaped(fields[1], n.Name) && Unescaped(fields[2], n.DeviceName) &&
           Unescaped(fields[3], n.Suffix) && !n.Name.isEmpty();
      if (ok) Record.Names.append(n);
    } else if (fields.size() == 5 && fields[0] == "time") {
      QString copy;
      TRecordedTime t;
      bool okDevice = false, okSize = false, okCopy = false;
      t.DeviceTime = fields[2].toLongLong(&okDevice);
      t.Size = fields[3].toULongLong(&okSize);
      t.CopyTime = fields[4].toLongLong(&okCopy);
      ok = Unescaped(fields[1], copy) && !copy.isEmpty() && okDevice && okSize && okCopy;
      if (ok) Record.Times.insert(copy, t);
    }
    // One bad line voids the whole record, so a caller never gets the entries read before it.
    // Index 0 is the header, so i + 1 counts lines from 1.
    if (!ok) {
      Problem = QStringLiteral("line %1 is not one of its lines").arg(i + 1);
      Record = {};
      return false;
    }
  }
  return true;
}

TDestRecord LoadDestRecord(const QString& Folder, QByteArray& Bytes, QString& Problem) {
  Problem.clear();
  TDestRecord record;
  const QString path = JoinPath(Folder, DestRecordName());
  const int error = os::ReadSmallFile(path, kMaxRecordSize, Bytes);
  // A folder that does not exist yet counts as one without a record, not as a problem.
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return record;
  if (error == ERROR_INVALID_DATA)
    Problem = QStringLiteral("it is no plain file of at most %1 MB").arg(kMaxRecordSize >> 20);
  else if (error != ERROR_SUCCESS)
    Problem = SystemErrorMessage(error);
  else
    TDestRecord::Parse(Bytes, record, Problem);
  return record;
}

int WriteDestRecord(const QString& Folder, const TDestRecord& Record) {
  const QString path = JoinPath(Folder, DestRecordName());
  if (Record.IsEmpty()) {
    // An empty record that came with a problem from loading would delete the unreadable file here,
    // so callers must check the problem first.
    const int error = os::DeleteFile(path);
    return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
  }
  return WriteFileReplacing(path, Record.Save(), kModeOwnerOnly);
}

} // namespace sv
