#include "foundation/SvUtils.h"
#include "tests/foundation/StartupFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace sv {
namespace {

using test::ReadFileBytes;
using test::StartupFixture;
using test::WriteFileBytes;

TEST_F(StartupFixture, TheRegistryFolderAlwaysEndsInADelimiter) {
  const struct {
    bool store;
    QString value, path;
  } cases[] = {
      {false, "", "SorvBackup6/"},
      {true, "", "SorvBackup6/"},
      {true, T + "/reg", T + "/reg/"},
      {true, T + "/reg/", T + "/reg/"},
  };
  for (const auto& c : cases) {
    QFile::remove(T + "/home/.config/SorvaneBackup6/registry.ini");
    if (c.store) SetIniPathValue(c.value);
    QString path;
    GetSuiteIniPath("SorvBackup6/", path, Env.Registry());
    EXPECT_EQ(path, c.path) << c.value.toStdString();
  }

  // The whole start with a value lacking its delimiter: configuration and suite settings lie inside it.
  SetIniPathValue(T + "/reg");
  StartProgram(Env);
  EXPECT_EQ(CfgFileName, T + "/reg/Sorvbackup.cfg");
  InitSettingsPath(true, Env);
  EXPECT_EQ(SettingsPath, T + "/reg/");
  EXPECT_EQ(SuiteIniName, T + "/reg/SorvBackup.ini");
  EXPECT_TRUE(QFileInfo(T + "/reg").isDir());
}

// The whole start from the arguments to Qt's own texts: the language chosen by /lang: reaches the translator
// that the start installs once, with the domains searched in their order.
TEST_F(StartupFixture, TheStartTranslatesQtsOwnTextsFromTheSameCatalogues) {
  if (!test::HaveProgram("msgfmt")) GTEST_SKIP() << "msgfmt missing";
  CompileCatalogue("de", "qt",
                   "msgctxt \"QDialogButtonBox\"\nmsgid \"&Yes\"\nmsgstr \"&Ja\"\n\n"
                   "msgid \"Cancel\"\nmsgstr \"Abbrechen (qt)\"\n");
  CompileCatalogue(
      "de", "Units",
      "msgid \"Cancel\"\nmsgstr \"Abbrechen (Units)\"\n\nmsgid \"Close\"\nmsgstr \"Schliessen\"\n");
  Env.Args = {"-L:de-AT"};
  StartProgram(Env);
  StartProgram(Env);
  const auto translators = QCoreApplication::instance()->findChildren<TCatalogueTranslator*>(
      QString(), Qt::FindDirectChildrenOnly);
  ASSERT_EQ(translators.size(), 1);
  EXPECT_EQ(QCoreApplication::translate("QDialogButtonBox", "&Yes"), "&Ja");
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Abbrechen (qt)");
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Close"), "Schliessen");
  EXPECT_EQ(_("Cancel"), "Abbrechen (qt)");
  delete translators.first(); // leaves the application as it was
}

TEST_F(StartupFixture, TheSettingsFolderFollowsRegistryUsbAndFallback) {
  const QString app = T + "/home/.config/SorvBackup6/";
  EXPECT_EQ(GetSettingsFolder(true, Env), app);
  EXPECT_TRUE(QFileInfo(app).isDir());

  SetIniPathValue("Shared");
  EXPECT_EQ(GetSettingsFolder(true, Env), T + "/home/.config/Shared/");

  WriteFileBytes(T + "/blocker", "a file where the folder should be");
  SetIniPathValue(T + "/blocker/settings");
  EXPECT_EQ(GetSettingsFolder(true, Env), app);

  // The program on a USB stick keeps its settings beside itself; the watchdog does not ask.
  Env.Roots.MountInfo = T + "/mountinfo";
  Env.Roots.Sys = T + "/sys";
  WriteFileBytes(Env.Roots.MountInfo, ("21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                       "24 21 8:17 / " +
                                       T + "/prog rw - vfat /dev/sdb1 rw\n")
                                          .toUtf8());
  const QString disk = T + "/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host4/block/sdb";
  ASSERT_TRUE(QDir().mkpath(disk + "/sdb1"));
  ASSERT_TRUE(QDir().mkpath(T + "/sys/dev/block"));
  WriteFileBytes(disk + "/removable", "1\n");
  WriteFileBytes(disk + "/sdb1/partition", "1\n");
  ASSERT_TRUE(QFile::link(disk + "/sdb1", T + "/sys/dev/block/8:17"));
  EXPECT_EQ(GetSettingsFolder(true, Env), PrgPath);
  EXPECT_EQ(GetSettingsFolder(false, Env), app);
}

TEST_F(StartupFixture, MissingSettingsComeFromTheDefaultOrThePreviousFolder) {
  const TXdgDirs dirs = Env.Dirs();
  const QString app = T + "/home/.config/SorvBackup6/";
  const QString old = T + "/home/.config/SorvBackup5/";
  ASSERT_TRUE(QDir().mkpath(app));
  ASSERT_TRUE(QDir().mkpath(old));
  ASSERT_TRUE(QDir().mkpath(T + "/reg"));
  const QString target = T + "/reg/mailkeep.ini";

  // Nothing anywhere: nothing happens.
  EXPECT_EQ(PrepareSettingsFile(target, dirs), target);
  EXPECT_FALSE(QFile::exists(target));

  // Only the previous generation has it: migrated.
  WriteFileBytes(old + "mailkeep.ini", "old");
  PrepareSettingsFile(target, dirs);
  EXPECT_EQ(ReadFileBytes(target), "old");

  // The default folder wins over the previous generation, and an existing file is never replaced.
  QFile::remove(target);
  WriteFileBytes(app + "mailkeep.ini", "default");
  EXPECT_TRUE(CopySuiteSettingsFile(target, dirs));
  EXPECT_EQ(ReadFileBytes(target), "default");
  WriteFileBytes(target, "mine");
  EXPECT_FALSE(CopySuiteSettingsFile(target, dirs));
  MigrateOldSettings(T + "/home/.config", target);
  PrepareSettingsFile(target, dirs);
  EXPECT_EQ(ReadFileBytes(target), "mine");

  // The default folder's own file is "there" without a copy; when it is missing, the previous generation's
  // file still comes in.
  QFile::remove(app + "mailkeep.ini");
  EXPECT_TRUE(CopySuiteSettingsFile(app + "mailkeep.ini", dirs));
  PrepareSettingsFile(app + "mailkeep.ini", dirs);
  EXPECT_EQ(ReadFileBytes(app + "mailkeep.ini"), "old");
  // A target that cannot be written is no success.
  EXPECT_FALSE(CopySuiteSettingsFile(T + "/missing-folder/mailkeep.ini", dirs));
}

TEST_F(StartupFixture, TheTaskFolderIsJobDirWhenItExists) {
  QString appPath, userPath, progPath;
  GetSuiteDirs(appPath, userPath, progPath, Env.Dirs());
  EXPECT_EQ(appPath, T + "/home/.config/SorvBackup6/");
  EXPECT_EQ(userPath, T + "/home/Documents/");
  EXPECT_TRUE(progPath.endsWith('/'));

  InitSettingsPath(false, Env);
  EXPECT_EQ(ProgramIniName(), T + "/home/.config/SorvBackup6/mailkeep.ini");
  const QString def = T + "/home/Documents/SorvBackup/";
  EXPECT_EQ(DefaultTaskDir(userPath), def);
  EXPECT_EQ(GetSuiteTaskDir(userPath), def); // no SorvBackup.ini
  WriteFileBytes(SuiteIniName, ("[Config]\nJobDir=" + T + "/jobs\n").toUtf8());
  EXPECT_EQ(GetSuiteTaskDir(userPath), def); // the folder does not exist
  ASSERT_TRUE(QDir().mkpath(T + "/jobs"));
  EXPECT_EQ(GetSuiteTaskDir(userPath), T + "/jobs/");
}

} // namespace
} // namespace sv
