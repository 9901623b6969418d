// The help pages against the help topics the programs open: every topic named in the code has its page (and
// its anchor), the pages link only to pages and anchors that exist, and a program finds them from its folder
// in the build tree and in an installed tree.

#include "foundation/InitProg.h"
#include "foundation/SvUtils.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

namespace sv {
namespace {

const QString kPages = QStringLiteral(SV_HELP_SOURCE_DIR);

// Every "<page>.html" or "<page>.html#<anchor>" text in the programs' code (tests left out), with the file
// that names it.
QMap<QString, QString> TopicsInCode() {
  static const QRegularExpression topic(
      QStringLiteral(R"re("([A-Za-z0-9_.-]+\.html(?:#[A-Za-z0-9_-]+)?)")re"));
  QMap<QString, QString> topics;
  for (const char* folder : {"foundation", "dialogs", "device-backup", "watchdog", "mail-profile-backup"}) {
    QDirIterator it(QStringLiteral(SV_SOURCE_DIR "/") + QLatin1String(folder), {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString file = it.next();
      const QString text = QString::fromUtf8(test::ReadFileBytes(file));
      for (const auto& m : topic.globalMatch(text))
        topics.insert(m.captured(1), QDir(QStringLiteral(SV_SOURCE_DIR)).relativeFilePath(file));
    }
  }
  return topics;
}

QSet<QString> Anchors(const QString& page) {
  static const QRegularExpression id(QStringLiteral(R"re(\bid="([^"]+)")re"));
  QSet<QString> anchors;
  for (const auto& m : id.globalMatch(QString::fromUtf8(test::ReadFileBytes(kPages + "/" + page))))
    anchors.insert(m.captured(1));
  return anchors;
}

TEST(HelpPages, EveryTopicTheProgramsOpenHasItsPageAndAnchor) {
  const QMap<QString, QString> topics = TopicsInCode();
  // The scan sees the programs' help commands at all.
  for (const char* known : {"sv-device.html", "sv-watchdog.html", "sv-sched.html#tasks", "sv-dlink.html"})
    EXPECT_TRUE(topics.contains(known)) << known;
  for (auto it = topics.begin(); it != topics.end(); ++it) {
    SCOPED_TRACE((it.key() + " named in " + it.value()).toStdString());
    const QString page = it.key().section(u'#', 0, 0);
    const QString anchor = it.key().section(u'#', 1);
    ASSERT_TRUE(QFileInfo(kPages + "/" + page).isFile());
    if (!anchor.isEmpty()) {
      EXPECT_TRUE(Anchors(page).contains(anchor));
    }
  }
}

TEST(HelpPages, PagesLinkOnlyToPagesAndAnchorsThatExistAndEachIsReachedFromTheIndex) {
  static const QRegularExpression href(QStringLiteral(R"re(\b(?:href|src)="([^"]*)")re"));
  static const QRegularExpression title(QStringLiteral("<title>[^<]+</title>"));
  const QStringList pages = QDir(kPages).entryList({"*.html"}, QDir::Files);
  ASSERT_TRUE(pages.contains("index.html"));
  QSet<QString> linked{"index.html"};
  for (const QString& page : pages) {
    SCOPED_TRACE(page.toStdString());
    const QString text = QString::fromUtf8(test::ReadFileBytes(kPages + "/" + page));
    EXPECT_TRUE(title.match(text).hasMatch());
    EXPECT_TRUE(text.contains(R"(<meta charset="utf-8">)"));
    for (const auto& m : href.globalMatch(text)) {
      const QString target = m.captured(1);
      ASSERT_FALSE(target.contains(':'))
          << "a help page links only to its neighbours: " << target.toStdString();
      const QString file = target.section(u'#', 0, 0).isEmpty() ? page : target.section(u'#', 0, 0);
      const QString anchor = target.section(u'#', 1);
      EXPECT_TRUE(QFileInfo(kPages + "/" + file).isFile()) << target.toStdString();
      if (!anchor.isEmpty()) {
        EXPECT_TRUE(Anchors(file).contains(anchor)) << target.toStdString();
      }
      if (file != page && file.endsWith(".html")) linked.insert(file);
    }
  }
  EXPECT_EQ(linked, QSet<QString>(pages.begin(), pages.end()));
}

TEST(HelpPages, ProgramsFindThePagesInTheBuildTreeAndInAnInstalledTree) {
  const QStringList topics = TopicsInCode().keys();
  // The programs' own folders in this build.
  for (const QString& dir : QStringLiteral(SV_PROGRAM_DIRS).split(u'|')) {
    SCOPED_TRACE(dir.toStdString());
    for (const QString& topic : topics) {
      const QUrl url = HelpUrl(topic, dir + "/");
      ASSERT_FALSE(url.isEmpty()) << topic.toStdString();
      EXPECT_EQ(url.fileName(), topic.section(u'#', 0, 0));
      EXPECT_EQ(url.fragment(), topic.section(u'#', 1));
      // The build's copy is the page of the source tree.
      EXPECT_EQ(test::ReadFileBytes(url.toLocalFile()),
                test::ReadFileBytes(kPages + "/" + topic.section(u'#', 0, 0)));
    }
  }

  // An installed tree: the programs and the pages where the install puts them (<prefix>/lib/sorvane-backup
  // and <prefix>/share/sorvane-backup/help), not one folder apart as in the build tree.
  QTemporaryDir prefix;
  const QString installed = prefix.path() + QStringLiteral("/" SV_INSTALL_HELP_DIR);
  const QString programs = prefix.path() + QStringLiteral("/" SV_APP_DIR "/");
  ASSERT_TRUE(QDir().mkpath(installed));
  ASSERT_TRUE(QDir().mkpath(programs));
  for (const QString& file : QDir(kPages).entryList(QDir::Files))
    ASSERT_TRUE(QFile::copy(kPages + "/" + file, installed + "/" + file));
  for (const QString& topic : topics)
    EXPECT_EQ(HelpUrl(topic, programs).toLocalFile(), installed + "/" + topic.section(u'#', 0, 0))
        << topic.toStdString();

  // Pages beside the program (a portable copy) come first; a page missing there is still found.
  const QString beside = programs + DefaultHelpName;
  ASSERT_TRUE(QDir().mkpath(beside));
  test::WriteFileBytes(beside + "/sv-device.html", "<html></html>");
  EXPECT_EQ(HelpUrl("sv-device.html", programs).toLocalFile(), beside + "/sv-device.html");
  EXPECT_EQ(HelpUrl("sv-watchdog.html", programs).toLocalFile(), installed + "/sv-watchdog.html");
}

// "--version" and "--help" are answered on standard output without a window, also where no display exists;
// "--help" names the page that describes the switches.
TEST(HelpPages, ProgramsSayWhoTheyAreWithoutAWindow) {
  const QString version =
      QStringLiteral("%1.%2.%3").arg(SV_VERSION_MAJOR).arg(SV_VERSION_MINOR).arg(SV_VERSION_PATCH);
  const struct {
    QString name;
    QString page;
  } programs[] = {
      {"Portakeep", "sv-device.html"}, {"SvWatchdog", "sv-watchdog.html"}, {"Mailkeep", "sv-mkbu.html"}};
  const QStringList files = QStringLiteral(SV_PROGRAMS).split(u'|');
  ASSERT_EQ(files.size(), 3);
  for (int i = 0; i < 3; ++i) {
    for (const char* option : {"--version", "--help"}) {
      SCOPED_TRACE((programs[i].name + " " + option).toStdString());
      QProcess p;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
      p.setProcessEnvironment(env);
      p.start(files[i], {option});
      ASSERT_TRUE(p.waitForFinished(60000));
      EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(p.exitCode(), 0);
      const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
      if (QString(option) == "--help") {
        EXPECT_TRUE(out.startsWith("Usage: " + programs[i].name + " ")) << out.toStdString();
        EXPECT_TRUE(out.contains("/" + programs[i].page)) << out.toStdString();
      } else {
        EXPECT_EQ(out, programs[i].name + " " + version + PlatformText() + "\n");
      }
    }
  }
}

} // namespace
} // namespace sv
