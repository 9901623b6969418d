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
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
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
// reporting what it finds there, so that a file or folder whose creation was among the dropped changes is
// reported and watched all the same.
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
  EXPECT_EQ(batch.changes.front().name, QStringLiteral("a/f-0"));
  // What the kernel dropped is found by the scan of the tree that follows, and reported as added.
  std::set<QString> added;
  for (const FolderChange& change : batch.changes)
    if (change.action == FILE_ACTION_ADDED) added.insert(change.name);
  for (const QString& dropped :
       {QStringLiteral("a/f-%1").arg(limit + 99), QStringLiteral("late"), QStringLiteral("late/deeper")})
    EXPECT_TRUE(added.count(dropped)) << dropped.toStdString();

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

// ---- Bursts of file operations, checked against the disk ----

namespace fs = std::filesystem;

// The tree as the reported changes describe it, starting from the tree the watch was opened on. Every change
// must name a path that makes sense at its place in the sequence (a removal or a modification of something
// there, an addition under a folder there); what does not is a fault.
class Replay {
 public:
  explicit Replay(std::set<std::string> paths) : FPaths(std::move(paths)) {}

  void Apply(const std::vector<FolderChange>& changes) {
    for (std::size_t i = 0; i < changes.size(); ++i) {
      const std::string name = changes[i].name.toStdString();
      switch (changes[i].action) {
      case FILE_ACTION_ADDED:
        NeedParent(name, "added");
        FPaths.insert(name);
        break;
      case FILE_ACTION_REMOVED:
        Need(name, "removed");
        Erase(name);
        break;
      case FILE_ACTION_MODIFIED:
        Need(name, "modified");
        break;
      case FILE_ACTION_RENAMED_OLD_NAME: {
        if (i + 1 >= changes.size() || changes[i + 1].action != FILE_ACTION_RENAMED_NEW_NAME) {
          FFaults.push_back("old name without new name: " + name);
          break;
        }
        const std::string to = changes[++i].name.toStdString();
        Need(name, "renamed");
        NeedParent(to, "renamed to");
        Erase(to);
        std::set<std::string> moved;
        for (auto it = FPaths.begin(); it != FPaths.end();) {
          if (Inside(*it, name)) {
            moved.insert(to + it->substr(name.size()));
            it = FPaths.erase(it);
          } else {
            ++it;
          }
        }
        FPaths.insert(moved.begin(), moved.end());
        FPaths.insert(to);
        break;
      }
      default:
        FFaults.push_back("unexpected action " + std::to_string(changes[i].action) + " for " + name);
      }
    }
  }

  const std::set<std::string>& Paths() const { return FPaths; }
  const std::vector<std::string>& Faults() const { return FFaults; }

 private:
  static bool Inside(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
  }
  void Need(const std::string& name, const char* what) {
    if (!FPaths.count(name)) FFaults.push_back(std::string(what) + " but not there: " + name);
  }
  void NeedParent(const std::string& name, const char* what) {
    const auto slash = name.rfind('/');
    if (slash != std::string::npos && !FPaths.count(name.substr(0, slash)))
      FFaults.push_back(std::string(what) + " under a folder that is not there: " + name);
  }
  void Erase(const std::string& name) {
    for (auto it = FPaths.begin(); it != FPaths.end();)
      it = Inside(*it, name) ? FPaths.erase(it) : std::next(it);
  }

  std::set<std::string> FPaths;
  std::vector<std::string> FFaults;
};

// The path below the root, by its text (fs::relative would resolve every part of it on the disk).
std::string Relative(const fs::path& path, const fs::path& root) {
  const std::string full = path.string();
  const std::string base = root.string() + '/';
  return full.starts_with(base) ? full.substr(base.size()) : std::string();
}

std::set<std::string> DiskTree(const fs::path& root) {
  std::set<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    paths.insert(Relative(entry.path(), root));
  return paths;
}

std::vector<fs::path> DiskFolders(const fs::path& root) {
  std::vector<fs::path> folders{root};
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_directory() && !entry.is_symlink()) folders.push_back(entry.path());
  return folders;
}

// A tree under watch and a folder outside it, driven by small commands: "mkdir a/b", "touch f", "write f",
// "rm f" (a file or a whole folder), "mv a b". A path beginning with "@" lies in the outside folder.
class BurstTree {
 public:
  BurstTree() {
    EXPECT_TRUE(FTemp.isValid());
    FRoot = fs::path(FTemp.path().toStdString()) / "tree";
    FOutside = fs::path(FTemp.path().toStdString()) / "outside";
    fs::create_directories(FRoot);
    fs::create_directories(FOutside);
  }

  fs::path Path(const std::string& rel) const {
    return rel.starts_with('@') ? FOutside / rel.substr(1) : FRoot / rel;
  }

  // Runs the commands back to back; false (with the reason traced) when one fails.
  bool Run(const std::vector<std::string>& commands) {
    for (const std::string& command : commands) {
      const auto space = command.find(' ');
      const std::string verb = command.substr(0, space);
      const std::string args = command.substr(space + 1);
      const auto second = args.find(' ');
      std::error_code ec;
      bool ok = true;
      if (verb == "mkdir") {
        ok = ::mkdir(Path(args).c_str(), 0755) == 0;
      } else if (verb == "touch" || verb == "write") {
        const int fd = ::open(Path(args).c_str(), O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0644);
        ok = fd >= 0 && (verb == "touch" || ::write(fd, "x", 1) == 1);
        if (fd >= 0) ::close(fd);
      } else if (verb == "rm") {
        ok = fs::remove_all(Path(args), ec) > 0 && !ec;
      } else if (verb == "mv") {
        ok = ::rename(Path(args.substr(0, second)).c_str(), Path(args.substr(second + 1)).c_str()) == 0;
      } else {
        ok = false;
      }
      if (!ok) {
        ADD_FAILURE() << "command failed: " << command;
        return false;
      }
    }
    return true;
  }

  int Open() {
    FReplay = std::make_unique<Replay>(DiskTree(FRoot));
    std::vector<FolderWatchError> errors;
    const int code = FWatch.Open(QString::fromStdString(FRoot.string()),
                                 FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                     FILE_NOTIFY_CHANGE_LAST_WRITE,
                                 true, errors);
    EXPECT_TRUE(errors.empty());
    return code;
  }

  // Takes every change queued and replays it; the changes read are returned.
  std::vector<FolderChange> Read(bool drain = true) {
    std::vector<FolderChange> all;
    int waitCode = 0;
    do {
      FolderChangeBatch batch;
      EXPECT_EQ(FWatch.Read(batch), ERROR_SUCCESS);
      EXPECT_TRUE(batch.errors.empty());
      all.insert(all.end(), batch.changes.begin(), batch.changes.end());
    } while (drain && FWatch.Wait(0, waitCode) == InotifyWatch::WaitResult::Ready);
    FReplay->Apply(all);
    return all;
  }

  // The replayed changes give the tree on disk, without a change that made no sense; and every folder on disk
  // is watched under its real path: a new file in each is reported under its name. `diskWasQuiet`: nothing
  // changed on the disk while the changes were being read.
  void Check(const std::string& context, bool diskWasQuiet = true) {
    SCOPED_TRACE(context);
    Read();
    // While the disk changes as the changes are read, a file can come and go between the placing of a new
    // folder's watch and its scan: its removal (or rename) is then reported without its addition.
    std::vector<std::string> faults = FReplay->Faults();
    if (!diskWasQuiet)
      std::erase_if(faults, [](const std::string& f) {
        return f.starts_with("removed but not there") || f.starts_with("renamed but not there");
      });
    EXPECT_EQ(faults, std::vector<std::string>());
    EXPECT_EQ(FReplay->Paths(), DiskTree(FRoot));
    FReplay = std::make_unique<Replay>(DiskTree(FRoot));
    std::set<std::string> probes;
    for (const fs::path& folder : DiskFolders(FRoot)) {
      const std::string probe = Relative(folder / ("probe-" + std::to_string(++FProbes)), FRoot);
      probes.insert(probe);
      EXPECT_TRUE(Run({"touch " + probe}));
    }
    std::set<std::string> reported;
    for (const FolderChange& change : Read())
      if (change.action == FILE_ACTION_ADDED) reported.insert(change.name.toStdString());
    EXPECT_EQ(reported, probes);
    EXPECT_EQ(FWatch.WatchCount(), DiskFolders(FRoot).size());
    // The probes go again, so that the tree stays small.
    for (const std::string& probe : probes)
      EXPECT_TRUE(Run({"rm " + probe}));
    Read();
    EXPECT_EQ(FReplay->Faults(), std::vector<std::string>());
    EXPECT_EQ(FReplay->Paths(), DiskTree(FRoot));
  }

  InotifyWatch FWatch;
  fs::path FRoot;

 private:
  QTemporaryDir FTemp;
  fs::path FOutside;
  std::unique_ptr<Replay> FReplay;
  int FProbes = 0;
};

// Folders that leave and come back, re-used names and folders renamed in the burst that made them: the watch
// follows each change in the kernel's order, so every folder ends up watched under the path it has.
TEST(InotifyWatch, BurstsOfFolderChangesLeaveEveryFolderWatchedUnderItsPath) {
  const struct {
    const char* what;
    std::vector<std::string> before; // the tree the watch is opened on
    std::vector<std::string> burst;
  } cases[] = {
      {"a watched folder moved out and its name made again",
       {"mkdir d", "touch d/old"},
       {"mv d @x", "mkdir d", "touch d/probe"}},
      {"a new folder moved out and its name made again", {}, {"mkdir n1", "mv n1 @x", "mkdir n1"}},
      {"a new folder renamed and its name made again",
       {},
       {"mkdir n1", "mv n1 n2", "mkdir n1", "touch n2/probe"}},
      {"a folder moved out, back in under another name, and out again",
       {"mkdir d"},
       {"mv d @x", "mv @x e", "touch e/f", "mv e @y"}},
      {"a folder moved out and back in under another name", {"mkdir d"}, {"mv d @x", "mv @x e", "touch e/f"}},
      {"a folder with content moved in, renamed, its name re-used",
       {"mkdir @m", "mkdir @m/s", "touch @m/s/f"},
       {"mv @m m", "mv m/s s", "mkdir m/s", "touch m/s/g", "mv m k"}},
      {"new folders nested and moved into each other",
       {},
       {"mkdir a", "mkdir b", "touch a/f", "mv a b/a", "mkdir a", "mkdir b/a/c", "mv b/a/c a/c",
        "touch a/c/g"}},
      {"a watched folder replaced by a renamed one",
       {"mkdir a", "mkdir b", "touch a/f"},
       {"rm b", "mv a b", "mkdir a", "touch a/g", "touch b/h"}},
      {"a folder removed and made again under its old name",
       {"mkdir a", "mkdir a/b", "touch a/b/f"},
       {"rm a", "mkdir a", "mkdir a/b", "touch a/b/g"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BurstTree tree;
    ASSERT_TRUE(tree.Run(c.before));
    ASSERT_EQ(tree.Open(), ERROR_SUCCESS);
    ASSERT_TRUE(tree.Run(c.burst));
    tree.Check("after the burst");
  }
}

// The disk can change between the end of the queue and the placing of a new folder's watch, so that the watch
// lands on another folder than the one the changes were about. Once the changes that follow show the
// mismatch, the watch trusts the disk: both paths are reported anew from what is found there.
TEST(InotifyWatch, AFolderReplacedWhileItsWatchIsPlacedIsFoundAgain) {
  const struct {
    const char* what;
    std::vector<std::string> whilePlacing; // run right before the watch of the new folder "p" is placed
  } cases[] = {
      {"renamed, and its name made again", {"mv p q", "mkdir p", "touch p/y", "touch q/x"}},
      {"replaced by a watched folder moved onto its name", {"rm p", "mv w p", "touch p/y", "mkdir w"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BurstTree tree;
    ASSERT_TRUE(tree.Run({"mkdir w", "mkdir w/s", "touch w/s/f"}));
    ASSERT_EQ(tree.Open(), ERROR_SUCCESS);
    bool ran = false;
    tree.FWatch.SetBeforeWatchHook([&](const QByteArray& rel) {
      if (rel != "p" || ran) return;
      ran = true;
      EXPECT_TRUE(tree.Run(c.whilePlacing));
    });
    ASSERT_TRUE(tree.Run({"mkdir p", "touch p/early"}));
    tree.Read();
    EXPECT_TRUE(ran);
    tree.Check("after the changes");
  }
}

// Random file operations over a handful of re-used names: folders and files made, written, removed, renamed,
// moved out of the tree and in again. An empty command asks for a read.
class RandomCommands {
 public:
  explicit RandomCommands(unsigned seed) : FRandom(seed) {}

  std::vector<std::string> Next(const BurstTree& tree) {
    std::vector<std::string> entries;
    std::vector<std::string> folders{""};
    for (const auto& entry : fs::recursive_directory_iterator(tree.FRoot)) {
      entries.push_back(Relative(entry.path(), tree.FRoot));
      if (entry.is_directory()) folders.push_back(entries.back());
    }
    const std::string folder = folders[Pick(folders.size())];
    const std::string fresh = (folder.empty() ? "" : folder + "/") + kNames[Pick(std::size(kNames))];
    const bool freeName = !fs::exists(tree.Path(fresh)) && fresh.size() < 12;
    const std::string entry = entries.empty() ? std::string() : entries[Pick(entries.size())];
    const bool isFolder = std::find(folders.begin(), folders.end(), entry) != folders.end();
    switch (Pick(10)) {
    case 0:
      if (freeName) return {"mkdir " + fresh};
      break;
    case 1:
      if (freeName) return {"touch " + fresh};
      break;
    case 2:
      if (!entry.empty() && !isFolder) return {"write " + entry};
      break;
    case 3:
      if (!entry.empty()) return {"rm " + entry};
      break;
    case 4:
    case 5:
      if (!entry.empty() && freeName && !(fresh + "/").starts_with(entry + "/")) // not into itself
        return {"mv " + entry + " " + fresh};
      break;
    case 6:
      if (!entry.empty()) {
        FOutsiders.push_back("@o" + std::to_string(FOutsiders.size() + FCameBack + 1));
        return {"mv " + entry + " " + FOutsiders.back()};
      }
      break;
    case 7:
      if (!FOutsiders.empty() && freeName) {
        const std::size_t which = Pick(FOutsiders.size());
        const std::string from = FOutsiders[which];
        FOutsiders.erase(FOutsiders.begin() + std::ptrdiff_t(which));
        ++FCameBack;
        return {"mv " + from + " " + fresh};
      }
      break;
    case 8:
      return {};
    case 9: // a folder made and filled at once
      if (freeName) return {"mkdir " + fresh, "touch " + fresh + "/" + kNames[Pick(std::size(kNames))]};
      break;
    }
    return Next(tree);
  }

 private:
  static constexpr const char* kNames[] = {"a", "b", "c", "d", "e"};
  std::size_t Pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(FRandom); }

  std::mt19937 FRandom;
  std::vector<std::string> FOutsiders; // moved out, and may come back
  int FCameBack = 0;
};

// Random bursts with reads now and then: replayed, the reported changes give the tree on disk.
TEST(InotifyWatch, RandomBurstsReplayToTheTreeOnDisk) {
  for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomCommands commands(seed);
    BurstTree tree;
    ASSERT_TRUE(tree.Run({"mkdir a", "mkdir a/b", "touch a/b/c", "touch d"}));
    ASSERT_EQ(tree.Open(), ERROR_SUCCESS);
    for (int step = 0; step < 300 && !::testing::Test::HasFailure(); ++step) {
      const std::vector<std::string> next = commands.Next(tree);
      if (next.empty())
        tree.Check("step " + std::to_string(step));
      else
        ASSERT_TRUE(tree.Run(next));
    }
    tree.Check("at the end");
  }
}

// The same while the watch reads at the same time, so that the disk is often further on than the changes
// being handled. Once the changes stop, every folder is watched under its real path.
TEST(InotifyWatch, RandomChangesWhileReadingLeaveEveryFolderWatched) {
  for (const unsigned seed : {11u, 12u, 13u, 14u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomCommands commands(seed);
    BurstTree tree;
    ASSERT_TRUE(tree.Run({"mkdir a", "mkdir a/b", "touch a/b/c", "touch d"}));
    ASSERT_EQ(tree.Open(), ERROR_SUCCESS);
    std::atomic<bool> done{false};
    std::thread writer([&] {
      for (int step = 0; step < 400; ++step) {
        const std::vector<std::string> next = commands.Next(tree);
        if (!next.empty() && !tree.Run(next)) break;
      }
      done = true;
    });
    while (!done) {
      int waitCode = 0;
      if (tree.FWatch.Wait(1, waitCode) == InotifyWatch::WaitResult::Ready) tree.Read(false);
    }
    writer.join();
    tree.Check("after the changes", false);
  }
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
