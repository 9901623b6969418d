#include "platform/PrivateAccess.h"

#include "platform/WinError.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <utility>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sv {
namespace {

using test::FileMode;

TEST(PrivateAccess, FoldersMadeForTheOwnerOnlyWhateverTheUmask) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const unsigned mask : {022u, 0u, 0277u}) {
    SCOPED_TRACE(mask);
    test::ScopedUmask umask(mask);
    const QString top = dir.path() + QStringLiteral("/m%1").arg(mask);
    ASSERT_EQ(CreatePrivateFolder(top + "/a/b"), ERROR_SUCCESS);
    EXPECT_EQ(FileMode(top), 0700);
    EXPECT_EQ(FileMode(top + "/a"), 0700);
    EXPECT_EQ(FileMode(top + "/a/b"), 0700);
    EXPECT_EQ(CheckPrivateFolder(top + "/a/b"), ERROR_SUCCESS);
  }
  // A folder that exists keeps its mode: it may be one the user shares on purpose.
  ASSERT_TRUE(QDir().mkpath(dir.path() + "/shared"));
  ASSERT_EQ(::chmod(QFile::encodeName(dir.path() + "/shared").constData(), 0755), 0);
  EXPECT_EQ(CreatePrivateFolder(dir.path() + "/shared"), ERROR_SUCCESS);
  EXPECT_EQ(FileMode(dir.path() + "/shared"), 0755);
  // A file in the way is a failure, never taken for the folder.
  test::WriteFileBytes(dir.path() + "/file", "x");
  EXPECT_NE(CreatePrivateFolder(dir.path() + "/file/sub"), ERROR_SUCCESS);
  EXPECT_NE(CreatePrivateFolder(dir.path() + "/file"), ERROR_SUCCESS);
}

// A write follows a link only where no other user can have put it: the user's own link in a folder that no
// one else may change, and so every link on the way.
TEST(PrivateAccess, AWriteFollowsOnlyLinksNoOtherUserCanHavePlanted) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString own = dir.path() + "/own";       // the user's folder
  const QString shared = dir.path() + "/shared"; // one every user may write, as /tmp
  const QString open = dir.path() + "/open";     // one every user may write, without the sticky bit
  for (const auto& [folder, mode] : {std::pair{own, 0700u}, {shared, 01777u}, {open, 0777u}}) {
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode), 0);
  }
  const QString precious = own + "/precious";
  test::WriteFileBytes(precious, "mine");
  ASSERT_TRUE(QFile::link(precious, own + "/to-precious"));
  ASSERT_TRUE(QFile::link(precious, shared + "/planted"));
  ASSERT_TRUE(QFile::link(precious, open + "/planted"));
  ASSERT_TRUE(QFile::link(shared + "/planted", own + "/via-shared")); // own link on to a planted one
  ASSERT_TRUE(QFile::link("relative-loop", own + "/relative-loop"));
  ASSERT_TRUE(QFile::link("precious", own + "/relative"));
  // Where the tests run as root, the planted links belong to a real other user, as they would.
  if (const int other = test::OtherUserId(); other >= 0) {
    for (const QString& link : {shared + "/planted", open + "/planted"})
      ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), uid_t(other), gid_t(-1)), 0);
  }
  const struct {
    QString path;
    int code;
    QString target;
  } cases[] = {
      {own + "/plain", ERROR_SUCCESS, own + "/plain"}, // no file yet
      {precious, ERROR_SUCCESS, precious},
      {shared + "/new", ERROR_SUCCESS, shared + "/new"},
      {own + "/to-precious", ERROR_SUCCESS, precious},
      {own + "/relative", ERROR_SUCCESS, own + "/precious"},
      {shared + "/planted", ERROR_ACCESS_DENIED, {}},
      {open + "/planted", ERROR_ACCESS_DENIED, {}},
      {own + "/via-shared", ERROR_ACCESS_DENIED, {}},
      {own + "/relative-loop", ERROR_CANT_RESOLVE_FILENAME, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    QString target = "stale";
    EXPECT_EQ(OwnWriteTarget(c.path, target), c.code);
    EXPECT_EQ(target, c.target);
  }
  EXPECT_EQ(test::ReadFileBytes(precious), "mine");
}

TEST(PrivateAccess, APrivateFolderIsTheUsersOwnClosedAndNoLink) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.path() + "/f";
  ASSERT_TRUE(QDir().mkdir(path));
  const struct {
    unsigned mode;
    int result;
  } cases[] = {{0700, ERROR_SUCCESS},       {0500, ERROR_SUCCESS},       {0710, ERROR_ACCESS_DENIED},
               {0701, ERROR_ACCESS_DENIED}, {0755, ERROR_ACCESS_DENIED}, {0777, ERROR_ACCESS_DENIED}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
    EXPECT_EQ(CheckPrivateFolder(path), c.result);
  }
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0700), 0);
  ASSERT_TRUE(QFile::link(path, dir.path() + "/link"));
  EXPECT_EQ(CheckPrivateFolder(dir.path() + "/link"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(CheckPrivateFolder(dir.path() + "/missing"), ERROR_PATH_NOT_FOUND);
  test::WriteFileBytes(dir.path() + "/file", "x");
  EXPECT_EQ(CheckPrivateFolder(dir.path() + "/file"), ERROR_ACCESS_DENIED);

  const int other = test::OtherUserId();
  if (other < 0) GTEST_SKIP() << "another user's folder needs root";
  ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid_t(other), gid_t(-1)), 0);
  EXPECT_EQ(CheckPrivateFolder(path), ERROR_ACCESS_DENIED);
}

// A folder or file is only as safe as every folder on its way: each must belong to root or the user and be
// closed to others' writes, or be sticky (as /tmp) with the entry on the way the user's own. Where the tests
// run as root, "other" things belong to a real other user; elsewhere those cases are left out.
class TrustedPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    T = Dir.path();
    Other = test::OtherUserId();
  }
  void MakeDir(const QString& rel, unsigned mode, bool others = false) {
    ASSERT_TRUE(QDir().mkpath(T + rel));
    ASSERT_EQ(::chmod(QFile::encodeName(T + rel).constData(), mode), 0);
    if (others) {
      ASSERT_EQ(::lchown(QFile::encodeName(T + rel).constData(), uid_t(Other), gid_t(-1)), 0);
    }
  }
  void MakeLink(const QString& target, const QString& rel, bool others = false) {
    ASSERT_TRUE(QFile::link(target, T + rel));
    if (others) {
      ASSERT_EQ(::lchown(QFile::encodeName(T + rel).constData(), uid_t(Other), gid_t(-1)), 0);
    }
  }
  void MakeFile(const QString& rel, unsigned mode, bool others = false) {
    test::WriteFileBytes(T + rel, "-----BEGIN CERTIFICATE-----");
    ASSERT_EQ(::chmod(QFile::encodeName(T + rel).constData(), mode), 0);
    if (others) {
      ASSERT_EQ(::lchown(QFile::encodeName(T + rel).constData(), uid_t(Other), gid_t(-1)), 0);
    }
  }
  QTemporaryDir Dir;
  QString T;
  int Other = -1;
};

TEST_F(TrustedPaths, AnExistingFolderIsTakenOnlyWhenNoOtherUserCanChangeItOrItsWay) {
  MakeDir("/own", 0755);
  MakeDir("/own/deep", 0700);
  MakeDir("/open", 0777);
  MakeDir("/open/inner", 0700);
  MakeDir("/sticky", 01777);
  MakeDir("/sticky/mine", 0700);
  MakeLink(T + "/own", "/own-link");
  MakeLink("../own/deep", "/sticky/my-link");
  MakeLink(T + "/open/inner", "/via-open");
  const bool root = Other >= 0;
  if (root) {
    MakeDir("/his", 0755, true);
    MakeDir("/his/mine", 0700); // the user's folder, but in one the other user may empty and refill
    MakeDir("/sticky/his", 0777, true);
    MakeLink(T + "/own", "/sticky/his-link", true);
    MakeLink(T + "/own", "/own/his-link", true); // he cannot have put it into the user's own folder
    // Open to a group's writes: one that others belong to, and the user's own private group (root's here).
    MakeDir("/team", 0775);
    const passwd* other = ::getpwuid(uid_t(Other));
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(::chown(QFile::encodeName(T + "/team").constData(), uid_t(-1), other->pw_gid), 0);
    MakeDir("/private-group", 0775);
  }
  const struct {
    const char* rel;
    int code;            // of the check
    const char* culprit; // where it stops, below the test's folder
    int made;            // of making a new private folder in it
    bool needsRoot;
  } cases[] = {
      {"/own", ERROR_SUCCESS, "", ERROR_SUCCESS, false},
      {"/own/deep", ERROR_SUCCESS, "", ERROR_SUCCESS, false},
      {"/own-link/deep", ERROR_SUCCESS, "", ERROR_SUCCESS, false},
      {"/sticky/mine", ERROR_SUCCESS, "", ERROR_SUCCESS, false},
      {"/sticky/my-link", ERROR_SUCCESS, "", ERROR_SUCCESS, false},
      // A new folder of the user's own in a sticky folder stays the user's, as one in /tmp does.
      {"/sticky", ERROR_ACCESS_DENIED, "/sticky", ERROR_SUCCESS, false},
      {"/open", ERROR_ACCESS_DENIED, "/open", ERROR_ACCESS_DENIED, false},
      {"/open/inner", ERROR_ACCESS_DENIED, "/open", ERROR_ACCESS_DENIED, false},
      {"/via-open", ERROR_ACCESS_DENIED, "/open", ERROR_ACCESS_DENIED, false},
      {"/his", ERROR_ACCESS_DENIED, "/his", ERROR_ACCESS_DENIED, true},
      {"/his/mine", ERROR_ACCESS_DENIED, "/his", ERROR_ACCESS_DENIED, true},
      {"/sticky/his", ERROR_ACCESS_DENIED, "/sticky/his", ERROR_ACCESS_DENIED, true},
      {"/sticky/his-link", ERROR_ACCESS_DENIED, "/sticky/his-link", ERROR_ACCESS_DENIED, true},
      {"/own/his-link/deep", ERROR_SUCCESS, "", ERROR_SUCCESS, true},
      {"/team", ERROR_ACCESS_DENIED, "/team", ERROR_ACCESS_DENIED, true},
      {"/private-group", ERROR_SUCCESS, "", ERROR_SUCCESS, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    if (c.needsRoot && !root) continue;
    SCOPED_TRACE(c.rel);
    QString culprit = "stale";
    EXPECT_EQ(CheckOwnFolder(T + c.rel, culprit), c.code);
    EXPECT_EQ(culprit, *c.culprit ? T + c.culprit : QString());
    // Making one below takes what is there as the check does, and makes nothing below a refused folder.
    const QString made = T + c.rel + "/new" + QString::number(++n);
    culprit = "stale";
    EXPECT_EQ(CreatePrivateFolder(made, &culprit), c.made);
    EXPECT_EQ(QFileInfo::exists(made), c.made == ERROR_SUCCESS);
    EXPECT_EQ(culprit.isEmpty(), c.made == ERROR_SUCCESS);
    if (c.made != ERROR_SUCCESS) {
      const QString text = RefusedFolderText(made, culprit);
      EXPECT_TRUE(text.contains(made) && text.contains(culprit)) << text.toStdString();
    }
  }
}

// The suite's own root certificate counts only where no other user can have put or changed it: neither the
// file nor its folder may be open to others' writes, not even a sticky folder, whoever owns the file.
TEST_F(TrustedPaths, ATrustedFileAndItsFolderAreClosedToOthers) {
  MakeDir("/prog", 0755);
  MakeFile("/prog/root.pem", 0644);
  MakeFile("/prog/open.pem", 0666);
  MakeDir("/shared", 01777);
  MakeFile("/shared/root.pem", 0644);
  MakeDir("/open", 0777);
  MakeFile("/open/root.pem", 0644);
  MakeLink(T + "/shared/root.pem", "/prog/to-shared.pem");
  MakeLink(T + "/prog/root.pem", "/prog/own-link.pem");
  const bool root = Other >= 0;
  if (root) {
    MakeFile("/prog/his.pem", 0644, true);
    MakeDir("/his", 0755, true);
    MakeFile("/his/root.pem", 0644);
  }
  const struct {
    const char* rel;
    int code;
    bool needsRoot;
  } cases[] = {
      {"/prog/root.pem", ERROR_SUCCESS, false},       {"/prog/own-link.pem", ERROR_SUCCESS, false},
      {"/prog/open.pem", ERROR_ACCESS_DENIED, false}, {"/shared/root.pem", ERROR_ACCESS_DENIED, false},
      {"/open/root.pem", ERROR_ACCESS_DENIED, false}, {"/prog/to-shared.pem", ERROR_ACCESS_DENIED, false},
      {"/prog", ERROR_ACCESS_DENIED, false},          {"/prog/missing.pem", ERROR_PATH_NOT_FOUND, false},
      {"/prog/his.pem", ERROR_ACCESS_DENIED, true},   {"/his/root.pem", ERROR_ACCESS_DENIED, true},
  };
  for (const auto& c : cases) {
    if (c.needsRoot && !root) continue;
    SCOPED_TRACE(c.rel);
    QString culprit;
    EXPECT_EQ(CheckTrustedFile(T + c.rel, culprit), c.code);
    EXPECT_EQ(culprit.isEmpty(), c.code == ERROR_SUCCESS);
  }
}

// A user's environment in a temporary folder: home, cache and a runtime folder as a session gives one.
class RuntimeFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    Runtime = Dir.path() + "/run";
    ASSERT_EQ(CreatePrivateFolder(Runtime), ERROR_SUCCESS);
    Env.insert("HOME", Dir.path() + "/home");
    Env.insert("XDG_CACHE_HOME", Dir.path() + "/home/.cache");
    Env.insert("XDG_RUNTIME_DIR", Runtime);
  }
  QString Folder(QString& error) const {
    return UserRuntimeFolder(error, TXdgDirs(Env), Dir.path() + "/system");
  }
  QString Cache() const { return Dir.path() + "/home/.cache/SorvaneBackup6"; }

  QTemporaryDir Dir;
  QString Runtime;
  QProcessEnvironment Env;
};

TEST_F(RuntimeFolder, TheSessionsRuntimeFolderWhenItIsPrivate) {
  QString error;
  EXPECT_EQ(Folder(error), Runtime);
  EXPECT_TRUE(error.isEmpty());
  // Opened to others, it is not used: another user could put a socket there first.
  ASSERT_EQ(::chmod(QFile::encodeName(Runtime).constData(), 0755), 0);
  EXPECT_EQ(Folder(error), Cache());
  EXPECT_EQ(FileMode(Cache()), 0700);
  // Without the variable (cron, su), the session's folder below the system's runtime root is found.
  Env.remove("XDG_RUNTIME_DIR");
  const QString session = Dir.path() + "/system/" + QString::number(::geteuid());
  ASSERT_EQ(CreatePrivateFolder(session), ERROR_SUCCESS);
  EXPECT_EQ(Folder(error), session);
  // A relative value is no folder.
  Env.insert("XDG_RUNTIME_DIR", "run");
  EXPECT_EQ(Folder(error), session);
}

TEST_F(RuntimeFolder, TheSuitesCacheFolderIsMadeOrClosedButNeverTakenWhenItIsNotTheUsers) {
  Env.remove("XDG_RUNTIME_DIR");
  QString error;
  // An own folder of an older version, readable by all, is closed.
  ASSERT_TRUE(QDir().mkpath(Cache()));
  ASSERT_EQ(::chmod(QFile::encodeName(Cache()).constData(), 0755), 0);
  EXPECT_EQ(Folder(error), Cache());
  EXPECT_EQ(FileMode(Cache()), 0700);
  // A link in its place is refused with a reason.
  ASSERT_TRUE(QDir(Cache()).removeRecursively());
  ASSERT_TRUE(QFile::link(Runtime, Cache()));
  EXPECT_TRUE(Folder(error).isEmpty());
  EXPECT_TRUE(error.contains(Cache())) << error.toStdString();

  const int other = test::OtherUserId();
  if (other < 0) GTEST_SKIP() << "another user's folders need root";
  ASSERT_TRUE(QFile::remove(Cache()));
  ASSERT_TRUE(QDir().mkpath(Cache()));
  ASSERT_EQ(::chmod(QFile::encodeName(Cache()).constData(), 0700), 0);
  ASSERT_EQ(::chown(QFile::encodeName(Cache()).constData(), uid_t(other), gid_t(-1)), 0);
  EXPECT_TRUE(Folder(error).isEmpty());
  // Another user's runtime folder (su keeps the variable of the user it came from) is not taken either.
  Env.insert("XDG_RUNTIME_DIR", Runtime);
  ASSERT_EQ(::chown(QFile::encodeName(Runtime).constData(), uid_t(other), gid_t(-1)), 0);
  EXPECT_TRUE(Folder(error).isEmpty());
}

TEST(PrivateAccess, OneHolderOfALockAtATime) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  test::ScopedUmask umask(022);
  const QString name = dir.path() + "/x.lock";
  TExclusiveLock first;
  ASSERT_EQ(first.Acquire(name), ERROR_SUCCESS);
  EXPECT_TRUE(first.Held());
  EXPECT_EQ(FileMode(name), 0600);
  TExclusiveLock second;
  EXPECT_EQ(second.Acquire(name), ERROR_LOCK_VIOLATION);
  EXPECT_FALSE(second.Held());
  // The lock moves with its object, and goes with it.
  TExclusiveLock moved = std::move(first);
  EXPECT_FALSE(first.Held());
  EXPECT_EQ(second.Acquire(name), ERROR_LOCK_VIOLATION);
  moved.Release();
  EXPECT_EQ(second.Acquire(name), ERROR_SUCCESS);
  // A link put in place of the lock file is not followed.
  ASSERT_TRUE(QFile::link(dir.path() + "/elsewhere", dir.path() + "/l.lock"));
  TExclusiveLock linked;
  EXPECT_NE(linked.Acquire(dir.path() + "/l.lock"), ERROR_SUCCESS);
  EXPECT_FALSE(QFile::exists(dir.path() + "/elsewhere"));
}

} // namespace
} // namespace sv
