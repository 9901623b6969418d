#include "watchdog/DirectoryWatch.h"

#include "platform/FileNameCodec.h"
#include "platform/WinError.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <limits>
#include <set>
#include <utility>

// Readable names in the messages of failed expectations.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace sv {
namespace {

using Change = std::pair<int, QString>; // action ordinal, name

// Waits for a condition while the window thread's queued calls run, within a deadline that only a broken
// watch reaches.
bool WaitUntil(const std::function<bool()>& done, int deadlineMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > deadlineMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

class DirectoryWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FTemp.isValid());
    FRoot = FTemp.filePath(QStringLiteral("tree"));
    FOutside = FTemp.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(FRoot + QStringLiteral("/a/b/c")));
    ASSERT_TRUE(QDir().mkpath(FOutside));
    FWatch.SetDirectory(FRoot);
    FWatch.OnNotify = [this](TDirectoryWatch*, std::int32_t id, TWatchAction action, const QString& name) {
      EXPECT_EQ(id, 7);
      EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
      FChanges.emplace_back(int(action), name);
    };
    FWatch.OnError = [this](TDirectoryWatch*, std::int32_t code, const QString& text) {
      EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
      if (FErrors.empty()) FChangesBeforeError = FChanges.size();
      FErrors.emplace_back(code, text);
    };
    FWatch.OnChange = [this](TDirectoryWatch*) { ++FStateChanges; };
  }

  QString Path(const QString& rel) const { return FRoot + '/' + rel; }
  void Write(const QString& rel, const QByteArray& data = "x") { test::WriteFileBytes(Path(rel), data); }
  bool Has(int action, const QString& name) const {
    return std::find(FChanges.begin(), FChanges.end(), Change(action, name)) != FChanges.end();
  }
  // Everything the watch saw before a new marker file is delivered before the marker itself: one queue
  // carries the changes of the whole tree in order.
  void Sync() {
    const QString marker = QStringLiteral("sync-%1").arg(++FSyncs);
    Write(marker);
    ASSERT_TRUE(WaitUntil([&] { return Has(waAdded, marker); })) << marker.toStdString();
    std::erase_if(FChanges, [](const Change& c) { return c.second.startsWith(QStringLiteral("sync-")); });
  }
  // The changes without repeats of one modification in a row, which the kernel merges or not by timing.
  std::vector<Change> Collapsed() const {
    std::vector<Change> out;
    for (const Change& c : FChanges)
      if (out.empty() || !(c.first == waModified && out.back() == c)) out.push_back(c);
    return out;
  }

  QTemporaryDir FTemp;
  QString FRoot, FOutside;
  TDirectoryWatch FWatch{7};
  std::vector<Change> FChanges;
  std::vector<std::pair<int, QString>> FErrors;
  std::size_t FChangesBeforeError = 0;
  int FStateChanges = 0;
  int FSyncs = 0;
};

TEST_F(DirectoryWatchTest, FileChangesAtDepthArriveInOrderWithTheirRelativeNames) {
  FWatch.Start();
  Write(QStringLiteral("a/b/c/f.txt"), "one");
  Sync();
  Write(QStringLiteral("a/b/c/f.txt"), "two");
  ASSERT_TRUE(QFile::rename(Path(QStringLiteral("a/b/c/f.txt")), Path(QStringLiteral("a/b/g.txt"))));
  ASSERT_TRUE(QFile::remove(Path(QStringLiteral("a/b/g.txt"))));
  Sync();
  const std::vector<Change> expected = {
      {waAdded, "a/b/c/f.txt"},    {waModified, "a/b/c/f.txt"}, {waRenamedOld, "a/b/c/f.txt"},
      {waRenamedNew, "a/b/g.txt"}, {waRemoved, "a/b/g.txt"},
  };
  EXPECT_EQ(Collapsed(), expected);
  EXPECT_TRUE(FErrors.empty());
}

TEST_F(DirectoryWatchTest, FoldersCreatedRenamedAndMovedInOrOutKeepTheTreeWatched) {
  FWatch.Start();
  // A new folder is watched at once; what was made in it before its watch existed is still reported.
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("n/m"))));
  Write(QStringLiteral("n/m/early.txt"));
  Sync();
  EXPECT_TRUE(Has(waAdded, "n"));
  EXPECT_TRUE(Has(waAdded, "n/m"));
  EXPECT_TRUE(Has(waAdded, "n/m/early.txt"));
  FChanges.clear();

  // Renamed inside the tree: old and new name, and the folder below reports under its new path.
  ASSERT_TRUE(QDir().rename(Path(QStringLiteral("a/b")), Path(QStringLiteral("n/bb"))));
  Write(QStringLiteral("n/bb/c/late.txt"));
  Sync();
  std::vector<Change> expected = {
      {waRenamedOld, "a/b"}, {waRenamedNew, "n/bb"}, {waAdded, "n/bb/c/late.txt"}};
  EXPECT_EQ(Collapsed()[0], expected[0]);
  EXPECT_EQ(Collapsed()[1], expected[1]);
  EXPECT_TRUE(Has(waAdded, "n/bb/c/late.txt"));
  FChanges.clear();

  // Moved out: a removal, and nothing more from it afterwards.
  ASSERT_TRUE(QDir().rename(Path(QStringLiteral("n/bb")), FOutside + QStringLiteral("/bb")));
  Sync();
  test::WriteFileBytes(FOutside + QStringLiteral("/bb/c/gone.txt"), "x");
  Sync();
  expected = {{waRemoved, "n/bb"}};
  EXPECT_EQ(Collapsed(), expected);
  FChanges.clear();

  // Moved in with files already inside: everything in it is reported as added, and it is watched.
  ASSERT_TRUE(QDir().mkpath(FOutside + QStringLiteral("/in/deep")));
  test::WriteFileBytes(FOutside + QStringLiteral("/in/one.txt"), "1");
  test::WriteFileBytes(FOutside + QStringLiteral("/in/deep/two.txt"), "2");
  ASSERT_TRUE(QDir().rename(FOutside + QStringLiteral("/in"), Path(QStringLiteral("a/in"))));
  Sync();
  const std::set<Change> added(FChanges.begin(), FChanges.end());
  const std::set<Change> expectedAdded = {
      {waAdded, "a/in"}, {waAdded, "a/in/one.txt"}, {waAdded, "a/in/deep"}, {waAdded, "a/in/deep/two.txt"}};
  EXPECT_EQ(added, expectedAdded);
  FChanges.clear();
  Write(QStringLiteral("a/in/deep/three.txt"));
  ASSERT_TRUE(QDir(Path(QStringLiteral("n"))).removeRecursively());
  Sync();
  EXPECT_TRUE(Has(waAdded, "a/in/deep/three.txt"));
  EXPECT_TRUE(Has(waRemoved, "n/m/early.txt"));
  EXPECT_TRUE(Has(waRemoved, "n/m"));
  EXPECT_TRUE(Has(waRemoved, "n"));
  EXPECT_TRUE(FErrors.empty());
}

TEST_F(DirectoryWatchTest, NamesThatAreNotUtf8AreReportedWithoutLoss) {
  FWatch.Start();
  const QByteArray bytes = EncodeFileName(FRoot) + "/a/b\xff\xfe-\xc3\xa9.txt";
  const int fd = ::open(bytes.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  Sync();
  ASSERT_EQ(FChanges.size(), 1u);
  EXPECT_EQ(FChanges[0].first, waAdded);
  EXPECT_EQ(EncodeFileName(FRoot + '/' + FChanges[0].second), bytes);
  EXPECT_EQ(DecodeFileName(EncodeFileName(FChanges[0].second)), FChanges[0].second);
  FWatch.Stop();
  // The temporary folder's clean-up goes by text names and cannot reach this one.
  ::unlink(bytes.constData());
}

// The buffer size is the caller's to choose; a size of no use or of more than the memory there is still
// gives a watch that works.
TEST_F(DirectoryWatchTest, AnyBufferSizeGivesAWorkingWatch) {
  for (const int records : {-5, 0, 1, 1 << 24, std::numeric_limits<int>::max()}) {
    SCOPED_TRACE(records);
    FWatch.SetBufferSize(records);
    FWatch.Start();
    FChanges.clear();
    Sync();
    FWatch.Stop();
  }
  EXPECT_TRUE(FErrors.empty());
}

TEST_F(DirectoryWatchTest, ActionsLeftOutOfWatchActionsAreNotDelivered) {
  TWatchActions actions = FWatch.WatchActions();
  actions.Exclude(waModified);
  FWatch.SetWatchActions(actions);
  FWatch.Start();
  Write(QStringLiteral("a/f.txt"));
  Write(QStringLiteral("a/f.txt"), "more");
  ASSERT_TRUE(QFile::remove(Path(QStringLiteral("a/f.txt"))));
  Sync();
  const std::vector<Change> expected = {{waAdded, "a/f.txt"}, {waRemoved, "a/f.txt"}};
  EXPECT_EQ(FChanges, expected);
}

TEST_F(DirectoryWatchTest, ABurstBeyondTheQueueLimitIsReportedAs1022AndDeliveryResumes) {
  FWatch.SetLimits({50, 0});
  FWatch.Start();
  // The window thread takes nothing while the burst happens, so the changes pile up beyond the limit.
  for (int i = 0; i < 300; ++i)
    Write(QStringLiteral("a/burst-%1").arg(i));
  ASSERT_TRUE(WaitUntil([&] { return !FErrors.empty(); }));
  // Until the thread has read the whole burst, the owner may catch up and fall behind again: each time it
  // falls behind it is told once. Then everything calms down.
  std::size_t seen = 0;
  ASSERT_TRUE(WaitUntil([&] {
    const bool calm = FChanges.size() + FErrors.size() == seen;
    seen = FChanges.size() + FErrors.size();
    QThread::msleep(100);
    return calm;
  }));
  for (const auto& error : FErrors) {
    EXPECT_EQ(error.first, ERROR_NOTIFY_ENUM_DIR);
    EXPECT_EQ(error.second, WinErrorText(ERROR_NOTIFY_ENUM_DIR));
  }
  EXPECT_LE(FChangesBeforeError, 50u);
  EXPECT_LT(FChanges.size(), 600u); // every file was added and written: changes were dropped
  // Once the owner has caught up, changes arrive again.
  const std::size_t errors = FErrors.size();
  FChanges.clear();
  Write(QStringLiteral("a/after.txt"));
  Sync();
  EXPECT_TRUE(Has(waAdded, "a/after.txt"));
  EXPECT_EQ(FErrors.size(), errors);
}

TEST_F(DirectoryWatchTest, RunningOutOfWatchesIsReportedOnceAndTheRestIsStillWatched) {
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("x/y/z"))));
  FWatch.SetLimits({0, 3}); // root, a, and one more: the tree has six folders
  FWatch.Start();
  ASSERT_TRUE(WaitUntil([&] { return !FErrors.empty(); }));
  Sync();
  ASSERT_EQ(FErrors.size(), 1u);
  EXPECT_EQ(FErrors[0].first, ERROR_NO_SYSTEM_RESOURCES);
  EXPECT_TRUE(FErrors[0].second.startsWith(WinErrorText(ERROR_NO_SYSTEM_RESOURCES)));
  EXPECT_TRUE(FWatch.Running());
}

TEST_F(DirectoryWatchTest, AStoppedOrDestroyedWatcherDeliversNothingMore) {
  FWatch.Start();
  EXPECT_EQ(FStateChanges, 1);
  FWatch.Start(); // running already: nothing
  EXPECT_EQ(FStateChanges, 1);
  Write(QStringLiteral("a/queued.txt"));
  QThread::msleep(100); // handed over by the thread, not yet taken by the window thread
  FWatch.Stop();
  EXPECT_FALSE(FWatch.Running());
  EXPECT_EQ(FStateChanges, 2);
  FWatch.Stop(); // idle: nothing
  EXPECT_EQ(FStateChanges, 2);
  Write(QStringLiteral("a/after-stop.txt"));
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 300)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(FChanges.empty());

  // A watcher destroyed with changes still queued for it: they are never delivered (the sanitizer would see
  // a call into freed memory).
  int delivered = 0;
  {
    TDirectoryWatch doomed(1);
    doomed.SetDirectory(FRoot);
    doomed.OnNotify = [&](TDirectoryWatch*, std::int32_t, TWatchAction, const QString&) { ++delivered; };
    doomed.Start();
    Write(QStringLiteral("a/doomed.txt"));
    QThread::msleep(100);
  }
  timer.restart();
  while (timer.elapsed() < 300)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(delivered, 0);
}

TEST_F(DirectoryWatchTest, AWatcherWhoseFolderIsGoneEndsAndSaysSo) {
  FWatch.Start();
  ASSERT_TRUE(QDir(FRoot).removeRecursively());
  ASSERT_TRUE(WaitUntil([&] { return !FWatch.Running() && FStateChanges == 2; }));
  ASSERT_FALSE(FErrors.empty());
  EXPECT_EQ(FErrors.back().first, ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(FErrors.back().second.startsWith(WinErrorText(ERROR_PATH_NOT_FOUND)));
  // It can be started again once the folder is back.
  ASSERT_TRUE(QDir().mkpath(FRoot));
  FWatch.Start();
  EXPECT_TRUE(FWatch.Running());
}

TEST_F(DirectoryWatchTest, StartAndSettersFollowTheirRules) {
  TDirectoryWatch idle(1);
  try {
    idle.Start();
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Please specify a directory to watch"));
  }
  idle.SetDirectory(FRoot + QStringLiteral("/missing"));
  try {
    idle.Start();
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(
        e.Message(),
        QStringLiteral("Error trying to create file handle for \"%1/missing\". Error code: 2").arg(FRoot));
  }
  EXPECT_FALSE(idle.Running());
  // A folder whose name holds what looks like a place marker is named as it is.
  idle.SetDirectory(FRoot + QStringLiteral("/100%1 %2"));
  try {
    idle.Start();
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Error trying to create file handle for \"") + FRoot +
                               QStringLiteral("/100%1 %2\". Error code: 2"));
  }

  FWatch.Start();
  const int before = FStateChanges;
  FWatch.SetDirectory(QStringLiteral("  ") + FRoot + QStringLiteral(" ")); // blanks around: the same
  EXPECT_EQ(FStateChanges, before);
  // Another letter case is another folder on Linux: the watcher restarts on it (and fails, it is missing).
  EXPECT_THROW(FWatch.SetDirectory(FRoot.toUpper()), Exception);
  EXPECT_FALSE(FWatch.Running());
}

TEST_F(DirectoryWatchTest, ChangesMatchInotifywaitOnTheSameTree) {
  if (!test::HaveProgram(QStringLiteral("inotifywait")))
    GTEST_SKIP() << "inotifywait (inotify-tools) is missing";
  QProcess peer;
  peer.start(QStringLiteral("inotifywait"),
             {QStringLiteral("-m"), QStringLiteral("-r"), QStringLiteral("-q"), QStringLiteral("-e"),
              QStringLiteral("create,delete,modify,moved_from,moved_to"), QStringLiteral("--format"),
              QStringLiteral("%e|%w%f"), FRoot});
  ASSERT_TRUE(peer.waitForStarted());
  QThread::msleep(300); // -q hides "Watches established"; its tree is small
  FWatch.Start();
  // Each step is complete before the next, so that both watchers see new folders before they are used.
  Write(QStringLiteral("a/b/c/f.txt"), "1");
  Sync();
  Write(QStringLiteral("a/b/c/f.txt"), "22");
  Sync();
  ASSERT_TRUE(QDir().mkdir(Path(QStringLiteral("a/d"))));
  Sync();
  // The peer watches a new folder once it has read its creation: it must have, before the folder is used.
  QByteArray peerOutput;
  ASSERT_TRUE(WaitUntil([&] {
    peerOutput += peer.readAllStandardOutput();
    return peerOutput.contains("CREATE,ISDIR|" + Path(QStringLiteral("a/d")).toUtf8() + '\n');
  }));
  QThread::msleep(100);
  ASSERT_TRUE(QFile::rename(Path(QStringLiteral("a/b/c/f.txt")), Path(QStringLiteral("a/d/g.txt"))));
  Sync();
  ASSERT_TRUE(QDir().rename(Path(QStringLiteral("a/d")), Path(QStringLiteral("a/e"))));
  Sync();
  ASSERT_TRUE(QFile::remove(Path(QStringLiteral("a/e/g.txt"))));
  Sync();
  ASSERT_TRUE(QDir().rmdir(Path(QStringLiteral("a/e"))));
  Sync();
  // Across the tree's border: a removal or an addition, as a move whose other half is not seen.
  ASSERT_TRUE(QDir().rename(Path(QStringLiteral("a/b")), FOutside + QStringLiteral("/b")));
  Sync();
  test::WriteFileBytes(FOutside + QStringLiteral("/x.txt"), "x");
  ASSERT_TRUE(QFile::rename(FOutside + QStringLiteral("/x.txt"), Path(QStringLiteral("a/x.txt"))));
  Sync();
  ASSERT_TRUE(QFile::rename(Path(QStringLiteral("a/x.txt")), FOutside + QStringLiteral("/x.txt")));
  Sync();
  ASSERT_TRUE(QDir().mkpath(FOutside + QStringLiteral("/in")));
  test::WriteFileBytes(FOutside + QStringLiteral("/in/one.txt"), "1");
  ASSERT_TRUE(QDir().rename(FOutside + QStringLiteral("/in"), Path(QStringLiteral("a/in"))));
  Sync();
  QThread::msleep(200);
  peer.terminate();
  peer.waitForFinished();

  // The peer prints the kernel's records; a move is a pair of lines in a row, or one line when its other
  // half lies outside the tree.
  std::vector<std::pair<QByteArray, QString>> records;
  peerOutput += peer.readAllStandardOutput();
  for (const QByteArray& line : peerOutput.split('\n')) {
    const qsizetype bar = line.indexOf('|');
    if (bar < 0) continue;
    records.emplace_back(line.left(bar), QString::fromUtf8(line.mid(bar + 1)).mid(FRoot.size() + 1));
  }
  std::vector<Change> reference;
  const auto add = [&](int action, const QString& name) {
    if (!(action == waModified && !reference.empty() && reference.back() == Change(action, name)))
      reference.emplace_back(action, name);
  };
  for (std::size_t i = 0; i < records.size(); ++i) {
    const QByteArray& events = records[i].first;
    const QString& name = records[i].second;
    if (name.startsWith(QStringLiteral("sync-"))) continue; // the markers stay until here: they part moves
    const bool pairedFrom = events.startsWith("MOVED_FROM") && i + 1 < records.size() &&
                            records[i + 1].first.startsWith("MOVED_TO");
    if (pairedFrom) {
      add(waRenamedOld, name);
      add(waRenamedNew, records[++i].second);
    } else if (events.startsWith("MOVED_FROM") || events.startsWith("DELETE")) {
      add(waRemoved, name);
    } else if (events.startsWith("MOVED_TO") || events.startsWith("CREATE")) {
      add(waAdded, name);
    } else if (events.startsWith("MODIFY")) {
      add(waModified, name);
    }
  }
  // What a folder brought with it when it moved in was there before any watch on it: the peer cannot see
  // it, the watch reports it as added (checked on its own above).
  std::erase_if(FChanges, [](const Change& c) { return c.second.startsWith(QStringLiteral("a/in/")); });
  EXPECT_EQ(Collapsed(), reference);
}

} // namespace
} // namespace sv
