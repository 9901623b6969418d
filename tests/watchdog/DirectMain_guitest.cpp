#include "watchdog/DirectMain.h"

#include "dialogs/KtButtons.h"
#include "dialogs/NumberEd.h"
#include "dialogs/SelectListItemDlg.h"
#include "dialogs/ShowMemo.h"
#include "dialogs/TextView.h"
#include "foundation/MainBackupProgram.h"
#include "foundation/SvUtils.h"
#include "foundation/WinExecute.h"
#include "tests/dialogs/ModalDriver.h"
#include "tests/support/StandInOpener.h"
#include "tests/support/TestSupport.h"
#include "watchdog/ShowHint.h"
#include "watchdog/WinShell.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace sv {
namespace {

using test::WaitFor;

void Write(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(data);
}

// Writes a task file as the main backup program does (UTF-16 ini), with python3. Sources are separated by
// "|"; extra lines go into [Global].
void WriteTask(const QString& file, const QString& dest, const QString& sources, const QString& extra = {}) {
  const char* py = R"(
import sys
file, dest, sources, extra = sys.argv[1:5]
srcs = sources.split('|')
text = f"[Global]\nDestination={dest}\nDestMode=1\nCompress=0\nDirCount={len(srcs)}\n{extra}\n"
for n, s in enumerate(srcs):
    text += f"[Dir{n:03d}]\nSource={s}\nBackupMode=1\nExclude=\n"
open(file, 'w', encoding='utf-16', newline='\r\n').write(text)
)";
  const auto r = test::RunCommand("python3", {"-c", py, file, dest, sources, extra});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
}

// The settings folder with the main backup program's settings: logs go into their own folder.
void WriteSettings(const QString& settings, const QString& ini = {}) {
  const char* py = R"(
import sys
settings, ini = sys.argv[1:3]
open(settings + '/SorvBackup.ini', 'w', encoding='utf-16', newline='\r\n').write(
    f"[Config]\nProtDir={settings}/logs\n")
if ini:
    open(settings + '/SvWatchdog.ini', 'w', encoding='utf-16', newline='\r\n').write(ini.replace('|', '\n'))
)";
  QDir().mkpath(settings + "/logs");
  const auto r = test::RunCommand("python3", {"-c", py, settings, ini});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
}

class MainWindow : public ::testing::Test {
 protected:
  QTemporaryDir tmp;
  QString settings, src, dest, task;
  TScriptedPrompt prompt;
  std::unique_ptr<TfrmSvWatchdog> form;
  QString chosenFile;
  QString chooserDir;

  void SetUp() override {
    settings = tmp.path() + "/settings";
    src = tmp.path() + "/src";
    dest = tmp.path() + "/dest/";
    task = settings + "/task one.buj";
    QDir().mkpath(settings);
    QDir().mkpath(src + "/sub");
    QDir().mkpath(dest);
  }
  void TearDown() override {
    if (form) {
      form->Core().SetGoStandby(false);
      form->close();
    }
    form.reset();
    qunsetenv("SV_FAKE_RECORD");
    qunsetenv("SV_FAKE_EXIT");
  }

  void Open(const QStringList& args = {}) {
    form = std::make_unique<TfrmSvWatchdog>(settings, args);
    form->SetPrompt(&prompt);
    form->ChooseTaskFile = [this](const QString& dir) {
      chooserDir = dir;
      return chosenFile;
    };
    form->show();
    QApplication::setActiveWindow(form.get());
  }
  template <typename T> T* Find(const char* name) {
    T* w = form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // Opens the window with the program's log, another log and a text file in the log folder; gives the folder.
  QString OpenWithLogs() {
    WriteSettings(settings);
    const QString logs = settings + "/logs/";
    Write(logs + "SvWatchdog 2026-01-01.log", "==> run");
    Write(logs + "older.log", "x");
    Write(logs + "notes.txt", "x");
    Open();
    return logs;
  }

  void Click(const char* name) {
    auto* b = Find<QAbstractButton>(name);
    ASSERT_TRUE(b->isEnabled()) << name;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  void ClickSpeed(const char* name) {
    auto* b = Find<TKtSpeedButton>(name);
    ASSERT_TRUE(b->isEnabled()) << name;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  void Add(const QString& file) {
    chosenFile = file;
    Click("btnAdd");
  }
  QListWidget& List() { return *Find<QListWidget>("lbDirs"); }
  bool Checked(int row) { return List().item(row)->checkState() == Qt::Checked; }
  // A click on the check box of an entry, as the user does it.
  void ClickCheck(int row) {
    QListWidget& l = List();
    const QRect r = l.visualItemRect(l.item(row));
    QTest::mouseClick(l.viewport(), Qt::LeftButton, {}, QPoint(r.left() + r.height() / 2, r.center().y()));
  }
  QString LogText() { return Find<QPlainTextEdit>("meLog")->toPlainText(); }
  QStringList Messages() {
    QStringList m;
    for (const auto& r : prompt.Asked)
      m << r.Text;
    return m;
  }
  QString Target(const QString& rel) { return dest + PathWithoutDrive(src) + "/" + rel; }
};

TEST_F(MainWindow, AUserAddsADirectoryMonitorsItBacksUpNowAndRemovesIt) {
  WriteSettings(settings);
  WriteTask(task, dest, src);
  Open();
  // A new task file is looked for in the task folder, the one Mailkeep and Portakeep use too.
  Add(task);
  EXPECT_EQ(chooserDir, DefaultTaskDir(GetDocumentsDir())) << chooserDir.toStdString();
  ASSERT_EQ(List().count(), 1);
  EXPECT_EQ(List().item(0)->text(), "01: " + src);
  EXPECT_TRUE(Checked(0));
  EXPECT_EQ(Find<QLineEdit>("edTask")->text(), task);
  EXPECT_EQ(Find<QLineEdit>("edBuDest")->text(), dest);
  EXPECT_EQ(Find<QLabel>("laBuMethod")->text(), "Method: Full original directory structure");
  EXPECT_EQ(Find<QLabel>("laCompress")->text(), "No compression");
  // The next task file is looked for beside the one shown.
  Add(QString());
  EXPECT_EQ(chooserDir, settings);
  ASSERT_EQ(List().count(), 1);

  Click("bbStart");
  ASSERT_TRUE(form->Core().Monitoring()) << Messages().join("\n").toStdString();
  EXPECT_TRUE(Find<QAbstractButton>("bbStop")->isEnabled());
  EXPECT_FALSE(Find<QAbstractButton>("btnRemove")->isEnabled());
  EXPECT_FALSE(Find<QCheckBox>("cbPeriodic")->isEnabled());
  EXPECT_FALSE(Find<TKtSpeedButton>("bbEdit")->isEnabled()); // the task is watched
  // A click on the check mark while monitoring changes nothing.
  ClickCheck(0);
  EXPECT_TRUE(Checked(0));
  EXPECT_EQ(form->Core().Tasks()[0]->MonStatus, mtEnabled);

  Write(src + "/sub/report.txt", "monday");
  ASSERT_TRUE(WaitFor([&] { return Find<QLabel>("laFiles")->text() == "1 file"; }))
      << Find<QLabel>("laFiles")->text().toStdString();
  EXPECT_TRUE(Find<TKtSpeedButton>("sbViewFiles")->isVisible());
  // "Backup now": the start button while monitoring.
  ASSERT_TRUE(WaitFor([&] { return Find<QAbstractButton>("bbStart")->isEnabled(); }));
  Click("bbStart");
  ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(Target("sub/report.txt")); }))
      << LogText().toStdString();
  ASSERT_TRUE(WaitFor([&] { return LogText().contains("   => 01: " + src + "/sub/report.txt"); }))
      << LogText().toStdString();
  EXPECT_TRUE(LogText().contains("1 file needs to be backed up"));
  EXPECT_EQ(test::ReadFileBytes(Target("sub/report.txt")), "monday");

  Click("bbStop");
  EXPECT_FALSE(form->Core().Monitoring());
  EXPECT_TRUE(Find<QLabel>("laNoSched")->isVisible());
  // Remove, confirmed: the task panel empties with the list.
  prompt.Answer(mrYes);
  Click("btnRemove");
  ASSERT_EQ(prompt.Asked.size(), 1);
  EXPECT_EQ(prompt.Asked[0].Text, "Remove selected directory from list?");
  EXPECT_EQ(prompt.Asked[0].DefaultButton, mbNo); // the entry and the files it still waits for stay
  EXPECT_EQ(List().count(), 0);
  EXPECT_TRUE(Find<QLineEdit>("edTask")->text().isEmpty());
  EXPECT_TRUE(form->Core().Tasks().empty());
}

TEST_F(MainWindow, TickingRemovingAndChoosingAmongSources) {
  WriteSettings(settings);
  QDir().mkpath(tmp.path() + "/second");
  QDir().mkpath(tmp.path() + "/third");
  WriteTask(task, dest, src + "|" + tmp.path() + "/gone|" + tmp.path() + "/second|" + tmp.path() + "/third");
  Open();
  // Several sources: the user picks one (a folder that no longer exists is listed last, not to be chosen).
  test::WhenOpen<TSelectListItemDialog>([this](TSelectListItemDialog& d) {
    ASSERT_EQ(d.lbxStringList->count(), 4);
    EXPECT_EQ(d.lbxStringList->item(3)->text(), tmp.path() + "/gone");
    EXPECT_EQ(d.lbxStringList->item(3)->flags(), Qt::NoItemFlags);
    EXPECT_EQ(d.lbReason->text(), "Directory \"" + tmp.path() + "/gone\" does not exist!");
    d.lbxStringList->setCurrentRow(1);
    QTest::keyClick(d.lbxStringList, Qt::Key_Return);
  });
  Add(task);
  ASSERT_EQ(List().count(), 1);
  EXPECT_EQ(List().item(0)->text(), "01: " + tmp.path() + "/second");
  // Cancelled: nothing is added.
  test::WhenOpen<TSelectListItemDialog>([](TSelectListItemDialog& d) { d.reject(); });
  Add(task);
  EXPECT_EQ(List().count(), 1);
  for (int pick : {0, 2}) {
    test::WhenOpen<TSelectListItemDialog>([pick](TSelectListItemDialog& d) {
      d.lbxStringList->setCurrentRow(pick);
      d.accept();
    });
    Add(task);
  }
  ASSERT_EQ(List().count(), 3);
  EXPECT_EQ(List().currentRow(), 2); // the new entry is selected

  // Unticking disables the task and forgets its pending files; ticking enables it again.
  form->Core().Tasks()[1]->FileList.Add("x.txt");
  ClickCheck(1);
  EXPECT_FALSE(Checked(1));
  EXPECT_EQ(form->Core().Tasks()[1]->MonStatus, mtDisabled);
  EXPECT_TRUE(form->Core().Tasks()[1]->FileList.IsEmpty());
  ClickCheck(1);
  EXPECT_EQ(form->Core().Tasks()[1]->MonStatus, mtEnabled);

  // Removing the first of three selects the new first entry; a "no" keeps it.
  List().setCurrentRow(0);
  prompt.Answer(mrNo);
  Click("btnRemove");
  EXPECT_EQ(List().count(), 3);
  prompt.Answer(mrYes);
  Click("btnRemove");
  ASSERT_EQ(List().count(), 2);
  EXPECT_EQ(List().currentRow(), 0);
  EXPECT_EQ(List().item(0)->text(), "01: " + src);
  EXPECT_EQ(Find<QLineEdit>("edTask")->text(), task);
  // Removing the last entry selects the one before it.
  List().setCurrentRow(1);
  prompt.Answer(mrYes);
  Click("btnRemove");
  EXPECT_EQ(List().currentRow(), 0);
}

TEST_F(MainWindow, TaskFilesThatCannotBeMonitoredAreRefusedWithTheirReason) {
  WriteSettings(settings);
  WriteTask(settings + "/crypt.buj", dest, src, "Encrypt=1");
  WriteTask(settings + "/dated.buj", dest + "%date%", src);
  const struct {
    QString file, message;
  } cases[] = {
      {settings + "/crypt.buj", "The backup task \"" + settings + "/crypt.buj\" has invalid settings!"},
      {settings + "/dated.buj", "The backup task \"" + settings + "/dated.buj\" has invalid settings!"},
      {settings + "/missing.buj", "Task file not found: " + settings + "/missing.buj"},
  };
  Open();
  for (const auto& c : cases) {
    prompt.Asked.clear();
    Add(c.file);
    ASSERT_EQ(prompt.Asked.size(), 1) << c.file.toStdString();
    EXPECT_TRUE(prompt.Asked[0].Text.startsWith(c.message)) << prompt.Asked[0].Text.toStdString();
    EXPECT_EQ(List().count(), 0);
  }
}

// A task whose source folders are all missing cannot be added: the list shows them with the reason, and OK
// stays off.
TEST_F(MainWindow, ATaskWhoseSourceFoldersAreMissingSaysWhichAndAddsNothing) {
  WriteSettings(settings);
  const struct {
    QString sources, reason;
  } cases[] = {
      {tmp.path() + "/stick/photos", "Directory \"" + tmp.path() + "/stick/photos\" does not exist!"},
      {tmp.path() + "/a|" + tmp.path() + "/b",
       "These directories do not exist: \"" + tmp.path() + "/a\", \"" + tmp.path() + "/b\"!"},
  };
  Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sources.toStdString());
    WriteTask(task, dest, c.sources);
    bool shown = false;
    test::WhenOpen<TSelectListItemDialog>([&](TSelectListItemDialog& d) {
      shown = true;
      EXPECT_EQ(d.lbxStringList->count(), int(c.sources.count('|')) + 1);
      EXPECT_EQ(d.lbReason->text(), c.reason);
      EXPECT_TRUE(d.lbReason->isVisible());
      EXPECT_FALSE(d.OKBtn->isEnabled());
      QTest::keyClick(d.lbxStringList, Qt::Key_Return);
      EXPECT_TRUE(d.isVisible());
      QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
    });
    Add(task);
    EXPECT_TRUE(shown);
    EXPECT_EQ(List().count(), 0);
    EXPECT_TRUE(form->Core().Tasks().empty());
  }
}

// Folder names come from the task file: a task with many long ones that are missing still gives a chooser
// that fits the screen, naming a few of them and counting the rest; its list holds them all in full.
TEST_F(MainWindow, ManyLongMissingSourceFoldersKeepTheChooserOnTheScreen) {
  WriteSettings(settings);
  QDir().mkpath(tmp.path() + "/second");
  QStringList sources{src, tmp.path() + "/second"};
  for (int k = 0; k < 30; ++k)
    sources << tmp.path() + "/gone/" + QString(240, u'x') + QStringLiteral("-%1").arg(k);
  const QString longTask = settings + "/" + QString(200, u't') + ".buj";
  WriteTask(longTask, dest, sources.join(u'|'));
  Open();
  bool shown = false;
  test::WhenOpen<TSelectListItemDialog>([&](TSelectListItemDialog& d) {
    shown = true;
    ASSERT_EQ(d.lbxStringList->count(), 32);
    EXPECT_EQ(d.lbxStringList->item(31)->text(), sources[31]);
    const QSize screen(1280, 720);
    EXPECT_TRUE(d.minimumSize().boundedTo(screen) == d.minimumSize())
        << d.minimumSize().width() << "x" << d.minimumSize().height();
    EXPECT_TRUE(d.size().boundedTo(screen) == d.size()) << d.width() << "x" << d.height();
    // The reason takes a few lines, leaving the list room.
    EXPECT_LE(d.lbReason->heightForWidth(d.lbReason->width()), 8 * d.lbReason->fontMetrics().lineSpacing());
    const QString reason = d.lbReason->text();
    // The first three are named, each cut in the middle; the others counted.
    const QStringList parts = reason.split(u'"');
    ASSERT_EQ(parts.size(), 7) << reason.toStdString();
    EXPECT_EQ(parts[0], "These directories do not exist: ");
    for (int k : {0, 1, 2}) {
      const QString name = parts[2 * k + 1];
      EXPECT_TRUE(name.startsWith(tmp.path().left(10)) && name.endsWith(QStringLiteral("-%1").arg(k)))
          << name.toStdString();
      EXPECT_LT(name.size(), 100);
    }
    EXPECT_EQ(parts[6], ", ... (27 more)!");
    // So is the task file's name above the list.
    EXPECT_TRUE(d.lbDesc->text().startsWith("Source directories found in the backup task \"ttt"));
    EXPECT_TRUE(d.lbDesc->text().endsWith("ttt.buj\""));
    EXPECT_LT(d.lbDesc->text().size(), 120);
    d.lbxStringList->setCurrentRow(0);
    d.accept();
  });
  Add(longTask);
  EXPECT_TRUE(shown) << (prompt.Asked.isEmpty() ? LogText() : prompt.Asked[0].Text).toStdString();
  ASSERT_EQ(List().count(), 1);
  EXPECT_EQ(List().item(0)->text(), "01: " + src);
}

// A stand-in for the main backup program that runs until a file appears, so that the test can work the
// window while it edits.
QString WriteSlowEditor(const QString& folder) {
  const QString path = folder + "/slow editor.sh";
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("#!/bin/sh\nwhile [ ! -e \"$(dirname \"$0\")/done\" ]; do sleep 0.05; done\nexit 0\n");
  f.close();
  f.setPermissions(f.permissions() | QFile::ExeOwner);
  return path;
}

TEST_F(MainWindow, EditTaskRunsTheMainProgramAndReadsTheTaskAgain) {
  WriteSettings(settings);
  WriteTask(task, dest, src);
  Open();
  Add(task);
  ASSERT_EQ(List().count(), 1);
  ClickCheck(0); // disabled: editing makes it enabled again when the task is usable
  ASSERT_FALSE(Checked(0));

  const QString record = tmp.path() + "/record";
  QDir().mkpath(record);
  qputenv("SV_FAKE_RECORD", record.toUtf8());
  form->SvPath = SV_FAKE_SORVBACKUP;
  ClickSpeed("bbEdit");
  const QJsonArray args = QJsonDocument::fromJson(test::ReadFileBytes(record + "/args.json")).array();
  ASSERT_EQ(args.size(), 3);
  EXPECT_EQ(args[0].toString(), "/edit");
  EXPECT_EQ(args[1].toString(), "--");
  EXPECT_EQ(args[2].toString(), task);
  EXPECT_TRUE(prompt.Asked.isEmpty()) << Messages().join("\n").toStdString();
  EXPECT_TRUE(Checked(0));
  EXPECT_TRUE(Find<TKtSpeedButton>("bbEdit")->isEnabled());

  // The program's result is shown with its own text, not as a system error.
  qputenv("SV_FAKE_EXIT", "4");
  ClickSpeed("bbEdit");
  ASSERT_EQ(prompt.Asked.size(), 1);
  EXPECT_EQ(prompt.Asked[0].Text, "Error on executing Sorvane Backup: Errors during backup!");
  EXPECT_EQ(prompt.Asked[0].DlgType, mdtError);
  qunsetenv("SV_FAKE_EXIT");

  // A program that is not there is reported as not found, with where it was looked for; Edit stays usable.
  // One of its name in the current folder (a shared folder the program was started in) is never run.
  QDir(record).removeRecursively();
  const QString shared = tmp.path() + "/shared";
  QDir().mkpath(shared);
  ASSERT_TRUE(QFile::link(SV_FAKE_SORVBACKUP, shared + "/SorvBackup"));
  const QString saved = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(shared));
  prompt.Asked.clear();
  form->SvPath = tmp.path() + "/no such program";
  ClickSpeed("bbEdit");
  ASSERT_EQ(prompt.Asked.size(), 1);
  EXPECT_EQ(prompt.Asked[0].Text, SuiteProgramNotFoundText());
  EXPECT_TRUE(prompt.Asked[0].Text.startsWith("\"SorvBackup\" not found on this system!"));
  EXPECT_TRUE(prompt.Asked[0].Text.contains(PrgPath + "SorvBackup\r\n"));
  EXPECT_FALSE(prompt.Asked[0].Text.contains(shared)) << prompt.Asked[0].Text.toStdString();
  EXPECT_EQ(prompt.Asked[0].DlgType, mdtError);
  EXPECT_TRUE(Find<TKtSpeedButton>("bbEdit")->isEnabled());
  // So is the tray menu's command that opens the main program.
  prompt.Asked.clear();
  form->SvPath.clear();
  form->findChild<QAction*>("pmiSorvaneBackup")->trigger();
  ASSERT_EQ(prompt.Asked.size(), 1);
  EXPECT_EQ(prompt.Asked[0].Text, SuiteProgramNotFoundText());
  ASSERT_TRUE(QDir::setCurrent(saved));
  // The tray command does not wait for the program: give a wrongly started one a moment to leave its record.
  QTest::qWait(300);
  EXPECT_FALSE(QFileInfo::exists(record)) << "the program in the current folder ran";
  // One that is there but cannot be started says why.
  prompt.Asked.clear();
  Write(tmp.path() + "/SorvBackup", "not a program");
  form->SvPath = tmp.path() + "/SorvBackup";
  ClickSpeed("bbEdit");
  ASSERT_EQ(prompt.Asked.size(), 1);
  EXPECT_EQ(prompt.Asked[0].Text, "Error on executing Sorvane Backup: Access is denied")
      << Messages()[0].toStdString();
  EXPECT_TRUE(Find<TKtSpeedButton>("bbEdit")->isEnabled());

  // The directory was taken out of the task in the main program: the task becomes invalid.
  prompt.Asked.clear();
  form->SvPath = SV_FAKE_SORVBACKUP;
  QDir().mkpath(tmp.path() + "/other");
  WriteTask(task, dest, tmp.path() + "/other");
  ClickSpeed("bbEdit");
  ASSERT_EQ(prompt.Asked.size(), 1);
  EXPECT_EQ(prompt.Asked[0].Text, "Directory \"" + src + "\" not specified in " + task + "!");
  EXPECT_EQ(form->Core().Tasks()[0]->MonStatus, mtInvalid);
  EXPECT_FALSE(Checked(0));

  // A task file that is gone is not handed to the program.
  prompt.Asked.clear();
  QFile::remove(task);
  ClickSpeed("bbEdit");
  ASSERT_EQ(prompt.Asked.size(), 1);
  EXPECT_EQ(prompt.Asked[0].Text, "Task not found: " + task);
}

TEST_F(MainWindow, ATaskBeingEditedCannotBeStartedRemovedOrClosedOver) {
  WriteSettings(settings);
  WriteTask(task, dest, src);
  Open();
  Add(task);
  form->SvPath = WriteSlowEditor(tmp.path());
  bool checked = false;
  QTimer::singleShot(300, [&] {
    EXPECT_TRUE(form->Editing());
    EXPECT_FALSE(Find<QAbstractButton>("bbStart")->isEnabled());
    EXPECT_FALSE(Find<QAbstractButton>("btnRemove")->isEnabled());
    EXPECT_FALSE(Find<QAbstractButton>("bbQuit")->isEnabled());
    EXPECT_FALSE(form->StartMonitoring());
    EXPECT_FALSE(form->Core().Monitoring());
    EXPECT_FALSE(form->close()); // the window waits for the editor
    ClickCheck(0);               // the mark stays
    EXPECT_TRUE(Checked(0));
    checked = true;
    Write(tmp.path() + "/done", "");
  });
  ClickSpeed("bbEdit");
  EXPECT_TRUE(checked);
  EXPECT_FALSE(form->Editing());
  EXPECT_TRUE(prompt.Asked.isEmpty()) << Messages().join("\n").toStdString();
  EXPECT_TRUE(Find<QAbstractButton>("bbStart")->isEnabled());
  EXPECT_TRUE(Find<TKtSpeedButton>("bbEdit")->isEnabled());
}

TEST_F(MainWindow, TheLogViewerOpensWhereTheLogIsWrittenAndFindsItsSectionsAndErrors) {
  WriteSettings(settings);
  WriteTask(task, dest, src);
  // A second task whose medium is not connected: its run writes an error line.
  WriteTask(settings + "/stick.buj", ":NO SUCH STICK:/backup", tmp.path() + "/second");
  QDir().mkpath(tmp.path() + "/second");
  Open();
  Add(task);
  Add(settings + "/stick.buj");
  ASSERT_EQ(List().count(), 2);
  QTest::mouseClick(Find<QCheckBox>("cbWriteLog"), Qt::LeftButton);
  Click("bbStart");
  ASSERT_TRUE(form->Core().Monitoring());
  Write(src + "/a.txt", "a");
  Write(tmp.path() + "/second/b.txt", "b");
  ASSERT_TRUE(WaitFor([&] { return form->Core().FileCount() == 2; }));
  form->Core().Force(true);
  ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(Target("a.txt")) && LogText().contains("not ready"); }))
      << LogText().toStdString();
  Click("bbStop");

  QString askedDir;
  form->ChooseLogFile = [&](const QString& dir) {
    askedDir = dir;
    const QStringList logs = QDir(dir).entryList({"SvWatchdog *.log"});
    return logs.isEmpty() ? QString() : QDir(dir).filePath(logs.front());
  };
  QString section, error;
  test::WhenOpen<TShowTextDialog>([&](TShowTextDialog& d) {
    auto* view = d.findChild<TTextView*>();
    ASSERT_NE(view, nullptr);
    // The file is read in the background.
    ASSERT_TRUE(QTest::qWaitFor([view] { return view->Text().contains("==>"); }, 10000));
    const auto lineText = [view] {
      const int line = view->CursorLine();
      return view->Text().mid(view->LineStart(line), view->LineEnd(line) - view->LineStart(line));
    };
    view->GoToLine(0);
    d.NextSection();
    section = lineText();
    d.NextError();
    error = lineText();
    d.reject();
  });
  Click("bbShowLog");
  EXPECT_EQ(askedDir, settings + "/logs/");
  EXPECT_TRUE(section.contains("2 files need to be backed up")) << section.toStdString();
  EXPECT_TRUE(error.contains("Drive \"NO SUCH STICK\" not ready!")) << error.toStdString();
}

// The log viewer's Open offers the logs beside the one shown, and every file under "all".
TEST_F(MainWindow, TheLogViewersOpenOffersTheLogFiles) {
  const QString logs = OpenWithLogs();
  form->ChooseLogFile = [&](const QString&) { return logs + "SvWatchdog 2026-01-01.log"; };
  QStringList offered, all;
  test::WhenOpen<TShowTextDialog>([&](TShowTextDialog& d) {
    test::WhenModal<QFileDialog>([&](QFileDialog& f) {
      offered = test::ShownFiles(f);
      f.selectNameFilter(f.nameFilters().last());
      all = test::ShownFiles(f);
      f.reject();
    });
    QTest::mouseClick(d.findChild<TKtButton*>("OpenBtn"), Qt::LeftButton);
    d.reject();
  });
  Click("bbShowLog");
  EXPECT_EQ(offered, (QStringList{"SvWatchdog 2026-01-01.log", "older.log"}));
  EXPECT_EQ(all, (QStringList{"SvWatchdog 2026-01-01.log", "notes.txt", "older.log"}));
}

// "Show log file" through the window's own file dialog: it opens in the log folder with the program's logs
// as its filter (the name box left empty), and "all" lists every file.
TEST_F(MainWindow, ShowLogFileOffersTheProgramsLogsInTheLogFolder) {
  const QString logs = OpenWithLogs();
  QString folder, name, filter;
  QStringList offered, all;
  bool viewed = false;
  test::WhenModal<QFileDialog>([&](QFileDialog& f) {
    folder = f.directory().absolutePath();
    filter = f.selectedNameFilter();
    offered = test::ShownFiles(f);
    auto* box = f.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(box, nullptr);
    name = box->text();
    f.selectNameFilter(f.nameFilters().last());
    all = test::ShownFiles(f);
    box->setText(QStringLiteral("SvWatchdog 2026-01-01.log"));
    QTest::keyClick(box, Qt::Key_Return);
  });
  form->ViewLogFile = [&](const QString& file) { viewed = file == logs + "SvWatchdog 2026-01-01.log"; };
  Click("bbShowLog");
  EXPECT_EQ(folder.toStdString(), (settings + "/logs").toStdString());
  EXPECT_EQ(filter.toStdString(), "SvWatchdog*.log");
  EXPECT_EQ(name.toStdString(), "");
  EXPECT_EQ(offered.join(" | ").toStdString(), "SvWatchdog 2026-01-01.log");
  EXPECT_EQ(all.join(" | ").toStdString(), "SvWatchdog 2026-01-01.log | notes.txt | older.log");
  EXPECT_TRUE(viewed);
}

TEST_F(MainWindow, SettingsAndWindowSizeSurviveARestart) {
  WriteSettings(settings);
  WriteTask(task, dest, src);
  Open();
  Add(task);
  // Without a tray there is no background to move into: the button quits either way.
  QTest::mouseClick(Find<QCheckBox>("cbSysTray"), Qt::LeftButton);
  EXPECT_EQ(Find<QAbstractButton>("bbQuit")->toolTip(), "Quit program and save settings");
  QTest::mouseClick(Find<QCheckBox>("cbSysTray"), Qt::LeftButton);
  EXPECT_EQ(Find<QAbstractButton>("bbQuit")->toolTip(), "Quit program and save settings");
  Find<QComboBox>("cbIntUnit")->setCurrentIndex(2);
  emit Find<QComboBox>("cbIntUnit")->activated(2);
  EXPECT_EQ(form->GetIntervalSeconds(), 3600);
  // A size of the user's own that fits the test screen (800 x 600; a larger one is kept on the screen).
  form->resize(760, 590);
  const QSize saved = form->size();
  Click("bbQuit");
  form.reset();

  Open();
  EXPECT_EQ(form->size(), saved);
  EXPECT_NE(saved.width(), TfrmSvWatchdog::kDesignWidth);
  EXPECT_EQ(form->GetIntervalSeconds(), 3600);
  ASSERT_EQ(List().count(), 1);
  EXPECT_EQ(List().currentRow(), 0);
  EXPECT_EQ(Find<QLineEdit>("edTask")->text(), task);
  form->ResetWindowSize();
  EXPECT_EQ(form->size(), QSize(TfrmSvWatchdog::kDesignWidth, TfrmSvWatchdog::kDesignHeight));
}

TEST_F(MainWindow, AForcedStartWithoutTrayStaysAWindowAndWarnsOfAMissingMedium) {
  // The task's medium is not connected; the start is the one at logon: "/hide /force".
  WriteTask(task, ":NO SUCH STICK:/backup", src);
  WriteSettings(settings, "[Config]|Interval=-1|Count=1|[Monitor00]|BackupTask=" + task +
                              "|Directory=" + src + "|Enabled=1");
  form = std::make_unique<TfrmSvWatchdog>(settings, QStringList{"/hide", "/force"});
  form->SetPrompt(&prompt);
  ASSERT_FALSE(TrayAvailable()); // the offscreen desktop has no tray
  EXPECT_FALSE(form->CheckForce());
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->Core().Monitoring());
  EXPECT_EQ(LogText().count("no notification area"), 1);
  // Closing into the background again keeps the window and does not say it twice.
  form->close();
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(LogText().count("no notification area"), 1);
  EXPECT_EQ(Find<QLabel>("laCount")->text(), "on demand");

  // A backup asked for now finds the medium missing: the hint window says so at once.
  Write(src + "/a.txt", "a");
  ASSERT_TRUE(WaitFor([&] { return form->Core().FileCount() == 1; }));
  form->HandleRequest("force");
  ASSERT_TRUE(WaitFor([&] { return HintWindow() != nullptr && HintWindow()->isVisible(); }));
  EXPECT_TRUE(
      HintWindow()->stInfo->text().contains("Backup destination \":NO SUCH STICK:/backup/\" not available!"))
      << HintWindow()->stInfo->text().toStdString();
  EXPECT_EQ(HintWindow()->windowTitle(), form->windowTitle());
  // The window lives until the program ends, which a test program does without its event loop.
  delete HintWindow();
  EXPECT_EQ(form->Core().FileCount(), 1); // the file waits for the medium
  EXPECT_TRUE(prompt.Asked.isEmpty());
}

TEST_F(MainWindow, TheTrayMenuWorksTheHiddenWindowWithoutShowingIt) {
  WriteSettings(settings);
  WriteTask(task, dest, src);
  Open();
  Add(task);
  form->hide();
  auto* startStop = form->findChild<QAction*>("pmiStartStop");
  ASSERT_NE(startStop, nullptr);
  startStop->trigger();
  EXPECT_TRUE(form->Core().Monitoring());
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(startStop->text(), "Stop monitoring");
  Write(src + "/a.txt", "a");
  ASSERT_TRUE(WaitFor([&] { return form->findChild<QAction*>("pmiInstant")->isEnabled(); }));
  QStringList changed;
  form->GetChangedFiles(changed);
  EXPECT_EQ(changed, QStringList{"01: a.txt"});
  form->findChild<QAction*>("pmiInstant")->trigger();
  ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(Target("a.txt")); }));
  startStop->trigger();
  EXPECT_FALSE(form->Core().Monitoring());
  EXPECT_FALSE(form->isVisible());
  // "Edit monitoring" brings the window back.
  form->findChild<QAction*>("pmiEditMon")->trigger();
  EXPECT_TRUE(form->isVisible());
}

// Going into the tray, the notification tells whether the watch runs: a user must not trust a monitoring
// that is off.
TEST_F(MainWindow, TheTrayNotificationTellsWhetherTheWatchRuns) {
  WriteSettings(settings);
  WriteTask(task, dest, src);
  Open();
  Add(task);
  QStringList told;
  form->ShowInTray = [&](TTaskBarStatus status, const QString&, bool notes) {
    if (notes) told << TrayBalloonText(status);
    return true;
  };
  ASSERT_FALSE(form->Core().Monitoring());
  form->Core().SetGoStandby(true);
  form->close();
  EXPECT_FALSE(form->isVisible());
  form->show();
  Click("bbStart");
  ASSERT_TRUE(form->Core().Monitoring());
  if (form->isVisible()) {
    form->Core().SetGoStandby(true);
    form->close();
  }
  ASSERT_EQ(told.size(), 2);
  EXPECT_TRUE(told[0].contains("not monitoring") && told[0].contains("not backed up"))
      << told[0].toStdString();
  EXPECT_FALSE(told[0].contains("automatically"));
  EXPECT_EQ(told[1], "monitors selected directories and backs up changed files automatically!");
}

// Enter presses the focused button, and the mnemonics of the captions reach theirs.
TEST_F(MainWindow, EnterAndMnemonicsWorkTheWindow) {
  WriteSettings(settings);
  WriteTask(task, dest, src);
  Open();
  Add(task);
  auto* start = Find<QAbstractButton>("bbStart");
  start->setFocus();
  QTest::keyClick(start, Qt::Key_Return);
  ASSERT_TRUE(form->Core().Monitoring());
  ASSERT_TRUE(Find<QAbstractButton>("bbStop")->isEnabled());
  ASSERT_EQ(QApplication::activeWindow(), form.get());
  // A shortcut reaches the window through the event queue.
  QTest::keyClick(form.get(), Qt::Key_T, Qt::AltModifier);
  EXPECT_TRUE(WaitFor([&] { return !form->Core().Monitoring(); }));
  QTest::keyClick(form.get(), Qt::Key_L, Qt::AltModifier);
  EXPECT_TRUE(WaitFor([&] { return QApplication::focusWidget() == Find<QPlainTextEdit>("meLog"); }));
  // The log's label and its Clear button each have a key of their own.
  form->AddLog(QStringLiteral("a line to clear"));
  QTest::keyClick(form.get(), Qt::Key_E, Qt::AltModifier);
  EXPECT_TRUE(WaitFor([&] { return Find<QPlainTextEdit>("meLog")->toPlainText().isEmpty(); }));
}

TEST_F(MainWindow, StartOnLogonWritesAndRemovesTheAutostartEntry) {
  WriteSettings(settings);
  Open();
  const QString entry = LogonLinkFile();
  QFile::remove(entry);
  auto* item = form->findChild<QAction*>("pmiStartOnLogon");
  ASSERT_NE(item, nullptr);
  item->trigger();
  EXPECT_TRUE(item->isChecked());
  ASSERT_TRUE(QFileInfo::exists(entry)) << entry.toStdString();
  const QString text = QString::fromUtf8(test::ReadFileBytes(entry));
  EXPECT_TRUE(text.contains("/hide /force")) << text.toStdString();
  if (test::HaveProgram("desktop-file-validate")) {
    const auto r = test::RunCommand("desktop-file-validate", {entry});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
  }
  item->trigger();
  EXPECT_FALSE(item->isChecked());
  EXPECT_FALSE(QFileInfo::exists(entry));
}

TEST(MainWindowTexts, PendingLinesAndTheEditCommandLine) {
  std::vector<std::unique_ptr<TMonTask>> tasks;
  EXPECT_EQ(PendingFileLines(tasks, true), QStringList{"No files"});
  for (const char* d : {"/a", "/b", "/c"})
    tasks.push_back(std::make_unique<TMonTask>("/t.buj", d));
  tasks[0]->FileList.Add("x.txt");
  tasks[1]->FileList.Add("sub/y.txt");
  tasks[1]->MonStatus = mtDisabled;
  tasks[2]->FileList.Add("z.txt");
  EXPECT_EQ(PendingFileLines(tasks, true), (QStringList{"01: x.txt", "03: z.txt"}));
  EXPECT_EQ(PendingFileLines(tasks, false), (QStringList{"01: x.txt", "02: sub/y.txt", "03: z.txt"}));

  const struct {
    QString program, task, line;
  } cases[] = {
      {"/opt/sv/SorvBackup", "/home/u/daily.buj", "/opt/sv/SorvBackup /edit -- /home/u/daily.buj"},
      {"/opt/s v/SorvBackup", "/home/u/my tasks/daily.buj",
       "\"/opt/s v/SorvBackup\" /edit -- \"/home/u/my tasks/daily.buj\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EditCommandLine(c.program, c.task), c.line);
  EXPECT_EQ(BackupMethodText(0), "Separate directories for drives");
  EXPECT_EQ(BackupMethodText(2), "Invalid task configuration");
  EXPECT_EQ(CompressText(2), "Compress files as zip");
}

TEST_F(MainWindow, WithoutATrayQuitEndsTheProgramAndTheCloseButtonMinimises) {
  WriteSettings(settings);
  WriteTask(task, dest, src);
  Open();
  Add(task);
  ASSERT_FALSE(TrayAvailable());
  QSignalSpy closed(form.get(), &TfrmSvWatchdog::Closed);
  QTest::mouseClick(Find<QCheckBox>("cbSysTray"), Qt::LeftButton);
  Click("bbStart");
  ASSERT_TRUE(form->Core().Monitoring());
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(LogText().count("no notification area"), 1);

  // The window's close button keeps the monitoring and the window on the task bar.
  form->close();
  EXPECT_TRUE(form->isMinimized());
  EXPECT_TRUE(form->Core().Monitoring());
  EXPECT_EQ(closed.count(), 0);

  // Quit ends the program after stopping the monitoring; the choice of the background stays saved.
  form->showNormal();
  Click("bbQuit");
  EXPECT_EQ(closed.count(), 1);
  EXPECT_FALSE(form->Core().Monitoring());
  EXPECT_FALSE(form->isVisible());
  form.reset();
  Open();
  EXPECT_TRUE(Find<QCheckBox>("cbSysTray")->isChecked());
}

TEST_F(MainWindow, GoingIntoTheBackgroundWithoutATraySavesWhatWasChangedInTheWindow) {
  WriteSettings(settings);
  WriteTask(task, dest, src);
  Open();
  Add(task);
  ASSERT_FALSE(TrayAvailable());
  QTest::mouseClick(Find<QCheckBox>("cbSysTray"), Qt::LeftButton);
  Click("bbStart");
  ASSERT_TRUE(form->Core().Monitoring());

  // Changed while the monitoring runs, then the window's close button: the window goes to the task bar.
  const bool writeLog = !Find<QCheckBox>("cbWriteLog")->isChecked();
  QTest::mouseClick(Find<QCheckBox>("cbWriteLog"), Qt::LeftButton);
  ASSERT_EQ(Find<QCheckBox>("cbWriteLog")->isChecked(), writeLog);
  form->findChild<TRangeEdit*>("edBakCount")->SetValue(3);
  form->resize(900, 700);
  form->close();
  ASSERT_TRUE(form->isMinimized());

  // The session ends or the program is killed now: the next start finds the changes.
  TfrmSvWatchdog next(settings, {});
  EXPECT_EQ(next.size(), QSize(900, 700));
  EXPECT_EQ(next.findChild<QCheckBox*>("cbWriteLog")->isChecked(), writeLog);
  ASSERT_EQ(next.Core().Tasks().size(), 1u);
  EXPECT_EQ(next.Core().Tasks()[0]->RetainBak, 3);
}

TEST_F(MainWindow, TitleVersionInfoAndHelpNameTheProgram) {
  WriteSettings(settings);
  Open();
  const QString version =
      QStringLiteral("%1.%2.%3").arg(SV_VERSION_MAJOR).arg(SV_VERSION_MINOR).arg(SV_VERSION_PATCH);
  EXPECT_EQ(form->windowTitle(), "File change monitoring with direct backup (SvWatchdog" + PlatformText() +
                                     " Version " + version + ")");
  form->findChild<QAction*>("pmiVersion")->trigger();
  ASSERT_EQ(prompt.Asked.size(), 1);
  const QString about = prompt.Asked[0].Text;
  // The about text shows the version as the title does.
  EXPECT_TRUE(about.startsWith("SvWatchdog" + PlatformText() + " (Version " + version +
                               ") - File change monitoring with direct backup\r\n"))
      << about.toStdString();
  EXPECT_EQ(about.count("-bit"), 1);

  // F1 opens the program's help page, which exists.
  const test::TStandInOpener browser;
  QTest::keyClick(form.get(), Qt::Key_F1);
  const QList<QUrl> opened = browser.Opened();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0].fileName(), "sv-watchdog.html");
  EXPECT_TRUE(QFileInfo(opened[0].toLocalFile()).isFile());
  EXPECT_EQ(prompt.Asked.size(), 1);
}

} // namespace
} // namespace sv
