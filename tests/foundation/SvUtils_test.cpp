#include "foundation/SvUtils.h"
#include "tests/foundation/StartupFixture.h"

#include <gtest/gtest.h>

#include "foundation/WinExecute.h"
#include "platform/ChildProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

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

namespace sv {
namespace {

using test::WriteFileBytes;

// A machine in a folder: the system disk (label SYSTEM) on "/", and below the test folder a USB stick
// labelled "MY STICK" and a disk without a label; the stick can be plugged in and out.
class VolumeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    T = QDir(FDir.path()).canonicalPath();
    Roots.MountInfo = T + "/mountinfo";
    Roots.Sys = T + "/sys";
    Roots.DiskByLabel = T + "/dev/disk/by-label";
    Stick = T + "/media/MY STICK";
    Plain = T + "/media/plain";
    ASSERT_TRUE(QDir().mkpath(Stick + "/backup"));
    ASSERT_TRUE(QDir().mkpath(Plain));
    AddDisk("8:1", "ata1/host0/block/sda", "sda1", "0");
    AddDisk("8:17", "usb2/2-1/host4/block/sdb", "sdb1", "1");
    AddDisk("8:33", "ata2/host1/block/sdc", "sdc1", "0");
    AddLabel("SYSTEM", "sda1");
    AddLabel("MY\\x20STICK", "sdb1");
    Plug(true);
  }

  void Plug(bool stick) {
    QByteArray info = "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                      "25 21 8:33 / " +
                      QFile::encodeName(Plain) + " rw - ext4 /dev/sdc1 rw\n";
    if (stick)
      info += "24 21 8:17 / " + QFile::encodeName(Stick).replace(" ", "\\040") + " rw - vfat /dev/sdb1 rw\n";
    WriteFileBytes(Roots.MountInfo, info);
  }

  void AddDisk(const QString& majorMinor, const QString& diskPath, const QString& partition,
               const QByteArray& removable) {
    const QString disk = Roots.Sys + "/devices/" + diskPath;
    ASSERT_TRUE(QDir().mkpath(disk + "/" + partition));
    WriteFileBytes(disk + "/removable", removable + "\n");
    WriteFileBytes(disk + "/" + partition + "/partition", "1\n");
    ASSERT_TRUE(QDir().mkpath(Roots.Sys + "/dev/block"));
    ASSERT_TRUE(
        QFile::link("../../devices/" + diskPath + "/" + partition, Roots.Sys + "/dev/block/" + majorMinor));
  }

  void AddLabel(const QString& escapedName, const QString& device) {
    ASSERT_TRUE(QDir().mkpath(Roots.DiskByLabel));
    ASSERT_TRUE(QFile::link("../../" + device, Roots.DiskByLabel + "/" + escapedName));
  }

  QTemporaryDir FDir;
  QString T, Stick, Plain;
  TSystemRoots Roots;
};

TEST_F(VolumeFixture, VolumePathsResolveThroughTheLabelOfTheMedium) {
  const struct {
    QString path;
    int result;
    QString resolved, label;
  } cases[] = {
      {":my stick:/backup/%date%", 1, Stick + "/backup/%date%", "my stick"}, // labels ignore case
      {":SYSTEM:/data/x", 1, "/data/x", "SYSTEM"},
      {T + "/media/plain/x", 0, T + "/media/plain/x", ""}, // no volume path: unchanged
      {":NOPE:/x", 2, ":NOPE:/x", ""},
      // An empty label names no medium, although a volume without a label is mounted.
      {"::/x", 2, "::/x", ""},
      {"", 2, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    QString path = c.path;
    QString label = "old";
    EXPECT_EQ(ResolveVolumePath(path, label, {}, Roots), c.result);
    EXPECT_EQ(path, c.resolved);
    EXPECT_EQ(label, c.label);
    EXPECT_EQ(ExpandVolumePath(c.path, {}, Roots), c.resolved);
    EXPECT_EQ(VolumeAvailable(c.path, Roots), c.result != 2);
  }

  // Asked to insert the medium: the first answer plugs it in and retries, and the path resolves.
  Plug(false);
  QStringList asked;
  const TRetryPrompt insert = [&](const QString& message) {
    asked << message;
    Plug(true);
    return true;
  };
  QString path = ":MY STICK:/backup";
  QString label;
  EXPECT_EQ(ResolveVolumePath(path, label, insert, Roots), 1);
  EXPECT_EQ(path, Stick + "/backup");
  EXPECT_EQ(asked, QStringList{"Volume \"MY STICK\" not found!\r\nPlease insert medium!"});
  // Giving up leaves the path as it was.
  Plug(false);
  EXPECT_EQ(ExpandVolumePath(
                ":MY STICK:/backup", [](const QString&) { return false; }, Roots),
            ":MY STICK:/backup");
}

TEST_F(VolumeFixture, MakeVolumePathSwitchesBetweenTheTwoForms) {
  QStringList errors;
  const TErrorReport report = [&](const QString& message) { errors << message; };
  EXPECT_EQ(MakeVolumePath(Stick + "/backup", {}, report, Roots), ":MY STICK:/backup");
  EXPECT_EQ(MakeVolumePath(":MY STICK:/backup", {}, report, Roots), Stick + "/backup");
  EXPECT_EQ(MakeVolumePath("/srv/data", {}, report, Roots), ":SYSTEM:/srv/data");
  EXPECT_TRUE(errors.isEmpty());
  // A volume without a label has no volume form: never "::/x", which no medium could be found by.
  EXPECT_EQ(MakeVolumePath(Plain + "/x", {}, report, Roots), "");
  EXPECT_EQ(errors, QStringList{"No volume name available for " + Plain});
  Plug(false);
  EXPECT_EQ(MakeVolumePath(":MY STICK:/backup", {}, report, Roots), "");
}

TEST_F(VolumeFixture, TheLogFileOfATaskComesFromItsLastBackup) {
  const TSvSettings saved = SuiteSettings;
  SuiteSettings.Directories.LogDir = T + "/logs";
  const QDateTime now(QDate(2025, 1, 2), QTime(3, 4, 5));
  const QString task = T + "/mk-work.buj";
  const auto write = [&](const QByteArray& global) {
    WriteFileBytes(task, "[Global]\n" + global + "\n[Dir000]\nVolume=VOL\n");
  };
  const struct {
    QByteArray global;
    QString log;
  } cases[] = {
      {"LogName=%taskname%-%date%-%time%.log\nLastBackup=2024-05-06 07:08:09",
       T + "/logs/mk-work-2024-05-06-070809.log"},
      {"LogName=%taskname%-%date%.log", T + "/logs/mk-work-2025-01-02.log"}, // never ran: now
      {"LogName=/var/log/%yam%/%YEAR%.log\nLastBackup=2024-05-06 07:08:09", "/var/log/2024-05/2024.log"},
      {"LogName=%dest%/log-%date%.txt\nDestination=:MY STICK:/b/%volume%/%v#3%\nBackupCount=5\n"
       "LastBackup=2024-05-06 07:08:09",
       Stick + "/b/VOL/2/log-2024-05-06.txt"},
      {"LogName=%dest%/log-%date%.txt\nDestination=:NOPE:/b", "%dest%/log-%date%.txt"}, // medium missing
      {"LogName=%drive%/x.log\nDestination=" + QFile::encodeName(Stick) + "/b", Stick + "/x.log"},
      {"Destination=/x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.global.toStdString());
    write(c.global);
    EXPECT_EQ(GetTaskLogFile(task, now, Roots), c.log);
  }

  // A date in another format is no reason to name the log of another run.
  write("LogName=%taskname%-%date%.log\nLastBackup=06.05.2024 07:08");
  QString problem;
  EXPECT_EQ(GetTaskLogFile(task, now, Roots, &problem), "");
  EXPECT_TRUE(problem.contains("06.05.2024")) << problem.toStdString();
  EXPECT_EQ(GetTaskLogFile(T + "/missing.buj", now, Roots, &problem), "");
  SuiteSettings = saved;
}

TEST(SuiteTexts, LogFolderDestinationAndOptions) {
  const TSvSettings saved = SuiteSettings;
  const QString savedPath = SettingsPath;
  SuiteSettings.Directories.LogDir = "/logs";
  EXPECT_EQ(GetLogDir(), "/logs/");
  SuiteSettings.Directories.LogDir.clear();
  SettingsPath = "/settings";
  EXPECT_EQ(GetLogDir(), "/settings/");
  SettingsPath.clear();
  QProcessEnvironment env;
  env.insert("XDG_CONFIG_HOME", "/cfg");
  // A folder even then: the test mail's log goes into it, not beside it as "/cfgSvSmtp.log".
  EXPECT_EQ(GetLogDir(TXdgDirs(env)), "/cfg/");
  SuiteSettings = saved;
  SettingsPath = savedPath;

  env.insert("TEMP", "/tmp/x");
  const QDateTime now(QDate(2024, 3, 9), QTime(10, 0));
  EXPECT_EQ(ExpandDestination("/b/%evar(NOSUCHVAR)%/%EVAR(TEMP)%/%volume%/%date%", "Stick", 1, QLocale::c(),
                              now, env),
            "/b/%evar(NOSUCHVAR)%//tmp/x/Stick/2024-03-09");
  EXPECT_EQ(EvarValue("evar(TEMP", env), "");
}

TEST(SuiteTexts, StatusOrdinalsDatesAndFileDateFormats) {
  const struct {
    int code;
    const char* text;
  } statuses[] = {
      {0, "Backup completed without errors!"},           {4, "Errors during backup!"},
      {ExitCodeFlag | 4, "Errors during backup!"},       {ExitCodeFlag | 1, "Task not found!"},
      {ExitCodeFlag | 6, "Invalid task configuration!"}, {9, "Unexpected error!"},
      {ExitCodeFlag | 134, "Unexpected error!"}, // ended by a signal
  };
  for (const auto& s : statuses)
    EXPECT_EQ(BackupStatusText(s.code), s.text) << s.code;

  const struct {
    int n;
    const char* text;
  } ordinals[] = {{0, "no "},    {1, "1st "},   {2, "2nd "},     {3, "3rd "},
                  {4, "4th "},   {11, "11th "}, {12, "12th "},   {13, "13th "},
                  {21, "21st "}, {22, "22nd "}, {111, "111th "}, {103, "103rd "}};
  for (const auto& o : ordinals)
    EXPECT_EQ(OrdinalText(o.n), o.text) << o.n;

  EXPECT_EQ(DateTimeText(QDateTime(QDate(1999, 12, 31), QTime(23, 0))), "");
  EXPECT_EQ(DateTimeText(QDateTime(QDate(2024, 2, 3), QTime(14, 5))), "2024-02-03 14:05");

  // Every entry can be chosen, the default one included, and an unknown index changes nothing.
  TSvSecCopySettings settings;
  SetFileDateFormat(settings, 2);
  EXPECT_EQ(settings.FileDateFormat, 2);
  EXPECT_EQ(CurrentFileDateFormat.Mask, "????????_????");
  SetFileDateFormat(settings, 0);
  EXPECT_EQ(settings.FileDateFormat, 0);
  EXPECT_EQ(CurrentFileDateFormat.Fmt, "yyyy-mm-dd-hh-nn");
  SetFileDateFormat(settings, 3);
  SetFileDateFormat(settings, -1);
  EXPECT_EQ(settings.FileDateFormat, 0);
  EXPECT_EQ(CurrentFileDateFormat.Fmt, "yyyy-mm-dd-hh-nn");
}

// The masks of the file date stamps match the names made with their patterns, and nothing else: checked by
// python's fnmatch.
TEST(SuiteTexts, FileDateMasksMatchTheirNames) {
  if (!test::HaveProgram("python3")) GTEST_SKIP() << "python3 missing";
  const QDateTime when(QDate(2024, 11, 5), QTime(9, 7));
  for (const TFileDateFormat& f : FileDateFormats) {
    QString qt = f.Fmt;
    qt.replace("mm", "MM").replace("nn", "mm");
    const QString name = when.toString(qt);
    const auto result = test::RunCommand(
        "python3", {"-c",
                    "import fnmatch,sys; print(fnmatch.fnmatchcase(sys.argv[1], sys.argv[2]), "
                    "fnmatch.fnmatchcase(sys.argv[1] + 'x', sys.argv[2]))",
                    name, f.Mask});
    EXPECT_EQ(result.out.trimmed(), "True False") << name.toStdString();
  }
}

TEST(SuiteTexts, LocaleTimeFormats) {
  const QString saved[] = {DefDateFormat, DefTimeFormat, DefShortTimeFormat, PickerDateFormat,
                           PickerTimeFormat};
  const struct {
    const char* locale;
    const char* date;
    const char* shortTime;
    const char* time;
  } cases[] = {
      {"en_US", "MM/dd/yyyy", "hh:nn am/pm", "hh:nn:ss am/pm"},
      {"de_DE", "dd.MM.yyyy", "hh:nn", "hh:nn:ss"},
      {"ja_JP", "yyyy-MM-dd", "hh:nn", "hh:nn:ss"},
      {"sv_SE", "yyyy-MM-dd", "hh:nn", "hh:nn:ss"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    SetLocaleTimeFormats(QLocale(c.locale));
    EXPECT_EQ(DefDateFormat, c.date);
    EXPECT_EQ(PickerDateFormat, c.date);
    EXPECT_EQ(DefShortTimeFormat, c.shortTime);
    EXPECT_EQ(DefTimeFormat, c.time);
    EXPECT_EQ(PickerTimeFormat, "HH:mm");
  }
  SetLocaleTimeFormats(0x0407); // German by its language id
  EXPECT_EQ(DefDateFormat, "dd.MM.yyyy");
  EXPECT_EQ(DateTimeText(QDateTime(QDate(2024, 2, 3), QTime(14, 5))), "03.02.2024 14:05");
  // A time stamp to the second, of any date.
  EXPECT_EQ(TimeStampText(QDateTime(QDate(1999, 2, 3), QTime(14, 5, 9))), "03.02.1999 14:05:09");
  EXPECT_EQ(TimeStampText(QDateTime(QDate(1999, 2, 3), QTime(14, 5, 9)), false), "03.02.1999 14:05");
  SetLocaleTimeFormats(QLocale("en_US"));
  EXPECT_EQ(DateTimeText(QDateTime(QDate(2024, 2, 3), QTime(14, 5))), "02/03/2024 02:05 PM");
  EXPECT_EQ(TimeStampText(QDateTime(QDate(2024, 2, 3), QTime(14, 5, 9))), "02/03/2024 02:05:09 PM");
  DefDateFormat = saved[0];
  DefTimeFormat = saved[1];
  DefShortTimeFormat = saved[2];
  PickerDateFormat = saved[3];
  PickerTimeFormat = saved[4];
}

// SetLocaleFormats changes the suite's number and date formats together with the time patterns; date-time
// texts compare by the times they name, and a text that names none is the earliest.
TEST(SuiteTexts, LocaleFormatsAndDateTimeTextComparison) {
  const QString savedDate = DefDateFormat, savedTime = DefTimeFormat, savedShort = DefShortTimeFormat,
                savedPicker = PickerDateFormat;
  SetLocaleFormats(QLocale("de_DE"));
  EXPECT_EQ(SuiteFormatSettings.name(), "de_DE");
  EXPECT_EQ(DefDateFormat, "dd.MM.yyyy");
  SetLocaleFormats(0x0409); // English (United States) by its language id
  EXPECT_EQ(SuiteFormatSettings.name(), "en_US");
  EXPECT_EQ(DefShortTimeFormat, "hh:nn am/pm");
  SuiteFormatSettings = QLocale();
  DefDateFormat = savedDate;
  DefTimeFormat = savedTime;
  DefShortTimeFormat = savedShort;
  PickerDateFormat = savedPicker;

  const QLocale c; // the tests' process locale is "C"
  const auto text = [&](int y, int mo, int d, int h, int mi) {
    return c.toString(QDateTime(QDate(y, mo, d), QTime(h, mi)), QLocale::ShortFormat);
  };
  const struct {
    QString a, b;
    int result;
  } cases[] = {
      {text(2024, 2, 3, 14, 5), text(2024, 2, 3, 14, 6), -1},
      {text(2024, 2, 3, 14, 5), text(2024, 2, 3, 14, 5), 0},
      {text(2025, 1, 1, 0, 0), text(2024, 12, 31, 23, 59), 1},
      {"no date", text(1900, 1, 1, 0, 0), -1}, // unreadable is 1899-12-30
      {"no date", "", 0},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE((t.a + " / " + t.b).toStdString());
    EXPECT_EQ(CompareDateTimeStr(t.a, t.b), t.result);
    EXPECT_EQ(CompareDateTimeStr(t.b, t.a), -t.result);
  }
}

// The options of command lines are joined exactly as python's subprocess.list2cmdline joins the same
// arguments, and the suite's own splitter gives them back unchanged.
TEST(SuiteTexts, CmdOptionQuotesAsWindowsProgramsSplit) {
  if (!test::HaveProgram("python3")) GTEST_SKIP() << "python3 missing";
  const QString values[] = {
      "plain",
      "C:/My Files/x.ini",
      "with \"quote\"",
      "trailing\\",
      "blank and trailing\\",
      "two\\\\",
      "back\\\"slash",
      "tab\there",
      "Größe – 日本",
      "",
      "\\\\srv\\share",
      "a\\b c",
      "\"quoted whole\"",
      "end quote\"",
  };
  QJsonArray lists;
  for (const QString& value : values)
    lists.append(QJsonArray{"/ini:" + value});
  const auto peer =
      test::RunCommand("python3", {test::PeersDir() + "/list2cmdline.py"}, QJsonDocument(lists).toJson());
  ASSERT_EQ(peer.exitCode, 0) << peer.err.toStdString();
  const QJsonArray joined = QJsonDocument::fromJson(peer.out).array();
  ASSERT_EQ(joined.size(), std::size(values));
  for (std::size_t i = 0; i < std::size(values); ++i) {
    SCOPED_TRACE(values[i].toStdString());
    const QString option = CmdOption("ini", values[i]);
    EXPECT_EQ(option, " " + joined[qsizetype(i)].toString());
    EXPECT_EQ(SplitArguments(option), QStringList{"/ini:" + values[i]});
  }
  EXPECT_EQ(CmdOption("ini", "C:/My Files/x.ini"), " \"/ini:C:/My Files/x.ini\"");
  EXPECT_EQ(CmdOption("wait", 5), " /wait:5");
  EXPECT_EQ(CmdOption("hide"), " /hide");
}

class SuiteProgramFixture : public test::StartupFixture {};

// The places in their order: the program folder, the machine's registry value, the bin folder of the
// installation; a program in the current folder is never taken, whoever put it there.
TEST_F(SuiteProgramFixture, TheMainProgramIsFoundBesideTheCallerThroughTheRegistryOrInTheInstallation) {
  const QString etc = T + "/etc";
  const TRegistryStore registry(T + "/home/.config", etc);
  const QString prefix = T + "/usr";
  PrgPath = prefix + "/" SV_APP_DIR "/";
  ASSERT_TRUE(QDir().mkpath(PrgPath));
  ASSERT_TRUE(QDir().mkpath(prefix + "/" SV_BIN_DIR));
  const QString installed = prefix + "/" SV_BIN_DIR "/SorvBackup";
  const QString beside = PrgPath + "SorvBackup";
  const QString registered = T + "/opt/SorvBackup";
  const QString registryFile = etc + "/SorvaneBackup6/registry.ini";
  ASSERT_TRUE(QDir().mkpath(etc + "/SorvaneBackup6"));
  ASSERT_TRUE(QDir().mkpath(T + "/opt"));

  // Planted in the current folder (of this process and of the start environment): not found, and the
  // message names every place looked in, in order, none of them the current folder.
  WriteFileBytes(T + "/cwd/SorvBackup", "x");
  const QString saved = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(T + "/cwd"));
  EXPECT_EQ(FindSuiteProgram(registry), "");
  QString notFound;
  EXPECT_EQ(RefreshSuiteProgram({}, notFound, registry), "");
  // A relative registry value would name a file of the current folder too.
  WriteFileBytes(registryFile, "[Software\\SorvaneBackup6]\nProgram=SorvBackup\n");
  EXPECT_EQ(FindSuiteProgram(registry), "");
  ASSERT_TRUE(QDir::setCurrent(saved));
  EXPECT_EQ(notFound, "\"SorvBackup\" not found on this system!\r\nIt was looked for as:\r\n" + beside +
                          "\r\nthe path of the value \"Program\" of [Software\\SorvaneBackup6] in " +
                          registryFile + "\r\n" + installed);
  EXPECT_EQ(SuiteProgramNotFoundText(registry), notFound);

  // Each place, with those before it empty; the machine's registry value only while its file exists.
  WriteFileBytes(registryFile, ("[Software\\SorvaneBackup6]\nProgram=" + registered + "\n").toUtf8());
  EXPECT_EQ(FindSuiteProgram(registry), "");
  WriteFileBytes(installed, "x");
  EXPECT_EQ(FindSuiteProgram(registry), installed);
  WriteFileBytes(registered, "x");
  EXPECT_EQ(FindSuiteProgram(registry), registered);
  WriteFileBytes(beside, "x");
  EXPECT_EQ(FindSuiteProgram(registry), beside);

  // A program folder outside an installation has no bin folder to look in.
  EXPECT_EQ(InstalledBinFolder(prefix + "/" SV_APP_DIR), prefix + "/" SV_BIN_DIR);
  EXPECT_EQ(InstalledBinFolder("/" SV_APP_DIR "/"), "/" SV_BIN_DIR);
  for (const QString& dir : {T + "/prog/", T + "/build/watchdog", T + "/x" SV_APP_DIR "/", QString()})
    EXPECT_EQ(InstalledBinFolder(dir), "") << dir.toStdString();
  PrgPath = T + "/prog/";
  EXPECT_FALSE(SuiteProgramPlaces(registry).contains(SV_BIN_DIR "/SorvBackup"));
}

// A program found before is kept while it is there, though a look now would find another first; once it is
// gone, it is looked for again, and where it is nowhere the caller gets the message.
TEST_F(SuiteProgramFixture, TheMainProgramIsLookedForAgainOnlyWhenTheOneFoundIsGone) {
  const TRegistryStore registry(T + "/home/.config", T + "/etc");
  const QString known = T + "/opt/SorvBackup";
  ASSERT_TRUE(QDir().mkpath(T + "/opt"));
  WriteFileBytes(known, "x");
  WriteFileBytes(T + "/prog/SorvBackup", "x");
  QString notFound;
  EXPECT_EQ(RefreshSuiteProgram(known, notFound, registry), known);
  EXPECT_EQ(RefreshSuiteProgram({}, notFound, registry), T + "/prog/SorvBackup");
  ASSERT_TRUE(QFile::remove(known));
  EXPECT_EQ(RefreshSuiteProgram(known, notFound, registry), T + "/prog/SorvBackup");
  EXPECT_TRUE(notFound.isEmpty());
  ASSERT_TRUE(QFile::remove(T + "/prog/SorvBackup"));
  EXPECT_EQ(RefreshSuiteProgram(known, notFound, registry), "");
  EXPECT_EQ(notFound, SuiteProgramNotFoundText(registry));
}

TEST_F(SuiteProgramFixture, HelpOpensOnlyPagesThatExist) {
  QList<QUrl> opened;
  QStringList errors;
  bool works = true;
  const auto open = [&](const QUrl& url) {
    opened << url;
    return works;
  };
  const auto error = [&](const QString& text) { errors << text; };
  // No help pages: nothing is opened, and the user learns which page is missing and where it was looked for.
  EXPECT_FALSE(ShowHelp("sv-mkbu.html#x", open, error));
  EXPECT_TRUE(opened.isEmpty());
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].startsWith("The help page \"sv-mkbu.html\" was not found."))
      << errors[0].toStdString();
  for (const QString& folder : HelpFolders())
    EXPECT_TRUE(errors[0].contains("\r\n" + folder)) << folder.toStdString();
  EXPECT_TRUE(errors[0].contains(T + "/prog/sve-help"));
  errors.clear();

  ASSERT_TRUE(QDir().mkpath(T + "/prog/sve-help"));
  WriteFileBytes(T + "/prog/sve-help/index.html", "<html/>");
  WriteFileBytes(T + "/prog/sve-help/sv-sched.html", "<html/>");
  EXPECT_TRUE(ShowHelp("", open, error));
  EXPECT_TRUE(ShowHelp("sv-sched.html#tasks", open, error));
  EXPECT_TRUE(errors.isEmpty());
  // A topic never names a file outside the help folders: it is no page.
  EXPECT_FALSE(ShowHelp("../../etc/passwd", open, error));
  EXPECT_EQ(errors.size(), 1);
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(T + "/prog/sve-help/index.html"));
  EXPECT_EQ(opened[1].toLocalFile(), T + "/prog/sve-help/sv-sched.html");
  EXPECT_EQ(opened[1].fragment(), "tasks");
  errors.clear();
  works = false;
  EXPECT_FALSE(ShowHelp("", open, error));
  EXPECT_EQ(errors,
            QStringList{"Help is not available on this system!\r\nNo program could show the help page. "
                        "It lies at:\r\n" +
                        T + "/prog/sve-help/index.html"});
}

TEST_F(SuiteProgramFixture, TitlesAndAboutText) {
  const TFileVersionInfo saved = PrgInfo;
  PrgInfo.InternalName = "Mailkeep";
  PrgInfo.Version = "4.8.0";
  EXPECT_EQ(MakeTitle("", ""), "Mailkeep");
  EXPECT_EQ(MakeTitle("Backup", "/x/y/mk-a.buj"), "Mailkeep - Backup [mk-a.buj]");
  const QString about = AboutText("", "Mail backup", 3);
  EXPECT_TRUE(about.startsWith("Mailkeep" + PlatformText() + " (Version 4.8.0) - Mail backup\r\n"))
      << about.toStdString();
  EXPECT_TRUE(about.endsWith(CopyrightText()));
  // The file version of a program carries a fourth field, which the about text leaves out as the title does.
  PrgInfo.Version = "6.0.0.0";
  EXPECT_TRUE(AboutText("", "", 3).startsWith("Mailkeep" + PlatformText() + " (Version 6.0.0)\r\n"))
      << AboutText("", "", 3).toStdString();
  PrgInfo = saved;
}

// The template names the folder of a drive; "?" stands for the drive's mount point. Whatever a task file
// holds as its template, the folder stays within the destination.
TEST(SvUtils, DriveFoldersAreNamedByTheTemplate) {
  const struct {
    QString tmpl, drive, expected;
  } cases[] = {
      {"Drv?", "/", "Drv/"},
      {"Drv?", "/media/usb", "Drv/media/usb/"},
      {"Lw?", "/home", "Lw/home/"},
      {"Backup", "/media/usb", "Backup/media/usb/"}, // no "?": the drive follows
      {"?-copy", "/media/usb", "media/usb-copy/"},
      {"", "/media/usb", "media/usb/"},
      {"", "/", ""},
      {"?", "/", ""},
      {"Drv?", "//srv/share/x", "srv/share/x/"}, // a network path names itself
      {"../..?", "/", "..../"},                  // no level up: the delimiters are dropped
      {"..?", "/media/usb", "media/usb/"},
      {"a/../b?", "/", "a..b/"},
      {"Drv\\?", "/mnt", "Drv/mnt/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DriveToDirName(c.tmpl, c.drive), c.expected)
        << c.tmpl.toStdString() << " " << c.drive.toStdString();
}

// A file's place in a backup with a folder per drive: the folder of the drive that holds it, then its path
// below that drive.
TEST_F(VolumeFixture, PathsInDriveFoldersFollowTheirMountPoints) {
  const QString stick = Stick.mid(1);
  const struct {
    QString tmpl, path, expected;
  } cases[] = {
      {"Drv?", Stick + "/backup/a.txt", "Drv/" + stick + "/backup/a.txt"},
      {"Drv?", "/etc/hosts", "Drv/etc/hosts"},
      {"Lw?", Plain, "Lw/" + Plain.mid(1)},
      {"", Stick + "/backup", stick + "/backup"},
      {"", "/", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PathInDriveFolder(c.tmpl, c.path, {}, Roots), c.expected) << c.path.toStdString();
  // A drive given by the caller is taken as it is.
  EXPECT_EQ(PathInDriveFolder("Drv?", Stick + "/backup/a.txt", Stick), "Drv/" + stick + "/backup/a.txt");
}

TEST_F(VolumeFixture, PathWithoutDriveIsRelativeToTheMountPoint) {
  const struct {
    QString path, expected;
  } cases[] = {
      {Stick + "/backup/a.txt", "backup/a.txt"},
      {Plain + "/x/y", "x/y"},
      {"/etc/hosts", "etc/hosts"}, // on the system disk mounted at "/"
      {Stick, ""},
      {"docs/a.txt", "docs/a.txt"}, // relative: names no drive
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PathWithoutDrive(c.path, Roots), c.expected) << c.path.toStdString();
}

TEST(SvUtils, VolumeLabelOfAPath) {
  const struct {
    QString path, label;
  } cases[] = {
      {":MY STICK:/backup/a", "MY STICK"},
      {":USB:", "USB"},
      {":USB", ""}, // not closed
      {"::/rest", ""},
      {"/media/USB/x", ""},
      {"USB:/x", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VolumeLabelOfPath(c.path), c.label) << c.path.toStdString();
    QString label = "stale";
    EXPECT_EQ(HasVolumeLabel(c.path, label), !c.label.isEmpty());
    EXPECT_EQ(label, c.label);
  }
}

} // namespace
} // namespace sv
