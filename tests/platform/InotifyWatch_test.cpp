#include "platform/InotifyWatch.h"

#include "platform/FileNameCodec.h"
#include "platform/WinError.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace sv {
namespace {

bool CreateEmptyFile(const QByteArray& path) {
  const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The kernel's own queue, with a reader that takes nothing until the burst is over: the kernel drops what
// does not fit and says so once. The watch must pass that on as 1022 and rebuild its watches from the disk,
// so that a folder whose creation was among the dropped changes is watched all the same.
TEST(InotifyWatch, AReaderHeldBackBeyondTheKernelQueueGets1022AndWatchesTheTreeAgain) {
  const int limit = InotifyWatch::KernelQueueLimit();
  if (limit > 100000) GTEST_SKIP() << "the kernel queue holds " << limit << " changes; too many to fill here";
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const QString root = temp.filePath(QStringLiteral("tree"));
  ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/a")));

  InotifyWatch watch;
  std::vector<FolderWatchError> openErrors;
  ASSERT_EQ(watch.Open(root, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME, true, openErrors),
            ERROR_SUCCESS);
  ASSERT_TRUE(openErrors.empty());

  const QByteArray base = EncodeFileName(root);
  for (int i = 0; i < limit + 100; ++i)
    ASSERT_TRUE(CreateEmptyFile(base + "/a/f-" + QByteArray::number(i)));
  ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/late/deeper"))); // its creation is dropped

  FolderChangeBatch batch;
  ASSERT_EQ(watch.Read(batch), ERROR_SUCCESS);
  ASSERT_EQ(batch.errors.size(), 1u);
  EXPECT_EQ(batch.errors[0].code, ERROR_NOTIFY_ENUM_DIR);
  EXPECT_EQ(batch.errors[0].text, WinErrorText(ERROR_NOTIFY_ENUM_DIR));
  EXPECT_FALSE(batch.ended);
  EXPECT_LE(batch.changes.size(), std::size_t(limit)); // what the kernel kept; the last 100 files are lost
  EXPECT_EQ(batch.changes.front().name, QStringLiteral("a/f-0"));

  // The folders made while changes were dropped are watched: a change deep inside is seen.
  ASSERT_TRUE(CreateEmptyFile(base + "/late/deeper/x.txt"));
  int waitCode = 0;
  ASSERT_EQ(watch.Wait(5000, waitCode), InotifyWatch::WaitResult::Ready);
  FolderChangeBatch after;
  ASSERT_EQ(watch.Read(after), ERROR_SUCCESS);
  EXPECT_TRUE(after.errors.empty());
  ASSERT_EQ(after.changes.size(), 1u);
  EXPECT_EQ(after.changes[0].action, FILE_ACTION_ADDED);
  EXPECT_EQ(after.changes[0].name, QStringLiteral("late/deeper/x.txt"));
  EXPECT_EQ(watch.WatchCount(), 4u); // the root, a, late and late/deeper
}

// Changes are read some time after they happened, so a folder can have been renamed (or a folder above it)
// before its creation is handled, and its watch cannot be placed under the name it was made with. Once the
// rename is read it is watched under its new name, and what it already holds is reported as added.
TEST(InotifyWatch, AFolderRenamedBeforeItsCreationIsReadIsStillWatched) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const QString root = temp.filePath(QStringLiteral("tree"));
  ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/a")));
  const QByteArray base = EncodeFileName(root);
  InotifyWatch watch;
  std::vector<FolderWatchError> errors;
  ASSERT_EQ(watch.Open(root, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME, true, errors),
            ERROR_SUCCESS);

  const struct {
    const char* made;    // the new folder, with a file in it
    const char* renamed; // what is renamed, and its new name
    const char* to;
    const char* now; // where the new folder is then
  } cases[] = {
      {"n", "n", "k", "k"},     // the new folder itself
      {"a/x", "a", "b", "b/x"}, // the folder above it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.made);
    ASSERT_EQ(::mkdir(base + '/' + c.made, 0755), 0);
    ASSERT_TRUE(CreateEmptyFile(base + '/' + c.made + "/early.txt"));
    ASSERT_EQ(::rename(base + '/' + c.renamed, base + '/' + c.to), 0);
    FolderChangeBatch batch;
    ASSERT_EQ(watch.Read(batch), ERROR_SUCCESS);
    std::vector<std::pair<int, QString>> got;
    for (const FolderChange& change : batch.changes)
      got.emplace_back(change.action, change.name);
    const QString now = QString::fromUtf8(c.now);
    const std::vector<std::pair<int, QString>> expected = {
        {FILE_ACTION_ADDED, QString::fromUtf8(c.made)},
        {FILE_ACTION_RENAMED_OLD_NAME, QString::fromUtf8(c.renamed)},
        {FILE_ACTION_RENAMED_NEW_NAME, QString::fromUtf8(c.to)},
        {FILE_ACTION_ADDED, now + QStringLiteral("/early.txt")},
    };
    EXPECT_EQ(got, expected);

    ASSERT_TRUE(CreateEmptyFile(base + '/' + c.now + "/late.txt"));
    int waitCode = 0;
    ASSERT_EQ(watch.Wait(5000, waitCode), InotifyWatch::WaitResult::Ready);
    FolderChangeBatch after;
    ASSERT_EQ(watch.Read(after), ERROR_SUCCESS);
    ASSERT_EQ(after.changes.size(), 1u);
    EXPECT_EQ(after.changes[0].name, now + QStringLiteral("/late.txt"));
  }
}

// A folder reached through a symbolic link (a home folder on another disk, say) is watched as the folder it
// leads to; links met inside the tree are still not followed.
TEST(InotifyWatch, ARootGivenThroughASymbolicLinkIsWatched) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const QString target = temp.filePath(QStringLiteral("real"));
  const QString link = temp.filePath(QStringLiteral("link"));
  ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/sub")));
  ASSERT_EQ(::symlink(EncodeFileName(target).constData(), EncodeFileName(link).constData()), 0);

  InotifyWatch watch;
  std::vector<FolderWatchError> errors;
  ASSERT_EQ(watch.Open(link, FILE_NOTIFY_CHANGE_FILE_NAME, true, errors), ERROR_SUCCESS);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(watch.WatchCount(), 2u);
  ASSERT_TRUE(CreateEmptyFile(EncodeFileName(link) + "/sub/x.txt"));
  int waitCode = 0;
  ASSERT_EQ(watch.Wait(5000, waitCode), InotifyWatch::WaitResult::Ready);
  FolderChangeBatch batch;
  ASSERT_EQ(watch.Read(batch), ERROR_SUCCESS);
  ASSERT_EQ(batch.changes.size(), 1u);
  EXPECT_EQ(batch.changes[0].name, QStringLiteral("sub/x.txt"));
}

TEST(InotifyWatch, AbortFromAnotherThreadEndsAWaitWithoutLimit) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  InotifyWatch watch;
  std::vector<FolderWatchError> errors;
  ASSERT_EQ(watch.Open(temp.path(), FILE_NOTIFY_CHANGE_FILE_NAME, true, errors), ERROR_SUCCESS);
  int waitCode = 0;
  EXPECT_EQ(watch.Wait(0, waitCode), InotifyWatch::WaitResult::TimedOut);
  std::thread aborter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    watch.Abort();
  });
  EXPECT_EQ(watch.Wait(-1, waitCode), InotifyWatch::WaitResult::Aborted);
  aborter.join();
  EXPECT_TRUE(watch.SleepUnlessAborted(60000));
}

} // namespace
} // namespace sv
