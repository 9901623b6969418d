#include "foundation/WinShell.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace sv {
namespace {

using test::WriteFileBytes;

QProcessEnvironment FixtureEnv(const QString& home) {
  QProcessEnvironment env;
  env.insert(QStringLiteral("HOME"), home);
  return env;
}

TEST(KnownFolders, DefaultsFollowHomeWhenNothingIsSet) {
  const TXdgDirs dirs(FixtureEnv(QStringLiteral("/home/ann")));
  EXPECT_EQ(GetAppDataFolder(dirs), "/home/ann/.config");
  EXPECT_EQ(GetShellFolder(CSIDL_LOCAL_APPDATA, dirs), "/home/ann/.local/share");
  EXPECT_EQ(GetProfileFolder(dirs), "/home/ann");
  EXPECT_EQ(GetDesktopFolder(dirs), "/home/ann/Desktop");
  EXPECT_EQ(GetPersonalFolder(dirs), "/home/ann"); // no user-dirs entry: the home folder
  EXPECT_EQ(GetStartupFolder(dirs), "/home/ann/.config/autostart");
  EXPECT_EQ(GetShellFolder(CSIDL_COMMON_APPDATA, dirs), "/etc/xdg");
  EXPECT_EQ(GetShellFolder(CSIDL_WINDOWS, dirs), "");
  EXPECT_EQ(GetKnownFolder(QUuid(), dirs), "");
  EXPECT_EQ(dirs.DataDirs(), QStringList({"/usr/local/share", "/usr/share"}));
}

TEST(KnownFolders, EnvironmentAndUserDirsFileOverrideTheDefaults) {
  QTemporaryDir tmp;
  const QString config = tmp.filePath("cfg");
  QDir().mkpath(config);
  WriteFileBytes(config + "/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                             "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                             "XDG_DOCUMENTS_DIR=\"$HOME/My\\\"Docs\"\n"
                                             "XDG_MUSIC_DIR=\"/srv/music/\"\n"
                                             "XDG_PICTURES_DIR=\"relative/not/allowed\"\n"
                                             "XDG_VIDEOS_DIR=\"$HOME/\"\n"
                                             "XDG_TEMPLATES_DIR=\"$HOMEless\"\n");
  QProcessEnvironment env = FixtureEnv(QStringLiteral("/home/bob/"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
  env.insert(QStringLiteral("XDG_DATA_HOME"), QStringLiteral("data")); // relative: ignored
  env.insert(QStringLiteral("XDG_CONFIG_DIRS"), QStringLiteral("relative:/opt/xdg/:/etc/xdg"));
  const TXdgDirs dirs(env);

  EXPECT_EQ(GetAppDataFolder(dirs), config);
  EXPECT_EQ(GetShellFolder(CSIDL_LOCAL_APPDATA, dirs), "/home/bob/.local/share");
  EXPECT_EQ(GetShellFolder(CSIDL_COMMON_APPDATA, dirs), "/opt/xdg");
  EXPECT_EQ(GetShellFolder(CSIDL_DESKTOPDIRECTORY | 0x8000, dirs), "/home/bob/Schreibtisch");
  EXPECT_EQ(GetKnownFolder(FOLDERID_Documents, dirs), "/home/bob/My\"Docs");
  EXPECT_EQ(GetKnownFolder(FOLDERID_Music, dirs), "/srv/music");
  EXPECT_EQ(GetKnownFolder(FOLDERID_Pictures, dirs), "/home/bob");
  EXPECT_EQ(GetKnownFolder(FOLDERID_Videos, dirs), "/home/bob");
  EXPECT_EQ(GetKnownFolder(FOLDERID_Templates, dirs), "/home/bob");
  EXPECT_EQ(GetStartupFolder(dirs), config + "/autostart");
}

TEST(KnownFolders, ProgramFilesKeepsAGivenPathOnlyForKindsZeroAndOne) {
  QString path = QStringLiteral("/given");
  GetProgramFilesPath(0, path);
  EXPECT_EQ(path, "/given");
  GetProgramFilesPath(1 | 0x80, path);
  EXPECT_EQ(path, "/given");
  GetProgramFilesPath(4, path);
  EXPECT_EQ(path, GetKnownFolder(FOLDERID_ProgramFiles));
  path.clear();
  GetProgramFilesPath(5, path);
  EXPECT_EQ(path, GetKnownFolder(FOLDERID_ProgramFilesCommon));
  EXPECT_NE(GetKnownFolder(FOLDERID_ProgramFiles), GetKnownFolder(FOLDERID_ProgramFilesCommon));
}

} // namespace
} // namespace sv
