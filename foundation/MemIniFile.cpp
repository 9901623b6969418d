#include "foundation/MemIniFile.h"

#include "foundation/FileErrors.h"
#include "foundation/NumberUtils.h"
#include "platform/GetText.h"
#include "platform/WinError.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>

namespace sv {

namespace {

bool SameName(const QString& a, const QString& b) {
  return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// Trims like the ini readers of the class library: every control character and blank at both ends.
QString TrimIni(const QString& s) {
  qsizetype begin = 0;
  qsizetype end = s.size();
  while (begin < end && s[begin].unicode() <= u' ')
    ++begin;
  while (end > begin && s[end - 1].unicode() <= u' ')
    --end;
  return s.mid(begin, end - begin);
}

QString SingleLine(QString s) {
  s.replace(QLatin1Char('\r'), QLatin1Char(' '));
  s.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return s;
}

TIniEncoding DetectEncoding(const QByteArray& data, qsizetype& bomSize) {
  bomSize = 0;
  if (data.startsWith("\xEF\xBB\xBF")) {
    bomSize = 3;
    return TIniEncoding::ieUtf8Bom;
  }
  if (data.startsWith("\xFF\xFE")) {
    bomSize = 2;
    return TIniEncoding::ieUtf16LE;
  }
  if (data.startsWith("\xFE\xFF")) {
    bomSize = 2;
    return TIniEncoding::ieUtf16BE;
  }
  return TIniEncoding::ieUtf8;
}

QStringConverter::Encoding ConverterEncoding(TIniEncoding encoding) {
  switch (encoding) {
  case TIniEncoding::ieUtf16LE:
    return QStringConverter::Utf16LE;
  case TIniEncoding::ieUtf16BE:
    return QStringConverter::Utf16BE;
  case TIniEncoding::ieLatin1:
    return QStringConverter::Latin1;
  case TIniEncoding::ieUtf8Bom:
  case TIniEncoding::ieUtf8:
    break;
  }
  return QStringConverter::Utf8;
}

} // namespace

TMemIniFile::TMemIniFile(QString fileName) : FFileName(std::move(fileName)) {
  QFile file(FFileName);
  if (!file.exists()) return;
  errno = 0;
  if (!file.open(QIODevice::ReadOnly)) {
    const int code = errno != 0 ? LastWinError(FFileName) : ERROR_ACCESS_DENIED;
    throw EInOutError(QStringLiteral("Cannot open file \"%1\". %2").arg(FFileName, WinErrorText(code)), code);
  }
  const QByteArray data = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    throw EInOutError(QStringLiteral("Cannot read file \"%1\". %2").arg(FFileName, file.errorString()),
                      ERROR_READ_FAULT);
  }
  qsizetype bomSize = 0;
  FEncoding = DetectEncoding(data, bomSize);
  QStringDecoder decoder(ConverterEncoding(FEncoding), QStringConverter::Flag::Stateless);
  QString text = decoder.decode(data.mid(bomSize));
  if (decoder.hasError() && FEncoding == TIniEncoding::ieUtf8) {
    FEncoding = TIniEncoding::ieLatin1;
    text = QString::fromLatin1(data);
  }
  const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
  FCrLf = lineEnd < 0 || (lineEnd > 0 && text[lineEnd - 1] == u'\r');
  QString normalized = text;
  normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  SetStrings(normalized.split(QLatin1Char('\n')));
}

void TMemIniFile::SetStrings(const QStringList& lines) {
  FSections.clear();
  qsizetype current = -1;
  for (const QString& raw : lines) {
    const QString line = TrimIni(raw);
    if (line.isEmpty() || line.startsWith(u';')) continue;
    if (line.startsWith(u'[') && line.endsWith(u']') && line.size() >= 2) {
      current = AddSection(TrimIni(line.mid(1, line.size() - 2)));
      continue;
    }
    if (current < 0) continue;
    const qsizetype eq = line.indexOf(u'=');
    if (eq >= 0)
      FSections[current].lines.append({TrimIni(line.left(eq)), TrimIni(line.mid(eq + 1)), true});
    else
      FSections[current].lines.append({line, {}, false});
  }
}

QStringList TMemIniFile::GetStrings() const {
  QStringList lines;
  for (const TIniSection& section : FSections) {
    lines << QLatin1Char('[') + section.name + QLatin1Char(']');
    for (const TIniLine& line : section.lines)
      lines << (line.isKey ? line.name + QLatin1Char('=') + line.value : line.name);
    lines << QString();
  }
  return lines;
}

qsizetype TMemIniFile::SectionIndex(const QString& section) const {
  for (qsizetype i = 0; i < FSections.size(); ++i)
    if (SameName(FSections[i].name, section)) return i;
  return -1;
}

const TMemIniFile::TIniSection* TMemIniFile::FindSection(const QString& section) const {
  const qsizetype index = SectionIndex(section);
  return index < 0 ? nullptr : &FSections[index];
}

qsizetype TMemIniFile::KeyIndex(const TIniSection& section, const QString& ident) {
  for (qsizetype i = 0; i < section.lines.size(); ++i)
    if (section.lines[i].isKey && SameName(section.lines[i].name, ident)) return i;
  return -1;
}

qsizetype TMemIniFile::AddSection(const QString& section) {
  const qsizetype index = SectionIndex(section);
  if (index >= 0) return index;
  FSections.append({section, {}});
  return FSections.size() - 1;
}

QString TMemIniFile::ReadString(const QString& section, const QString& ident,
                                const QString& defaultValue) const {
  const TIniSection* s = FindSection(section);
  const qsizetype key = s ? KeyIndex(*s, ident) : -1;
  return key < 0 ? defaultValue : s->lines[key].value;
}

void TMemIniFile::WriteString(const QString& section, const QString& ident, const QString& value) {
  TIniSection& s = FSections[AddSection(section)];
  const qsizetype key = KeyIndex(s, ident);
  if (key >= 0)
    s.lines[key].value = SingleLine(value);
  else
    s.lines.append({SingleLine(ident), SingleLine(value), true});
}

int TMemIniFile::ReadInteger(const QString& section, const QString& ident, int defaultValue) const {
  const QString text = ReadString(section, ident, QString());
  std::int64_t value = 0;
  if (!TryStrToInt64(text, value)) return defaultValue;
  if (value >= INT32_MIN && value <= INT32_MAX) return static_cast<int>(value);
  // Hexadecimal takes 32 bits as they stand ("$FFFFFFFF" is -1); decimal must fit.
  const bool hex = text.contains(u'$') || text.contains(u'x', Qt::CaseInsensitive);
  if (hex && value > 0 && value <= UINT32_MAX) return static_cast<int>(static_cast<std::uint32_t>(value));
  return defaultValue;
}

void TMemIniFile::WriteInteger(const QString& section, const QString& ident, int value) {
  WriteString(section, ident, QString::number(value));
}

bool TMemIniFile::ReadBool(const QString& section, const QString& ident, bool defaultValue) const {
  const QString text = ReadString(section, ident, QString());
  std::int64_t number = 0;
  if (TryStrToInt64(text, number)) return number != 0;
  if (SameName(text, QStringLiteral("true"))) return true;
  if (SameName(text, QStringLiteral("false"))) return false;
  return defaultValue;
}

void TMemIniFile::WriteBool(const QString& section, const QString& ident, bool value) {
  WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TMemIniFile::SectionExists(const QString& section) const {
  return FindSection(section) != nullptr;
}

bool TMemIniFile::ValueExists(const QString& section, const QString& ident) const {
  const TIniSection* s = FindSection(section);
  return s && KeyIndex(*s, ident) >= 0;
}

QStringList TMemIniFile::ReadSections() const {
  QStringList names;
  for (const TIniSection& s : FSections)
    names << s.name;
  return names;
}

QStringList TMemIniFile::ReadSection(const QString& section) const {
  QStringList names;
  if (const TIniSection* s = FindSection(section))
    for (const TIniLine& line : s->lines)
      if (line.isKey) names << line.name;
  return names;
}

QStringList TMemIniFile::ReadSectionValues(const QString& section) const {
  QStringList values;
  if (const TIniSection* s = FindSection(section))
    for (const TIniLine& line : s->lines)
      if (line.isKey) values << line.name + QLatin1Char('=') + line.value;
  return values;
}

void TMemIniFile::EraseSection(const QString& section) {
  FSections.removeIf([&](const TIniSection& s) { return SameName(s.name, section); });
}

void TMemIniFile::DeleteKey(const QString& section, const QString& ident) {
  const qsizetype index = SectionIndex(section);
  if (index < 0) return;
  const qsizetype key = KeyIndex(FSections[index], ident);
  if (key >= 0) FSections[index].lines.removeAt(key);
}

void TMemIniFile::UpdateFile() {
  const QString lineEnd = FCrLf ? QStringLiteral("\r\n") : QStringLiteral("\n");
  QString text;
  for (const QString& line : GetStrings())
    text += line + lineEnd;
  // A Latin-1 file that now holds a character beyond Latin-1 is saved as UTF-8, which loses no text.
  TIniEncoding encoding = FEncoding;
  if (encoding == TIniEncoding::ieLatin1 &&
      !std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0xFF; }))
    encoding = TIniEncoding::ieUtf8;
  QStringEncoder encoder(ConverterEncoding(encoding), QStringConverter::Flag::Stateless);
  QByteArray data;
  if (FEncoding == TIniEncoding::ieUtf16LE) data = QByteArray("\xFF\xFE", 2);
  if (FEncoding == TIniEncoding::ieUtf16BE) data = QByteArray("\xFE\xFF", 2);
  if (FEncoding == TIniEncoding::ieUtf8Bom) data = QByteArray("\xEF\xBB\xBF", 3);
  data += encoder.encode(text);
  if (!ReplaceFileContents(FFileName, data))
    throw EWriteError(SafeFormat(_("Error writing to \"%s\""), {FFileName}));
}

bool ReplaceFileContents(const QString& fileName, const QByteArray& data) {
  // A file without any write bit is read-only: it is not replaced, although its folder would allow that.
  const QFileInfo existing(fileName);
  // (WriteUser is left out: it tells what this process may do, and for root that is everything.)
  constexpr QFileDevice::Permissions writeBits =
      QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
  if (existing.exists() && !(existing.permissions() & writeBits)) return false;
  // QSaveFile writes a temporary file beside the target, gives it the target's permissions, flushes it to
  // disk on commit and renames it into place; a failure removes the temporary file and leaves the target
  // alone.
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(data) != data.size()) {
    file.cancelWriting();
    file.commit();
    return false;
  }
  return file.commit();
}

} // namespace sv
