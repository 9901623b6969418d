#include "dialogs/SvgIconList.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTemporaryDir>

namespace sv {
namespace {

using test::HaveProgram;
using test::PeersDir;
using test::RunCommand;
using test::WriteFileBytes;

const QByteArray kRedSquare = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 4 4\"><rect "
                              "width=\"4\" height=\"4\" fill=\"#ff0000\"/></svg>";

// The icon names of the table in resources/, each with the groups whose sets carry it.
QList<std::pair<QString, QStringList>> TableEntries() {
  QFile table(QStringLiteral(SV_SOURCE_DIR "/resources/icons.tsv"));
  EXPECT_TRUE(table.open(QIODevice::ReadOnly));
  QList<std::pair<QString, QStringList>> entries;
  for (const QString& line : QString::fromUtf8(table.readAll()).split(u'\n'))
    if (!line.isEmpty() && !line.startsWith(u'#'))
      entries.append({line.section(QRegularExpression("\\s+"), 0, 0),
                      line.section(QRegularExpression("\\s+"), 2, 2).split(u',')});
  return entries;
}

QStringList TableNames() {
  QStringList names;
  for (const auto& entry : TableEntries())
    names << entry.first;
  return names;
}

QColor CentreColor(const QPixmap& pixmap) {
  const QImage image = pixmap.toImage();
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

TEST(SvgIconListTest, EveryTableIconIsBuiltInAndDrawable) {
  const QStringList names = TableNames();
  ASSERT_FALSE(names.isEmpty());
  TSvgIconList list(24, names);
  for (int i = 0; i < list.Count(); ++i) {
    EXPECT_TRUE(QSvgRenderer(list.Svg(i)).isValid()) << list.Name(i).toStdString();
    EXPECT_FALSE(list.Pixmap(i, 24, 1.0, Qt::black).isNull()) << list.Name(i).toStdString();
  }
  EXPECT_EQ(list.IndexOf("no-such-icon"), -1);
  TSvgIconList unknown(16, {"no-such-icon"});
  EXPECT_FALSE(unknown.HasPicture(0));
  EXPECT_TRUE(unknown.Pixmap(0, 16, 1.0, Qt::black).isNull());
}

TEST(SvgIconListTest, BuiltPlainSetsHoldEveryIconOfTheirGroups) {
  // The archives the build made from the table, beside the test programs' folder.
  const QString images = QCoreApplication::applicationDirPath() + "/../images";
  TIconSets sets;
  sets.Load(images, ".", isPlain, {"dialogs", "content"});
  for (const auto& [name, groups] : TableEntries()) {
    for (const QString& group : groups) {
      SCOPED_TRACE((group + ": " + name).toStdString());
      const std::optional<QByteArray> svg = sets.IconData(group, name);
      ASSERT_TRUE(svg);
      EXPECT_TRUE(QSvgRenderer(*svg).isValid());
      EXPECT_NE(*svg, BuiltinIconSvg(name)) << "the plain set has pictures of its own";
    }
  }
}

TEST(SvgIconListTest, MonochromePicturesTakeTheirColour) {
  // "close" follows the text colour, "ok" has a colour of its own.
  TSvgIconList list(24, {"close", "ok"});
  const QByteArray plain =
      "<svg><path fill=\"#2e3436\"/><style>.ColorScheme-Text{color:#232629;}</style></svg>";
  EXPECT_EQ(RecolorSvg(plain, QColor(1, 2, 3)),
            "<svg><path fill=\"#010203\"/><style>.ColorScheme-Text{color:#010203;}</style></svg>");
  EXPECT_FALSE(IconTableColor("close").isValid());
  EXPECT_EQ(IconTableColor("ok"), QColor("#27ae60"));

  // A monochrome close glyph (as the plain set has it) takes the text colour; the ok glyph keeps its own.
  ASSERT_TRUE(list.SetSvg(0, "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 4 4\">"
                             "<rect width=\"4\" height=\"4\" fill=\"#2e3436\"/></svg>"));
  EXPECT_EQ(CentreColor(list.Pixmap(0, 16, 1.0, Qt::white)), QColor(Qt::white));
  const QImage closeDark = list.Pixmap(0, 48, 1.0, Qt::black).toImage();
  const QImage closeLight = list.Pixmap(0, 48, 1.0, Qt::white).toImage();
  EXPECT_NE(closeDark, closeLight);
  EXPECT_EQ(list.Pixmap(1, 48, 1.0, Qt::black).toImage(), list.Pixmap(1, 48, 1.0, Qt::white).toImage());
}

// The icon of a list is drawn for the density it is shown at: at 125% and 200% it has a pixel of its own for
// every pixel of the screen, where pictures made at the list's size would be blown up and blurred.
TEST(SvgIconListTest, IconsAreSharpAtEveryScale) {
  TSvgIconList list(16, {"ok", "no-such-icon"});
  const QIcon icon = list.Icon(0);
  ASSERT_FALSE(icon.isNull());
  for (const qreal ratio : {1.0, 1.25, 1.5, 2.0, 3.0}) {
    const QPixmap pixmap = icon.pixmap(QSize(16, 16), ratio);
    EXPECT_EQ(pixmap.size(), QSize(qRound(16 * ratio), qRound(16 * ratio))) << ratio;
    EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), ratio);
    // Drawn as the list draws it, not scaled from a smaller picture.
    EXPECT_EQ(pixmap.toImage(), list.Pixmap(0, 16, ratio, Qt::black).toImage()) << ratio;
  }
  // Disabled, a monochrome picture ("close" has no colour of its own) takes the disabled text colour;
  // selected, it stays as it is.
  TSvgIconList mono(16, {"close"});
  ASSERT_TRUE(mono.SetSvg(0, "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 4 4\">"
                             "<rect width=\"4\" height=\"4\" fill=\"#2e3436\"/></svg>"));
  const QPalette palette = QApplication::palette();
  const QIcon monoIcon = mono.Icon(0);
  EXPECT_EQ(CentreColor(monoIcon.pixmap(QSize(16, 16), 1.0, QIcon::Disabled)),
            palette.color(QPalette::Disabled, QPalette::ButtonText));
  EXPECT_EQ(CentreColor(monoIcon.pixmap(QSize(16, 16), 1.0, QIcon::Selected)),
            palette.color(QPalette::Active, QPalette::ButtonText));
  EXPECT_TRUE(list.Icon(1).isNull());
}

TEST(SvgIconListTest, ReplacesOnlyDrawablePictures) {
  TSvgIconList list(24, {"ok"});
  QSignalSpy changed(&list, &TSvgIconList::Changed);
  const QByteArray builtin = list.Svg(0);
  EXPECT_FALSE(list.SetSvg(0, "<svg broken"));
  EXPECT_FALSE(list.SetSvg(3, kRedSquare));
  EXPECT_EQ(list.Svg(0), builtin);
  EXPECT_TRUE(list.SetSvg(0, kRedSquare));
  EXPECT_EQ(list.Svg(0), kRedSquare);
  EXPECT_EQ(changed.count(), 1);
}

class IconSetLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveProgram("python3")) GTEST_SKIP() << "python3 writes the icon-set archives";
    QDir(dir.path()).mkpath("images");
    WriteFileBytes(dir.filePath("red.svg"), kRedSquare);
    WriteFileBytes(dir.filePath("bad.svg"), "<svg this is no svg");
  }

  void MakeZip(const QString& name, QStringList args) {
    args.prepend(dir.filePath("images/" + name));
    args.prepend(PeersDir() + "/icon_set_zip.py");
    ASSERT_EQ(RunCommand("python3", args).exitCode, 0);
  }

  QTemporaryDir dir;
};

TEST_F(IconSetLoadTest, AnArchiveReplacesOnlyTheIconsItHolds) {
  // The dialogs set holds "ok" and a broken "cancel"; "close" is missing from it.
  MakeZip("dialogs-plain.zip",
          {"ok.svg=" + dir.filePath("red.svg"), "cancel.svg=" + dir.filePath("bad.svg")});
  MakeZip("default-plain.zip", {"warning.svg=" + dir.filePath("red.svg")});
  TIconSets sets;
  sets.Load(dir.path(), "images", isPlain, {"dialogs", "content"});

  TSvgIconList glyphs(24, {"close", "cancel", "ok"});
  TSvgIconList icons(32, {"warning", "ok"});
  LoadIconsFromZip("dialogs", {&glyphs, &icons}, sets);
  EXPECT_EQ(glyphs.Svg(0), BuiltinIconSvg("close"));
  EXPECT_EQ(glyphs.Svg(1), BuiltinIconSvg("cancel")) << "a broken picture keeps the built-in one";
  EXPECT_EQ(glyphs.Svg(2), kRedSquare);
  EXPECT_EQ(icons.Svg(0), BuiltinIconSvg("warning")) << "the default set is not the dialogs set";
  EXPECT_EQ(icons.Svg(1), kRedSquare);
  EXPECT_EQ(CentreColor(glyphs.Pixmap(2, 16, 1.0, Qt::black)), QColor(Qt::red));

  // Without its own archive a group keeps its built-in icons, while the default set still applies.
  TSvgIconList content(16, {"warning"});
  LoadIconsFromZip("content", {&content}, sets);
  EXPECT_EQ(content.Svg(0), BuiltinIconSvg("warning"));
  LoadDefaultIcons({&content}, sets);
  EXPECT_EQ(content.Svg(0), kRedSquare);
}

TEST_F(IconSetLoadTest, DamagedAndHugeArchivesLeaveTheBuiltInIcons) {
  MakeZip("dialogs-plain.zip", {"--huge", "ok.svg", "--bomb", "close.svg"});
  WriteFileBytes(dir.filePath("images/default-plain.zip"), QByteArray("PK\x03\x04 truncated", 15));
  TIconSets sets;
  sets.Load(dir.path(), "images", isPlain, {"dialogs"});
  TSvgIconList glyphs(24, {"close", "ok"});
  LoadIconsFromZip("dialogs", {&glyphs}, sets);
  LoadDefaultIcons({&glyphs}, sets);
  EXPECT_EQ(glyphs.Svg(0), BuiltinIconSvg("close"));
  EXPECT_EQ(glyphs.Svg(1), BuiltinIconSvg("ok"));
}

TEST_F(IconSetLoadTest, StyleNoneIgnoresTheArchives) {
  WriteFileBytes(dir.filePath("images/dialogs-none.zip"), {});
  MakeZip("dialogs-plain.zip", {"ok.svg=" + dir.filePath("red.svg")});
  TIconSets sets;
  sets.Load(dir.path(), "images", isNone, {"dialogs"});
  TSvgIconList glyphs(24, {"ok"});
  LoadIconsFromZip("dialogs", {&glyphs}, sets);
  EXPECT_EQ(glyphs.Svg(0), BuiltinIconSvg("ok"));
}

} // namespace
} // namespace sv
