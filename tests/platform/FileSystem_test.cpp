#include "platform/FileSystem.h"

#include "platform/FileNameCodec.h"
#include "platform/FileSecurity.h"
#include "platform/WinError.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sv {
namespace {

// The mode bits of the file with these very bytes as its name, -1 when there is none; never through a link.
int RawMode(const QByteArray& name) {
  struct stat st {};
  if (::lstat(name.constData(), &st) != 0) return -1;
  return S_ISDIR(st.st_mode) ? int(st.st_mode & 07777) : -2;
}

// The names a folder holds, as bytes, sorted.
QList<QByteArray> RawNames(const QByteArray& folder) {
  QList<QByteArray> names;
  DIR* dir = ::opendir(folder.constData());
  EXPECT_NE(dir, nullptr) << folder.toStdString();
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const QByteArray name(entry->d_name);
    if (name != "." && name != "..") names.append(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ForceDirectories, NamesThatAreNoUtf8KeepTheirBytesAtEveryLevel) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray top = QFile::encodeName(dir.path());
  // A lone 0xFF byte in a folder above and in the last folder; Qt's own encoding would turn both into
  // other bytes, so the backup would go to a folder of another name.
  const QString path = DecodeFileName(top + "/caf\xff/Mail \xff\xfe");
  ASSERT_TRUE(HoldsInvalidUtf8(path));
  test::ScopedUmask umask(022);
  ASSERT_EQ(os::ForceDirectories(path), ERROR_SUCCESS);
  EXPECT_EQ(RawNames(top), QList<QByteArray>{"caf\xff"});
  EXPECT_EQ(RawNames(top + "/caf\xff"), QList<QByteArray>{"Mail \xff\xfe"});
  EXPECT_EQ(RawMode(top + "/caf\xff/Mail \xff\xfe"), 0755);
  // Made again: nothing changes, and it is no failure.
  EXPECT_EQ(os::ForceDirectories(path), ERROR_SUCCESS);
  EXPECT_EQ(RawNames(top + "/caf\xff"), QList<QByteArray>{"Mail \xff\xfe"});
}

TEST(ForceDirectories, ModesOfTheFoldersItMakes) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray top = QFile::encodeName(dir.path());
  test::ScopedUmask umask(027);
  ASSERT_EQ(os::ForceDirectories(dir.path() + "/plain/a"), ERROR_SUCCESS);
  EXPECT_EQ(RawMode(top + "/plain"), 0750);
  EXPECT_EQ(RawMode(top + "/plain/a"), 0750);
  ASSERT_EQ(os::ForceDirectories(dir.path() + "/less/a", 0700), ERROR_SUCCESS);
  EXPECT_EQ(RawMode(top + "/less/a"), 0700);
  {
    test::ScopedUmask open(0);
    ASSERT_EQ(os::ForceDirectories(dir.path() + "/exact/a", 0700, os::TNewFolderMode::Exact), ERROR_SUCCESS);
  }
  EXPECT_EQ(RawMode(top + "/exact"), 0700);
  EXPECT_EQ(RawMode(top + "/exact/a"), 0700);
  // A folder that is there keeps its mode.
  ASSERT_EQ(::chmod((top + "/plain").constData(), 0755), 0);
  ASSERT_EQ(os::ForceDirectories(dir.path() + "/plain/b", 0700, os::TNewFolderMode::Exact), ERROR_SUCCESS);
  EXPECT_EQ(RawMode(top + "/plain"), 0755);
  EXPECT_EQ(RawMode(top + "/plain/b"), 0700);
}

TEST(ForceDirectories, WhatStandsInTheWayIsAnError) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray top = QFile::encodeName(dir.path());
  const QString file = DecodeFileName(top + "/f\xff");
  test::WriteFileBytes(QString::fromUtf8(top) + "/plain", "x");
  {
    int fd = -1;
    ASSERT_EQ(os::OpenFile(file, 0xFF00, 0600, fd), ERROR_SUCCESS);
    os::CloseFile(fd);
  }
  ASSERT_TRUE(QDir().mkdir(dir.path() + "/closed"));
  ASSERT_EQ(::chmod((top + "/closed").constData(), 0500), 0);

  struct Case {
    const char* what;
    QString path;
    int code;
  };
  const Case cases[] = {
      {"a file of the name", file, ERROR_ALREADY_EXISTS},
      {"a file above", file + "/sub/deeper", ERROR_PATH_NOT_FOUND},
      {"a plain file above", dir.path() + "/plain/sub", ERROR_PATH_NOT_FOUND},
      {"no name", QString(), ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(os::ForceDirectories(c.path), c.code);
  }
  // The file is left as it was, and nothing was made beside it.
  EXPECT_EQ(RawMode(top + "/f\xff"), -2);
  EXPECT_EQ(RawNames(top).size(), 3);
  if (::geteuid() != 0) {
    EXPECT_EQ(os::ForceDirectories(dir.path() + "/closed/sub"), ERROR_ACCESS_DENIED);
  }
  ::chmod((top + "/closed").constData(), 0700);
}

// The walk up to what exists looks at each path as its bytes: a name that is no valid UTF-8 is the folder or
// file it names, not a missing one (Qt's own encoding would give other bytes).
TEST(NearestExistingPath, StopsAtWhatIsThereJudgingNamesByTheirBytes) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray top = QFile::encodeName(dir.path());
  ASSERT_EQ(::mkdir((top + "/caf\xff").constData(), 0755), 0);
  ASSERT_EQ(::mkdir((top + "/closed\xff").constData(), 0500), 0);
  test::WriteFileBytes(QString::fromUtf8(top) + "/plain", "x");
  const QString file = DecodeFileName(top + "/f\xff");
  {
    int fd = -1;
    ASSERT_EQ(os::OpenFile(file, 0xFF00, 0600, fd), ERROR_SUCCESS);
    os::CloseFile(fd);
  }
  ASSERT_EQ(::symlink((top + "/none").constData(), (top + "/dangling").constData()), 0);
  const QString folder = DecodeFileName(top + "/caf\xff");
  const QString closed = DecodeFileName(top + "/closed\xff");

  const struct {
    const char* what;
    QString path;
    QString nearest;
  } cases[] = {
      {"the folder itself", folder, folder},
      {"missing folders below it", folder + "/new/deeper", folder},
      {"a path to be cleaned", folder + "/./x/../y/", folder},
      {"a file in the way", file + "/sub", file},
      {"a dangling link in the way", dir.path() + "/dangling/sub", dir.path() + "/dangling"},
      {"nothing but the root", DecodeFileName("/sv-missing\xff/sub"), "/"},
      {"a relative path", "caf/sub", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(os::NearestExistingPath(c.path), c.nearest);
  }

  EXPECT_TRUE(os::CanCreateIn(folder));
  EXPECT_FALSE(os::CanCreateIn(file));
  EXPECT_FALSE(os::CanCreateIn(folder + "/missing"));
  if (::geteuid() != 0) { // root writes everywhere
    EXPECT_FALSE(os::CanCreateIn(closed));
  }
  ::chmod((top + "/closed\xff").constData(), 0700);
}

// A copy gives no group and no other user more than the source does. With an access-control list the mode's
// group bits are the list's mask: the owning group's right is its own entry, so a source that denies its
// group (g::---) while a named user may write it (mask rw) gives a copy its group cannot read, new or made
// over an existing file that its group and a named user could read; that user keeps only what the source
// gives him.
TEST(CopyPermissions, TheSourcesOwningGroupIsJudgedByItsAclEntry) {
  if (!test::HaveProgram(QStringLiteral("setfacl"))) GTEST_SKIP() << "setfacl is missing";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const test::ScopedUmask umask(0); // the copy starts open to all, as the files it replaces may be
  const struct {
    const char* acl;    // given to the source, mode 0664 before
    unsigned mode;      // of a new copy
    QString nobodyGets; // what the user nobody, named in the replaced file's list, may do on the copy
  } cases[] = {
      {"u:nobody:rw,g::---", 0604, "---"}, // the mask follows the owning group
      {"u:nobody:r,g::r--,o::---", 0640, "r--"},
      {"g:nogroup:rw,g::---,o::r--", 0604, "---"},
      {"u:nobody:r,m::---,o::---", 0600, "---"}, // the mask takes the group's entry away as well
      {"o::---", 0660, "---"},                   // no extended list: the mode, which gives nobody nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.acl);
    const QString source = dir.path() + "/source", target = dir.path() + "/target",
                  copy = dir.path() + "/copy";
    for (const QString& file : {source, target, copy})
      QFile::remove(file);
    test::WriteFileBytes(source, "secret");
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0664), 0);
    ASSERT_EQ(test::RunCommand("setfacl", {"-m", QString::fromLatin1(c.acl), source}).exitCode, 0);
    EXPECT_EQ(os::NewCopyModeOf(source), c.mode);
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(in, 0);
    EXPECT_EQ(os::NewCopyMode(in), c.mode);
    // Over an existing copy that everyone and nobody by name could read and write.
    test::WriteFileBytes(target, "older");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0666), 0);
    ASSERT_EQ(test::RunCommand("setfacl", {"-m", "u:nobody:rw", target}).exitCode, 0);
    const int out = ::open(QFile::encodeName(copy).constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    ASSERT_GE(out, 0);
    os::CarryOverOwnerAndPermissions(target, out, in);
    struct stat st {};
    ASSERT_EQ(::fstat(out, &st), 0);
    EXPECT_EQ(st.st_mode & 0066 & ~c.mode, 0u) << std::oct << (st.st_mode & 0777);
    ::close(out);
    ::close(in);
    // getfacl tells what the named entry comes to within the mask.
    const QString acl = QString::fromUtf8(test::RunCommand("getfacl", {"-e", "--omit-header", copy}).out);
    const QRegularExpression nobody("^user:nobody:(...)(?:\\s+#effective:(...))?$",
                                    QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = nobody.match(acl);
    ASSERT_TRUE(m.hasMatch()) << acl.toStdString();
    EXPECT_EQ(m.captured(2).isEmpty() ? m.captured(1) : m.captured(2), c.nobodyGets) << acl.toStdString();
  }
}

// A copy takes its group bits from the source, so it takes the source's group too; a copier who may not give
// it that group (not a member, not root) leaves the copy's own group (his) no more than others have on the
// source: a 0640 file of a group he is not in gives him a 0600 copy, not one his own group can read. The
// same holds where the copy replaces a file whose list gives its group more.
TEST(CopyPermissions, TheCopysGroupIsTheSourcesOrGetsNoMoreThanOthers) {
  const int other = test::OtherUserId();
  if (other < 0) GTEST_SKIP() << "needs root and a second user";
  if (!test::HaveProgram(QStringLiteral("setfacl"))) GTEST_SKIP() << "setfacl is missing";
  const passwd* const nobody = ::getpwuid(uid_t(other));
  ASSERT_NE(nobody, nullptr);
  const gid_t theirs = nobody->pw_gid, sourceGroup = 4242; // a group neither copier belongs to
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
  const test::ScopedUmask umask(022);
  const struct {
    const char* what;
    bool asOther;   // copied by the other user, else by root, who may give any group
    mode_t source;  // its mode
    bool replacing; // over an existing file of the copier's, open to its group (g::rw) and one more user
    gid_t group;    // the copy's
    mode_t mode;    // the copy's, as its owning group's entry tells
  } cases[] = {
      {"root gives the source's group", false, 0640, false, sourceGroup, 0640},
      {"root replacing a file", false, 0640, true, sourceGroup, 0640},
      {"a non-member keeps his group out", true, 0640, false, theirs, 0600},
      {"a non-member keeps his group out of a replaced file", true, 0640, true, theirs, 0600},
      {"a non-member's group gets what others get", true, 0644, false, theirs, 0644},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uid_t copier = c.asOther ? uid_t(other) : 0;
    const QString source = dir.path() + QString("/source%1").arg(++n), target = source + ".copy";
    test::WriteFileBytes(source, "secret");
    const QByteArray src = QFile::encodeName(source), dst = QFile::encodeName(target);
    ASSERT_EQ(::chown(src.constData(), copier, sourceGroup), 0);
    ASSERT_EQ(::chmod(src.constData(), c.source), 0);
    if (c.replacing) {
      test::WriteFileBytes(target, "older");
      ASSERT_EQ(::chown(dst.constData(), copier, c.asOther ? theirs : 0), 0);
      ASSERT_EQ(::chmod(dst.constData(), 0660), 0);
      ASSERT_EQ(test::RunCommand("setfacl", {"-m", "u:daemon:r", target}).exitCode, 0);
    }
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The copy as the copier makes it, with only his own group.
      if (c.asOther && (::setgroups(0, nullptr) != 0 || ::setgid(theirs) != 0 || ::setuid(copier) != 0))
        ::_exit(2);
      const int in = ::open(src.constData(), O_RDONLY | O_CLOEXEC);
      QString temp;
      int out = -1;
      if (in < 0 || os::CreateCopyFileBeside(target, temp, out, in) != ERROR_SUCCESS) ::_exit(3);
      if (c.replacing) os::CarryOverOwnerAndPermissions(target, out, in);
      const bool done = ::write(out, "secret", 6) == 6 && ::close(out) == 0 &&
                        ::rename(QFile::encodeName(temp).constData(), dst.constData()) == 0;
      ::_exit(done ? 0 : 4);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    struct stat st {};
    ASSERT_EQ(::stat(dst.constData(), &st), 0);
    EXPECT_EQ(st.st_gid, c.group);
    EXPECT_EQ(st.st_uid, copier);
    EXPECT_EQ(os::AccessModeOf(target), unsigned(c.mode)) << std::oct << (st.st_mode & 0777);
  }
}

} // namespace
} // namespace sv
