/*
 * Runs the file list dialog with its file chooser and its questions replaced by scripted ones. Run
 * hands the user's actions to WhenOpen and then calls Execute, which returns true for OK and false
 * for Cancel. A test therefore sets list, picked and the prompt's answer as needed before Run, and
 * afterwards compares list and the recorded titles and folders. The last test calls the path
 * function on its own.
 */
#include "dialogs/EditFileListDlg.h"

#include "tests/dialogs/ModalDriver.h"

#include <QGroupBox>
#include <QListWidget>

namespace sv {
namespace {

using test::Key;
using test::WhenOpen;

struct EditFileListGui : ::testing::Test {
  // Declared before the dialog, which takes its address, so it is built first and destroyed later.
  TScriptedPrompt prompt;
  TEditFileListDialog dialog{nullptr, &prompt};
  QStringList list{"daily.buj", "weekly.buj"};
  QStringList picked; // what the open dialog answers next
  QStringList titles, dirs;
  void SetUp() override {
    dialog.ChooseFiles = [this](QWidget*, const QString& title, const QString& dir, const QString&,
                                bool multi) {
      // The multi flag is folded into the title, so one string shows both the wording and whether
      // several files were allowed.
      titles << title + (multi ? QStringLiteral(" (several)") : QString());
      dirs << dir;
      return picked;
    };
  }
  bool Run(TEditOptions options, std::function<void(TEditFileListDialog&)> act) {
    WhenOpen<TEditFileListDialog>(std::move(act));
    return dialog.Execute({10, 10}, QStringLiteral("Tasks"), QStringLiteral("Backup tasks to run"),
                          QStringLiteral("task"), QStringLiteral("/home/u/tasks"),
                          QStringLiteral("Tasks (*.buj)"), list, options);
  }
};

TEST_F(EditFileListGui, AddedFilesAreRelativeAndQuotedWhenNeededCaseKeptApart) {
  // A space or a comma brings quotes, and the file outside the base folder keeps its full path.
  picked = {"/home/u/tasks/my file.txt", "/home/u/tasks/A.txt", "/home/u/tasks/a.txt", "/srv/other,1.buj"};
  EXPECT_TRUE(Run(eoAdd | eoDelete | eoEdit | eoOrder, [](TEditFileListDialog& d) {
    EXPECT_EQ(d.lbxStringList->currentRow(), 0);
    QTest::mouseClick(d.btnAdd, Qt::LeftButton);
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
  }));
  EXPECT_EQ(list, (QStringList{"daily.buj", "weekly.buj", "\"my file.txt\"", "A.txt", "a.txt",
                               "\"/srv/other,1.buj\""}));
  EXPECT_EQ(titles, QStringList{"Add task (several)"});
  EXPECT_EQ(dirs, QStringList{"/home/u/tasks"});
}

TEST_F(EditFileListGui, EditReplacesAndStartsInTheFolderOfAnAbsoluteEntry) {
  // The first entry is absolute, so the chooser starts in its folder, yet the replacement is
  // written relative to the base folder.
  list = {"/srv/jobs/old.buj", "x.buj"};
  picked = {"/home/u/tasks/new.buj"};
  EXPECT_TRUE(Run(eoEdit, [](TEditFileListDialog& d) {
    EXPECT_FALSE(d.btnAdd->isVisible());
    EXPECT_FALSE(d.btnDelete->isVisible());
    EXPECT_FALSE(d.gbxMove->isVisible());
    QTest::mouseClick(d.btnEdit, Qt::LeftButton);
    Key(d, Qt::Key_Return);
  }));
  EXPECT_EQ(list, (QStringList{"new.buj", "x.buj"}));
  EXPECT_EQ(titles, QStringList{"Replace task"});
  EXPECT_EQ(dirs, QStringList{"/srv/jobs"});
}

TEST_F(EditFileListGui, RemoveMoveAndRemoveAllByKeyboard) {
  list = {"a", "b", "c"};
  prompt.Answer(mrNo);
  EXPECT_TRUE(Run(eoDelete | eoOrder, [this](TEditFileListDialog& d) {
    Key(d, Qt::Key_Down); // the second entry
    d.DownBtn->setFocus();
    Key(d, Qt::Key_Space);
    // The moved entry b stays selected, so the next press has nowhere to go and the delete removes
    // b.
    EXPECT_EQ(d.Entries(), (QStringList{"a", "c", "b"}));
    Key(d, Qt::Key_Space); // at the bottom already
    d.btnDelete->setFocus();
    Key(d, Qt::Key_Space);
    EXPECT_EQ(d.Entries(), (QStringList{"a", "c"}));
    EXPECT_EQ(d.lbxStringList->currentRow(), 1);
    d.BitBtn1->setFocus();
    Key(d, Qt::Key_Space); // declined
    // One question in total: removing the single entry asked nothing.
    EXPECT_EQ(prompt.Asked.size(), 1);
    EXPECT_EQ(d.Entries(), (QStringList{"a", "c"}));
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
  }));
  EXPECT_EQ(list, (QStringList{"a", "c"}));
}

TEST_F(EditFileListGui, CancelLeavesTheListAsItWas) {
  prompt.Answer(mrYes);
  picked = {"/home/u/tasks/new.buj"};
  EXPECT_FALSE(Run(eoAdd | eoDelete, [](TEditFileListDialog& d) {
    QTest::mouseClick(d.btnAdd, Qt::LeftButton);
    QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
    // The dialog's own entries are gone at this point, but cancelling keeps that from the caller's
    // list.
    EXPECT_EQ(d.lbxStringList->count(), 0);
    QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
  }));
  EXPECT_EQ(list, (QStringList{"daily.buj", "weekly.buj"}));
}

TEST(EditFileList, EntriesAreRelativeToTheBaseFolder) {
  EXPECT_EQ(FileListEntry("/d", "/d/my file.txt"), "\"my file.txt\"");
  EXPECT_EQ(FileListEntry("/d", "/d/sub/x.buj"), "sub/x.buj");
  // A path outside the base stays absolute and does not become ../e/x.buj. With an empty base the
  // path is kept whole, but a comma still brings quotes.
  EXPECT_EQ(FileListEntry("/d", "/e/x.buj"), "/e/x.buj");
  EXPECT_EQ(FileListEntry("", "/e/a,b"), "\"/e/a,b\"");
}

} // namespace
} // namespace sv
