/*
 * Drives the log viewer window through simulated keys, clicks and direct calls, and checks what it
 * shows, asks and writes to disk. A fixture gives each test a fresh temporary folder holding a
 * UTF-16 log, a viewer that has not yet been opened, and a scripted prompt that answers the
 * viewer's questions. Answers must be queued before the action that triggers the question, and the
 * fixture's teardown fails a test that leaves one unused. Results are read from the widgets, from
 * the bytes of the files, or through outside programs that unpack the exported archives and
 * extract the text of the printed PDF.
 */
#include "dialogs/ShowMemo.h"

#include "dialogs/KtButtons.h"
#include "dialogs/ListSelectDlg.h"
#include "dialogs/TextView.h"
#include "foundation/MemIniFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace sv {
namespace {

using test::ReadFileBytes;
using test::RunCommand;
using test::WriteFileBytes;

// A log of the main backup program as the viewer gets it: sections, an error, CR LF line ends.
QString SampleLog() {
  // The positions below are counted on in many tests. Sections start at line indexes 0 and 3, the
  // error is at 1 + 1 = 2, and "Copying" stands at 1 and 4. Six line ends give seven lines, the
  // last one empty, which is why the status reads "of 7". Adding or moving a line here changes
  // those numbers.
  return QStringLiteral("=== Backup task \"Documents\" ===\r\n"
                        "Copying /home/user/Documents/report.odt\r\n"
                        "Error: cannot read /home/user/Documents/locked.db\r\n"
                        "=== Backup task \"Mail\" ===\r\n"
                        "Copying 3 files\r\n"
                        "Gr\u00FC\u00DFe \u20AC\r\n");
}

// The text's 16-bit units are copied as they lie in memory, so the bytes agree with the
// little-endian mark only on a little-endian host. The size is doubled because size() counts
// units, not bytes. The explicit length 2 keeps the mark free of a terminating zero.
QByteArray Utf16Log(const QString& Text) {
  QByteArray data("\xFF\xFE", 2);
  data.append(reinterpret_cast<const char*>(Text.utf16()), Text.size() * 2);
  return data;
}

// Tests may change LogName or rewrite the file before calling Open(), since nothing is loaded
// until then. Viewer is declared last and so destroyed first, while the prompt it points to and
// the folder still exist.
class ShowMemoTest : public ::testing::Test {
 protected:
  // The prompt is installed before any Execute call, because opening a file can already raise a
  // question, as the missing file test shows.
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    LogName = Dir.filePath(QStringLiteral("backup.log"));
    WriteFileBytes(LogName, Utf16Log(SampleLog()));
    Viewer = std::make_unique<TShowTextDialog>();
    Viewer->SetPrompt(&Prompt);
  }
  // Runs before the fixture's members are destroyed. Without this check, a viewer that silently
  // skipped a confirmation would pass, as the queued answer would just stay behind.
  void TearDown() override { EXPECT_EQ(Prompt.Pending(), 0) << "an expected question was not asked"; }

  // Line counts from 1, and the default -1 puts the cursor at the end of the text. With stShow the
  // call returns while the window is still open, so the test can go on operating it.
  void Open(TShowDlgButtons Buttons = sbOpen | sbPrint | sbSearch | sbSection | sbError | sbFont |
                                      sbCodepage | sbErase | sbExport,
            int Line = -1) {
    Viewer->Execute(QStringLiteral("Backup log"), LogName, QStringLiteral("Previous task"),
                    QStringLiteral("Next task"), QStringLiteral("=== "), QStringLiteral("Previous error"),
                    QStringLiteral("Next error"), QStringLiteral("Error:"), {}, QPoint(10, 10), Line, stShow,
                    Buttons, 0);
    // Qt gives keyboard focus only within the active window, and the tests send keys and check
    // hasFocus() right after opening.
    QApplication::setActiveWindow(Viewer.get());
  }
  TTextView* Memo() { return Viewer->findChild<TTextView*>(QStringLiteral("Memo")); }
  // The label is dereferenced without a check, so a wrong object name crashes the test rather than
  // failing an expectation.
  QString Status(const char* Name) { return Viewer->findChild<QLabel*>(QString::fromLatin1(Name))->text(); }
  // Both the type and the object name must match; a child of another class than TKtButton needs T
  // spelled out, or the result is null.
  template <typename T = TKtButton> T* Child(const char* Name) {
    return Viewer->findChild<T*>(QString::fromLatin1(Name));
  }
  QString Selected() { return Memo()->SelectedText(); }
  // Opens the code page list with its button and clicks the entry of CodePage.
  void ChooseCodePage(int CodePage) {
    // A failed ASSERT or FAIL in this helper returns only from the helper. The calling test runs
    // on, with the failure recorded.
    QTest::mouseClick(Child("EncBtn"), Qt::LeftButton);
    auto* list = Viewer->findChild<TListSelectDialog*>(QStringLiteral("ListSelectDialog"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isVisible());
    for (int i = 0; i < list->lbSelect->count(); ++i) {
      QListWidgetItem* item = list->lbSelect->item(i);
      // Entries are found by the code page stored in their user data, not by their caption; 0 is
      // the automatic entry.
      if (item->data(Qt::UserRole).toInt() != CodePage) continue;
      // An entry outside the visible part would have a rectangle outside the viewport, and the
      // click would miss it. Hence scroll first, then ask for the rectangle.
      list->lbSelect->scrollToItem(item);
      QTest::mouseClick(list->lbSelect->viewport(), Qt::LeftButton, {},
                        list->lbSelect->visualItemRect(item).center());
      EXPECT_FALSE(list->isVisible());
      return;
    }
    FAIL() << "no entry for code page " << CodePage;
  }

  QTemporaryDir Dir;
  QString LogName;
  TScriptedPrompt Prompt;
  std::unique_ptr<TShowTextDialog> Viewer;
};

TEST_F(ShowMemoTest, ShowsTheLogInItsEncodingAtTheEndOrAtTheLineAsked) {
  Open();
  ASSERT_TRUE(Viewer->isVisible());
  // The view holds plain line feeds whatever the file uses, so the expected text is converted
  // before comparing.
  EXPECT_EQ(Memo()->Text(), QString(SampleLog()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  EXPECT_EQ(Status("StatusCodePage"), QStringLiteral("UTF-16LE"));
  EXPECT_EQ(Status("StatusLine"), QStringLiteral(" Line: 7 of 7"));
  EXPECT_EQ(Viewer->windowTitle(), QStringLiteral("Backup log [") + LogName + u']');
  // Read-only: typing changes nothing.
  QTest::keyClicks(Memo(), QStringLiteral("xy"));
  QTest::keyClick(Memo(), Qt::Key_Backspace);
  EXPECT_EQ(Memo()->Text(), QString(SampleLog()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  // The buttons the caller asked for; no printer on a test machine: printing is off.
  EXPECT_TRUE(Child("ExportBtn")->isVisible());
  EXPECT_FALSE(Child("PrintBtn")->isEnabled());
  Viewer->close();

  // The window was closed, so this call sets up cursor and buttons anew. A call on a window still
  // open keeps its old buttons, as the last test checks.
  Open(sbSearch, 2);
  EXPECT_EQ(Status("StatusLine"), QStringLiteral(" Line: 2 of 7"));
  EXPECT_EQ(Memo()->CursorLine(), 1);
  EXPECT_FALSE(Child("ExportBtn")->isVisible());
  EXPECT_FALSE(Child("NextSectBtn")->isVisible());
}

TEST_F(ShowMemoTest, KeysAndClicksMoveThroughTheLogAndTheLineStatusFollows) {
  Open(sbSearch, 1);
  ASSERT_TRUE(Memo()->hasFocus());
  QTest::keyClick(Memo(), Qt::Key_Down);
  QTest::keyClick(Memo(), Qt::Key_Down);
  EXPECT_EQ(Status("StatusLine"), QStringLiteral(" Line: 3 of 7"));
  QTest::keyClick(Memo(), Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(Status("StatusLine"), QStringLiteral(" Line: 7 of 7"));
  // Shift+Up selects the last line with its break; Ctrl+C copies it.
  QTest::keyClick(Memo(), Qt::Key_Up, Qt::ShiftModifier);
  QTest::keyClick(Memo(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Gr\u00FC\u00DFe \u20AC\n"));
  // Clicks two characters into index 3, the "Mail" heading, which must move the cursor there and
  // also drop the selection made with Shift+Up.
  QTest::mouseClick(Memo()->viewport(), Qt::LeftButton, {}, Memo()->PointOf(Memo()->LineStart(3) + 2));
  EXPECT_EQ(Status("StatusLine"), QStringLiteral(" Line: 4 of 7"));
  EXPECT_FALSE(Memo()->HasSelection());
  QTest::keyClick(Memo(), Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(Status("StatusLine"), QStringLiteral(" Line: 1 of 7"));
}

TEST_F(ShowMemoTest, AMissingFileIsReportedAndNothingShown) {
  LogName = Dir.filePath(QStringLiteral("gone.log"));
  // Queued before Open() because the message appears during that call.
  Prompt.Answer(CloseAnswer(mdtError));
  Open();
  EXPECT_FALSE(Viewer->isVisible());
  ASSERT_EQ(Prompt.Asked.size(), 1);
  EXPECT_EQ(Prompt.Asked.first().Text,
            QStringLiteral("File: \"") + LogName + QStringLiteral("\" not found!"));
}

TEST_F(ShowMemoTest, FindDialogAndF3SearchWithTheDialogsOptions) {
  Open(sbSearch, 1);
  QTest::keyClick(Memo(), Qt::Key_F, Qt::ControlModifier);
  auto* find = Viewer->findChild<TFindDialog*>(QStringLiteral("FindDialog"));
  ASSERT_TRUE(find->isVisible());
  auto* edit = find->findChild<QLineEdit*>(QStringLiteral("FindEdit"));
  // Typed in lower case on purpose: it finds "Copying" while match case is off, and nothing once
  // it is switched on further down.
  QTest::keyClicks(edit, QStringLiteral("copying"));
  QTest::mouseClick(find->findChild<QPushButton*>(QStringLiteral("FindNextBtn")), Qt::LeftButton);
  EXPECT_EQ(Selected(), QStringLiteral("Copying"));
  EXPECT_EQ(Memo()->CursorLine(), 1);
  // F3 continues from the current hit, so it goes from index 1 to the second "Copying" at index 4.
  QTest::keyClick(Memo(), Qt::Key_F3);
  EXPECT_EQ(Memo()->CursorLine(), 4);
  // Shift+F3 goes the other way; match case finds nothing: a message says so.
  QTest::keyClick(Memo(), Qt::Key_F3, Qt::ShiftModifier);
  EXPECT_EQ(Memo()->CursorLine(), 1);
  find->findChild<QCheckBox*>(QStringLiteral("MatchCaseCheck"))->setChecked(true);
  Prompt.Answer(CloseAnswer(mdtError));
  QTest::keyClick(Memo(), Qt::Key_F3);
  ASSERT_EQ(Prompt.Asked.size(), 1);
  EXPECT_EQ(Prompt.Asked.first().Text, QStringLiteral("\"copying\" not found!"));
  // The search text is remembered when the dialog closes.
  find->reject();
  // The dialog is hidden and shown again, not rebuilt, so the edit pointer taken earlier is still
  // valid.
  QTest::keyClick(Memo(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(edit->text(), QStringLiteral("copying"));
}

TEST_F(ShowMemoTest, SectionsAndErrorsAreVisitedInTurnAndAMissSaysSo) {
  Open(sbSection | sbError, 1);
  QTest::mouseClick(Child("NextErrBtn"), Qt::LeftButton);
  EXPECT_EQ(Selected(), QStringLiteral("Error:"));
  EXPECT_EQ(Memo()->CursorLine(), 2);
  // The log has one error, so the second click misses. A miss here moves the cursor to the end of
  // the text and reports in the status line, without a prompt, unlike a failed find.
  QTest::mouseClick(Child("NextErrBtn"), Qt::LeftButton);
  EXPECT_EQ(Status("StatusMessage"), QStringLiteral("No further errors!"));
  EXPECT_EQ(Memo()->CursorPosition(), Memo()->Text().size());
  // Searching upwards from the end meets the "Mail" heading first, and the hit clears the message
  // of the miss before.
  QTest::mouseClick(Child("PrevSectBtn"), Qt::LeftButton);
  EXPECT_EQ(Memo()->CursorLine(), 3);
  EXPECT_TRUE(Status("StatusMessage").isEmpty());
  QTest::mouseClick(Child("PrevSectBtn"), Qt::LeftButton);
  EXPECT_EQ(Memo()->CursorLine(), 0);
  QTest::mouseClick(Child("PrevSectBtn"), Qt::LeftButton);
  EXPECT_EQ(Status("StatusMessage"), QStringLiteral("No further sections!"));
  EXPECT_EQ(Memo()->CursorPosition(), 0);
  QTest::mouseClick(Child("NextSectBtn"), Qt::LeftButton);
  EXPECT_EQ(Status("StatusLine"), QStringLiteral(" Line: 1 of 7"));
}

TEST_F(ShowMemoTest, DeletingSelectedTextKeepsTheFilesEncoding) {
  Open();
  // Select the error line and delete it with the Del key; the UTF-16 log stays UTF-16 with CR LF.
  Memo()->Select(Memo()->LineStart(2), Memo()->LineStart(3));
  // The selection runs from the start of line index 2 to the start of index 3, so the line break
  // goes with the text and no empty line remains.
  Prompt.Answer(mrYes);
  QTest::keyClick(Memo(), Qt::Key_Delete);
  ASSERT_EQ(Prompt.Asked.size(), 1);
  EXPECT_EQ(Prompt.Asked.first().Text, QStringLiteral("Delete selected text?"));
  // Splitting gives seven entries, the last empty. Joining the remaining six therefore restores
  // the final CR LF.
  QStringList lines = SampleLog().split(QStringLiteral("\r\n"));
  lines.removeAt(2);
  EXPECT_EQ(ReadFileBytes(LogName), Utf16Log(lines.join(QStringLiteral("\r\n"))));
  // The button asks the same, and No keeps the text.
  Memo()->Select(0, Memo()->LineEnd(0));
  // With a selection the button asks about the text; without one, as in the next test, it asks
  // about the whole file.
  Prompt.Answer(mrNo);
  QTest::mouseClick(Child("DeleteBtn"), Qt::LeftButton);
  EXPECT_EQ(ReadFileBytes(LogName), Utf16Log(lines.join(QStringLiteral("\r\n"))));
}

TEST_F(ShowMemoTest, DeletingTheFileClearsTheViewAndAFailureKeepsIt) {
  Open();
  // The file went away meanwhile: the delete fails, and the text stays.
  const QByteArray data = ReadFileBytes(LogName);
  QFile::remove(LogName);
  // Answers are used in the order they are queued: first yes to the question, then closing the
  // error message.
  Prompt.Answer(mrYes);
  Prompt.Answer(CloseAnswer(mdtError));
  QTest::mouseClick(Child("DeleteBtn"), Qt::LeftButton);
  ASSERT_EQ(Prompt.Asked.size(), 2);
  EXPECT_EQ(Prompt.Asked.at(0).Text, QStringLiteral("Delete file \"") + LogName + QStringLiteral("\"?"));
  EXPECT_TRUE(Prompt.Asked.at(1).Text.startsWith(QStringLiteral("Error deleting file")));
  EXPECT_FALSE(Memo()->Text().isEmpty());

  WriteFileBytes(LogName, data);
  Prompt.Answer(mrYes);
  QTest::mouseClick(Child("DeleteBtn"), Qt::LeftButton);
  EXPECT_FALSE(QFile::exists(LogName));
  EXPECT_TRUE(Memo()->Text().isEmpty());
}

TEST_F(ShowMemoTest, ChoosingACodePageReloadsAndAutomaticDetectsAgain) {
  // In UTF-8 the byte CF needs a continuation byte after it, and F0 is none, so automatic
  // detection falls back to 1252. Read as 1251, the same bytes are the Russian word expected
  // below.
  WriteFileBytes(LogName, QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2\n"));
  Open();
  EXPECT_EQ(Viewer->Encoding().CodePage, 1252);
  // The list starts with the automatic entry, keeps the order it was given, and nothing is selected.
  QTest::mouseClick(Child("EncBtn"), Qt::LeftButton);
  auto* list = Viewer->findChild<TListSelectDialog*>(QStringLiteral("ListSelectDialog"));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->isVisible());
  EXPECT_EQ(list->lbSelect->item(0)->data(Qt::UserRole).toInt(), 0);
  EXPECT_TRUE(list->lbSelect->item(0)->text().endsWith(QStringLiteral("Automatic")));
  EXPECT_TRUE(list->lbSelect->selectedItems().isEmpty());
  EXPECT_LE(list->height(), Memo()->height());
  QTest::keyClick(list->lbSelect, Qt::Key_Escape);
  EXPECT_FALSE(list->isVisible());
  // Escape leaves the choice alone. CodePage() is what was chosen, 0 for automatic, while
  // Encoding() tells what the file was actually read as.
  EXPECT_EQ(Viewer->CodePage(), 0);
  ChooseCodePage(1251);
  EXPECT_EQ(Memo()->Text(), QString::fromUtf8("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n"));
  EXPECT_EQ(Status("StatusCodePage"), QStringLiteral("Windows-1251"));
  ChooseCodePage(0);
  EXPECT_EQ(Viewer->CodePage(), 0);
  EXPECT_EQ(Viewer->Encoding().CodePage, 1252);

  // A chosen code page that cannot read the file: a message, and the default code page.
  WriteFileBytes(LogName, QByteArray("\xFF\xFF\xFF"));
  Prompt.Answer(CloseAnswer(mdtError));
  Viewer->CodePageSelected(65001);
  ASSERT_EQ(Prompt.Asked.size(), 1);
  EXPECT_EQ(Prompt.Asked.first().Text,
            QStringLiteral("The file is not valid UTF-8 text: it is shown as Windows-1252!"));
  // After the failure the choice itself becomes 1252; it neither stays at 65001 nor returns to
  // automatic.
  EXPECT_EQ(Viewer->CodePage(), 1252);
}

TEST_F(ShowMemoTest, ExportedZipHoldsTheExactFile) {
  if (!test::HaveProgram(QStringLiteral("7z")) || !test::HaveProgram(QStringLiteral("unzip")))
    GTEST_SKIP() << "7z or unzip missing";
  Open();
  const QString zip = Dir.filePath(QStringLiteral("out/backup.zip"));
  QDir().mkpath(Dir.filePath(QStringLiteral("out")));
  Viewer->ExportTo(zip);
  // Exporting also stores the target's folder, without the file name, as the export path.
  EXPECT_EQ(Viewer->ExportPath, Dir.filePath(QStringLiteral("out")));
  const test::CommandResult seven = RunCommand(QStringLiteral("7z"), {QStringLiteral("t"), zip});
  EXPECT_EQ(seven.exitCode, 0) << seven.out.toStdString();
  const test::CommandResult check = RunCommand(QStringLiteral("unzip"), {QStringLiteral("-t"), zip});
  EXPECT_EQ(check.exitCode, 0) << check.out.toStdString();
  const test::CommandResult list = RunCommand(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zip});
  // The entry carries the bare file name, with no folders of the log's path.
  EXPECT_EQ(list.out.trimmed(), QByteArray("backup.log"));
  const test::CommandResult back = RunCommand(QStringLiteral("unzip"), {QStringLiteral("-p"), zip});
  EXPECT_EQ(back.out, ReadFileBytes(LogName));

  // The archive of a log that is the user's alone is the user's alone too.
  const test::ScopedUmask umask(022);
  ASSERT_TRUE(QFile::setPermissions(LogName, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  const QString privateZip = Dir.filePath(QStringLiteral("out/private.zip"));
  Viewer->ExportTo(privateZip);
  EXPECT_EQ(RunCommand(QStringLiteral("unzip"), {QStringLiteral("-p"), privateZip}).out,
            ReadFileBytes(LogName));
  // Under umask 022 a file created with the usual mode would come out as 0644, so 0600 shows that
  // the log's own permissions were carried over.
  EXPECT_EQ(test::FileMode(privateZip), 0600);

  // The archive of a log of a group takes that group, which may read it as it may read the log.
  if (::geteuid() == 0) {
    // Giving a file to a group the process does not belong to needs root, so this part runs only
    // then.
    ASSERT_EQ(::chown(QFile::encodeName(LogName).constData(), 0, 4242), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(LogName).constData(), 0640), 0);
    const QString groupZip = Dir.filePath(QStringLiteral("out/group.zip"));
    Viewer->ExportTo(groupZip);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(groupZip).constData(), &st), 0);
    EXPECT_EQ(st.st_gid, gid_t(4242));
    EXPECT_EQ(st.st_mode & 0777, 0640u);
  }
}

TEST_F(ShowMemoTest, PrintedPdfIsWrappedAndPaginated) {
  if (!test::HaveProgram(QStringLiteral("pdftotext"))) GTEST_SKIP() << "pdftotext missing";
  QString log;
  for (int i = 1; i <= 80; ++i)
    log += QStringLiteral("line %1 of the log\n").arg(i, 2, 10, QChar(u'0'));
  log += QStringLiteral("copying /home/user/some/rather/long/folder/names/that/do/not/fit/on/one/line/of/the/"
                        "printed/page/at/all.txt\n");
  log += QString(150, u'W') + u'\n';
  WriteFileBytes(LogName, log.toUtf8());
  Open();
  Viewer->PrinterSettings.FontName = QStringLiteral("DejaVu Sans Mono");
  // Writing to a PDF file needs no installed printer, so this works although the print button is
  // disabled on such a machine.
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setPageSize(QPageSize(QPageSize::A4));
  const QString pdf = Dir.filePath(QStringLiteral("log.pdf"));
  printer.setOutputFileName(pdf);
  Viewer->PrintTo(printer, false);
  const test::CommandResult text =
      RunCommand(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  ASSERT_EQ(text.exitCode, 0);
  const QString out = QString::fromUtf8(text.out);
  // pdftotext ends each page with a form feed; the empty part after the last one is skipped.
  const QStringList pages = out.split(u'\f', Qt::SkipEmptyParts);
  ASSERT_GE(pages.size(), 2);
  EXPECT_TRUE(pages.at(0).contains(QStringLiteral("Page: 1")));
  EXPECT_TRUE(pages.at(1).contains(QStringLiteral("Page: 2")));
  EXPECT_TRUE(pages.at(1).contains(QStringLiteral("File: ") + LogName));
  EXPECT_TRUE(out.contains(QStringLiteral("line 01 of the log")));
  EXPECT_TRUE(out.contains(QStringLiteral("line 80 of the log")));
  // The path line is cut after a "/", the long word character by character; the rest start with "* ".
  QStringList printed;
  for (const QString& line : out.split(u'\n'))
    printed << line.trimmed();
  // Only the first piece of the path line can match: it starts with the text itself rather than "*
  // ", and it ends at the slash where it was cut.
  const qsizetype copying = printed.indexOf(QRegularExpression(QStringLiteral("^copying /home/.*/$")));
  ASSERT_GE(copying, 0) << out.toStdString();
  EXPECT_TRUE(printed.at(copying + 1).startsWith(QStringLiteral("* ")));
  QString joined;
  qsizetype w = printed.indexOf(QRegularExpression(QStringLiteral("^W+$")));
  ASSERT_GE(w, 0);
  joined = printed.at(w);
  // Collects the continuation pieces with their "* " removed, until a line that is no such piece.
  // All pieces must therefore follow one another directly, with no page header between them.
  while (++w < printed.size() && printed.at(w).startsWith(QStringLiteral("* W")))
    joined += printed.at(w).mid(2);
  EXPECT_EQ(joined, QString(150, u'W'));
  // The joined text alone would also match a line printed whole; the first piece being shorter
  // than 150 proves that it was cut.
  EXPECT_LT(printed.at(printed.indexOf(QRegularExpression(QStringLiteral("^W+$")))).size(), 150);
}

TEST_F(ShowMemoTest, ViewSettingsGoBackIntoAUtf16IniKeepingItsOtherSections) {
  const QString ini = Dir.filePath(QStringLiteral("suite.ini"));
  WriteFileBytes(
      ini, Utf16Log(QStringLiteral("[Main]\r\nKeep=yes\r\n[View]\r\nWidth=1100\r\nSearchString=old\r\n")));
  Viewer->LoadViewSettings(ini);
  EXPECT_EQ(Viewer->width(), 1100);
  Open();
  QTest::keyClick(Memo(), Qt::Key_F, Qt::ControlModifier);
  auto* find = Viewer->findChild<TFindDialog*>(QStringLiteral("FindDialog"));
  EXPECT_EQ(find->FindText(), QStringLiteral("old"));
  find->SetFindText(QStringLiteral("Mail"));
  // Closing the dialog hands the new search text to the viewer, so it must come before the viewer
  // is destroyed.
  find->reject();
  // Destroying the viewer is what writes the settings back, so the file can only be read after
  // this.
  Viewer.reset();
  const QByteArray data = ReadFileBytes(ini);
  ASSERT_TRUE(data.startsWith(QByteArray("\xFF\xFE", 2)));
  const TMemIniFile back(ini);
  EXPECT_EQ(back.ReadString(QStringLiteral("Main"), QStringLiteral("Keep"), {}), QStringLiteral("yes"));
  EXPECT_EQ(back.ReadString(QStringLiteral("View"), QStringLiteral("SearchString"), {}),
            QStringLiteral("Mail"));
  EXPECT_EQ(back.ReadInteger(QStringLiteral("View"), QStringLiteral("Width"), 0), 1100);
}

TEST_F(ShowMemoTest, ANonModalViewerIsReloadedByTheNextCall) {
  Open();
  const QString other = Dir.filePath(QStringLiteral("other.log"));
  WriteFileBytes(other, QByteArray("another log\n"));
  // The window is still open from the first call, so only the file is replaced; the title and
  // button set passed here have no effect.
  Viewer->Execute(QStringLiteral("Other"), other, {}, {}, {}, {}, {}, {}, {}, QPoint(), -1, stShow, sbOpen,
                  0);
  EXPECT_EQ(Memo()->Text(), QStringLiteral("another log\n"));
  EXPECT_EQ(Viewer->TextName(), other);
  // The title and buttons of the first call stay.
  EXPECT_TRUE(Viewer->windowTitle().startsWith(QStringLiteral("Backup log")));
  WriteFileBytes(other, QByteArray("changed\n"));
  // Update rereads the file now shown, the second one, from disk.
  QTest::mouseClick(Child("UpdateBtn"), Qt::LeftButton);
  EXPECT_EQ(Memo()->Text(), QStringLiteral("changed\n"));
}

} // namespace
} // namespace sv
