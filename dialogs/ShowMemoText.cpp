#include "dialogs/ShowMemoText.h"

#include "dialogs/ShowMessageDlg.h"
#include "foundation/MemIniFile.h"
#include "foundation/PathUtils.h"
#include "platform/CodePages.h"
#include "platform/GetText.h"
#include "platform/MemoryAdvice.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QThread>

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace sv {

namespace {

QString Tr(const char* Text) {
  return _d(DialogsTextDomain, Text);
}

std::optional<QString> IconvName(int CodePage) {
  const QString name = CodePage > 0 ? CodePageIconvName(static_cast<unsigned>(CodePage)) : QString();
  if (name.isEmpty()) return std::nullopt;
  return name;
}

constexpr const char* kHostUtf16 = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? "UTF-16LE" : "UTF-16BE";

class TIconv {
 public:
  TIconv(const QByteArray& To, const QByteArray& From) : FCd(iconv_open(To.constData(), From.constData())) {}
  ~TIconv() {
    if (Valid()) iconv_close(FCd);
  }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;
  bool Valid() const { return FCd != reinterpret_cast<iconv_t>(-1); }
  // Converts the whole input; false on an invalid or incomplete sequence (errno tells which: EILSEQ or
  // EINVAL).
  bool Convert(const char* In, size_t InSize, QByteArray& Out, size_t Reserve) {
    iconv(FCd, nullptr, nullptr, nullptr, nullptr); // from the initial state, whatever a failure left
    Out.resize(static_cast<qsizetype>(Reserve + 16));
    char* in = const_cast<char*>(In);
    size_t inLeft = InSize;
    size_t done = 0;
    while (true) {
      char* out = Out.data() + done;
      size_t outLeft = static_cast<size_t>(Out.size()) - done;
      // Once the input is used up, a converter with state still holds what it kept back (the Hebrew and
      // Vietnamese code pages keep a letter back for a mark that may follow): the call without input gives
      // it out and ends the conversion.
      const bool flush = inLeft == 0;
      const size_t rc =
          flush ? iconv(FCd, nullptr, nullptr, &out, &outLeft) : iconv(FCd, &in, &inLeft, &out, &outLeft);
      done = static_cast<size_t>(out - Out.data());
      if (rc != static_cast<size_t>(-1)) {
        if (flush) break;
        continue;
      }
      if (errno != E2BIG) return false;
      Out.resize(Out.size() + Out.size() / 2 + 64);
    }
    Out.resize(static_cast<qsizetype>(done));
    return true;
  }

 private:
  iconv_t FCd;
};

// Decodes Data one byte at a time, each byte converted on its own (the table holds the bytes present). False
// when a byte begins a longer sequence (a code page of several bytes a character, or a file that uses them),
// gives more than one UTF-16 unit, or is unassigned; Unassigned then tells the last case.
//
// Byte by byte every byte stays a character of its own. Converted as a whole, the Hebrew and Vietnamese code
// pages join a letter and a following mark into one precomposed character, which is written back as one
// byte: an untouched text would not be saved as the bytes it was read from.
bool DecodeByteByByte(QByteArrayView Data, const QString& Name, QString& Text, bool& Unassigned) {
  Unassigned = false;
  std::array<bool, 256> present{};
  for (const char byte : Data)
    present[static_cast<unsigned char>(byte)] = true;
  TIconv cd(kHostUtf16, Name.toLatin1());
  if (!cd.Valid()) return false;
  std::array<char16_t, 256> table{};
  bool unassigned = false;
  QByteArray out;
  for (int b = 0; b < 256; ++b) {
    if (!present[static_cast<size_t>(b)]) continue;
    const char byte = static_cast<char>(b);
    if (!cd.Convert(&byte, 1, out, 4)) {
      // A byte that is no character alone may yet be the second byte of one: only when no byte begins a
      // longer sequence is it unassigned.
      if (errno != EILSEQ) return false;
      unassigned = true;
      continue;
    }
    char16_t unit = 0;
    if (out.size() != 2) return false;
    std::memcpy(&unit, out.constData(), sizeof unit);
    if (QChar::isSurrogate(unit)) return false;
    table[static_cast<size_t>(b)] = unit;
  }
  if (unassigned) {
    Unassigned = true;
    return false;
  }
  QString text(Data.size(), Qt::Uninitialized);
  QChar* p = text.data();
  for (const char byte : Data)
    *p++ = QChar(table[static_cast<unsigned char>(byte)]);
  Text = std::move(text);
  return true;
}

QString NormalizeLineEnds(QString Text, bool& CrLf) {
  if (!Text.contains(u'\r')) {
    CrLf = false;
    return Text;
  }
  CrLf = Text.contains(QStringLiteral("\r\n"));
  Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  Text.replace(u'\r', u'\n');
  return Text;
}

bool HasHighByte(QByteArrayView Data) {
  const char* p = Data.constData();
  const char* end = Data.constData() + Data.size();
  for (; p < end; ++p)
    if (static_cast<unsigned char>(*p) >= 0x80) return true;
  return false;
}

bool IsWordChar(QChar c) {
  return c.isLetterOrNumber() || c == u'_';
}

// Files of this size and more are read and decoded as UTF-8 by several threads, each on its own part.
constexpr qint64 kParallelReadSize = 8 * 1024 * 1024;
constexpr qint64 kReadBlock = 1024 * 1024;
constexpr int kMaxReadThreads = 4;

bool IsUtf8Continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Reads bytes [From, To) of the file and decodes them as UTF-8 into Out, block by block; each block is
// decoded up to its last character start, the rest goes in front of the next one. The number of characters
// written, or -1 when the file cannot be read or the bytes are not UTF-8.
qsizetype DecodeUtf8Range(const QString& FileName, qint64 From, qint64 To, QChar* Out) {
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly) || !file.seek(From)) return -1;
  QByteArray block(kReadBlock + 4, Qt::Uninitialized);
  qsizetype carried = 0;
  QChar* out = Out;
  for (qint64 pos = From; pos < To || carried > 0;) {
    const qint64 wanted = std::min(kReadBlock, To - pos);
    qint64 got = 0;
    if (wanted > 0) {
      got = file.read(block.data() + carried, wanted);
      if (got <= 0) return -1;
      pos += got;
    }
    const qsizetype size = carried + got;
    qsizetype cut = size;
    if (pos < To) {
      // Up to the start of the last character, which may go on in the next block.
      cut = size - 1;
      while (cut > 0 && size - cut < 4 && IsUtf8Continuation(block.at(cut)))
        --cut;
    }
    // A mark at the start of a part or block is text, as it is when the file is decoded in one piece.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    out = decoder.appendToBuffer(out, QByteArrayView(block.constData(), cut));
    if (decoder.hasError()) return -1;
    carried = size - cut;
    std::memmove(block.data(), block.constData() + cut, static_cast<size_t>(carried));
    if (pos >= To && cut == size) break;
  }
  return out - Out;
}

// Reads and decodes a large file as UTF-8 from byte From on with several threads; false when it is not
// UTF-8 (or cannot be read), for the caller to take the ordinary way. The text is not yet free of CR.
bool ReadUtf8Parallel(const QString& FileName, qint64 From, qint64 Size, QString& Text) {
  const qint64 length = Size - From;
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly)) return false;
  // Each part starts at a character start near its share of the file.
  const int parts = std::clamp(QThread::idealThreadCount(), 1, kMaxReadThreads);
  std::vector<qint64> bounds{From};
  for (int i = 1; i < parts; ++i) {
    qint64 bound = From + length * i / parts;
    char probe[4];
    if (!file.seek(bound)) return false;
    const qint64 got = file.read(probe, sizeof probe);
    qint64 k = 0;
    while (k < got && IsUtf8Continuation(probe[k]))
      ++k;
    bound += k;
    if (bound > bounds.back() && bound < Size) bounds.push_back(bound);
  }
  bounds.push_back(Size);

  // Never more characters than bytes; each part writes where its bytes start and is moved up afterwards.
  QString text(length, Qt::Uninitialized);
  AdviseLargePages(text.data(), static_cast<size_t>(length) * sizeof(QChar));
  const size_t count = bounds.size() - 1;
  std::vector<qsizetype> written(count, -1);
  QChar* const base = text.data();
  {
    std::vector<std::jthread> workers;
    for (size_t i = 0; i < count; ++i)
      workers.emplace_back([&, i] {
        written[i] = DecodeUtf8Range(FileName, bounds[i], bounds[i + 1], base + (bounds[i] - From));
      });
  }
  qsizetype end = 0;
  for (size_t i = 0; i < count; ++i) {
    if (written[i] < 0) return false;
    const qsizetype at = bounds[i] - From;
    if (at != end)
      std::memmove(text.data() + end, text.constData() + at, static_cast<size_t>(written[i]) * sizeof(QChar));
    end += written[i];
  }
  text.resize(end);
  Text = std::move(text);
  return true;
}

} // namespace

QByteArray CodePageBom(int CodePage) {
  switch (CodePage) {
  case kCodePageUtf8:
    return QByteArray("\xEF\xBB\xBF", 3);
  case kCodePageUtf16LE:
    return QByteArray("\xFF\xFE", 2);
  case kCodePageUtf16BE:
    return QByteArray("\xFE\xFF", 2);
  default:
    return {};
  }
}

QString CodePageName(int CodePage) {
  if (CodePage == kCodePageUtf16LE) return QStringLiteral("1200 (UTF-16)");
  for (const TCodePageInfo& page : SupportedCodePages())
    if (static_cast<int>(page.CodePage) == CodePage)
      return QStringLiteral("%1 (%2)").arg(CodePage).arg(page.Name);
  return {};
}

bool DecodeBytes(QByteArrayView Data, int CodePage, QString& Text) {
  std::optional<QStringConverter::Encoding> builtin;
  if (CodePage == kCodePageUtf8) builtin = QStringConverter::Utf8;
  if (CodePage == kCodePageUtf16LE) builtin = QStringConverter::Utf16LE;
  if (CodePage == kCodePageUtf16BE) builtin = QStringConverter::Utf16BE;
  if (builtin) {
    // Qt's own converters are strict about invalid data and several times faster than iconv for these. The
    // caller has taken off the file's byte order mark: a second one is text and stays.
    QStringDecoder decoder(*builtin,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(Data);
    if (decoder.hasError()) return false;
    Text = std::move(text);
    return true;
  }
  const std::optional<QString> name = IconvName(CodePage);
  if (!name) return false;
  bool unassigned = false;
  if (DecodeByteByByte(Data, *name, Text, unassigned)) return true;
  if (unassigned) return false;
  TIconv cd(kHostUtf16, name->toLatin1());
  QByteArray out;
  if (!cd.Valid() || !cd.Convert(Data.constData(), static_cast<size_t>(Data.size()), out,
                                 static_cast<size_t>(Data.size()) * 2))
    return false;
  Text = QString(reinterpret_cast<const QChar*>(out.constData()), out.size() / 2);
  return true;
}

bool EncodeText(const QString& Text, int CodePage, QByteArray& Data) {
  if (CodePage == kCodePageUtf8 || CodePage == kCodePageUtf16LE || CodePage == kCodePageUtf16BE) {
    const auto encoding = CodePage == kCodePageUtf8      ? QStringConverter::Utf8
                          : CodePage == kCodePageUtf16LE ? QStringConverter::Utf16LE
                                                         : QStringConverter::Utf16BE;
    QStringEncoder encoder(encoding, QStringConverter::Flag::Stateless);
    QByteArray data = encoder.encode(Text);
    if (encoder.hasError()) return false;
    Data = std::move(data);
    return true;
  }
  const std::optional<QString> name = IconvName(CodePage);
  if (!name) return false;
  TIconv cd(name->toLatin1(), kHostUtf16);
  QByteArray out;
  if (!cd.Valid() ||
      !cd.Convert(reinterpret_cast<const char*>(Text.utf16()), static_cast<size_t>(Text.size()) * 2, out,
                  static_cast<size_t>(Text.size()) * 2))
    return false;
  Data = std::move(out);
  return true;
}

TDecodedText DecodeTextData(const QByteArray& Data, int CodePage) {
  TDecodedText result;
  int codePage = CodePage;
  qsizetype skip = 0;
  if (codePage > 0) {
    const QByteArray bom = CodePageBom(codePage);
    if (!bom.isEmpty() && Data.startsWith(bom)) skip = bom.size();
  } else {
    for (const int candidate : {kCodePageUtf16LE, kCodePageUtf16BE, kCodePageUtf8}) {
      if (Data.startsWith(CodePageBom(candidate))) {
        codePage = candidate;
        skip = CodePageBom(candidate).size();
        break;
      }
    }
  }
  const QByteArrayView body = QByteArrayView(Data).sliced(skip);
  QString text;
  bool decoded = false;
  if (codePage <= 0) {
    // Unmarked: UTF-8 when it is valid UTF-8 and has at least one multi-byte sequence.
    codePage = kDefaultAnsiCodePage;
    if (HasHighByte(body) && DecodeBytes(body, kCodePageUtf8, text)) {
      codePage = kCodePageUtf8;
      decoded = true;
    }
  } else if (!DecodeBytes(body, codePage, text)) {
    result.EncodingError = true;
    skip = 0;
    codePage = kDefaultAnsiCodePage;
  } else {
    decoded = true;
  }
  if (!decoded && !DecodeBytes(QByteArrayView(Data).sliced(skip), codePage, text)) {
    // The 8-bit code page leaves a few bytes unassigned: Latin-1 takes every byte as one character.
    codePage = kCodePageLatin1;
    text = QString::fromLatin1(QByteArrayView(Data).sliced(skip));
  }
  result.Encoding.CodePage = codePage;
  result.Encoding.Bom = skip > 0;
  result.Text = NormalizeLineEnds(std::move(text), result.Encoding.CrLf);
  return result;
}

QByteArray EncodeTextData(const QString& Text, TTextEncoding& Encoding) {
  QString text = Text;
  if (Encoding.CrLf) text.replace(u'\n', QStringLiteral("\r\n"));
  QByteArray data;
  if (!EncodeText(text, Encoding.CodePage, data)) {
    Encoding.CodePage = kCodePageUtf8;
    Encoding.Bom = true;
    EncodeText(text, kCodePageUtf8, data);
  }
  return Encoding.Bom ? CodePageBom(Encoding.CodePage) + data : data;
}

bool ReadTextFile(const QString& FileName, int CodePage, TDecodedText& Result, QString& Error) {
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly)) {
    Error = file.errorString();
    return false;
  }
  if (file.size() >= kMaxTextFileSize) {
    Error = Tr("File too large");
    return false;
  }
  const qint64 size = file.size();
  if (size >= kParallelReadSize && (CodePage == 0 || CodePage == kCodePageUtf8)) {
    // A large log is mostly UTF-8 or plain ASCII: it is decoded as such in parallel parts; anything else
    // takes the ordinary way below.
    const QByteArray head = file.read(3);
    const QByteArray bom = CodePageBom(kCodePageUtf8);
    const bool utf8Bom = head == bom;
    const bool utf16Bom =
        head.startsWith(CodePageBom(kCodePageUtf16LE)) || head.startsWith(CodePageBom(kCodePageUtf16BE));
    QString text;
    if ((CodePage != 0 || !utf16Bom) && ReadUtf8Parallel(FileName, utf8Bom ? 3 : 0, size, text)) {
      Result = TDecodedText();
      // Without a mark, and without a byte above ASCII, it is the 8-bit default, which reads the same.
      const bool ascii = text.size() == size - (utf8Bom ? bom.size() : 0);
      Result.Encoding.CodePage = CodePage == 0 && !utf8Bom && ascii ? kDefaultAnsiCodePage : kCodePageUtf8;
      Result.Encoding.Bom = utf8Bom;
      Result.Text = NormalizeLineEnds(std::move(text), Result.Encoding.CrLf);
      return true;
    }
    file.seek(0);
  }
  const QByteArray data = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    Error = file.errorString();
    return false;
  }
  Result = DecodeTextData(data, CodePage);
  return true;
}

bool WriteTextFile(const QString& FileName, const QString& Text, TTextEncoding& Encoding, QString& Error) {
  if (ReplaceFileContents(FileName, EncodeTextData(Text, Encoding))) return true;
  Error = Tr("Error writing to \"%1\"").arg(FileName);
  return false;
}

qsizetype SearchText(const QString& Text, const QString& What, qsizetype SelStart, qsizetype SelEnd,
                     const TSearchOptions& Options) {
  if (What.isEmpty() || Text.isEmpty()) return -1;
  const Qt::CaseSensitivity cs = Options.MatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
  const auto wholeWord = [&](qsizetype pos) {
    if (!Options.WholeWord) return true;
    const qsizetype end = pos + What.size();
    return (pos == 0 || !IsWordChar(Text.at(pos - 1))) && (end >= Text.size() || !IsWordChar(Text.at(end)));
  };
  if (Options.Down) {
    qsizetype from = std::max<qsizetype>(0, SelEnd);
    while (from <= Text.size()) {
      const qsizetype pos = Text.indexOf(What, from, cs);
      if (pos < 0) return -1;
      if (wholeWord(pos)) return pos;
      from = pos + 1;
    }
    return -1;
  }
  qsizetype from = std::min(SelStart, Text.size()) - 1;
  while (from >= 0) {
    const qsizetype pos = Text.lastIndexOf(What, from, cs);
    if (pos < 0) return -1;
    if (wholeWord(pos)) return pos;
    from = pos - 1;
  }
  return -1;
}

QStringList WrapPrintLine(const QString& Line, int Available,
                          const std::function<int(const QString&)>& Width) {
  QStringList printed;
  QString prefix;
  QString rest = Line;
  while (!rest.isEmpty() && Width(prefix + rest) >= Available) {
    QString part;
    while (true) {
      qsizetype pos = -1;
      for (const QChar c : {QChar(u' '), QChar(u'/'), QChar(u'}')}) {
        const qsizetype p = rest.indexOf(c);
        if (p >= 0 && (pos < 0 || p < pos)) pos = p;
      }
      if (pos < 0) break;
      const QString piece = rest.left(pos + 1);
      if (Width(prefix + part + piece) >= Available) break;
      part += piece;
      rest.remove(0, pos + 1);
    }
    if (part.isEmpty()) {
      const auto charLength = [&rest](qsizetype at) {
        return at + 1 < rest.size() && rest.at(at).isHighSurrogate() ? 2 : 1;
      };
      qsizetype taken = 0;
      while (taken < rest.size()) {
        const qsizetype n = charLength(taken);
        if (Width(prefix + rest.left(taken + n)) >= Available) break;
        taken += n;
      }
      // A printed line holds at least one character, however narrow the page: so the line always ends.
      if (taken == 0) taken = charLength(0);
      part = rest.left(taken);
      rest.remove(0, taken);
    }
    printed.append(prefix + part);
    prefix = QStringLiteral("* ");
  }
  // A line whose last piece went out in the loop (a page too narrow for any blank) has nothing left.
  if (!rest.isEmpty() || printed.isEmpty()) printed.append(prefix + rest);
  return printed;
}

void LayoutPrint(const QStringList& Lines, const TPrinterSettings& Settings, const TPrintPage& Page,
                 const QString& Title, const QString& FileName,
                 const std::function<int(const QString&)>& Width, IPrintSink& Sink) {
  const int lineHeight = qRound(Settings.FontSize * 3.53);
  const int bottom = Page.Height - Settings.MarginBottom;
  const int right = Page.Width - Settings.MarginRight;
  const int left = Settings.MarginLeft;
  const int available = right - left;
  int y = Settings.MarginTop;
  int pageNo = 1;
  bool firstPage = true;
  const auto header = [&] {
    if (y >= bottom) {
      y = Settings.MarginTop;
      Sink.NewPage();
      ++pageNo;
    }
    if (y != Settings.MarginTop) return;
    firstPage = false;
    Sink.SetBold(true);
    Sink.Text(left, y, Title);
    Sink.Text(right, y, Tr("Page: %1").arg(pageNo), true);
    y += lineHeight + 3;
    const QString fileLabel = Tr("File: ");
    Sink.Text(left, y, fileLabel + ShortenPath(FileName, 80 - static_cast<int>(fileLabel.size())));
    y += lineHeight + 3;
    Sink.Rule(left, right, y);
    Sink.SetBold(false);
    y += 20;
  };
  for (const QString& line : Lines) {
    header();
    const QStringList printed = WrapPrintLine(line, available, Width);
    for (qsizetype i = 0; i < printed.size(); ++i) {
      if (i > 0) header();
      Sink.Text(left, y, printed.at(i));
      y += lineHeight + 3;
    }
  }
  if (firstPage) header();
}

TPrinterSettings ReadPrinterSettings(const TMemIniFile* Ini, const QString& Section) {
  TPrinterSettings settings;
  if (Ini == nullptr || Section.isEmpty()) return settings;
  settings.PrtName = Ini->ReadString(Section, QStringLiteral("Printer"), {});
  settings.MarginTop = Ini->ReadInteger(Section, QStringLiteral("TopMargin"), 150);
  settings.MarginBottom = Ini->ReadInteger(Section, QStringLiteral("BottomMargin"), 150);
  settings.MarginLeft = Ini->ReadInteger(Section, QStringLiteral("LeftMargin"), 200);
  settings.MarginRight = Ini->ReadInteger(Section, QStringLiteral("RightMargin"), 100);
  settings.FontName = Ini->ReadString(Section, QStringLiteral("FontName"), QStringLiteral("Courier New"));
  settings.FontSize = Ini->ReadInteger(Section, QStringLiteral("FontSize"), 10);
  settings.FontStyle = Ini->ReadInteger(Section, QStringLiteral("FontStyle"), 0);
  const int orientation = Ini->ReadInteger(Section, QStringLiteral("Orientation"), 0);
  settings.Orientation = orientation == 1 ? 1 : 0;
  return settings;
}

TViewSettings ReadViewSettings(const TMemIniFile& Ini, const TViewSettings& Current) {
  const QString s = QStringLiteral("View");
  TViewSettings v = Current;
  v.Top = Ini.ReadInteger(s, QStringLiteral("Top"), Current.Top);
  v.Left = Ini.ReadInteger(s, QStringLiteral("Left"), Current.Left);
  v.Height = Ini.ReadInteger(s, QStringLiteral("Height"), Current.Height);
  v.Width = Ini.ReadInteger(s, QStringLiteral("Width"), Current.Width);
  v.ExportPath = Ini.ReadString(s, QStringLiteral("ExportPath"), Current.ExportPath);
  v.FontName = Ini.ReadString(s, QStringLiteral("FontName"), Current.FontName);
  v.FontSize = Ini.ReadInteger(s, QStringLiteral("FontSize"), Current.FontSize);
  v.FontStyle = Ini.ReadInteger(s, QStringLiteral("FontStyle"), 0) & 15;
  v.SearchString = Ini.ReadString(s, QStringLiteral("SearchString"), {});
  return v;
}

void WriteViewSettings(TMemIniFile& Ini, const TViewSettings& Settings) {
  const QString s = QStringLiteral("View");
  Ini.WriteInteger(s, QStringLiteral("Top"), Settings.Top);
  Ini.WriteInteger(s, QStringLiteral("Left"), Settings.Left);
  Ini.WriteInteger(s, QStringLiteral("Height"), Settings.Height);
  Ini.WriteInteger(s, QStringLiteral("Width"), Settings.Width);
  Ini.WriteString(s, QStringLiteral("ExportPath"), Settings.ExportPath);
  Ini.WriteString(s, QStringLiteral("FontName"), Settings.FontName);
  Ini.WriteInteger(s, QStringLiteral("FontSize"), Settings.FontSize);
  Ini.WriteInteger(s, QStringLiteral("FontStyle"), Settings.FontStyle & 15);
  Ini.WriteString(s, QStringLiteral("SearchString"), Settings.SearchString);
}

} // namespace sv
