#pragma once
// The logic of the text viewer (ShowMemo.h) that needs no window: reading a text file in its encoding and
// writing it back in the same one, the search in the shown text, the line wrapping and page layout of the
// printout, and the viewer's settings in an ini file.

#include "foundation/BuConsts.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>

namespace sv {

class TMemIniFile;

enum TShowDlgType { stShow, stModal };

// The buttons the viewer shows, as bits of a set.
enum TShowDlgBtn : unsigned {
  sbOpen = 1,
  sbErase = 2,
  sbPrint = 4,
  sbSearch = 8,
  sbSection = 16,
  sbError = 32,
  sbFont = 64,
  sbCodepage = 128,
  sbExport = 256,
};
using TShowDlgButtons = unsigned;

inline constexpr int kCodePageUtf8 = 65001;
inline constexpr int kCodePageUtf16LE = 1200;
inline constexpr int kCodePageUtf16BE = 1201;
// The 8-bit code page of text that is neither marked nor valid UTF-8 (the Western one of the programs'
// Windows origin, where most older logs come from).
inline constexpr int kDefaultAnsiCodePage = 1252;
inline constexpr int kCodePageLatin1 = 28591;
// Files of this size and more are refused.
inline constexpr qint64 kMaxTextFileSize = 2147483647;

// The encoding a text was read with, and thus the one to write it back with.
struct TTextEncoding {
  int CodePage = kDefaultAnsiCodePage;
  bool Bom = false;  // the data started with the code page's byte order mark
  bool CrLf = false; // lines ended with CR LF
};

struct TDecodedText {
  QString Text; // lines separated by "\n"
  TTextEncoding Encoding;
  // The chosen code page could not decode the data: the text was decoded with kDefaultAnsiCodePage instead.
  bool EncodingError = false;
};

// The byte order mark of a code page (UTF-8 and UTF-16), empty for the others.
QByteArray CodePageBom(int CodePage);
// The code page as the status bar names it, by its character set ("UTF-8", "Windows-1252"); empty when
// unknown.
QString CodePageName(int CodePage);

// Decodes `Data` in `CodePage`, which must decode it without error; false when it does not (or when the code
// page is unknown to the system).
bool DecodeBytes(QByteArrayView Data, int CodePage, QString& Text);
// Encodes `Text` in `CodePage`; false when a character has no code in it.
bool EncodeText(const QString& Text, int CodePage, QByteArray& Data);

// Decodes file data. A chosen code page (> 0) is used as it is, skipping its byte order mark. Automatic (0):
// FF FE is UTF-16LE, FE FF UTF-16BE, EF BB BF UTF-8 (each mark skipped); data that is valid UTF-8 with at
// least one multi-byte sequence is UTF-8; all other data is kDefaultAnsiCodePage, or Latin-1 when it holds a
// byte that code page leaves unassigned. Line ends CR LF, CR and LF all become "\n".
TDecodedText DecodeTextData(const QByteArray& Data, int CodePage);
// The text as the file data in `Encoding`. Text the code page cannot hold is written as UTF-8 with a byte
// order mark instead (Encoding is updated), so no character is lost.
QByteArray EncodeTextData(const QString& Text, TTextEncoding& Encoding);

// Reads and decodes a file. False with `Error` set when it cannot be read or is 2 GiB or larger.
bool ReadTextFile(const QString& FileName, int CodePage, TDecodedText& Result, QString& Error);
// Writes the text back to the file in its encoding, replacing the file atomically. False with `Error` set.
bool WriteTextFile(const QString& FileName, const QString& Text, TTextEncoding& Encoding, QString& Error);

// Search options of the find dialog.
struct TSearchOptions {
  bool Down = true;
  bool MatchCase = false;
  bool WholeWord = false;
};

// The position of the next hit of `What` in `Text`: downwards the first one starting at or after SelEnd,
// upwards the last one starting before SelStart; -1 when there is none (the search never wraps around).
// Whole words are hits not bordered by letters, digits or "_".
qsizetype SearchText(const QString& Text, const QString& What, qsizetype SelStart, qsizetype SelEnd,
                     const TSearchOptions& Options);

// One step of the printout, drawn by the printer side.
class IPrintSink {
 public:
  virtual ~IPrintSink() = default;
  virtual void NewPage() = 0;
  virtual void SetBold(bool Bold) = 0;
  // Text with its left (or, right-aligned, its right) edge at X and its top at Y, in 0.1 mm.
  virtual void Text(int X, int Y, const QString& Text, bool RightAligned = false) = 0;
  virtual void Rule(int X1, int X2, int Y) = 0;
};

struct TPrintPage {
  int Width = 2000;  // 0.1 mm
  int Height = 2900; // 0.1 mm
};

// Lays out the lines on pages of `Page` with the margins and font size of `Settings`: each page starts with a
// header (the title, "Page: n", "File: " and the shortened file name, a rule); a line wider than the space
// between the margins is cut after the last blank, "/" or "}" that fits (character by character when none
// does, at least one character per printed line) and continues on lines starting with "* ". `Width` measures
// a text in 0.1 mm in the printer font.
void LayoutPrint(const QStringList& Lines, const TPrinterSettings& Settings, const TPrintPage& Page,
                 const QString& Title, const QString& FileName,
                 const std::function<int(const QString&)>& Width, IPrintSink& Sink);
// The printed lines of one text line (wrapping only), for an available width.
QStringList WrapPrintLine(const QString& Line, int Available,
                          const std::function<int(const QString&)>& Width);

// The printer section of an ini file; the defaults when the file or section name is empty.
TPrinterSettings ReadPrinterSettings(const TMemIniFile* Ini, const QString& Section);

// The viewer's settings kept in the section "View".
struct TViewSettings {
  int Top = 0, Left = 0, Height = 0, Width = 0;
  QString ExportPath;
  QString FontName;
  int FontSize = 8;
  int FontStyle = 0; // bits: 1 bold, 2 italic, 4 underline, 8 strike-out
  QString SearchString;
};
// Reads the "View" section; missing keys keep the values of `Current`.
TViewSettings ReadViewSettings(const TMemIniFile& Ini, const TViewSettings& Current);
void WriteViewSettings(TMemIniFile& Ini, const TViewSettings& Settings);

} // namespace sv
