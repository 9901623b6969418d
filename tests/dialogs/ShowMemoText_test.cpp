#include "dialogs/ShowMemoText.h"

#include "foundation/MemIniFile.h"
#include "platform/CodePages.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace sv {
namespace {

using test::RunCommand;

// The text python3 encodes with `codec` and then decodes again, as our decoder should read it.
struct TCodecCase {
  const char* Codec;  // python codec name
  int ChosenCodePage; // 0: automatic
  int ExpectCodePage; // what the decoder settles on
  bool ExpectBom;
  const char* Text; // UTF-8 source text
};

// Encodes the UTF-8 text with python3's codec `Codec`, and decodes those bytes again with it (the reference
// reading): the bytes and the text read back.
std::pair<QByteArray, QString> PythonRoundTrip(const char* Codec, const QByteArray& Utf8) {
  const test::CommandResult r = RunCommand(
      QStringLiteral("python3"),
      {QStringLiteral("-c"),
       QStringLiteral("import sys,codecs; b = codecs.encode(sys.stdin.buffer.read().decode('utf-8'), "
                      "'%1'); print(b.hex()); print(codecs.decode(b, '%1').encode('utf-8').hex())")
           .arg(QString::fromLatin1(Codec))},
      Utf8);
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QList<QByteArray> lines = r.out.split('\n');
  if (lines.size() < 2) return {};
  return {QByteArray::fromHex(lines.at(0)), QString::fromUtf8(QByteArray::fromHex(lines.at(1)))};
}

TEST(ShowMemoTextDecode, FilesMadeByPythonReadAsPythonReadsThem) {
  if (!test::HaveProgram(QStringLiteral("python3"))) GTEST_SKIP() << "python3 missing";
  const TCodecCase cases[] = {
      {"utf-8", 0, kCodePageUtf8, false,
       "Sicherung gestartet\nDatei \xC3\xBC"
       "bertragen: 3\n"},
      {"utf-8-sig", 0, kCodePageUtf8, true, "mit Marke \xE2\x82\xAC\r\nzweite Zeile"},
      {"utf-8-sig", 0, kCodePageUtf8, true, "nur ASCII nach der Marke\n"},
      {"utf-16", 0, kCodePageUtf16LE, true, "UTF-16 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\r\nEnde\r\n"},
      {"utf-16-be", 0, kCodePageUtf16BE, true,
       "\xEF\xBB\xBF"
       "big endian \xCE\xA9\n"},
      {"cp1252", 0, 1252, false,
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC 5\n"},
      {"ascii", 0, 1252, false, "plain ASCII log\nline two\n"},
      {"cp1251", 1251, 1251, false, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n"},
      {"cp437", 437, 437, false, "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xC3\xA7\n"},
      {"cp850", 850, 850, false, "\xC3\x85ngstr\xC3\xB6m\n"},
      {"koi8-r", 20866, 20866, false, "\xD0\xBB\xD0\xBE\xD0\xB3\n"},
      {"iso-8859-15", 28605, 28605, false, "\xE2\x82\xAC \xC5\x93\n"},
      {"cp1253", 1253, 1253, false, "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1\n"},
      {"shift_jis", 932, 932, false, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\n"},
  };
  for (const TCodecCase& c : cases) {
    SCOPED_TRACE(c.Codec);
    // QString::fromUtf8 drops a leading U+FEFF, as the viewer takes it for utf-16-be's byte order mark.
    auto [data, expectedText] = PythonRoundTrip(c.Codec, QByteArray(c.Text));
    expectedText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const TDecodedText decoded = DecodeTextData(data, c.ChosenCodePage);
    EXPECT_FALSE(decoded.EncodingError);
    EXPECT_EQ(decoded.Encoding.CodePage, c.ExpectCodePage);
    EXPECT_EQ(decoded.Encoding.Bom, c.ExpectBom);
    EXPECT_EQ(decoded.Text, expectedText);
  }
}

TEST(ShowMemoTextDecode, ChosenCodePageThatFailsFallsBackToTheDefault) {
  // "\xFF" is no UTF-8; the chosen UTF-8 gives way to the 8-bit default and says so.
  const TDecodedText decoded = DecodeTextData(QByteArray("caf\xE9 \xFF\n"), kCodePageUtf8);
  EXPECT_TRUE(decoded.EncodingError);
  EXPECT_EQ(decoded.Encoding.CodePage, kDefaultAnsiCodePage);
  EXPECT_EQ(decoded.Text, QString::fromUtf8("caf\xC3\xA9 \xC3\xBF\n"));
  // A byte the default code page leaves unassigned still shows, one character per byte.
  const TDecodedText odd = DecodeTextData(QByteArray("a\x81z"), 0);
  EXPECT_EQ(odd.Encoding.CodePage, kCodePageLatin1);
  EXPECT_EQ(odd.Text, QString::fromUtf8("a\xC2\x81z"));
}

TEST(ShowMemoTextRead, LargeFilesReadInPartsAsTheWholeDataDecodes) {
  // Above 8 MiB a file is read in parts by several threads. Lines dense in two-, three- and four-byte
  // sequences put the borders of the parts and of their read blocks inside characters; each file must read
  // exactly as its data decodes in one piece.
  QByteArray lines;
  for (int i = 0; i < 997; ++i)
    lines += QStringLiteral("%1 Gr\u00FC\u00DFe \u20AC\u65E5\u672C \U0001F600\U0001F4BE \u00E9\u00E8\n")
                 .arg(i)
                 .toUtf8();
  QByteArray utf8;
  while (utf8.size() < 9 * 1024 * 1024)
    utf8 += lines;
  QByteArray ascii;
  while (ascii.size() < 9 * 1024 * 1024)
    ascii += QByteArrayLiteral("2026-12-12 18:00:03 Copying /home/anna/report.odt ok\n");
  QByteArray crlf = utf8;
  crlf.replace("\n", "\r\n");
  QString wide = QString::fromUtf8(utf8);
  const QByteArray utf16 =
      QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(wide.utf16()), wide.size() * 2);
  // Byte order marks everywhere: every part and every read block starts with one, and a second mark follows
  // the first. Only the first is the file's mark; the others are text.
  QByteArray marks;
  while (marks.size() < 9 * 1024 * 1024)
    marks += CodePageBom(kCodePageUtf8);
  QByteArray markedLines;
  while (markedLines.size() < 9 * 1024 * 1024)
    markedLines += QByteArrayLiteral("\xEF\xBB\xBF\xEF\xBB\xBFline\xEF\xBB\xBF\n");
  struct Case {
    const char* Name;
    QByteArray Data;
    int CodePage;
    int ExpectCodePage;
  };
  const Case cases[] = {
      {"marks only", marks, 0, kCodePageUtf8},
      {"marks only, UTF-8 chosen", marks, kCodePageUtf8, kCodePageUtf8},
      {"marks in every line", markedLines, 0, kCodePageUtf8},
      {"a second mark after the first", CodePageBom(kCodePageUtf8) + utf8, 0, kCodePageUtf8},
      {"UTF-8", utf8, 0, kCodePageUtf8},
      {"UTF-8 with mark", CodePageBom(kCodePageUtf8) + utf8, 0, kCodePageUtf8},
      {"UTF-8 chosen", utf8, kCodePageUtf8, kCodePageUtf8},
      {"CR LF", crlf, 0, kCodePageUtf8},
      {"ASCII", ascii, 0, kDefaultAnsiCodePage},
      {"one bad byte at the end", utf8 + "\xE9", 0, kDefaultAnsiCodePage},
      {"cut in a character", utf8 + "\xE2\x82", 0, kDefaultAnsiCodePage},
      {"bad byte, UTF-8 chosen", "\xFF" + utf8, kCodePageUtf8, kDefaultAnsiCodePage},
      {"UTF-16", utf16, 0, kCodePageUtf16LE},
  };
  QTemporaryDir dir;
  const QString name = dir.filePath(QStringLiteral("big.log"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    test::WriteFileBytes(name, c.Data);
    TDecodedText read;
    QString error;
    ASSERT_TRUE(ReadTextFile(name, c.CodePage, read, error)) << error.toStdString();
    const TDecodedText whole = DecodeTextData(c.Data, c.CodePage);
    EXPECT_EQ(read.Encoding.CodePage, c.ExpectCodePage);
    EXPECT_EQ(read.Encoding.CodePage, whole.Encoding.CodePage);
    EXPECT_EQ(read.Encoding.Bom, whole.Encoding.Bom);
    EXPECT_EQ(read.Encoding.CrLf, whole.Encoding.CrLf);
    EXPECT_EQ(read.EncodingError, whole.EncodingError);
    EXPECT_EQ(read.Text.size(), whole.Text.size());
    EXPECT_TRUE(read.Text == whole.Text) << "the texts differ";
  }
  // And the one-piece reading keeps every mark after the first.
  const TDecodedText whole = DecodeTextData(marks, 0);
  EXPECT_EQ(whole.Text.size(), marks.size() / 3 - 1);
  EXPECT_EQ(whole.Text.count(QChar(0xFEFF)), whole.Text.size());
}

TEST(ShowMemoTextSave, AnEditedTextIsWrittenInTheEncodingItWasReadWith) {
  QTemporaryDir dir;
  const QString name = dir.filePath(QStringLiteral("log.txt"));
  struct {
    QByteArray Original;
    QByteArray Expected; // after the second line is deleted
  } cases[] = {
      {QByteArray("\xFF\xFE"
                  "a\0\r\0\n\0\xE9\0\r\0\n\0z\0",
                  16),
       QByteArray("\xFF\xFE"
                  "a\0\r\0\n\0z\0",
                  10)},
      {QByteArray("\xEF\xBB\xBF"
                  "eins\n\xE2\x82\xAC\nzwei"),
       QByteArray("\xEF\xBB\xBF"
                  "eins\nzwei")},
      {QByteArray("ohne\n\xC3\xBC\nMarke\n"), QByteArray("ohne\nMarke\n")},
      {QByteArray("ansi\r\n\xE9t\xE9\r\nfin\r\n"), QByteArray("ansi\r\nfin\r\n")},
  };
  for (const auto& c : cases) {
    test::WriteFileBytes(name, c.Original);
    TDecodedText decoded;
    QString error;
    ASSERT_TRUE(ReadTextFile(name, 0, decoded, error)) << error.toStdString();
    QStringList lines = decoded.Text.split(u'\n');
    lines.removeAt(1);
    TTextEncoding encoding = decoded.Encoding;
    ASSERT_TRUE(WriteTextFile(name, lines.join(u'\n'), encoding, error)) << error.toStdString();
    EXPECT_EQ(test::ReadFileBytes(name), c.Expected);
  }
  // Text the 8-bit code page cannot hold is not lost: the file becomes UTF-8 with a mark.
  TTextEncoding ansi{1252, false, false};
  const QString text = QString::fromUtf8("\xD0\x96 \xE9");
  QString error;
  ASSERT_TRUE(WriteTextFile(name, text, ansi, error));
  EXPECT_EQ(ansi.CodePage, kCodePageUtf8);
  EXPECT_EQ(test::ReadFileBytes(name), QByteArray("\xEF\xBB\xBF") + text.toUtf8());
}

// Reads a file in a chosen code page and saves the text untouched: the file must keep its bytes.
QByteArray ReadAndSave(const QString& Name, int CodePage, QString* Text = nullptr) {
  TDecodedText decoded;
  QString error;
  EXPECT_TRUE(ReadTextFile(Name, CodePage, decoded, error)) << error.toStdString();
  EXPECT_FALSE(decoded.EncodingError);
  EXPECT_EQ(decoded.Encoding.CodePage, CodePage);
  if (Text != nullptr) *Text = decoded.Text;
  TTextEncoding encoding = decoded.Encoding;
  EXPECT_TRUE(WriteTextFile(Name, decoded.Text, encoding, error)) << error.toStdString();
  return test::ReadFileBytes(Name);
}

TEST(ShowMemoTextSave, AnUntouchedTextSavesAsTheBytesItWasReadFrom) {
  // In every code page the viewer offers: every pair of bytes that read as characters of their own (so each
  // letter is followed once by each mark that could join it), then text in many scripts, as much of it as
  // the code page holds. Carriage returns stay out: alone they read as line breaks.
  const QString sample = QStringLiteral(
      u"Gr\u00fc\u00dfe \u20ac \u0153 \u010d \u0416 \u03a9 \u05e9\u05c1\u05dc\u05d5\u05dd "
      u"\u0633\u0644\u0627\u0645 "
      u"\u0e01 Vi\u1ec7t t\u00f4t \u65e5\u672c \u4e2d\u6587 \ud55c \u2554\u2550 \U0001F600\nend t");
  QTemporaryDir dir;
  const QString name = dir.filePath(QStringLiteral("log.txt"));
  for (const TCodePageInfo& page : SupportedCodePages()) {
    const int cp = static_cast<int>(page.CodePage);
    SCOPED_TRACE(page.Name.toStdString());
    QByteArray singles;
    for (int b = 0; b < 256; ++b) {
      QString c;
      if (DecodeBytes(QByteArray(1, static_cast<char>(b)), cp, c) && c != u'\r')
        singles += static_cast<char>(b);
    }
    QByteArray data;
    for (const char a : singles)
      for (const char b : singles)
        data += QByteArray{a, b};
    for (qsizetype i = 0; i < sample.size(); ++i) {
      const qsizetype n = sample.at(i).isHighSurrogate() ? 2 : 1;
      QByteArray bytes;
      if (EncodeText(sample.mid(i, n), cp, bytes)) data += bytes;
      i += n - 1;
    }
    test::WriteFileBytes(name, data);
    EXPECT_TRUE(ReadAndSave(name, cp) == data) << "the saved bytes differ";
  }
}

TEST(ShowMemoTextSave, MarksAndLastCharactersAreKept) {
  struct Case {
    int CodePage;
    QByteArray Data;
    QString Text;
  } cases[] = {
      // The last letter, which the converter keeps back for a mark that might follow.
      {1258, "t\xF4t", QString::fromUtf8("t\xC3\xB4t")},
      {1255, "\xF9\xE5\xED", QString::fromUtf8("\xD7\xA9\xD7\x95\xD7\x9D")},
      // A letter and its mark stay two characters, as they are two bytes.
      {1258, "a\xEC", QString::fromUtf8("a\xCC\x81")},
      {1255, "\xF9\xD1", QString::fromUtf8("\xD7\xA9\xD7\x81")},
      // A mark after the file's own is text.
      {kCodePageUtf8, "\xEF\xBB\xBF\xEF\xBB\xBFx", QStringLiteral(u"\uFEFFx")},
      {kCodePageUtf16LE, QByteArray("\xFF\xFE\xFF\xFEx\0", 6), QStringLiteral(u"\uFEFFx")},
      {kCodePageUtf16BE, QByteArray("\xFE\xFF\xFE\xFF\0x", 6), QStringLiteral(u"\uFEFFx")},
  };
  QTemporaryDir dir;
  const QString name = dir.filePath(QStringLiteral("log.txt"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Data.toHex().toStdString());
    test::WriteFileBytes(name, c.Data);
    QString text;
    EXPECT_EQ(ReadAndSave(name, c.CodePage, &text), c.Data);
    EXPECT_EQ(text, c.Text);
  }
}

TEST(ShowMemoTextRead, MissingAndUnwritableFilesFail) {
  QTemporaryDir dir;
  TDecodedText decoded;
  QString error;
  EXPECT_FALSE(ReadTextFile(dir.filePath(QStringLiteral("none.log")), 0, decoded, error));
  EXPECT_FALSE(error.isEmpty());
  TTextEncoding encoding;
  error.clear();
  EXPECT_FALSE(
      WriteTextFile(dir.filePath(QStringLiteral("no/such/dir/x.log")), QStringLiteral("x"), encoding, error));
  EXPECT_FALSE(error.isEmpty());
}

TEST(ShowMemoTextSearch, CaseWholeWordsDirectionAndNoWrapAround) {
  const QString text = QStringLiteral("Error one\nerror_two ERROR\nterror error\n");
  //                                   0         10        20        30
  struct {
    QString What;
    qsizetype SelStart, SelEnd;
    TSearchOptions Options;
    qsizetype Expected;
  } cases[] = {
      {QStringLiteral("error"), 0, 0, {true, false, false}, 0},
      {QStringLiteral("error"), 0, 5, {true, false, false}, 10},
      {QStringLiteral("error"), 0, 5, {true, true, false}, 10},
      {QStringLiteral("Error"), 0, 5, {true, true, false}, -1}, // only the first one has this case
      {QStringLiteral("ERROR"), 0, 0, {true, true, false}, 20},
      {QStringLiteral("error"), 0, 5, {true, false, true}, 20},     // error_two is no whole word
      {QStringLiteral("error"), 21, 25, {true, false, true}, 33},   // nor is terror
      {QStringLiteral("error"), 33, 38, {true, false, false}, -1},  // past the last hit: no wrap
      {QStringLiteral("error"), 33, 38, {false, false, false}, 27}, // upwards: terror's tail
      {QStringLiteral("error"), 33, 38, {false, false, true}, 20},
      {QStringLiteral("error"), 0, 5, {false, false, false}, -1}, // nothing above the top
      {QStringLiteral(""), 0, 0, {true, false, false}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What.toStdString() + " from " + std::to_string(c.SelStart));
    EXPECT_EQ(SearchText(text, c.What, c.SelStart, c.SelEnd, c.Options), c.Expected);
  }
  EXPECT_EQ(SearchText({}, QStringLiteral("x"), 0, 0, {}), -1);
}

// Every character 10 units wide.
int Fixed(const QString& s) {
  return static_cast<int>(s.size()) * 10;
}

TEST(ShowMemoTextPrint, LinesAreCutAtBlanksSlashesAndBracesOrCharacterByCharacter) {
  struct {
    QString Line;
    int Available;
    QStringList Expected;
  } cases[] = {
      {QStringLiteral("short"), 100, {QStringLiteral("short")}},
      // 10 characters need 100 units: "not less than the width" wraps.
      {QStringLiteral("0123456789"), 100, {QStringLiteral("012345678"), QStringLiteral("* 9")}},
      {QStringLiteral("copy /home/user/docs/file.txt done"),
       150,
       {QStringLiteral("copy /home/"), QStringLiteral("* user/docs/"), QStringLiteral("* file.txt "),
        QStringLiteral("* done")}},
      {QStringLiteral("{a}{b}{c}"),
       60,
       {QStringLiteral("{a}"), QStringLiteral("* {b}"), QStringLiteral("* {c}")}},
      {QStringLiteral("AAAAAAAAAAAAAAAAAAAA"),
       80,
       {QStringLiteral("AAAAAAA"), QStringLiteral("* AAAAA"), QStringLiteral("* AAAAA"),
        QStringLiteral("* AAA")}},
      // No character fits at all: one per printed line, and the line still ends.
      {QStringLiteral("abc"), 5, {QStringLiteral("a"), QStringLiteral("* b"), QStringLiteral("* c")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line.toStdString());
    EXPECT_EQ(WrapPrintLine(c.Line, c.Available, Fixed), c.Expected);
  }
}

class TRecordSink : public IPrintSink {
 public:
  void NewPage() override { Events << QStringLiteral("newpage"); }
  void SetBold(bool) override {}
  void Text(int X, int Y, const QString& Text, bool Right) override {
    Events
        << QStringLiteral("%1%2,%3:%4").arg(Right ? QStringLiteral("R") : QString()).arg(X).arg(Y).arg(Text);
  }
  void Rule(int X1, int X2, int Y) override {
    Events << QStringLiteral("rule %1-%2@%3").arg(X1).arg(X2).arg(Y);
  }
  QStringList Events;
};

TEST(ShowMemoTextPrint, PagesStartWithTheHeaderAndBreakAtTheBottomMargin) {
  TPrinterSettings settings; // margins 200/150/100/150, 10 pt: line height 35, step 38
  TPrintPage page{2000, 150 + 38 * 2 + 20 + 38 * 3 + 150};
  TRecordSink sink;
  const QString file = QStringLiteral("/var/log/suite/") + QString(100, u'x') + QStringLiteral("/backup.log");
  LayoutPrint({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"), QStringLiteral("four")},
              settings, page, QStringLiteral("Log"), file, Fixed, sink);
  const QString shortened = sink.Events.at(2).mid(sink.Events.at(2).indexOf(u':') + 1);
  EXPECT_TRUE(shortened.startsWith(QStringLiteral("File: ")));
  EXPECT_LE(shortened.size(), 80);
  EXPECT_TRUE(shortened.endsWith(QStringLiteral("/backup.log")));
  EXPECT_EQ(
      sink.Events,
      (QStringList{QStringLiteral("200,150:Log"), QStringLiteral("R1900,150:Page: 1"),
                   QStringLiteral("200,188:") + shortened, QStringLiteral("rule 200-1900@226"),
                   QStringLiteral("200,246:one"), QStringLiteral("200,284:two"),
                   QStringLiteral("200,322:three"), QStringLiteral("newpage"), QStringLiteral("200,150:Log"),
                   QStringLiteral("R1900,150:Page: 2"), QStringLiteral("200,188:") + shortened,
                   QStringLiteral("rule 200-1900@226"), QStringLiteral("200,246:four")}));
}

TEST(ShowMemoTextSettings, PrinterAndViewSectionsRoundTrip) {
  QTemporaryDir dir;
  const QString name = dir.filePath(QStringLiteral("suite.ini"));
  test::WriteFileBytes(name, QStringLiteral("[Other]\nKeep=1\n[Print]\nPrinter=Office\nLeftMargin=50\n"
                                            "Orientation=7\nFontSize=12\n")
                                 .toUtf8());
  TMemIniFile ini(name);
  const TPrinterSettings p = ReadPrinterSettings(&ini, QStringLiteral("Print"));
  EXPECT_EQ(p.PrtName, QStringLiteral("Office"));
  EXPECT_EQ(p.MarginLeft, 50);
  EXPECT_EQ(p.MarginTop, 150);
  EXPECT_EQ(p.FontSize, 12);
  EXPECT_EQ(p.Orientation, 0);
  EXPECT_EQ(ReadPrinterSettings(&ini, {}).PrtName, QString());
  EXPECT_EQ(ReadPrinterSettings(nullptr, QStringLiteral("Print")).MarginLeft, 200);

  TViewSettings v{
      10, 20, 300, 400, QStringLiteral("/tmp/x"), QStringLiteral("Mono"), 11, 5, QStringLiteral("ERR")};
  WriteViewSettings(ini, v);
  ini.UpdateFile();
  const TMemIniFile again(name);
  const TViewSettings back = ReadViewSettings(again, {});
  EXPECT_EQ(back.Top, 10);
  EXPECT_EQ(back.Width, 400);
  EXPECT_EQ(back.FontName, QStringLiteral("Mono"));
  EXPECT_EQ(back.FontStyle, 5);
  EXPECT_EQ(back.SearchString, QStringLiteral("ERR"));
  EXPECT_EQ(again.ReadString(QStringLiteral("Other"), QStringLiteral("Keep"), {}), QStringLiteral("1"));
}

} // namespace
} // namespace sv
