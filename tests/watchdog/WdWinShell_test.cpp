#include "watchdog/WinShell.h"

#include "foundation/WinShell.h"
#include "platform/DesktopEntry.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <unistd.h>

namespace sv {
namespace {

TEST(WdWinShell, PanelEdgeFromWhatTheScreenLoses) {
  const QRect screen(0, 0, 1920, 1080);
  struct Case {
    QRect available;
    int edge;
    QRect strip;
  };
  const Case cases[] = {
      {QRect(0, 0, 1920, 1040), ABE_BOTTOM, QRect(0, 1040, 1920, 40)},
      {QRect(0, 32, 1920, 1048), ABE_TOP, QRect(0, 0, 1920, 32)},
      {QRect(64, 0, 1856, 1080), ABE_LEFT, QRect(0, 0, 64, 1080)},
      {QRect(0, 0, 1850, 1080), ABE_RIGHT, QRect(1850, 0, 70, 1080)},
      // A top bar and a dock at the left: the larger cut is the panel.
      {QRect(72, 27, 1848, 1053), ABE_LEFT, QRect(0, 0, 72, 1080)},
      // The same on both: bottom before top, top before the sides.
      {QRect(0, 30, 1920, 1020), ABE_BOTTOM, QRect(0, 1050, 1920, 30)},
      {QRect(30, 30, 1890, 1050), ABE_TOP, QRect(0, 0, 1920, 30)},
      // Nothing cut off (no panel, or one that floats over the windows).
      {screen, -1, QRect()},
  };
  for (const Case& c : cases) {
    const TTaskBarPos pos = TaskBarPosOf(screen, c.available);
    EXPECT_EQ(pos.Edge, c.edge) << c.available.x() << "," << c.available.y();
    EXPECT_EQ(pos.Rect, c.strip) << c.available.x() << "," << c.available.y();
  }
  // A second screen to the right of the first: the edges are its own.
  EXPECT_EQ(TaskBarPosOf(QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 990)).Rect,
            QRect(1920, 990, 1280, 34));
  EXPECT_EQ(TaskBarPosOf(QRect(), QRect()).Edge, -1);
}

TEST(WdWinShell, InfoAnchorNextToThePanel) {
  const QRect work(0, 0, 1920, 1040); // edges at x 0 and 1920, y 0 and 1040
  struct Case {
    int edge, ppi;
    QRect work;
    QPoint anchor;
  };
  const Case cases[] = {
      {ABE_BOTTOM, 96, work, {1870, 990}},
      {ABE_RIGHT, 96, QRect(0, 0, 1850, 1080), {1800, 1030}},
      {-1, 96, QRect(0, 0, 1920, 1080), {1870, 1030}},
      {ABE_LEFT, 96, QRect(64, 0, 1856, 1080), {114, 1030}},
      // At the top the anchor lies right of the work area: placing the window moves it back.
      {ABE_TOP, 96, QRect(0, 32, 1920, 1048), {1970, 82}},
      // 50 scaled: 75 at 144 dpi, 100 at 192.
      {ABE_BOTTOM, 144, work, {1845, 965}},
      {ABE_LEFT, 192, QRect(64, 0, 1856, 1080), {164, 980}},
      // On a second monitor the work area's own corner counts.
      {ABE_BOTTOM, 96, QRect(1920, 0, 1280, 990), {3150, 940}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TrayInfoAnchor(c.edge, c.work, c.ppi), c.anchor) << c.edge << " " << c.ppi;
}

TEST(WdWinShell, MonitoredDirectoriesText) {
  std::vector<std::unique_ptr<TMonTask>> tasks;
  const QString heading = QStringLiteral("Directories to be monitored");
  EXPECT_EQ(MonitoredDirsText(tasks, heading), heading + "\r\nThe monitoring is not active!");

  auto add = [&tasks](const QString& dir, TMonTaskStatus status, bool watched) {
    auto task = std::make_unique<TMonTask>(QStringLiteral("/jobs/a.buj"), dir);
    task->MonStatus = status;
    if (watched) task->DirWatch = std::make_unique<TDirectoryWatch>(static_cast<int>(tasks.size()));
    tasks.push_back(std::move(task));
  };
  // Enabled but not watched (monitoring stopped): still "not active".
  add(QStringLiteral("/home/u/docs"), mtEnabled, false);
  EXPECT_EQ(MonitoredDirsText(tasks, heading), heading + "\r\nThe monitoring is not active!");
  // Numbers are list positions, so a skipped task leaves a gap.
  add(QStringLiteral("/home/u/mail"), mtEnabled, true);
  add(QStringLiteral("/home/u/skip"), mtDisabled, true);
  add(QStringLiteral("/home/u/bad"), mtInvalid, true);
  add(QStringLiteral("/srv/photos"), mtEnabled, true);
  EXPECT_EQ(MonitoredDirsText(tasks, heading),
            heading + "\r\n2nd Directory: /home/u/mail\r\n5th Directory: /srv/photos");
}

class LogonLink : public testing::Test {
 protected:
  QTemporaryDir temp;
  QString program = QStringLiteral("/opt/sorvane backup/SvWatchdog");
  QString title = QStringLiteral("SvWatchdog - monitor directories");

  TXdgDirs Dirs() const {
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), temp.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), temp.filePath(QStringLiteral("config")));
    return TXdgDirs(env);
  }
};

TEST_F(LogonLink, EntryStartsTheProgramHiddenAndForcedAndIsValid) {
  const QString link = LogonLinkFile(Dirs());
  EXPECT_EQ(link, temp.filePath(QStringLiteral("config/autostart/SvWatchdog.desktop")));
  // The autostart folder does not exist yet: it is made.
  TScriptedPrompt prompt;
  EXPECT_TRUE(SetStartOnLogon(true, link, program, title, prompt));
  EXPECT_TRUE(prompt.Asked.isEmpty());

  TDesktopEntry entry;
  ASSERT_EQ(ReadDesktopEntry(link, entry), 0);
  EXPECT_EQ(entry.Program, program);
  EXPECT_EQ(entry.Arguments, (QStringList{"/hide", "/force"}));
  EXPECT_EQ(entry.Comment, title);
  EXPECT_EQ(entry.Icon, "example.sorvane_backup.SvWatchdog"); // the installed icon, not the program file
  EXPECT_TRUE(entry.WorkDir.isEmpty());
  EXPECT_FALSE(entry.RunAsAdmin);

  if (!test::HaveProgram(QStringLiteral("desktop-file-validate")))
    GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";
  const test::CommandResult check = test::RunCommand(QStringLiteral("desktop-file-validate"), {link});
  EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
  EXPECT_TRUE(check.out.trimmed().isEmpty()) << check.out.constData();
}

TEST_F(LogonLink, RefreshFollowsTheProgramAndUncheckRemoves) {
  const QString link = LogonLinkFile(Dirs());
  // No entry: nothing is written at start.
  EXPECT_FALSE(RefreshLogonLink(link, program, title));
  EXPECT_FALSE(QFileInfo::exists(link));

  TScriptedPrompt prompt;
  ASSERT_TRUE(SetStartOnLogon(true, link, QStringLiteral("/old/place/SvWatchdog"), title, prompt));
  // The program moved: the start rewrites the entry for the current file.
  EXPECT_TRUE(RefreshLogonLink(link, program, title));
  TDesktopEntry entry;
  ASSERT_EQ(ReadDesktopEntry(link, entry), 0);
  EXPECT_EQ(entry.Program, program);
  // Checking again while an entry exists keeps it as it is.
  EXPECT_TRUE(SetStartOnLogon(true, link, QStringLiteral("/elsewhere/SvWatchdog"), title, prompt));
  ASSERT_EQ(ReadDesktopEntry(link, entry), 0);
  EXPECT_EQ(entry.Program, program);

  EXPECT_FALSE(SetStartOnLogon(false, link, program, title, prompt));
  EXPECT_FALSE(QFileInfo::exists(link));
  // Unchecking without an entry is no error either.
  EXPECT_FALSE(SetStartOnLogon(false, link, program, title, prompt));
  EXPECT_TRUE(prompt.Asked.isEmpty());
}

TEST_F(LogonLink, FolderWithoutWriteAccessShowsTheErrorAndUnticks) {
  // A folder nobody may write to, not even the administrator (the tests may run as root), and a read-only
  // autostart folder, which holds for other users.
  QStringList links{QStringLiteral("/proc/sv-no-such-dir/autostart/SvWatchdog.desktop")};
  const QString readOnly = temp.filePath(QStringLiteral("ro/autostart"));
  ASSERT_TRUE(QDir().mkpath(readOnly));
  ASSERT_TRUE(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  if (::geteuid() != 0) links << readOnly + QStringLiteral("/SvWatchdog.desktop");
  for (const QString& link : links) {
    TScriptedPrompt prompt;
    EXPECT_FALSE(SetStartOnLogon(true, link, program, title, prompt)) << qPrintable(link);
    ASSERT_EQ(prompt.Asked.size(), 1) << qPrintable(link);
    EXPECT_EQ(prompt.Asked[0].DlgType, mdtError);
    // The entry by its file, then the system's text: why it failed, with the code.
    const QString head = "Error creating the autostart entry \"" + link + "\"!\r\n";
    EXPECT_TRUE(prompt.Asked[0].Text.startsWith(head)) << qPrintable(prompt.Asked[0].Text);
    EXPECT_GT(prompt.Asked[0].Text.size(), head.size() + 5);
    EXPECT_FALSE(QFileInfo::exists(link));
  }
  QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace
} // namespace sv
