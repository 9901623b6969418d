// The device backup window driven as a user would: a folder-backed device, folders chosen in an order, a
// filter set through its dialog, a destination typed, the run started, and the task saved and opened again.

#include "device-backup/FilterDlg.h"
#include "device-backup/PkMainForm.h"
#include "dialogs/ElidedLabel.h"
#include "dialogs/KtButtons.h"
#include "foundation/IniFileUtils.h"
#include "foundation/SvUtils.h"
#include "foundation/WinShell.h"
#include "platform/FolderDevices.h"

#include "tests/dialogs/ModalDriver.h"
#include "tests/dialogs/ShellDirDriver.h"
#include "tests/support/StandInOpener.h"
#include "tests/support/SuiteFormats.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace sv {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;

QByteArray Pattern(int size, char seed) {
  QByteArray b(size, 0);
  for (int i = 0; i < size; ++i)
    b[i] = char(seed + i * 13 % 241);
  return b;
}

class PkMainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitPortakeepInfo(); // as the program does at its start, before the window
    root = tmp.path();
    const QString device = root + "/devices/phone1";
    QDir().mkpath(device);
    WriteFileBytes(device + "/device.ini",
                   "[Device]\nFriendlyName=Phone\nManufacturer=Maker\nPowerLevel=60\nPowerSource=0\n");
    storage = device + "/Internal";
    AddFile("DCIM/a.jpg", Pattern(70000, 'a'));
    AddFile("DCIM/b.txt", Pattern(1200, 'b'));
    AddFile("DCIM/Old/c.txt", Pattern(10, 'c'));
    AddFile("Music/song.mp3", Pattern(5000, 's'));
    AddFile("Music/skip.wav", Pattern(3000, 'w'));
    AddFile("Notes/n.txt", Pattern(300, 'n'));
    QDir().mkpath(root + "/jobs");
    dest = root + "/dest";
    desktop = root + "/desktop";
  }

  void AddFile(const QString& rel, const QByteArray& data) {
    QDir().mkpath(QFileInfo(storage + "/" + rel).path());
    WriteFileBytes(storage + "/" + rel, data);
  }

  // A task of the device with the folders, saved into the task folder as <name>.dbj.
  void SaveTask(const QString& name, const QString& device, const QStringList& dirs) {
    TDeviceTask task;
    task.DeviceName = device;
    task.Destination = dest;
    task.Dirs = dirs;
    QString error;
    ASSERT_TRUE(task.Save(root + "/jobs/" + name + ".dbj", error)) << error.toStdString();
  }

  std::unique_ptr<TMainForm> MakeForm() {
    TMainFormSetup setup;
    setup.Backend = std::make_shared<TFolderDeviceBackend>(root + "/devices");
    setup.IniName = root + "/Portakeep.ini";
    setup.JobDir = root + "/jobs/";
    setup.SettingsFolder = root + "/";
    setup.DesktopFolder = desktop;
    setup.Prompt = &prompt;
    auto form = std::make_unique<TMainForm>(setup);
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->StartUp();
    return form;
  }

  static void ClickDevice(TMainForm& form, int row) {
    QListWidgetItem* item = form.lbDevices->item(row);
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(form.lbDevices->viewport(), Qt::LeftButton, {},
                      form.lbDevices->visualItemRect(item).center());
  }

  static void ClickFolder(TMainForm& form, const QString& path, Qt::KeyboardModifiers modifiers) {
    form.tvObjects->expandAll();
    QTreeWidgetItem* node = form.FolderNode(path);
    ASSERT_NE(node, nullptr) << path.toStdString();
    form.tvObjects->scrollToItem(node);
    QTest::mouseClick(form.tvObjects->viewport(), Qt::LeftButton, modifiers,
                      form.tvObjects->visualItemRect(node).center());
  }

  static void TypeDestination(TMainForm& form, const QString& text) {
    form.edDestDir->setFocus();
    form.edDestDir->lineEdit()->selectAll();
    QTest::keyClicks(form.edDestDir->lineEdit(), text);
  }

  // A window with one large file chosen, whose run lasts long enough to be cancelled once started.
  std::unique_ptr<TMainForm> FormWithALongRun() {
    AddFile("Big/large.bin", Pattern(40 << 20, 'L'));
    auto form = MakeForm();
    ClickDevice(*form, 0);
    ClickFolder(*form, "Internal/Big", Qt::NoModifier);
    TypeDestination(*form, dest);
    return form;
  }

  // The filter dialog as the user fills it: "All not matching" and a mask.
  static void SetExcludeFilter(TMainForm& form, const QString& mask) {
    QTimer::singleShot(0, [mask] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<TFilterDialog*>(w); dialog && dialog->isVisible()) {
          dialog->ExcMaskBtn->click();
          dialog->cbFilter->setFocus();
          dialog->cbFilter->lineEdit()->selectAll();
          QTest::keyClicks(dialog->cbFilter->lineEdit(), mask);
          dialog->OKBtn->click();
          return;
        }
      ADD_FAILURE() << "no filter dialog";
    });
    form.FilterBtn->click();
  }

  static QStringList Paths(TMainForm& form) {
    QStringList paths;
    for (const int index : form.SelectionOrder())
      paths << form.Device()->Content()->GetObject(index)->Path();
    return paths;
  }

  QTemporaryDir tmp;
  QString root, storage, dest, desktop;
  TScriptedPrompt prompt;
};

TEST_F(PkMainFormTest, ChosenFoldersAreBackedUpThroughTheFilterWhileTheDeviceCommandsAreLocked) {
  auto form = MakeForm();
  ASSERT_EQ(form->lbDevices->count(), 1);
  EXPECT_EQ(form->lbDevices->item(0)->text(), "Phone");
  ClickDevice(*form, 0);
  ASSERT_NE(form->Device(), nullptr);
  EXPECT_EQ(form->gbDevice->title(), "Phone");
  EXPECT_EQ(Paths(*form), QStringList{"Internal"}); // every storage to begin with

  // Music first, then DCIM: the order is the user's, not the tree's.
  ClickFolder(*form, "Internal/Music", Qt::NoModifier);
  ClickFolder(*form, "Internal/DCIM", Qt::ControlModifier);
  EXPECT_EQ(Paths(*form), (QStringList{"Internal/Music", "Internal/DCIM"}));
  EXPECT_EQ(form->laFiles->text(), "&Files (2)"); // the files of the folder clicked last

  SetExcludeFilter(*form, "*.wav");
  EXPECT_EQ(form->Filter().Mode(), fmExclude);
  EXPECT_TRUE(form->Filter().MatchesFilter("a.jpg"));
  EXPECT_FALSE(form->Filter().MatchesFilter("skip.wav"));
  TypeDestination(*form, dest + "/%device%");

  QSignalSpy finished(form.get(), &TMainForm::BackupFinished);
  QTest::mouseClick(form->bbStart, Qt::LeftButton);
  ASSERT_TRUE(form->Running());
  // Whatever would close, reload or read the device waits for the end of the run; cancelling is possible.
  for (QWidget* w : std::initializer_list<QWidget*>{form->lbDevices, form->bbRefresh, form->tvObjects,
                                                    form->bbOpen, form->bbReset})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_TRUE(form->bbStart->isEnabled());
  EXPECT_EQ(form->bbStart->text(), "Cancel &backup");
  ASSERT_TRUE(finished.wait(20000));
  EXPECT_FALSE(form->Running());
  EXPECT_TRUE(form->bbRefresh->isEnabled());
  EXPECT_TRUE(form->tvObjects->isEnabled());

  const QString base = dest + "/Phone/Internal";
  EXPECT_EQ(ReadFileBytes(base + "/Music/song.mp3"), ReadFileBytes(storage + "/Music/song.mp3"));
  EXPECT_EQ(ReadFileBytes(base + "/DCIM/a.jpg"), ReadFileBytes(storage + "/DCIM/a.jpg"));
  EXPECT_EQ(ReadFileBytes(base + "/DCIM/Old/c.txt"), ReadFileBytes(storage + "/DCIM/Old/c.txt"));
  EXPECT_FALSE(QFileInfo::exists(base + "/Music/skip.wav"));
  EXPECT_FALSE(QFileInfo::exists(base + "/Notes"));
  const QString log = form->meProgress->toPlainText();
  EXPECT_TRUE(log.contains("    + Copied: song.mp3")) << log.toStdString();
  EXPECT_LT(log.indexOf("Destination directory: " + base + "/Music"),
            log.indexOf("Destination directory: " + base + "/DCIM"));
  EXPECT_TRUE(log.contains("==> Backup finished")) << log.toStdString();
  EXPECT_FALSE(log.contains("***")) << log.toStdString();
  EXPECT_EQ(form->laFileCount->text(), "4 files copied, 0 failed");
  EXPECT_TRUE(prompt.Asked.isEmpty()); // no message when nothing failed

  // A second run with "no existing files" skips them all.
  form->rbNever->click();
  QTest::mouseClick(form->bbStart, Qt::LeftButton);
  ASSERT_TRUE(finished.wait(20000));
  EXPECT_TRUE(form->meProgress->toPlainText().contains("    - Skipped: song.mp3"));
}

// A file the device cannot hand out is logged once as not copied, counted in the status line, and named in a
// message at the end of the run.
TEST_F(PkMainFormTest, AFailedFileIsShownAsAFailure) {
  WriteFileBytes(root + "/devices/phone1/faults.ini", "[Stream]\nInternal/DCIM/b.txt=0x80004005\n");
  auto form = MakeForm();
  ClickDevice(*form, 0);
  ClickFolder(*form, "Internal/DCIM", Qt::NoModifier);
  TypeDestination(*form, dest);
  QSignalSpy finished(form.get(), &TMainForm::BackupFinished);
  form->bbStart->click();
  ASSERT_TRUE(finished.wait(20000));
  const QString log = form->meProgress->toPlainText();
  EXPECT_EQ(log.count("b.txt"), 1) << log.toStdString();
  EXPECT_TRUE(log.contains("  *** Not copied: b.txt - ")) << log.toStdString();
  EXPECT_TRUE(log.contains("\nResult: 2 files copied, 1 failed\n")) << log.toStdString();
  EXPECT_EQ(form->laFileCount->text(), "2 files copied, 1 failed");
  ASSERT_EQ(prompt.Asked.size(), 1);
  EXPECT_EQ(prompt.Asked[0].DlgType, mdtWarning);
  EXPECT_EQ(prompt.Asked[0].Text,
            "1 file could not be backed up:\r\nInternal/DCIM/b.txt\r\nThe log shows the reasons.");
  EXPECT_FALSE(QFileInfo::exists(dest + "/Internal/DCIM/b.txt"));
}

// Errors that name no file, such as a target folder that cannot be made, end the run with a message too:
// alone, or counted after the files that were named.
TEST_F(PkMainFormTest, ErrorsThatNameNoFileAreToldAtTheEndOfTheRun) {
  QDir().mkpath(storage + "/Notes/Empty");
  WriteFileBytes(root + "/devices/phone1/faults.ini", "[Stream]\nInternal/DCIM/b.txt=0x80004005\n");
  // Files where the run needs folders.
  QDir().mkpath(dest + "/Internal/DCIM");
  WriteFileBytes(dest + "/Internal/Notes", "in the way");
  WriteFileBytes(dest + "/Internal/DCIM/Old", "in the way");
  auto form = MakeForm();
  ClickDevice(*form, 0);
  TypeDestination(*form, dest);
  const struct {
    QString folder;
    QString status;
    QString message;
  } cases[] = {
      // The files of Notes fail as well: the folder error comes on top of them.
      {"Internal/Notes", "0 files copied, 3 failed",
       "1 file could not be backed up:\r\nInternal/Notes/n.txt\r\n"
       "2 further errors concern no single file.\r\nThe log shows the reasons."},
      {"Internal/DCIM", "1 file copied, 3 failed",
       "2 files could not be backed up:\r\nInternal/DCIM/Old/c.txt\r\nInternal/DCIM/b.txt\r\n"
       "1 further error concerns no single file.\r\nThe log shows the reasons."},
  };
  QSignalSpy finished(form.get(), &TMainForm::BackupFinished);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.toStdString());
    prompt.Asked.clear();
    ClickFolder(*form, c.folder, Qt::NoModifier);
    form->bbStart->click();
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(form->laFileCount->text(), c.status) << form->meProgress->toPlainText().toStdString();
    ASSERT_EQ(prompt.Asked.size(), 1);
    EXPECT_EQ(prompt.Asked[0].DlgType, mdtWarning);
    EXPECT_EQ(prompt.Asked[0].Text, c.message);
  }

  // An empty folder that cannot be made is the run's only error.
  QFile::remove(dest + "/Internal/Notes");
  QDir().mkpath(dest + "/Internal/Notes");
  WriteFileBytes(dest + "/Internal/Notes/Empty", "in the way");
  prompt.Asked.clear();
  ClickFolder(*form, "Internal/Notes", Qt::NoModifier);
  form->bbStart->click();
  ASSERT_TRUE(finished.wait(20000));
  EXPECT_EQ(form->laFileCount->text(), "1 file copied, 1 failed");
  ASSERT_EQ(prompt.Asked.size(), 1);
  EXPECT_EQ(prompt.Asked[0].DlgType, mdtWarning);
  EXPECT_EQ(prompt.Asked[0].Text, "The backup ended with 1 error.\r\nThe log shows the reasons.");
  EXPECT_EQ(ReadFileBytes(dest + "/Internal/Notes/n.txt"), ReadFileBytes(storage + "/Notes/n.txt"));
}

// "Start backup" with a destination that cannot take the backup says why and leaves the user in the field.
TEST_F(PkMainFormTest, AnUnusableDestinationIsToldBeforeTheRun) {
  WriteFileBytes(root + "/file", "x");
  auto form = MakeForm();
  ClickDevice(*form, 0);
  const struct {
    QString text;
    QString message;
  } cases[] = {{"", "No destination directory specified!"},
               {"backup/%device%", "The destination directory \"backup/Phone\" is not a full path!"},
               {root + "/file/x", "The destination directory \"" + root + "/file/x\" cannot be made: \"" +
                                      root + "/file\" is a file!"}};
  for (const auto& c : cases) {
    prompt.Asked.clear();
    TypeDestination(*form, c.text);
    if (c.text.isEmpty()) form->edDestDir->setEditText({});
    form->bbStart->setFocus();
    form->bbStart->click();
    EXPECT_FALSE(form->Running()) << c.text.toStdString();
    ASSERT_EQ(prompt.Asked.size(), 1) << c.text.toStdString();
    EXPECT_EQ(prompt.Asked[0].Text, c.message);
    EXPECT_EQ(prompt.Asked[0].DlgType, mdtError);
    EXPECT_TRUE(form->edDestDir->hasFocus() || form->edDestDir->lineEdit()->hasFocus())
        << c.text.toStdString();
    EXPECT_TRUE(form->meProgress->toPlainText().contains(c.message));
  }
}

TEST_F(PkMainFormTest, CancelStopsTheRunAndAClosingWindowWaitsForIt) {
  auto form = FormWithALongRun();
  QSignalSpy finished(form.get(), &TMainForm::BackupFinished);
  form->bbStart->click();
  form->close(); // asks the run to stop; the window stays until it has
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->bbStart->isEnabled());
  ASSERT_TRUE(finished.wait(20000));
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(QFileInfo::exists(dest + "/Internal/Big/large.bin"));
  EXPECT_TRUE(form->Log().Lines().join('\n').contains("cancelled"))
      << form->Log().Lines().join('\n').toStdString();
}

TEST_F(PkMainFormTest, TaskIsSavedAndOpenedAgainWithItsFoldersInOrder) {
  const QString task = root + "/jobs/Phone.dbj";
  {
    auto form = MakeForm();
    ClickDevice(*form, 0);
    ClickFolder(*form, "Internal/Notes", Qt::NoModifier);
    ClickFolder(*form, "Internal/DCIM/Old", Qt::ControlModifier);
    ClickFolder(*form, "Internal/Music", Qt::ControlModifier);
    TypeDestination(*form, dest + "/%date%");
    form->rbNever->click();
    form->cbComp->click();
    EXPECT_TRUE(form->cbZipComp->isVisible());
    form->cbZipComp->click();
    form->ChooseTaskFile = [&](bool save, const QString&, const QString&) {
      EXPECT_TRUE(save);
      return root + "/jobs/Phone";
    };
    form->bbSaveAs->click();
    EXPECT_EQ(form->TaskState().TaskName(), task);
    EXPECT_EQ(form->TaskState().EditStatus(), esSaved);
    EXPECT_FALSE(form->bbSave->isEnabled());
    EXPECT_TRUE(form->bbShortcut->isEnabled());
    EXPECT_TRUE(form->windowTitle().contains("Phone.dbj"));
    form->close();
  }
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(task);
  EXPECT_EQ(ini.ReadString("Config", "DeviceName", ""), "Phone");
  EXPECT_EQ(ini.ReadInteger("Config", "DirCount", 0), 3);
  EXPECT_EQ(ini.ReadString("Directories", "Dir00", ""), "Internal\\Notes");
  EXPECT_EQ(ini.ReadString("Directories", "Dir01", ""), "Internal\\DCIM\\Old");
  EXPECT_EQ(ini.ReadString("Directories", "Dir02", ""), "Internal\\Music");
  EXPECT_EQ(ini.ReadString("Config", "Destination", ""), dest + "/%date%");
  // The settings file keeps the destination in its history.
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(root + "/Portakeep.ini").ReadString("Destination", "History0", ""),
            dest + "/%date%");

  auto form = MakeForm();
  EXPECT_EQ(form->edDestDir->currentText(), dest + "/%date%");
  form->ChooseTaskFile = [&](bool save, const QString&, const QString&) {
    EXPECT_FALSE(save);
    return task;
  };
  form->bbOpen->click();
  ASSERT_NE(form->Device(), nullptr);
  EXPECT_EQ(Paths(*form), (QStringList{"Internal/Notes", "Internal/DCIM/Old", "Internal/Music"}));
  EXPECT_EQ(form->tvObjects->selectedItems().size(), 3);
  EXPECT_TRUE(form->rbNever->isChecked());
  EXPECT_TRUE(form->cbComp->isChecked());
  EXPECT_TRUE(form->cbZipComp->isChecked());
  EXPECT_EQ(form->TaskState().EditStatus(), esSaved);
  EXPECT_FALSE(form->bbSave->isEnabled());

  // A change asks on closing: Cancel keeps the window, No closes it without saving.
  form->rbOlder->click();
  EXPECT_EQ(form->TaskState().EditStatus(), esChanged);
  EXPECT_TRUE(form->bbSave->isEnabled());
  prompt.Answer(mrCancel);
  form->close();
  EXPECT_TRUE(form->isVisible());
  ASSERT_EQ(prompt.Asked.size(), 1);
  EXPECT_EQ(prompt.Asked.last().Text, "Save changed task to \"Phone.dbj\"?");
  EXPECT_EQ(prompt.Asked.last().DlgType, mdtConfirmYesNo);
  prompt.Answer(mrNo);
  form->close();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(task).ReadInteger("Config", "Overwrite", -1), 2);
}

// The end of the session closes the window without a question: a changed task that has a file keeps its
// changes, and a run is cancelled first.
TEST_F(PkMainFormTest, TheEndOfTheSessionClosesWithoutAQuestion) {
  const QString task = root + "/jobs/Phone.dbj";
  {
    SCOPED_TRACE("a changed task with a file");
    auto form = MakeForm();
    ClickDevice(*form, 0);
    ClickFolder(*form, "Internal/Notes", Qt::NoModifier);
    TypeDestination(*form, dest);
    form->rbNever->click();
    form->ChooseTaskFile = [&](bool, const QString&, const QString&) { return task; };
    form->bbSaveAs->click();
    ASSERT_EQ(TUnicodeIniFile::CreateForRead(task).ReadInteger("Config", "Overwrite", -1), 2);
    form->rbOlder->click();
    form->EndSession();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(prompt.Asked.isEmpty());
    EXPECT_NE(TUnicodeIniFile::CreateForRead(task).ReadInteger("Config", "Overwrite", -1), 2);
    EXPECT_TRUE(QFileInfo::exists(root + "/Portakeep.ini"));
  }
  {
    SCOPED_TRACE("during a run");
    auto form = FormWithALongRun();
    QSignalSpy finished(form.get(), &TMainForm::BackupFinished);
    form->bbStart->click();
    form->EndSession();
    EXPECT_TRUE(form->isVisible()); // until the run has ended
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(prompt.Asked.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dest + "/Internal/Big/large.bin"));
    EXPECT_TRUE(form->Log().Lines().join('\n').contains("cancelled"));
  }
}

// A shortcut that cannot be written is reported with its file and the system's reason.
TEST_F(PkMainFormTest, AShortcutThatCannotBeWrittenNamesItsFileAndTheReason) {
  desktop = "/proc/sv-no-desktop"; // not even root may create it
  auto form = MakeForm();
  ClickDevice(*form, 0);
  form->ChooseTaskFile = [&](bool, const QString&, const QString&) { return root + "/jobs/Phone.dbj"; };
  form->bbSaveAs->click();
  ASSERT_TRUE(form->bbShortcut->isEnabled());
  prompt.Answer(mrYes);
  prompt.Answer(CloseAnswer(mdtError));
  form->bbShortcut->click();
  ASSERT_EQ(prompt.Asked.size(), 2);
  const TMessageRequest& error = prompt.Asked.last();
  EXPECT_EQ(error.DlgType, mdtError);
  const QString head = "Error creating desktop shortcut \"/proc/sv-no-desktop/";
  EXPECT_TRUE(error.Text.startsWith(head)) << error.Text.toStdString();
  // The reason in words, the code only after it.
  const QString reason = error.Text.section("\r\n", 1);
  EXPECT_TRUE(reason.contains(QRegularExpression("^[A-Z][a-z].* \\(0x[0-9A-F]{8}\\)$")))
      << reason.toStdString();
}

// A task opened shows its folders: their branches open, the first one current, in view and with its files,
// however far down the tree it lies.
TEST_F(PkMainFormTest, ALoadedTaskOpensTheTreeAtItsFolders) {
  for (int i = 0; i < 40; ++i)
    QDir().mkpath(storage + QString("/Album %1").arg(i, 2, 10, QChar('0')));
  AddFile("Zeta/Deep/z.txt", Pattern(20, 'z'));
  ASSERT_NO_FATAL_FAILURE(SaveTask("deep", "Phone", {"Internal\\Zeta\\Deep", "Internal\\DCIM\\Old"}));
  auto form = MakeForm();
  form->resize(1000, 600);
  ASSERT_TRUE(form->OpenTaskFile(root + "/jobs/deep.dbj"));
  QApplication::processEvents();
  for (const char* path : {"Internal/Zeta/Deep", "Internal/DCIM/Old"}) {
    SCOPED_TRACE(path);
    QTreeWidgetItem* node = form->FolderNode(path);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->isSelected());
    for (QTreeWidgetItem* above = node->parent(); above; above = above->parent())
      EXPECT_TRUE(above->isExpanded()) << above->text(0).toStdString();
  }
  QTreeWidgetItem* deep = form->FolderNode("Internal/Zeta/Deep");
  EXPECT_EQ(form->tvObjects->currentItem(), deep);
  EXPECT_TRUE(form->tvObjects->viewport()->rect().contains(form->tvObjects->visualItemRect(deep)));
  ASSERT_EQ(form->lvFiles->topLevelItemCount(), 1);
  EXPECT_EQ(form->lvFiles->topLevelItem(0)->text(0), "z.txt");
  EXPECT_EQ(Paths(*form), (QStringList{"Internal/Zeta/Deep", "Internal/DCIM/Old"}));
}

// A folder of a task whose name holds a colon is chosen again when the task is opened. A folder of the task
// that the device does not hold fails a run of the task's folders, until the user chooses folders of their
// own.
TEST_F(PkMainFormTest, ATasksColonFolderIsChosenAgainAndAMissingOneFailsItsRun) {
  AddFile("12:30/clip.mp4", Pattern(10, 'v'));
  ASSERT_NO_FATAL_FAILURE(SaveTask("colon", "Phone", {"Internal\\12:30", "Internal\\Gone"}));
  auto form = MakeForm();
  ASSERT_TRUE(form->OpenTaskFile(root + "/jobs/colon.dbj"));
  EXPECT_EQ(Paths(*form), (QStringList{"Internal/12:30"}));
  QSignalSpy finished(form.get(), &TMainForm::BackupFinished);
  form->bbStart->click();
  ASSERT_TRUE(finished.wait(20000));
  QString log = form->meProgress->toPlainText();
  EXPECT_TRUE(log.contains("  *** Directory not found on the device, not backed up: Internal\\Gone"))
      << log.toStdString();
  EXPECT_EQ(form->laFileCount->text(), "1 file copied, 1 failed");
  EXPECT_EQ(ReadFileBytes(dest + "/Internal/12_30/clip.mp4"), Pattern(10, 'v'));

  ClickFolder(*form, "Internal/Notes", Qt::NoModifier);
  form->bbStart->click();
  ASSERT_TRUE(finished.wait(20000));
  log = form->meProgress->toPlainText();
  EXPECT_FALSE(log.contains("Gone")) << log.toStdString();
  EXPECT_EQ(form->laFileCount->text(), "1 file copied, 0 failed");
}

// A line under the tree says how to choose several folders, and the keys it names do so.
TEST_F(PkMainFormTest, TheHintUnderTheTreeTellsHowToChooseSeveralFoldersByMouseOrKeyboard) {
  auto form = MakeForm();
  ClickDevice(*form, 0);
  EXPECT_TRUE(form->laTreeHint->isVisible());
  EXPECT_TRUE(form->laTreeHint->text().contains("Ctrl+click"));
  EXPECT_TRUE(form->laTreeHint->text().contains("Ctrl+Space"));
  ClickFolder(*form, "Internal/DCIM", Qt::NoModifier);
  ASSERT_EQ(form->tvObjects->currentItem(), form->FolderNode("Internal/DCIM"));
  form->tvObjects->setFocus();
  // Down to "Old" (DCIM is open) and on to "Music", which is added.
  QTest::keyClick(form->tvObjects, Qt::Key_Down, Qt::ControlModifier);
  QTest::keyClick(form->tvObjects, Qt::Key_Down, Qt::ControlModifier);
  ASSERT_EQ(form->tvObjects->currentItem(), form->FolderNode("Internal/Music"));
  QTest::keyClick(form->tvObjects, Qt::Key_Space, Qt::ControlModifier);
  EXPECT_EQ(Paths(*form), (QStringList{"Internal/DCIM", "Internal/Music"}));
}

// Choosing a device, switching compression on and starting a run change what the window shows, never where
// its parts stand: long device texts, the battery and warning signs, the compression options, the progress
// bar and the button's other text take no room that was not kept for them.
TEST_F(PkMainFormTest, ChoosingADeviceOrStartingARunMovesNothingInTheWindow) {
  WriteFileBytes(root + "/devices/phone1/device.ini",
                 "[Device]\nFriendlyName=Phone of a user with a really long name for a phone\n"
                 "Manufacturer=Manufacturer of Portable Telephones and Other Devices Incorporated\n"
                 "Description=A smartphone with a description longer than the window is wide\n"
                 "PowerLevel=60\nPowerSource=0\n");
  WriteFileBytes(root + "/devices/phone1/faults.ini", "[EnumObjects]\nInternal/Notes=0x8007001F\n");
  auto form = MakeForm();
  form->resize(1200, 760); // above its minimum size, as a window that the user sized
  QWidget* const parts[] = {form->lbDevices,  form->tvObjects, form->lvFiles, form->edDestDir,
                            form->meProgress, form->bbStart,   form->bbCopy,  form->bbQuit};
  const auto places = [&] {
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QList<QRect> rects;
    for (QWidget* w : parts)
      rects << QRect(w->mapTo(form.get(), QPoint(0, 0)), w->size());
    return rects;
  };
  const QList<QRect> start = places();
  ClickDevice(*form, 0);
  ASSERT_TRUE(form->imgBattery->isVisible());
  ASSERT_TRUE(form->imgWarning->isVisible());
  EXPECT_EQ(places(), start) << "choosing the device";
  EXPECT_EQ(form->laManufacturer->toolTip(),
            "Manufacturer of Portable Telephones and Other Devices Incorporated");
  // Too long for its place, the value ends in "..." rather than at the edge, and a screen reader says what it
  // is before what it holds.
  EXPECT_TRUE(form->laManufacturer->Elided());
  QAccessibleInterface* read = QAccessible::queryAccessibleInterface(form->laManufacturer);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->text(QAccessible::Name), "Manufacturer:");
  EXPECT_EQ(read->text(QAccessible::Description), form->laManufacturer->toolTip());

  form->cbComp->click();
  ASSERT_TRUE(form->cbZipComp->isVisible());
  EXPECT_EQ(places(), start) << "switching compression on";
  form->cbComp->click();

  ClickFolder(*form, "Internal/DCIM", Qt::NoModifier);
  TypeDestination(*form, dest);
  QSignalSpy finished(form.get(), &TMainForm::BackupFinished);
  ASSERT_TRUE(form->StartBackup());
  ASSERT_EQ(form->bbStart->text(), "Cancel &backup");
  ASSERT_TRUE(form->pbProgress->isVisible());
  EXPECT_EQ(places(), start) << "during the run";
  ASSERT_TRUE(finished.wait(20000));
  EXPECT_EQ(places(), start) << "after the run";
}

// The file list and the date pickers give dates and times in the one format the suite's settings chose (here
// the German one), as the logs do.
TEST_F(PkMainFormTest, DatesAreShownInTheSuitesFormat) {
  test::SetModifiedTime(storage + "/DCIM/a.jpg", QDateTime(QDate(2026, 3, 4), QTime(10, 20)));
  const test::TSuiteFormatsFor german(QLocale("de_DE"));
  auto form = MakeForm();
  ClickDevice(*form, 0);
  ClickFolder(*form, "Internal/DCIM", Qt::NoModifier);
  ASSERT_EQ(form->lvFiles->topLevelItem(0)->text(0), "a.jpg");
  EXPECT_EQ(form->lvFiles->topLevelItem(0)->text(1), "04.03.2026 10:20");
  const QRegularExpression germanDate("^\\d\\d\\.\\d\\d\\.\\d{4}$");
  form->cbTimeSlot->setCurrentIndex(tmSpan);
  for (const QDateTimeEdit* picker : {form->FromDate, form->ToDate}) {
    EXPECT_EQ(picker->displayFormat(), "dd.MM.yyyy");
    EXPECT_TRUE(germanDate.match(picker->text()).hasMatch()) << picker->text().toStdString();
  }
  form->cbTimeSlot->setCurrentIndex(tmToday);
  EXPECT_EQ(form->FromDate->displayFormat(), "HH:mm");
}

TEST_F(PkMainFormTest, FailedSaveKeepsTheTaskChanged) {
  const QString task = root + "/jobs/T.dbj";
  auto form = MakeForm();
  ClickDevice(*form, 0);
  form->ChooseTaskFile = [&](bool, const QString&, const QString&) { return task; };
  form->bbSaveAs->click();
  ASSERT_EQ(form->TaskState().EditStatus(), esSaved);
  form->rbAlways->click();
  ASSERT_EQ(form->TaskState().EditStatus(), esChanged);
  // A folder where the task file should be: it cannot be written.
  QFile::remove(task);
  QDir().mkpath(task);
  form->bbSave->click();
  EXPECT_EQ(form->TaskState().EditStatus(), esChanged);
  EXPECT_TRUE(form->bbSave->isEnabled());
  ASSERT_FALSE(prompt.Asked.isEmpty());
  EXPECT_EQ(prompt.Asked.last().DlgType, mdtError);
}

TEST_F(PkMainFormTest, MissingDeviceOfATaskIsAskedForAndGivingUpOpensNothing) {
  ASSERT_NO_FATAL_FAILURE(SaveTask("cam", "Camera", {"Card\\DCIM"}));
  auto form = MakeForm();
  prompt.Answer(mrYes); // look again: still absent
  prompt.Answer(mrNo);
  EXPECT_FALSE(form->OpenTaskFile(root + "/jobs/cam.dbj"));
  ASSERT_EQ(prompt.Asked.size(), 2);
  EXPECT_TRUE(prompt.Asked[0].Text.startsWith("Portable device \"Camera\" is not ready!"));
  EXPECT_EQ(form->Device(), nullptr);
  EXPECT_TRUE(form->TaskState().TaskName().isEmpty()); // the task was not opened
  EXPECT_FALSE(form->bbStart->isEnabled());
}

TEST_F(PkMainFormTest, ForcedStartRunsTheTaskAndNeverAsksWhenItsDeviceIsAbsent) {
  ASSERT_NO_FATAL_FAILURE(SaveTask("notes", "Phone", {"Internal\\Notes"}));
  ASSERT_NO_FATAL_FAILURE(SaveTask("cam", "Camera", {"Internal\\Notes"}));

  auto start = [&](const QString& file) {
    TMainFormSetup setup;
    setup.Backend = std::make_shared<TFolderDeviceBackend>(root + "/devices");
    setup.IniName = root + "/Portakeep.ini";
    setup.JobDir = root + "/jobs/";
    setup.Prompt = &prompt;
    setup.CommandLine.TaskName = file;
    setup.CommandLine.ForceTask = true;
    auto form = std::make_unique<TMainForm>(setup);
    QSignalSpy finished(form.get(), &TMainForm::BackupFinished);
    form->StartUp();
    if (form->Running()) {
      EXPECT_TRUE(finished.wait(20000));
    }
    return form;
  };
  auto absent = start(root + "/jobs/cam.dbj");
  EXPECT_TRUE(prompt.Asked.isEmpty());
  EXPECT_FALSE(absent->Running());
  EXPECT_TRUE(absent->Log().Lines().join('\n').contains("Portable device \"Camera\" is not ready"));

  auto present = start(root + "/jobs/notes.dbj");
  EXPECT_TRUE(prompt.Asked.isEmpty());
  EXPECT_EQ(ReadFileBytes(dest + "/Internal/Notes/n.txt"), ReadFileBytes(storage + "/Notes/n.txt"));
}

// What the start has to tell (a settings folder that was refused) stands in the window's log, with no dialog
// to wait on: below the device list, and in the log of a run the start asked for, which begins anew.
TEST_F(PkMainFormTest, TheStartsNoticeIsShownInTheLogWithoutADialog) {
  ASSERT_NO_FATAL_FAILURE(SaveTask("notes", "Phone", {"Internal\\Notes"}));
  for (const bool forced : {false, true}) {
    SCOPED_TRACE(forced ? "a forced run" : "a plain start");
    TMainFormSetup setup;
    setup.Backend = std::make_shared<TFolderDeviceBackend>(root + "/devices");
    setup.IniName = root + "/Portakeep.ini";
    setup.JobDir = root + "/jobs/";
    setup.Prompt = &prompt;
    setup.StartNotice = "The settings folder was not used.";
    if (forced) {
      setup.CommandLine.TaskName = root + "/jobs/notes.dbj";
      setup.CommandLine.ForceTask = true;
    }
    auto form = std::make_unique<TMainForm>(setup);
    QSignalSpy finished(form.get(), &TMainForm::BackupFinished);
    form->StartUp();
    if (forced) {
      EXPECT_TRUE(finished.wait(20000));
    }
    EXPECT_TRUE(prompt.Asked.isEmpty());
    EXPECT_TRUE(form->meProgress->toPlainText().contains("  *** The settings folder was not used."))
        << form->meProgress->toPlainText().toStdString();
  }
}

TEST_F(PkMainFormTest, BrowsingStartsAtTheNearestExistingFolderAndTakesTheChoiceIntoTheHistory) {
  auto form = MakeForm();
  TypeDestination(*form, root + "/missing/%device%/x");
  QString offered;
  form->ChooseDir = [&](const QString& title, QString& dir) {
    EXPECT_EQ(title, "Select destination directory");
    offered = dir;
    dir = root + "/chosen";
    return true;
  };
  form->bbDestDir->click();
  EXPECT_EQ(QDir::cleanPath(offered), root);
  EXPECT_EQ(form->edDestDir->currentText(), root + "/chosen");
  EXPECT_EQ(form->edDestDir->itemText(0), root + "/chosen");
}

// The power line and the battery sign show only what the device reports: no "0%" and no empty battery for
// a device that gives no power data.
TEST_F(PkMainFormTest, PowerIsShownOnlyAsTheDeviceReportsIt) {
  const struct {
    const char* ini;
    const char* text;
    bool battery;
  } cases[] = {
      {"PowerLevel=60\nPowerSource=0\n", "Battery (60%)", true},     {"", "", false},
      {"PowerLevel=100\nPowerSource=1\n", "External (100%)", false}, {"PowerSource=0\n", "Battery", false},
      {"PowerLevel=0\nPowerSource=0\n", "Battery (0%)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    WriteFileBytes(root + "/devices/phone1/device.ini",
                   QByteArray("[Device]\nFriendlyName=Phone\nManufacturer=Maker\n") + c.ini);
    auto form = MakeForm();
    ClickDevice(*form, 0);
    EXPECT_EQ(form->laPower->text(), c.text);
    EXPECT_EQ(form->imgBattery->isVisible(), c.battery);
  }
}

// Browsing for the destination opens the chooser with hidden folders shown and the file view offered.
TEST_F(PkMainFormTest, TheDestinationChooserShowsHiddenFoldersAndOffersTheFiles) {
  auto form = MakeForm();
  ASSERT_TRUE(QDir().mkpath(root + "/photos/.thumbnails"));
  ASSERT_TRUE(QDir().mkpath(root + "/photos/2026"));
  TypeDestination(*form, root + "/photos");
  const auto seen = test::LookAtChooser();
  form->bbDestDir->click();
  EXPECT_TRUE(seen->FileBox);
  EXPECT_EQ(seen->Folders, (QStringList{".thumbnails", "2026"}));
}

TEST_F(PkMainFormTest, FileListSortsByTheClickedColumn) {
  auto form = MakeForm();
  ClickDevice(*form, 0);
  ClickFolder(*form, "Internal/DCIM", Qt::NoModifier);
  ASSERT_EQ(form->lvFiles->topLevelItemCount(), 2);
  auto first = [&] { return form->lvFiles->topLevelItem(0)->text(0); };
  EXPECT_EQ(first(), "a.jpg");
  QHeaderView* header = form->lvFiles->header();
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(2) + 5, header->height() / 2));
  EXPECT_EQ(first(), "a.jpg"); // sizes: largest first
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(2) + 5, header->height() / 2));
  EXPECT_EQ(first(), "b.txt");
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
  EXPECT_EQ(first(), "a.jpg");
}

TEST_F(PkMainFormTest, TheTaskFolderIsMadeOnFirstUseSoThatAShortTaskNameFindsTheTask) {
  const QString jobs = root + "/jobs/";
  ASSERT_TRUE(QDir(jobs).removeRecursively());
  auto form = MakeForm();
  ClickDevice(*form, 0);
  QString start;
  form->ChooseTaskFile = [&](bool, const QString&, const QString& startPath) {
    start = startPath;
    return QString(); // the user looks, and cancels
  };
  form->bbSaveAs->click();
  EXPECT_EQ(start, jobs);
  EXPECT_TRUE(QFileInfo(jobs).isDir());

  // Saved where the dialog opened, the task is found by its short name.
  form->ChooseTaskFile = [&](bool, const QString&, const QString& startPath) { return startPath + "Daily"; };
  form->bbSaveAs->click();
  EXPECT_EQ(ParsePkCommandLine({"/force", "/close", "Daily"}, jobs).TaskName, form->TaskState().TaskName());
  EXPECT_TRUE(QFileInfo(jobs + "Daily.dbj").isFile());

  // The desktop shortcut starts the program in the task folder, which exists even when it was removed since.
  ASSERT_TRUE(QDir(jobs).removeRecursively());
  prompt.Answer(mrYes);
  form->bbShortcut->click();
  QString target, arguments, workDir, description;
  bool admin = false;
  ASSERT_EQ(ReadShellLink(root + "/desktop/Sv-Porta-Daily" + ShellLinkExt, target, arguments, workDir,
                          description, admin),
            0);
  EXPECT_EQ(QDir::cleanPath(workDir), QDir::cleanPath(jobs));
  EXPECT_TRUE(QFileInfo(workDir).isDir());
  // Drawn with the program's installed icon, not with the program file.
  EXPECT_TRUE(QString::fromUtf8(ReadFileBytes(root + "/desktop/Sv-Porta-Daily" + ShellLinkExt))
                  .contains("\nIcon=example.sorvane_backup.Portakeep\n"));
}

TEST_F(PkMainFormTest, QuestionsDefaultToKeepingTheTaskAndTheFilesThatExist) {
  const QString task = root + "/jobs/Phone.dbj";
  const QString other = root + "/jobs/Other.dbj";
  WriteFileBytes(other, "a task of its own");
  auto form = MakeForm();
  ClickDevice(*form, 0);

  // "Save as" onto a file that exists: asked, naming the file; the default keeps it.
  form->ChooseTaskFile = [&](bool, const QString&, const QString&) { return other; };
  form->bbSaveAs->click();
  ASSERT_EQ(prompt.Asked.size(), 1);
  EXPECT_EQ(prompt.Asked[0].Text, "The file \"" + other + "\" exists already.\r\nReplace it?");
  EXPECT_EQ(prompt.Asked[0].DefaultButton, mbNo);
  EXPECT_EQ(ReadFileBytes(other), "a task of its own");
  EXPECT_TRUE(form->TaskState().TaskName().isEmpty());
  prompt.Answer(mrYes);
  form->bbSaveAs->click();
  EXPECT_EQ(form->TaskState().TaskName(), other);
  EXPECT_NE(ReadFileBytes(other), "a task of its own");

  // A new file is saved without a question.
  prompt.Asked.clear();
  form->ChooseTaskFile = [&](bool, const QString&, const QString&) { return task; };
  form->bbSaveAs->click();
  EXPECT_TRUE(prompt.Asked.isEmpty());

  // Replacing a desktop shortcut and resetting the settings are not the defaults either.
  prompt.Answer(mrYes);
  form->bbShortcut->click();
  ASSERT_EQ(prompt.Asked.size(), 1);
  EXPECT_EQ(prompt.Asked[0].DefaultButton, mbYes); // a new shortcut
  form->bbShortcut->click();
  ASSERT_EQ(prompt.Asked.size(), 2);
  EXPECT_TRUE(prompt.Asked[1].Text.contains("Replace existing desktop shortcut \"Sv-Porta-Phone"));
  EXPECT_EQ(prompt.Asked[1].DefaultButton, mbNo);
  form->rbAlways->click();
  form->bbReset->click();
  ASSERT_EQ(prompt.Asked.size(), 3);
  EXPECT_EQ(prompt.Asked[2].DefaultButton, mbNo);
  EXPECT_TRUE(form->rbAlways->isChecked());

  // Unsaved changes on closing: saving them is the default.
  form->close();
  ASSERT_EQ(prompt.Asked.size(), 4);
  EXPECT_EQ(prompt.Asked[3].Text, "Save changed task to \"Phone.dbj\"?");
  EXPECT_EQ(prompt.Asked[3].DefaultButton, mbYes);
}

TEST_F(PkMainFormTest, TitleAboutAndHelpNameTheProgram) {
  auto form = MakeForm();
  EXPECT_EQ(form->windowTitle(), "Portakeep - Backup files from a portable device");
  ClickDevice(*form, 0);
  form->ChooseTaskFile = [&](bool, const QString&, const QString&) { return root + "/jobs/Phone.dbj"; };
  form->bbSaveAs->click();
  EXPECT_EQ(form->windowTitle(), "Portakeep - Backup files from a portable device [Phone.dbj]");

  // The version comes from the build, with the three fields the rest of the suite shows; the platform is
  // named once.
  form->bbInfo->click();
  ASSERT_EQ(prompt.Asked.size(), 1);
  const QString version =
      QStringLiteral("%1.%2.%3").arg(SV_VERSION_MAJOR).arg(SV_VERSION_MINOR).arg(SV_VERSION_PATCH);
  EXPECT_TRUE(prompt.Asked[0].Text.startsWith("Portakeep" + PlatformText() + " (Version " + version +
                                              ") - Backup files from a portable device\r\n"))
      << prompt.Asked[0].Text.toStdString();
  EXPECT_EQ(prompt.Asked[0].Text.count("-bit"), 1);

  // F1 opens the program's help page, which exists.
  const test::TStandInOpener browser;
  QTest::keyClick(form.get(), Qt::Key_F1);
  const QList<QUrl> opened = browser.Opened();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0].fileName(), "sv-device.html");
  EXPECT_TRUE(QFileInfo(opened[0].toLocalFile()).isFile());
  EXPECT_EQ(prompt.Asked.size(), 1);
}

} // namespace
} // namespace sv
