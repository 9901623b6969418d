/*
 * Checks how TMkSettings travels between its fields and an ini file inside a fresh temporary
 * folder. Input files are prepared and results inspected through helpers of the test namespace, so
 * a mistake that Save and Load have in common still shows. The round trip seeds a file, saves over
 * it, looks at the outcome from outside and then loads it into a second object.
 */
#include "mail-profile-backup/MkSettings.h"

#include "platform/Exceptions.h"
#include "tests/mail-profile-backup/IniPeer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace sv {
namespace {

using test::TPeerKeys;

class MkSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on with a path
    // built from an invalid folder.
    ASSERT_TRUE(FDir.isValid());
    Ini = FDir.filePath("Mailkeep.ini");
  }
  QTemporaryDir FDir;
  QString Ini;
};

TEST_F(MkSettingsTest, AMissingFileGivesTheDefaults) {
  TMkSettings s;
  // Differs from the default of 5, so the check below shows that Load assigns the field even when
  // there is no file to read.
  s.WaitTime = 77;
  s.Load(Ini);
  EXPECT_EQ(s.Top, 0);
  EXPECT_EQ(s.Left, 0);
  EXPECT_EQ(s.BackupDirectory, "");
  EXPECT_EQ(s.MailProfile, "");
  EXPECT_TRUE(s.BackupCalendar);
  EXPECT_EQ(s.WaitTime, 5);
  EXPECT_EQ(s.StatusWindow, 1);
  // The lock files of the client on both systems.
  EXPECT_EQ(s.ExcludedFiles, "parent.lock,lock,.parentlock,global-messages-db.sqlite");
  EXPECT_EQ(s.ExcludedTypes, "SQLITE-SHM,SQLITE-WAL,LZ4,BAK,LOCK");
}

// What the program writes is read by an independent ini reader as written, survives a restart, and leaves the
// directory chooser's history and keys of others in place.
TEST_F(MkSettingsTest, WrittenSettingsAreReadBackByPeerAndProgram) {
  if (!test::HaveProgram("python3")) GTEST_SKIP() << "python3 missing";
  // WaitTime=9 is there to be replaced by 42, while Foreign and the whole Directories section have
  // to come through Save unchanged.
  test::PeerWrite(Ini,
                  {{"Config", {{"Foreign", "kept"}, {"WaitTime", "9"}}},
                   {"Directories", {{"Count", "2"}, {"Item0", "/media/a"}, {"Item1", "/home/ann/ä b"}}}});
  TMkSettings s;
  s.Top = 120;
  s.Left = -40; // a second monitor to the left
  s.BackupDirectory = ":MY STICK:/Mail/%date%";
  s.MailProfile = "Jürgen's profile";
  s.BackupCalendar = false;
  s.WaitTime = 42;
  s.StatusWindow = 3;
  // Semicolon and hash start comments in some ini dialects; here they must be stored and read as
  // plain text.
  s.ExcludedFiles = "a.txt,b;c#d";
  s.ExcludedTypes = "TMP";
  s.Save(Ini, "Mailkeep", "4.8");

  const auto ini = test::PeerDump(Ini);
  const TPeerKeys config = test::PeerSection(ini, "Config");
  const TPeerKeys expected = {{"Foreign", "kept"},
                              {"WaitTime", "42"},
                              {"Top", "120"},
                              {"Left", "-40"},
                              {"BackupDirectory", ":MY STICK:/Mail/%date%"},
                              {"MailProfile", "Jürgen's profile"},
                              {"BackupCalendar", "0"},
                              {"StatusWindow", "3"},
                              {"ExcludedFiles", "a.txt,b;c#d"},
                              {"ExcludedTypes", "TMP"}};
  // The section is compared as a whole, so a key that Save dropped, or one it added unexpectedly,
  // fails as well.
  EXPECT_EQ(config, expected) << test::Show(config);
  EXPECT_EQ(test::PeerSection(ini, "Directories"),
            (TPeerKeys{{"Count", "2"}, {"Item0", "/media/a"}, {"Item1", "/home/ann/ä b"}}));
  const TPeerKeys unicode = test::PeerSection(ini, "Unicode");
  // Checked with contains, which leaves room for further keys in this section.
  EXPECT_TRUE(unicode.contains(QPair<QString, QString>("Program", "Mailkeep")));
  EXPECT_TRUE(unicode.contains(QPair<QString, QString>("Version", "4.8")));

  TMkSettings read;
  read.Load(Ini);
  EXPECT_EQ(read.Top, 120);
  EXPECT_EQ(read.Left, -40);
  EXPECT_EQ(read.BackupDirectory, s.BackupDirectory);
  EXPECT_EQ(read.MailProfile, s.MailProfile);
  EXPECT_FALSE(read.BackupCalendar);
  EXPECT_EQ(read.WaitTime, 42);
  EXPECT_EQ(read.StatusWindow, 3);
  EXPECT_EQ(read.ExcludedFiles, s.ExcludedFiles);
  EXPECT_EQ(read.ExcludedTypes, "TMP");
}

TEST_F(MkSettingsTest, AWaitTimeOutsideTheWindowsRangeIsBroughtIntoIt) {
  // Numbers are clamped to 1 through 99, so -5 becomes 1 and 100 becomes 99. Text that is no
  // number gives the default 5 instead of a bound.
  const struct {
    const char* stored;
    int read;
  } cases[] = {{"0", 1}, {"-5", 1}, {"99", 99}, {"100", 99}, {"x", 5}};
  for (const auto& c : cases) {
    test::WriteFileBytes(Ini, QByteArray("[Config]\nWaitTime=") + c.stored + "\n");
    TMkSettings s;
    s.Load(Ini);
    EXPECT_EQ(s.WaitTime, c.read) << c.stored;
  }
}

TEST_F(MkSettingsTest, AFileThatCannotBeWrittenRaises) {
  // Its folder is a plain file: not even the administrator can write there.
  test::WriteFileBytes(FDir.filePath("plain"), "x");
  TMkSettings s;
  EXPECT_THROW(s.Save(FDir.filePath("plain/Mailkeep.ini"), "Mailkeep", "4.8"), Exception);
}

} // namespace
} // namespace sv
