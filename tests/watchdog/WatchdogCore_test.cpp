#include "watchdog/WatchdogCore.h"

#include "foundation/CBFunctions.h"
#include "foundation/SvUtils.h"
#include "tests/support/TestSupport.h"
#include "tests/watchdog/WdTestSetup.h"
#include "watchdog/SingleInstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <functional>
#include <thread>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace sv {
namespace {

QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void Write(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(data);
}

using test::WaitFor;

// ---- TMatchList ----

TEST(MatchList, CommaTextRulesSplitAtCommasAndBlanksOutsideQuotes) {
  struct Case {
    const char* text;
    QStringList items; // in list order (sorted, no duplicates)
  } cases[] = {
      {"txt,doc", {"doc", "txt"}},
      {"txt, doc", {"doc", "txt"}},
      {"  txt   doc ", {"doc", "txt"}},
      {"\"my file\",b", {"b", "my file"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"a,,b", {"", "a", "b"}},
      {"a,", {"", "a"}},
      {"TXT,txt,Txt", {"TXT"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    TMatchList l;
    l.SetCommaText(QString::fromUtf8(c.text));
    EXPECT_EQ(l.Items(), c.items) << c.text;
  }
  TMatchList l;
  l.SetCommaText("b,\"x y\",a");
  EXPECT_EQ(l.CommaText(), "a,b,\"x y\"");
}

TEST(MatchList, FileNamesKeepBothLetterCasesWhileExtensionsIgnoreCase) {
  TMatchList files(false);
  files.Add("A.txt");
  files.Add("a.txt");
  EXPECT_EQ(files.Count(), 2);
  EXPECT_EQ(files.IndexOf("a.txt"), 1);
  TMatchList exts;
  exts.SetCommaText("txt,doc");
  EXPECT_TRUE(exts.Contains("TXT"));
  EXPECT_FALSE(exts.Contains("tx"));
}

// ---- Rotation ----

// Real file operations, of which the n-th call of one kind fails (0: none); counts the calls of each kind.
class ScriptedOps : public IWdFileOps {
 public:
  int failDelete = 0, failRename = 0, failPreserve = 0;
  int deletes = 0, renames = 0, preserves = 0;
  int Delete(const QString& p) override { return ++deletes == failDelete ? 5 : IWdFileOps::Delete(p); }
  int Rename(const QString& a, const QString& b) override {
    return ++renames == failRename ? 5 : IWdFileOps::Rename(a, b);
  }
  int Preserve(const QString& a, const QString& b) override {
    return ++preserves == failPreserve ? 112 : IWdFileOps::Preserve(a, b);
  }
};

class FailingCopier : public IWdCopier {
 public:
  int failOn = 0, calls = 0;
  bool removeSource = false; // the file goes away while its copy fails
  TWdCopier real;
  Result CopyFile(const QString& s, const QString& t, int c, bool d) override {
    if (++calls == failOn) {
      Write(t, "partial"); // a broken copy left behind must not matter
      if (removeSource) QFile::remove(s);
      return {0x1105, "injected"};
    }
    return real.CopyFile(s, t, c, d);
  }
};

// Every file of a folder with its content and permissions.
QMap<QString, QString> FolderState(const QString& dir) {
  QMap<QString, QString> state;
  for (const QFileInfo& fi : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden))
    state[fi.fileName()] =
        QString("%1 %2").arg(QString::fromUtf8(Read(fi.filePath()))).arg(int(fi.permissions()), 0, 16);
  return state;
}

TEST(Rotation, RetainTwoMovesVersionsAsInTheExample) {
  QTemporaryDir tmp;
  const QString D = tmp.path() + "/dest/a.txt", S = tmp.path() + "/a.txt";
  Write(S, "new");
  Write(D, "current");
  Write(VersionName(D, 1), "v1");
  TWdCopier copier;
  IWdFileOps ops;
  int moves = 0;
  EXPECT_EQ(BackupOneFile(S, D, "", 0, false, 2, copier, ops, moves).Code, 0);
  EXPECT_EQ(moves, 2);
  EXPECT_EQ(Read(D), "new");
  EXPECT_EQ(Read(tmp.path() + "/dest/a.bak-1.txt"), "current");
  EXPECT_EQ(Read(tmp.path() + "/dest/a.bak-2.txt"), "v1");
  EXPECT_EQ(QDir(tmp.path() + "/dest").entryList(QDir::Files | QDir::Hidden).size(), 3);
  // Retain 0 replaces the file and makes no version; the versions of a gz target sit before ".txt".
  EXPECT_EQ(VersionName("/d/report.txt", 2) + ".gz", "/d/report.bak-2.txt.gz");
  EXPECT_EQ(VersionName("/d/noext", 1), "/d/noext.bak-1");
}

// A copy that holds what the current backup holds replaces it without moving the versions, in every mode:
// plain copies compare byte for byte, compressed ones by the data they hold, whatever time of the file their
// headers carry. Other bytes, also of the same size, and a backup that cannot be read, rotate as always.
TEST(Rotation, ACopyOfTheSameDataKeepsTheVersions) {
  const struct {
    const char* name;
    int compress;
    bool deflate;
    QString suffix;
  } modes[] = {
      {"plain", 0, false, ""},
      {"gzip", 1, true, ".gz"},
      {"zip, stored", 2, false, ".zip"},
      {"zip, deflated", 2, true, ".zip"},
  };
  const QByteArray current = QByteArray("two, ").repeated(1000);
  const struct {
    const char* what;
    QByteArray data; // of the file at the third backup
    bool unreadable; // the current backup's bytes replaced by others
    bool rotates;
  } cases[] = {
      {"the same bytes, written again later", current, false, false},
      {"other bytes of the same size", QByteArray(current).replace(2500, 3, "owt"), false, true},
      {"one byte more", current + "!", false, true},
      {"the same bytes, the backup unreadable", current, true, true},
  };
  for (const auto& m : modes) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(m.name) + ": " + c.what);
      QTemporaryDir tmp;
      const QString S = tmp.path() + "/src/a.txt", D = tmp.path() + "/dest/a.txt", T = D + m.suffix;
      const QString first = VersionName(D, 1) + m.suffix;
      ASSERT_TRUE(QDir().mkpath(tmp.path() + "/dest"));
      TWdCopier copier;
      IWdFileOps ops;
      int moves = 0;
      for (const QByteArray& data : {QByteArray("one"), current}) {
        Write(S, data);
        ASSERT_EQ(BackupOneFile(S, D, m.suffix, m.compress, m.deflate, 3, copier, ops, moves).Code, 0);
      }
      if (c.unreadable) Write(T, "garbage");
      const QByteArray before = Read(T), firstBefore = Read(first);
      Write(S, c.data);
      const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(3600);
      {
        QFile file(S);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite) &&
                    file.setFileTime(later, QFileDevice::FileModificationTime));
      }
      ASSERT_EQ(BackupOneFile(S, D, m.suffix, m.compress, m.deflate, 3, copier, ops, moves).Code, 0);
      EXPECT_EQ(moves, c.rotates ? 2 : 0);
      const QStringList kept = QDir(tmp.path() + "/dest").entryList(QDir::Files | QDir::Hidden);
      EXPECT_EQ(kept.size(), c.rotates ? 3 : 2) << kept.join(", ").toStdString();
      EXPECT_EQ(Read(first), c.rotates ? before : firstBefore);
      // The backup is the new copy all the same, with the file's time of now.
      EXPECT_EQ(QFileInfo(T).lastModified().toSecsSinceEpoch(), later.toSecsSinceEpoch());
      if (m.compress == 0) {
        EXPECT_EQ(Read(T), c.data);
      }
    }
  }
}

// A rotation either completes or leaves every file where and as it was. Each case is first run without a
// failure, to learn how many copies, links, renames and deletes it takes; then once for each of these steps
// failing. A failure leaves the folder exactly as before (names, contents, permissions, no staging file); a
// failing delete of the dropped oldest version comes after the rotation has completed and only leaves that
// version behind under its staging name, with a warning.
TEST(Rotation, EachFailingStepLeavesEveryVersionAsItWas) {
  struct Case {
    int retain;
    QList<int> versions; // the versions there before the backup
  } cases[] = {
      {0, {}},        {1, {}},     {1, {1}}, {2, {1}},          {2, {1, 2}},
      {3, {1, 2, 3}}, {3, {1, 3}}, {3, {2}}, {4, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    const auto setUp = [&](const QString& dir) {
      Write(dir + "/src/a.txt", "new");
      Write(dir + "/a.txt", "current");
      for (int k : c.versions)
        Write(VersionName(dir + "/a.txt", k), QByteArray("v") + QByteArray::number(k));
      if (c.versions.contains(1)) // read-only versions rotate too, and stay read-only
        QFile::setPermissions(VersionName(dir + "/a.txt", 1), QFile::ReadOwner);
    };
    QTemporaryDir cleanDir;
    setUp(cleanDir.path());
    ScriptedOps counted;
    FailingCopier copier;
    int moves = 0;
    ASSERT_EQ(BackupOneFile(cleanDir.path() + "/src/a.txt", cleanDir.path() + "/a.txt", "", 0, false,
                            c.retain, copier, counted, moves)
                  .Code,
              0);
    const QMap<QString, QString> done = FolderState(cleanDir.path());
    EXPECT_EQ(done.value("a.txt").section(' ', 0, 0), "new");

    struct Failure {
      const char* what;
      int calls;
      std::function<void(ScriptedOps&, FailingCopier&, int)> set;
    } failures[] = {
        {"copy", copier.calls, [](ScriptedOps&, FailingCopier& f, int n) { f.failOn = n; }},
        {"link", counted.preserves, [](ScriptedOps& o, FailingCopier&, int n) { o.failPreserve = n; }},
        {"rename", counted.renames, [](ScriptedOps& o, FailingCopier&, int n) { o.failRename = n; }},
        {"delete", counted.deletes, [](ScriptedOps& o, FailingCopier&, int n) { o.failDelete = n; }},
    };
    for (const Failure& f : failures) {
      for (int n = 1; n <= f.calls; ++n) {
        QStringList kept;
        for (int k : c.versions)
          kept << QString::number(k);
        const std::string label = QString("retain %1, versions {%2}: %3 %4 fails")
                                      .arg(c.retain)
                                      .arg(kept.join(','), f.what)
                                      .arg(n)
                                      .toStdString();
        QTemporaryDir tmp;
        setUp(tmp.path());
        const QMap<QString, QString> before = FolderState(tmp.path());
        ScriptedOps ops;
        FailingCopier failing;
        f.set(ops, failing, n);
        const auto r = BackupOneFile(tmp.path() + "/src/a.txt", tmp.path() + "/a.txt", "", 0, false, c.retain,
                                     failing, ops, moves);
        if (QString(f.what) == "delete") {
          // The rotation is complete; the version it drops stays under a staging name.
          EXPECT_EQ(r.Code, 0) << label;
          EXPECT_TRUE(r.Text.startsWith("The oldest version could not be deleted")) << label;
          QMap<QString, QString> after = FolderState(tmp.path());
          QStringList left;
          for (const QString& name : after.keys())
            if (name.startsWith(".svwd~")) left << name;
          ASSERT_EQ(left.size(), 1) << label;
          after.remove(left[0]);
          EXPECT_EQ(after, done) << label;
          continue;
        }
        EXPECT_NE(r.Code, 0) << label;
        EXPECT_FALSE(WdErrorText(r.Code, r.Text).isEmpty());
        EXPECT_EQ(FolderState(tmp.path()), before) << label;
      }
    }
  }
}

// A small file system of its own for the destination, mounted for one test (root only).
class SmallTmpfs {
 public:
  SmallTmpfs(const QString& dir, const QString& options) : FDir(dir) {
    QDir().mkpath(dir);
    FMounted = geteuid() == 0 && ::mount("sv-test", QFile::encodeName(dir).constData(), "tmpfs", 0,
                                         options.toLatin1().constData()) == 0;
  }
  ~SmallTmpfs() {
    if (FMounted) ::umount2(QFile::encodeName(FDir).constData(), MNT_DETACH);
  }
  bool Mounted() const { return FMounted; }
  // Takes up what is left of the inodes but n, or of the space (in blocks) but n.
  void FillInodesBut(unsigned long n) {
    for (int i = 0; Free().f_favail > n; ++i)
      ASSERT_TRUE(QFile(QString("%1/filler%2").arg(FDir).arg(i)).open(QIODevice::WriteOnly));
  }
  void FillSpaceBut(unsigned long blocks) {
    QFile f(FDir + "/filler");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QByteArray chunk(int(Free().f_bsize), 'x');
    while (Free().f_bavail > blocks && f.write(chunk) == chunk.size())
      f.flush();
  }
  void Unfill() {
    for (const QString& name : QDir(FDir).entryList({"filler*"}, QDir::Files))
      QFile::remove(FDir + "/" + name);
  }

 private:
  struct statvfs Free() const {
    struct statvfs st {};
    ::statvfs(QFile::encodeName(FDir).constData(), &st);
    return st;
  }
  QString FDir;
  bool FMounted = false;
};

// On a destination without room for one more name (inodes) or for the new copy (space), the backup fails
// with every version as it was, and once there is room again the rotation completes.
TEST(Rotation, AFullDestinationLeavesEveryVersionAsItWas) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  for (const bool inodes : {true, false}) {
    SCOPED_TRACE(inodes ? "no inode left for the link" : "no room for the copy");
    QTemporaryDir tmp;
    const QString dest = tmp.path() + "/dest";
    SmallTmpfs fs(dest, inodes ? "size=4m,nr_inodes=16" : "size=256k,nr_inodes=64");
    if (!fs.Mounted()) GTEST_SKIP() << "tmpfs cannot be mounted here";
    const QString S = tmp.path() + "/a.txt", D = dest + "/a.txt";
    Write(S, QByteArray(inodes ? 1000 : 100000, 'n'));
    Write(D, "current");
    for (int k = 1; k <= 3; ++k)
      Write(VersionName(D, k), QByteArray("v") + QByteArray::number(k));
    if (inodes)
      fs.FillInodesBut(1); // the staged copy takes the last one; the current backup's second name finds none
    else
      fs.FillSpaceBut(2);
    const QMap<QString, QString> before = FolderState(dest);
    TWdCopier copier;
    IWdFileOps ops;
    int moves = 0;
    const auto r = BackupOneFile(S, D, "", 0, false, 3, copier, ops, moves);
    EXPECT_NE(r.Code, 0);
    EXPECT_EQ(FolderState(dest), before) << WdErrorText(r.Code, r.Text).toStdString();

    fs.Unfill();
    ASSERT_EQ(BackupOneFile(S, D, "", 0, false, 3, copier, ops, moves).Code, 0);
    EXPECT_EQ(Read(D), Read(S));
    EXPECT_EQ(Read(VersionName(D, 1)), "current");
    EXPECT_EQ(Read(VersionName(D, 2)), "v1");
    EXPECT_EQ(Read(VersionName(D, 3)), "v2");
  }
}

// Where the current backup cannot get a second name (another file system, one without links), its earlier
// version is a copy, and no more open to other users than the backup it keeps.
TEST(Rotation, AnEarlierVersionCopiedAcrossFileSystemsStaysPrivate) {
  test::SmallFileSystem fs;
  if (!fs.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  const test::ScopedUmask umask(022);
  QTemporaryDir tmp;
  const QString current = fs.FilePath("a.txt");
  Write(current, "current");
  ASSERT_EQ(::chmod(QFile::encodeName(current).constData(), 0600), 0);
  IWdFileOps ops;
  const QString kept = VersionName(tmp.path() + "/a.txt", 1);
  EXPECT_EQ(ops.Preserve(current, kept), 0);
  EXPECT_EQ(Read(kept), "current");
  EXPECT_EQ(test::FileMode(kept), 0600);
}

TEST(Rotation, FailuresReadAsWhatFailed) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {kWdErrRename | etCopy, "Error - Could not rename temporary file (-> Copy): why"},
      {kWdErrDelete | etCopy, "Error - Error deleting file (-> Copy): why"},
      {kWdErrVersion | etCopy, "Error - Could not rename old version (-> Copy): why"},
      {kWdErrTarget | etCopy, "Error - Could not create file (-> Copy): why"},
      {0x2104, "Error - Could not read from file (-> gzip): why"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WdErrorText(c.code, "why"), QString::fromUtf8(c.text)) << c.code;
}

// Where each kind of file goes in each mode. In gzip mode every target ending in ".gz" is the compressed copy
// of the name without it, also for a file of a type that is not compressed.
TEST(Targets, SuffixModeAndDeflateByTaskModeAndType) {
  TMatchList noComp;
  noComp.SetCommaText("gz,png");
  struct Case {
    const char* name;
    int compress;
    TWdTarget want;
  } cases[] = {
      {"b.txt", 0, {}},
      {"b.txt.gz", 0, {}},
      {"b.txt", 1, {".gz", 1, true, false}},
      {"pic.png", 1, {}},
      {"b.txt.gz", 1, {".gz", 1, true, true}},
      {"b.txt.GZ", 1, {}}, // another name than b.txt.gz here
      {"b.txt", 2, {".zip", 2, true, false}},
      {"b.txt.gz", 2, {".zip", 2, false, false}},
  };
  for (const Case& c : cases) {
    const TWdTarget t = TargetOf(c.name, c.compress, noComp);
    EXPECT_EQ(t.Suffix, c.want.Suffix) << c.name << " " << c.compress;
    EXPECT_EQ(t.Mode, c.want.Mode) << c.name << " " << c.compress;
    EXPECT_EQ(t.Deflate, c.want.Deflate) << c.name << " " << c.compress;
    EXPECT_EQ(t.Forced, c.want.Forced) << c.name << " " << c.compress;
  }
}

TEST(Targets, NamesOfTheFormOfAVersionAreRecognised) {
  struct Case {
    const char* name;
    int k;
    const char* original;
  } cases[] = {
      {"report.bak-1.txt", 1, "report.txt"},
      {"sub/report.bak-12.txt", 12, "report.txt"},
      {"notes.bak-2", 2, "notes"},
      {"archive.tar.bak-1.gz", 1, "archive.tar.gz"},
      {"report.txt", 0, ""},
      {"report.bak-0.txt", 0, ""},
      {"report.bak-x.txt", 0, ""},
      {"report.bak-1.old.txt", 0, ""},
      {".bak-1.txt", 0, ""},
  };
  for (const Case& c : cases) {
    QString original;
    EXPECT_EQ(VersionNumberOf(c.name, &original), c.k) << c.name;
    if (c.k > 0) {
      EXPECT_EQ(QFileInfo(original).fileName(), c.original) << c.name;
      // The name is the one the rotation gives that version.
      EXPECT_EQ(VersionName(original, c.k), QFileInfo(c.name).fileName()) << c.name;
    }
  }
}

// ---- The core on real trees ----

struct Recorder : IWatchdogView {
  QStringList log, messages, warnings;
  void AddLog(const QString& t) override { log << t; }
  void ShowMessage(const QString& t) override { messages << t; }
  void ShowDestWarning(const QString& t) override { warnings << t; }
};

class CoreFixture : public ::testing::Test {
 protected:
  QTemporaryDir tmp;
  QString settings, src, dest;
  Recorder view;
  QDateTime now = QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30));
  std::unique_ptr<TWatchdogCore> core;

  void SetUp() override {
    settings = tmp.path() + "/settings";
    src = tmp.path() + "/src";
    dest = tmp.path() + "/dest/";
    QDir().mkpath(settings);
    QDir().mkpath(src + "/sub");
  }
  void Start(int compress, int retain, int interval = 5) {
    WriteSetup(settings, src, dest, compress, retain, interval);
    core = std::make_unique<TWatchdogCore>(settings, &view, [this] { return now; });
    core->LoadSettings();
    ASSERT_TRUE(core->StartMonitoring()) << view.log.join("\n").toStdString();
  }
  TMonTask& Task() { return *core->Tasks()[0]; }
  bool Pending(const QString& name) { return Task().FileList.Contains(name); }
  // Ticks past the interval and waits for the run's end.
  void RunOut() {
    for (int i = 0; i <= core->BuInterval(); ++i) {
      const int before = core->TimeCount();
      core->Tick();
      if (before == 1) break;
    }
    core->WaitForBackups();
  }
  // Where the full source folder structure puts a file: the path below its mount point.
  QString Target(const QString& rel) {
    QString rest = src.mid(ExtractFileDrive(src).size());
    while (rest.startsWith('/'))
      rest.remove(0, 1);
    return dest + rest + "/" + rel;
  }
};

TEST_F(CoreFixture, ChangesAreCollectedAndBackedUpWithVersionsAndADailyLog) {
  Start(0, 2);
  Write(src + "/a.txt", "one");
  Write(src + "/gone.txt", "short-lived");
  Write(src + "/sub/b.dat", "bee");
  Write(src + "/old.txt", "to rename");
  ASSERT_TRUE(WaitFor([&] { return Pending("a.txt") && Pending("sub/b.dat") && Pending("old.txt"); }));
  QFile::remove(src + "/gone.txt");
  QFile::rename(src + "/old.txt", src + "/new.txt");
  ASSERT_TRUE(WaitFor([&] { return !Pending("gone.txt") && !Pending("old.txt") && Pending("new.txt"); }));
  EXPECT_FALSE(Pending("sub")); // folders are no changes
  RunOut();
  for (const char* f : {"a.txt", "sub/b.dat", "new.txt"})
    EXPECT_EQ(test::RunCommand("cmp", {src + "/" + f, Target(f)}).exitCode, 0) << f;
  EXPECT_FALSE(QFileInfo::exists(Target("gone.txt")));
  EXPECT_FALSE(QFileInfo::exists(Target("old.txt")));
  EXPECT_EQ(core->FileCount(), 0);

  // Two more changes of a.txt: versions .bak-1 and .bak-2 as the example says.
  for (const char* content : {"two", "three"}) {
    Write(src + "/a.txt", content);
    ASSERT_TRUE(WaitFor([&] { return Pending("a.txt"); }));
    RunOut();
  }
  EXPECT_EQ(Read(Target("a.txt")), "three");
  EXPECT_EQ(Read(Target("a.bak-1.txt")), "two");
  EXPECT_EQ(Read(Target("a.bak-2.txt")), "one");
  ASSERT_GE(view.log.size(), 2);
  EXPECT_TRUE(view.log[view.log.size() - 2].contains("(+2) (task.buj)")) << view.log.join('\n').toStdString();

  // The daily log: BOM, CRLF, the start line and the file lines.
  const QString logName = settings + "/logs/SvWatchdog 2026-03-04.log";
  const auto r = test::RunCommand("python3", {"-c", R"(
import sys, re
b = open(sys.argv[1], 'rb').read()
assert b.startswith(b'\xef\xbb\xbf'), 'no BOM'
t = b.decode('utf-8-sig')
assert t.endswith('\r\n') and '\n' not in t.replace('\r\n', ''), 'line ends'
lines = t.split('\r\n')[:-1]
assert re.fullmatch(r'2026-03-04 10:20:30  ==> 3 files need to be backed up', lines[0]), lines[0]
assert any(re.fullmatch(r'   => 01: .*/src/a\.txt => .*/dest/ \(\+2\) \(task\.buj\)', l) for l in lines), lines
# Every run ends with its count, in words for one and for many.
assert lines[4] == '  ==> 01: 3 files backed up, 0 failed (task.buj)', lines
assert re.fullmatch(r'2026-03-04 10:20:30  ==> 1 file needs to be backed up', lines[5]), lines[5]
assert lines[-1] == '  ==> 01: 1 file backed up, 0 failed (task.buj)', lines
print(len(lines))
)",
                                              logName});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
}

// The README tells how to write a task and the settings by hand where the main backup program is not at
// hand: its two examples, with their folders moved into the test's, make a task that backs files up.
TEST_F(CoreFixture, TheReadmesHandWrittenTaskIsWatchedAndBackedUp) {
  const QString readme = QString::fromUtf8(Read(QStringLiteral(SV_SOURCE_DIR "/README.md")));
  const qsizetype section = readme.indexOf("## A backup task for SvWatchdog");
  ASSERT_GE(section, 0);
  QStringList blocks;
  for (qsizetype at = readme.indexOf("```ini\n", section); at >= 0 && blocks.size() < 2;
       at = readme.indexOf("```ini\n", at + 1)) {
    const qsizetype begin = at + 7;
    blocks << readme.mid(begin, readme.indexOf("```", begin) - begin);
  }
  ASSERT_EQ(blocks.size(), 2);
  const QString task = settings + "/SorvBackup/documents.buj";
  for (QString& block : blocks) {
    block.replace("/home/me/Documents/SorvBackup/documents.buj", task);
    block.replace("/home/me/Documents", src);
    block.replace("/media/backup/", dest);
  }
  Write(task, blocks[0].toUtf8());
  Write(settings + "/SvWatchdog.ini", blocks[1].toUtf8());
  EXPECT_EQ(CheckTaskFile(task, nullptr), 0);

  core = std::make_unique<TWatchdogCore>(settings, &view, [this] { return now; });
  core->LoadSettings();
  ASSERT_EQ(core->Tasks().size(), 1u);
  EXPECT_EQ(core->BuInterval(), 1800);
  EXPECT_EQ(Task().RetainBak, 3);
  ASSERT_TRUE(core->StartMonitoring()) << view.log.join("\n").toStdString();
  Write(src + "/sub/letter.txt", "dear");
  ASSERT_TRUE(WaitFor([&] { return Pending("sub/letter.txt"); }));
  RunOut();
  EXPECT_EQ(Read(Target("sub/letter.txt")), "dear") << view.log.join("\n").toStdString();
}

TEST_F(CoreFixture, GzipAndZipCopiesPassTheirPeers) {
  Start(1, 0);
  Write(src + "/c.txt", QByteArray(5000, 'c'));
  Write(src + "/pic.png", "not compressed");
  ASSERT_TRUE(WaitFor([&] { return Pending("c.txt") && Pending("pic.png"); }));
  RunOut();
  EXPECT_EQ(test::RunCommand("gzip", {"-t", Target("c.txt.gz")}).exitCode, 0);
  const auto py = test::RunCommand(
      "python3",
      {"-c", "import gzip,sys; sys.stdout.buffer.write(gzip.open(sys.argv[1]).read())", Target("c.txt.gz")});
  EXPECT_EQ(py.out, QByteArray(5000, 'c'));
  EXPECT_EQ(Read(Target("pic.png")), "not compressed"); // a no-compress type keeps its name

  core->StopMonitoring();
  WriteSetup(settings, src, dest, 2, 0, 5);
  core = std::make_unique<TWatchdogCore>(settings, &view, [this] { return now; });
  core->LoadSettings();
  ASSERT_TRUE(core->StartMonitoring());
  Write(src + "/z.txt", QByteArray(3000, 'z'));
  ASSERT_TRUE(WaitFor([&] { return Pending("z.txt"); }));
  RunOut();
  EXPECT_EQ(test::RunCommand("unzip", {"-t", Target("z.txt.zip")}).exitCode, 0);
  if (test::HaveProgram("7z")) {
    EXPECT_EQ(test::RunCommand("7z", {"t", Target("z.txt.zip")}).exitCode, 0);
  }
  const auto names = test::RunCommand(
      "python3", {"-c",
                  "import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); print(z.namelist()[0]); "
                  "assert z.read('z.txt') == b'z'*3000",
                  Target("z.txt.zip")});
  EXPECT_EQ(names.exitCode, 0) << names.err.toStdString();
}

// A file "b.txt.gz" and the compressed copy of "b.txt" never share a target, and each restores by gunzip.
TEST_F(CoreFixture, AGzipSourceAndTheCompressedCopyOfItsNamesakeAreKeptApart) {
  Start(1, 1);
  Write(src + "/b.txt", "plain text");
  const auto made = test::RunCommand(
      "python3",
      {"-c", "import gzip,sys; open(sys.argv[1],'wb').write(gzip.compress(b'inner'))", src + "/b.txt.gz"});
  ASSERT_EQ(made.exitCode, 0);
  ASSERT_TRUE(WaitFor([&] { return Pending("b.txt") && Pending("b.txt.gz"); }));
  RunOut();
  // Twice, so that a clash would also have rotated one into the other's versions.
  Write(src + "/b.txt", "plain text 2");
  ASSERT_TRUE(WaitFor([&] { return Pending("b.txt"); }));
  RunOut();
  const auto gunzip = [](const QString& path) {
    return test::RunCommand(
               "python3",
               {"-c", "import gzip,sys; sys.stdout.buffer.write(gzip.open(sys.argv[1]).read())", path})
        .out;
  };
  EXPECT_EQ(gunzip(Target("b.txt.gz")), "plain text 2");
  EXPECT_EQ(gunzip(Target("b.bak-1.txt.gz")), "plain text");
  EXPECT_EQ(gunzip(Target("b.txt.gz.gz")), Read(src + "/b.txt.gz"));
  EXPECT_EQ(test::RunCommand("gzip", {"-t", Target("b.txt.gz.gz")}).exitCode, 0);
  EXPECT_FALSE(QFileInfo::exists(Target("b.txt.bak-1.gz")));
  const QString log = view.log.join("\n");
  EXPECT_TRUE(log.contains("  *** Warning - b.txt.gz is compressed all the same and stored as b.txt.gz.gz"))
      << log.toStdString();
}

// A file named like a version of another is backed up, and the log says what the rotation will do to it.
TEST_F(CoreFixture, ANameOfTheFormOfAVersionIsBackedUpWithAWarning) {
  Start(0, 2);
  Write(src + "/report.txt", "report");
  Write(src + "/report.bak-1.txt", "a file of its own");
  Write(src + "/report.bak-3.txt", "beyond the kept versions");
  ASSERT_TRUE(WaitFor([&] { return Pending("report.txt") && Pending("report.bak-1.txt"); }));
  RunOut();
  EXPECT_EQ(Read(Target("report.bak-1.txt")), "a file of its own");
  const QStringList warnings = view.log.filter("*** Warning - ");
  ASSERT_EQ(warnings.size(), 1) << view.log.join("\n").toStdString();
  EXPECT_TRUE(warnings[0].contains("   => 01: " + src + "/report.bak-1.txt => "));
  EXPECT_TRUE(warnings[0].endsWith(
      "\r\n  *** Warning - The name of report.bak-1.txt is that of version 1 of report.txt: keeping versions "
      "of report.txt moves and deletes the backup of report.bak-1.txt"))
      << warnings[0].toStdString();
}

// A file removed while its copy fails is no failure of the run: it is dropped, not promised again.
TEST_F(CoreFixture, AFileRemovedDuringItsCopyIsNotToldAsFailed) {
  Start(0, 0);
  auto copier = std::make_shared<FailingCopier>();
  copier->failOn = 1;
  copier->removeSource = true;
  core->SetShared({copier, std::make_shared<IWdFileOps>(), std::make_shared<TTargetLocks>(), {}});
  Write(src + "/temp.txt", "data");
  ASSERT_TRUE(WaitFor([&] { return Pending("temp.txt"); }));
  RunOut();
  // The watch sees the removal and drops the file, perhaps after the run's report.
  EXPECT_TRUE(WaitFor([&] { return !Pending("temp.txt"); }));
  const QString log = view.log.join("\n");
  EXPECT_TRUE(log.contains("  ==> 01: 0 files backed up, 0 failed (task.buj)")) << log.toStdString();
  EXPECT_FALSE(log.contains("tried again")) << log.toStdString();
}

TEST_F(CoreFixture, AFileThatCannotBeReadStaysPendingAndIsBackedUpLater) {
  Start(0, 0);
  auto copier = std::make_shared<FailingCopier>();
  copier->failOn = 1;
  core->SetShared({copier, std::make_shared<IWdFileOps>(), std::make_shared<TTargetLocks>(), {}});
  Write(src + "/locked.txt", "data");
  ASSERT_TRUE(WaitFor([&] { return Pending("locked.txt"); }));
  RunOut();
  EXPECT_TRUE(Pending("locked.txt"));
  EXPECT_TRUE(view.log.join("\n").contains("  *** Error - "));
  // The run's last line tells the failure and names the file.
  EXPECT_EQ(view.log.last(), "  ==> 01: 0 files backed up, 1 failed (task.buj)\r\n"
                             "  *** Not backed up, tried again at the next backup: locked.txt");
  // It is kept in the settings while pending.
  core->SaveSettings();
  const auto ini = test::RunCommand("python3", {"-c", R"(
import configparser, sys
c = configparser.ConfigParser(interpolation=None); c.optionxform = str
c.read(sys.argv[1], encoding='utf-16')
print(c['Monitor00']['File000'])
)",
                                                core->IniName()});
  EXPECT_EQ(ini.out.trimmed(), "locked.txt");
  RunOut();
  EXPECT_FALSE(Pending("locked.txt"));
  EXPECT_EQ(Read(Target("locked.txt")), "data");
}

// While a failure repeats run after run (a full destination), the log tells it once per file: a file gets a
// line again only when its error changes or after a backup of it succeeded; each run's report counts the
// files that failed as before.
// Every copy fails with the code set (0: copies as it should), as on a full destination.
struct FullDestinationCopier : IWdCopier {
  std::atomic<int> code{0x1105};
  TWdCopier real;
  Result CopyFile(const QString& s, const QString& t, int c, bool d) override {
    if (const int e = code.load()) return {e, "There is not enough space on the disk."};
    return real.CopyFile(s, t, c, d);
  }
};

TEST_F(CoreFixture, AFailureThatRepeatsIsToldOncePerFile) {
  Start(0, 0);
  auto copier = std::make_shared<FullDestinationCopier>();
  core->SetShared({copier, std::make_shared<IWdFileOps>(), std::make_shared<TTargetLocks>(), {}});
  Write(src + "/a.txt", "a");
  Write(src + "/b.txt", "b");
  ASSERT_TRUE(WaitFor([&] { return Pending("a.txt") && Pending("b.txt"); }));
  const auto told = [&](const QString& name) {
    return int(view.log.filter(" => 01: " + src + "/" + name + " => ").size());
  };
  const struct {
    int code;         // of every copy in the run
    int toldA, toldB; // lines about each file so far
    QString report;   // the start of the run's report
  } runs[] = {
      {0x1105, 1, 1, "  ==> 01: 0 files backed up, 2 failed (task.buj)"},
      {0x1105, 1, 1, "  ==> 01: 0 files backed up, 2 failed, 2 as before (task.buj)"},
      {0x1105, 1, 1, "  ==> 01: 0 files backed up, 2 failed, 2 as before (task.buj)"},
      {0x1104, 2, 2, "  ==> 01: 0 files backed up, 2 failed (task.buj)"}, // another error
      {0, 3, 3, "  ==> 01: 2 files backed up, 0 failed (task.buj)"},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.report.toStdString());
    copier->code = r.code;
    RunOut();
    EXPECT_EQ(told("a.txt"), r.toldA) << view.log.join("\n").toStdString();
    EXPECT_EQ(told("b.txt"), r.toldB);
    EXPECT_TRUE(view.log.last().startsWith(r.report)) << view.log.last().toStdString();
  }
  // After a good backup the same error is a new outage: told again.
  copier->code = 0x1105;
  Write(src + "/a.txt", "a2");
  ASSERT_TRUE(WaitFor([&] { return Pending("a.txt"); }));
  RunOut();
  EXPECT_EQ(told("a.txt"), 4);
}

// A destination that cannot be used (here a file stands where one of its folders would be) is told in one
// line before the first file, with no line for each file; the files stay pending and the run's report counts
// them as failed. Once the destination can be made, the next run backs them up.
TEST_F(CoreFixture, ADestinationThatCannotBeUsedIsToldOnceForTheRun) {
  const QString blocker = tmp.path() + "/blocker";
  dest = blocker + "/dest/";
  Write(blocker, "not a folder");
  Start(0, 0);
  Write(src + "/a.txt", "a");
  Write(src + "/sub/b.txt", "b");
  ASSERT_TRUE(WaitFor([&] { return Pending("a.txt") && Pending("sub/b.txt"); }));
  RunOut();
  const QString log = view.log.join("\n");
  EXPECT_EQ(view.log.filter("  *** Error - 01: The destination \"" + dest + "\" cannot be used").size(), 1)
      << log.toStdString();
  EXPECT_EQ(view.log.filter(" => 01: ").size(), 0) << log.toStdString();
  EXPECT_TRUE(view.log.last().startsWith("  ==> 01: 0 files backed up, 2 failed (task.buj)"))
      << log.toStdString();
  EXPECT_TRUE(Pending("a.txt") && Pending("sub/b.txt"));

  ASSERT_TRUE(QFile::remove(blocker));
  RunOut();
  EXPECT_EQ(Read(Target("a.txt")), "a");
  EXPECT_EQ(Read(Target("sub/b.txt")), "b");
  EXPECT_TRUE(Task().FileList.IsEmpty());
}

// A file renamed, or in a folder renamed, between two failing runs keeps its told failure: the next run
// counts it as before under its new name instead of telling it again.
TEST_F(CoreFixture, ARenamedFileKeepsItsToldFailure) {
  Start(0, 0);
  auto copier = std::make_shared<FullDestinationCopier>();
  core->SetShared({copier, std::make_shared<IWdFileOps>(), std::make_shared<TTargetLocks>(), {}});
  Write(src + "/sub/a.txt", "a");
  Write(src + "/b.txt", "b");
  ASSERT_TRUE(WaitFor([&] { return Pending("sub/a.txt") && Pending("b.txt"); }));
  RunOut();
  ASSERT_EQ(view.log.filter(" *** Error").size(), 2) << view.log.join("\n").toStdString();
  ASSERT_TRUE(QDir().rename(src + "/sub", src + "/sub2"));
  ASSERT_TRUE(QDir().rename(src + "/b.txt", src + "/c.txt"));
  ASSERT_TRUE(WaitFor([&] { return Pending("sub2/a.txt") && Pending("c.txt"); }));
  RunOut();
  EXPECT_EQ(view.log.filter(" *** Error").size(), 2) << view.log.join("\n").toStdString();
  EXPECT_TRUE(view.log.last().startsWith("  ==> 01: 0 files backed up, 2 failed, 2 as before (task.buj)"))
      << view.log.last().toStdString();
}

// A start from the command line that finds a monitored directory missing names it in the log, the daily
// log and the hint window, and asks nothing: nobody may be at the window. The other tasks are monitored.
TEST_F(CoreFixture, AnUnattendedStartNamesAMissingDirectoryAndAsksNothing) {
  WriteSetup(settings, src, dest, 0, 0, 5);
  ASSERT_TRUE(QDir().rename(src, src + "-renamed"));
  const QString missing = "Directory \"" + src + "\" not found!";
  core = std::make_unique<TWatchdogCore>(settings, &view, [this] { return now; });
  core->LoadSettings();
  core->ParseCommandLine({"/force"});
  EXPECT_FALSE(core->StartMonitoring());
  EXPECT_TRUE(view.messages.isEmpty()) << view.messages.join("\n").toStdString();
  EXPECT_EQ(view.warnings,
            QStringList{missing + "\r\nPlease specify at least one directory to be monitored!"});
  EXPECT_TRUE(view.log.join("\n").contains(" - 01: " + missing)) << view.log.join("\n").toStdString();
  EXPECT_TRUE(QString::fromUtf8(Read(settings + "/logs/SvWatchdog 2026-03-04.log"))
                  .contains(" - 01: " + missing + "\r\n"));
  // A start from the window asks as before.
  EXPECT_FALSE(core->StartMonitoring());
  EXPECT_EQ(view.messages, QStringList{"Please specify at least one directory to be monitored!"});

  // With a second task whose directory is there, that one is monitored, and the hint names the missing one.
  const QString otherSettings = tmp.path() + "/other-settings", other = tmp.path() + "/other";
  QDir().mkpath(otherSettings);
  QDir().mkpath(other);
  WriteSetup(otherSettings, other, dest, 0, 0, 5);
  view = {};
  core = std::make_unique<TWatchdogCore>(settings, &view, [this] { return now; });
  core->LoadSettings();
  ASSERT_NE(core->AddTask(otherSettings + "/task.buj", other), nullptr);
  core->ParseCommandLine({"/force"});
  EXPECT_TRUE(core->StartMonitoring());
  EXPECT_TRUE(view.messages.isEmpty());
  EXPECT_EQ(view.warnings, QStringList{missing});
  EXPECT_EQ(core->Tasks()[1]->GetRunStatus(), rsWatch);
}

TEST_F(CoreFixture, AfterAnOverflowTheTreeIsScannedForChanges) {
  Start(0, 0);
  Task().DirWatch->Stop(); // changes from now on reach nobody, as after a lost event queue
  QThread::msleep(20);
  Write(src + "/sub/missed.txt", "missed");
  core->WatchError(1, 1022, "overflow");
  EXPECT_TRUE(Pending("sub/missed.txt"));
  EXPECT_TRUE(view.log.last().contains("overflow"));
  RunOut();
  EXPECT_EQ(Read(Target("sub/missed.txt")), "missed");
}

TEST_F(CoreFixture, ARealOverflowLosesNoChange) {
  WriteSetup(settings, src, dest, 0, 0, 5);
  core = std::make_unique<TWatchdogCore>(settings, &view, [this] { return now; });
  core->LoadSettings();
  core->SetWatchLimits({2, 0}); // more than two changes waiting overflow the queue
  ASSERT_TRUE(core->StartMonitoring());
  for (int i = 0; i < 40; ++i)
    Write(QString("%1/sub/f%2.txt").arg(src).arg(i), QByteArray::number(i));
  ASSERT_TRUE(WaitFor([&] { return Task().FileList.Count() == 40; })) << Task().FileList.Count();
  EXPECT_TRUE(std::any_of(view.log.begin(), view.log.end(), [](const QString& l) {
    return l.startsWith(" *** ") && l.contains(" - 01: ");
  })) << "the overflow is logged";
  RunOut();
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(Read(Target(QString("sub/f%1.txt").arg(i))), QByteArray::number(i)) << i;
}

TEST_F(CoreFixture, TheForceRequestIsAnsweredAndStartsARun) {
  Start(0, 0, 3600);
  // A runtime folder of the test's own, as a session gives one: a socket's path has room for 107 bytes only.
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
  const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
  const auto restore = qScopeGuard([&] {
    if (hadRuntime)
      qputenv("XDG_RUNTIME_DIR", oldRuntime);
    else
      qunsetenv("XDG_RUNTIME_DIR");
  });
  TSingleInstance server(core->IniName());
  ASSERT_TRUE(server.Listen());
  server.OnRequest = [&](const QByteArray& r) { core->Force(r == "force"); };
  TSingleInstance second(core->IniName());
  EXPECT_FALSE(second.Listen()); // a second instance finds the first
  Write(src + "/f.txt", "forced");
  ASSERT_TRUE(WaitFor([&] { return Pending("f.txt"); }));
  QString answer;
  std::thread client([&] { answer = TSingleInstance::Send(core->IniName(), "force"); });
  WaitFor([&] { return !answer.isEmpty(); });
  client.join();
  EXPECT_EQ(answer, "1");
  core->Tick();
  core->WaitForBackups();
  EXPECT_EQ(Read(Target("f.txt")), "forced");
  EXPECT_GT(core->TimeCount(), 3000); // the schedule is not touched
}

TEST_F(CoreFixture, TasksSurviveMissingTaskFilesAndTheListStopsAt25) {
  WriteSetup(settings, src, dest, 0, 0, 5);
  core = std::make_unique<TWatchdogCore>(settings, &view);
  core->LoadSettings();
  Task().FileList.Add("keep.txt");
  core->SaveSettings();
  QFile::rename(settings + "/task.buj", settings + "/away.buj");
  core = std::make_unique<TWatchdogCore>(settings, &view);
  core->LoadSettings();
  ASSERT_EQ(core->Tasks().size(), 1u);
  EXPECT_EQ(Task().MonStatus, mtInvalid);
  EXPECT_TRUE(Pending("keep.txt"));
  core->SaveSettings();
  QFile::rename(settings + "/away.buj", settings + "/task.buj");
  core = std::make_unique<TWatchdogCore>(settings, &view);
  core->LoadSettings();
  EXPECT_EQ(Task().MonStatus, mtEnabled); // the stored choice came back
  EXPECT_TRUE(Pending("keep.txt"));
  for (int i = 1; i < kMaxMonTasks; ++i)
    EXPECT_NE(core->AddTask(settings + "/task.buj", src), nullptr);
  EXPECT_EQ(core->AddTask(settings + "/task.buj", src), nullptr);
  EXPECT_EQ(view.messages.size(), 1);
}

// The check when the window is shown: each failing condition marks its task with a line in the log; a task
// the user disabled is read but stays disabled, and the stored choice of a task marked invalid survives a
// save.
TEST_F(CoreFixture, TheCheckOfTheTasksMarksEachFailingTaskAndKeepsTheUsersChoice) {
  WriteSetup(settings, src, dest, 1, 0, 5);
  const auto copy = test::RunCommand("python3", {"-c", R"(
import sys
s = sys.argv[1]
t = open(s + '/task.buj', encoding='utf-16').read()
open(s + '/ftp.buj', 'w', encoding='utf-16', newline='\r\n').write(t.replace('[Global]', '[Global]\nFtpBackup=1'))
)",
                                                 settings});
  ASSERT_EQ(copy.exitCode, 0) << copy.err.toStdString();
  core = std::make_unique<TWatchdogCore>(settings, &view);
  core->LoadSettings();
  core->AddTask(settings + "/gone.buj", src);                    // 2: no task file
  core->AddTask(settings + "/task.buj", tmp.path() + "/x");      // 3: no directory
  core->AddTask(settings + "/ftp.buj", src);                     // 4: does not suit
  core->AddTask(settings + "/task.buj", src)->SetEnabled(false); // 5: disabled, fine
  core->AddTask(settings + "/gone.buj", src)->SetEnabled(false); // 6: disabled, no task file
  core->CheckTasks();
  const auto& tasks = core->Tasks();
  ASSERT_EQ(tasks.size(), 6u);
  const TMonTaskStatus want[] = {mtEnabled, mtInvalid, mtInvalid, mtInvalid, mtDisabled, mtInvalid};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(tasks[i]->MonStatus, want[i]) << i + 1;
  EXPECT_EQ(tasks[0]->Compress, 1); // the settings were read
  EXPECT_EQ(tasks[4]->Compress, 1);
  const QString log = view.log.join("\n");
  EXPECT_TRUE(log.contains("Task not found: " + settings + "/gone.buj")) << log.toStdString();
  EXPECT_TRUE(log.contains("Directory \"" + tmp.path() + "/x\" not found!"));
  EXPECT_TRUE(log.contains("The backup task \"" + settings + "/ftp.buj\" has invalid settings!"));

  core->SaveSettings();
  const auto ini = test::RunCommand("python3", {"-c", R"(
import configparser, sys
c = configparser.ConfigParser(interpolation=None); c.optionxform = str
c.read(sys.argv[1], encoding='utf-16')
print(' '.join(c['Monitor%02d' % i]['Enabled'] for i in range(6)))
)",
                                                core->IniName()});
  EXPECT_EQ(ini.out.trimmed(), "1 1 1 1 0 0") << ini.err.toStdString();
}

// The window's place and size survive in SvWatchdog.ini; a run without a window leaves them alone. The log
// viewer's printer settings come from SorvBackup.ini when there is one.
TEST_F(CoreFixture, WindowLayoutAndPrinterSettingsFile) {
  WriteSetup(settings, src, dest, 0, 0, 5);
  core = std::make_unique<TWatchdogCore>(settings, &view);
  core->LoadSettings();
  EXPECT_FALSE(core->WindowLayout().Top.has_value());
  EXPECT_FALSE(core->WindowLayout().Height.has_value());
  EXPECT_EQ(core->PrinterIniName(), settings + "/SorvBackup.ini");
  core->SetWindowLayout(-20, 40, 300, 500);
  core->SaveSettings();
  core = std::make_unique<TWatchdogCore>(settings, &view);
  core->LoadSettings();
  EXPECT_EQ(core->WindowLayout().Top, -20);
  EXPECT_EQ(core->WindowLayout().Left, 40);
  EXPECT_EQ(core->WindowLayout().Height, 300);
  EXPECT_EQ(core->WindowLayout().Width, 500);
  // A headless run reads and saves; the values stay.
  TWatchdogCore headless(settings, nullptr);
  headless.SaveSettings();
  headless.LoadSettings();
  EXPECT_EQ(headless.WindowLayout().Width, 500);

  QFile::remove(settings + "/SorvBackup.ini");
  core->LoadSettings();
  EXPECT_TRUE(core->PrinterIniName().isEmpty());
}

TEST(Core, IntervalsAreShownInTheirLargestWholeUnit) {
  struct Case {
    int seconds;
    TIntervalShow shown;
  } cases[] = {
      {7250, {2, 2, 1, 12}}, {1800, {30, 1, 1, 360}}, {120, {2, 1, 1, 360}},   {45, {45, 0, 5, 295}},
      {-1, {10, 1, 1, 360}}, {86400, {12, 2, 1, 12}}, {299, {295, 0, 5, 295}}, {301, {5, 1, 1, 360}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IntervalDisplay(c.seconds), c.shown) << c.seconds;
  EXPECT_EQ(IntervalSeconds({2, 2, 1, 12}), 7200);
}

TEST_F(CoreFixture, BackupsIntoTheMonitoredTreeCauseNoFurtherBackups) {
  dest = src + "/backup/";
  Start(0, 1);
  Write(src + "/a.txt", "one");
  ASSERT_TRUE(WaitFor([&] { return Pending("a.txt"); }));
  RunOut();
  ASSERT_EQ(Read(Target("a.txt")), "one");
  // The events of the backup's own writes arrive and are dropped.
  WaitFor([] { return false; }, 500);
  EXPECT_EQ(core->FileCount(), 0);
  EXPECT_TRUE(Task().FileList.IsEmpty());
}

TEST_F(CoreFixture, ATaskThatCannotStartIsMarkedAndTheOthersRun) {
  WriteSetup(settings, src, dest, 0, 0, 5);
  core = std::make_unique<TWatchdogCore>(settings, &view, [this] { return now; });
  core->LoadSettings();
  // A second task for a directory the task file does not name: it is marked invalid, the first one runs.
  core->AddTask(settings + "/task.buj", tmp.path());
  ASSERT_TRUE(core->StartMonitoring());
  EXPECT_EQ(core->Tasks()[1]->MonStatus, mtInvalid);
  EXPECT_EQ(core->Tasks()[0]->GetRunStatus(), rsWatch);
  EXPECT_TRUE(view.log.join("\n").contains("not specified in")) << view.log.join("\n").toStdString();
  core->SaveSettings();
  TWatchdogCore again(settings, nullptr);
  again.LoadSettings();
  ASSERT_EQ(again.Tasks().size(), 2u);
  EXPECT_TRUE(again.Tasks()[1]->StoredEnabled); // the user's choice is kept for the next check
}

TEST_F(CoreFixture, AnUnavailableDestinationKeepsTheFilesAndWarnsAfterFourRuns) {
  dest = ":NoSuchVolumeLabel17:/backup/";
  Start(0, 0, 2);
  Write(src + "/a.txt", "one");
  ASSERT_TRUE(WaitFor([&] { return Pending("a.txt"); }));
  for (int run = 1; run <= 4; ++run) {
    RunOut();
    EXPECT_TRUE(Pending("a.txt")) << run;
    EXPECT_EQ(Task().ErrCount, run);
    EXPECT_TRUE(view.log.last().startsWith(" *** 2026-03-04 10:20:30 - 01: Drive \""))
        << view.log.last().toStdString();
    // A medium named by its label is reported by the label.
    EXPECT_TRUE(view.log.last().endsWith("Drive \"NoSuchVolumeLabel17\" not ready!"))
        << view.log.last().toStdString();
    EXPECT_EQ(view.warnings.size(), run <= 3 ? 0 : 1) << run;
  }
}

TEST(Core, NextBackupTextAndCommandLine) {
  TWatchdogCore core(QDir::tempPath(), nullptr);
  core.ParseCommandLine({"/h", "-DARK", "/fo", "plain"});
  EXPECT_EQ(ParseWdCommandLine({"/h", "-DARK", "/fo", "plain", "/", "/hidden", "-x"}).Unknown,
            QStringList({"/hidden", "-x"}));
  // The suite's common start options are known; "--" ends the switches, and what follows changes nothing.
  const TWdCommandLine common =
      ParseWdCommandLine({"/l:de", "-lang:en", "/i:/etc/x/", "/p", "-Portable", "/d:plain", "/design:none"});
  EXPECT_TRUE(common.Unknown.isEmpty()) << common.Unknown.join(' ').toStdString();
  EXPECT_FALSE(common.Hide || common.Dark || common.Force);
  const TWdCommandLine ended = ParseWdCommandLine({"/h", "--", "/dark", "/bogus", "--"});
  EXPECT_TRUE(ended.Hide);
  EXPECT_FALSE(ended.Dark);
  EXPECT_TRUE(ended.Unknown.isEmpty()) << ended.Unknown.join(' ').toStdString();
  EXPECT_TRUE(ParseWdCommandLine({"--", "/bogus"}).Unknown.isEmpty());
  EXPECT_TRUE(core.SysTray());
  EXPECT_TRUE(core.UseDarkMode());
  EXPECT_TRUE(core.ForceStart());
  core.SetBuInterval(-1);
  EXPECT_EQ(core.NextBackupText(), "on demand");
  EXPECT_EQ(CountText(0), "No files");
  EXPECT_EQ(CountText(1), "1 file");
  EXPECT_EQ(CountText(9999), "9999 files");
}

} // namespace
} // namespace sv
