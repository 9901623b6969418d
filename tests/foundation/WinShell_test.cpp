/*
 * Checks folder lookup, desktop-entry links and file operations against real files in temporary
 * directories. Folder tests feed a made-up environment into TXdgDirs and compare the resulting
 * path strings. Link tests write an entry, read it back, and look at the raw bytes where quoting
 * matters; an external validator joins in when it is installed. File operation tests share a
 * fixture holding one temporary directory and check both the result code and what is left on disk.
 * The newer operations report failures as HRESULT values, while the legacy ones return plain Win32
 * codes.
 */
#include "foundation/WinShell.h"
#include "platform/DesktopEntry.h"
#include "platform/WinError.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace sv {
namespace {

using test::WriteFileBytes;

// Starts from an empty environment, not the system's, so XDG variables set on the machine running
// the tests cannot change the expected paths.
QProcessEnvironment FixtureEnv(const QString& home) {
  QProcessEnvironment env;
  env.insert(QStringLiteral("HOME"), home);
  return env;
}

// With only HOME set, each path must come from the built-in defaults. Folders without a
// counterpart here, such as CSIDL_WINDOWS, and the null id give an empty string and not the home
// folder.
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
  // Each line exercises one parsing rule: $HOME is expanded, an escaped quote becomes a plain one,
  // a trailing slash is dropped, and a relative path is refused. "$HOMEless" is another name, not
  // $HOME followed by text. Refused entries fall back to the home folder.
  WriteFileBytes(config + "/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                             "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                             "XDG_DOCUMENTS_DIR=\"$HOME/My\\\"Docs\"\n"
                                             "XDG_MUSIC_DIR=\"/srv/music/\"\n"
                                             "XDG_PICTURES_DIR=\"relative/not/allowed\"\n"
                                             "XDG_VIDEOS_DIR=\"$HOME/\"\n"
                                             "XDG_TEMPLATES_DIR=\"$HOMEless\"\n");
  // The trailing slash must not reach the results: "/home/bob/" plus "Schreibtisch" has to give a
  // single slash between them.
  QProcessEnvironment env = FixtureEnv(QStringLiteral("/home/bob/"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
  env.insert(QStringLiteral("XDG_DATA_HOME"), QStringLiteral("data")); // relative: ignored
  // The first absolute entry wins: "relative" is skipped, and "/opt/xdg/" is returned without its
  // slash even though /etc/xdg follows.
  env.insert(QStringLiteral("XDG_CONFIG_DIRS"), QStringLiteral("relative:/opt/xdg/:/etc/xdg"));
  const TXdgDirs dirs(env);

  EXPECT_EQ(GetAppDataFolder(dirs), config);
  EXPECT_EQ(GetShellFolder(CSIDL_LOCAL_APPDATA, dirs), "/home/bob/.local/share");
  EXPECT_EQ(GetShellFolder(CSIDL_COMMON_APPDATA, dirs), "/opt/xdg");
  // The extra bit 0x8000 on top of the folder number must not change which folder is found.
  EXPECT_EQ(GetShellFolder(CSIDL_DESKTOPDIRECTORY | 0x8000, dirs), "/home/bob/Schreibtisch");
  EXPECT_EQ(GetKnownFolder(FOLDERID_Documents, dirs), "/home/bob/My\"Docs");
  EXPECT_EQ(GetKnownFolder(FOLDERID_Music, dirs), "/srv/music");
  EXPECT_EQ(GetKnownFolder(FOLDERID_Pictures, dirs), "/home/bob");
  EXPECT_EQ(GetKnownFolder(FOLDERID_Videos, dirs), "/home/bob");
  EXPECT_EQ(GetKnownFolder(FOLDERID_Templates, dirs), "/home/bob");
  EXPECT_EQ(GetStartupFolder(dirs), config + "/autostart");
}

// Kinds 0 and 1 leave a path that is already given alone, while 4 and 5 replace it. The bit 0x80
// is ignored when the kind is judged, so 0x81 behaves as 1.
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
  // Without this check the two comparisons above could both pass with the same folder returned for
  // either kind.
  EXPECT_NE(GetKnownFolder(FOLDERID_ProgramFiles), GetKnownFolder(FOLDERID_ProgramFilesCommon));
}

} // namespace
} // namespace sv

namespace sv {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;

// Gathers the output parameters of ReadShellLink so that a test can compare them one by one. A
// fresh object per read keeps values of an earlier link from passing for new ones.
struct TLink {
  QString Target, Arguments, WorkDir, Description;
  bool RunAsAdmin = false;
};

// The result code travels through the reference because the link itself is the return value;
// callers check it before relying on the fields.
TLink ReadLink(const QString& file, int& result) {
  TLink link;
  result = ReadShellLink(file, link.Target, link.Arguments, link.WorkDir, link.Description, link.RunAsAdmin);
  return link;
}

TEST(ShellLinks, WrittenLinksReadBackAndPassTheValidator) {
  QTemporaryDir tmp;
  const QString first = tmp.filePath("Backup default" + ShellLinkExt);
  // The percent sign in the arguments is the point here: Exec gives it a special meaning, so "50%"
  // must be stored as "50%%" and come back single.
  ASSERT_EQ(CreateShellLink(first, "/opt/sv/Mailkeep", "/opt/sv/icon.svg", "\"my task.buj\" /f 50%",
                            "/home/ann/Tasks", "Thunderbird mail backup: default", 4, false),
            0);
  const QString second = tmp.filePath("Odd" + ShellLinkExt);
  // Collects the characters that need quoting: a blank, $, a backtick and a final backslash in the
  // target, then escaped quotes and an empty "" argument, which must not vanish. The description
  // begins with a blank and holds a tab and a line break.
  ASSERT_EQ(MakeShellLink(second, "/opt/my apps/$run`me\\", "say \\\"hi\\\" C:\\dir \"\" x", "",
                          " lead\tand\nbreak", true),
            0);
  EXPECT_TRUE(QFileInfo(first).permissions() & QFile::ExeOwner); // desktops start only executable entries

  int result = -1;
  TLink link = ReadLink(first, result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(link.Target, "/opt/sv/Mailkeep");
  EXPECT_EQ(link.Arguments, "\"my task.buj\" /f 50%");
  EXPECT_EQ(link.WorkDir, "/home/ann/Tasks");
  EXPECT_EQ(link.Description, "Thunderbird mail backup: default");
  EXPECT_FALSE(link.RunAsAdmin);
  const QByteArray text = ReadFileBytes(first);
  EXPECT_TRUE(text.contains("\nExec=/opt/sv/Mailkeep \"my task.buj\" /f 50%%\n")) << text.constData();
  EXPECT_TRUE(text.contains("\nName=Backup default\n"));
  EXPECT_TRUE(text.contains("\nIcon=/opt/sv/icon.svg\n"));

  link = ReadLink(second, result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(link.Target, "/opt/my apps/$run`me\\");
  EXPECT_EQ(link.Arguments, "say \\\"hi\\\" C:\\dir \"\" x");
  EXPECT_EQ(link.WorkDir, "");
  EXPECT_EQ(link.Description, " lead\tand\nbreak");
  EXPECT_TRUE(link.RunAsAdmin);
  // Two layers of escaping apply. Quoting puts a backslash before $, the backtick and the
  // backslash; the string format then doubles every backslash. So $ is stored with two backslashes
  // before it, and the single backslash ending the target becomes four. Elevation shows up as the
  // leading pkexec, which reading must turn back into RunAsAdmin.
  EXPECT_TRUE(ReadFileBytes(second).contains("\nExec=pkexec \"/opt/my apps/\\\\$run\\\\`me\\\\\\\\\" "));

  // The skip comes last so that the round-trip checks above still run on machines without the
  // validator.
  if (!test::HaveProgram("desktop-file-validate")) GTEST_SKIP() << "desktop-file-validate is not installed";
  for (const QString& file : {first, second}) {
    const auto check = test::RunCommand("desktop-file-validate", {file});
    EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
  }
}

// Readers drop blanks at the end of a line: a folder or text that ends in one must still come back whole.
TEST(ShellLinks, BlanksAtTheEndOfValuesSurvive) {
  QTemporaryDir tmp;
  const QString file = tmp.filePath("Blanks" + ShellLinkExt);
  ASSERT_EQ(MakeShellLink(file, "/bin/true", "", "/data/My Folder ", "two blanks  ", false), 0);
  int result = -1;
  const TLink link = ReadLink(file, result);
  EXPECT_EQ(result, 0);
  // Compared as std::string, which gtest prints in quotes, so a lost blank at the end is visible
  // in the failure text.
  EXPECT_EQ(link.WorkDir.toStdString(), "/data/My Folder ");
  EXPECT_EQ(link.Description.toStdString(), "two blanks  ");
}

// Every value comes back exactly as written, white space at its ends included, and the file passes the
// validator; a value with a control character that the format cannot escape is refused, and the entry that
// was there stays as it was.
TEST(ShellLinks, EveryCharacterOfAValueComesBackOrTheEntryIsRefused) {
  QTemporaryDir tmp;
  const QString file = tmp.filePath("Entry" + ShellLinkExt);
  const bool validate = test::HaveProgram("desktop-file-validate");
  // Kept as a QChar because a C string literal passed to QString would end at the nul.
  const QChar nul(0);
  // Tab, line feed and carriage return have escapes in the format, so they are written; the other
  // control characters have none and must be refused. Eleven values in five fields make 55 rounds.
  const struct {
    QString value;
    bool written;
  } cases[] = {
      {QStringLiteral("\u00a0no-break spaces\u00a0"), true},
      {QStringLiteral("\u3000ideographic\u2003spaces\u3000"), true},
      {" blank ", true},
      {"\ttab, line\nbreak and return\r", true},
      {QStringLiteral("m\u00fcller \u20ac 100%"), true},
      {"bell\a", false},
      {"escape \x1b[31mred", false},
      {"\vvertical tab", false},
      {"form feed\f", false},
      {"delete\x7f", false},
      {QString("nul") + nul + "byte", false},
  };
  // Valid old content, put in place before each round, so that a refused write which truncated or
  // replaced the file would show.
  const QByteArray before = "[Desktop Entry]\nType=Application\nName=before\nExec=/bin/true\n";
  for (const auto& c : cases) {
    for (const char* field : {"Name", "Comment", "Path", "Program", "Argument"}) {
      SCOPED_TRACE(QString(field + (": " + c.value)).toStdString());
      // The entry starts out valid in every field, so a refusal can come only from the one value
      // replaced below.
      TDesktopEntry entry;
      entry.Name = "n";
      entry.Program = "/bin/true";
      entry.Arguments = {"a"};
      entry.WorkDir = "/tmp";
      const QString f(field);
      // Points at the field under test; "Argument" is the remaining case. The program gets "/opt/"
      // in front so that it stays an absolute path whatever the value begins with.
      QString* target = f == "Name"      ? &entry.Name
                        : f == "Comment" ? &entry.Comment
                        : f == "Path"    ? &entry.WorkDir
                        : f == "Program" ? &entry.Program
                                         : &entry.Arguments[0];
      *target = f == "Program" ? "/opt/" + c.value : c.value;
      WriteFileBytes(file, before);
      const int result = WriteDesktopEntry(file, entry);
      if (!c.written) {
        EXPECT_EQ(result, ERROR_INVALID_DATA);
        EXPECT_EQ(ReadFileBytes(file), before);
        continue;
      }
      // Must stop here on failure: reading on would find the old entry and report misleading
      // differences.
      ASSERT_EQ(result, ERROR_SUCCESS);
      TDesktopEntry back;
      ASSERT_EQ(ReadDesktopEntry(file, back), ERROR_SUCCESS);
      EXPECT_EQ(back.Name, entry.Name);
      EXPECT_EQ(back.Comment, entry.Comment);
      EXPECT_EQ(back.WorkDir, entry.WorkDir);
      EXPECT_EQ(back.Program, entry.Program);
      EXPECT_EQ(back.Arguments, entry.Arguments);
      if (validate) {
        const auto check = test::RunCommand("desktop-file-validate", {file});
        EXPECT_EQ(check.exitCode, 0) << check.out.constData() << check.err.constData();
      }
    }
  }
}

TEST(ShellLinks, MissingAndForeignFilesAreNoLinks) {
  QTemporaryDir tmp;
  int result = 0;
  TLink link = ReadLink(tmp.filePath("none.desktop"), result);
  // A missing file is reported as the plain positive code, whereas a file that is no link gives a
  // negative HRESULT below. A caller testing only for negative results would not notice the
  // missing file.
  EXPECT_EQ(result, ERROR_FILE_NOT_FOUND);
  // Filled beforehand to prove that a failed lookup clears the target and does not leave the
  // caller's old text.
  QString target = "stale", arguments, workDir, description;
  EXPECT_FALSE(GetShellLinkInfo(tmp.filePath("none.desktop"), target, arguments, workDir, description));
  EXPECT_EQ(target, "");

  // Each file lacks exactly one requirement: the right type, an Exec line, or the [Desktop Entry]
  // group.
  WriteFileBytes(tmp.filePath("link.desktop"), "[Desktop Entry]\nType=Link\nURL=https://example.org\n");
  WriteFileBytes(tmp.filePath("noexec.desktop"), "[Desktop Entry]\nType=Application\nName=x\n");
  WriteFileBytes(tmp.filePath("other.desktop"), "[Other]\nType=Application\nExec=/bin/true\n");
  for (const char* name : {"link.desktop", "noexec.desktop", "other.desktop"}) {
    link = ReadLink(tmp.filePath(name), result);
    EXPECT_EQ(result, HResultFromWin32(ERROR_INVALID_DATA)) << name;
    EXPECT_LT(result, 0);
    EXPECT_EQ(link.Target, "");
  }
  // An empty target is an error, and so is a folder that does not exist: links do not create their
  // parent folders.
  EXPECT_LT(CreateShellLink(tmp.filePath("empty.desktop"), "", "", "", "", "", 0, false), 0);
  EXPECT_LT(MakeShellLink(tmp.filePath("no/folder/x.desktop"), "/bin/true", "", "", "", false), 0);
}

} // namespace
} // namespace sv

namespace sv {
namespace {

// Creates the parent folders first, so tests can name nested files directly.
void WriteFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  test::WriteFileBytes(path, data);
}

// gtest builds a new fixture object for each test, so every test gets its own empty directory,
// which is removed with the object.
class FileOps : public ::testing::Test {
 protected:
  QString P(const QString& name) const { return FDir.filePath(name); }
  QTemporaryDir FDir;
};

TEST_F(FileOps, CopyReplacesOnlyWhenConfirmationIsWaived) {
  WriteFile(P("src/a.txt"), "new");
  {
    // The time can be set only through an open file. The inner block closes it again before the
    // copying starts.
    QFile source(P("src/a.txt"));
    ASSERT_TRUE(source.open(QIODevice::ReadWrite));
    // A date far in the past separates a preserved time from one that the copy was stamped with
    // when it was made.
    ASSERT_TRUE(source.setFileTime(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC),
                                   QFile::FileModificationTime));
  }
  // Waiving the confirmation does not extend to creating folders here: the missing "dst" is still
  // an error.
  ASSERT_EQ(ShellCopyItem(0, P("src/a.txt"), P("dst/b.txt"), true), HResultFromWin32(ERROR_PATH_NOT_FOUND));
  QDir().mkpath(P("dst"));
  ASSERT_EQ(ShellCopyItem(0, P("src/a.txt"), P("dst/b.txt"), false), 0);
  EXPECT_EQ(test::ReadFileBytes(P("dst/b.txt")), "new");
  EXPECT_EQ(QFileInfo(P("dst/b.txt")).lastModified().toUTC(),
            QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC));

  WriteFile(P("dst/b.txt"), "old");
  EXPECT_EQ(ShellCopyItem(0, P("src/a.txt"), P("dst/b.txt"), false), HResultFromWin32(ERROR_FILE_EXISTS));
  EXPECT_EQ(test::ReadFileBytes(P("dst/b.txt")), "old");
  EXPECT_EQ(ShellCopyItem(0, P("src/a.txt"), P("dst/b.txt"), true), 0);
  EXPECT_EQ(test::ReadFileBytes(P("dst/b.txt")), "new");
  // Copying a file onto itself must fail before the destination is opened for writing, or the
  // content would be lost; the next check confirms it is intact.
  EXPECT_EQ(ShellCopyItem(0, P("src/a.txt"), P("src/a.txt"), true),
            HResultFromWin32(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(test::ReadFileBytes(P("src/a.txt")), "new");
  // Lists hidden entries too, so a temporary file left behind by any of the copies above would be
  // found.
  EXPECT_EQ(QDir(P("dst")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"b.txt"});
  EXPECT_LT(ShellCopyItem(0, P("src/none"), P("dst/c"), true), 0);

  // The older operation makes missing folders only when that question is waived too.
  EXPECT_EQ(ShellCopyLegacy(0, P("src/a.txt"), P("deep/er/c.txt"), "", false), ERROR_PATH_NOT_FOUND);
  // The older calls hand back plain Win32 codes, as the line above shows, where ShellCopyItem
  // wraps the same code in an HRESULT.
  EXPECT_EQ(ShellCopyLegacy(0, P("src/a.txt"), P("deep/er/c.txt"), "Copying", true), 0);
  EXPECT_EQ(test::ReadFileBytes(P("deep/er/c.txt")), "new");
  EXPECT_EQ(ShellFileOpLegacy(0, P("src/a.txt"), P("deep"), "", FO_COPY, FOF_NOCONFIRMATION), 0);
  EXPECT_EQ(test::ReadFileBytes(P("deep/a.txt")), "new"); // into the folder, under its own name
}

TEST_F(FileOps, FolderTreesCopyAndMergeOnMove) {
  WriteFile(P("mail/Inbox"), "inbox");
  WriteFile(P("mail/.hidden/prefs.js"), "prefs");
  // The link text is relative, so a link copied as a link resolves to the Inbox beside it in
  // "copy". If the copy had followed it, there would be a plain file instead.
  ASSERT_TRUE(QFile::link("Inbox", P("mail/link")));
  ASSERT_EQ(ShellCopyItem(0, P("mail"), P("copy"), false), 0);
  EXPECT_EQ(test::ReadFileBytes(P("copy/.hidden/prefs.js")), "prefs");
  EXPECT_EQ(QFileInfo(P("copy/link")).symLinkTarget(), P("copy/Inbox"));
  // A link copied onto an existing entry takes its place by a rename; nothing else is left beside it.
  ASSERT_TRUE(QFile::remove(P("copy/link")));
  WriteFile(P("copy/link"), "a file where the link was");
  ASSERT_EQ(ShellCopyItem(0, P("mail"), P("copy"), true), 0);
  EXPECT_EQ(QFileInfo(P("copy/link")).symLinkTarget(), P("copy/Inbox"));
  EXPECT_EQ(QDir(P("copy")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            (QStringList{".hidden", "Inbox", "link"}));
  EXPECT_EQ(ShellCopyItem(0, P("mail"), P("mail/inside"), true), HResultFromWin32(ERROR_INVALID_PARAMETER));
  // Inside itself through a link as well: no copy starts that would nest ever deeper into the source.
  ASSERT_TRUE(QFile::link(P("mail"), P("mail-link")));
  EXPECT_EQ(ShellCopyItem(0, P("mail"), P("mail-link/inside"), true),
            HResultFromWin32(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(ShellMoveItem(0, P("mail-link"), P("mail/moved"), true), 0); // a link is moved as the link
  EXPECT_TRUE(QFileInfo(P("mail/moved")).isSymLink());
  // The refused copies must not leave even an empty folder behind.
  EXPECT_FALSE(QFileInfo::exists(P("mail/inside")));
  // This link points at the folder that contains it; it goes away so that the moves below start
  // from the original tree.
  ASSERT_TRUE(QFile::remove(P("mail/moved")));

  QDir().mkpath(P("moved"));
  WriteFile(P("moved/keep.txt"), "keep");
  // An existing destination folder needs the waiver, and the refusal must come before anything has
  // left the source.
  EXPECT_EQ(ShellMoveItem(0, P("mail"), P("moved"), false), HResultFromWin32(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(QFileInfo::exists(P("mail/Inbox")));
  // Merging adds the source entries to the folder and keeps what only the destination had, here
  // keep.txt. The source disappears once its content has arrived.
  ASSERT_EQ(ShellMoveItem(0, P("mail"), P("moved"), true), 0);
  EXPECT_FALSE(QFileInfo::exists(P("mail")));
  EXPECT_EQ(test::ReadFileBytes(P("moved/Inbox")), "inbox");
  EXPECT_EQ(test::ReadFileBytes(P("moved/.hidden/prefs.js")), "prefs");
  EXPECT_EQ(test::ReadFileBytes(P("moved/keep.txt")), "keep");
  EXPECT_EQ(ShellMoveLegacy(0, P("copy"), P("renamed"), "", false), 0);
  EXPECT_TRUE(QFileInfo(P("renamed/link")).isSymLink());
}

// A rename cannot cross file systems, so the move has to copy the tree and then remove the source.
// /dev/shm is a memory file system on Linux, normally separate from the temporary directory. Both
// directions are tried, first a folder and then a single file.
TEST_F(FileOps, MoveToAnotherFileSystemCopiesThenDeletes) {
  QTemporaryDir other(QStringLiteral("/dev/shm/sv-move-test-XXXXXX"));
  if (!other.isValid()) GTEST_SKIP() << "no /dev/shm";
  WriteFile(P("tree/a/b.txt"), "b");
  WriteFile(P("tree/c.txt"), "c");
  ASSERT_EQ(ShellMoveItem(0, P("tree"), other.filePath("tree"), true), 0);
  EXPECT_FALSE(QFileInfo::exists(P("tree")));
  EXPECT_EQ(test::ReadFileBytes(other.filePath("tree/a/b.txt")), "b");
  ASSERT_EQ(ShellMoveItem(0, other.filePath("tree/c.txt"), P("c.txt"), false), 0);
  EXPECT_EQ(test::ReadFileBytes(P("c.txt")), "c");
}

TEST_F(FileOps, DeleteGoesToTheTrashOrNeedsConfirmationWaived) {
  const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
  // Redirects the trash into the fixture's directory so that the test does not touch the user's
  // own trash.
  qputenv("XDG_DATA_HOME", QFile::encodeName(P("data")));
  WriteFile(P("folder/x.txt"), "x");
  // Moving to the trash needs no waiver, since it can be undone. The trailing slash must not hide
  // the name: the entry still has to be called "folder".
  EXPECT_EQ(ShellDeleteItem(0, P("folder") + "/", true, false), 0);
  EXPECT_FALSE(QFileInfo::exists(P("folder")));
  EXPECT_EQ(test::ReadFileBytes(P("data/Trash/files/folder/x.txt")), "x");
  EXPECT_TRUE(QFileInfo::exists(P("data/Trash/info/folder.trashinfo")));
  // A null array means the variable was not set at all, which differs from set but empty; each
  // state is restored as it was.
  if (oldDataHome.isNull())
    qunsetenv("XDG_DATA_HOME");
  else
    qputenv("XDG_DATA_HOME", oldDataHome);

  WriteFile(P("folder/x.txt"), "x");
  // A permanent deletion without the waiver counts as cancelled and must leave the content alone.
  EXPECT_EQ(ShellDeleteItem(0, P("folder"), false, false), HResultFromWin32(ERROR_CANCELLED));
  EXPECT_TRUE(QFileInfo::exists(P("folder/x.txt")));
  EXPECT_EQ(ShellDeleteItem(0, P("folder"), false, true), 0);
  EXPECT_FALSE(QFileInfo::exists(P("folder")));
  WriteFile(P("again/y.txt"), "y");
  EXPECT_EQ(ShellDeleteLegacy(0, P("again"), "", false, false), 0); // its base flags waive the question
  EXPECT_FALSE(QFileInfo::exists(P("again")));
  EXPECT_EQ(ShellDeleteLegacy(0, P("again"), "", false, true), ERROR_FILE_NOT_FOUND);
  // The file system root and the empty path are refused even with the confirmation waived.
  EXPECT_EQ(ShellDeleteLegacy(0, "/", "", false, true), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(ShellDeleteItem(0, "", false, true), HResultFromWin32(ERROR_INVALID_PARAMETER));
}

TEST_F(FileOps, DeleteRemovesOnlyTheItemThePathNames) {
  WriteFile(P("keep/a.txt"), "a");
  WriteFile(P("outer/kept.txt"), "kept");
  WriteFile(P("outer/elsewhere/b.txt"), "b");
  ASSERT_TRUE(QFile::link(P("outer/elsewhere"), P("keep/link")));
  // The "." and ".." cases depend on the current folder. The old one is remembered and restored
  // right after the loop, because it belongs to the whole process.
  const QString cwd = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(P("keep")));

  // "keep/link/.." is the folder "outer" to the system, "keep" when read as text: neither may go. Nor may
  // "." take the current folder's content with it.
  for (const QString& path :
       {P("keep/link/.."), P("keep/link/../"), P("keep/."), QStringLiteral("."), QStringLiteral("..")})
    EXPECT_EQ(ShellDeleteItem(0, path, false, true), HResultFromWin32(ERROR_INVALID_PARAMETER))
        << path.toStdString();
  QDir::setCurrent(cwd);
  EXPECT_EQ(test::ReadFileBytes(P("keep/a.txt")), "a");
  EXPECT_EQ(test::ReadFileBytes(P("outer/kept.txt")), "kept");

  // A link to a folder, with or without a trailing delimiter, goes alone; what it points to stays.
  ASSERT_EQ(ShellDeleteItem(0, P("keep/link") + "/", false, true), 0);
  // isSymLink looks at the link itself, whereas exists() would follow it to the folder behind.
  EXPECT_FALSE(QFileInfo(P("keep/link")).isSymLink());
  EXPECT_EQ(test::ReadFileBytes(P("outer/elsewhere/b.txt")), "b");
  ASSERT_TRUE(QFile::link(P("outer/elsewhere"), P("keep/link")));
  ASSERT_EQ(ShellDeleteItem(0, P("keep/link"), false, true), 0);
  EXPECT_EQ(test::ReadFileBytes(P("outer/elsewhere/b.txt")), "b");
  EXPECT_EQ(test::ReadFileBytes(P("keep/a.txt")), "a");
}

} // namespace
} // namespace sv
