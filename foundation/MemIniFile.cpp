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

bool EightBit(TIniEncoding encoding) {
  return encoding != TIniEncoding::ieUtf16LE && encoding != TIniEncoding::ieUtf16BE;
}

// The length of the valid UTF-8 sequence of more than one byte at `i`, or 0.
qsizetype MultiByteSequence(const QByteArray& data, qsizetype i) {
  const auto byte = [&](qsizetype k) { return static_cast<unsigned char>(data[k]); };
  const unsigned char b = byte(i);
  qsizetype len = 0;
  char32_t cp = 0, min = 0;
  if (b >= 0xC2 && b <= 0xDF)
    len = 2, cp = b & 0x1F, min = 0x80;
  else if ((b & 0xF0) == 0xE0)
    len = 3, cp = b & 0x0F, min = 0x800;
  else if (b >= 0xF0 && b <= 0xF4)
    len = 4, cp = b & 0x07, min = 0x10000;
  if (len == 0 || i + len > data.size()) return 0;
  for (qsizetype k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  return cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? 0 : len;
}

bool HoldsMultiByteUtf8(const QByteArray& data) {
  for (qsizetype i = 0; i < data.size(); ++i)
    if (static_cast<unsigned char>(data[i]) >= 0x80 && MultiByteSequence(data, i) > 0) return true;
  return false;
}

// The text of a line of an 8-bit file: its valid UTF-8 read as UTF-8, every other byte as the Latin-1
// character of that value. A UTF-8 file with a stray byte thus reads its other texts right, and a file in an
// 8-bit code page (which holds no valid UTF-8 beyond ASCII) reads as Latin-1.
QString DecodeEightBit(const QByteArray& bytes) {
  QString text;
  text.reserve(bytes.size());
  for (qsizetype i = 0; i < bytes.size();) {
    const qsizetype len = static_cast<unsigned char>(bytes[i]) >= 0x80 ? MultiByteSequence(bytes, i) : 0;
    if (len == 0) {
      text.append(QChar(static_cast<unsigned char>(bytes[i])));
      ++i;
    } else {
      text.append(QString::fromUtf8(bytes.constData() + i, len));
      i += len;
    }
  }
  return text;
}

// A changed line of an 8-bit file: in Latin-1 where the file is Latin-1 and the bytes read back as the same
// text, else in UTF-8, which always does.
QByteArray EncodeEightBit(const QString& text, TIniEncoding encoding) {
  if (encoding == TIniEncoding::ieLatin1 &&
      std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0xFF; })) {
    const QByteArray latin1 = text.toLatin1();
    if (DecodeEightBit(latin1) == text) return latin1;
  }
  return text.toUtf8();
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
  // A file without a byte order mark that holds no UTF-8 beyond ASCII, but bytes that are no UTF-8, is in
  // an 8-bit code page; one that holds UTF-8 besides a stray byte is UTF-8.
  if (FEncoding == TIniEncoding::ieUtf8 && !ValidUtf8(body) && !HoldsMultiByteUtf8(body))
    FEncoding = TIniEncoding::ieLatin1;
  FReadEncoding = FEncoding;
  // Each line is decoded by itself and keeps its bytes: a byte that is no valid text reads as U+FFFD in
  // UTF-16 and as its Latin-1 character in an 8-bit file, and the line is written back as it was as long as
  // nobody changes it.
  QList<TIniLine> lines;
  for (auto& [bytes, end] : SplitLines(body, FEncoding)) {
    QString text;
    if (EightBit(FEncoding)) {
      text = DecodeEightBit(bytes);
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
  bool afterLoneCr = false;
  for (const TLayoutLine& line : lines) {
    // The bytes as read, unless the file changes its encoding (from one 8-bit form to another the bytes
    // stay), or a line whose bytes end in part of a UTF-16 code unit gets a line end after them (which would
    // shift every following character).
    const bool sameBytes = encoding == FReadEncoding || (EightBit(encoding) && EightBit(FReadEncoding));
    const bool keep =
        line.raw && *line.raw && sameBytes && (line.end.isEmpty() || !utf16 || (*line.raw)->size() % 2 == 0);
    const QByteArray content =
        keep ? **line.raw
             : (utf16 ? QByteArray(encoder.encode(line.text)) : EncodeEightBit(line.text, encoding));
    // An empty line that ends in LF right after a line end of a lone CR (a line added or deleted brought them
    // together) would read as one CRLF, and the empty line would be gone: it ends in CRLF instead.
    const QString end =
        afterLoneCr && content.isEmpty() && line.end == u"\n" ? QStringLiteral("\r\n") : line.end;
    data += content;
    data += encoder.encode(end);
    afterLoneCr = end == u"\r";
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
  // An 8-bit file keeps the bytes of every line nobody changed; a changed line that Latin-1 cannot hold is
  // written in UTF-8, which the reader takes apart from the rest line by line.
  const TIniEncoding encoding = FEncoding;
  const QByteArray body = Encode(lines, encoding);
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
