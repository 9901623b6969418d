/*
 * Saves backup and restore tasks and the profile record into a temporary folder and checks the
 * result from outside, and feeds hand-made task files back to the loading code. Settings start
 * from one baseline that tests copy and alter, so an expectation can be traced to a single changed
 * field. Written files are read back through the helpers of a python3 peer, which keeps a mistake
 * shared by the program's own reader and writer from cancelling out. Further checks cover file
 * permissions, links, merging with keys of other programs, and failed saves that must leave the
 * old file alone.
 */
#include "mail-profile-backup/TaskFiles.h"

#include "foundation/Crypt.h"
#include "foundation/IniFileUtils.h"
#include "foundation/LangUtils.h"
#include "foundation/SvUtils.h"
#include "tests/mail-profile-backup/IniPeer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace sv {
namespace {

using test::TPeerIni;
using test::TPeerKeys;

// Taken from the code under test, so comparing a file with it shows only that the constant was
// written. The literal list in the first test pins its content.
const QString NoComp = MailNoCompTypes.toString();
// The six folder masks expected even when the user excludes nothing. The user's own masks follow
// them after a comma.
const QString DirMasks = "*cache*,log*,crash*,calendar-data,backup,datareporting";

// The baseline window state. Many values are chosen to be transformed on the way to the file: the
// empty note gets a default text, the mail folder ends in a slash that must go, and the password
// holds characters with a meaning in INI files. Changing a value here changes the expectations of
// several tests.
TBackupTaskSettings Settings() {
  TBackupTaskSettings s;
  s.Destination = ":MY STICK:/Backup/%date%";
  s.Note = "";
  s.DriveId = "Drv?";
  s.SendMail = TMailMode::mmError;
  s.MailData.SMTP = "smtp.example.org";
  s.MailData.Recipients = "ann@example.org";
  s.Compress = true;
  s.Encrypt = 1;
  s.FixPassword = true;
  s.CryptPwd = "secret;#\"";
  s.LogIndex = 1;
  s.LogDir = "/var/log/mk";
  s.SyncMode = true;
  s.UseRecycler = true;
  s.MailDir = "/home/ann/.thunderbird/abc.default/";
  s.IncludeCalendar = false;
  s.ExcludedFiles = "parent.lock,global-messages-db.sqlite";
  s.ExcludedTypes = "SQLITE-SHM,SQLITE-WAL";
  s.ExcludedDirs = "Junk*,Trash";
  return s;
}

// GoogleTest builds a new fixture object for each test, so each starts with an empty folder of its
// own and files of the same name in two tests cannot meet.
class TaskFileTest : public ::testing::Test {
 protected:
  // A failed assertion or a skip here keeps the test body from running, so without python3 these
  // tests count as skipped, not failed.
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    if (!test::HaveProgram("python3")) GTEST_SKIP() << "python3 missing";
  }
  // Joins the path without looking at the disk, so it also serves for files and folders that are
  // meant to be missing.
  QString File(const QString& name) const { return FDir.filePath(name); }
  QTemporaryDir FDir;
};

// Compares the whole section: a missing key, an extra key or a different order fails. Keys in
// skipValues must still be present in their place, but their value is replaced by "*" on the read
// side, so the expectation has to say "*" too.
void ExpectKeys(const TPeerIni& ini, const QString& section, const TPeerKeys& expected,
                const QStringList& skipValues = {}) {
  SCOPED_TRACE(section.toStdString());
  TPeerKeys keys = test::PeerSection(ini, section);
  for (auto& key : keys)
    if (skipValues.contains(key.first)) key.second = "*";
  EXPECT_EQ(keys, expected) << test::Show(keys);
}

// Every section and key of a backup task, in the order written, as configparser reads them.
TEST_F(TaskFileTest, BackupTaskHasEveryKeyInOrder) {
  QString message;
  ASSERT_TRUE(SaveBackupTask(File("mk-abc.buj"), Settings(), "4.8", message)) << message.toStdString();
  const TPeerIni ini = test::PeerDump(File("mk-abc.buj"));
  QStringList sections;
  for (const auto& s : ini)
    sections << s.first;
  // The Mail section is checked here for its presence and place; its keys are not compared in this
  // test.
  EXPECT_EQ(sections, (QStringList{"Unicode", "Global", "Mail", "DirFilter", "Dir000", "Dir001"}));

  ExpectKeys(ini, "Unicode", {{"Encoding", "UTF-16LE"}, {"Program", "Sorvane Backup"}, {"Version", "4.8"}});
  // LogFile is one above LogIndex, so index 1 gives "2". %date% and %taskname% are stored
  // unexpanded, and the log folder, given without a final slash, gets one before the file name.
  // The password value is skipped here and checked by decrypting it further down.
  ExpectKeys(ini, "Global",
             {{"FtpBackup", "0"},
              {"Destination", ":MY STICK:/Backup/%date%"},
              {"Note", "#Thunderbird mail backup#"},
              {"DriveId", "Drv?"},
              {"SendMail", "2"},
              {"DeleteFile", "0"},
              {"DeleteDirs", "0"},
              {"Verify", "0"},
              {"UseVss", "0"},
              {"Compress", "1"},
              {"CompressAsZip", "1"},
              {"NoCompTypes", NoComp},
              {"Encrypt", "1"},
              {"FixPassword", "1"},
              {"Password", "*"},
              {"LogFile", "2"},
              {"LogName", "/var/log/mk/%taskname%.log"},
              {"Timespan", "2"},
              {"IgnoreDst", "1"},
              {"AllowJunctions", "0"},
              {"FollowJunctions", "0"},
              {"ScanDirectories", "0"},
              {"NoWriteCache", "0"},
              {"TimestampFile", "0"},
              {"SkipUnavailDir", "0"},
              {"DestMode", "0"},
              {"SyncMode", "1"},
              {"UseRecycler", "1"},
              {"CopySummary", "0"},
              {"CopyPermissions", "0"},
              {"CreationTime", "1"},
              {"EmptyDirs", "1"},
              {"ClearDest", "0"},
              {"ArchBit", "0"},
              {"UseArch", "0"},
              {"OnlyArch", "0"},
              {"DirCount", "2"}},
             {"Password"});
  // Guards the list itself: a type added to or removed from the constant must be changed here on
  // purpose.
  EXPECT_EQ(NoComp,
            "7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,odg,odp,ods,odt,otp,"
            "ots,ott,pdf,png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx");
  // /exclude: with two masks: eight in all.
  ExpectKeys(ini, "DirFilter",
             {{"Mask000", "*cache*"},
              {"Mask001", "log*"},
              {"Mask002", "crash*"},
              {"Mask003", "calendar-data"},
              {"Mask004", "backup"},
              {"Mask005", "datareporting"},
              {"Mask006", "Junk*"},
              {"Mask007", "Trash"},
              {"Count", "8"}});
  // The source loses its final slash, and the commas between the excluded files become "|", while
  // the excluded types keep their commas. DirFilter repeats as one string the eight masks that the
  // DirFilter section lists singly.
  ExpectKeys(ini, "Dir000",
             {{"Enabled", "1"},
              {"Source", "/home/ann/.thunderbird/abc.default"},
              {"Volume", ""},
              {"Regular", "0"},
              {"FilterMode", "2"},
              {"Filter", "parent.lock|global-messages-db.sqlite"},
              {"ExtRegular", "0"},
              {"ExtFilterMode", "0"},
              {"ExtFilter", "*"},
              {"Attributes", "0"},
              {"SyncCount", "0"},
              {"BackupMode", "1"},
              {"Exclude", "SQLITE-SHM,SQLITE-WAL"},
              {"DirFilter", DirMasks + ",Junk*,Trash"},
              {"IncludeDirs", "0"},
              {"SubCount", "0"}});
  // The calendar folder is excluded from Dir000 by its mask and has this entry of its own. With
  // IncludeCalendar off the entry is still written, with Enabled at 0, so DirCount stays 2. Unlike
  // Dir000 it has no Filter key.
  ExpectKeys(ini, "Dir001",
             {{"Enabled", "0"},
              {"Source", "/home/ann/.thunderbird/abc.default/calendar-data"},
              {"Volume", ""},
              {"Regular", "0"},
              {"FilterMode", "0"},
              {"ExtRegular", "0"},
              {"ExtFilterMode", "0"},
              {"ExtFilter", "*"},
              {"Attributes", "0"},
              {"SyncCount", "0"},
              {"BackupMode", "1"},
              {"Exclude", ""},
              {"DirFilter", "backup"},
              {"IncludeDirs", "0"},
              {"SubCount", "0"}});
  // The fixed password is stored encrypted and decrypts with the programs' key.
  const auto global = test::PeerSection(ini, "Global");
  // A missing Password key would pass this loop unnoticed, but the comparison of the Global
  // section above already demands the key.
  for (const auto& key : global) {
    if (key.first == "Password") {
      // The semicolon, hash and quote must come back exactly. A note is treated differently: its
      // quotes are written as "#".
      EXPECT_EQ(DecryptText(UnscrambleKey(StoredPasswordKey), key.second, false), "secret;#\"");
    }
  }
}

TEST_F(TaskFileTest, VariantsOfTheWindowState) {
  // Each case lists just the keys its change affects; the other keys are not looked at.
  const struct {
    const char* what;
    std::function<void(TBackupTaskSettings&)> change;
    TPeerKeys expected; // keys of [Global] or, with a section prefix "Dir000/", of that section
  } cases[] = {
      {"no compression, no encryption, short log, no log folder",
       [](TBackupTaskSettings& s) {
         // LogIndex 0 becomes LogFile "1", not "0", and with no log folder the name is written
         // without any path.
         s.Compress = false;
         s.Encrypt = 0;
         s.FixPassword = false;
         s.CryptPwd.clear();
         s.LogIndex = 0;
         s.LogDir.clear();
       },
       {{"Compress", "0"},
        {"Encrypt", "0"},
        {"Password", ""},
        {"LogFile", "1"},
        {"LogName", "%taskname%.log"}}},
      {"a forced run with /backupdir: and /logmode:0",
       [](TBackupTaskSettings& s) {
         // BuDir replaces the destination, and LogMode replaces the value derived from LogIndex.
         // LogMode is written as it is, without the step of one: 0 stays "0", where LogIndex 0
         // would give "1".
         s.Forced = true;
         s.BuDir = ":OTHER:/b";
         s.LogMode = 0;
       },
       {{"Destination", ":OTHER:/b"}, {"LogFile", "0"}}},
      {"a forced run without them",
       [](TBackupTaskSettings& s) { s.Forced = true; },
       {{"Destination", ":MY STICK:/Backup/%date%"}, {"LogFile", "2"}}},
      {"a note with quotes",
       [](TBackupTaskSettings& s) { s.Note = "My \"daily\" run"; },
       {{"Note", "My #daily# run"}}},
      {"no excluded files or folders",
       [](TBackupTaskSettings& s) {
         // FilterMode stays 2 with an empty filter, and the folder masks shrink from eight to the
         // fixed six.
         s.ExcludedFiles.clear();
         s.ExcludedDirs.clear();
       },
       {{"Dir000/Filter", ""},
        {"Dir000/FilterMode", "2"},
        {"Dir000/DirFilter", DirMasks},
        {"DirFilter/Count", "6"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, so that changes do not add up.
    TBackupTaskSettings s = Settings();
    c.change(s);
    QString message;
    ASSERT_TRUE(SaveBackupTask(File("v.buj"), s, "4.8", message));
    const TPeerIni ini = test::PeerDump(File("v.buj"));
    for (const auto& [name, value] : c.expected) {
      // "Dir000/Filter" has its slash at 6, which gives section "Dir000" and key "Filter".
      // "Encrypt" has none, so the index is -1, the section is Global and mid(0) returns the whole
      // name.
      const qsizetype slash = name.indexOf('/');
      const QString section = slash < 0 ? "Global" : name.left(slash);
      const QString key = name.mid(slash + 1);
      const TPeerKeys keys = test::PeerSection(ini, section);
      EXPECT_TRUE(keys.contains({key, value})) << name.toStdString() << "\n" << test::Show(keys);
    }
    // Saving over an existing task keeps what it does not replace, so a file left behind could
    // carry keys from one case into the next.
    QFile::remove(File("v.buj"));
  }
}

// A task written over one the main backup program keeps: its own keys and further sections stay, ours are
// replaced. The file is one that configparser wrote (UTF-16LE, byte order mark, CRLF).
TEST_F(TaskFileTest, WritingOverATaskKeepsWhatOthersWrote) {
  // Dir002 lies beyond the two folder entries a save writes, so it shows whether further sections
  // survive. Destination and Note are keys the save owns and must replace.
  test::PeerWrite(File("mk-abc.buj"), {{"Global",
                                        {{"LastBackup", "2024-05-06 07:08:09"},
                                         {"BackupCount", "7"},
                                         {"Destination", "/old"},
                                         {"Note", "old"}}},
                                       {"Dir002", {{"Source", "/extra"}}}});
  QString message;
  ASSERT_TRUE(SaveBackupTask(File("mk-abc.buj"), Settings(), "4.8", message));
  const TPeerIni ini = test::PeerDump(File("mk-abc.buj"));
  const TPeerKeys global = test::PeerSection(ini, "Global");
  EXPECT_TRUE(global.contains({"LastBackup", "2024-05-06 07:08:09"}));
  EXPECT_TRUE(global.contains({"BackupCount", "7"}));
  EXPECT_TRUE(global.contains({"Destination", ":MY STICK:/Backup/%date%"}));
  EXPECT_TRUE(global.contains({"Note", "#Thunderbird mail backup#"}));
  EXPECT_EQ(test::PeerSection(ini, "Dir002"), (TPeerKeys{{"Source", "/extra"}}));
  // Checks the raw bytes: ff fe is the UTF-16LE byte order mark, and CR LF takes four bytes in
  // that encoding. The length 4 is needed because the literal contains zero bytes and would
  // otherwise end after "\r".
  const QByteArray bytes = test::ReadFileBytes(File("mk-abc.buj"));
  EXPECT_TRUE(bytes.startsWith("\xff\xfe"));
  EXPECT_TRUE(bytes.contains(QByteArray("\r\0\n\0", 4)));
}

// What the window reads from a task written by another program, old keys included.
TEST_F(TaskFileTest, TheWindowReadsTasksWrittenByOthers) {
  // Encrypted with the same key the task files use, so the peer can write a Password value that
  // the loader has to decrypt to "fixed".
  const QString pwd = EncryptPadded(UnscrambleKey(StoredPasswordKey), "fixed", 64, false);
  const struct {
    const char* what;
    TPeerIni ini;
    // Receives the expected settings, already filled with the starting values, and sets what the
    // file should have changed.
    std::function<void(TBackupTaskSettings&)> expect;
  } cases[] = {
      {"defaults of an almost empty task",
       {{"Global", {{"Destination", "/d"}}}},
       [](TBackupTaskSettings& s) {
         // The file has neither of the keys behind these fields, so they are the loader's
         // defaults: compression on, a backup count of 1, mail, encryption and synchronization
         // off.
         s.Note = "";
         s.DriveId = "Drv?";
         s.BackupCount = 1;
         s.Compress = true;
         s.SendMail = TMailMode::mmNone;
         s.Encrypt = 0;
         s.FixPassword = false;
         s.CryptPwd = "";
         s.LogIndex = 0;
         s.SyncMode = false;
         s.UseRecycler = false;
       }},
      {"everything set",
       {{"Global",
         {{"Note", "#Mail# of Ann"},
          {"DriveId", "Lw?"},
          {"BackupCount", "12"},
          {"Compress", "0"},
          {"SendMail", "1"},
          {"Encrypt", "2"},
          {"FixPassword", "1"},
          {"Password", pwd},
          {"LogFile", "2"},
          {"SyncMode", "3"},
          {"UseRecycler", "1"}}},
        {"Mail", {{"SMTP", "s"}, {"Recipients", "r@x"}, {"SendLog", "1"}}}},
       [&](TBackupTaskSettings& s) {
         // The reverse of saving: "#" in the file becomes a quote in the window.
         s.Note = "\"Mail\" of Ann";
         s.DriveId = "Lw?";
         s.BackupCount = 12;
         s.Compress = false;
         s.SendMail = TMailMode::mmAlways;
         s.MailData.SMTP = "s";
         s.MailData.Recipients = "r@x";
         s.MailData.LogMode = TMailMode::mmAlways; // from the old SendLog
         s.Encrypt = 2;
         s.FixPassword = true;
         s.CryptPwd = "fixed";
         // LogFile 2 goes back to index 1, one below the stored value.
         s.LogIndex = 1;
         // The file holds 3, but the window knows just on and off, so 3 reads as on.
         s.SyncMode = true;
         s.UseRecycler = true;
       }},
      {"switches that depend on others",
       {{"Global",
         {{"SendMail", "2"},
          {"Encrypt", "0"},
          {"FixPassword", "1"},
          {"SyncMode", "0"},
          {"UseRecycler", "1"},
          {"LogFile", "9"}}},
        {"Mail", {{"SMTP", "s"}}}}, // no recipients: no mail
       [](TBackupTaskSettings& s) {
         // The server name is still loaded although mail is switched off. A fixed password needs
         // encryption and the recycler needs synchronization, so both stored 1s read as off.
         // LogFile 9 is out of range and falls back to index 0.
         s.MailData.SMTP = "s";
         s.SendMail = TMailMode::mmNone;
         s.FixPassword = false;
         s.UseRecycler = false;
         s.LogIndex = 0;
       }},
  };
  // LangCode is global, so its value is saved here and put back after the loop for the tests that
  // follow.
  const QString savedLang = LangCode;
  LangCode = "en";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::PeerWrite(File("peer.buj"), c.ini);
    TBackupTaskSettings read;
    // Markers that are not in any of the files. The first case stores "/d" as Destination, so a
    // loader that read this key would overwrite the marker.
    read.Destination = "kept";
    read.MailDir = "kept";
    // Copied before loading, so a field that a case does not mention is expected to keep its
    // starting value.
    TBackupTaskSettings expected = read;
    expected.DriveId = "Drv?";
    c.expect(expected);
    ASSERT_TRUE(LoadTaskSettings(File("peer.buj"), read));
    EXPECT_EQ(read.Note, expected.Note);
    EXPECT_EQ(read.DriveId, expected.DriveId);
    EXPECT_EQ(read.BackupCount, expected.BackupCount);
    EXPECT_EQ(read.Compress, expected.Compress);
    EXPECT_EQ(read.SendMail, expected.SendMail);
    EXPECT_EQ(read.MailData, expected.MailData);
    EXPECT_EQ(read.Encrypt, expected.Encrypt);
    EXPECT_EQ(read.FixPassword, expected.FixPassword);
    EXPECT_EQ(read.CryptPwd, expected.CryptPwd);
    EXPECT_EQ(read.LogIndex, expected.LogIndex);
    EXPECT_EQ(read.SyncMode, expected.SyncMode);
    EXPECT_EQ(read.UseRecycler, expected.UseRecycler);
    EXPECT_EQ(read.Destination, "kept"); // not read into the window
  }
  LangCode = savedLang;
  TBackupTaskSettings untouched = Settings();
  // A missing file is reported by the return value, and the note is compared to see that the
  // settings were left as they were.
  EXPECT_FALSE(LoadTaskSettings(File("missing.buj"), untouched));
  EXPECT_EQ(untouched.Note, Settings().Note);

  // The log-file keys of a task another program wrote.
  test::PeerWrite(File("mk-log.buj"), {{"Global",
                                        {{"LogName", "%dest%/%taskname%-%date%.log"},
                                         {"LastBackup", "2024-05-06 07:08:09"},
                                         {"Destination", FDir.path() + "/b/%volume%/%v#4%"},
                                         {"BackupCount", "6"}}},
                                       {"Dir000", {{"Volume", "VOL"}}}});
  // %dest% is replaced by Destination, whose own placeholders are resolved too: %volume% gives VOL
  // from Dir000, and %v#4% with a backup count of 6 wraps round at 4 to 2. %taskname% is the file
  // name without its suffix, and %date% is the day of LastBackup, not today.
  EXPECT_EQ(GetTaskLogFile(File("mk-log.buj")), FDir.path() + "/b/VOL/2/mk-log-2024-05-06.log");

  // Written here and read back: the window state survives, quotes of the note included.
  TBackupTaskSettings s = Settings();
  s.Note = "My \"daily\" run";
  QString message;
  ASSERT_TRUE(SaveBackupTask(File("round.buj"), s, "4.8", message));
  // Starts from the defaults, so the values compared below must have come from the file.
  TBackupTaskSettings back;
  ASSERT_TRUE(LoadTaskSettings(File("round.buj"), back));
  EXPECT_EQ(back.Note, s.Note);
  EXPECT_EQ(back.CryptPwd, s.CryptPwd);
  EXPECT_EQ(back.MailData, s.MailData);
  // Stored as 2 and read as 1: the step of one is applied in both directions.
  EXPECT_EQ(back.LogIndex, 1);
}

TEST_F(TaskFileTest, RestoreTaskReplacesTheBackupSettings) {
  // DirPrefix is a key that saving does not write. The exact comparison below therefore proves
  // that the old Restore section is dropped, not merged as a backup task's sections are.
  test::PeerWrite(File("mk-abc.rsj"), {{"Global", {{"Destination", "/old"}, {"DirCount", "2"}}},
                                       {"Restore", {{"DirPrefix", "x"}, {"Source", "/old"}}}});
  TRestoreTaskSettings r;
  r.Source = "/media/b/home/ann/.thunderbird/abc.default";
  r.DestDir = "/home/ann/.thunderbird/abc.default";
  r.ClearDest = true;
  r.UnCompress = 3;
  r.LogIndex = 0;
  r.LogDir = "/logs/";
  r.DriveId = "Drv?";
  QString message;
  ASSERT_TRUE(SaveRestoreTask(File("mk-abc.rsj"), r, "4.8", message)) << message.toStdString();
  const TPeerIni ini = test::PeerDump(File("mk-abc.rsj"));
  for (const auto& s : ini)
    EXPECT_NE(s.first, "Global");
  // Two keys stand on each row, and their order counts from left to right. The log folder already
  // ends in a slash here and must not get a second one.
  ExpectKeys(ini, "Restore", {{"Source", r.Source},    {"DestDir", r.DestDir},
                              {"Origin", "0"},         {"Overwrite", "0"},
                              {"RestoreMode", "0"},    {"ClearDest", "1"},
                              {"LogFile", "1"},        {"LogName", "/logs/%taskname%.log"},
                              {"CreationTime", "1"},   {"CopyPermissions", "0"},
                              {"AllowJunctions", "0"}, {"CopySummary", "0"},
                              {"EmptyDirs", "0"},      {"UnCompress", "3"},
                              {"NoDecrypt", "0"},      {"Password", ""},
                              {"SecurityCopies", "0"}, {"BakSecMode", "0"},
                              {"BakDirs", "1"},        {"BakFiles", "1"},
                              {"BakPrefix", "~"},      {"BakSuffix", "bak"},
                              {"SyncSecMode", "0"},    {"SyncDirs", "1"},
                              {"SyncFiles", "1"},      {"SyncPrefix", "_"},
                              {"SyncSuffix", "sync"},  {"DriveId", "Drv?"},
                              {"Timespan", "2"},       {"IgnoreDst", "1"},
                              {"FtpBackup", "0"}});

  // No backup format found: nothing is written that could restore "something".
  r.UnCompress = -1;
  // Uses a name that does not exist yet, so the last check can tell that the refused save did not
  // even create an empty file.
  EXPECT_FALSE(SaveRestoreTask(File("new.rsj"), r, "4.8", message));
  EXPECT_TRUE(message.startsWith("Error saving task \"" + File("new.rsj") + "\"!"));
  EXPECT_FALSE(QFile::exists(File("new.rsj")));
}

// Task files hold passwords whose stored form can be undone: they are readable by their owner only, new or
// rewritten, whatever the umask makes of other files.
TEST_F(TaskFileTest, TaskFilesAreForTheirOwnerOnly) {
  // With this mask an ordinary new file would get 0644, so a mode of 0600 has to come from the
  // saving code.
  test::ScopedUmask umask(022);
  QString message;
  TRestoreTaskSettings restore;
  // A value of -1 would make the save refuse the task before any file mode could be checked.
  restore.UnCompress = 1;
  // A failed assertion in here leaves just the lambda, and the test goes on. The leading colons
  // are needed because the lambda hides the system call of the same name.
  const auto chmod = [](const QString& file, unsigned mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), mode), 0);
  };
  const struct {
    const char* name;
    int existing; // the mode of the file before, -1 for none
  } cases[] = {{"new.buj", -1}, {"old.buj", 0644}, {"open.buj", 0666}, {"new.rsj", -1}, {"old.rsj", 0644}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = File(c.name);
    if (c.existing >= 0) {
      test::WriteFileBytes(file, "");
      // Set explicitly because the umask would take the write bits for group and others from a
      // newly created file, so 0666 could not be had by creating it.
      chmod(file, unsigned(c.existing));
    }
    ASSERT_TRUE(file.endsWith(".buj") ? SaveBackupTask(file, Settings(), "4.8", message)
                                      : SaveRestoreTask(file, restore, "4.8", message))
        << message.toStdString();
    EXPECT_EQ(test::FileMode(file), 0600);
  }
  // The main backup program's own writes keep the mode.
  {
    // Goes through the INI class directly, without the task code that closes the file, so the mode
    // must survive a plain update.
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(File("new.buj"), false);
    ini.WriteString("Global", "LastBackup", "2024-05-06");
    ini.UpdateFile();
  }
  EXPECT_EQ(test::FileMode(File("new.buj")), 0600);
  // A task reached through a link: the file it names is closed, the link stays a link.
  ASSERT_TRUE(QDir().mkdir(File("real")));
  // The target lies in another folder than the link, so a save that worked on the link's own
  // folder would miss it.
  test::WriteFileBytes(File("real/linked.buj"), "");
  chmod(File("real/linked.buj"), 0644);
  ASSERT_TRUE(QFile::link(File("real/linked.buj"), File("linked.buj")));
  ASSERT_TRUE(SaveBackupTask(File("linked.buj"), Settings(), "4.8", message)) << message.toStdString();
  // Writing a new file and renaming it over the link would leave a regular file here and the old
  // content in the target.
  EXPECT_TRUE(QFileInfo(File("linked.buj")).isSymLink());
  EXPECT_EQ(test::FileMode(File("real/linked.buj")), 0600);
  TBackupTaskSettings back;
  ASSERT_TRUE(LoadTaskSettings(File("linked.buj"), back));
  EXPECT_EQ(back.CryptPwd, Settings().CryptPwd);
  // A read-only task is still refused, not opened up.
  chmod(File("old.buj"), 0444);
  EXPECT_FALSE(SaveBackupTask(File("old.buj"), Settings(), "4.8", message));
  // The loop above left this file at 0600 before it was made read-only, so an unchanged 0444 shows
  // that the refused save did not touch the mode.
  EXPECT_EQ(test::FileMode(File("old.buj")), 0444);
  // The profile record names the mail folder: it is the owner's alone too, also where it was open before.
  WriteProfileInfo(FDir.path(), "abc", "/home/ann/.thunderbird/abc.default");
  EXPECT_EQ(test::FileMode(File(ProfileInfoName.toString())), 0600);
  chmod(File(ProfileInfoName.toString()), 0644);
  // Adds a second profile to the existing record: the mode must be tightened on a rewrite as well,
  // not just when the file is created.
  WriteProfileInfo(FDir.path(), "def", "/home/ann/.thunderbird/def.default");
  EXPECT_EQ(test::FileMode(File(ProfileInfoName.toString())), 0600);
}

TEST_F(TaskFileTest, NamesProfilesAndFailures) {
  // Each character that Windows forbids in file names becomes one underscore, so the seven after
  // "c" give seven. Dots stay, so the part after a dot is not taken for a suffix and cut off.
  const struct {
    const char* profile;
    const char* buj;
  } names[] = {
      {"default", "/jobs/mk-default.buj"},
      {"work.old", "/jobs/mk-work.old.buj"}, // never the same file as work.new
      {"work.new", "/jobs/mk-work.new.buj"},
      {"a/b:c*?\"<>|\\", "/jobs/mk-a_b_c_______.buj"},
  };
  for (const auto& n : names) {
    EXPECT_EQ(TaskFileName("/jobs", n.profile), n.buj);
    // The folder is given with a final slash here and without one above; both must lead to the
    // same name. The restore task differs from its backup task in the suffix alone.
    EXPECT_EQ(RestoreTaskFileName(TaskFileName("/jobs/", n.profile)), QString(n.buj).replace(".buj", ".rsj"));
  }

  // bu-profiles.ini: one section per profile, the others kept.
  test::PeerWrite(File("bu-profiles.ini"), {{"other", {{"Path", "/o"}}}});
  WriteProfileInfo(FDir.path(), "abc.default", "/home/ann/mail");
  const TPeerIni profiles = test::PeerDump(File("bu-profiles.ini"));
  EXPECT_EQ(test::PeerSection(profiles, "other"), (TPeerKeys{{"Path", "/o"}}));
  // Added by the save, as the peer wrote just the section "other". It holds the encoding without
  // the Program and Version keys of a task file.
  EXPECT_EQ(test::PeerSection(profiles, "Unicode"), (TPeerKeys{{"Encoding", "UTF-16LE"}}));
  EXPECT_EQ(ReadProfileInfo(File("bu-profiles.ini"), "abc.default"), "/home/ann/mail");
  EXPECT_EQ(ReadProfileInfo(File("bu-profiles.ini"), "missing"), "");
  EXPECT_EQ(ReadProfileInfo(File("none.ini"), "abc.default"), "");
  // Failure is reported by an exception here, while saving a task returns false and fills in the
  // message.
  EXPECT_THROW(WriteProfileInfo(File("no/such/folder"), "p", "/m"), Exception);

  // A password that does not fit, or a folder that cannot be written: an error and the old file as it was.
  QString message;
  ASSERT_TRUE(SaveBackupTask(File("t.buj"), Settings(), "4.8", message));
  const QByteArray before = test::ReadFileBytes(File("t.buj"));
  TBackupTaskSettings s = Settings();
  // A changed note would show up in the file if a save wrote some keys before it came to the
  // password it refuses.
  s.Note = "changed";
  s.MailData.Password = QString(70, 'x');
  EXPECT_FALSE(SaveBackupTask(File("t.buj"), s, "4.8", message));
  EXPECT_TRUE(message.startsWith("Error saving task \"" + File("t.buj") + "\"!\r\n"))
      << message.toStdString();
  // Cleared so that the next failure can come from the encryption password alone, which has one
  // character more than the 64 passed to EncryptPadded above.
  s.MailData.Password.clear();
  s.CryptPwd = QString(65, 'c');
  EXPECT_FALSE(SaveBackupTask(File("t.buj"), s, "4.8", message));
  // Compared after both refused saves: not a byte of the old task may differ.
  EXPECT_EQ(test::ReadFileBytes(File("t.buj")), before);
  EXPECT_FALSE(SaveBackupTask(File("no/such/folder/t.buj"), Settings(), "4.8", message));
  EXPECT_TRUE(message.startsWith("Error saving task")) << message.toStdString();
}

} // namespace
} // namespace sv
