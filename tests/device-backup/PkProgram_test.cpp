// The window's plain logic: the settings file, the order of chosen folders, the file list's order, the
// desktop shortcut's names and the run on a worker thread.

#include "device-backup/PkProgram.h"
#include "dialogs/SvgIconList.h"
#include "foundation/ImageLoader.h"
#include "foundation/IniFileUtils.h"
#include "platform/ChildProcess.h"
#include "platform/FolderDevices.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <mutex>
#include <vector>

#include <sys/stat.h>

namespace sv {
namespace {

using test::HaveProgram;
using test::RunCommand;
using test::WriteFileBytes;

TEST(PkProgram, SelectionOrderKeepsTheUsersOrder) {
  struct Case {
    QList<int> order, selected, expected;
  };
  const Case cases[] = {
      {{}, {5}, {5}},
      {{5}, {3, 5}, {5, 3}},       // a folder added later comes later, wherever it lies in the tree
      {{5, 3, 9}, {9, 5}, {5, 9}}, // an unselected one leaves a gap that closes
      {{5, 3}, {7, 3, 8, 5}, {5, 3, 7, 8}},
      {{5, 3}, {}, {}},
  };
  for (const Case& c : cases) {
    QList<int> order = c.order;
    UpdateSelectionOrder(order, c.selected);
    // As vectors: comparing two empty lists of ints trips the undefined-behaviour check inside Qt.
    EXPECT_EQ(std::vector<int>(order.begin(), order.end()),
              std::vector<int>(c.expected.begin(), c.expected.end()));
  }
}

TEST(PkProgram, FileSortAndBatteryPictureFollowTheirRules) {
  // Another column: names ascending, dates and sizes descending; the same column: reversed.
  EXPECT_EQ(NextFileSort({0, false}, 1).Descending, true);
  EXPECT_EQ(NextFileSort({0, false}, 2).Descending, true);
  EXPECT_EQ(NextFileSort({1, true}, 0).Descending, false);
  EXPECT_EQ(NextFileSort({1, true}, 1).Descending, false);
  EXPECT_EQ(NextFileSort({1, false}, 1).Descending, true);
  EXPECT_EQ(NextFileSort({0, false}, 2).Column, 2);
  const std::pair<std::uint32_t, int> levels[] = {{0, 0},  {25, 0}, {26, 1}, {50, 1},
                                                  {51, 2}, {75, 2}, {76, 3}, {100, 3}};
  for (const auto& [level, icon] : levels)
    EXPECT_EQ(BatteryIconIndex(level), icon) << level;
}

TEST(PkProgram, SettingsFileKeepsOtherKeysAndAtMostFifteenDestinations) {
  QTemporaryDir tmp;
  const QString ini = tmp.path() + "/Portakeep.ini";
  {
    // The filter dialog keeps its history in the same file.
    TUnicodeIniFile other = TUnicodeIniFile::CreateForWrite(ini, false);
    other.WriteString("FileFilter", "History0", "*.jpg");
    other.WriteString("Destination", "History20", "stale");
    other.UpdateFile();
  }
  TPkSettings settings;
  settings.Top = 40;
  settings.Left = 70;
  settings.Task.Compress = true;
  settings.Task.NoCompTypes = {};
  settings.Task.TimeSlot.Mode = tmLastDays;
  for (int i = 0; i < 20; ++i)
    settings.Destinations << QStringLiteral("/backup/%1 Ü").arg(i);
  settings.Save(ini);

  TPkSettings read;
  read.Load(ini);
  EXPECT_EQ(read.Top, 40);
  EXPECT_EQ(read.Left, 70);
  EXPECT_TRUE(read.Task.Compress);
  EXPECT_TRUE(read.Task.NoCompTypes.isEmpty());
  EXPECT_EQ(read.Task.TimeSlot.Mode, tmLastDays);
  ASSERT_EQ(read.Destinations.size(), 15);
  EXPECT_EQ(read.Destinations.first(), "/backup/0 Ü");
  EXPECT_EQ(read.Destinations.last(), "/backup/14 Ü");
  const TUnicodeIniFile check = TUnicodeIniFile::CreateForRead(ini);
  EXPECT_EQ(check.ReadString("FileFilter", "History0", ""), "*.jpg");
  EXPECT_EQ(check.ReadString("Destination", "History20", "gone"), "gone");

  if (!HaveProgram("python3")) GTEST_SKIP() << "python3 missing";
  const auto r = RunCommand("python3", {"-c",
                                        "import configparser,sys\n"
                                        "raw=open(sys.argv[1],'rb').read(); assert raw[:2]==b'\\xff\\xfe'\n"
                                        "c=configparser.RawConfigParser(); c.optionxform=str\n"
                                        "c.read_string(raw.decode('utf-16'))\n"
                                        "print(c['Config']['NoCompTypes'], c['Destination']['History14'])\n",
                                        ini});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(QString::fromUtf8(r.out).trimmed(), "# /backup/14 Ü");
}

TEST(PkProgram, TaskShortcutNamesTheTaskAndStartsItForced) {
  const TTaskShortcut link = TaskShortcut("/home/u/Tasks/My phone.dbj", "/home/u/Desktop");
  EXPECT_EQ(link.LinkFile, "/home/u/Desktop/Sv-Porta-My phone.desktop");
  EXPECT_EQ(link.Description, "Device backup: My phone");
  EXPECT_EQ(link.Arguments, "/f -- \"/home/u/Tasks/My phone.dbj\"");
  // Read back as the program reads its command line, the task is the one argument after the option.
  const TPkCommandLine cl = ParsePkCommandLine(SplitArguments(link.Arguments), "/jobs/");
  EXPECT_TRUE(cl.ForceTask);
  EXPECT_EQ(cl.TaskName, "/home/u/Tasks/My phone.dbj");
  EXPECT_EQ(ParsePkCommandLine(SplitArguments(TaskShortcut("/t/say \"hi\" \\.dbj", "/d").Arguments), "/j/")
                .TaskName,
            "/t/say \"hi\" \\.dbj");
}

// The suite's common start options are neither a task nor an unknown switch; after "--" the same text is a
// task.
TEST(PkProgram, CommonStartOptionsAreNoTask) {
  const TPkCommandLine cl = ParsePkCommandLine(
      {"/lang:de", "-l:en", "/i:/etc/conf/", "/p", "/Portable", "/d:plain", "-design:none", "/f", "phone"},
      "/jobs/");
  EXPECT_EQ(cl.TaskName, "/jobs/phone.dbj");
  EXPECT_TRUE(cl.ForceTask);
  EXPECT_FALSE(cl.CloseProg || cl.UseDarkMode);
  EXPECT_TRUE(cl.Unknown.isEmpty()) << cl.Unknown.join(' ').toStdString();
  EXPECT_EQ(ParsePkCommandLine({"--", "/lang:de"}, "/jobs/").TaskName, "/lang:de.dbj");
}

// Every file of the list gets an icon of the "content" group: a picture built in and one in the plain set.
// The task folder is made for its owner only; one that exists is used only where no other user can change
// it, and the error then names it and says what to do.
TEST(PkProgram, TheTaskFolderIsTheUsersAlone) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString open = dir.path() + "/open";
  ASSERT_TRUE(QDir().mkdir(open));
  ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
  WriteFileBytes(dir.path() + "/file", "x");
  const struct {
    QString folder;
    bool ok;
    QString error;
  } cases[] = {
      {dir.path() + "/new/tasks/", true, {}},
      {open + "/", false, "The folder \"" + open + "\" belongs to another user or others can change it."},
      {open + "/tasks/", false, "\"" + open + "\" on its way"},
      {dir.path() + "/file/", false, "Error accessing directory: \"" + dir.path() + "/file/\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.toStdString());
    QString error;
    EXPECT_EQ(PrepareTaskDir(c.folder, error), c.ok);
    EXPECT_TRUE(c.ok ? error.isEmpty() : error.contains(c.error)) << error.toStdString();
  }
  EXPECT_EQ(test::FileMode(dir.path() + "/new/tasks"), 0700);
  EXPECT_FALSE(QFileInfo::exists(open + "/tasks"));
}

TEST(PkProgram, EveryContentTypeHasAnIconOfTheContentGroup) {
  EXPECT_EQ(ContentIconName(ctImage), "ct-image");
  EXPECT_EQ(ContentIconName(ctPlayList), "ct-audio");
  EXPECT_EQ(ContentIconName(ctUnknown), "ct-file");
  EXPECT_EQ(ContentIconName(ctGenericFile), "ct-file");
  const QStringList names = ContentIconNames();
  EXPECT_EQ(names.size(), 11);
  TIconSets sets;
  sets.Load(QCoreApplication::applicationDirPath() + "/../images", ".", isPlain, {"content"});
  for (const QString& name : names) {
    EXPECT_FALSE(BuiltinIconSvg(name).isEmpty()) << name.toStdString();
    EXPECT_TRUE(sets.IconData("content", name).has_value()) << name.toStdString();
  }
}

class PkJob : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString device = tmp.path() + "/devices/p";
    QDir().mkpath(device + "/Int/A");
    WriteFileBytes(device + "/device.ini", "[Device]\nFriendlyName=P\n");
    for (int i = 0; i < 5; ++i)
      WriteFileBytes(device + QStringLiteral("/Int/A/f%1.txt").arg(i), QByteArray(1000 + i, 'x'));
    manager = std::make_unique<TPortableDeviceManager>(
        std::make_shared<TFolderDeviceBackend>(tmp.path() + "/devices"));
    device_ = manager->GetDevice(0);
    device_->Content()->Refresh();
    task.Destination = tmp.path() + "/dest";
    folders = {device_->Content()->GetObjectIndexByPath("Int/A")};
  }

  TRunHooks Hooks() {
    TRunHooks hooks;
    hooks.Log = [this](int, const QString& line) {
      std::lock_guard lock(mutex);
      lines << line;
    };
    hooks.Progress = [this](int done, int total) {
      std::lock_guard lock(mutex);
      progress << qMakePair(done, total);
    };
    return hooks;
  }

  QTemporaryDir tmp;
  std::unique_ptr<TPortableDeviceManager> manager;
  TPortableDevice* device_ = nullptr;
  TDeviceTask task;
  QList<int> folders;
  std::mutex mutex;
  QStringList lines;
  QList<QPair<int, int>> progress;
};

TEST_F(PkJob, RunsOnItsThreadAndReportsLinesAndProgress) {
  TBackupJob job(*device_, task, folders, tmp.path() + "/T.dbj", Hooks());
  std::atomic<bool> finishedCalled{false};
  job.OnFinished = [&] { finishedCalled = true; };
  job.Start();
  job.Wait();
  ASSERT_TRUE(job.Finished());
  EXPECT_TRUE(finishedCalled);
  EXPECT_EQ(job.Result().Copied, 5);
  EXPECT_FALSE(job.Result().Cancelled);
  EXPECT_TRUE(QFileInfo::exists(task.Destination + "/Int/A/f4.txt"));
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines.first(), QString(25, '='));
  EXPECT_TRUE(lines[1].startsWith("==> Start: ")) << lines[1].toStdString();
  EXPECT_TRUE(lines[1].endsWith(" - Backup task: T.dbj")) << lines[1].toStdString();
  EXPECT_TRUE(lines.contains("    + Copied: f0.txt"));
  EXPECT_TRUE(lines.last().startsWith("==> Backup finished: "));
  ASSERT_FALSE(progress.isEmpty());
  EXPECT_EQ(progress.first(), qMakePair(0, 5));
  EXPECT_EQ(progress.last(), qMakePair(5, 5));
}

TEST_F(PkJob, NoExtensionEntryKeepsFilesWithoutExtensionUncompressed) {
  WriteFileBytes(tmp.path() + "/devices/p/Int/A/README", QByteArray(3000, 'r'));
  device_->Content()->Refresh();
  task.Compress = true;
  task.NoCompTypes = {"TXT"};
  TBackupJob first(*device_, task, folders, {}, Hooks());
  first.Start();
  first.Wait();
  EXPECT_TRUE(QFileInfo::exists(task.Destination + "/Int/A/f0.txt")); // the list ignores case
  EXPECT_TRUE(QFileInfo::exists(task.Destination + "/Int/A/README.gz"));
  task.NoCompTypes = {NoExtensionType};
  task.Destination += "2";
  TBackupJob second(*device_, task, folders, {}, Hooks());
  second.Start();
  second.Wait();
  EXPECT_TRUE(QFileInfo::exists(task.Destination + "/Int/A/f0.txt.gz"));
  EXPECT_TRUE(QFileInfo::exists(task.Destination + "/Int/A/README"));
}

TEST_F(PkJob, CancelledJobCopiesNothingMoreAndSaysSo) {
  TBackupJob job(*device_, task, folders, {}, Hooks());
  job.Cancel();
  job.Start();
  job.Wait();
  EXPECT_TRUE(job.Result().Cancelled);
  EXPECT_EQ(job.Result().Copied, 0);
  EXPECT_FALSE(QFileInfo::exists(task.Destination + "/Int/A/f0.txt"));
  EXPECT_TRUE(lines.contains("  *** Backup cancelled by the user")) << lines.join('\n').toStdString();
}

// The job copies in its own thread, which asks the cancel question between the steps of a file: a cancel
// that comes while a large file is copied stops that copy, and the previous copy of the file stays whole.
TEST_F(PkJob, ACancelStopsTheFileBeingCopied) {
  const QByteArray big(20 << 20, 'b');
  WriteFileBytes(tmp.path() + "/devices/p/Int/A/big.bin", big);
  device_->Content()->Refresh();
  task.Overwrite = 1;
  QDir().mkpath(task.Destination + "/Int/A");
  WriteFileBytes(task.Destination + "/Int/A/big.bin", "the previous copy");
  TRunHooks hooks = Hooks();
  TBackupJob* running = nullptr;
  // The device copy thread, with the cancel coming as the copy of big.bin starts.
  hooks.Copy = [&](const TFileData& source, const QString& target, TCopyOptions options, QString& message) {
    if (target.endsWith("/big.bin")) running->Cancel();
    return TBackupRun::ThreadCopy(source, target, options, message, nullptr,
                                  [&] { return running->CancelRequested(); });
  };
  TBackupJob job(*device_, task, folders, {}, hooks);
  running = &job;
  job.Start();
  job.Wait();
  EXPECT_TRUE(job.Result().Cancelled);
  EXPECT_EQ(job.Result().Copied, 0);
  EXPECT_EQ(test::ReadFileBytes(task.Destination + "/Int/A/big.bin"), "the previous copy");
  EXPECT_EQ(QDir(task.Destination + "/Int/A").entryList(QDir::Files), QStringList{"big.bin"});
  EXPECT_TRUE(lines.contains("  *** Backup cancelled by the user")) << lines.join('\n').toStdString();
}

} // namespace
} // namespace sv
