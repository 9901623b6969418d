/*
 * Checks the path helpers against tables of literal inputs and results, so nearly all of it is
 * plain text work on names that need not exist on disk. The exceptions are the FindExistingDir
 * test, which creates a folder of its own, and one ExpandPath check that depends on the current
 * folder of the process. Together the tables fix shared conventions: a trailing delimiter rarely
 * matters, a dot counts only after the last slash, and some comparisons ignore case while others
 * do not.
 */
#include "foundation/PathUtils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace sv {
namespace {

// Serves functions of one and of two arguments; where the function takes only one, b is left empty
// and the loop ignores it.
struct Case3 {
  QString a, b, expected;
};

// SameDirectory respects case, while SamePath and IsSubPath ignore it. A folder is a sub path of
// itself, and whole components are compared, so "/home/user" is not inside "/home/u" although the
// text begins alike. Empty paths match nothing, not even each other.
TEST(PathUtils, DelimitersAndComparisons) {
  EXPECT_EQ(AddPathDelimiter(""), "");
  EXPECT_EQ(AddPathDelimiter("/a"), "/a/");
  EXPECT_EQ(AddPathDelimiter("/a/"), "/a/");
  EXPECT_TRUE(SameDirectory("/a/b", "/a/b/"));
  EXPECT_FALSE(SameDirectory("/a/B", "/a/b"));
  EXPECT_TRUE(SamePath("/a/B", "/A/b/"));
  EXPECT_FALSE(SamePath("", ""));
  EXPECT_TRUE(IsSubPath("/Home/u", "/home/U/docs"));
  EXPECT_TRUE(IsSubPath("/home/u/", "/home/u"));
  EXPECT_FALSE(IsSubPath("/home/u", "/home/user"));
  EXPECT_FALSE(IsSubPath("", "/home"));
}

TEST(PathUtils, ExtensionsOnlyInTheLastComponent) {
  // A leading dot starts an extension like any other dot, so ".hidden" is all extension, and a
  // trailing dot gives an empty one.
  const Case3 extract[] = {
      {"/a/file.txt", "", "txt"},   {"/a.b/file", "", ""}, {"file.tar.gz", "", "gz"},
      {"/a/.hidden", "", "hidden"}, {"name.", "", ""},
  };
  for (const Case3& c : extract)
    EXPECT_EQ(ExtractExt(c.a), c.expected) << c.a.toStdString();
  EXPECT_EQ(RemoveExt("/a.b/file"), "/a.b/file");
  EXPECT_EQ(RemoveExt("/a.b/file.tar.gz"), "/a.b/file.tar");

  // The new extension works with or without its dot, and an empty one removes the old extension
  // together with the dot. An empty name stays empty instead of turning into ".ini".
  const Case3 change[] = {
      {"/a/x.txt", "ini", "/a/x.ini"},
      {"/a/x.txt", ".ini", "/a/x.ini"},
      {"/a/x.txt", "", "/a/x"},
      {"/a.b/x", "ini", "/a.b/x.ini"},
      {"", "ini", ""},
  };
  for (const Case3& c : change)
    EXPECT_EQ(ChangeExt(c.a, c.b), c.expected) << c.a.toStdString();
}

TEST(PathUtils, AddExtModes) {
  struct Case {
    QString name, ext;
    // 0 appends the extension unless the name already ends in it, ignoring case; 1 replaces the
    // present one; 2 appends even a repeated one, so "x.ini" becomes "x.ini.ini".
    int mode;
    QString expected;
  };
  const Case cases[] = {
      {"x.INI", "ini", 0, "x.INI"},
      {"x.INI", ".ini", 0, "x.INI"},
      {"x.txt", "ini", 0, "x.txt.ini"},
      {"x.", "ini", 0, "x.ini"},
      {"x.txt", "ini", 1, "x.ini"},
      {"x.ini", "ini", 2, "x.ini.ini"},
      {"x", ".gz", 2, "x.gz"},
      {"", "ini", 0, ""},
      {"x", "", 2, "x"},
      {"/a.d/x", "ini", 0, "/a.d/x.ini"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AddExt(c.name, c.ext, c.mode), c.expected) << c.name.toStdString() << " " << c.mode;
}

TEST(PathUtils, JoinAndBuildFileNames) {
  EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
  EXPECT_EQ(JoinPath("/a/", "b"), "/a/b");
  EXPECT_EQ(JoinPath("", "b"), "b");
  EXPECT_EQ(JoinPath("/a", ""), "/a");

  struct Case {
    QString dir, name, ext, expected;
  };
  const Case cases[] = {
      {"/T", "file", ".txt", "/T/file.txt"},
      {"/T/", "file", "txt", "/T/file.txt"},
      {"/T", "/x", ".txt", "/x.txt"}, // an absolute name ignores the folder
      {"", "file", "txt", "file.txt"},
      {"/T", "file.log", "txt", "/T/file.log"},             // an extension of its own is kept
      {"/T", "tb.default/x", "buj", "/T/tb.default/x.buj"}, // a dot in a folder name does not count
      {"/T", "file", "", "/T/file"},
  };
  // Both functions run over the same rows, so a change to one that the other does not follow fails
  // here.
  for (const Case& c : cases) {
    EXPECT_EQ(BuildFileName(c.dir, c.name, c.ext), c.expected) << c.name.toStdString();
    EXPECT_EQ(MakeFileName(c.dir, c.name, c.ext), c.expected);
  }
}

TEST(PathUtils, ShortenPathNeverExceedsMaxLen) {
  struct Case {
    QString path;
    int maxLen;
    QString expected;
  };
  // The shortened first row has 17 characters, within its limit of 18. For "/a/b/c/file.txt" even
  // "/.../file.txt" needs 13, one more than allowed, so the leading slash goes too. A limit of 3
  // has room for the dots alone, and the path comes back whole.
  const Case cases[] = {
      {"/mnt/a/b/c/file.txt", 18, "/mnt/.../file.txt"},   // keeps the top folder and the file name
      {"/mnt/a/b/c/file.txt", 19, "/mnt/a/b/c/file.txt"}, // exactly maxLen: left alone
      {"/mnt/a/b/c/file.txt", 20, "/mnt/a/b/c/file.txt"},
      {"/a/b/c/file.txt", 12, ".../file.txt"}, // no folder gives enough room: the end of the path
      {"averylongfilename.txt", 10, "...ame.txt"},
      {"/averylongfilename.txt", 10, "...ame.txt"},
      {"/a/b/c/d/", 8, "/.../d/"}, // a trailing delimiter does not count as the last one
      {"/mnt/a/b/c/file.txt", 3, "/mnt/a/b/c/file.txt"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShortenPath(c.path, c.maxLen), c.expected) << c.path.toStdString() << " " << c.maxLen;

  const QString path = "/home/user/Documents/projects/2024/report/final.odt";
  // Starts at 4, the smallest limit that leaves a character beside the dots. From 13 on, the full
  // ten characters of "/final.odt" have to survive.
  for (int maxLen = 4; maxLen <= path.size() + 1; ++maxLen) {
    const QString shortened = ShortenPath(path, maxLen);
    EXPECT_LE(shortened.size(), maxLen) << shortened.toStdString();
    EXPECT_TRUE(shortened.endsWith(path.right(std::min(maxLen - 3, 10)))) << shortened.toStdString();
  }
}

TEST(PathUtils, ParentsAndAbsolutePaths) {
  // A path without a parent to offer returns itself, "/a" included, so code that climbs with this
  // function must stop once the result equals its input.
  const Case3 parents[] = {
      {"/a/b/c", "", "/a/b"}, {"/a/b/", "", "/a"}, {"/a", "", "/a"},
      {"a", "", "a"},         {"/", "", "/"},      {"a/b", "", "a"},
  };
  for (const Case3& c : parents)
    EXPECT_EQ(ExtractParentDir(c.a), c.expected) << c.a.toStdString();
  EXPECT_TRUE(IsAbsolutePath("/x"));
  EXPECT_FALSE(IsAbsolutePath("x/y"));
  EXPECT_FALSE(IsAbsolutePath("c:x")); // a colon is an ordinary character here
  EXPECT_FALSE(IsAbsolutePath(""));

  // The base is matched without regard to case and by whole components; a path outside it comes
  // back unchanged, and the base itself gives an empty string.
  const Case3 relative[] = {
      {"/data/backup", "/data/backup/", ""},
      {"/data/Backup", "/data/backup/mail/x.ini", "mail/x.ini"},
      {"/data/backup", "/data/backups/x", "/data/backups/x"},
      {"/data/backup", "/other/x", "/other/x"},
  };
  for (const Case3& c : relative)
    EXPECT_EQ(MakeRelativePath(c.a, c.b), c.expected) << c.b.toStdString();

  EXPECT_EQ(MakeAbsolutePath("/base", "sub/x"), "/base/sub/x");
  EXPECT_EQ(MakeAbsolutePath("/base", "/abs"), "/abs");
  // An absolute path is returned as written, even with ".." in it. Only a relative one is resolved
  // and cleaned, and it keeps its trailing slash.
  EXPECT_EQ(ExpandPath("/abs/../x"), "/abs/../x");
  EXPECT_EQ(ExpandPath("sub/../x/"), QDir::currentPath() + "/x/");
}

TEST(PathUtils, FindExistingDirClimbsToAnExistingParent) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const QString x = temp.filePath("x");
  ASSERT_TRUE(QDir().mkpath(x));
  EXPECT_EQ(FindExistingDir(x + "/y/z", "/default"), x);
  EXPECT_EQ(FindExistingDir(x, "/default"), x);
  EXPECT_EQ(FindExistingDir("relative/dir", "/default"), "/default");
  EXPECT_EQ(FindExistingDir("", "/default"), "/default");
  EXPECT_EQ(FindExistingDir("/no-such-top-folder/y", "/default"), "/default"); // the root is not offered
}

TEST(PathUtils, InvalidFileNameCharacters) {
  EXPECT_TRUE(IsValidFileName(""));
  EXPECT_TRUE(IsValidFileName(QString("Ä\x7F name") + QChar(0x4E2D)));
  // The zero character is appended separately because a string literal converted to QString would
  // end at it.
  for (const QChar c : QString("\"*/:<>?\\|\t") + QChar(0) + QChar(31)) {
    EXPECT_FALSE(IsValidFileName(QString("a") + c)) << int(c.unicode());
  }
  // Each bad character gets its own replacement, so "?" and the line feed become two underscores
  // and the length stays the same.
  EXPECT_EQ(ReplaceInvalidChars("a/b:c?\n", u'_'), "a_b_c__");
  EXPECT_FALSE(NotSpecialDir("."));
  EXPECT_FALSE(NotSpecialDir(".."));
  EXPECT_TRUE(NotSpecialDir("...x"));
  EXPECT_FALSE(NotSpecialDir("_tmp", u"_~"));
  EXPECT_TRUE(NotSpecialDir("tmp", u"_~"));
}

TEST(PathUtils, InsertBeforeTheExtension) {
  const Case3 cases[] = {
      {"report.txt", ".bak-2", "report.bak-2.txt"},
      {"/d/archive.tar.gz", ".bak-1", "/d/archive.tar.bak-1.gz"},
      {"README", ".bak-1", "README.bak-1"},
      {"/a.b/noext", ".bak-1", "/a.b/noext.bak-1"}, // a dot in a folder is no extension
      {"/d/.hidden", ".bak-1", "/d/.bak-1.hidden"},
      {"name.", ".bak-1", "name..bak-1"}, // stays apart from the versions of "name"
  };
  for (const Case3& c : cases)
    EXPECT_EQ(InsertBeforeExtension(c.a, c.b), c.expected) << c.a.toStdString();
  // Unlike InsertBeforeExtension, this one also exchanges the extension, and drops it when the new
  // one is empty.
  EXPECT_EQ(InsertBeforeExt("a.txt", "-x", "gz"), "a-x.gz");
  EXPECT_EQ(InsertBeforeExt("a.txt", "-x", ".gz"), "a-x.gz");
  EXPECT_EQ(InsertBeforeExt("a.txt", "-x", ""), "a-x");
}

} // namespace
} // namespace sv
