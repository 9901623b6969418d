/*
 * Moves real files and folders into a freedesktop-style trash and then reads the result back from
 * disk. In most cases the trash lies inside a temporary data folder, so the expected path of each
 * trashed item and its info file is known in advance. The cases cover name clashes, names near the
 * length limit, refused paths and items on a second file system. Refusals are checked by their
 * Windows error code, some also by the item still being there afterwards.
 */
#include "platform/Trash.h"
#include "platform/WinError.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace sv {
namespace {

using test::ReadFileBytes;

// Creates the parent folders first, so a test can write to a path such as data/Trash/files/x
// before anything else has made that tree.
void WriteFileBytes(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  test::WriteFileBytes(path, data);
}

// A fixed time makes the DeletionDate line of the info file predictable to the second.
const QDateTime DeletedAt(QDate(2024, 3, 1), QTime(10, 20, 30));

// The environment starts empty instead of copying the process's own, so the XDG settings of
// whoever runs the tests cannot leak in. With "data" as data home, the trash is data/Trash.
TXdgDirs DirsWithDataHome(const QString& dataHome) {
  QProcessEnvironment env;
  env.insert("HOME", "/nonexistent-home");
  env.insert("XDG_DATA_HOME", dataHome);
  return TXdgDirs(env);
}

TEST(Trash, FilesAndFoldersMoveIntoTheHomeTrashWithTheirInfo) {
  QTemporaryDir tmp;
  const TXdgDirs dirs = DirsWithDataHome(tmp.filePath("data"));
  const QString trash = tmp.filePath("data/Trash");
  const QString file = tmp.filePath("work/my file é%.txt");
  WriteFileBytes(file, "first");
  ASSERT_EQ(MoveToTrash(file, dirs, DeletedAt), ERROR_SUCCESS);
  EXPECT_FALSE(QFileInfo::exists(file));
  EXPECT_EQ(ReadFileBytes(trash + "/files/my file é%.txt"), "first");
  // The info file holds the path as percent-encoded UTF-8 with its slashes kept: the space becomes
  // %20, é its two bytes %C3%A9, and the percent sign itself %25.
  const QByteArray expectedPath =
      QFile::encodeName(tmp.filePath("work/")).replace(" ", "%20") + "my%20file%20%C3%A9%25.txt";
  EXPECT_EQ(ReadFileBytes(trash + "/info/my file é%.txt.trashinfo"),
            "[Trash Info]\nPath=" + expectedPath + "\nDeletionDate=2024-03-01T10:20:30\n");
  // The trash may hold private files, so neither group nor others may read it.
  EXPECT_EQ(QFileInfo(trash).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

  // The same name again takes a free one; a folder moves as a whole.
  WriteFileBytes(file, "second");
  ASSERT_EQ(MoveToTrash(file, dirs, DeletedAt), ERROR_SUCCESS);
  // The number goes after the whole name, extension included, and the info file carries the same
  // number, which keeps the pair matched.
  EXPECT_EQ(ReadFileBytes(trash + "/files/my file é%.txt.2"), "second");
  EXPECT_TRUE(QFileInfo::exists(trash + "/info/my file é%.txt.2.trashinfo"));
  WriteFileBytes(tmp.filePath("work/sub/inner.txt"), "inner");
  // The trailing slash must not yield an empty name: the folder still arrives as "sub".
  ASSERT_EQ(MoveToTrash(tmp.filePath("work/sub/"), dirs, DeletedAt), ERROR_SUCCESS);
  EXPECT_EQ(ReadFileBytes(trash + "/files/sub/inner.txt"), "inner");

  // The info file is what file managers read: check it with an independent reader.
  if (test::HaveProgram("python3")) {
    // Interpolation is off because configparser would otherwise treat the percent signs of the
    // encoded path as its own syntax and fail.
    const auto check =
        test::RunCommand("python3", {"-c",
                                     "import configparser,sys,urllib.parse\n"
                                     "c=configparser.ConfigParser(interpolation=None)\n"
                                     "c.read(sys.argv[1],encoding='utf-8')\n"
                                     "print(urllib.parse.unquote(c['Trash Info']['Path']),end='')",
                                     trash + "/info/my file é%.txt.trashinfo"});
    EXPECT_EQ(check.exitCode, 0) << check.err.constData();
    EXPECT_EQ(QString::fromUtf8(check.out), file);
  }
}

// A name that is as long as the file system allows leaves no room for ".trashinfo": its name in the trash is
// shortened (never inside a character), while the info file keeps the whole original path for restoring.
TEST(Trash, ItemsWithTheLongestNamesAreTrashedUnderAShorterName) {
  QTemporaryDir tmp;
  const TXdgDirs dirs = DirsWithDataHome(tmp.filePath("data"));
  const QString trash = tmp.filePath("data/Trash");
  // The name alone fits the usual 255-byte limit, but 250 bytes plus the 10 of ".trashinfo" make
  // 260, so the info file could not be created under the full name.
  const QString name = QString(120, QChar(u'\u00e9')) + "-12345.txt"; // 240 + 10 bytes
  ASSERT_EQ(QFile::encodeName(name).size(), 250);
  const QString file = tmp.filePath("work/" + name);
  // Both rounds use the same path, so the second shortened name must also avoid the first.
  for (const QByteArray content : {"first", "second"}) {
    WriteFileBytes(file, content);
    ASSERT_EQ(MoveToTrash(file, dirs, DeletedAt), ERROR_SUCCESS) << content.constData();
    EXPECT_FALSE(QFileInfo::exists(file));
  }
  const QStringList infos = QDir(trash + "/info").entryList(QDir::Files, QDir::Name);
  ASSERT_EQ(infos.size(), 2);
  for (const QString& info : infos) {
    EXPECT_LE(QFile::encodeName(info).size(), 255);
    // At most 245 bytes remain beside the suffix; 100 é take 200 of them, so this allows for a
    // counter but not for cutting away most of the name.
    EXPECT_TRUE(info.startsWith(QString(100, QChar(u'\u00e9')))) << info.toStdString();
    // Half of a two-byte é is not valid UTF-8 and would decode to the replacement character.
    EXPECT_FALSE(info.contains(QChar::ReplacementCharacter));
    QString trashed = info;
    trashed.chop(QStringLiteral(".trashinfo").size());
    EXPECT_TRUE(QFileInfo::exists(trash + "/files/" + trashed)) << trashed.toStdString();
    EXPECT_TRUE(ReadFileBytes(trash + "/info/" + info)
                    .contains("Path=" + QUrl::toPercentEncoding(QFile::encodeName(file), "/")));
  }
}

TEST(Trash, RefusesWhatItCannotTakeAndLeavesItInPlace) {
  QTemporaryDir tmp;
  const TXdgDirs dirs = DirsWithDataHome(tmp.filePath("data"));
  // Only the last part is missing here, while in the next call its folder is missing too, which
  // gives a different code.
  EXPECT_EQ(MoveToTrash(tmp.filePath("missing"), dirs, DeletedAt), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(MoveToTrash(tmp.filePath("no/such/file"), dirs, DeletedAt), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(MoveToTrash("", dirs, DeletedAt), ERROR_INVALID_PARAMETER);
  WriteFileBytes(tmp.filePath("data/Trash/files/x"), "x");
  EXPECT_EQ(MoveToTrash(tmp.filePath("data/Trash/files/x"), dirs, DeletedAt), ERROR_ACCESS_DENIED);
  // This folder contains the trash, so moving it there would put it inside itself.
  EXPECT_EQ(MoveToTrash(tmp.filePath("data"), dirs, DeletedAt), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(QFileInfo::exists(tmp.filePath("data/Trash/files/x")));

  // A path ending in "." or ".." names a folder through itself or one below it; read as text, "work/link/.."
  // would be "work", which holds the link but is not what the system finds there.
  WriteFileBytes(tmp.filePath("work/a.txt"), "a");
  WriteFileBytes(tmp.filePath("elsewhere/inner/b.txt"), "b");
  // The system follows the link first, so "work/link/.." is "elsewhere", not "work".
  ASSERT_TRUE(QFile::link(tmp.filePath("elsewhere/inner"), tmp.filePath("work/link")));
  for (const QString& path :
       {tmp.filePath("work/link/.."), tmp.filePath("work/link/../"), tmp.filePath("work/.")})
    EXPECT_EQ(MoveToTrash(path, dirs, DeletedAt), ERROR_INVALID_PARAMETER) << path.toStdString();
  EXPECT_EQ(ReadFileBytes(tmp.filePath("work/a.txt")), "a");
  EXPECT_EQ(ReadFileBytes(tmp.filePath("elsewhere/inner/b.txt")), "b");
}

TEST(Trash, AnotherFileSystemUsesTheTrashAtItsTop) {
  // /dev/shm is a file system of its own on most machines; it stands for a USB stick here.
  struct stat shm, home;
  QTemporaryDir tmp;
  // With equal device numbers both folders share one file system, and the move would go to the
  // home trash instead.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(QFile::encodeName(tmp.path()).constData(), &home) != 0 ||
      shm.st_dev == home.st_dev || ::access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no writable second file system";
  QTemporaryDir stick(QStringLiteral("/dev/shm/sv-trash-test-XXXXXX"));
  ASSERT_TRUE(stick.isValid());
  const QString topTrash = "/dev/shm/.Trash-" + QString::number(::getuid());
  // Noted before the move, so that the cleanup removes the whole trash only if this test brought
  // it into being.
  const bool trashExisted = QFileInfo::exists(topTrash);
  const QString file = stick.filePath("photo.jpg");
  WriteFileBytes(file, "jpeg");

  EXPECT_EQ(MoveToTrash(file, DirsWithDataHome(tmp.filePath("data")), DeletedAt), ERROR_SUCCESS);
  EXPECT_FALSE(QFileInfo::exists(tmp.filePath("data/Trash")));
  const QString name = QFileInfo(stick.path()).fileName() + "/photo.jpg";
  EXPECT_FALSE(QFileInfo::exists(file));
  const QString trashedName = "photo.jpg";
  const QByteArray info = ReadFileBytes(topTrash + "/info/" + trashedName + ".trashinfo");
  EXPECT_TRUE(info.contains("\nPath=" + QFile::encodeName(name) + "\n"))
      << info.constData(); // relative to the top
  EXPECT_EQ(ReadFileBytes(topTrash + "/files/" + trashedName), "jpeg");
  // The trash lies beside the temporary folder, not in it, so its automatic removal would leave
  // these two files behind.
  QFile::remove(topTrash + "/files/" + trashedName);
  QFile::remove(topTrash + "/info/" + trashedName + ".trashinfo");
  if (!trashExisted) QDir(topTrash).removeRecursively();
}

} // namespace
} // namespace sv
