/*
 * Runs DeleteDirTree, FolderProblem and CanCreateFolder against real files in temporary folders,
 * so permissions, links and odd file names behave as the file system makes them. The deletion
 * tests build a tree with Touch, delete it, then compare the TDeleteCounts tallies with what is
 * left on disk. The last test makes names with raw system calls and checks the message for a typed
 * path together with the offer to create it.
 */
#include "dialogs/ShellDirDlg.h"

#include "platform/FileNameCodec.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace sv {
namespace {

// Creates missing parent folders first, so one call can build a whole branch. A failed ASSERT_TRUE
// leaves only this helper, and the calling test runs on.
void Touch(const QString& path) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("data");
}

TEST(DeleteDirTree, CountsFoldersAndFilesAndKeepsTheBaseWhenAsked) {
  QTemporaryDir dir;
  const QString base = dir.filePath("tree");
  Touch(base + "/a.txt");
  Touch(base + "/sub/b.txt");
  Touch(base + "/sub/deeper/.hidden");
  QDir().mkpath(base + "/empty");
  TDeleteCounts counts;
  DeleteDirTree(base, {}, false, counts);
  EXPECT_EQ(counts.Files, 3);
  // The folders are sub, sub/deeper and empty. The base is not counted because the false argument
  // keeps it.
  EXPECT_EQ(counts.Dirs, 3);
  EXPECT_EQ(counts.Errors, 0);
  EXPECT_TRUE(QDir(base).exists());
  EXPECT_TRUE(QDir(base).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

  Touch(base + "/sub/c.txt");
  TDeleteCounts second;
  DeleteDirTree(dir.path(), "tree", false, second); // a sub folder goes with itself
  EXPECT_EQ(second.Dirs, 2);
  EXPECT_FALSE(QDir(base).exists());
  // A base that is already gone is neither counted nor reported as an error.
  TDeleteCounts none;
  DeleteDirTree(base, {}, true, none);
  EXPECT_EQ(none.Dirs + none.Files + none.Errors, 0);
}

TEST(DeleteDirTree, LinksOutOfTheTreeAreRemovedWithoutTouchingTheOutside) {
  QTemporaryDir dir;
  const QString outside = dir.filePath("outside");
  Touch(outside + "/keep.txt");
  Touch(outside + "/inner/keep2.txt");
  const QString base = dir.filePath("tree");
  Touch(base + "/own.txt");
  QDir().mkpath(base + "/sub");
  ASSERT_TRUE(QFile::link(outside, base + "/sub/to-outside"));
  ASSERT_TRUE(QFile::link(outside + "/keep.txt", base + "/file-link"));
  // The target never existed, so a check that follows the link would report nothing there, yet the
  // link must go or the base could not be removed.
  ASSERT_TRUE(QFile::link(dir.filePath("gone"), base + "/dangling"));
  TDeleteCounts counts;
  DeleteDirTree(base, {}, true, counts);
  EXPECT_EQ(counts.Errors, 0);
  EXPECT_EQ(counts.Files, 4); // own.txt and the three links
  EXPECT_FALSE(QFileInfo::exists(base));
  EXPECT_TRUE(QFile::exists(outside + "/keep.txt"));
  EXPECT_TRUE(QFile::exists(outside + "/inner/keep2.txt"));
  EXPECT_EQ(test::ReadFileBytes(outside + "/keep.txt"), "data");

  // The chosen folder itself a link: the link goes, the folder it names stays.
  ASSERT_TRUE(QFile::link(outside, dir.filePath("chosen")));
  TDeleteCounts linkOnly;
  DeleteDirTree(dir.filePath("chosen"), {}, true, linkOnly);
  // isSymLink looks at the link itself, not at the folder it names.
  EXPECT_FALSE(QFileInfo(dir.filePath("chosen")).isSymLink());
  EXPECT_TRUE(QFile::exists(outside + "/inner/keep2.txt"));
}

TEST(DeleteDirTree, AFileThatCannotGoKeepsItsFolders) {
  if (::geteuid() == 0) GTEST_SKIP() << "root deletes anything";
  QTemporaryDir dir;
  const QString base = dir.filePath("tree");
  Touch(base + "/locked/x.txt");
  Touch(base + "/free/y.txt");
  // Removing an entry needs write permission on its folder, so x.txt can be listed but not
  // deleted.
  QFile::setPermissions(base + "/locked", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  TDeleteCounts counts;
  DeleteDirTree(base, {}, true, counts);
  // Write permission comes back before the checks, so that QTemporaryDir can clear the tree when
  // it goes out of scope.
  QFile::setPermissions(base + "/locked",
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_EQ(counts.Errors, 2); // x.txt, and the base that is not empty
  EXPECT_TRUE(QFile::exists(base + "/locked/x.txt"));
  EXPECT_FALSE(QFileInfo::exists(base + "/free"));
}

// A typed path is judged by what its names are on disk, also where a name is no valid UTF-8.
TEST(FolderProblem, APathBelowAFileIsNamedAsSuchWhateverItsBytes) {
  QTemporaryDir dir;
  const QByteArray raw = QFile::encodeName(dir.path());
  // The byte 0xff never occurs in UTF-8, so the name is passed to the system as raw bytes.
  ASSERT_EQ(::mkdir((raw + "/caf\xff").constData(), 0755), 0);
  Touch(dir.path() + "/plain");
  ASSERT_EQ(::rename((raw + "/plain").constData(), (raw + "/f\xff").constData()), 0);
  const QString folder = DecodeFileName(raw + "/caf\xff");
  const QString file = DecodeFileName(raw + "/f\xff");
  // Having no problem does not mean creatable: an existing folder gives an empty message and
  // false. Below a file, the message names the file that blocks the path, not the missing sub.
  const struct {
    QString dir;
    QString problem;
    bool canCreate;
  } cases[] = {
      {folder, "", false},
      {folder + "/new", "This folder does not exist yet.", true},
      {file + "/sub", "\"" + file + "\" is a file, not a folder.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(DisplayFileName(c.dir).toStdString());
    EXPECT_EQ(FolderProblem(c.dir), c.problem);
    EXPECT_EQ(CanCreateFolder(c.dir), c.canCreate);
  }
}

} // namespace
} // namespace sv
