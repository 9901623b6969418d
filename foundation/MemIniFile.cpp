#include "foundation/MemIniFile.h"

#include "foundation/FileErrors.h"
#include "foundation/NumberUtils.h"
#include "platform/FileOperations.h"
#include "platform/GetText.h"
#include "platform/PrivateAccess.h"
#include "platform/WinError.h"

#include <QFile>
#include <QFileInfo>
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

// The lines of the file's bytes (after any byte order mark) with the end of each: CRLF, LF or a lone CR,
// looked for in whole code units of the encoding (two bytes in UTF-16). A last line without an end has none,
// and keeps a trailing part of a code unit among its bytes.
QList<std::pair<QByteArray, QString>> SplitLines(const QByteArray& data, TIniEncoding encoding) {
  const bool utf16 = encoding == TIniEncoding::ieUtf16LE || encoding == TIniEncoding::ieUtf16BE;
  const qsizetype unit = utf16 ? 2 : 1;
  const auto at = [&](qsizetype i) -> char16_t {
    const auto b = [&](qsizetype k) { return char16_t(static_cast<unsigned char>(data[k])); };
    if (!utf16) return b(i);
    return encoding == TIniEncoding::ieUtf16LE ? char16_t(b(i) | b(i + 1) << 8)
                                               : char16_t(b(i) << 8 | b(i + 1));
  };
  QList<std::pair<QByteArray, QString>> lines;
  qsizetype begin = 0;
  for (qsizetype i = 0; i + unit <= data.size(); i += unit) {
    const char16_t c = at(i);
    if (c != u'\r' && c != u'\n') continue;
    const bool crLf = c == u'\r' && i + 2 * unit <= data.size() && at(i + unit) == u'\n';
    lines.append({data.mid(begin, i - begin), crLf ? QStringLiteral("\r\n") : QString(QChar(c))});
    i += crLf ? unit : 0;
    begin = i + unit;
  }
  if (begin < data.size()) lines.append({data.mid(begin), QString()});
  return lines;
}

// A header "[name]", also with a comment after it ("[name] ; note"); false for anything else.
bool ParseHeader(const QString& line, QString& name) {
  if (!line.startsWith(u'[')) return false;
  if (line.endsWith(u']') && line.size() >= 2) {
    name = TrimIni(line.mid(1, line.size() - 2));
    return true;
  }
  for (qsizetype close = line.indexOf(u']'); close > 0; close = line.indexOf(u']', close + 1)) {
    if (TrimIni(line.mid(close + 1)).startsWith(u';')) {
      name = TrimIni(line.mid(1, close - 1));
      return true;
    }
  }
  return false;
}

bool ValidUtf8(const QByteArray& data) {
  QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  [[maybe_unused]] const QString text = decoder.decode(data);
  return !decoder.hasError();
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
  const QByteArray body = data.mid(bomSize);
  if (FEncoding == TIniEncoding::ieUtf8 && !ValidUtf8(body)) FEncoding = TIniEncoding::ieLatin1;
  FReadEncoding = FEncoding;
  // Each line is decoded by itself and keeps its bytes: a byte that is no valid text reads as U+FFFD, and
  // the line is written back as it was as long as nobody changes it.
  QList<TIniLine> lines;
  for (auto& [bytes, end] : SplitLines(body, FEncoding)) {
    QString text;
    if (FEncoding == TIniEncoding::ieLatin1) {
      text = QString::fromLatin1(bytes);
    } else {
      QStringDecoder decoder(ConverterEncoding(FEncoding), QStringConverter::Flag::Stateless);
      text = decoder.decode(bytes);
    }
    TIniLine line;
    line.text = std::move(text);
    line.end = end;
    line.raw = std::move(bytes);
    lines.append(std::move(line));
  }
  for (const TIniLine& line : lines) {
    if (!line.end.isEmpty()) {
      FLineEnd = line.end;
      break;
    }
  }
  Parse(lines);
}

void TMemIniFile::SetCrLf(bool crLf) {
  FLineEnd = crLf ? QStringLiteral("\r\n") : QStringLiteral("\n");
}

TMemIniFile::TIniLine TMemIniFile::ParseLine(const QString& text, bool inSection) {
  TIniLine line{text, {}, TLineKind::lkOther, {}, {}, {}};
  const QString trimmed = TrimIni(text);
  if (trimmed.isEmpty() || trimmed.startsWith(u';')) return line;
  if (ParseHeader(trimmed, line.name)) {
    line.kind = TLineKind::lkHeader;
    return line;
  }
  const qsizetype eq = trimmed.indexOf(u'=');
  if (inSection && eq >= 0) {
    line.kind = TLineKind::lkKey;
    line.name = TrimIni(trimmed.left(eq));
    line.value = TrimIni(trimmed.mid(eq + 1));
  }
  return line;
}

void TMemIniFile::Parse(const QList<TIniLine>& lines) {
  FBlocks.clear();
  FBlocks.append(TIniBlock{});
  for (const TIniLine& read : lines) {
    TIniLine line = ParseLine(read.text, FBlocks.size() > 1);
    line.end = read.end;
    line.raw = read.raw;
    if (line.kind == TLineKind::lkHeader)
      FBlocks.append({true, std::move(line), {}});
    else
      FBlocks.last().lines.append(std::move(line));
  }
}

void TMemIniFile::SetStrings(const QStringList& lines) {
  QList<TIniLine> parsed;
  for (const QString& line : lines) {
    TIniLine l;
    l.text = line;
    l.end = FLineEnd;
    parsed.append(std::move(l));
  }
  Parse(parsed);
}

QList<TMemIniFile::TLayoutLine> TMemIniFile::Layout() const {
  QList<TLayoutLine> lines;
  for (const TIniBlock& block : FBlocks) {
    if (block.hasHeader) lines.append({block.header.text, block.header.end, &block.header.raw});
    for (const TIniLine& line : block.lines)
      lines.append({line.text, line.end, &line.raw});
  }
  // A last line without an end that is no longer the last gets one.
  for (qsizetype i = 0; i + 1 < lines.size(); ++i)
    if (lines[i].end.isEmpty()) lines[i].end = FLineEnd;
  return lines;
}

QByteArray TMemIniFile::Encode(const QList<TLayoutLine>& lines, TIniEncoding encoding) const {
  QStringEncoder encoder(ConverterEncoding(encoding), QStringConverter::Flag::Stateless);
  const bool utf16 = encoding == TIniEncoding::ieUtf16LE || encoding == TIniEncoding::ieUtf16BE;
  QByteArray data;
  for (const TLayoutLine& line : lines) {
    // The bytes as read, unless the file changes its encoding, or a line whose bytes end in part of a
    // UTF-16 code unit gets a line end after them (which would shift every following character).
    const bool keep = line.raw && *line.raw && encoding == FReadEncoding &&
                      (line.end.isEmpty() || !utf16 || (*line.raw)->size() % 2 == 0);
    data += keep ? **line.raw : QByteArray(encoder.encode(line.text));
    data += encoder.encode(line.end);
  }
  return data;
}

QStringList TMemIniFile::GetStrings() const {
  QStringList lines;
  for (const auto& line : Layout())
    lines << line.text;
  return lines;
}

bool TMemIniFile::IsSection(const TIniBlock& block, const QString& section) const {
  return block.hasHeader && SameName(block.header.name, section);
}

TMemIniFile::TKeyPos TMemIniFile::FindKey(const QString& section, const QString& ident) const {
  for (qsizetype b = 0; b < FBlocks.size(); ++b) {
    if (!IsSection(FBlocks[b], section)) continue;
    const QList<TIniLine>& lines = FBlocks[b].lines;
    for (qsizetype i = 0; i < lines.size(); ++i)
      if (lines[i].kind == TLineKind::lkKey && SameName(lines[i].name, ident)) return {b, i};
  }
  return {};
}

const TMemIniFile::TIniLine* TMemIniFile::FindLine(const QString& section, const QString& ident) const {
  const TKeyPos pos = FindKey(section, ident);
  return pos.block < 0 ? nullptr : &FBlocks[pos.block].lines[pos.line];
}

qsizetype TMemIniFile::LastBlock(const QString& section) const {
  for (qsizetype b = FBlocks.size() - 1; b >= 0; --b)
    if (IsSection(FBlocks[b], section)) return b;
  return -1;
}

qsizetype TMemIniFile::AddSection(const QString& section) {
  const qsizetype existing = LastBlock(section);
  if (existing >= 0) return existing;
  // A new section is set apart from what comes before it by an empty line, and ends with one.
  const auto layout = Layout();
  if (!layout.isEmpty() && !TrimIni(layout.last().text).isEmpty()) {
    if (FBlocks.isEmpty()) FBlocks.append(TIniBlock{});
    FBlocks.last().lines.append({QString(), FLineEnd, TLineKind::lkOther, {}, {}, {}});
  }
  const QString name = SingleLine(section);
  TIniBlock block{
      true, {QLatin1Char('[') + name + QLatin1Char(']'), FLineEnd, TLineKind::lkHeader, name, {}, {}}, {}};
  block.lines.append({QString(), FLineEnd, TLineKind::lkOther, {}, {}, {}});
  if (FBlocks.isEmpty()) FBlocks.append(TIniBlock{});
  FBlocks.append(std::move(block));
  return FBlocks.size() - 1;
}

QString TMemIniFile::ReadString(const QString& section, const QString& ident,
                                const QString& defaultValue) const {
  const TIniLine* line = FindLine(section, ident);
  return line ? line->value : defaultValue;
}

void TMemIniFile::WriteString(const QString& section, const QString& ident, const QString& value) {
  const QString single = SingleLine(value);
  const TKeyPos pos = FindKey(section, ident);
  if (pos.block >= 0) {
    TIniLine& line = FBlocks[pos.block].lines[pos.line];
    // An unchanged value keeps its line as it was, blanks and all.
    if (line.value == single) return;
    line.value = single;
    line.text = line.name + QLatin1Char('=') + single;
    line.raw.reset();
    return;
  }
  TIniBlock& block = FBlocks[AddSection(section)];
  // After the section's last key, so that a comment or an empty line that ends it stays at its end.
  qsizetype at = 0;
  for (qsizetype i = 0; i < block.lines.size(); ++i)
    if (block.lines[i].kind == TLineKind::lkKey) at = i + 1;
  const QString name = SingleLine(ident);
  block.lines.insert(at, {name + QLatin1Char('=') + single, FLineEnd, TLineKind::lkKey, name, single, {}});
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
  return LastBlock(section) >= 0;
}

bool TMemIniFile::ValueExists(const QString& section, const QString& ident) const {
  return FindLine(section, ident) != nullptr;
}

QStringList TMemIniFile::ReadSections() const {
  QStringList names;
  for (const TIniBlock& block : FBlocks)
    if (block.hasHeader && !std::any_of(names.cbegin(), names.cend(),
                                        [&](const QString& n) { return SameName(n, block.header.name); }))
      names << block.header.name;
  return names;
}

QStringList TMemIniFile::ReadSection(const QString& section) const {
  QStringList names;
  for (const TIniBlock& block : FBlocks)
    if (IsSection(block, section))
      for (const TIniLine& line : block.lines)
        if (line.kind == TLineKind::lkKey) names << line.name;
  return names;
}

QStringList TMemIniFile::ReadSectionValues(const QString& section) const {
  QStringList values;
  for (const TIniBlock& block : FBlocks)
    if (IsSection(block, section))
      for (const TIniLine& line : block.lines)
        if (line.kind == TLineKind::lkKey) values << line.name + QLatin1Char('=') + line.value;
  return values;
}

// Every block of the section goes, with the comments and other lines inside it.
void TMemIniFile::EraseSection(const QString& section) {
  FBlocks.removeIf([&](const TIniBlock& block) { return IsSection(block, section); });
}

void TMemIniFile::DeleteKey(const QString& section, const QString& ident) {
  const TKeyPos pos = FindKey(section, ident);
  if (pos.block >= 0) FBlocks[pos.block].lines.removeAt(pos.line);
}

void TMemIniFile::UpdateFile() {
  const QList<TLayoutLine> lines = Layout();
  TIniEncoding encoding = FEncoding;
  QByteArray body = Encode(lines, encoding);
  if (encoding == TIniEncoding::ieLatin1) {
    // A Latin-1 file that now holds a character beyond Latin-1 is saved as UTF-8, which loses no text; so is
    // one whose bytes would be read back as UTF-8 (its only byte that is no UTF-8 was taken out), which would
    // change its other texts.
    const bool beyond = std::any_of(lines.cbegin(), lines.cend(), [](const TLayoutLine& line) {
      return !std::all_of(line.text.cbegin(), line.text.cend(), [](QChar c) { return c.unicode() <= 0xFF; });
    });
    const bool misread = !beyond &&
                         std::any_of(body.cbegin(), body.cend(), [](char c) { return c & 0x80; }) &&
                         ValidUtf8(body);
    if (beyond || misread) {
      encoding = TIniEncoding::ieUtf8;
      body = Encode(lines, encoding);
    }
  }
  QByteArray data;
  if (encoding == TIniEncoding::ieUtf16LE) data = QByteArray("\xFF\xFE", 2);
  if (encoding == TIniEncoding::ieUtf16BE) data = QByteArray("\xFE\xFF", 2);
  if (encoding == TIniEncoding::ieUtf8Bom) data = QByteArray("\xEF\xBB\xBF", 3);
  data += body;
  QString reason;
  if (!ReplaceFileContents(FFileName, data, FPrivate, &reason)) {
    QString message = SafeFormat(_("Error writing to \"%s\""), {FFileName});
    if (!reason.isEmpty()) message += QStringLiteral("\r\n") + reason;
    throw EWriteError(message);
  }
  FEncoding = encoding;
}

bool ReplaceFileContents(const QString& fileName, const QByteArray& data, bool privateFile, QString* Reason) {
  if (Reason) Reason->clear();
  QString target;
  if (const int code = OwnWriteTarget(fileName, target)) {
    if (Reason && code == ERROR_ACCESS_DENIED)
      *Reason = SafeFormat(_("\"%s\" is a link in a folder that other users can change: it is not followed, "
                             "and nothing was written."),
                           {fileName});
    return false;
  }
  // A file without any write bit is read-only: it is not replaced, although its folder would allow that.
  const QFileInfo existing(target);
  // (WriteUser is left out: it tells what this process may do, and for root that is everything.)
  constexpr QFileDevice::Permissions writeBits =
      QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
  if (existing.exists() && !(existing.permissions() & writeBits)) return false;
  return WriteFileReplacing(target, data, privateFile ? 0600 : kModeOfTarget) == ERROR_SUCCESS;
}

} // namespace sv
