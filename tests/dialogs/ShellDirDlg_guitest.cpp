/*
 * Tests the folder chooser against real folders in a temporary directory, with desktop, documents
 * and network places pointed into it so that the user's own folders play no part. Handlers are
 * armed before the blocking Execute and act on the open dialog through its tree, path box, buttons
 * and shortcuts. The tree reads folders in the background and follows typed text with a delay, so
 * many checks wait with a time limit. On OK the chosen folder comes back with a trailing slash and
 * enters the history without one. Further tests cover the stored settings, creating and deleting
 * folders, and the dialog shared by ChooseDirectory.
 */
#include "dialogs/ShellDirDlg.h"

#include "dialogs/InputString.h"
#include "dialogs/KtButtons.h"
#include "dialogs/SelectDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "foundation/MemIniFile.h"
#include "foundation/NumberUtils.h"
#include "tests/dialogs/ModalDriver.h"
#include "tests/dialogs/ShellDirDriver.h"
#include "tests/support/SuiteFormats.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTreeView>
#include <QUrl>

#include <unistd.h>

#include <memory>
#include <ostream>

// Paths in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << text.toStdString();
}

namespace sv {
namespace {

using test::Key;
using test::TypeText;
using test::WhenModal;
using test::WhenOpen;

// Makes the parent folders too, so callers can name a deep path directly. The contents are short
// but not empty, which lets a later read tell whether a file has survived.
void Touch(const QString& path, const QByteArray& data = "data") {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(data);
}

// A temporary tree and the places of the chooser inside it.
class ShellDirGui : public ::testing::Test {
 protected:
  // Root holds alpha, with the sub folder one, and beta. The desk, docs and net folders are its
  // siblings, so a test can tell whether the tree went through a place or through the file system.
  // The network mount is an ordinary folder that is merely listed as one.
  void SetUp() override {
    ASSERT_TRUE(Tmp.isValid());
    Root = Tmp.filePath("root");
    QDir().mkpath(Root + "/alpha/one");
    QDir().mkpath(Root + "/beta");
    QDir().mkpath(Tmp.filePath("desk/on-desk"));
    QDir().mkpath(Tmp.filePath("docs/letters"));
    QDir().mkpath(Tmp.filePath("net/share/x"));
    Places.DesktopFolder = Tmp.filePath("desk");
    Places.DocumentsFolder = Tmp.filePath("docs");
    Places.NetworkMounts = {Tmp.filePath("net/share")};
  }

  // The model fills in the children of a node after it is opened. Pressing Down before they are
  // there would miss the sub folder, so tests wait up to 5 seconds for the first row.
  static bool WaitForChildren(TShellDirDialog& d) {
    return QTest::qWaitFor(
        [&] { return d.ShellTreeView->model()->rowCount(d.ShellTreeView->currentIndex()) > 0; }, 5000);
  }

  // Removes the whole tree when the fixture is destroyed, so anything a test makes unwritable must
  // be made writable again before then.
  QTemporaryDir Tmp;
  QString Root;
  TShellPlaces Places;
};

// An empty folder falls back to the home folder, and without that to the desktop with no path. A
// missing or relative folder leads to the documents. A trailing slash is dropped, and a folder
// below a network mount opens under the network root.
TEST(ShellDirOpen, WhereTheTreeOpens) {
  QTemporaryDir tmp;
  TShellPlaces places;
  places.DocumentsFolder = tmp.filePath("docs");
  places.NetworkMounts = {tmp.filePath("net")};
  QDir().mkpath(tmp.filePath("docs"));
  QDir().mkpath(tmp.filePath("net/share"));
  QDir().mkpath(tmp.filePath("local"));
  struct Case {
    QString dir, home;
    TShellRoot root;
    QString path;
  };
  const Case cases[] = {
      {{}, {}, rfDesktop, {}},
      {{}, tmp.filePath("local"), rfMyComputer, tmp.filePath("local")},
      {tmp.filePath("local/"), tmp.filePath("docs"), rfMyComputer, tmp.filePath("local")},
      {tmp.filePath("missing"), {}, rfMyComputer, tmp.filePath("docs")},
      {tmp.filePath("net/share"), {}, rfNetwork, tmp.filePath("net/share")},
      {QStringLiteral("relative/path"), {}, rfMyComputer, tmp.filePath("docs")},
  };
  for (const Case& c : cases) {
    const TOpenTarget target = OpenDirectoryTarget(c.dir, c.home, places);
    EXPECT_EQ(target.Root, c.root) << c.dir.toStdString();
    EXPECT_EQ(target.Path, c.path) << c.dir.toStdString();
  }
  // Without a documents folder the last resort is the current directory of the process.
  places.DocumentsFolder.clear();
  EXPECT_EQ(OpenDirectoryTarget(tmp.filePath("missing"), {}, places).Path, QDir::currentPath());
}

TEST(ShellDirOpen, VolumeHintAgreesWithDf) {
  QTemporaryDir tmp;
  EXPECT_TRUE(VolumeHint(tmp.filePath("missing")).isEmpty());
  if (!test::HaveProgram("df")) GTEST_SKIP() << "df is missing";
  // Other programs write to the same volume meanwhile: the free space may move between two readings.
  QString hint;
  QString expected;
  // The loop ends as soon as hint and df agree and gives up after three rounds; the comparison
  // after it then reports the last pair.
  for (int attempt = 0; attempt < 3 && (hint.isEmpty() || hint != expected); ++attempt) {
    const test::CommandResult df = test::RunCommand("df", {"-B1", "--output=avail,size", tmp.path()});
    ASSERT_EQ(df.exitCode, 0) << df.err.toStdString();
    const QStringList numbers = QString::fromUtf8(df.out).split('\n').value(1).simplified().split(' ');
    ASSERT_EQ(numbers.size(), 2) << df.out.toStdString();
    hint = VolumeHint(tmp.path());
    expected = FormatSize(false, false, {}, numbers[0].toLongLong()) + " free of " +
               FormatSize(false, false, {}, numbers[1].toLongLong());
  }
  EXPECT_EQ(hint, expected);
}

TEST_F(ShellDirGui, ArrowKeysAndEnterChooseAFolderWithATrailingDelimiter) {
  TShellDirDialog dialog(nullptr, Places);
  // This variable goes in as the folder to open and comes out as the chosen one.
  QString dir = Root + "/alpha";
  WhenOpen<TShellDirDialog>([&](TShellDirDialog& d) {
    EXPECT_EQ(d.Root(), rfMyComputer);
    EXPECT_TRUE(d.spbComputer->Down());
    EXPECT_EQ(d.CurrentPath(), Root + "/alpha");
    EXPECT_EQ(d.cbxSelectedDir->currentText(), Root + "/alpha");
    EXPECT_TRUE(d.laVolHint->text().contains(" free of "));
    EXPECT_TRUE(d.btbOK->isEnabled());
    EXPECT_EQ(d.focusWidget(), d.ShellTreeView);
    ASSERT_TRUE(WaitForChildren(d));
    Key(d, Qt::Key_Down); // into the opened folder: its first sub folder
    EXPECT_EQ(d.CurrentPath(), Root + "/alpha/one");
    EXPECT_EQ(d.cbxSelectedDir->currentText(), Root + "/alpha/one");
    Key(d, Qt::Key_Return);
  });
  ASSERT_TRUE(dialog.Execute(QStringLiteral("Backup folder"), false, true, true, {}, dir));
  // The caller gets the trailing slash, but the history stores the path without it.
  EXPECT_EQ(dir, Root + "/alpha/one/");
  EXPECT_EQ(dialog.DirList().Strings(), QStringList{Root + "/alpha/one"});
}

TEST_F(ShellDirGui, MouseClickOnAFolderAndOnOk) {
  TShellDirDialog dialog(nullptr, Places);
  QString dir = Root;
  WhenOpen<TShellDirDialog>([&](TShellDirDialog& d) {
    // Execute gets an empty caption below, and the dialog then uses its own.
    EXPECT_EQ(d.windowTitle(), "Select directory");
    ASSERT_TRUE(WaitForChildren(d));
    QTreeView& tree = *d.ShellTreeView;
    // The tree sorts while it loads: the node is looked up by name each time.
    auto beta = [&] {
      // The search covers the children of the current node, which is Root here. After the click
      // the current node is beta itself, so the lookup is of use only before it.
      for (int row = 0; row < tree.model()->rowCount(tree.currentIndex()); ++row) {
        const QModelIndex child = tree.model()->index(row, 0, tree.currentIndex());
        if (child.data().toString() == "beta") return child;
      }
      return QModelIndex();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return beta().isValid(); }, 3000));
    tree.scrollTo(beta()); // as the user scrolls to it
    // The scrolled position is checked before clicking, because a click at a point outside the
    // viewport would miss the row.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return tree.viewport()->rect().contains(tree.visualRect(beta())); }, 3000));
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(beta()).center());
    EXPECT_EQ(d.cbxSelectedDir->currentText(), Root + "/beta");
    QTest::mouseClick(d.btbOK, Qt::LeftButton);
  });
  ASSERT_TRUE(dialog.Execute({}, false, false, true, {}, dir));
  EXPECT_EQ(dir, Root + "/beta/");
}

TEST_F(ShellDirGui, ATypedPathMovesTheTreeAndOnlyAnExistingFolderCanBeChosen) {
  TShellDirDialog dialog(nullptr, Places);
  QString dir = Root;
  WhenOpen<TShellDirDialog>([&](TShellDirDialog& d) {
    d.cbxSelectedDir->setFocus();
    d.cbxSelectedDir->lineEdit()->selectAll();
    TypeText(d, Root + "/no-such-folder");
    // OK is switched off at once with the text, whereas the tree follows later.
    EXPECT_FALSE(d.btbOK->isEnabled());
    Key(d, Qt::Key_Return); // nothing to choose: the dialog stays
    EXPECT_TRUE(d.isVisible());
    // The tree stays on the last existing folder while the typed path leads nowhere.
    EXPECT_EQ(d.CurrentPath(), Root); // the tree waits for a folder that exists
    d.cbxSelectedDir->lineEdit()->selectAll();
    TypeText(d, Root + "/beta");
    EXPECT_TRUE(d.btbOK->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return d.CurrentPath() == Root + "/beta"; }, 3000));
    EXPECT_EQ(d.cbxSelectedDir->currentText(), Root + "/beta"); // the typed text stays as typed
    Key(d, Qt::Key_Return);
  });
  ASSERT_TRUE(dialog.Execute({}, false, false, true, {}, dir));
  EXPECT_EQ(dir, Root + "/beta/");

  // Escape leaves the caller's folder alone.
  dir = Root + "/alpha";
  // Even a valid typed folder is given up with Escape, and the variable must keep its former value
  // without a trailing slash.
  WhenOpen<TShellDirDialog>([&](TShellDirDialog& d) {
    d.cbxSelectedDir->setFocus();
    d.cbxSelectedDir->lineEdit()->selectAll();
    TypeText(d, Root + "/beta");
    Key(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(dialog.Execute({}, false, false, true, {}, dir));
  EXPECT_EQ(dir, Root + "/alpha");
}

// A typed text that names no folder to choose keeps OK off and says why, in the place of the free space.
TEST_F(ShellDirGui, WhyOkIsOffForATypedText) {
  Touch(Root + "/alpha/plain-file");
  // The reason names the part of the path that is at fault: for "plain-file/sub" that is the file
  // "plain-file" and not the whole typed path. A text of blanks counts as empty.
  const struct {
    QString typed;
    QString reason;
  } cases[] = {
      {Root + "/alpha/new", "This folder does not exist yet."},
      {Root + "/alpha/plain-file/sub", "\"" + Root + "/alpha/plain-file\" is a file, not a folder."},
      {Root + "/alpha/plain-file", "\"" + Root + "/alpha/plain-file\" is a file, not a folder."},
      {"alpha/one", "Type the whole path, beginning with \"/\"."},
      {"  ", "Choose a folder in the tree or type its path."},
  };
  TShellDirDialog dialog(nullptr, Places);
  QString dir = Root;
  WhenOpen<TShellDirDialog>([&](TShellDirDialog& d) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.typed.toStdString());
      d.cbxSelectedDir->setFocus();
      d.cbxSelectedDir->lineEdit()->selectAll();
      TypeText(d, c.typed);
      EXPECT_FALSE(d.btbOK->isEnabled());
      // The state of OK was checked without waiting, but the reason appears after a short delay,
      // so it gets up to 3 seconds.
      EXPECT_TRUE(QTest::qWaitFor([&] { return d.laVolHint->text() == c.reason; }, 3000))
          << d.laVolHint->text().toStdString();
      EXPECT_FALSE(d.btbCreate->isVisible()); // this caller allows no new folder
    }
    d.cbxSelectedDir->lineEdit()->selectAll();
    TypeText(d, Root + "/beta");
    EXPECT_TRUE(d.btbOK->isEnabled());
    // Once a real folder is typed, the label goes back from the reason to the free space.
    EXPECT_TRUE(QTest::qWaitFor([&] { return d.laVolHint->text().contains(" free of "); }, 3000));
    Key(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(dialog.Execute({}, false, false, true, {}, dir));
}

// Where the caller allows a new folder, a typed one that does not exist is offered to be made; made, it is
// selected and can be chosen at once.
TEST_F(ShellDirGui, ATypedFolderThatDoesNotExistCanBeMadeWhereTheCallerAllowsIt) {
  TShellDirDialog dialog(nullptr, Places);
  dialog.SetAllowNew(true);
  QString dir = Root;
  // Two levels are missing, "new" and "deeper", and one press of the button has to make both.
  const QString fresh = Root + "/alpha/new/deeper";
  WhenOpen<TShellDirDialog>([&](TShellDirDialog& d) {
    d.cbxSelectedDir->setFocus();
    d.cbxSelectedDir->lineEdit()->selectAll();
    TypeText(d, fresh);
    EXPECT_TRUE(QTest::qWaitFor([&] { return d.btbCreate->isVisible(); }, 3000));
    EXPECT_EQ(d.laVolHint->text(), "This folder does not exist yet.");
    EXPECT_FALSE(d.btbOK->isEnabled());
    // By keyboard: Tab leads from the path to the offer, Space takes it.
    d.cbxSelectedDir->setFocus(); // the tree took the focus once the dialog had opened
    Key(d, Qt::Key_Tab);
    ASSERT_EQ(d.focusWidget(), d.btbCreate);
    Key(d, Qt::Key_Space);
    EXPECT_TRUE(QFileInfo(fresh).isDir());
    EXPECT_TRUE(d.btbOK->isEnabled());
    EXPECT_FALSE(d.btbCreate->isVisible());
    EXPECT_TRUE(d.laVolHint->text().contains(" free of "));
    // The tree has to load the new folders before it can select the inner one, while the path and
    // OK are right at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return d.CurrentPath() == fresh; }, 3000));
    Key(d, Qt::Key_Return);
  });
  ASSERT_TRUE(dialog.Execute({}, false, false, true, {}, dir));
  EXPECT_EQ(dir, fresh + "/");
}

TEST_F(ShellDirGui, RootButtonsAndUp) {
  TShellDirDialog dialog(nullptr, Places);
  // Left empty, and Execute gets no default folder either, which is what opens the desktop with
  // nothing selected.
  QString dir;
  WhenOpen<TShellDirDialog>([&](TShellDirDialog& d) {
    // No folder and no default: the desktop with nothing selected, and nothing to choose.
    EXPECT_EQ(d.Root(), rfDesktop);
    EXPECT_TRUE(d.spbDesktop->Down());
    EXPECT_TRUE(d.CurrentPath().isEmpty());
    EXPECT_FALSE(d.btbOK->isEnabled());
    EXPECT_FALSE(d.spbHome->isVisible());
    EXPECT_EQ(d.ShellTreeView->model()->data(d.ShellTreeView->rootIndex(), QFileSystemModel::FilePathRole),
              Places.DesktopFolder);

    QTest::mouseClick(d.spbMyFiles, Qt::LeftButton);
    EXPECT_EQ(d.Root(), rfPersonal);
    EXPECT_TRUE(d.spbMyFiles->Down());
    EXPECT_FALSE(d.spbDesktop->Down());
    // The documents folder is read in the background; its first row is needed for the selection
    // below.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return d.ShellTreeView->model()->rowCount(d.ShellTreeView->rootIndex()) > 0; }, 5000));
    d.ShellTreeView->setCurrentIndex(d.ShellTreeView->model()->index(0, 0, d.ShellTreeView->rootIndex()));
    EXPECT_EQ(d.CurrentPath(), Places.DocumentsFolder + "/letters");
    // Up from the documents goes on in the whole file system.
    QTest::keyClick(&d, Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(d.Root(), rfMyComputer);
    EXPECT_TRUE(d.spbComputer->Down());
    EXPECT_EQ(d.CurrentPath(), Places.DocumentsFolder);
    QTest::keyClick(&d, Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(d.CurrentPath(), Tmp.path());

    // The network root shows only what leads to a network mount.
    QTest::keyClick(&d, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(d.Root(), rfNetwork);
    EXPECT_TRUE(d.spbNetwork->Down());
    d.cbxSelectedDir->setFocus();
    d.cbxSelectedDir->lineEdit()->selectAll();
    // A path outside the network mounts cannot be shown under the network root, so typing it
    // changes the root. Typing a path below a mount changes it back.
    TypeText(d, Root);
    EXPECT_TRUE(QTest::qWaitFor([&] { return d.CurrentPath() == Root; }, 3000));
    EXPECT_EQ(d.Root(), rfMyComputer); // not on the network: the tree goes back to the file system
    d.cbxSelectedDir->lineEdit()->selectAll();
    TypeText(d, Places.NetworkMounts.first() + "/x");
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return d.CurrentPath() == Places.NetworkMounts.first() + "/x"; }, 3000));
    EXPECT_EQ(d.Root(), rfNetwork);
    // From the current folder net/share/x three steps up lead over share and net to the temporary
    // directory.
    const QModelIndex tmpNode = d.ShellTreeView->currentIndex().parent().parent().parent();
    ASSERT_TRUE(tmpNode.isValid());
    EXPECT_EQ(d.ShellTreeView->model()->rowCount(tmpNode), 1); // net only, no root, desk or docs

    Key(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(dialog.Execute({}, false, false, true, {}, dir));
}

TEST_F(ShellDirGui, HomeGoesToTheDefaultFolderOrReportsItMissing) {
  TShellDirDialog dialog(nullptr, Places);
  QString dir = Root + "/beta";
  WhenOpen<TShellDirDialog>([&](TShellDirDialog& d) {
    EXPECT_TRUE(d.spbHome->isVisible());
    EXPECT_EQ(d.spbHome->toolTip(), "Default: " + Root + "/alpha");
    // The home button moves the selection and the path box, but the Escape after it still leaves
    // the caller's folder at beta.
    QTest::mouseClick(d.spbHome, Qt::LeftButton);
    EXPECT_EQ(d.CurrentPath(), Root + "/alpha");
    EXPECT_EQ(d.cbxSelectedDir->currentText(), Root + "/alpha");
    Key(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(dialog.Execute({}, false, false, true, Root + "/alpha", dir));

  // A default folder that went away is reported and leaves the history.
  dialog.AddDirHistory(Root + "/gone");
  dialog.AddDirHistory(Root + "/beta");
  WhenOpen<TShellDirDialog>([&](TShellDirDialog& d) {
    QString message;
    // Armed before the shortcut, because the key press does not return until the message has been
    // closed.
    WhenModal<TShowMsgDialog>([&](TShowMsgDialog& m) {
      message = m.stInfo->text();
      Key(m, Qt::Key_Escape);
    });
    QTest::keyClick(&d, Qt::Key_H, Qt::ControlModifier);
    EXPECT_TRUE(message.contains("Directory not found:")) << message.toStdString();
    EXPECT_TRUE(message.contains(Root + "/gone"));
    EXPECT_EQ(d.DirList().Strings(), QStringList{Root + "/beta"});
    Key(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(dialog.Execute({}, false, false, true, Root + "/gone", dir));
}

TEST_F(ShellDirGui, HistoryKeepsFifteenNewestFirstAndTheComboOffersThem) {
  TShellDirDialog dialog(nullptr, Places);
  // Sixteen entries are one more than the history holds, so f0 drops out and f15 is at the front.
  for (int i = 0; i < 16; ++i)
    dialog.AddDirHistory(QStringLiteral("/data/f%1").arg(i));
  ASSERT_EQ(dialog.DirList().Count(), 15);
  EXPECT_EQ(dialog.DirList()[0], "/data/f15");
  EXPECT_EQ(dialog.DirList()[14], "/data/f1"); // f0, the oldest, went
  // The same path in other letter case counts as a duplicate: it moves to the front in its new
  // spelling and the number stays at 15. Finding it ignores case as well.
  dialog.AddDirHistory(QStringLiteral("/DATA/F7"));
  EXPECT_EQ(dialog.DirList().Count(), 15);
  EXPECT_EQ(dialog.DirList()[0], "/DATA/F7");
  EXPECT_EQ(dialog.DirList().IndexOf("/data/f7"), 0);

  // Choosing an entry of the drop-down list opens it in the tree.
  dialog.AddDirHistory(Root + "/beta");
  QString dir = Root;
  WhenOpen<TShellDirDialog>([&](TShellDirDialog& d) {
    EXPECT_EQ(d.cbxSelectedDir->count(), 15);
    EXPECT_EQ(d.cbxSelectedDir->itemText(0), Root + "/beta");
    d.cbxSelectedDir->setFocus();
    d.cbxSelectedDir->showPopup();
    QAbstractItemView* list = d.cbxSelectedDir->view();
    ASSERT_TRUE(list->isVisible());
    // The popup has a view of its own, so the entry is located and clicked there and not in the
    // combo box.
    const QRect first = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(d.CurrentPath(), Root + "/beta");
    QTest::mouseClick(d.btbOK, Qt::LeftButton);
  });
  ASSERT_TRUE(dialog.Execute({}, false, false, true, {}, dir));
  EXPECT_EQ(dir, Root + "/beta/");
}

TEST_F(ShellDirGui, SettingsAreWrittenAtCloseAndReadByTheNextDialog) {
  const QString ini = Tmp.filePath("settings.ini");
  {
    TMemIniFile file(ini); // a new file: UTF-16LE
    // An entry of another section, which the dialog must leave alone when it writes its own
    // settings.
    file.WriteString("Other", "Keep", "1");
    file.WriteString("Directories", "History0", "/old");
    file.UpdateFile();
  }
  QList<int> widths;
  {
    TShellDirDialog dialog(nullptr, Places);
    dialog.LoadFromIni(ini, "Directories");
    EXPECT_EQ(dialog.DirList().Strings(), QStringList{"/old"});
    EXPECT_FALSE(dialog.cbxFiles->isChecked());
    QString dir = Root + "/alpha";
    WhenOpen<TShellDirDialog>([&](TShellDirDialog& d) {
      EXPECT_FALSE(d.PanelRight->isVisible());
      QTest::mouseClick(d.cbxFiles, Qt::LeftButton); // "Show files"
      EXPECT_TRUE(d.PanelRight->isVisible());
      // The splitter may adjust the wanted sizes to fit, so the widths it really took are read
      // back and used as the expected values.
      d.Splitter->setSizes({333, 222});
      widths = d.Splitter->sizes();
      d.move(120, 130);
      Key(d, Qt::Key_Return);
    });
    ASSERT_TRUE(dialog.Execute({}, false, true, true, {}, dir));
  }
  // A separate program reads the file, so an error shared by the ini class's reading and writing
  // would not go unnoticed. Setting optionxform to str keeps the case of the keys, and
  // interpolation is off so that a percent sign is taken literally.
  const test::CommandResult read = test::RunCommand(
      "python3",
      {"-c",
       "import configparser,sys\n"
       "c=configparser.ConfigParser(interpolation=None)\n"
       "c.optionxform=str\n"
       "c.read(sys.argv[1],encoding='utf-16')\n"
       "d=c['Directories']\n"
       "print(c['Other']['Keep'],d['History0'],d['History1'],d['Fileview'],d['DirWidth'],d['FileWidth'],"
       "d['Top'],d['Left'])",
       ini});
  // Accepting put alpha in front, so "/old" moved from History0 to History1. Top comes before Left
  // in the output, hence 130 before 120 for the position (120, 130).
  EXPECT_EQ(QString::fromUtf8(read.out).trimmed(), QStringLiteral("1 %1 /old 1 %2 %3 130 120")
                                                       .arg(Root + "/alpha")
                                                       .arg(widths.value(0))
                                                       .arg(widths.value(1)))
      << read.out.toStdString() << read.err.toStdString();

  TShellDirDialog again(nullptr, Places);
  again.LoadFromIni(ini, "Directories");
  EXPECT_EQ(again.DirList().Strings(), (QStringList{Root + "/alpha", "/old"}));
  EXPECT_TRUE(again.cbxFiles->isChecked());
  // The position is already restored by loading the settings, before the dialog is shown.
  EXPECT_EQ(again.pos(), QPoint(120, 130));
  QString dir = Root;
  WhenOpen<TShellDirDialog>([&](TShellDirDialog& d) {
    EXPECT_TRUE(d.PanelRight->isVisible());
    EXPECT_EQ(d.Splitter->sizes().value(1), widths.value(1));
    // Escape is enough here, since this dialog is there to show what it has read.
    Key(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(again.Execute({}, false, true, true, {}, dir));
}

TEST_F(ShellDirGui, TheFileListShowsTheFilesOfTheChosenFolder) {
  Touch(Root + "/alpha/a.txt");
  Touch(Root + "/alpha/.hidden");
  // A file of 1999 and the suite's German formats: the date as every other date of the programs gives it.
  test::SetModifiedTime(Root + "/alpha/a.txt", QDateTime(QDate(1999, 12, 31), QTime(23, 58)));
  // The German formats hold while this object lives, so it must outlast the dialog's showing
  // below.
  const test::TSuiteFormatsFor german(QLocale("de_DE"));
  TShellDirDialog dialog(nullptr, Places);
  dialog.cbxFiles->setChecked(true);
  QString dir = Root + "/alpha";
  WhenOpen<TShellDirDialog>([&](TShellDirDialog& d) {
    QTreeView& list = *d.ShellListView;
    // Exactly one row is awaited although the folder holds two files and the sub folder one:
    // neither hidden files nor folders belong in this list.
    EXPECT_TRUE(QTest::qWaitFor([&] { return list.model()->rowCount(list.rootIndex()) == 1; }, 5000));
    EXPECT_EQ(list.model()->index(0, 0, list.rootIndex()).data().toString(), "a.txt");
    // Column 3 of a QFileSystemModel is the date of the last change.
    EXPECT_EQ(list.model()->index(0, 3, list.rootIndex()).data().toString(), "31.12.1999 23:58");
    Key(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(dialog.Execute({}, false, true, true, {}, dir));
  // Without FileView the box is not offered and the list stays hidden, whatever was ticked.
  WhenOpen<TShellDirDialog>([&](TShellDirDialog& d) {
    EXPECT_FALSE(d.cbxFiles->isVisible());
    EXPECT_FALSE(d.PanelRight->isVisible());
    Key(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(dialog.Execute({}, false, false, true, {}, dir));
}

TEST_F(ShellDirGui, NewFolderIsMadeInTheSelectedOneAndSelected) {
  TShellDirDialog dialog(nullptr, Places);
  QString dir = Root + "/alpha";
  WhenOpen<TShellDirDialog>([&](TShellDirDialog& d) {
    // The input opens inside the shortcut's handling, so its handler has to wait ready before the
    // key is pressed. The title tells the user which folder the new one goes into.
    WhenModal<TInputStringDialog>([&](TInputStringDialog& input) {
      EXPECT_EQ(input.windowTitle(), Root + "/alpha");
      EXPECT_EQ(input.Descriptor->text(), "New subdirectory:");
      TypeText(input, QStringLiteral("Neuer Ordner ä"));
      Key(input, Qt::Key_Return);
    });
    QTest::keyClick(&d, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(d.CurrentPath(), Root + "/alpha/Neuer Ordner ä");
    // Cancel makes nothing.
    WhenModal<TInputStringDialog>([&](TInputStringDialog& input) {
      TypeText(input, QStringLiteral("never"));
      Key(input, Qt::Key_Escape);
    });
    QTest::mouseClick(d.spbNew, Qt::LeftButton);
    // The folder just made is the selected one, so a second new folder would have appeared inside
    // it.
    EXPECT_FALSE(QFileInfo::exists(Root + "/alpha/Neuer Ordner ä/never"));
    // The tree reads the folder in the background; the new one stays chosen.
    EXPECT_TRUE(QTest::qWaitFor([&] { return d.CurrentPath() == Root + "/alpha/Neuer Ordner ä"; }, 3000));
    Key(d, Qt::Key_Return);
  });
  ASSERT_TRUE(dialog.Execute({}, false, false, true, {}, dir));
  EXPECT_TRUE(QFileInfo(Root + "/alpha/Neuer Ordner ä").isDir());
  EXPECT_EQ(dir, Root + "/alpha/Neuer Ordner ä/");
}

TEST_F(ShellDirGui, NewFolderThatCannotBeMadeIsReported) {
  Touch(Root + "/alpha/plain-file");
  TShellDirDialog dialog(nullptr, Places);
  QString dir = Root + "/alpha";
  WhenOpen<TShellDirDialog>([&](TShellDirDialog& d) {
    QString message;
    WhenModal<TInputStringDialog>([&](TInputStringDialog& input) {
      // Armed while the input is already open and before Return, since the error message follows
      // from accepting the input.
      WhenModal<TShowMsgDialog>([&](TShowMsgDialog& m) {
        message = m.stInfo->text();
        Key(m, Qt::Key_Escape);
      });
      // The name leads through a plain file, so creating the folder fails for every user, even for
      // root.
      TypeText(input, QStringLiteral("plain-file/sub"));
      Key(input, Qt::Key_Return);
    });
    QTest::mouseClick(d.spbNew, Qt::LeftButton);
    EXPECT_TRUE(message.contains("Could not create directory:")) << message.toStdString();
    EXPECT_TRUE(message.contains(Root + "/alpha/plain-file/sub"));
    // After the failure the selection stays on the parent folder.
    EXPECT_EQ(d.CurrentPath(), Root + "/alpha");
    Key(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(dialog.Execute({}, false, false, true, {}, dir));
}

// Opens the tree's popup menu on the selected folder by a right click and picks "Delete folder"; the
// question is answered with the button of that caption and the message that follows is returned.
QString DeleteByMenu(TShellDirDialog& d, const QString& answer) {
  QString message;
  // The handlers are nested in the order the windows appear: the question first, then the message
  // that follows the clicked answer. Arming the inner one before the click matters, because the
  // click leads on to the message.
  WhenModal<TSelectDialog>([&](TSelectDialog& s) {
    EXPECT_EQ(s.windowTitle(), "Delete directory");
    EXPECT_EQ(s.stCaption->text(), "Delete \"" + d.CurrentPath() + "\"");
    WhenModal<TShowMsgDialog>([&](TShowMsgDialog& m) {
      message = m.stInfo->text();
      Key(m, Qt::Key_Escape);
    });
    // The mnemonic sign is taken out of each caption, so callers can pass the plain words.
    for (QPushButton* b : s.Buttons)
      if (b->text().remove('&') == answer) QTest::mouseClick(b, Qt::LeftButton);
  });
  QTreeView& tree = *d.ShellTreeView;
  const QPoint at = tree.visualRect(tree.currentIndex()).center();
  // Simulated clicks of the right button do not produce a context menu event by themselves, so the
  // event is built and sent directly, with its position on the selected row.
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, tree.viewport()->mapToGlobal(at));
  QApplication::sendEvent(tree.viewport(), &menuEvent);
  EXPECT_TRUE(d.PopupMenu->isVisible());
  EXPECT_TRUE(d.itmDelete->isEnabled());
  // This click runs the whole chain of question, deletion and message before it returns, so the
  // message text is complete when it is handed back.
  QTest::mouseClick(d.PopupMenu, Qt::LeftButton, {}, d.PopupMenu->actionGeometry(d.itmDelete).center());
  return message;
}

TEST_F(ShellDirGui, DefinitelyDeletesTheTreeButNothingALinkInItLeadsTo) {
  const QString outside = Tmp.filePath("outside");
  Touch(outside + "/keep.txt", "outside data");
  Touch(outside + "/inner/keep2.txt", "more");
  const QString victim = Root + "/alpha/one";
  Touch(victim + "/own.txt");
  Touch(victim + "/sub/own2.txt");
  // One link leads to a folder and one to a file. The links must go with the tree, but what they
  // point to must stay.
  ASSERT_TRUE(QFile::link(outside, victim + "/sub/to-outside"));
  ASSERT_TRUE(QFile::link(outside + "/keep.txt", victim + "/keep-link"));
  TShellDirDialog dialog(nullptr, Places);
  QString dir = victim;
  WhenOpen<TShellDirDialog>([&](TShellDirDialog& d) {
    const QString message = DeleteByMenu(d, "Definitely");
    // The two directories are "one" and "sub". The four files are own.txt, own2.txt and both
    // links, as a link to a folder is counted as a file and not entered.
    EXPECT_EQ(message, "2 directories with 4 files deleted!");
    EXPECT_EQ(d.CurrentPath(), Root + "/alpha"); // the tree went up first
    Key(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(dialog.Execute({}, false, false, true, {}, dir));
  EXPECT_FALSE(QFileInfo::exists(victim));
  EXPECT_TRUE(QFileInfo(Root + "/alpha").isDir());
  EXPECT_EQ(test::ReadFileBytes(outside + "/keep.txt"), "outside data");
  EXPECT_EQ(test::ReadFileBytes(outside + "/inner/keep2.txt"), "more");
  // The two entries are keep.txt and the folder inner, so nothing was added to or taken from the
  // outside folder.
  EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 2);
}

TEST_F(ShellDirGui, DefinitelyReportsAFolderThatCouldNotGo) {
  if (::geteuid() == 0) GTEST_SKIP() << "root deletes anything";
  const QString victim = Root + "/beta";
  Touch(victim + "/locked/x.txt");
  // Without the write permission the folder can still be listed, but the file in it cannot be
  // removed. That makes the deletion of beta fail on the way.
  QFile::setPermissions(victim + "/locked", QFile::ReadOwner | QFile::ExeOwner);
  TShellDirDialog dialog(nullptr, Places);
  QString dir = victim;
  WhenOpen<TShellDirDialog>([&](TShellDirDialog& d) {
    const QString message = DeleteByMenu(d, "Definitely");
    EXPECT_TRUE(message.contains("Error deleting directory:")) << message.toStdString();
    EXPECT_TRUE(message.contains(victim));
    Key(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(dialog.Execute({}, false, false, true, {}, dir));
  // The permission is given back so that the temporary directory can be cleaned up afterwards.
  QFile::setPermissions(victim + "/locked", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_TRUE(QFileInfo::exists(victim + "/locked/x.txt"));
}

TEST_F(ShellDirGui, ToTheTrashMovesTheFolderIntoTheTrash) {
  const QString data = Tmp.filePath("xdg-data");
  QDir().mkpath(data);
  // Redirecting the data folder keeps the test out of the user's real trash. The old value is kept
  // for putting it back.
  const QByteArray oldData = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", data.toUtf8());
  const QString victim = Root + "/beta";
  Touch(victim + "/letter.txt", "dear");
  TShellDirDialog dialog(nullptr, Places);
  QString dir = victim;
  QString message;
  WhenOpen<TShellDirDialog>([&](TShellDirDialog& d) {
    message = DeleteByMenu(d, "To the trash");
    Key(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(dialog.Execute({}, false, false, true, {}, dir));
  // A null value means the variable was not set at all, so it is removed again instead of being
  // set to an empty text.
  if (oldData.isNull())
    qunsetenv("XDG_DATA_HOME");
  else
    qputenv("XDG_DATA_HOME", oldData);
  EXPECT_EQ(message, victim + " moved to the trash!");
  EXPECT_FALSE(QFileInfo::exists(victim));
  // The trash keeps the folder itself under files and a note of where it came from under info,
  // with the same name plus ".trashinfo".
  EXPECT_EQ(test::ReadFileBytes(data + "/Trash/files/beta/letter.txt"), "dear");
  const QByteArray info = test::ReadFileBytes(data + "/Trash/info/beta.trashinfo");
  // The original path is stored percent-encoded, but its slashes stay as they are.
  EXPECT_TRUE(info.contains("Path=" + QUrl::toPercentEncoding(victim, "/"))) << info.toStdString();
}

// A chooser kept between calls reads and watches folders only while it is open: closed, it holds no model of
// the file system, and open again it shows what changed meanwhile.
TEST_F(ShellDirGui, AClosedChooserWatchesNothingAndSeesChangesWhenOpenedAgain) {
  TShellDirDialog dialog(nullptr, Places);
  dialog.cbxFiles->setChecked(true);
  QString dir = Root;
  QStringList first, again;
  WhenOpen<TShellDirDialog>([&](TShellDirDialog& d) {
    first = test::ChooserSubfolders(d);
    Key(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(dialog.Execute({}, false, true, true, {}, dir));
  // The models are looked for among the dialog's children; finding none shows that no folder is
  // watched while the dialog object lives on.
  EXPECT_TRUE(dialog.findChildren<QFileSystemModel*>().isEmpty());
  EXPECT_EQ(first, (QStringList{"alpha", "beta"}));

  // The folder is made while the chooser is closed, so it can appear below only if the tree is
  // read afresh.
  ASSERT_TRUE(QDir().mkpath(Root + "/gamma"));
  WhenOpen<TShellDirDialog>([&](TShellDirDialog& d) {
    again = test::ChooserSubfolders(d);
    EXPECT_EQ(d.CurrentPath(), Root);
    Key(d, Qt::Key_Return);
  });
  ASSERT_TRUE(dialog.Execute({}, false, true, true, {}, dir));
  EXPECT_EQ(dir, Root + "/");
  EXPECT_EQ(again, (QStringList{"alpha", "beta", "gamma"}));
  EXPECT_TRUE(dialog.findChildren<QFileSystemModel*>().isEmpty());
}

TEST_F(ShellDirGui, ChooseDirectoryKeepsOneDialogWithTheProgramsSettings) {
  const QString ini = Tmp.filePath("program.ini");
  // This setting applies to the shared dialog of ChooseDirectory and therefore has to be in place
  // before the first call.
  SetShellDirIni(ini, "Directories");
  QString dir = Root + "/beta";
  WhenOpen<TShellDirDialog>([&](TShellDirDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Target");
    Key(d, Qt::Key_Return);
  });
  ASSERT_TRUE(ChooseDirectory("Target", true, true, {}, dir));
  EXPECT_EQ(dir, Root + "/beta/");
  // The file is read while the shared dialog still exists, so the settings must have been written
  // at closing and not at destruction.
  const TMemIniFile file(ini);
  EXPECT_EQ(file.ReadString("Directories", "History0", {}), Root + "/beta");
  // A QPointer turns null when its widget is destroyed. The comparison below therefore cannot be
  // fooled by a new dialog that happens to get the old address.
  QPointer<QWidget> first;
  WhenOpen<TShellDirDialog>([&](TShellDirDialog& d) {
    first = &d;
    EXPECT_EQ(d.cbxSelectedDir->itemText(0), Root + "/beta");
    Key(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(ChooseDirectory("Target", true, true, {}, dir));
  WhenOpen<TShellDirDialog>([&](TShellDirDialog& d) {
    EXPECT_EQ(&d, first.data());
    Key(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(ChooseDirectory("Again", true, true, {}, dir));
  // The setting outlives this test, while its ini file goes with the temporary directory, so it is
  // cleared for the tests that follow.
  SetShellDirIni({}, {});
}

} // namespace
} // namespace sv
