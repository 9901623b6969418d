/*
 * Checks how TRegistryStore finds string values in one INI file per root, kept below the folder
 * given for that root. The same store is asked before the files exist and again once they are
 * written, so a lookup must see files that appear after construction and after an earlier failure.
 */
#include "platform/RegistryStore.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace sv {
namespace {

TEST(RegistryStore, ReadsStringValuesOfEachRootIgnoringCase) {
  QTemporaryDir tmp;
  const TRegistryStore store(tmp.filePath("user"), tmp.filePath("machine"));
  EXPECT_EQ(store.FileName(TRegistryRoot::rrCurrentUser), tmp.filePath("user/SorvaneBackup6/registry.ini"));
  // The old text shows that a failed lookup empties the output instead of leaving it alone.
  QString value = "stale";
  EXPECT_FALSE(store.ReadString(TRegistryRoot::rrCurrentUser, "Software\\SorvaneBackup6", "IniPath", value));
  EXPECT_EQ(value, "");

  QDir().mkpath(tmp.filePath("user/SorvaneBackup6"));
  QDir().mkpath(tmp.filePath("machine/SorvaneBackup6"));
  test::WriteFileBytes(store.FileName(TRegistryRoot::rrCurrentUser),
                       "\xEF\xBB\xBF; settings folder\n[Software\\Other]\nIniPath=/wrong\n"
                       "[software\\sorvanebackup6]\n  inipath = /home/ann/Sv Settings/ \nEmpty=\n");
  test::WriteFileBytes(store.FileName(TRegistryRoot::rrLocalMachine),
                       "[Software\\SorvaneBackup6]\nProgram=/opt/sv/SorvBackup\n");

  EXPECT_TRUE(store.ReadString(TRegistryRoot::rrCurrentUser, "Software\\SorvaneBackup6", "IniPath", value));
  EXPECT_EQ(value, "/home/ann/Sv Settings/");
  // Outer backslashes and case do not matter, and a key with nothing after its equals sign counts
  // as found, unlike a missing one.
  EXPECT_TRUE(store.ReadString(TRegistryRoot::rrCurrentUser, "\\SOFTWARE\\SorvaneBackup6\\", "Empty", value));
  EXPECT_EQ(value, "");
  // Program is only in the machine file; one root never falls back to the other.
  EXPECT_FALSE(store.ReadString(TRegistryRoot::rrCurrentUser, "Software\\SorvaneBackup6", "Program", value));
  EXPECT_TRUE(store.ReadString(TRegistryRoot::rrLocalMachine, "Software\\SorvaneBackup6", "Program", value));
  EXPECT_EQ(value, "/opt/sv/SorvBackup");
  EXPECT_FALSE(store.ReadString(TRegistryRoot::rrLocalMachine, "Software", "Program", value));
}

} // namespace
} // namespace sv
