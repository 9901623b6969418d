#include "foundation/IniFileUtils.h"

#include "platform/GetText.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <utility>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sv {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;

QByteArray Utf16LE(const QString& text) {
  QStringEncoder encoder(QStringConverter::Utf16LE);
  return encoder.encode(text);
}

QByteArray Utf16LEWithBom(const QString& text) {
  return QByteArray("\xFF\xFE", 2) + Utf16LE(text);
}

// Lowers the size limit for files this process writes, and ignores the signal that would end it.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &FOld);
    FOldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = FOld;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &FOld);
    signal(SIGXFSZ, FOldHandler);
  }

 private:
  rlimit FOld{};
  sighandler_t FOldHandler;
};

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FTemp.isValid()); }
  QString Path(const QString& name) const { return FTemp.filePath(name); }

  QTemporaryDir FTemp;
};

TEST_F(IniFileTest, NewFileHoldsOnlyTheEncodingMarker) {
  const QString path = Path("new.ini");
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(path, false);
  EXPECT_FALSE(QFile::exists(path)) << "nothing is written before UpdateFile";
  ini.UpdateFile();
  EXPECT_EQ(ReadFileBytes(path), Utf16LEWithBom("[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n"));
}

TEST_F(IniFileTest, CreateForWriteKeepsOrDropsTheEntries) {
  const QString path = Path("task.ini");
  WriteFileBytes(path, "[Global]\nName=a\n[Unicode]\nEncoding=legacy\nProgram=x\n");
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(path, false);
    EXPECT_EQ(ini.ReadString("Global", "Name", ""), "a");
    EXPECT_EQ(ini.ReadString("Unicode", "Encoding", ""), "legacy") << "an existing Encoding stays";
    ini.UpdateFile();
  }
  EXPECT_TRUE(ReadFileBytes(path).startsWith(QByteArray("\xFF\xFE", 2))) << "rewritten in UTF-16LE";
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(path, true);
    EXPECT_EQ(ini.ReadSections(), QStringList{"Unicode"});
    EXPECT_EQ(ini.ReadString("Unicode", "Encoding", ""), "UTF-16LE");
  }
  WriteFileBytes(path, "[Unicode]\r\nProgram=x\r\n[Other]\r\n");
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(path, false);
  EXPECT_EQ(ini.ReadSectionValues("Unicode"), (QStringList{"Program=x", "Encoding=UTF-16LE"}));
}

TEST_F(IniFileTest, ReadsEveryByteOrderMarkAndPlainUtf8) {
  const QString text = QString::fromUtf8("[Sect]\r\nKey=Grüße 中\r\n");
  struct Case {
    const char* name;
    QByteArray bytes;
    TIniEncoding encoding;
  };
  const Case cases[] = {
      {"utf-16le", Utf16LEWithBom(text), TIniEncoding::ieUtf16LE},
      {"utf-16be",
       QByteArray("\xFE\xFF", 2) + QByteArray(QStringEncoder(QStringConverter::Utf16BE).encode(text)),
       TIniEncoding::ieUtf16BE},
      {"utf-8 bom", "\xEF\xBB\xBF" + text.toUtf8(), TIniEncoding::ieUtf8Bom},
      {"utf-8", text.toUtf8(), TIniEncoding::ieUtf8},
  };
  for (const Case& c : cases) {
    const QString path = Path(c.name);
    WriteFileBytes(path, c.bytes);
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(path);
    EXPECT_EQ(ini.ReadString("sect", "KEY", "-"), QString::fromUtf8("Grüße 中")) << c.name;
    EXPECT_EQ(ini.Encoding(), c.encoding) << c.name;
  }
}

// A hand-made file in an 8-bit code page is no valid UTF-8: its bytes are kept as Latin-1 characters, so that
// saving a change elsewhere in the file gives every untouched entry back byte for byte.
TEST_F(IniFileTest, EightBitFilesKeepTheirBytesWhenSavedAgain) {
  const QString path = Path("latin1.ini");
  WriteFileBytes(path, "[Old]\nName=M\xFCller\n[Other]\nKey=1\n");
  {
    TMemIniFile ini(path);
    EXPECT_EQ(ini.Encoding(), TIniEncoding::ieLatin1);
    EXPECT_EQ(ini.ReadString("Old", "Name", "-"), QString::fromUtf8("Müller"));
    ini.WriteString("Other", "Key", "2");
    ini.UpdateFile();
  }
  EXPECT_EQ(ReadFileBytes(path), QByteArray("[Old]\nName=M\xFCller\n[Other]\nKey=2\n"));

  // A character beyond Latin-1 turns the file into UTF-8, which still holds every text.
  {
    TMemIniFile ini(path);
    ini.WriteString("Other", "Key", QString::fromUtf8("中"));
    ini.UpdateFile();
  }
  const TMemIniFile again(path);
  EXPECT_EQ(again.Encoding(), TIniEncoding::ieUtf8);
  EXPECT_EQ(again.ReadString("Old", "Name", "-"), QString::fromUtf8("Müller"));
  EXPECT_EQ(again.ReadString("Other", "Key", "-"), QString::fromUtf8("中"));
}

// A UTF-8 file with one stray byte is still UTF-8: its other texts read as they are written, and changing or
// deleting the key with the stray byte leaves the bytes of every other line alone, whichever form the file
// then takes.
TEST_F(IniFileTest, AStrayByteInAUtf8FileChangesNoOtherLine) {
  const QByteArray file = "; f\xC3\xBCr alle\n[A]\nbad=caf\xE9\nname=\xC3\xA9t\xC3\xA9\n[B]\nx=1\n";
  const struct {
    const char* what;
    std::function<void(TMemIniFile&)> change;
    QByteArray expected;
  } cases[] = {
      {"the stray byte's key deleted", [](TMemIniFile& ini) { ini.DeleteKey("A", "bad"); },
       "; f\xC3\xBCr alle\n[A]\nname=\xC3\xA9t\xC3\xA9\n[B]\nx=1\n"},
      {"the stray byte's key changed", [](TMemIniFile& ini) { ini.WriteString("A", "bad", "caf\u00e9s"); },
       "; f\xC3\xBCr alle\n[A]\nbad=caf\xC3\xA9s\nname=\xC3\xA9t\xC3\xA9\n[B]\nx=1\n"},
      {"another key changed", [](TMemIniFile& ini) { ini.WriteString("B", "x", "\u00fc"); },
       "; f\xC3\xBCr alle\n[A]\nbad=caf\xE9\nname=\xC3\xA9t\xC3\xA9\n[B]\nx=\xC3\xBC\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = Path("stray.ini");
    WriteFileBytes(path, file);
    {
      TMemIniFile ini(path);
      EXPECT_EQ(ini.Encoding(), TIniEncoding::ieUtf8);
      EXPECT_EQ(ini.ReadString("A", "name", "-"), QStringLiteral("\u00e9t\u00e9"));
      // The stray byte reads as the Latin-1 letter it most likely is.
      EXPECT_EQ(ini.ReadString("A", "bad", "-"), QStringLiteral("caf\u00e9"));
      c.change(ini);
      ini.UpdateFile();
    }
    EXPECT_EQ(ReadFileBytes(path), c.expected);
    EXPECT_EQ(TMemIniFile(path).ReadString("A", "name", "-"), QStringLiteral("\u00e9t\u00e9"));
    // Saved again unchanged, it stays as it is.
    {
      TMemIniFile ini(path);
      ini.UpdateFile();
    }
    EXPECT_EQ(ReadFileBytes(path), c.expected);
  }
  // A settings file made of it keeps every text: the one form in which nothing can be read otherwise.
  const QString path = Path("stray.ini");
  WriteFileBytes(path, file);
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(path, false);
    ini.UpdateFile();
  }
  const TMemIniFile converted(path);
  EXPECT_EQ(converted.Encoding(), TIniEncoding::ieUtf16LE);
  EXPECT_EQ(converted.ReadString("A", "name", "-"), QStringLiteral("\u00e9t\u00e9"));
  EXPECT_EQ(converted.ReadString("A", "bad", "-"), QStringLiteral("caf\u00e9"));
}

// A line added or deleted next to an empty line that ends in LF, where the line before ends in a lone CR,
// must not join the two line ends into one CRLF: the empty line stays a line of its own.
TEST_F(IniFileTest, AnEmptyLineAfterACrOnlyLineEndStays) {
  const struct {
    const char* what;
    QByteArray file;
    bool add; // else delete k
    QByteArray expected;
  } cases[] = {
      {"a key added before the empty line", "[A]\rk=1\n\n[B]\r", true, "[A]\rk=1\nnew=2\r\r\n[B]\r"},
      {"the key between them deleted", "[A]\rk=1\n\n[B]\r", false, "[A]\r\r\n[B]\r"},
      {"the empty line last", "[A]\rk=1\n\n", false, "[A]\r\r\n"},
      {"a line that is not empty keeps its LF", "[A]\rk=1\nx=2\n", false, "[A]\rx=2\n"},
      {"in UTF-16", Utf16LEWithBom("[A]\rk=1\n\n[B]\r"), false, Utf16LEWithBom("[A]\r\r\n[B]\r")},
      {"a key after the empty line", "[A]\rk=1\n\nx=2\n", false, "[A]\r\r\nx=2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = Path("cr.ini");
    WriteFileBytes(path, c.file);
    const int emptyLines = TMemIniFile(path).GetStrings().count(QString());
    {
      TMemIniFile ini(path);
      if (c.add)
        ini.WriteString("A", "new", "2");
      else
        ini.DeleteKey("A", "k");
      ini.UpdateFile();
    }
    EXPECT_EQ(ReadFileBytes(path), c.expected);
    EXPECT_EQ(TMemIniFile(path).GetStrings().count(QString()), emptyLines);
  }
}

// Changing one entry of a file rewrites that entry's line and nothing else: comments, lines that are no
// entries, entries above the first section, blanks, line ends and the encoding come back byte for byte.
TEST_F(IniFileTest, SavingAChangeKeepsEveryOtherLineByteForByte) {
  const QString utf16 = QString::fromUtf8("; Einstellungen für\n[Unicode]\nEncoding=UTF-16LE\n"
                                          "[Global] ; note\n  Name =  alt  \nPath=C:\\x\n; end\n");
  struct Case {
    const char* what;
    QByteArray file;
    const char* section;
    const char* key;
    const char* value;
    QByteArray oldLine; // the one line that changes, as it is in the file
    QByteArray newLine;
    bool unicode = false; // through TUnicodeIniFile rather than TMemIniFile
  };
  const Case cases[] = {
      {"comments and a header with a comment", "; top\r\n[A] ; note\r\nk=1\r\n; inner\r\n\r\nx=2\r\n; tail",
       "A", "x", "3", "x=2", "x=3"},
      {"headers it cannot read", "[A]\nk=1\n[broken\nj=2\n[]x\n[ also\nm=3\n", "A", "k", "9", "k=1", "k=9"},
      {"entries before any section", "stray=1\nother = 2\n\n[S]\nk=1\n", "S", "k", "2", "k=1", "k=2"},
      {"CR-only line ends", "; c\r[A]\rk=1\rx=2\r", "A", "x", "3", "x=2", "x=3"},
      {"LF-only line ends, last line without one", "[A]\nk=1\nx=2", "A", "x", "3", "x=2", "x=3"},
      {"mixed line ends", "[A]\r\nk=1\nx=2\r; c\r\n", "A", "k", "5", "k=1", "k=5"},
      {"Latin-1 with a comment that is no UTF-8", "; caf\xE9\n[A]\nname=\xC3\xA9t\xC3\xA9\nx=1\n", "A", "x",
       "2", "x=1", "x=2"},
      {"duplicate keys and sections", "[A]\nk=1\nk=2\n[B]\nz=0\n[a]\nk=3\nm=4\n", "a", "m", "5", "m=4",
       "m=5"},
      {"the first of two equal keys", "[A]\nk=1\nk=2\n[B]\nz=0\n[a]\nk=3\n", "A", "K", "7", "k=1", "k=7"},
      {"blanks around untouched entries", "[A]\n  k  =  v  \n\tx=1\n", "A", "x", "2", "\tx=1", "x=2"},
      {"UTF-8 with byte order mark", "\xEF\xBB\xBF[A]\r\nk=\xC3\xA9\r\nx=1\r\n", "A", "x", "\xC3\xA9", "x=1",
       "x=\xC3\xA9"},
      {"a settings file in UTF-16LE", Utf16LEWithBom(utf16), "Global", "Name", "neu",
       QStringEncoder(QStringConverter::Utf16LE).encode(QStringLiteral("  Name =  alt  ")),
       QStringEncoder(QStringConverter::Utf16LE).encode(QStringLiteral("Name=neu")), true},
      // Bytes that are no text of the file's encoding, in lines nobody changes.
      {"UTF-16LE ending in an odd byte",
       Utf16LEWithBom("[Unicode]\r\nEncoding=UTF-16LE\r\n[A]\r\nk=1\r\nx=2\r\n; tail") + "\x41", "A", "x",
       "3", Utf16LE("x=2"), Utf16LE("x=3"), true},
      {"UTF-16LE with an unpaired surrogate",
       Utf16LEWithBom("[Unicode]\r\nEncoding=UTF-16LE\r\n[A]\r\nk=") + QByteArray("\x00\xD8", 2) +
           Utf16LE("\r\nx=2\r\n"),
       "A", "x", "3", Utf16LE("x=2"), Utf16LE("x=3"), true},
      {"UTF-8 with byte order mark and a byte that is no UTF-8", "\xEF\xBB\xBF[A]\r\nk=caf\xE9\r\nx=1\r\n",
       "A", "x", "2", "x=1", "x=2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = Path("odd.ini");
    WriteFileBytes(path, c.file);
    ASSERT_EQ(c.file.count(c.oldLine), 1);
    if (c.unicode) {
      TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(path, false);
      ini.WriteString(c.section, c.key, QString::fromUtf8(c.value));
      ini.UpdateFile();
    } else {
      TMemIniFile ini(path);
      ini.WriteString(c.section, c.key, QString::fromUtf8(c.value));
      ini.UpdateFile();
    }
    QByteArray expected = c.file;
    expected.replace(c.oldLine, c.newLine);
    const QString expectedPath = Path("expected.ini");
    WriteFileBytes(expectedPath, expected);
    if (test::HaveProgram("cmp")) {
      const test::CommandResult compared = test::RunCommand("cmp", {expectedPath, path});
      EXPECT_EQ(compared.exitCode, 0) << compared.out.toStdString();
    }
    EXPECT_EQ(ReadFileBytes(path), expected);
    EXPECT_EQ(TMemIniFile(path).ReadString(c.section, c.key, "-"), QString::fromUtf8(c.value));
  }
}

// What the reader takes from such files: a header with a comment opens its section; lines it cannot read and
// entries above the first section are no entries.
TEST_F(IniFileTest, ReadsHeadersWithACommentAndSkipsWhatItCannotRead) {
  const QString path = Path("odd.ini");
  WriteFileBytes(path, "stray=1\n[A] ; note\nk=1\n[broken\nj=2\n[B];x\nz=3\n[C] x\ny=4\n");
  const TMemIniFile ini(path);
  EXPECT_EQ(ini.ReadSections(), (QStringList{"A", "B"}));
  EXPECT_EQ(ini.ReadSectionValues("A"), (QStringList{"k=1", "j=2"}));
  EXPECT_EQ(ini.ReadSectionValues("B"), (QStringList{"z=3", "y=4"}));
}

// New keys go after the last key of their section, new sections to the end; a deleted key or an erased
// section takes only its own lines with it.
TEST_F(IniFileTest, AddedAndDeletedEntriesTouchOnlyTheirLines) {
  const QString path = Path("grow.ini");
  WriteFileBytes(path,
                 "; head\r\n[A]\r\nk=1\r\n; about B\r\n[B]\r\n; empty\r\n[C]\r\nc=1\r\n; c end\r\nlast=1");
  {
    TMemIniFile ini(path);
    ini.WriteString("A", "new", "2");
    ini.WriteString("B", "b", "3");
    ini.WriteString("D", "d", "4");
    ini.DeleteKey("C", "c");
    ini.UpdateFile();
  }
  EXPECT_EQ(ReadFileBytes(path),
            "; head\r\n[A]\r\nk=1\r\nnew=2\r\n; about B\r\n[B]\r\nb=3\r\n; empty\r\n[C]\r\n"
            "; c end\r\nlast=1\r\n\r\n[D]\r\nd=4\r\n\r\n");
  {
    TMemIniFile ini(path);
    ini.EraseSection("b");
    ini.UpdateFile();
  }
  EXPECT_EQ(ReadFileBytes(path), "; head\r\n[A]\r\nk=1\r\nnew=2\r\n; about B\r\n[C]\r\n"
                                 "; c end\r\nlast=1\r\n\r\n[D]\r\nd=4\r\n\r\n");
}

TEST_F(IniFileTest, ParsesLikeTheClassLibraryReader) {
  const QString path = Path("rules.ini");
  WriteFileBytes(path, "stray=before any section\n"
                       "; comment\n"
                       "  [ First ]  \n"
                       "  Name  =  a = b  c  \n"
                       "quoted=\"x\"\n"
                       "empty=\n"
                       "no value line\n"
                       "name=second wins not\n"
                       "[second]\n"
                       "k=1\n"
                       "[FIRST]\n"
                       "late=z\n");
  const TMemIniFile ini(path);
  EXPECT_EQ(ini.ReadSections(), (QStringList{"First", "second"}));
  EXPECT_EQ(ini.ReadString("first", "name", "-"), "a = b  c");
  EXPECT_EQ(ini.ReadString("First", "quoted", "-"), "\"x\"");
  EXPECT_EQ(ini.ReadString("First", "empty", "-"), "");
  EXPECT_EQ(ini.ReadString("First", "late", "-"), "z");
  EXPECT_EQ(ini.ReadString("First", "missing", "-"), "-");
  EXPECT_EQ(ini.ReadString("Nowhere", "stray", "-"), "-");
  EXPECT_EQ(ini.ReadSection("First"), (QStringList{"Name", "quoted", "empty", "name", "late"}));
  EXPECT_TRUE(ini.ValueExists("FIRST", "EMPTY"));
  EXPECT_FALSE(ini.ValueExists("First", "no value line"));
}

TEST_F(IniFileTest, ChangesKeepTheOrderAndTheOriginalEncoding) {
  const QString path = Path("profiles.ini");
  WriteFileBytes(path, "[B]\nx=1\n[A]\ny=2\n");
  TMemIniFile ini(path);
  ini.WriteString("a", "Y", "3");
  ini.WriteString("A", "z", "line1\r\nline2\n[Injected]");
  ini.WriteString("C", "w", "4");
  ini.DeleteKey("B", "x");
  ini.UpdateFile();
  EXPECT_EQ(ReadFileBytes(path), "[B]\n[A]\ny=3\nz=line1  line2 [Injected]\n\n[C]\nw=4\n\n");
  ini.EraseSection("b");
  EXPECT_EQ(ini.ReadSections(), (QStringList{"A", "C"}));
}

TEST_F(IniFileTest, NumbersAndBooleans) {
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(Path("n.ini"), false);
  struct Case {
    QString text;
    std::int64_t int64;
    int integer;
  };
  const Case cases[] = {
      {"0x1F", 31, 31},
      {"0X1F", 31, 31},
      {"$1F", 31, 31},
      {"0x", -1, -1},
      {"-5", -5, -5},
      {"12a", -1, -1},
      {"", -1, -1},
      {"5000000000", 5000000000, -1},
      {"$FFFFFFFF", 0xFFFFFFFF, -1},
      {" 7", 7, 7},
  };
  for (const Case& c : cases) {
    ini.WriteString("N", "v", c.text);
    EXPECT_EQ(ini.ReadInt64("N", "v", -1), c.int64) << c.text.toStdString();
    EXPECT_EQ(ini.ReadInteger("N", "v", -1), c.integer) << c.text.toStdString();
  }
  ini.WriteInt64("N", "big", -9000000000);
  EXPECT_EQ(ini.ReadString("N", "big", ""), "-9000000000");
  EXPECT_EQ(ini.ReadInt64("N", "big", 0), -9000000000);

  ini.WriteBool("N", "b", true);
  EXPECT_EQ(ini.ReadString("N", "b", ""), "1");
  for (const char* yes : {"1", "-1", "TRUE", "true"}) {
    ini.WriteString("N", "b", yes);
    EXPECT_TRUE(ini.ReadBool("N", "b", false)) << yes;
  }
  for (const char* no : {"0", "False"}) {
    ini.WriteString("N", "b", no);
    EXPECT_FALSE(ini.ReadBool("N", "b", true)) << no;
  }
  ini.WriteString("N", "b", "maybe");
  EXPECT_TRUE(ini.ReadBool("N", "b", true));
}

// Numbered keys and sections are found among the names the file holds, whatever count it states: in the
// suite's spelling only, below the count, each once, in order.
TEST_F(IniFileTest, NumberedKeysAndSectionsAreTheOnesTheFileHolds) {
  const QString path = Path("numbered.ini");
  WriteFileBytes(path,
                 "[Dirs]\nDir03=d\nDir00=a\ndir01=b\nDir1=x\nDir001=y\nDir+2=z\nDir00=again\nDir100=big\n"
                 "[Dir000]\n[Dir002]\n[dir002]\n[Dir1]\n[Dir0003]\n[Dir999]\n");
  const TMemIniFile ini(path);
  struct Case {
    int count;
    QList<int> keys, sections;
  } cases[] = {
      {2147483647, {0, 1, 3, 100}, {0, 2, 999}},
      {4, {0, 1, 3}, {0, 2}},
      {1, {0}, {0}},
      {0, {}, {}},
      {-5, {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberedKeys(ini, "Dirs", "Dir", 2, c.count), c.keys) << c.count;
    EXPECT_EQ(NumberedSections(ini, "Dir", 3, c.count), c.sections) << c.count;
  }
}

TEST_F(IniFileTest, EraseSectionValuesKeepsTheSection) {
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(Path("e.ini"), false);
  ini.WriteString("Excludes", "a", "1");
  ini.WriteString("Excludes", "b", "2");
  ini.EraseSectionValues("excludes");
  EXPECT_TRUE(ini.SectionExists("Excludes"));
  EXPECT_TRUE(ini.ReadSection("Excludes").isEmpty());
  ini.WriteProgramInfo("Program", "Mailkeep");
  EXPECT_EQ(ini.ReadString("Unicode", "Program", ""), "Mailkeep");
}

TEST_F(IniFileTest, ReadOnlyInstancesNeverWrite) {
  const QString path = Path("ro.ini");
  WriteFileBytes(path, "[S]\nk=1\n");
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(path);
  EXPECT_TRUE(ini.ReadOnly());
  ini.WriteString("S", "k", "2");
  ini.UpdateFile();
  EXPECT_EQ(ReadFileBytes(path), "[S]\nk=1\n");
  EXPECT_TRUE(TUnicodeIniFile::CreateForRead(Path("missing.ini")).ReadSections().isEmpty());
  EXPECT_FALSE(QFile::exists(Path("missing.ini")));
}

TEST_F(IniFileTest, AFailedWriteRaisesAndKeepsTheOldFile) {
  TUnicodeIniFile lost = TUnicodeIniFile::CreateForWrite(Path("no-folder/x.ini"), false);
  try {
    lost.UpdateFile();
    FAIL() << "no exception";
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Message(), "Error writing to \"" + Path("no-folder/x.ini") + "\"");
  }

  const QString dir = Path("locked");
  ASSERT_TRUE(QDir().mkpath(dir));
  const QString path = dir + "/settings.ini";
  WriteFileBytes(path, "[S]\nk=old\n");
  ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(path, false);
  ini.WriteString("S", "k", "new");
  ini.UpdateFile();
  EXPECT_EQ(QFile::permissions(path),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser)
      << "the file keeps its permissions";

  // A write that fails half-way (here: beyond the file size limit, which holds for root too) leaves the old
  // file.
  ini.WriteString("S", "k", QString(100000, u'x'));
  {
    const FileSizeLimit limit(4096);
    EXPECT_THROW(ini.UpdateFile(), EWriteError);
  }
  EXPECT_EQ(TMemIniFile(path).ReadString("S", "k", ""), "new");
  EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{"settings.ini"}) << "no temporary file is left";

  // A read-only file (no write bit) is not replaced, even where its folder would allow the rename.
  ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
  TUnicodeIniFile readOnly = TUnicodeIniFile::CreateForWrite(path, false);
  readOnly.WriteString("S", "k", "changed");
  EXPECT_THROW(readOnly.UpdateFile(), EWriteError);
  EXPECT_EQ(TMemIniFile(path).ReadString("S", "k", ""), "new");
  EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{"settings.ini"});
}

// The settings and task files name the user's folders, accounts and paths: they are the owner's alone,
// whatever the umask and whatever mode they had. A file of another program keeps its mode.
TEST_F(IniFileTest, FilesAreTheOwnersAloneUnlessMadeNotPrivate) {
  test::ScopedUmask umask(022);
  const auto save = [](const QString& path, bool privateFile) {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(path, false);
    if (!privateFile) ini.SetPrivate(false);
    ini.WriteString("S", "Folder", "/home/ann/mail");
    ini.UpdateFile();
  };
  const struct {
    const char* name;
    int before; // -1: no file yet
    bool privateFile;
    int after;
  } cases[] = {{"new.ini", -1, true, 0600},      {"open.ini", 0644, true, 0600},
               {"wide.ini", 0666, true, 0600},   {"other-new.ini", -1, false, 0644},
               {"other.ini", 0640, false, 0640}, {"other-wide.ini", 0664, false, 0664}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = Path(c.name);
    if (c.before >= 0) {
      WriteFileBytes(path, "[S]\n");
      ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(c.before)), 0);
    }
    save(path, c.privateFile);
    EXPECT_EQ(test::FileMode(path), c.after);
    EXPECT_EQ(TMemIniFile(path).ReadString("S", "Folder", ""), "/home/ann/mail");
  }
}

// Another user plants a link at the name of a file that is saved in a folder all may write (a task folder
// given on the command line, /tmp): the save fails and says why, and the file the link leads to stays as it
// was. The user's own link in his own folder still leads the save to its file.
TEST_F(IniFileTest, ALinkAnotherUserCouldPlantIsNotFollowed) {
  const QString own = Path("home");
  ASSERT_TRUE(QDir().mkdir(own));
  const QString precious = own + "/precious.txt";
  WriteFileBytes(precious, "not an ini file, and not for anyone to overwrite\n");
  ASSERT_EQ(::chmod(QFile::encodeName(precious).constData(), 0644), 0);
  for (const auto& [name, mode] : {std::pair{"sticky", 01777u}, {"open", 0777u}}) {
    SCOPED_TRACE(name);
    const QString folder = Path(name);
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode), 0);
    const QString planted = folder + "/task.ini";
    ASSERT_TRUE(QFile::link(precious, planted));
    if (const int other = test::OtherUserId(); other >= 0) {
      ASSERT_EQ(::lchown(QFile::encodeName(planted).constData(), uid_t(other), gid_t(-1)), 0);
    }
    for (const bool privateFile : {true, false}) {
      TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(planted, false);
      ini.SetPrivate(privateFile);
      ini.WriteString("Global", "Destination", "/media/backup");
      try {
        ini.UpdateFile();
        ADD_FAILURE() << "the save went through the link";
      } catch (const EWriteError& e) {
        EXPECT_TRUE(e.Message().startsWith("Error writing to \"" + planted + "\""))
            << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains("is a link in a folder that other users can change"))
            << e.Message().toStdString();
      }
      QString reason;
      EXPECT_FALSE(ReplaceFileContents(planted, "data", privateFile, &reason));
      EXPECT_FALSE(reason.isEmpty());
    }
    EXPECT_EQ(ReadFileBytes(precious), "not an ini file, and not for anyone to overwrite\n");
    EXPECT_EQ(test::FileMode(precious), 0644);
    EXPECT_TRUE(QFileInfo(planted).isSymLink());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"task.ini"})
        << "no temporary file is left";
  }
  // The user's own link in a folder of his own: the file it names is saved, and the link stays.
  const QString link = own + "/settings.ini";
  ASSERT_TRUE(QFile::link(precious, link));
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(link, true);
  ini.WriteString("S", "k", "v");
  ini.UpdateFile();
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(TMemIniFile(precious).ReadString("S", "k", ""), "v");
  EXPECT_EQ(test::FileMode(precious), 0600);
}

TEST_F(IniFileTest, TheWriteErrorIsTranslated) {
  if (!test::HaveProgram("msgfmt")) GTEST_SKIP() << "msgfmt missing";
  const QString dir = Path("locale/de/LC_MESSAGES");
  ASSERT_TRUE(QDir().mkpath(dir));
  WriteFileBytes(dir + "/default.po", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                                      "msgid \"Error writing to \\\"%s\\\"\"\n"
                                      "msgstr \"Fehler beim Schreiben von \\\"%s\\\"\"\n");
  ASSERT_EQ(test::RunCommand("msgfmt", {"-o", dir + "/default.mo", dir + "/default.po"}).exitCode, 0);
  TextDomains().Clear();
  TextDomains().SetLocaleRoot(Path("locale"));
  TextDomains().UseLanguage("de");
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(Path("no-folder/x.ini"), false);
  QString message;
  try {
    ini.UpdateFile();
  } catch (const EWriteError& e) {
    message = e.Message();
  }
  TextDomains().Clear();
  EXPECT_EQ(message, "Fehler beim Schreiben von \"" + Path("no-folder/x.ini") + "\"");
}

TEST_F(IniFileTest, UnreadableFileIsAnErrorNotAnEmptyFile) {
  ASSERT_TRUE(QDir().mkpath(Path("folder.ini")));
  EXPECT_THROW(TMemIniFile(Path("folder.ini")), EInOutError);
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const QString path = Path("secret.ini");
  WriteFileBytes(path, "[S]\nk=1\n");
  ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
  EXPECT_THROW(TUnicodeIniFile::CreateForWrite(path, false), EInOutError);
}

TEST_F(IniFileTest, ReadIniBool) {
  const QString path = Path("Sorvbackup.cfg");
  WriteFileBytes(path, Utf16LEWithBom("[Config]\r\nDarkMode=1\r\n"));
  EXPECT_TRUE(ReadIniBool(path, "Config", "DarkMode", false));
  EXPECT_FALSE(ReadIniBool(path, "Config", "Missing", false));
  EXPECT_TRUE(ReadIniBool(Path("none.cfg"), "Config", "DarkMode", true));
}

// The independent reader: python3 configparser.
QJsonArray PeerDump(const QString& path) {
  const test::CommandResult r =
      test::RunCommand("python3", {test::PeersDir() + "/ini_peer.py", "dump", path});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  return QJsonDocument::fromJson(r.out).array();
}

TEST_F(IniFileTest, PythonReadsOurFilesAndWeReadPythons) {
  if (!test::HaveProgram("python3")) GTEST_SKIP() << "python3 is missing";
  const QString ours = Path("ours.ini");
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(ours, false);
    ini.WriteProgramInfo("Program", "Mailkeep");
    ini.WriteString("Global", "Destination", "/media/usb/Backup %date%");
    ini.WriteString("Global", "Filter", "a=b; c");
    ini.WriteString(QString::fromUtf8("Prüfung"), QString::fromUtf8("Schlüssel"),
                    QString::fromUtf8("Wert 中 😀"));
    ini.WriteInt64("Global", "Size", 5000000000);
    ini.WriteString("Empty", "Nothing", "");
    ini.UpdateFile();
  }
  const QJsonArray expected = QJsonDocument::fromJson(QString::fromUtf8(R"([
      ["Unicode", [["Encoding", "UTF-16LE"], ["Program", "Mailkeep"]]],
      ["Global", [["Destination", "/media/usb/Backup %date%"], ["Filter", "a=b; c"], ["Size", "5000000000"]]],
      ["Prüfung", [["Schlüssel", "Wert 中 😀"]]],
      ["Empty", [["Nothing", ""]]]])")
                                                          .toUtf8())
                                  .array();
  EXPECT_EQ(PeerDump(ours), expected);

  const QString theirs = Path("theirs.ini");
  const test::CommandResult w = test::RunCommand(
      "python3", {test::PeersDir() + "/ini_peer.py", "write", theirs}, QJsonDocument(expected).toJson());
  ASSERT_EQ(w.exitCode, 0) << w.err.toStdString();
  ASSERT_TRUE(ReadFileBytes(theirs).startsWith(QByteArray("\xFF\xFE", 2)));
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(theirs);
  EXPECT_EQ(ini.Encoding(), TIniEncoding::ieUtf16LE);
  QJsonArray read;
  for (const QString& section : ini.ReadSections()) {
    QJsonArray keys;
    for (const QString& key : ini.ReadSection(section))
      keys.append(QJsonArray{key, ini.ReadString(section, key, "-")});
    read.append(QJsonArray{section, keys});
  }
  EXPECT_EQ(read, expected);
}

} // namespace
} // namespace sv
