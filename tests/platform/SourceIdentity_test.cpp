/*
 * Checks that TSourceIdentity notices when a source is altered, replaced or deleted between being
 * noted and being checked. Take notes an open descriptor, with or without a path, while TakeByName
 * notes a path before the open; Check then compares a descriptor, and optionally the count of
 * bytes read, with what was noted.
 */
#include "platform/SourceIdentity.h"

#include "platform/WinError.h"
#include "tests/support/SourceChanges.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace sv {
namespace {

using test::PutSource;

TEST(SourceIdentity, EveryKindOfChangeAfterTheOpenIsSeen) {
  QTemporaryDir dir;
  const QString path = dir.filePath("source");
  // Each case starts from a fresh file and makes its change while the descriptor is still open. A
  // failed ASSERT leaves only this lambda, so the later cases still run.
  const auto check = [&](const char* what, const std::function<void()>& change, int expected) {
    PutSource(path, QByteArray(10000, 'a'));
    const int fd = ::open(QFile::encodeName(path), O_RDONLY);
    ASSERT_GE(fd, 0);
    TSourceIdentity identity;
    ASSERT_EQ(identity.Take(fd, path), ERROR_SUCCESS);
    EXPECT_EQ(identity.Size(), 10000);
    change();
    EXPECT_EQ(identity.Check(fd), expected) << what;
    ::close(fd);
  };
  check(
      "nothing", [] {}, ERROR_SUCCESS);
  check(
      "only read again", [&] { test::ReadFileBytes(path); }, ERROR_SUCCESS);
  for (const test::SourceChange change : test::AllSourceChanges())
    check(
        test::SourceChangeName(change), [&] { test::ApplySourceChange(change, path, 10000); },
        ERROR_SOURCE_CHANGED);
  // The open descriptor outlives the name, so the noted path matters here: the unnamed identity in
  // the next test passes after the same deletion.
  check(
      "deleted", [&] { QFile::remove(path); }, ERROR_SOURCE_CHANGED);
}

TEST(SourceIdentity, ASecondOpenAndTheBytesReadAreChecked) {
  QTemporaryDir dir;
  const QString path = dir.filePath("source");
  PutSource(path, QByteArray(100, 'x'));
  TSourceIdentity identity;
  ASSERT_EQ(identity.TakeByName(path), ERROR_SUCCESS);
  // Unix seconds are moved to the 1601 epoch and counted in 100 ns units: 13244473600 s gives
  // 132444736000000000.
  EXPECT_EQ(identity.LastWriteTime(), (1600000000LL + 11644473600LL) * 10000000LL);
  int fd = ::open(QFile::encodeName(path), O_RDONLY);
  EXPECT_EQ(identity.Check(fd, 100), ERROR_SUCCESS);
  EXPECT_EQ(identity.Check(fd, 99), ERROR_SOURCE_CHANGED); // a read that missed bytes
  ::close(fd);
  // The same name, but another file opened the second time.
  PutSource(path + ".new", QByteArray(100, 'x'));
  ::rename(QFile::encodeName(path + ".new"), QFile::encodeName(path));
  fd = ::open(QFile::encodeName(path), O_RDONLY);
  // Name, size and bytes all match the noted file, so only its being another file can give it
  // away.
  EXPECT_EQ(identity.Check(fd), ERROR_SOURCE_CHANGED);
  ::close(fd);

  // Without a name only the open file is checked; nothing noted passes; a pipe has no size to compare.
  fd = ::open(QFile::encodeName(path), O_RDONLY);
  TSourceIdentity unnamed;
  EXPECT_EQ(unnamed.Check(fd), ERROR_SUCCESS);
  ASSERT_EQ(unnamed.Take(fd, {}), ERROR_SUCCESS);
  QFile::remove(path);
  EXPECT_EQ(unnamed.Check(fd, 100), ERROR_SUCCESS);
  ::close(fd);
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  TSourceIdentity piped;
  ASSERT_EQ(piped.Take(pipe[0], {}), ERROR_SUCCESS);
  EXPECT_FALSE(piped.RegularFile());
  // Four bytes fit in the pipe's buffer, so the write does not wait for a reader, and their
  // arrival after Take must not count as a change.
  EXPECT_EQ(::write(pipe[1], "data", 4), 4);
  EXPECT_EQ(piped.Check(pipe[0], 0), ERROR_SUCCESS);
  ::close(pipe[0]);
  ::close(pipe[1]);
  EXPECT_EQ(WinErrorText(ERROR_SOURCE_CHANGED), "The source file changed while it was read");
}

} // namespace
} // namespace sv
