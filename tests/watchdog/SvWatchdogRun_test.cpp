// The watchdog program end to end: the real SvWatchdog started with "/hide /force" on settings and a task
// file written by python3, real folder watches, backups asked for by a second start (the force request),
// folders renamed and moved while files are pending, and what it leaves in the destination, its settings
// and its daily log.

#include "foundation/SvUtils.h"
#include "platform/PrivateAccess.h"
#include "tests/support/TestSupport.h"
#include "tests/watchdog/WdTestSetup.h"
#include "watchdog/BackupThread.h"
#include "watchdog/SingleInstance.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTime>

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <tuple>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace sv {
namespace {

using test::ReadFileBytes;
using test::RunCommand;
using test::WaitFor;

QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void Write(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).path());
  test::WriteFileBytes(path, data);
}

void Move(const QString& from, const QString& to) {
  ASSERT_EQ(RunCommand("mv", {from, to}).exitCode, 0) << from.toStdString() << " " << to.toStdString();
}

class WatchdogRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveProgram("python3")) GTEST_SKIP() << "python3 missing";
    settings = tmp.path() + "/settings";
    src = tmp.path() + "/src";
    dest = tmp.path() + "/dest/";
    outside = tmp.path() + "/outside";
    QDir().mkpath(settings);
    QDir().mkpath(src);
    QDir().mkpath(outside);
    WriteSetup(settings, src, dest, 0, 1, 3600); // backups only when asked for
  }
  void TearDown() override {
    if (program.state() != QProcess::NotRunning) {
      program.kill();
      program.waitForFinished();
    }
  }

  // The program's environment: its settings folder, and the session's runtime folder and the user's state
  // folder when they are given.
  QProcessEnvironment Environment(const QString& runtime, const QString& state = {}) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SV_WATCHDOG_SETTINGS", settings);
    if (!runtime.isEmpty()) env.insert("XDG_RUNTIME_DIR", runtime);
    if (!state.isEmpty()) env.insert("XDG_STATE_HOME", state);
    return env;
  }
  // Starts the program; true once it monitors and answers.
  bool Start(const QString& runtime = {}, const QString& state = {}) {
    program.setProcessEnvironment(Environment(runtime, state));
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(SV_WATCHDOG, {"/hide", "/force"});
    return program.waitForStarted() && WaitFor([&] { return Force(); }, 60000);
  }
  // The force request, as a second start of the program hands it over: a backup now. True when it was
  // answered.
  bool Force() const { return TSingleInstance::Send(settings + "/SvWatchdog.ini", "force") == "1"; }
  // Asks for backups until the condition holds.
  bool BackUpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 20 && !done(); ++i) {
      EXPECT_TRUE(Force());
      WaitFor(done, 3000);
    }
    return done();
  }
  // Ends the program as the end of the session does: it saves its settings.
  void Stop() {
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(120000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
  }
  // Every file below the folder, relative to it.
  static QStringList FilesBelow(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
      files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
  }

  // Where the full source folder structure puts a file: the path below its mount point.
  QString Target(const QString& rel) {
    if (targetBase.isEmpty()) {
      QString rest = src.mid(ExtractFileDrive(src).size());
      while (rest.startsWith('/'))
        rest.remove(0, 1);
      targetBase = dest + rest + "/";
    }
    return targetBase + rel;
  }
  // The pending files SvWatchdog.ini holds, read by python3.
  QStringList Pending() const {
    const auto r = RunCommand("python3", {"-c", R"(
import configparser, sys
c = configparser.ConfigParser(interpolation=None); c.optionxform = str
c.read(sys.argv[1], encoding='utf-16')
m = c['Monitor00']
for k in sorted(k for k in m if k.startswith('File')): print(m[k])
print('Count=' + m['Count'])
)",
                                          settings + "/SvWatchdog.ini"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
  }
  // Every line of the daily logs.
  QStringList Log() const {
    QStringList lines;
    for (const QString& name : QDir(settings + "/logs").entryList({"SvWatchdog *.log"}))
      lines << QString::fromUtf8(ReadFileBytes(settings + "/logs/" + name).mid(3)).split("\r\n");
    return lines;
  }
  // Replaces a text in one of the UTF-16 settings files.
  void Edit(const QString& file, const QString& from, const QString& to) {
    const auto r = RunCommand("python3", {"-c", R"(
import sys
p, a, b = sys.argv[1:4]
t = open(p, encoding='utf-16', newline='').read()
assert a in t, a
open(p, 'w', encoding='utf-16', newline='').write(t.replace(a, b, 1))
)",
                                          settings + "/" + file, from, to});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  }

  // Puts the destination on the file system and fills that up.
  void FillDestination(const test::SmallFileSystem& fs) {
    dest = fs.Path() + "/";
    targetBase.clear();
    WriteSetup(settings, src, dest, 0, 1, 3600);
    RunCommand("dd", {"if=/dev/zero", "of=" + fs.FilePath("filler"), "bs=4k"});
  }
  // Writes the files (relative to the source folder), each pending in the settings as an earlier run left it.
  void WritePending(const QStringList& names, const std::function<QByteArray(int)>& data) {
    QString pending = QString("Count=%1").arg(names.size());
    for (int i = 0; i < names.size(); ++i) {
      Write(src + "/" + names[i], data(i));
      pending += QString("\r\nFile%1=%2").arg(i, 3, 10, QChar('0')).arg(names[i]);
    }
    Edit("SvWatchdog.ini", "Count=0", pending);
  }

  QTemporaryDir tmp;
  QString settings, src, dest, outside, targetBase;
  QProcess program;
};

// Started where no display can be opened (a job that keeps a stale DISPLAY after logout, or none at all), the
// program says so and ends with an exit code instead of being aborted by the window toolkit.
TEST_F(WatchdogRun, WithoutADisplayItSaysSoAndEnds) {
  if (QFileInfo::exists("/tmp/.X11-unix/X199")) GTEST_SKIP() << "a display :199 runs";
  const struct {
    QString display; // empty: none
    QString told;
  } cases[] = {{":199", "(DISPLAY=:199)"}, {"", "(none is named)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display.toStdString());
    QProcessEnvironment env = Environment({});
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"})
      env.remove(name);
    if (!c.display.isEmpty()) env.insert("DISPLAY", c.display);
    QProcess run;
    run.setProcessEnvironment(env);
    run.start(SV_WATCHDOG, {"/hide", "/force"});
    if (!run.waitForFinished(60000)) {
      run.kill();
      run.waitForFinished();
      ADD_FAILURE() << "the program still runs";
      continue;
    }
    const QString err = QString::fromUtf8(run.readAllStandardError());
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(run.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains("SvWatchdog cannot open a display to show its window or tray icon " + c.told))
        << err.toStdString();
  }
}

// A folder renamed between runs takes its pending files along: they are backed up under the new name, and so
// is what is written into it afterwards. A pending file left by an earlier session under a path that no
// longer exists is dropped with a line in the log instead of failing every run.
TEST_F(WatchdogRun, ARenamedFolderTakesItsPendingFilesAlong) {
  Edit("SvWatchdog.ini", "Count=0", "Count=1\r\nFile000=gone/x.txt");
  ASSERT_TRUE(Start());
  Write(src + "/a/f.txt", "one");
  Write(src + "/a/deep/g.txt", "gee");
  ASSERT_TRUE(
      BackUpUntil([&] { return Read(Target("a/f.txt")) == "one" && QFile::exists(Target("a/deep/g.txt")); }));

  Write(src + "/a/f.txt", "two");
  Write(src + "/a/h.txt", "aitch");
  Move(src + "/a", src + "/a2");
  Write(src + "/a2/new.txt", "new");
  EXPECT_TRUE(BackUpUntil([&] {
    return Read(Target("a2/f.txt")) == "two" && Read(Target("a2/h.txt")) == "aitch" &&
           Read(Target("a2/new.txt")) == "new";
  }));
  Stop();
  EXPECT_EQ(Pending(), QStringList{"Count=0"});
  const QStringList log = Log();
  EXPECT_EQ(log.filter("*** Error").size(), 0) << log.join('\n').toStdString();
  EXPECT_EQ(log.filter(QRegularExpression(
                           R"(^ \*\*\* .* - 01: "gone/x.txt" no longer exists and is no longer pending$)"))
                .size(),
            1)
      << log.join('\n').toStdString();
}

// A folder renamed after its files were backed up: every file of it is backed up under the new name at the
// next run, also those that did not change.
TEST_F(WatchdogRun, AFolderRenamedAfterItsBackupIsBackedUpUnderItsNewName) {
  ASSERT_TRUE(Start());
  Write(src + "/a/f.txt", "one");
  Write(src + "/a/deep/g.txt", "gee");
  ASSERT_TRUE(
      BackUpUntil([&] { return Read(Target("a/f.txt")) == "one" && Read(Target("a/deep/g.txt")) == "gee"; }));
  Move(src + "/a", src + "/a2");
  EXPECT_TRUE(BackUpUntil(
      [&] { return Read(Target("a2/f.txt")) == "one" && Read(Target("a2/deep/g.txt")) == "gee"; }));
  Stop();
  EXPECT_EQ(Pending(), QStringList{"Count=0"});
  EXPECT_EQ(Log().filter("*** Error").size(), 0);
}

// What the program writes names the user's files and folders, and is the user's alone: its settings (made
// by hand with the usual mode here) and its daily log; the backups of a private file and their earlier
// versions are as private as the file.
TEST_F(WatchdogRun, ItsFilesAndTheCopiesOfAPrivateFileAreTheUsersAlone) {
  const test::ScopedUmask umask(022); // the program inherits it
  ASSERT_EQ(test::FileMode(settings + "/SvWatchdog.ini"), 0644);
  ASSERT_TRUE(Start());
  const QString file = src + "/private.txt";
  Write(file, "one");
  ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
  ASSERT_TRUE(BackUpUntil([&] { return Read(Target("private.txt")) == "one"; }));
  Write(file, "two");
  const QString earlier = VersionName(Target("private.txt"), 1);
  ASSERT_TRUE(BackUpUntil([&] { return Read(Target("private.txt")) == "two" && Read(earlier) == "one"; }));
  Stop();
  EXPECT_EQ(test::FileMode(Target("private.txt")), 0600);
  EXPECT_EQ(test::FileMode(earlier), 0600);
  EXPECT_EQ(test::FileMode(settings + "/SvWatchdog.ini"), 0600);
  const QStringList logs = QDir(settings + "/logs").entryList({"SvWatchdog *.log"});
  EXPECT_FALSE(logs.isEmpty());
  for (const QString& log : logs) {
    SCOPED_TRACE(log.toStdString());
    EXPECT_EQ(test::FileMode(settings + "/logs/" + log), 0600);
  }
}

// A source whose access-control list denies its owning group (g::---) while a named user may write it has
// the mode 0660, the group bits being the list's mask. Its copies, plain, gzip and zip, are closed to the
// group as the source is, also where they replace an older copy that the group could read.
TEST_F(WatchdogRun, CopiesOfAFileWithAnAclAreClosedToTheGroupItDenies) {
  if (!test::HaveProgram("setfacl")) GTEST_SKIP() << "setfacl is missing";
  const test::ScopedUmask umask(002); // the program inherits it; a group may write what it makes
  const QString file = src + "/acl.txt";
  Write(file, "for nobody and the owner");
  ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);
  ASSERT_EQ(RunCommand("setfacl", {"-m", "u:nobody:rw,g::---", file}).exitCode, 0);
  ASSERT_EQ(test::FileMode(file), 0660);
  for (const auto& [compress, suffix] : {std::pair{0, ""}, {1, ".gz"}, {2, ".zip"}}) {
    SCOPED_TRACE(compress);
    QDir(dest).removeRecursively();
    WriteSetup(settings, src, dest, compress, 0, 3600);
    Edit("SvWatchdog.ini", "Count=0", "Count=1\r\nFile000=acl.txt");
    const QString copy = Target("acl.txt") + suffix;
    Write(copy, "an older copy");
    ASSERT_EQ(::chmod(QFile::encodeName(copy).constData(), 0664), 0);
    ASSERT_TRUE(Start());
    EXPECT_TRUE(BackUpUntil([&] { return Read(copy) != "an older copy"; }));
    Stop();
    EXPECT_EQ(test::FileMode(copy) & 077, 0) << std::oct << test::FileMode(copy);
    EXPECT_EQ(Pending(), QStringList{"Count=0"});
  }
}

// A folder moved into the tree has its files backed up; one moved out takes its pending files out of the
// list, with a line in the log.
TEST_F(WatchdogRun, FoldersMovedInAreBackedUpAndFoldersMovedOutLeaveTheList) {
  Write(outside + "/m/x.txt", "ex");
  Write(outside + "/m/sub/y.txt", "why");
  QDir().mkpath(src + "/o");
  ASSERT_TRUE(Start());
  Move(outside + "/m", src + "/m");
  Write(src + "/o/z.txt", "zed");
  Write(src + "/o/w.txt", "double-u");
  Move(src + "/o", outside + "/o");
  EXPECT_TRUE(
      BackUpUntil([&] { return Read(Target("m/x.txt")) == "ex" && Read(Target("m/sub/y.txt")) == "why"; }));
  Stop();
  EXPECT_EQ(Pending(), QStringList{"Count=0"});
  EXPECT_FALSE(QFileInfo::exists(Target("o")));
  const QStringList log = Log();
  EXPECT_EQ(log.filter("*** Error").size(), 0) << log.join('\n').toStdString();
  EXPECT_EQ(
      log
          .filter(QRegularExpression(
              R"(^ \*\*\* .* - 01: Folder "o" is no longer in the monitored directory: 2 files changed in it not backed up$)"))
          .size(),
      1)
      << log.join('\n').toStdString();
}

// A folder renamed while a run backs up its many files: what the run had not reached yet is backed up under
// the new name by the next run, and nothing stays pending.
TEST_F(WatchdogRun, AFolderRenamedDuringARunLosesNoneOfItsFiles) {
  constexpr int kFiles = 1000;
  ASSERT_TRUE(Start());
  const auto name = [](int i) { return QString("f%1.txt").arg(i, 4, 10, QChar('0')); };
  for (int i = 0; i < kFiles; ++i)
    Write(src + "/a/" + name(i), QByteArray::number(i));
  // Every file is pending once the last change has come in: the run is asked for, and the folder renamed
  // while the program is held right after the run's first file.
  QThread::msleep(500);
  ASSERT_TRUE(Force());
  ASSERT_TRUE(WaitFor([&] { return QFile::exists(Target("a/" + name(0))); }, 60000));
  ::kill(program.processId(), SIGSTOP);
  int before = 0;
  for (int i = 0; i < kFiles; ++i)
    before += QFile::exists(Target("a/" + name(i)));
  Move(src + "/a", src + "/a2");
  Write(src + "/a2/extra.txt", "extra");
  ::kill(program.processId(), SIGCONT);
  if (before == kFiles) GTEST_SKIP() << "the run had ended before the folder was renamed";

  const auto allThere = [&] {
    for (int i = 0; i < kFiles; ++i)
      if (Read(Target("a/" + name(i))) != QByteArray::number(i) &&
          Read(Target("a2/" + name(i))) != QByteArray::number(i))
        return false;
    return Read(Target("a2/extra.txt")) == "extra";
  };
  EXPECT_TRUE(BackUpUntil(allThere));
  Stop();
  EXPECT_EQ(Pending(), QStringList{"Count=0"});
  EXPECT_EQ(Log().filter("*** Error").size(), 0);
}

// Counts read from the settings and the task file drive no more work than the keys the files hold: counts of
// 2,147,483,647 start at once, and the pending file the settings name is backed up.
TEST_F(WatchdogRun, CountsInTheFilesDriveNoMoreWorkThanTheKeysThere) {
  Write(src + "/keep.txt", "kept");
  Write(src + "/sub/s.txt", "sub");
  Edit("SvWatchdog.ini", "Count=0", "Count=2147483647\r\nFile000=keep.txt\r\nFile001=sub/s.txt");
  Edit("task.buj", "DirCount=1", "DirCount=2147483647");
  Edit("task.buj", "Exclude=", "Exclude=\r\nIncludeDirs=1\r\nSubCount=2147483647\r\nSubDir000=sub");
  ASSERT_TRUE(Start());
  EXPECT_TRUE(
      BackUpUntil([&] { return Read(Target("keep.txt")) == "kept" && Read(Target("sub/s.txt")) == "sub"; }));
  Stop();
  EXPECT_EQ(Pending(), QStringList{"Count=0"});
}

// A start from cron has no session, or another runtime folder than a start after login. The second start
// of the user never watches beside the first: it hands its request over to the first and ends, or, where the
// first cannot be reached, says so and ends.
TEST_F(WatchdogRun, ASecondStartInAnotherSessionNeverRunsASecondWatch) {
  QTemporaryDir login, cron;
  ASSERT_TRUE(login.isValid() && cron.isValid());
  ASSERT_TRUE(Start(login.path()));
  const auto secondStart = [&](const QString& runtime) {
    QProcess second;
    second.setProcessEnvironment(Environment(runtime));
    second.start(SV_WATCHDOG, {"/hide", "/force"});
    EXPECT_TRUE(second.waitForStarted());
    const bool ended = second.waitForFinished(60000);
    if (!ended) {
      second.kill();
      second.waitForFinished();
    }
    EXPECT_TRUE(ended) << "a second watch runs";
    return std::make_pair(second.exitCode(),
                          QString::fromUtf8(second.readAllStandardOutput() + second.readAllStandardError()));
  };
  const auto [handedOver, told] = secondStart(cron.path());
  EXPECT_EQ(handedOver, 0) << told.toStdString();
  EXPECT_EQ(told.trimmed(), "1");
  EXPECT_EQ(program.state(), QProcess::Running);
  Stop();

  // A first instance that holds the user's lock but whose socket cannot be reached.
  const QString lock = TSingleInstance::UserLockName(settings + "/SvWatchdog.ini");
  ASSERT_EQ(MakeSuiteFolderPrivate(QFileInfo(lock).path()), 0);
  QProcess holder;
  holder.start("python3", {"-c",
                           "import fcntl, sys\nf = open(sys.argv[1], 'w')\nfcntl.flock(f, fcntl.LOCK_EX)\n"
                           "print('held', flush=True)\nsys.stdin.read()\n",
                           lock});
  QByteArray out;
  ASSERT_TRUE(WaitFor([&] { return (out += holder.readAllStandardOutput()).contains("held"); }))
      << holder.readAllStandardError().toStdString();
  const auto [refused, message] = secondStart(cron.path());
  EXPECT_EQ(refused, 1);
  EXPECT_TRUE(message.contains("Another SvWatchdog is running for")) << message.toStdString();
  holder.closeWriteChannel();
  holder.waitForFinished();

  // A home where the lock cannot be made: the program runs as before (in this test's session, where the
  // test finds its socket) and its log says why a start in another session would go unnoticed.
  Write(tmp.path() + "/file", "x");
  ASSERT_TRUE(Start({}, tmp.path() + "/file/state"));
  Stop();
  const QStringList log = Log();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString& line) {
    return line.startsWith(" *** ") && line.contains("would not be noticed");
  })) << log.join('\n').toStdString();
}

// The layout of the copies: with a folder per drive (DestMode 0, also where the task names no mode) a file
// lies below the folder the drive-name template names, "?" standing for the mount point, so the folder
// holds the file's full path; the template comes from the task, else from the main backup program's
// settings, else it is "Drv?". With the full folder structure (DestMode 1) the file lies below its mount
// point's path. Each copy lands at that one place and nowhere else, and the log names the destination.
TEST_F(WatchdogRun, CopiesLieWhereTheDestinationModeAndTheDriveTemplatePutThem) {
  const struct {
    const char* name;
    QString global;  // replaces "DestMode=1" in the task
    QString mainIni; // added to the main backup program's [Config]
    QString folder;  // where a.txt of the source folder lands, below the destination
  } cases[] = {
      {"mode 0, no template", "DestMode=0", "", "Drv" + src},
      {"no mode", "", "", "Drv" + src},
      {"mode 0, template of the task", "DestMode=0\r\nDriveId=Lw?", "DriveId=Disk?", "Lw" + src},
      {"mode 0, template of the main program", "DestMode=0", "DriveId=Disk?", "Disk" + src},
      {"mode 0, empty template", "DestMode=0\r\nDriveId=", "", src.mid(1)},
      {"mode 1", "DestMode=1", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(dest).removeRecursively();
    QDir(settings + "/logs").removeRecursively();
    WriteSetup(settings, src, dest, 0, 1, 3600);
    if (!c.global.isEmpty() || c.name == std::string("no mode")) Edit("task.buj", "DestMode=1", c.global);
    if (!c.mainIni.isEmpty()) Edit("SorvBackup.ini", "[Config]", "[Config]\r\n" + c.mainIni);
    const QString folder = c.folder.isEmpty() ? QFileInfo(Target("a.txt")).path() : dest + c.folder;
    Write(src + "/a.txt", c.name);
    Edit("SvWatchdog.ini", "Count=0", "Count=1\r\nFile000=a.txt");
    ASSERT_TRUE(Start());
    EXPECT_TRUE(BackUpUntil([&] { return Read(folder + "/a.txt") == c.name; }));
    Stop();
    EXPECT_EQ(FilesBelow(dest), QStringList{QDir(dest).relativeFilePath(folder + "/a.txt")});
    const QStringList log = Log();
    EXPECT_EQ(log.filter(" => 01: " + src + "/a.txt => " + dest + " (task.buj)").size(), 1)
        << log.join('\n').toStdString();
  }
  // Mailkeep looks for the main backup program's copies at the same place.
  EXPECT_EQ(PathInDriveFolder("Lw?", src + "/a.txt"), "Lw" + src + "/a.txt");
}

// "%hour%" names a folder per hour of the day wherever the task names the target folder: in the
// destination and in the drive-name template alike, in any letter case.
TEST_F(WatchdogRun, TheHourNamesAFolderInTheDestinationAndInTheDriveTemplate) {
  Edit("task.buj", "Destination=" + dest, "Destination=" + dest + "at %hour%/");
  Edit("task.buj", "DestMode=1", "DestMode=0\r\nDriveId=H%HOUR%?");
  Write(src + "/a.txt", "ay");
  Edit("SvWatchdog.ini", "Count=0", "Count=1\r\nFile000=a.txt");
  const auto place = [&] {
    const QString hour = QTime::currentTime().toString("HH");
    return "at " + hour + "/H" + hour + src + "/a.txt";
  };
  const QString before = place();
  ASSERT_TRUE(Start());
  EXPECT_TRUE(BackUpUntil([&] { return !FilesBelow(dest).isEmpty(); }));
  Stop();
  // The hour may have turned while the program ran.
  const QStringList files = FilesBelow(dest);
  EXPECT_TRUE(files == QStringList{before} || files == QStringList{place()})
      << files.join(", ").toStdString();
}

// Sub-folder entries of the task are names below the monitored folder, ":" being a character like any other:
// with IncludeDirs=1 only the files below them are backed up, with IncludeDirs=0 all others.
TEST_F(WatchdogRun, SubFolderEntriesWithAColonIncludeOrExcludeTheirFiles) {
  const QStringList inTrip{"Trip: Rome/a.txt", "Trip: Rome/deep/b.txt", "C:/c.txt"};
  const QStringList others{"Other/d.txt", "e.txt"};
  for (const bool include : {true, false}) {
    SCOPED_TRACE(include ? "IncludeDirs=1" : "IncludeDirs=0");
    QDir(dest).removeRecursively();
    QDir(src).removeRecursively();
    QDir().mkpath(src);
    WriteSetup(settings, src, dest, 0, 1, 3600);
    Edit("task.buj", "Exclude=",
         QString("Exclude=\r\nIncludeDirs=%1\r\nSubCount=2\r\nSubDir000=Trip: Rome\r\nSubDir001=C:")
             .arg(include ? 1 : 0));
    ASSERT_TRUE(Start());
    for (const QString& f : inTrip + others)
      Write(src + "/" + f, f.toUtf8());
    const QStringList backedUp = include ? inTrip : others;
    EXPECT_TRUE(BackUpUntil([&] {
      return std::all_of(backedUp.begin(), backedUp.end(),
                         [&](const QString& f) { return Read(Target(f)) == f.toUtf8(); });
    }));
    Stop();
    QStringList expected;
    for (const QString& f : backedUp)
      expected << QDir(dest).relativeFilePath(Target(f));
    expected.sort();
    EXPECT_EQ(FilesBelow(dest), expected);
    EXPECT_EQ(Pending(), QStringList{"Count=0"});
  }
}

// A file written again with the bytes it had, in every mode of compression: its backup keeps the versions
// kept before, none is pushed out for nothing.
TEST_F(WatchdogRun, AFileWrittenAgainWithTheSameBytesKeepsItsVersions) {
  for (const int compress : {0, 1, 2}) {
    SCOPED_TRACE(compress);
    QDir(dest).removeRecursively();
    QDir(settings + "/logs").removeRecursively();
    WriteSetup(settings, src, dest, compress, 3, 3600);
    const QString suffix = compress == 0 ? "" : compress == 1 ? ".gz" : ".zip";
    ASSERT_TRUE(Start());
    const auto backups = [&] { return Log().filter(" => 01: " + src + "/a.txt => ").size(); };
    for (const char* data : {"one", "two", "two"}) {
      const auto before = backups();
      Write(src + "/a.txt", data);
      ASSERT_TRUE(BackUpUntil([&] { return backups() > before; })) << data;
    }
    Stop();
    EXPECT_EQ(FilesBelow(QFileInfo(Target("a.txt")).path()),
              (QStringList{"a.bak-1.txt" + suffix, "a.txt" + suffix}));
  }
}

// The monitored folder renamed while the program did not run: the next start names the missing folder in
// its log, keeps the pending file, answers requests and ends with the session as always.
TEST_F(WatchdogRun, AMonitoredFolderRenamedBetweenRunsIsNamedAndTheProgramStaysResponsive) {
  Write(src + "/a.txt", "one");
  Edit("SvWatchdog.ini", "Count=0", "Count=1\r\nFile000=a.txt");
  Move(src, src + "-renamed");
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitFor([&] { return Log().filter("not found!").size() > 0; }, 20000));
  EXPECT_TRUE(Force());
  Stop();
  const QStringList log = Log();
  EXPECT_EQ(log.filter(QRegularExpression(R"(^ \*\*\* .* - 01: Directory ")" +
                                          QRegularExpression::escape(src) + R"(" not found!$)"))
                .size(),
            1)
      << log.join('\n').toStdString();
  EXPECT_EQ(log.filter("Please specify at least one directory to be monitored!").size(), 1);
  EXPECT_EQ(Pending(), (QStringList{"a.txt", "Count=1"}));
}

// A full destination over many runs: each file's failure is told once, each run ends with its report, and
// the files stay pending until there is room again; then they are backed up.
TEST_F(WatchdogRun, AFullDestinationTellsEachFileOnceAndRetries) {
  test::SmallFileSystem fs("256k");
  if (!fs.Mounted()) GTEST_SKIP() << "a file system of its own needs root";
  FillDestination(fs);
  constexpr int kFiles = 5;
  QStringList names;
  for (int i = 0; i < kFiles; ++i)
    names << QString("f%1.txt").arg(i);
  WritePending(names, [](int i) { return QByteArray(8192, char('a' + i)); });
  ASSERT_TRUE(Start());
  const auto reports = [&] { return Log().filter("  ==> 01: ").size(); };
  constexpr int kRuns = 4;
  for (int run = 1; run <= kRuns; ++run) {
    ASSERT_TRUE(Force());
    ASSERT_TRUE(WaitFor([&] { return reports() >= run; }, 30000)) << run;
  }
  QStringList log = Log();
  for (int i = 0; i < kFiles; ++i)
    EXPECT_EQ(log.filter(QString(" => 01: %1/f%2.txt => ").arg(src).arg(i)).size(), 1)
        << log.join('\n').toStdString();
  EXPECT_EQ(log.filter(QString("  ==> 01: 0 files backed up, %1 failed, %1 as before").arg(kFiles)).size(),
            kRuns - 1)
      << log.join('\n').toStdString();

  ASSERT_TRUE(QFile::remove(fs.FilePath("filler")));
  EXPECT_TRUE(BackUpUntil([&] {
    for (int i = 0; i < kFiles; ++i)
      if (Read(Target(QString("f%1.txt").arg(i))) != QByteArray(8192, char('a' + i))) return false;
    return true;
  }));
  Stop();
  EXPECT_EQ(Pending(), QStringList{"Count=0"});
}

// What the other user makes belongs to him (the tests act for him as root).
void GiveToOtherUser(const QString& path, int other) {
  ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), uid_t(other), gid_t(-1)), 0) << path.toStdString();
}

// Every name below a folder (links not followed) with what each file holds.
std::map<QString, QByteArray> Snapshot(const QString& folder) {
  std::map<QString, QByteArray> entries;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo info(path);
    entries[QDir(folder).relativeFilePath(path)] = info.isSymLink()
                                                       ? "link to " + info.symLinkTarget().toUtf8()
                                                   : info.isDir() ? "folder"
                                                                  : Read(path);
  }
  return entries;
}

// Another user's link or folders in a destination open to others, his folder made first in a shared folder,
// or a destination name that is his link: nothing of the user's outside the destination changes, with no
// versions and with one, stored plain, as gzip and as zip; the run tells the failure and names what stood in
// the way, the file stays pending, and the next run into a sound destination backs it up. A destination that
// is his folder or his link is refused before the first file, in one line that names it and says what to do,
// with no line for each file. The links lie in folders that are not sticky, where the kernel's own guard of
// links (fs.protected_symlinks) does not apply.
TEST_F(WatchdogRun, AnotherUsersLinkOrFolderOnTheWayIsNeverWrittenThrough) {
  const int other = test::OtherUserId();
  if (other < 0) GTEST_SKIP() << "needs root and a second user";
  const QString below = Target("").mid(dest.size()); // the source's folders below the destination, with "/"
  const QString first = below.section('/', 0, 0);
  // Makes the folders of `path` below `top` as the other user's.
  const auto othersFolders = [&](const QString& top, const QString& path) {
    ASSERT_TRUE(QDir().mkpath(top + "/" + path));
    QString at = top;
    for (const QString& name : path.split('/', Qt::SkipEmptyParts))
      GiveToOtherUser(at += "/" + name, other);
  };
  const auto othersLink = [&](const QString& target, const QString& at) {
    ASSERT_TRUE(QFile::link(target, at));
    GiveToOtherUser(at, other);
  };
  const auto sharedFolder = [](const QString& path, mode_t mode) {
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
  };
  const struct {
    const char* name;
    QString dest;    // the task's destination, below the case's folder
    QString victim;  // the user's own folder that a write through the link would land in, below the victim's
    QString culprit; // what the log names, below the case's folder
    bool refusedBeforeRun; // the destination itself is refused, once for the run
    std::function<void(const QString& base)> plant;
  } cases[] = {
      {"his link at the top of a destination open to all", "share/", below.section('/', 1) + "work",
       "share/" + first, false,
       [&](const QString& base) {
         sharedFolder(base + "/share", 0777);
         othersLink(base + "/victim", base + "/share/" + first);
       }},
      {"his folders with his link in a destination open to all", "share/", "", "share/" + first, false,
       [&](const QString& base) {
         sharedFolder(base + "/share", 0777);
         othersFolders(base + "/share", below);
         othersLink(base + "/victim", base + "/share/" + below + "work");
       }},
      {"his folder made first in a shared folder, with his link", "pub/wdback/", "", "pub/wdback", true,
       [&](const QString& base) {
         sharedFolder(base + "/pub", 01777);
         othersFolders(base + "/pub", "wdback/" + below);
         othersLink(base + "/victim", base + "/pub/wdback/" + below + "work");
       }},
      {"a destination that is his link", "open/wdback/", below + "work", "open/wdback", true,
       [&](const QString& base) {
         sharedFolder(base + "/open", 0777);
         othersLink(base + "/victim", base + "/open/wdback");
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Versions kept, and how the copy is stored (plain, gzip, zip) with the suffix it gets.
    for (const auto& [retain, compress, suffix] :
         {std::tuple{0, 0, ""}, {1, 0, ""}, {1, 1, ".gz"}, {1, 2, ".zip"}}) {
      SCOPED_TRACE(std::string(c.name) + ", versions kept: " + std::to_string(retain) +
                   ", stored as: " + std::to_string(compress));
      const QString base = tmp.path() + QString("/case%1").arg(++n);
      for (const QString ext : {"", ".gz", ".zip"}) {
        Write(base + "/victim/" + c.victim + "/notes.txt" + ext, "the user's own notes");
        Write(base + "/victim/" + c.victim + "/notes.bak-1.txt" + ext, "the user's own older notes");
      }
      c.plant(base);
      if (HasFailure()) return;
      const auto before = Snapshot(base + "/victim");

      QDir(settings + "/logs").removeRecursively();
      WriteSetup(settings, src, base + "/" + c.dest, compress, retain, 3600);
      Write(src + "/work/notes.txt", "notes to back up");
      Edit("SvWatchdog.ini", "Count=0", "Count=1\r\nFile000=work/notes.txt");
      ASSERT_TRUE(Start());
      EXPECT_TRUE(WaitFor([&] { return Log().filter("  ==> 01: ").size() > 0; }, 30000));
      Stop();
      EXPECT_EQ(Snapshot(base + "/victim"), before);
      QStringList log = Log();
      EXPECT_EQ(log.filter("  ==> 01: 0 files backed up, 1 failed").size(), 1)
          << log.join('\n').toStdString();
      EXPECT_EQ(log.filter(QRegularExpression(R"(^  \*\*\* Error - .*")" +
                                              QRegularExpression::escape(base + "/" + c.culprit) + R"(")"))
                    .size(),
                1)
          << log.join('\n').toStdString();
      if (c.refusedBeforeRun) {
        const QStringList refusal = log.filter(QRegularExpression(
            "^  \\*\\*\\* Error - 01: The destination \"" + QRegularExpression::escape(base + "/" + c.dest) +
            "\" cannot be used, no file was backed up \\(task\\.buj\\): .*Choose a destination of your own"));
        EXPECT_EQ(refusal.size(), 1) << log.join('\n').toStdString();
        if (refusal.size() == 1) {
          EXPECT_LT(log.indexOf(refusal[0]), log.indexOf(QRegularExpression("  ==> 01: .*")));
        }
        EXPECT_EQ(log.filter(" => 01: " + src + "/work/notes.txt").size(), 0) << log.join('\n').toStdString();
      }
      EXPECT_EQ(Pending(), (QStringList{"work/notes.txt", "Count=1"}));

      const QString sound = base + "/sound/";
      Edit("task.buj", "Destination=" + base + "/" + c.dest, "Destination=" + sound);
      ASSERT_TRUE(Start());
      const QString copy = sound + below + "work/notes.txt" + suffix;
      EXPECT_TRUE(BackUpUntil([&] { return QFile::exists(copy); }));
      Stop();
      if (compress == 0) {
        EXPECT_EQ(Read(copy), "notes to back up");
      }
      EXPECT_EQ(Pending(), QStringList{"Count=0"});
      EXPECT_EQ(Snapshot(base + "/victim"), before);
    }
  }
}

// While the destination stays full, a folder renamed between runs keeps its files' told failures: the next
// run counts them as before under their new names instead of telling each again.
TEST_F(WatchdogRun, AFolderRenamedWhileTheDestinationIsFullTellsNoFailureAgain) {
  test::SmallFileSystem fs("256k");
  if (!fs.Mounted()) GTEST_SKIP() << "a file system of its own needs root";
  FillDestination(fs);
  constexpr int kFiles = 3;
  WritePending({"trip/f0.txt", "trip/f1.txt", "trip/f2.txt"}, [](int) { return QByteArray(8192, 'x'); });
  const auto reports = [&] { return Log().filter("  ==> 01: ").size(); };
  ASSERT_TRUE(Start()); // which asks for a run
  ASSERT_TRUE(WaitFor([&] { return reports() >= 1; }, 30000));
  QThread::msleep(1500); // the next tick has taken in the run's end: the rename comes between two runs
  const auto before = reports();
  Move(src + "/trip", src + "/trip2");
  QThread::msleep(1500); // time for the watch to see the rename
  ASSERT_TRUE(Force());
  ASSERT_TRUE(WaitFor([&] { return reports() > before; }, 30000));
  Stop();
  const QStringList log = Log();
  EXPECT_EQ(log.filter(" => 01: " + src + "/trip/").size(), kFiles) << log.join('\n').toStdString();
  EXPECT_EQ(log.filter(" => 01: " + src + "/trip2/").size(), 0) << log.join('\n').toStdString();
  EXPECT_TRUE(log.filter("  ==> 01: ")
                  .last()
                  .startsWith(QString("  ==> 01: 0 files backed up, %1 failed, %1 as before").arg(kFiles)))
      << log.join('\n').toStdString();
  EXPECT_EQ(Pending(), (QStringList{"trip2/f0.txt", "trip2/f1.txt", "trip2/f2.txt", "Count=3"}));
}

// A session whose runtime folder is too deep for a socket's address still gets its one watch, which second
// starts reach; a request line longer than a request is refused whole, so that what its first bytes spell
// ("force") never runs a backup.
TEST_F(WatchdogRun, ADeepRuntimeFolderServesAndAnOverLongRequestRunsNothing) {
  QString runtime = tmp.path() + "/run";
  while (runtime.toUtf8().size() < 120)
    runtime += "/deeper-folder";
  ASSERT_TRUE(QDir().mkpath(runtime));
  ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  ASSERT_TRUE(Start(runtime));
  const QString socket = QString::fromUtf8(
      TExclusiveLock::ReadNote(TSingleInstance::UserLockName(settings + "/SvWatchdog.ini")));
  ASSERT_FALSE(socket.isEmpty());
  EXPECT_LE(socket.toUtf8().size(), 107) << socket.toStdString();

  // The run the start asked for is over once a first file has been backed up.
  Write(src + "/first.txt", "one");
  ASSERT_TRUE(BackUpUntil([&] { return Read(Target("first.txt")) == "one"; }));
  QThread::msleep(1000);
  Write(src + "/a.txt", "ay");
  // Time for the watch to see the file: it is pending now.
  QThread::msleep(1500);
  const auto r = RunCommand("python3", {"-c", R"(
import socket, sys
s = socket.socket(socket.AF_UNIX); s.settimeout(10); s.connect(sys.argv[1])
try:
    s.sendall(b"force" + b" " * 59 + b"xyz\n")
    print("answer:" + s.recv(16).decode().strip())
except OSError:
    print("answer:")
)",
                                        socket});
  EXPECT_EQ(r.out.trimmed(), "answer:") << r.err.toStdString();
  QThread::msleep(2000);
  EXPECT_FALSE(QFile::exists(Target("a.txt"))) << "the over-long request ran a backup";
  EXPECT_TRUE(BackUpUntil([&] { return Read(Target("a.txt")) == "ay"; }));
  Stop();
}

// A copy carries the source's group with its group bits: a 0640 file of a group the copying user is not in
// (here: the program runs as root, who may give any group) is backed up plain, as gzip and as zip as a 0640
// copy of that group, not one that the user's own group may read. (A user who may not give the group leaves
// his group out instead; the copy's unit tests show that.)
TEST_F(WatchdogRun, ACopyKeepsTheSourcesGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file another group needs root";
  constexpr gid_t kGroup = 4242; // none of the test's own
  const test::ScopedUmask umask(022);
  for (const auto& [compress, suffix] : {std::pair{0, ""}, {1, ".gz"}, {2, ".zip"}}) {
    SCOPED_TRACE(suffix);
    const QString name = QString("shared%1.txt").arg(compress), copy = Target(name) + suffix;
    WriteSetup(settings, src, dest, compress, 0, 3600);
    Write(src + "/" + name, "the group's notes");
    const QByteArray source = QFile::encodeName(src + "/" + name);
    ASSERT_EQ(::chown(source.constData(), 0, kGroup), 0);
    ASSERT_EQ(::chmod(source.constData(), 0640), 0);
    Edit("SvWatchdog.ini", "Count=0", "Count=1\r\nFile000=" + name);
    ASSERT_TRUE(Start());
    EXPECT_TRUE(BackUpUntil([&] { return QFile::exists(copy); }));
    Stop();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &st), 0);
    EXPECT_EQ(st.st_gid, kGroup);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << std::oct << (st.st_mode & 0777);
  }
}

// A settings folder (IniPath) that is another user's is not used, and the program says so on its error output
// (a start from logon waits on no dialog): it names the folder and the default one it uses instead, where it
// runs and answers; nothing is written into his folder.
TEST_F(WatchdogRun, AnotherUsersSettingsFolderIsToldAndNotUsed) {
  const int other = test::OtherUserId();
  if (other < 0) GTEST_SKIP() << "needs root and a second user";
  const QString home = tmp.path() + "/home", his = tmp.path() + "/his";
  ASSERT_TRUE(QDir().mkpath(his));
  ASSERT_EQ(::chown(QFile::encodeName(his).constData(), uid_t(other), gid_t(-1)), 0);
  Write(home + "/.config/SorvaneBackup6/registry.ini",
        ("[Software\\SorvaneBackup6]\nIniPath=" + his + "/\n").toUtf8());
  QProcessEnvironment env = Environment({});
  env.remove("SV_WATCHDOG_SETTINGS");
  env.insert("XDG_CONFIG_HOME", home + "/.config"); // the state folder, which a second start finds, stays
  program.setProcessEnvironment(env);
  program.start(SV_WATCHDOG, {"/hide", "/force"});
  ASSERT_TRUE(program.waitForStarted());
  settings = home + "/.config/SorvBackup6";
  EXPECT_TRUE(WaitFor([&] { return Force(); }, 60000));
  Stop();
  const QString errors = QString::fromUtf8(program.readAllStandardError());
  EXPECT_TRUE(errors.contains("The folder \"" + his + "\" belongs to another user") &&
              errors.contains("\"" + settings + "\" instead"))
      << errors.toStdString();
  EXPECT_TRUE(QDir(his).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// A user who may not give a copy the source's group (he is not in it) keeps his own group out of it instead:
// SvWatchdog run as another user backs up his 0640 file of a group he is not in, plain, as gzip and as zip,
// as a 0600 copy of his group.
TEST_F(WatchdogRun, ACopyThatCannotGetTheSourcesGroupKeepsTheUsersGroupOut) {
  const int other = test::OtherUserId();
  if (other < 0) GTEST_SKIP() << "needs root and a second user";
  const passwd* const user = ::getpwuid(uid_t(other));
  ASSERT_NE(user, nullptr);
  const uid_t uid = uid_t(other);
  const gid_t hisGroup = user->pw_gid, sourceGroup = 4242; // a group he is not in
  ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), 0755), 0);
  const QString runtime = tmp.path() + "/run", state = tmp.path() + "/state";
  const test::ScopedUmask umask(022);
  for (const auto& [compress, suffix] : {std::pair{0, ""}, {1, ".gz"}, {2, ".zip"}}) {
    SCOPED_TRACE(suffix);
    const QString name = QString("his%1.txt").arg(compress), copy = Target(name) + suffix;
    WriteSetup(settings, src, dest, compress, 0, 2); // a backup two seconds after the start
    Write(src + "/" + name, "his group's notes");
    Edit("SvWatchdog.ini", "Count=0", "Count=1\r\nFile000=" + name);
    for (const QString& folder : {runtime, state, dest})
      ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(RunCommand("chown", {"-R", QString::number(uid), settings, src, dest, runtime, state}).exitCode,
              0);
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
    const QByteArray source = QFile::encodeName(src + "/" + name);
    ASSERT_EQ(::chown(source.constData(), uid, sourceGroup), 0);
    ASSERT_EQ(::chmod(source.constData(), 0640), 0);

    QProcessEnvironment env = Environment(runtime, state);
    env.insert("HOME", tmp.path() + "/home");
    env.insert("XDG_CACHE_HOME", state + "/cache");
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.setChildProcessModifier([uid, hisGroup] {
      if (::setgroups(0, nullptr) != 0 || ::setgid(hisGroup) != 0 || ::setuid(uid) != 0) ::_exit(99);
    });
    program.start(SV_WATCHDOG, {"/hide", "/force"});
    ASSERT_TRUE(program.waitForStarted());
    EXPECT_TRUE(WaitFor([&] { return QFile::exists(copy); }, 60000));
    Stop();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(st.st_gid, hisGroup);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << std::oct << (st.st_mode & 0777);
  }
}

} // namespace
} // namespace sv
