// The unattended run end to end: a folder-backed device, a task file written by python3, the program run as a
// process, and the destination checked with the archive tools.

#include "device-backup/PkBackupRun.h"
#include "device-backup/PkProgram.h"
#include "platform/FileNameCodec.h"
#include "platform/FileSystem.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace sv {
namespace {

using test::HaveProgram;
using test::ReadFileBytes;
using test::RunCommand;
using test::WriteFileBytes;

QByteArray Pattern(int size, char seed) {
  QByteArray b(size, 0);
  for (int i = 0; i < size; ++i)
    b[i] = char(seed + i * 7 % 251);
  return b;
}

void SetMtime(const QString& path, qint64 unixTime) {
  utimbuf t{time_t(unixTime), time_t(unixTime)};
  ASSERT_EQ(utime(QFile::encodeName(path).constData(), &t), 0) << path.toStdString();
}

struct RunOutcome {
  int exitCode = -1;
  QStringList log;     // the saved log, without the byte order mark
  QByteArray logBytes; // the same as it is in the file
  QByteArray output;   // what the program wrote on its standard output
  QByteArray errors;   // and on its error output
  bool logHasBom = false;
};

// The names of one folder's files across runs: Plain keeps its name; Partner meets it in the destination and
// gets Given; a newcomer named like Given gets Newcomer.
struct NamePair {
  QString plain, partner, given, newcomer;
};

class PkRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveProgram("python3")) GTEST_SKIP() << "python3 missing";
    root = tmp.path();
    devices = root + "/devices";
    storage = devices + "/phone1/Internal";
    QDir().mkpath(devices + "/phone1");
    WriteFileBytes(devices + "/phone1/device.ini", "[Device]\nFriendlyName=Phone\n");
    AddFile("DCIM/a.jpg", Pattern(70000, 'a'));
    AddFile("DCIM/notes.txt", Pattern(120000, 'n'));
    AddFile("DCIM/Old/c.txt", Pattern(10, 'c'));
    AddFile("Music/song.mp3", Pattern(5000, 's'));
    AddFile("Music/skip.wav", Pattern(3000, 'w'));
    dest = root + "/dest";
  }

  void AddFile(const QString& rel, const QByteArray& data) {
    QDir().mkpath(QFileInfo(storage + "/" + rel).path());
    WriteFileBytes(storage + "/" + rel, data);
    SetMtime(storage + "/" + rel, 1709640000); // 2024-03-05 12:00 UTC
  }

  // A task file in UTF-16 with byte order mark, as another program would write it.
  void WriteTask(const QString& config, const QString& device = "Phone",
                 const QStringList& dirs = {"Internal\\DCIM", "Internal\\Music"}) {
    QString text = "[Unicode]\nEncoding=UTF-16LE\n[Config]\nDeviceName=" + device + "\nDestination=" + dest +
                   "/%device%\nDirCount=" + QString::number(dirs.size()) + "\n" + config +
                   "\n[FileFilter]\nFilterMode=2\nFilter=*.wav\n[Directories]\n";
    for (int i = 0; i < dirs.size(); ++i)
      text += QString("Dir%1=%2\n").arg(i, 2, 10, QChar('0')).arg(dirs[i]);
    const auto r = RunCommand("python3",
                              {"-c",
                               "import sys;open(sys.argv[1],'w',encoding='utf-16',newline='\\r\\n')"
                               ".write(sys.stdin.read())",
                               root + "/T.dbj"},
                              text.toUtf8());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  }

  // Args come before the run's own switches; LogFolder receives the folder the log was found in.
  RunOutcome Run(int timeoutMs = 300000, const QStringList& args = {}, QString* logFolder = nullptr) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PORTAKEEP_DEVICE_FOLDER", devices);
    env.insert("HOME", root + "/home");
    env.insert("XDG_CONFIG_HOME", root + "/home/.config");
    p.setProcessEnvironment(env);
    p.start(SV_PORTAKEEP, args + QStringList{"/force", "-clo", root + "/T"});
    EXPECT_TRUE(p.waitForFinished(timeoutMs)) << "the run has not ended";
    RunOutcome out;
    out.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    out.output = p.readAllStandardOutput();
    out.errors = p.readAllStandardError();
    QDirIterator it(root + "/home", {"db-T.log"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    if (it.hasNext()) {
      const QString log = it.next();
      if (logFolder) *logFolder = QFileInfo(log).path();
      QByteArray data = ReadFileBytes(log);
      out.logHasBom = data.startsWith("\xEF\xBB\xBF");
      if (out.logHasBom) data.remove(0, 3);
      out.logBytes = data;
      out.log = QString::fromUtf8(data).split('\n', Qt::SkipEmptyParts);
    }
    return out;
  }

  // Every regular file below a folder, relative to it.
  static QStringList FilesBelow(const QString& dir) {
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
      files << QDir(dir).relativeFilePath(it.next());
    files.sort();
    return files;
  }

  void FourRunsKeepEveryCopy(const QString& destination, const NamePair& names, bool timesStick);

  QTemporaryDir tmp;
  QString root, devices, storage, dest;
};

TEST_F(PkRun, PlainRunCopiesFilteredFilesAndASecondRunOnlyNewerOnes) {
  WriteTask("Overwrite=0");
  RunOutcome r = Run();
  ASSERT_EQ(r.exitCode, frOk) << r.log.join('\n').toStdString();
  EXPECT_TRUE(r.logHasBom);
  const QString base = dest + "/Phone/Internal";
  EXPECT_EQ(FilesBelow(dest),
            QStringList({"Phone/Internal/DCIM/Old/c.txt", "Phone/Internal/DCIM/a.jpg",
                         "Phone/Internal/DCIM/notes.txt", "Phone/Internal/Music/song.mp3"}));
  for (const char* rel : {"DCIM/a.jpg", "DCIM/notes.txt", "DCIM/Old/c.txt", "Music/song.mp3"}) {
    EXPECT_EQ(RunCommand("cmp", {storage + "/" + rel, base + "/" + rel}).exitCode, 0) << rel;
    EXPECT_EQ(QFileInfo(base + "/" + rel).lastModified().toSecsSinceEpoch(), 1709640000) << rel;
  }
  for (const char* line :
       {"Portakeep", "    1 portable device found", "  Destination directory: ", "    + Copied: a.jpg",
        "  Subdirectory: Internal/DCIM/Old", "  3 files copied", "  1 file copied",
        "Result: 4 files copied, 0 failed", "==> Start: ", "==> Backup finished: "})
    EXPECT_TRUE(std::any_of(r.log.begin(), r.log.end(), [&](const QString& l) { return l.startsWith(line); }))
        << line << "\n"
        << r.log.join('\n').toStdString();
  EXPECT_FALSE(r.log.join('\n').contains("skip.wav"));
  // The log names the user's folders and files: it is the user's alone.
  QDirIterator logs(root + "/home", {"db-T.log"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  ASSERT_TRUE(logs.hasNext());
  EXPECT_EQ(test::FileMode(logs.next()), 0600);

  // Unchanged files stay; one the device changed since is taken again.
  SetMtime(storage + "/DCIM/notes.txt", 1709640000 + 3600);
  r = Run();
  ASSERT_EQ(r.exitCode, frOk);
  EXPECT_TRUE(r.log.contains("    - Skipped: a.jpg")) << r.log.join('\n').toStdString();
  EXPECT_TRUE(r.log.contains("    - Skipped: song.mp3"));
  EXPECT_TRUE(r.log.contains("    + Updated: notes.txt"));
  EXPECT_EQ(QFileInfo(base + "/DCIM/notes.txt").lastModified().toSecsSinceEpoch(), 1709640000 + 3600);
}

// The suite's common start options, by their abbreviations, are neither a task nor an unknown switch; the
// settings folder that the registry value IniPath names holds the run's log.
TEST_F(PkRun, CommonStartOptionsAndTheSettingsFolderOfIniPath) {
  WriteTask("Overwrite=0");
  QDir().mkpath(root + "/home/.config/SorvaneBackup6");
  WriteFileBytes(root + "/home/.config/SorvaneBackup6/registry.ini",
                 ("[Software\\SorvaneBackup6]\nIniPath=" + root + "/home/alt\n").toUtf8());
  QString logFolder;
  const RunOutcome r =
      Run(300000, {"/l:de", "-lang:de", "/p", "-Portable", "/d:plain", "/design:none"}, &logFolder);
  ASSERT_EQ(r.exitCode, frOk) << r.log.join('\n').toStdString();
  EXPECT_EQ(FilesBelow(dest).size(), 4);
  EXPECT_EQ(logFolder, root + "/home/alt");
}

// A settings folder (IniPath) that is another user's is not used, and the run says so: its error output names
// the folder and the one used instead, which holds the run's log; nothing is written into his.
TEST_F(PkRun, AnotherUsersSettingsFolderIsToldAndNotUsed) {
  const int other = test::OtherUserId();
  if (other < 0) GTEST_SKIP() << "needs root and a second user";
  WriteTask("Overwrite=0");
  const QString his = root + "/his";
  ASSERT_TRUE(QDir().mkpath(his));
  ASSERT_EQ(::chown(QFile::encodeName(his).constData(), uid_t(other), gid_t(-1)), 0);
  QDir().mkpath(root + "/home/.config/SorvaneBackup6");
  WriteFileBytes(root + "/home/.config/SorvaneBackup6/registry.ini",
                 ("[Software\\SorvaneBackup6]\nIniPath=" + his + "/\n").toUtf8());
  QString logFolder;
  const RunOutcome r = Run(300000, {}, &logFolder);
  EXPECT_EQ(r.exitCode, frOk) << r.output.toStdString() << r.errors.toStdString();
  const QString fallback = root + "/home/.config/SorvBackup6";
  EXPECT_EQ(logFolder, fallback);
  EXPECT_TRUE(QDir(his).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
  const QString errors = QString::fromUtf8(r.errors);
  EXPECT_TRUE(errors.contains("The folder \"" + his + "\" belongs to another user") &&
              errors.contains("\"" + fallback + "\" instead"))
      << errors.toStdString();
}

TEST_F(PkRun, CompressedRunsPassTheArchiveTools) {
  WriteTask("Compress=1\nNoCompTypes=jpg");
  ASSERT_EQ(Run().exitCode, frOk);
  const QString base = dest + "/Phone/Internal/";
  EXPECT_TRUE(QFile::exists(base + "DCIM/a.jpg")); // a type not compressed keeps its name
  for (const char* gz : {"DCIM/notes.txt.gz", "Music/song.mp3.gz"}) {
    ASSERT_TRUE(QFile::exists(base + gz)) << gz;
    if (HaveProgram("gzip")) {
      EXPECT_EQ(RunCommand("gzip", {"-t", base + gz}).exitCode, 0) << gz;
    }
    const auto back =
        RunCommand("python3", {"-c", "import gzip,sys;sys.stdout.buffer.write(gzip.open(sys.argv[1]).read())",
                               base + gz});
    EXPECT_EQ(back.out, ReadFileBytes(storage + "/" + QString(gz).chopped(3))) << gz;
  }

  QDir(dest).removeRecursively();
  WriteTask("Compress=1\nCompressAsZip=1");
  ASSERT_EQ(Run().exitCode, frOk);
  for (const char* zip : {"DCIM/a.jpg.zip", "DCIM/notes.txt.zip", "Music/song.mp3.zip"}) {
    ASSERT_TRUE(QFile::exists(base + zip)) << zip;
    if (HaveProgram("unzip")) {
      EXPECT_EQ(RunCommand("unzip", {"-tq", base + zip}).exitCode, 0) << zip;
    }
    if (HaveProgram("7z")) {
      EXPECT_EQ(RunCommand("7z", {"t", base + zip}).exitCode, 0) << zip;
    }
  }
  if (HaveProgram("unzip")) {
    const auto list = RunCommand("unzip", {"-v", base + "DCIM/a.jpg.zip"});
    EXPECT_TRUE(list.out.contains("Stored")) << list.out.toStdString(); // jpg is not compressed
  }
}

TEST_F(PkRun, DeviceFaultsAreLoggedInTheExitCodeAndLeaveNothingPartial) {
  WriteTask("Overwrite=1");
  WriteFileBytes(
      devices + "/phone1/faults.ini",
      "[Read]\nInternal/DCIM/notes.txt=65536,0x8007001F\n[Stream]\nInternal/Music/song.mp3=0x80004005\n"
      "[Value]\nInternal/DCIM/a.jpg|OriginalFileName=..\\..\\..\\evil:a.jpg\n");
  const RunOutcome r = Run();
  EXPECT_EQ(r.exitCode, frFileErrors) << r.log.join('\n').toStdString();
  const QString text = r.log.join('\n');
  // Each failed file is logged once, by name and with the reason, and never as copied; the run ends with
  // the count of both.
  EXPECT_EQ(text.count("  *** "), 2) << text.toStdString();
  for (const char* name : {"notes.txt", "song.mp3"}) {
    EXPECT_EQ(text.count(name), 1) << name << "\n" << text.toStdString();
    EXPECT_TRUE(text.contains(QString("  *** Not copied: ") + name + " - ")) << name;
  }
  EXPECT_TRUE(text.contains("    + Copied: c.txt"));
  EXPECT_TRUE(r.log.contains("Result: 2 files copied, 2 failed")) << text.toStdString();
  // No partial copy under the name of either failed file; the unsafe name stays inside the destination.
  // The record beside it keeps the name given.
  EXPECT_EQ(FilesBelow(root + "/dest"),
            QStringList({"Phone/Internal/DCIM/.._.._.._evil_a.jpg", "Phone/Internal/DCIM/.portakeep-record",
                         "Phone/Internal/DCIM/Old/c.txt"}));
  EXPECT_FALSE(QFile::exists(root + "/evil:a.jpg"));
}

TEST_F(PkRun, AbsentDeviceEndsTheRunWithoutAQuestion) {
  WriteTask("Overwrite=0");
  WriteFileBytes(devices + "/phone1/faults.ini", "[Device]\nAbsent=1\n");
  const RunOutcome r = Run();
  EXPECT_EQ(r.exitCode, frNotStarted);
  EXPECT_TRUE(r.log.contains("    No portable device found")) << r.log.join('\n').toStdString();
  EXPECT_TRUE(r.log.contains("  *** Portable device \"Phone\" is not ready!"));
  EXPECT_FALSE(QDir(dest).exists());
}

TEST_F(PkRun, ADeviceThatCannotBeOpenedDoesNotStopTheList) {
  WriteTask("Overwrite=0");
  QDir().mkpath(devices + "/locked/Store");
  WriteFileBytes(devices + "/locked/device.ini", "[Device]\nFriendlyName=Locked\n");
  WriteFileBytes(devices + "/locked/faults.ini", "[Device]\nOpen=0x80070005\n");
  const RunOutcome r = Run();
  EXPECT_EQ(r.exitCode, frOk) << r.log.join('\n').toStdString();
  EXPECT_TRUE(r.log.contains("    2 portable devices found"));
  EXPECT_TRUE(QFile::exists(dest + "/Phone/Internal/DCIM/a.jpg"));
}

TEST_F(PkRun, ARelativeDestinationIsRefused) {
  dest = "relative";
  WriteTask("Overwrite=0");
  const RunOutcome r = Run();
  EXPECT_EQ(r.exitCode, frNotStarted);
  EXPECT_TRUE(r.log.contains("  *** The destination directory \"relative/Phone\" is not a full path!"))
      << r.log.join('\n').toStdString();
}

// Another user's link below a destination open to all, his folder there with his link inside, or a
// destination name that is his link: no file of the user's outside the destination is written, and the run
// fails and names what stood in the way. The shared folders are not sticky, so the kernel's own guard of
// links (fs.protected_symlinks) plays no part.
TEST_F(PkRun, AnotherUsersLinkInTheDestinationIsNeverWrittenThrough) {
  const int other = test::OtherUserId();
  if (other < 0) GTEST_SKIP() << "needs root and a second user";
  // A name the destination needs changed, so that the run keeps a record of it in the folder too.
  AddFile("DCIM/a:b.jpg", Pattern(10, 'b'));
  const auto his = [&](const QString& path) {
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), uid_t(other), gid_t(-1)), 0)
        << path.toStdString();
  };
  const struct {
    const char* name;
    QString dest;      // the task's destination, below the case's folder ("/Phone" follows)
    QString hisFolder; // his folder on the way, if any
    QString hisLink;   // his link to the user's folder
    QString culprit;   // what the log names
    QString victim;    // where a copy of a.jpg through the link would land, below the user's folder
    int exitCode;
  } cases[] = {
      {"his link below the destination", "open", "", "open/Phone/Internal", "open/Phone/Internal", "DCIM",
       frFileErrors},
      {"his folder with his link", "open", "open/Phone/Internal", "open/Phone/Internal/DCIM",
       "open/Phone/Internal", "", frFileErrors},
      {"a destination that is his link", "open/his", "", "open/his", "open/his", "Phone/Internal/DCIM",
       frNotStarted},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString base = root + QString("/case%1").arg(++n);
    const QString victim = base + "/victim/" + c.victim;
    ASSERT_TRUE(QDir().mkpath(victim));
    WriteFileBytes(victim + "/a.jpg", "the user's own picture");
    for (const QString& open : {base + "/open", base + "/open/Phone"}) {
      ASSERT_TRUE(QDir().mkpath(open));
      ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    }
    if (!c.hisFolder.isEmpty()) {
      ASSERT_TRUE(QDir().mkpath(base + "/" + c.hisFolder));
      his(base + "/" + c.hisFolder);
    }
    ASSERT_TRUE(QFile::link(base + "/victim", base + "/" + c.hisLink));
    his(base + "/" + c.hisLink);

    dest = base + "/" + c.dest;
    WriteTask("Overwrite=1");
    const RunOutcome r = Run();
    EXPECT_EQ(r.exitCode, c.exitCode) << r.log.join('\n').toStdString();
    EXPECT_EQ(ReadFileBytes(victim + "/a.jpg"), "the user's own picture");
    EXPECT_EQ(FilesBelow(base + "/victim"),
              QStringList{QDir(base + "/victim").relativeFilePath(victim + "/a.jpg")});
    EXPECT_FALSE(r.log
                     .filter(QRegularExpression("^  \\*\\*\\* .*\"" +
                                                QRegularExpression::escape(base + "/" + c.culprit) + "\""))
                     .isEmpty())
        << r.log.join('\n').toStdString();
  }
}

TEST(PkBackupRun, DestinationsThatCannotTakeABackupAreNamed) {
  QTemporaryDir tmp;
  const QString T = tmp.path();
  WriteFileBytes(T + "/file", "x");
  ASSERT_TRUE(QDir().mkpath(T + "/locked"));
  QFile::setPermissions(T + "/locked", QFile::ReadOwner | QFile::ExeOwner);
  const struct {
    QString dest;
    QString problem;
  } cases[] = {
      {T + "/new/deeper", ""}, // made by the run
      {T, ""},
      {"", "No destination directory specified!"},
      {"  ", "No destination directory specified!"},
      {"backup", "The destination directory \"backup\" is not a full path!"},
      {T + "/file/sub",
       "The destination directory \"" + T + "/file/sub\" cannot be made: \"" + T + "/file\" is a file!"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DestinationProblem(c.dest), c.problem) << c.dest.toStdString();
  if (geteuid() != 0) { // root writes everywhere
    EXPECT_EQ(DestinationProblem(T + "/locked/sub"), "The destination directory \"" + T +
                                                         "/locked/sub\" cannot be written: access to \"" + T +
                                                         "/locked\" is denied!");
  }
  QFile::setPermissions(T + "/locked", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  // Parents whose names are no valid UTF-8 are judged as the very files they name.
  const QByteArray raw = QFile::encodeName(T);
  WriteFileBytes(T + "/dummy", "");
  ASSERT_EQ(::rename((raw + "/dummy").constData(), (raw + "/file\xff").constData()), 0);
  ASSERT_EQ(::mkdir((raw + "/dir\xff").constData(), 0755), 0);
  ASSERT_EQ(::mkdir((raw + "/locked\xff").constData(), 0500), 0);
  const QString file = DecodeFileName(raw + "/file\xff");
  const QString dir = DecodeFileName(raw + "/dir\xff");
  const QString locked = DecodeFileName(raw + "/locked\xff");
  EXPECT_EQ(DestinationProblem(dir + "/new"), "");
  EXPECT_EQ(DestinationProblem(file + "/sub"),
            "The destination directory \"" + file + "/sub\" cannot be made: \"" + file + "\" is a file!");
  if (geteuid() != 0) {
    EXPECT_EQ(DestinationProblem(locked + "/sub"), "The destination directory \"" + locked +
                                                       "/sub\" cannot be written: access to \"" + locked +
                                                       "\" is denied!");
  }
  ::chmod((raw + "/locked\xff").constData(), 0700);
}

// Device names that become one name once made safe for the file system, or once the compression suffix is
// added, each get a target of their own: the one that needed no change keeps the name, the other gets a
// distinguishing one that the log states, for files and folders alike. A second run finds each under the same
// name.
TEST_F(PkRun, NamesThatBecomeOneInTheDestinationGetATargetEach) {
  const QByteArray gz =
      RunCommand("python3", {"-c", "import gzip,sys;sys.stdout.buffer.write(gzip.compress(b'packed'))"}).out;
  AddFile("DCIM/a:b.txt", "colon");
  AddFile("DCIM/a_b.txt", "underscore");
  AddFile("DCIM/b.txt", "plain");
  AddFile("DCIM/b.txt.gz", gz);
  AddFile("DCIM/x:y/f.txt", "in x:y");
  AddFile("DCIM/x_y/f.txt", "in x_y");
  WriteTask("Overwrite=0\nCompress=1\nNoCompTypes=gz,jpg");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const RunOutcome r = Run();
    EXPECT_EQ(r.exitCode, frOk) << r.log.join('\n').toStdString();
    // Each target unpacked by python3, in one go.
    const QString base = dest + "/Phone/Internal/DCIM/";
    const QStringList packed = {"a_b.txt.gz", "a_b (2).txt.gz", "b.txt.gz", "x_y/f.txt.gz",
                                "x_y (2)/f.txt.gz"};
    QStringList args{"-c", "import gzip,sys\nfor p in sys.argv[1:]: print(gzip.open(p).read().decode())"};
    for (const QString& name : packed)
      args << base + name;
    const auto unpacked = RunCommand("python3", args);
    EXPECT_EQ(unpacked.out, "underscore\ncolon\nplain\nin x_y\nin x:y\n") << unpacked.err.toStdString();
    EXPECT_EQ(ReadFileBytes(base + "b.txt (2).gz"), gz);
    for (const char* line :
         {"    * \"a:b.txt\" is stored as \"a_b (2).txt.gz\": \"a_b.txt.gz\" is the name of another "
          "file or folder here",
          "    * \"b.txt.gz\" is stored as \"b.txt (2).gz\": \"b.txt.gz\" is the name of another "
          "file or folder here",
          "    * \"x:y\" is stored as \"x_y (2)\": \"x_y\" is the name of another file or folder here"})
      EXPECT_TRUE(r.log.contains(line)) << line << "\n" << r.log.join('\n').toStdString();
    if (run == 2) {
      EXPECT_FALSE(r.log.join('\n').contains("+ Updated")) << r.log.join('\n').toStdString();
    }
  }
}

// Device and storage names are taken as spelt: a task for storage "card" backs up "card", not "Card". A name
// that differs in letter case alone is taken only when it is the only one, and the log says so; where
// several are, none is.
TEST_F(PkRun, DeviceAndStorageNamesAreTakenAsSpeltFirst) {
  QDir(storage).removeRecursively();
  storage = devices + "/phone1/Card";
  AddFile("DCIM/upper.jpg", "upper");
  storage = devices + "/phone1/card";
  AddFile("DCIM/lower.jpg", "lower");
  storage = devices + "/phone1/Notes";
  AddFile("n.txt", "note");
  WriteTask("Overwrite=1", "phone", {"card", "Card\\DCIM", "notes"});
  RunOutcome r = Run();
  EXPECT_EQ(r.exitCode, frOk) << r.log.join('\n').toStdString();
  EXPECT_EQ(ReadFileBytes(dest + "/Phone/card/DCIM/lower.jpg"), "lower");
  EXPECT_EQ(ReadFileBytes(dest + "/Phone/Card/DCIM/upper.jpg"), "upper");
  EXPECT_EQ(ReadFileBytes(dest + "/Phone/Notes/n.txt"), "note");
  EXPECT_TRUE(
      r.log.contains("    The task names the device \"phone\": the only device of that name ignoring letter "
                     "case is taken"))
      << r.log.join('\n').toStdString();
  EXPECT_TRUE(
      r.log.contains("    Directory \"notes\" of the task is taken as \"Notes\", the only one of that name "
                     "ignoring letter case"));
  EXPECT_EQ(r.log.filter("ignoring letter case").size(), 2);

  // Two devices whose names differ from the task's in letter case alone: neither is the task's.
  QDir().mkpath(devices + "/phone2/Card");
  WriteFileBytes(devices + "/phone2/device.ini", "[Device]\nFriendlyName=PHONE\n");
  r = Run();
  EXPECT_EQ(r.exitCode, frNotStarted) << r.log.join('\n').toStdString();
  EXPECT_TRUE(r.log.contains("  *** Portable device \"phone\" is not ready!"));
}

// A folder whose name is no valid UTF-8 is made under the same name its files are written to: its bytes.
TEST_F(PkRun, AFolderNameThatIsNoUtf8KeepsItsBytesForTheFolderAndItsFiles) {
  const QByteArray folder = QFile::encodeName(storage) + "/DCIM/caf\xE9";
  ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
  ASSERT_EQ(
      RunCommand("python3",
                 {"-c",
                  "import sys,os;open(os.fsencode(sys.argv[1])+b'/caf\\xe9/f.txt','wb').write(b'inside')",
                  storage + "/DCIM"})
          .exitCode,
      0);
  WriteTask("Overwrite=1");
  const RunOutcome r = Run();
  EXPECT_EQ(r.exitCode, frOk) << r.log.join('\n').toStdString();
  const auto listed = RunCommand("python3", {"-c", R"(
import os, sys
d = os.fsencode(sys.argv[1])
print(sorted(os.listdir(d)))
print(open(d + b'/caf\xe9/f.txt', 'rb').read())
)",
                                             dest + "/Phone/Internal/DCIM"});
  EXPECT_EQ(listed.exitCode, 0) << listed.err.toStdString();
  EXPECT_EQ(listed.out, "[b'Old', b'a.jpg', b'caf\\xe9', b'notes.txt']\nb'inside'\n");
  RunCommand("rm", {"-rf", storage + "/DCIM", dest}); // names Qt cannot remove
}

// On a FAT volume, which does not tell letter case apart, device files and folders whose names differ in case
// alone each get a target of their own, as do names with characters FAT cannot hold; later runs find every
// file under the same target again, for an update as for a skip.
TEST_F(PkRun, NamesThatMeetOnAFatVolumeGetATargetEach) {
  test::FatFileSystem fat;
  if (!fat.Mounted())
    GTEST_SKIP() << "no FAT volume can be mounted here (needs root, mkfs.vfat, FAT or fusefat)";
  EXPECT_TRUE(os::FoldsLetterCase(fat.Path()));
  EXPECT_TRUE(os::FoldsLetterCase(fat.Path() + "/not/made/yet"));
  EXPECT_FALSE(os::FoldsLetterCase(root));
  EXPECT_TRUE(QDir(fat.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

  QDir(storage).removeRecursively();
  AddFile("DCIM/Case.txt", "upper");
  AddFile("DCIM/case.txt", "lower");
  AddFile("DCIM/Dir/f.txt", "in Dir");
  AddFile("DCIM/dir/f.txt", "in dir");
  AddFile("DCIM/what?*.txt", "asked");
  AddFile("DCIM/q\"<>|.txt", "quoted");
  dest = fat.Path() + "/backup";
  WriteTask("Overwrite=0", "Phone", {"Internal\\DCIM"});
  const QString base = dest + "/Phone/Internal/DCIM";
  const auto listing = [&] {
    QStringList all;
    for (const QString& name : QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name))
      all << name + (QFileInfo(base + "/" + name).isDir() ? "/" : "=" + ReadFileBytes(base + "/" + name));
    for (const char* folder : {"Dir", "dir (2)"})
      all << QString(folder) + "/f.txt=" + ReadFileBytes(base + "/" + folder + "/f.txt");
    return all;
  };
  const QStringList expected = {"Case.txt=upper",     "Dir/",
                                "case (2).txt=lower", "dir (2)/",
                                "q____.txt=quoted",   "what__.txt=asked",
                                "Dir/f.txt=in Dir",   "dir (2)/f.txt=in dir"};

  RunOutcome r = Run();
  const QString log = r.log.join('\n');
  EXPECT_EQ(r.exitCode, frOk) << log.toStdString();
  EXPECT_EQ(listing(), expected);
  for (const char* line : {"    * \"case.txt\" is stored as \"case (2).txt\": the destination takes "
                           "\"case.txt\" for \"Case.txt\", "
                           "the name of another file or folder here",
                           "    * \"dir\" is stored as \"dir (2)\": the destination takes \"dir\" for "
                           "\"Dir\", the name of another "
                           "file or folder here",
                           "    * \"what?*.txt\" is stored as \"what__.txt\": a name in the destination "
                           "cannot hold \"?\", \"*\"",
                           "    * \"q\"<>|.txt\" is stored as \"q____.txt\": a name in the destination "
                           "cannot hold \"\"\", \"<\", "
                           "\">\", \"|\"",
                           "Result: 6 files copied, 0 failed"})
    EXPECT_TRUE(r.log.contains(line)) << line << "\n" << log.toStdString();

  // Nothing changed: every file is found where the first run put it, and skipped.
  r = Run();
  EXPECT_EQ(r.exitCode, frOk) << r.log.join('\n').toStdString();
  EXPECT_EQ(r.log.filter("- Skipped: ").size(), 6) << r.log.join('\n').toStdString();
  EXPECT_EQ(listing(), expected);

  // An update goes to each file's own target, not to the one of the name it meets. (Every file is copied: the
  // FAT volume of fusefat gives a copy the time of its writing, whatever time the copy sets.)
  WriteFileBytes(storage + "/DCIM/case.txt", "lower, newer");
  WriteTask("Overwrite=1", "Phone", {"Internal\\DCIM"});
  r = Run();
  EXPECT_EQ(r.exitCode, frOk) << r.log.join('\n').toStdString();
  EXPECT_EQ(r.log.filter("+ Updated: ").size(), 6) << r.log.join('\n').toStdString();
  QStringList updated = expected;
  updated[2] = "case (2).txt=lower, newer";
  EXPECT_EQ(listing(), updated);

  // The file that held the plain name is gone from the device: its copy stays, and its partner goes on being
  // updated under its own target, not over that copy.
  QFile::remove(storage + "/DCIM/Case.txt");
  WriteFileBytes(storage + "/DCIM/case.txt", "lower, newest");
  r = Run();
  EXPECT_EQ(r.exitCode, frOk) << r.log.join('\n').toStdString();
  updated[2] = "case (2).txt=lower, newest";
  EXPECT_EQ(listing(), updated);
  const char* kept =
      "    * \"case.txt\" is stored as \"case (2).txt\": the destination takes \"case.txt\" for "
      "\"Case.txt\", which it holds already and keeps";
  EXPECT_TRUE(r.log.contains(kept)) << r.log.join('\n').toStdString();
}

// Four runs into one destination folder, each with "existing files when older": the first gives Partner the
// distinguishing name Given, as Plain holds the name both meet at. Then Partner leaves the device and a new
// file named like Given comes; then Partner comes back, changed, as Plain changes; then the record of the
// names is spoilt. No copy is ever taken over by another device file, each change is found, and the log says
// why a name is not the device's.
void PkRun::FourRunsKeepEveryCopy(const QString& destination, const NamePair& n, bool timesStick) {
  QDir(storage).removeRecursively();
  AddFile("DCIM/" + n.plain, "plain");
  AddFile("DCIM/" + n.partner, "partner");
  dest = destination;
  WriteTask("Overwrite=0", "Phone", {"Internal\\DCIM"});
  const QString base = dest + "/Phone/Internal/DCIM";
  // Each copy with its content, in a line each.
  const auto copies = [&] {
    QStringList all;
    for (const QString& name : QDir(base).entryList(QDir::Files))
      all << name + "=" + ReadFileBytes(base + "/" + name);
    all.sort();
    return all.join('\n').toStdString();
  };
  const auto lines = [](QStringList all) {
    all.sort();
    return all.join('\n').toStdString();
  };
  const QString timesLine =
      "    * The destination does not keep the times of the copies: the device's times are "
      "kept in \".portakeep-record\" of the folder, so that later runs find the files "
      "changed on the device";

  RunOutcome r = Run();
  QString log = r.log.join('\n');
  EXPECT_EQ(r.exitCode, frOk) << log.toStdString();
  EXPECT_EQ(copies(), lines({n.plain + "=plain", n.given + "=partner"}));
  EXPECT_EQ(r.log.contains(timesLine), !timesStick) << log.toStdString();

  // The newcomer takes the name that Given is on the device: the partner's copy stays as it is.
  QFile::remove(storage + "/DCIM/" + n.partner);
  AddFile("DCIM/" + n.given, "newcomer");
  r = Run();
  log = r.log.join('\n');
  EXPECT_EQ(r.exitCode, frOk) << log.toStdString();
  EXPECT_EQ(copies(), lines({n.plain + "=plain", n.given + "=partner", n.newcomer + "=newcomer"}));
  const QString reason =
      QString("    * \"%1\" is stored as \"%2\": \"%1\" holds the copy of \"%3\" from an earlier "
              "run, which is kept")
          .arg(n.given, n.newcomer, n.partner);
  EXPECT_TRUE(r.log.contains(reason)) << reason.toStdString() << "\n" << log.toStdString();
  EXPECT_TRUE(r.log.contains("    - Skipped: " + n.plain)) << log.toStdString();
  EXPECT_TRUE(r.log.contains("Result: 1 file copied, 0 failed")) << log.toStdString();

  // The partner comes back, changed, and finds its own copy again; the change of the plain file is found,
  // also where the destination did not keep the times of the copies.
  AddFile("DCIM/" + n.partner, "partner, back");
  AddFile("DCIM/" + n.plain, "plain, changed");
  SetMtime(storage + "/DCIM/" + n.partner, 1709640000 + 3600);
  SetMtime(storage + "/DCIM/" + n.plain, 1709640000 + 3600);
  r = Run();
  log = r.log.join('\n');
  EXPECT_EQ(r.exitCode, frOk) << log.toStdString();
  const QStringList third = {n.plain + "=plain, changed", n.given + "=partner, back",
                             n.newcomer + "=newcomer"};
  EXPECT_EQ(copies(), lines(third));
  EXPECT_TRUE(r.log.contains("    - Skipped: " + n.given)) << log.toStdString();
  EXPECT_TRUE(r.log.contains("Result: 2 files copied, 0 failed")) << log.toStdString();
  EXPECT_TRUE(r.log.filter(".portakeep-record").filter("Copied").isEmpty()) << log.toStdString();

  // A record that cannot be read proves no copy to be a device file's: every copy stays, and the files get
  // names of their own.
  // (Removed first: the FAT of fusefat does not cut a file short that is opened to be written anew.)
  ASSERT_TRUE(QFile::remove(base + "/.portakeep-record"));
  WriteFileBytes(base + "/.portakeep-record", "Portakeep record 1\nname\tcut off");
  r = Run();
  log = r.log.join('\n');
  EXPECT_EQ(r.exitCode, frOk) << log.toStdString();
  EXPECT_TRUE(r.log.contains("    * The record \"" + base +
                             "/.portakeep-record\" cannot be read (it is not a "
                             "record of this program, or it is cut off): no copy there is known to be a "
                             "device file's, and every one is kept"))
      << log.toStdString();
  EXPECT_TRUE(r.log.contains("Result: 3 files copied, 0 failed")) << log.toStdString();
  const QString fourth = QString::fromStdString(copies());
  EXPECT_EQ(fourth.count('\n'), 5) << fourth.toStdString();
  for (const QString& copy : third)
    EXPECT_TRUE(fourth.split('\n').contains(copy)) << copy.toStdString() << "\n" << fourth.toStdString();
}

TEST_F(PkRun, ANewDeviceFileNeverTakesOverTheCopyOfAnother) {
  FourRunsKeepEveryCopy(root + "/dest", {"a_b.txt", "a:b.txt", "a_b (2).txt", "a_b (2) (2).txt"}, true);
}

TEST_F(PkRun, ANewDeviceFileNeverTakesOverTheCopyOfAnotherOnAFatVolume) {
  test::FatFileSystem fat;
  if (!fat.Mounted())
    GTEST_SKIP() << "no FAT volume can be mounted here (needs root, mkfs.vfat, FAT or fusefat)";
  // The FAT of fusefat gives a copy the time of its writing; the kernel's keeps the time set, to 2 seconds.
  const bool kernel = RunCommand("findmnt", {"-n", "-o", "FSTYPE", fat.Path()}).out.trimmed() == "vfat";
  FourRunsKeepEveryCopy(fat.Path() + "/backup", {"Case.txt", "case.txt", "case (2).txt", "case (2) (2).txt"},
                        kernel);
}

TEST_F(PkRun, ANewDeviceFileNeverTakesOverTheCopyOfAnotherOnAnExFatVolume) {
  test::ExFatFileSystem exfat;
  if (!exfat.Mounted())
    GTEST_SKIP() << "no exFAT volume can be mounted here (needs root, a loop device, mkfs.exfat, exfat-fuse)";
  ASSERT_TRUE(os::FoldsLetterCase(exfat.Path()));
  // exfat-fuse gives a copy the time of its writing, as fusefat does.
  FourRunsKeepEveryCopy(exfat.Path() + "/backup",
                        {"Case.txt", "case.txt", "case (2).txt", "case (2) (2).txt"}, false);
}

// Two device names that differ only in how their accent is composed look the same in the log: where they
// meet on an exFAT volume (the FAT of fusefat holds no such names), the log says which is which.
TEST_F(PkRun, NamesThatDifferInTheFormOfTheirAccentsAloneAreToldApart) {
  test::ExFatFileSystem exfat;
  if (!exfat.Mounted())
    GTEST_SKIP() << "no exFAT volume can be mounted here (needs root, a loop device, mkfs.exfat, exfat-fuse)";
  QDir(storage).removeRecursively();
  const QString composed = "\xC3\xA9t\xC3\xA9", decomposed = "e\xCC\x81te\xCC\x81";
  AddFile("DCIM/" + composed + ".txt", "composed");
  AddFile("DCIM/" + decomposed + ".txt", "decomposed");
  dest = exfat.Path() + "/backup";
  WriteTask("Overwrite=1", "Phone", {"Internal\\DCIM"});
  const RunOutcome r = Run();
  const QString log = r.log.join('\n');
  EXPECT_EQ(r.exitCode, frOk) << log.toStdString();
  // The device lists them in either order: the first keeps the name.
  const QString base = dest + "/Phone/Internal/DCIM/";
  const bool composedFirst = !QFile::exists(base + composed + " (2).txt");
  const QString first = composedFirst ? composed : decomposed, second = composedFirst ? decomposed : composed;
  EXPECT_EQ(ReadFileBytes(base + first + ".txt"), composedFirst ? "composed" : "decomposed");
  EXPECT_EQ(ReadFileBytes(base + second + " (2).txt"), composedFirst ? "decomposed" : "composed");
  const QString line =
      QString(
          "    * \"%1.txt\" is stored as \"%1 (2).txt\": the destination takes \"%1.txt\" (accents %2) for "
          "\"%3.txt\" (accents %4), the name of another file or folder here")
          .arg(second, composedFirst ? "decomposed" : "composed", first,
               composedFirst ? "composed" : "decomposed");
  EXPECT_TRUE(r.log.contains(line)) << line.toStdString() << "\n" << log.toStdString();
}

// Where the record cannot be kept (a folder stands in its place), the copies are made, but the run fails and
// says why: later runs could not tell the names it gave.
TEST_F(PkRun, ARecordThatCannotBeKeptFailsTheRun) {
  AddFile("DCIM/a:b.txt", "colon");
  const QString base = dest + "/Phone/Internal/DCIM";
  ASSERT_TRUE(QDir().mkpath(base + "/.portakeep-record"));
  WriteTask("Overwrite=0", "Phone", {"Internal\\DCIM"});
  const RunOutcome r = Run();
  const QString log = r.log.join('\n');
  EXPECT_EQ(r.exitCode, frFileErrors) << log.toStdString();
  EXPECT_EQ(ReadFileBytes(base + "/a_b.txt"), "colon");
  EXPECT_TRUE(
      r.log.contains("    * The record \"" + base +
                     "/.portakeep-record\" cannot be read (it is no plain "
                     "file of at most 32 MB): no copy there is known to be a device file's, and every "
                     "one is kept"))
      << log.toStdString();
  EXPECT_EQ(
      r.log
          .filter("  *** The record of the names and times of the copies cannot be written, so that later "
                  "runs may give the names of copies anew and miss changed files: ")
          .size(),
      1)
      << log.toStdString();
  EXPECT_TRUE(r.log.contains("Result: 4 files copied, 1 failed")) << log.toStdString();
  EXPECT_TRUE(QFileInfo(base + "/.portakeep-record").isDir());
}

// A device folder whose name holds a colon is found again from the task; a folder of the task that the device
// does not hold is a failure of the run, in its result line as in its exit code.
TEST_F(PkRun, TaskFoldersWithAColonAreFoundAndMissingOnesFail) {
  AddFile("DCIM/12:30/clip.mp4", "clip");
  WriteTask("Overwrite=0", "Phone", {"Internal\\DCIM\\12:30", "Internal\\Gone"});
  const RunOutcome r = Run();
  const std::string log = r.log.join('\n').toStdString();
  EXPECT_EQ(r.exitCode, frFileErrors) << log;
  EXPECT_EQ(ReadFileBytes(dest + "/Phone/Internal/DCIM/12_30/clip.mp4"), "clip");
  EXPECT_TRUE(r.log.contains("  *** Directory not found on the device: Internal\\Gone")) << log;
  EXPECT_TRUE(r.log.filter("12:30").filter("not found").isEmpty()) << log;
  EXPECT_TRUE(r.log.contains("Result: 1 file copied, 1 failed")) << log;
}

// The log names a file whose name is no valid UTF-8 by the bytes it has on disk, in the saved log as on the
// standard output, so that the name the log states can be looked up there.
TEST_F(PkRun, TheLogNamesAFileThatIsNoUtf8ByItsBytes) {
  const QByteArray name = QFile::encodeName(storage) + "/Music/caf\xE9.mp3";
  const int fd = ::open(name.constData(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "tune", 4), 4);
  ::close(fd);
  WriteTask("Overwrite=0", "Phone", {"Internal\\Music"});
  const RunOutcome r = Run();
  EXPECT_EQ(r.exitCode, frOk) << r.log.join('\n').toStdString();
  for (const QByteArray& text : {r.logBytes, r.output}) {
    EXPECT_TRUE(text.contains("    + Copied: caf\xE9.mp3\n")) << text.toStdString();
    EXPECT_FALSE(text.contains("caf?")) << text.toStdString();
  }
  const QByteArray target = QFile::encodeName(dest) + "/Phone/Internal/Music/caf\xE9.mp3";
  struct stat st {};
  EXPECT_EQ(::stat(target.constData(), &st), 0);
  ::unlink(name.constData());
  RunCommand("rm", {"-rf", dest});
}

// Counts read from the task file drive no more work than the keys it holds: a DirCount of 2,147,483,647 runs
// as quickly as the two folders it names.
TEST_F(PkRun, ADirectoryCountBeyondTheKeysThereIsReadAsTheKeysThere) {
  WriteTask("Overwrite=0");
  const auto edited = RunCommand("python3", {"-c", R"(
import sys
t = open(sys.argv[1], encoding='utf-16', newline='').read()
open(sys.argv[1], 'w', encoding='utf-16', newline='').write(t.replace('DirCount=2', 'DirCount=2147483647'))
)",
                                             root + "/T.dbj"});
  ASSERT_EQ(edited.exitCode, 0);
  const RunOutcome r = Run(60000);
  EXPECT_EQ(r.exitCode, frOk) << r.log.join('\n').toStdString();
  EXPECT_TRUE(QFile::exists(dest + "/Phone/Internal/Music/song.mp3"));
}

TEST(PkBackupRun, DeviceNamesBecomeSafePathComponents) {
  const struct {
    const char* name;
    const char* safe;
  } cases[] = {{"DCIM", "DCIM"},
               {"..", "__"},
               {".", "_"},
               {"", "_"},
               {"a/b\\c:d", "a_b_c_d"},
               {"..\\x", ".._x"},
               {"tab\tname", "tab_name"},
               {"  ", "__"},
               {"a?b*c\"d<e>f|g", "a_b_c_d_e_f_g"}};
  for (const auto& c : cases)
    EXPECT_EQ(SafePathComponent(QString::fromUtf8(c.name)), c.safe) << c.name;
  EXPECT_EQ(ExpandDevicePlaceholders("/b/%device%/%DATE%", "Phone", QDate(2024, 3, 5)),
            "/b/Phone/2024-03-05");
  EXPECT_EQ(ExpandDevicePlaceholders("/b/%device%", "../x", QDate(2024, 3, 5)), "/b/.._x");
}

// The names of one device folder's objects in a destination that tells letter case apart and in one that does
// not: each object gets a name of its own there, the one that needed no change keeps its name, and the reason
// of every other name is told.
TEST(PkBackupRun, NamesThatMeetInTheDestinationGetANameEach) {
  struct Object {
    const char* name;
    const char* suffix;
    bool file;
  };
  const struct {
    const char* what;
    QList<Object> objects;
    QStringList exact;  // names where letter case counts
    QStringList folded; // where it does not
  } cases[] = {
      {"files in two cases",
       {{"Case.txt", "", true}, {"case.txt", "", true}},
       {"Case.txt", "case.txt"},
       {"Case.txt", "case (2).txt"}},
      {"folders in two cases",
       {{"dir", "", false}, {"Dir", "", false}, {"DIR", "", false}},
       {"dir", "Dir", "DIR"},
       {"dir", "Dir (2)", "DIR (3)"}},
      {"a mark that another object holds",
       {{"X.txt", "", true}, {"x.txt", "", true}, {"x (2).TXT", "", true}},
       {"X.txt", "x.txt", "x (2).TXT"},
       {"X.txt", "x (3).txt", "x (2).TXT"}},
      {"a compressed copy and a stored file",
       {{"b.txt", ".gz", true}, {"B.TXT.gz", "", true}},
       {"b.txt.gz", "B.TXT.gz"},
       {"b.txt.gz", "B.TXT (2).gz"}},
      {"a changed name gives way in either case",
       {{"a?b.txt", "", true}, {"A_B.txt", "", true}, {"a_b.txt", "", true}},
       {"a_b (2).txt", "A_B.txt", "a_b.txt"},
       {"a_b (3).txt", "A_B.txt", "a_b (2).txt"}},
      {"composed and decomposed accents",
       {{"\xC3\xA9.jpg", "", true}, {"e\xCC\x81.jpg", "", true}},
       {"\xC3\xA9.jpg", "e\xCC\x81.jpg"},
       {"\xC3\xA9.jpg", "e\xCC\x81 (2).jpg"}},
      {"names that do not meet",
       {{"a.txt", "", true}, {"b.txt", "", true}},
       {"a.txt", "b.txt"},
       {"a.txt", "b.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QList<TDestNameWant> wants;
    for (const Object& o : c.objects)
      wants.append({QString::fromUtf8(o.name), QString::fromUtf8(o.suffix), o.file});
    for (const bool folds : {false, true}) {
      QStringList names;
      for (const TDestNameGiven& given : DestinationNames(wants, folds))
        names << given.Name;
      EXPECT_EQ(names.join(" | ").toStdString(), (folds ? c.folded : c.exact).join(" | ").toStdString())
          << (folds ? "folding" : "exact");
    }
  }
  // What a destination that folds case holds in another spelling is the copy of another name: of a device
  // file that is gone, or of a file renamed in case. An object that meets it gets a name of its own. Its own
  // spelling, decomposed by the destination, is the object's own copy; a name the record of earlier runs
  // gives to an object is its own, and to no other object.
  using Record = QList<TRecordedName>;
  const struct {
    const char* what;
    QList<Object> objects;
    QStringList present;
    Record record;
    QStringList folded;
  } held[] = {
      {"the partner of a file that is gone",
       {{"case.txt", "", true}},
       {"Case.txt", "case (2).txt"},
       {{"case (2).txt", "case.txt", ""}},
       {"case (2).txt"}},
      {"a file renamed in case", {{"IMG.JPG", "", true}}, {"img.jpg"}, {}, {"IMG (2).JPG"}},
      {"a folder renamed in case", {{"dcim", "", false}}, {"DCIM"}, {}, {"dcim (2)"}},
      {"a pair the device lists the other way round",
       {{"case.txt", "", true}, {"Case.txt", "", true}},
       {"Case.txt", "case (2).txt"},
       {{"case (2).txt", "case.txt", ""}},
       {"case (2).txt", "Case.txt"}},
      {"a mark held by another object and by the destination",
       {{"x.txt", "", true}, {"x (2).txt", "", true}},
       {"X.txt"},
       {},
       {"x (3).txt", "x (2).txt"}},
      {"its own copy", {{"Case.txt", "", true}}, {"Case.txt", "other.txt"}, {}, {"Case.txt"}},
      {"its own copy, decomposed", {{"\xC3\xA9.jpg", "", true}}, {"e\xCC\x81.jpg"}, {}, {"\xC3\xA9.jpg"}},
      {"its own copy without the trailing dot, by the record",
       {{"notes.", "", true}},
       {"notes"},
       {{"notes.", "notes.", ""}},
       {"notes."}},
      // Without a record, a copy whose name a run may have given to another file is not taken over.
      {"a name with a trailing dot against the kept copy of the name without",
       {{"trail.", "", true}},
       {"trail"},
       {},
       {"trail. (2)"}},
      {"a mark there that no record gives to the file",
       {{"case.txt", "", true}},
       {"Case.txt", "case (2).txt"},
       {},
       {"case (3).txt"}},
      {"a newcomer with the name given to a file that is gone",
       {{"Case.txt", "", true}, {"case (2).txt", "", true}},
       {"Case.txt", "case (2).txt"},
       {{"case (2).txt", "case.txt", ""}},
       {"Case.txt", "case (2) (2).txt"}},
      {"a recorded name before a name that needs no change",
       {{"a_b.txt", "", true}, {"a:b.txt", "", true}},
       {"a_b.txt"},
       {{"a_b.txt", "a:b.txt", ""}},
       {"a_b (2).txt", "a_b.txt"}},
      {"a recorded name for a compressed copy only",
       {{"b.txt", "", true}},
       {"b (2).txt.gz"},
       {{"b (2).txt.gz", "b.txt", ".gz"}},
       {"b.txt"}},
      {"the record's own name", {{".portakeep-record", "", true}}, {}, {}, {" (2).portakeep-record"}},
  };
  for (const auto& c : held) {
    SCOPED_TRACE(c.what);
    QList<TDestNameWant> wants;
    for (const Object& o : c.objects)
      wants.append({QString::fromUtf8(o.name), QString::fromUtf8(o.suffix), o.file});
    QStringList folded, exact, alone;
    for (const TDestNameGiven& given : DestinationNames(wants, true, c.present, c.record))
      folded << given.Name;
    for (const TDestNameGiven& given : DestinationNames(wants, false, c.present))
      exact << given.Name;
    for (const TDestNameGiven& given : DestinationNames(wants, false))
      alone << given.Name;
    EXPECT_EQ(folded.join(" | ").toStdString(), c.folded.join(" | ").toStdString());
    // Where case counts, nothing there in another spelling meets them.
    EXPECT_EQ(exact.join(" | ").toStdString(), alone.join(" | ").toStdString());
  }

  // A folder whose record cannot be read proves no copy to be an object's, not even under its own name.
  EXPECT_EQ(DestinationNames({{"a.txt", "", true}, {"b.txt", "", true}}, false, {"a.txt"}, {}, false)[0].Name,
            "a (2).txt");

  // The reasons say what is in the way; names that look the same say how they differ.
  const struct {
    QList<Object> objects;
    QStringList present;
    Record record;
    const char* reason; // of the last object
  } reasons[] = {
      {{{"case.txt", "", true}},
       {"Case.txt"},
       {},
       "the destination takes \"case.txt\" for \"Case.txt\", which it holds already and keeps"},
      {{{"Case.txt", "", true}, {"case.txt", "", true}},
       {},
       {},
       "the destination takes \"case.txt\" for \"Case.txt\", the name of another file or folder here"},
      {{{"\xC3\xA9.txt", "", true}, {"e\xCC\x81.txt", "", true}},
       {},
       {},
       "the destination takes \"e\xCC\x81.txt\" (accents decomposed) for \"\xC3\xA9.txt\" (accents "
       "composed), the "
       "name of another file or folder here"},
      {{{"\xC3\xA9.txt", "", true}},
       {"e\xCC\x81.txt"},
       {{"e\xCC\x81.txt", "e\xCC\x81.txt", ""}},
       "\"\xC3\xA9.txt\" holds the copy of \"e\xCC\x81.txt\" (accents decomposed) from an earlier run, which "
       "is "
       "kept"},
      {{{"case (2).txt", "", true}},
       {"case (2).txt"},
       {{"case (2).txt", "case.txt", ""}},
       "\"case (2).txt\" holds the copy of \"case.txt\" from an earlier run, which is kept"},
      {{{"a:b.txt", "", true}},
       {"a_b.txt"},
       {},
       "\"a_b.txt\" holds a copy that no record shows to be this file's, which is kept"},
      {{{"case.txt", "", true}},
       {},
       {{"case (2).txt", "case.txt", ""}},
       "it keeps the name its copy was given in an earlier run"},
      {{{".portakeep-record", "", true}},
       {},
       {},
       "\".portakeep-record\" is the name of the record that Portakeep keeps in the folder"},
      {{{"a:b\t.txt", "", true}}, {}, {}, "a name in the destination cannot hold \":\", control characters"},
  };
  for (const auto& c : reasons) {
    QList<TDestNameWant> wants;
    for (const Object& o : c.objects)
      wants.append({QString::fromUtf8(o.name), QString::fromUtf8(o.suffix), o.file});
    EXPECT_EQ(DestinationNames(wants, true, c.present, c.record).last().Reason.toStdString(), c.reason);
  }
}

TEST(PkCommandLine, OptionsByPrefixAndTaskMadeAbsoluteWithExtension) {
  TPkCommandLine cl = ParsePkCommandLine({"/F", "-clo", "T", "/dark", "/other"}, "/jobs/");
  EXPECT_TRUE(cl.ForceTask);
  EXPECT_TRUE(cl.CloseProg);
  EXPECT_TRUE(cl.UseDarkMode);
  EXPECT_EQ(cl.TaskName, "/jobs/T.dbj");
  EXPECT_EQ(cl.Unknown, QStringList{"/other"});
  cl = ParsePkCommandLine({"-", "/x/T.bak", "-darkness"}, "/jobs/");
  EXPECT_FALSE(cl.ForceTask || cl.CloseProg || cl.UseDarkMode); // "-" alone is no option
  EXPECT_EQ(cl.Unknown, QStringList{"-darkness"});
  EXPECT_EQ(cl.TaskName, "/x/T.bak");
  // After "--" a name that looks like an option is the task.
  cl = ParsePkCommandLine({"/f", "--", "-close", "/dark"}, "/jobs/");
  EXPECT_TRUE(cl.ForceTask);
  EXPECT_FALSE(cl.CloseProg || cl.UseDarkMode);
  EXPECT_EQ(cl.TaskName, "/dark.dbj");
  cl = ParsePkCommandLine({"--", "-close"}, "/jobs/");
  EXPECT_EQ(cl.TaskName, "/jobs/-close.dbj");
}

} // namespace
} // namespace sv
