#include "platform/SafeFolder.h"

#include "platform/WinError.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace sv {
namespace {

void MakeFolder(const QString& path, mode_t mode) {
  ASSERT_TRUE(QDir().mkpath(path));
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

void GiveTo(const QString& path, int uid) {
  ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), uid_t(uid), gid_t(-1)), 0);
}

// A destination is reached through links only where no other user can have put them; missing folders are
// made; another user's folder made first in a shared folder is refused, and so is a file in the way.
TEST(SafeFolder, ADestinationFollowsOnlyLinksNoOtherUserCanHavePut) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString base = dir.path();
  const int other = test::OtherUserId();
  MakeFolder(base + "/own", 0700);
  MakeFolder(base + "/disk/backup", 0755);
  MakeFolder(base + "/open", 0777);
  MakeFolder(base + "/pub", 01777);
  ASSERT_TRUE(QFile::link(base + "/disk/backup", base + "/own/abs"));
  ASSERT_TRUE(QFile::link("../disk/backup", base + "/own/rel"));
  ASSERT_TRUE(QFile::link(base + "/disk/backup", base + "/open/mine"));
  test::WriteFileBytes(base + "/own/file", "x");
  if (other >= 0) {
    ASSERT_TRUE(QFile::link(base + "/disk/backup", base + "/open/his"));
    GiveTo(base + "/open/his", other);
    ASSERT_TRUE(QFile::link(base + "/disk/backup", base + "/own/his"));
    GiveTo(base + "/own/his", other);
    MakeFolder(base + "/pub/his", 0755);
    GiveTo(base + "/pub/his", other);
    MakeFolder(base + "/own/his-folder", 0755);
    GiveTo(base + "/own/his-folder", other);
  }
  const struct {
    QString path;
    int code;
    QString landsIn; // where a file made through the open folder lands, or what the message names
    bool needsOther;
  } cases[] = {
      {base + "/own/new/deeper", ERROR_SUCCESS, base + "/own/new/deeper", false},
      {base + "/own/abs/sub", ERROR_SUCCESS, base + "/disk/backup/sub", false},
      {base + "/own/rel/", ERROR_SUCCESS, base + "/disk/backup", false},
      {base + "/open/mine", ERROR_SUCCESS, base + "/disk/backup", false},
      {base + "/own/file", ERROR_ALREADY_EXISTS, base + "/own/file", false},
      {base + "/own/file/sub", ERROR_PATH_NOT_FOUND, base + "/own/file", false},
      {base + "/open/his/sub", ERROR_ACCESS_DENIED, base + "/open/his", true},
      {base + "/open/his", ERROR_ACCESS_DENIED, base + "/open/his", true},
      {base + "/own/his", ERROR_SUCCESS, base + "/disk/backup", true}, // no one else could have put it there
      {base + "/pub/his", ERROR_ACCESS_DENIED, base + "/pub/his", true},
      {base + "/own/his-folder", ERROR_SUCCESS, base + "/own/his-folder", true},
  };
  for (const auto& c : cases) {
    if (c.needsOther && other < 0) continue;
    SCOPED_TRACE(c.path.toStdString());
    TSafeFolder folder;
    QString error;
    EXPECT_EQ(folder.OpenDestination(c.path, error), c.code) << error.toStdString();
    EXPECT_EQ(folder.IsOpen(), c.code == ERROR_SUCCESS);
    if (c.code != ERROR_SUCCESS) {
      EXPECT_TRUE(error.contains('"' + c.landsIn + '"')) << error.toStdString();
      continue;
    }
    EXPECT_EQ(folder.Shown(), QDir::cleanPath(c.path));
    test::WriteFileBytes(folder.Path() + "/probe", "probe");
    EXPECT_EQ(test::ReadFileBytes(c.landsIn + "/probe"), "probe");
    QFile::remove(c.landsIn + "/probe");
  }
  // Nothing was made through a link that was refused.
  EXPECT_FALSE(QFile::exists(base + "/disk/backup/sub/sub"));
  EXPECT_EQ(QDir(base + "/disk/backup").entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
            QStringList{"sub"});
}

// Below a destination every name must be a folder of the user's own: a link (the user's own too) or another
// user's folder stops the walk with a message that names it, and nothing is made beyond it.
TEST(SafeFolder, BelowTheDestinationNoLinkAndNoOtherUsersFolderIsEntered) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString base = dir.path();
  const int other = test::OtherUserId();
  MakeFolder(base + "/dest/a", 0777);
  MakeFolder(base + "/elsewhere", 0700);
  ASSERT_TRUE(QFile::link(base + "/elsewhere", base + "/dest/a/link"));
  if (other >= 0) {
    MakeFolder(base + "/dest/a/his", 0777);
    GiveTo(base + "/dest/a/his", other);
  }
  TSafeFolder dest;
  QString error;
  ASSERT_EQ(dest.OpenDestination(base + "/dest", error), ERROR_SUCCESS) << error.toStdString();
  const struct {
    QString relative;
    int code;
    QString named; // what the message names
    bool needsOther;
  } cases[] = {
      {"a/new/deeper", ERROR_SUCCESS, {}, false},
      {"", ERROR_SUCCESS, {}, false},
      {"a/link", ERROR_ACCESS_DENIED, base + "/dest/a/link", false},
      {"a/link/x", ERROR_ACCESS_DENIED, base + "/dest/a/link", false},
      {"a/../a", ERROR_INVALID_NAME, base + "/dest/a/..", false},
      {"a/his/x", ERROR_ACCESS_DENIED, base + "/dest/a/his", true},
  };
  for (const auto& c : cases) {
    if (c.needsOther && other < 0) continue;
    SCOPED_TRACE(c.relative.toStdString());
    TSafeFolder folder;
    EXPECT_EQ(dest.OpenBelow(c.relative, folder, error), c.code) << error.toStdString();
    if (c.code == ERROR_SUCCESS) {
      EXPECT_TRUE(QFileInfo(base + "/dest/" + c.relative).isDir());
      EXPECT_EQ(folder.Shown(), QDir::cleanPath(base + "/dest/" + c.relative));
    } else {
      EXPECT_FALSE(folder.IsOpen());
      EXPECT_TRUE(error.contains('"' + c.named + '"')) << error.toStdString();
    }
  }
  EXPECT_EQ(QDir(base + "/elsewhere").entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
  EXPECT_FALSE(QFile::exists(base + "/dest/a/his/x"));
  // Without `create` a missing folder is an error and stays missing.
  TSafeFolder folder;
  EXPECT_EQ(dest.OpenBelow("a/missing", folder, error, false), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(QFile::exists(base + "/dest/a/missing"));
}

// The open folder is the one files land in, whatever becomes of its name afterwards: a folder renamed away
// and a link put in its place carry nothing elsewhere. Messages show the name the user knows.
TEST(SafeFolder, FilesLandInTheOpenFolderEvenWhenItsNameBecomesALink) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString base = dir.path();
  MakeFolder(base + "/elsewhere", 0700);
  TSafeFolder dest, folder;
  QString error;
  ASSERT_EQ(dest.OpenDestination(base + "/dest", error), ERROR_SUCCESS) << error.toStdString();
  ASSERT_EQ(dest.OpenBelow("a/b", folder, error), ERROR_SUCCESS) << error.toStdString();
  ASSERT_TRUE(QDir().rename(base + "/dest/a", base + "/dest/moved"));
  ASSERT_TRUE(QFile::link(base + "/elsewhere", base + "/dest/a"));
  test::WriteFileBytes(folder.Path() + "/file.txt", "data");
  ASSERT_TRUE(QFile::rename(folder.Path() + "/file.txt", folder.Path() + "/renamed.txt"));
  EXPECT_EQ(test::ReadFileBytes(base + "/dest/moved/b/renamed.txt"), "data");
  EXPECT_EQ(QDir(base + "/elsewhere").entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});

  EXPECT_EQ(folder.ShowIn("Access is denied: \"" + folder.Path() + "/x.txt\""),
            "Access is denied: \"" + base + "/dest/a/b/x.txt\"");
  // Another handle whose number starts with the same digits is left alone.
  const QString longer = folder.Path() + "7/x.txt";
  EXPECT_EQ(folder.ShowIn(longer), longer);
}

} // namespace
} // namespace sv
