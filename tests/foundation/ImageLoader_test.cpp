#include "foundation/ImageLoader.h"

#include "foundation/ZipRead.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace sv {
namespace {

using test::HaveProgram;
using test::PeersDir;
using test::ReadFileBytes;
using test::RunCommand;
using test::WriteFileBytes;

const QByteArray kSvgA =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 4 4\"><rect width=\"4\" height=\"4\"/></svg>";
const QByteArray kSvgB =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 8 8\"><circle r=\"3\"/></svg>";

class IconArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveProgram(QStringLiteral("python3"))) GTEST_SKIP() << "python3 is needed to write the archives";
    ASSERT_TRUE(dir.isValid());
    WriteFileBytes(dir.filePath("a.svg"), kSvgA);
    WriteFileBytes(dir.filePath("b.svg"), kSvgB);
  }

  // An archive written by python's zipfile; args as tests/peers/icon_set_zip.py takes them.
  QString MakeZip(const QString& name, QStringList args) {
    const QString path = dir.filePath(name);
    args.prepend(path);
    args.prepend(PeersDir() + QStringLiteral("/icon_set_zip.py"));
    const test::CommandResult r = RunCommand(QStringLiteral("python3"), args);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return path;
  }

  QTemporaryDir dir;
};

TEST_F(IconArchiveTest, ReadsTheEntriesPythonWrote) {
  const QString path =
      MakeZip("set.zip", {"ok.svg=" + dir.filePath("a.svg"), "close.svg=" + dir.filePath("b.svg")});
  const TZipRead zip(ReadFileBytes(path));
  ASSERT_TRUE(zip.Valid());
  EXPECT_EQ(zip.Count(), 2);
  EXPECT_EQ(zip.Read("ok.svg"), kSvgA);
  EXPECT_EQ(zip.Read("close.svg"), kSvgB);
  EXPECT_FALSE(zip.Read("cancel.svg"));
  EXPECT_FALSE(zip.Read("OK.svg")) << "entry names are matched exactly";
}

TEST_F(IconArchiveTest, OversizedAndLyingEntriesAreRefusedWithoutInflating) {
  const QString path =
      MakeZip("bad.zip", {"ok.svg=" + dir.filePath("a.svg"), "--huge", "error.svg", "--bomb", "cancel.svg"});
  const TZipRead zip(ReadFileBytes(path));
  ASSERT_TRUE(zip.Valid());
  EXPECT_EQ(zip.Find("error.svg")->UncompressedSize, 0xFFFFFFFFLL);
  // Claims 4 GiB: refused by the cap before anything is allocated.
  EXPECT_FALSE(zip.Read("error.svg"));
  EXPECT_FALSE(zip.Read("error.svg", 0x100000000LL)) << "the data are not what the entry claims";
  // Claims 1 KiB but inflates to 64 MiB: inflating stops right after the claimed size.
  EXPECT_FALSE(zip.Read("cancel.svg"));
  EXPECT_EQ(zip.Read("ok.svg"), kSvgA) << "the sound entry of the same archive is still read";
}

TEST(ZipReadTest, DamagedArchivesGiveNoEntries) {
  const QByteArray garbage(5000, 'x');
  EXPECT_FALSE(TZipRead(garbage).Valid());
  EXPECT_FALSE(TZipRead(QByteArray()).Valid());
  EXPECT_FALSE(TZipRead(QByteArray("PK\x05\x06", 4)).Valid());
  // An end record whose directory lies outside the data.
  QByteArray end("PK\x05\x06\0\0\0\0\x01\0\x01\0\xff\xff\0\0\x10\0\0\0\0\0", 22);
  EXPECT_FALSE(TZipRead(end).Valid());
}

TEST_F(IconArchiveTest, TruncatedOrFlippedArchivesNeverHang) {
  const QString path =
      MakeZip("set.zip", {"ok.svg=" + dir.filePath("a.svg"), "close.svg=" + dir.filePath("b.svg")});
  const QByteArray whole = ReadFileBytes(path);
  // Every cut and a flipped byte at every offset: no crash, and whatever is read back is right or refused.
  for (qsizetype cut = 0; cut < whole.size(); ++cut) {
    const TZipRead zip(whole.left(cut));
    const auto a = zip.Read("ok.svg");
    EXPECT_TRUE(!a || *a == kSvgA);
  }
  for (qsizetype at = 0; at < whole.size(); ++at) {
    QByteArray damaged = whole;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
    const TZipRead zip(damaged);
    for (const char* name : {"ok.svg", "close.svg"}) {
      const auto data = zip.Read(name);
      EXPECT_TRUE(!data || *data == kSvgA || *data == kSvgB) << "flip at " << at;
    }
  }
}

TEST_F(IconArchiveTest, IconSetsHandOutOnlyTheIconsTheirGroupsHold) {
  QDir(dir.path()).mkpath("images");
  MakeZip("images/default-plain.zip", {"ok.svg=" + dir.filePath("a.svg")});
  MakeZip("images/dialogs-plain.zip", {"close.svg=" + dir.filePath("b.svg"), "--huge", "error.svg"});
  WriteFileBytes(dir.filePath("images/broken-plain.zip"), QByteArray(300, '\x07'));

  TIconSets sets;
  sets.Load(dir.path(), "images", isPlain, {"dialogs", "broken", "missing"});
  EXPECT_EQ(sets.IconArchiveName("dialogs"), dir.filePath("images/dialogs-plain.zip"));
  EXPECT_EQ(sets.IconData("", "ok"), kSvgA) << "an empty group is the default one";
  EXPECT_EQ(sets.IconData("DIALOGS", "close"), kSvgB) << "groups are found ignoring case";
  EXPECT_FALSE(sets.IconData("dialogs", "ok")) << "each group has its own archive";
  EXPECT_FALSE(sets.IconData("dialogs", "error"));
  EXPECT_FALSE(sets.IconData("broken", "ok"));
  EXPECT_FALSE(sets.IconData("missing", "ok"));

  TIconSets none;
  none.Load(dir.path(), dir.filePath("images"), isNone, {"dialogs"});
  EXPECT_EQ(none.IconArchiveName("dialogs"), dir.filePath("images/dialogs-none.zip"));
  EXPECT_FALSE(none.IconData("dialogs", "close")) << "style none keeps the built-in icons";
}

TEST(ZipImageCollectionTest, AddsOnlyExistingFiles) {
  QTemporaryDir dir;
  TZipImageCollection collection;
  EXPECT_EQ(collection.AddZipImages("default", dir.filePath("none.zip")), nullptr);
  WriteFileBytes(dir.filePath("empty.zip"), {});
  TZipImages* empty = collection.AddZipImages("Empty", dir.filePath("empty.zip"));
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->Data.isEmpty());
  EXPECT_EQ(empty->ZipFile, nullptr);
  EXPECT_EQ(collection.Count(), 1);
  EXPECT_EQ(collection.GetZipFile("empty"), nullptr);
}

// An archive is held in the memory its size needs; one above the cap is not read at all.
TEST(ZipImageCollectionTest, HoldsWhatTheFileHoldsCapped) {
  QTemporaryDir dir;
  TZipImageCollection collection;
  const QByteArray small(1000, 'z');
  WriteFileBytes(dir.filePath("small.zip"), small);
  const TZipImages* item = collection.AddZipImages("small", dir.filePath("small.zip"));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Data, small);
  EXPECT_LT(item->Data.capacity(), 64 * 1024);

  QFile big(dir.filePath("big.zip"));
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  ASSERT_TRUE(big.resize(MaxIconArchiveSize + 1)); // sparse: no disk space taken
  big.close();
  item = collection.AddZipImages("big", dir.filePath("big.zip"));
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->Data.isEmpty());
  EXPECT_EQ(item->ZipFile, nullptr);
}

TEST(GetIconStyleTest, OptionThenConfigurationThenProgramFolder) {
  QTemporaryDir dir;
  QDir(dir.path()).mkpath("prg");
  QDir(dir.path()).mkpath("cfg");
  const QString prg = dir.filePath("prg");
  const QString cfg = dir.filePath("cfg/Sorvbackup.cfg");
  const QString prgCfg = dir.filePath("prg/Sorvbackup.cfg");
  const auto setStyle = [](const QString& file, const char* value) {
    WriteFileBytes(file, QByteArray("[Config]\r\nIconStyle=") + value + "\r\n");
  };

  struct Case {
    QStringList args;
    const char* cfgValue;    // nullptr: no configuration file
    const char* prgCfgValue; // nullptr: none in the program folder
    int expected;
  };
  const Case cases[] = {
      {{"/design:p"}, "0", nullptr, isPlain},
      {{"-design:PLAIN"}, "0", nullptr, isPlain},
      {{"/des:plain"}, "0", nullptr, isPlain},
      {{"/design:x"}, "1", nullptr, isNone},
      {{"/design:n"}, "1", nullptr, isNone},
      {{"/design:plainer"}, "1", nullptr, isNone},
      {{"/design:p", "/design:none"}, "0", nullptr, isNone},
      {{"/design:none", "/design:pl"}, "0", nullptr, isPlain},
      {{"/design:"}, "1", nullptr, isPlain},
      {{"design:p"}, "0", nullptr, isNone},
      {{"/designer:p"}, "0", nullptr, isNone},
      {{"/d:p"}, "0", nullptr, isPlain},
      // After "--" come names, not options.
      {{"--", "/design:plain"}, "0", nullptr, isNone},
      {{}, "1", nullptr, isPlain},
      {{}, "0", "1", isNone},
      {{}, nullptr, "1", isPlain},
      {{}, nullptr, nullptr, isNone},
      {{}, "2", nullptr, isNone},
      {{}, "-1", nullptr, isNone},
      {{}, "plain", nullptr, isNone},
  };
  for (const Case& c : cases) {
    QFile::remove(cfg);
    QFile::remove(prgCfg);
    if (c.cfgValue != nullptr) setStyle(cfg, c.cfgValue);
    if (c.prgCfgValue != nullptr) setStyle(prgCfg, c.prgCfgValue);
    EXPECT_EQ(GetIconStyle(c.args, cfg, prg), c.expected)
        << c.args.join(' ').toStdString() << " cfg=" << (c.cfgValue ? c.cfgValue : "-")
        << " prg=" << (c.prgCfgValue ? c.prgCfgValue : "-");
  }
}

} // namespace
} // namespace sv
