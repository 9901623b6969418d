/*
 * Drives the filter dialog with mouse and key events and checks both the text in its field and the
 * TTextFilter it leaves behind. Each run goes through RunFilter, which queues the user's actions
 * before it calls Execute, because they have to happen while the dialog is open. Dialogs opened
 * from there follow the same order: their handler is set up first, then comes the click or key
 * that opens them. The actions end by accepting or rejecting the dialog, which decides whether the
 * filter changes.
 */
#include "device-backup/FilterDlg.h"

#include "dialogs/InputString.h"
#include "dialogs/KtButtons.h"
#include "dialogs/SelectFromListDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "tests/dialogs/ModalDriver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace sv {
namespace {

bool RunFilter(TFilterDialog& dialog, TTextFilter& filter, bool showRegular,
               const std::function<void(TFilterDialog&)>& act) {
  // The timer fires once Execute runs the event loop, so act works on an open dialog and has to
  // close it for Execute to return. Capturing by reference is fine because dialog and act outlive
  // that call. The wait for exposure comes first, as clicks and focus need a window that is shown.
  QTimer::singleShot(0, &dialog, [&] {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    act(dialog);
  });
  return dialog.Execute(QPoint(30, 30), "Filter", "Files to copy", showRegular, true, filter);
}

// Clicks a check box or radio button on its indicator (its middle may lie beyond the text).
void ClickBox(QWidget* box) {
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

void TypeText(QComboBox* combo, const QString& text) {
  // With everything selected, the first key replaces the old text. An empty text presses no key
  // and so leaves the old one in place.
  combo->setFocus();
  combo->lineEdit()->selectAll();
  QTest::keyClicks(combo, text);
}

// Closes the error message that a rejected mask opens, remembering its text.
void CloseNextMessage(QString& text) {
  // Call this before the click that opens the message, since the timer has to fire while the
  // message is open. It fires once, after 50 ms, and writes to the caller's string, which must
  // live until then.
  QTimer::singleShot(50, [&text] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* message = qobject_cast<TShowMsgDialog*>(w); message != nullptr && message->isVisible()) {
        text = message->stInfo->text();
        message->reject();
        return;
      }
  });
}

// OK and Cancel carry their glyph beside the text: one line high, like the push buttons of the other dialogs.
TEST(FilterDialog, OkAndCancelAreOneLineHigh) {
  TFilterDialog dialog;
  QPixmap glyph(16, 16);
  glyph.fill(Qt::green);
  const QPushButton plain(QIcon(glyph), "Cancel");
  // A plain button with the same glyph size sets the height limit, so the check holds for whatever
  // style and font are in use. Being wider than high tells a glyph beside the text from one above
  // it.
  for (const TKtButton* button : {dialog.OKBtn, dialog.CancelBtn}) {
    EXPECT_LE(button->sizeHint().height(), plain.sizeHint().height()) << button->text().toStdString();
    EXPECT_GT(button->sizeHint().width(), button->sizeHint().height()) << button->text().toStdString();
  }
}

// F11 explains the focused control in the hint window, as in the suite's other dialogs.
TEST(FilterDialog, F11ExplainsTheFocusedControl) {
  TTextFilter filter(true, true);
  TFilterDialog dialog;
  QString shown;
  RunFilter(dialog, filter, true, [&](TFilterDialog& d) {
    // The filter starts with "All", where the field is disabled and could not take the focus that
    // F11 looks at.
    ClickBox(d.IncMaskBtn);
    d.cbFilter->setFocus();
    test::WhenModal<TShowMsgDialog>([&](TShowMsgDialog& m) {
      shown = m.stInfo->text();
      test::Key(m, Qt::Key_F11);
    });
    test::Key(d, Qt::Key_F11);
    QApplication::setActiveWindow(&d);
    d.reject();
  });
  EXPECT_EQ(shown, "Filter expressions:");
}

TEST(FilterDialog, EmptyTextWithAllMatchingGivesTheMatchAllMask) {
  TTextFilter filter(true, true);
  TFilterDialog dialog;
  ASSERT_TRUE(RunFilter(dialog, filter, true, [](TFilterDialog& d) {
    EXPECT_FALSE(d.cbFilter->isEnabled()); // "All" is checked
    ClickBox(d.IncMaskBtn);
    EXPECT_TRUE(d.cbFilter->isEnabled());
    // The dialog itself moves the focus into the field; the test has not set it.
    EXPECT_TRUE(d.cbFilter->hasFocus());
    // Cleared directly, because typing an empty text would change nothing. OK then stores "*.*"
    // instead of an empty mask.
    d.cbFilter->lineEdit()->clear();
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
  }));
  EXPECT_EQ(filter.Mode(), fmInclude);
  EXPECT_FALSE(filter.Regular());
  EXPECT_EQ(filter.Filter(), "*.*");
}

TEST(FilterDialog, RegularSwitchAndAndOperationRewriteTheText) {
  TTextFilter filter(false, true);
  filter.SetMode(fmExclude);
  filter.SetFilter("*.tmp|*.bak");
  TFilterDialog dialog;
  ASSERT_TRUE(RunFilter(dialog, filter, true, [](TFilterDialog& d) {
    EXPECT_TRUE(d.ExcMaskBtn->isChecked());
    // A leading "+" marks the AND operation for the whole list, not for the first mask alone:
    // "*.tmp|*.bak" becomes "+*.tmp|*.bak", and OR takes the sign away again.
    ClickBox(d.rbAnd);
    EXPECT_EQ(d.cbFilter->currentText(), "+*.tmp|*.bak");
    ClickBox(d.rbOr);
    EXPECT_EQ(d.cbFilter->currentText(), "*.tmp|*.bak");
    ClickBox(d.rbAnd);
    d.cbFilter->setEditText("*");
    // Switching to regular expressions translates the text, here "*" to ".", and switching back
    // restores "*". The controls that serve masks only are out of reach meanwhile.
    ClickBox(d.RegExpCB);
    EXPECT_EQ(d.cbFilter->currentText(), ".");
    EXPECT_FALSE(d.btnEditMask->isEnabled());
    EXPECT_TRUE(d.rgEval->isHidden());
    ClickBox(d.RegExpCB);
    EXPECT_EQ(d.cbFilter->currentText(), "*");
    // A "+" typed by hand is kept as well, and Return in the field accepts the dialog as OK does.
    TypeText(d.cbFilter, "+*.doc|*.odt");
    QTest::keyClick(d.cbFilter, Qt::Key_Return);
  }));
  EXPECT_EQ(filter.Filter(), "+*.doc|*.odt");
  EXPECT_EQ(filter.Mode(), fmExclude);
}

TEST(FilterDialog, RejectedMaskKeepsTheDialogOpenAndCancelLeavesTheFilter) {
  TTextFilter filter(false, true);
  filter.SetMode(fmInclude);
  filter.SetFilter("*.txt");
  TFilterDialog dialog;
  QString message;
  const bool ok = RunFilter(dialog, filter, true, [&](TFilterDialog& d) {
    // The bracket is never closed, so OK must refuse the mask.
    TypeText(d.cbFilter, "[ab");
    CloseNextMessage(message);
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    EXPECT_TRUE(d.isVisible());
    // The field still holds "[ab" here; cancelling has to leave the filter with the "*.txt" it
    // came with.
    QTest::keyClick(d.cbFilter, Qt::Key_Escape);
  });
  EXPECT_FALSE(ok);
  EXPECT_TRUE(message.contains("Invalid filter mask!"));
  EXPECT_TRUE(message.contains("[ab]*"));
  EXPECT_EQ(filter.Filter(), "*.txt");
  EXPECT_EQ(filter.Mode(), fmInclude);
}

TEST(FilterDialog, WithoutRegularOptionTheTextIsAMaskListAndHistoryIsKept) {
  QTemporaryDir dir;
  const QString ini = dir.filePath("Portakeep.ini");
  TTextFilter filter(false, true);
  // The filter comes in as a regular expression, but the dialog is run without that option, so it
  // must go out as a plain mask.
  filter.SetRegular(true);
  filter.SetMode(fmInclude);
  filter.SetFilter("a.c");
  {
    TFilterDialog dialog;
    // SaveToIni takes no arguments: it writes to the file and section named here.
    dialog.LoadFromIni(ini, "FileFilter");
    ASSERT_TRUE(RunFilter(dialog, filter, false, [](TFilterDialog& d) {
      EXPECT_TRUE(d.RegExpCB->isHidden());
      TypeText(d.cbFilter, "*.jpg");
      QTest::keyClick(d.cbFilter, Qt::Key_Return);
    }));
    dialog.SaveToIni();
  }
  EXPECT_FALSE(filter.Regular());
  EXPECT_EQ(filter.Filter(), "*.jpg");
  TFilterDialog again;
  again.LoadFromIni(ini, "FileFilter");
  // Newest first: the text just accepted, then "a.c", which was only the filter's starting text
  // and was never typed. The count is asserted before the items are read.
  ASSERT_GE(again.cbFilter->count(), 2);
  EXPECT_EQ(again.cbFilter->itemText(0), "*.jpg");
  EXPECT_EQ(again.cbFilter->itemText(1), "a.c");
}

TEST(FilterDialog, EditExpressionsEditsTheMasksOneByOneInTheListDialog) {
  TTextFilter filter(false, true);
  filter.SetMode(fmInclude);
  filter.SetFilter("+*.tmp|*.bak");
  TFilterDialog dialog;
  ASSERT_TRUE(RunFilter(dialog, filter, true, [](TFilterDialog& d) {
    EXPECT_TRUE(d.rbAnd->isChecked());
    test::WhenModal<TSelectFromListDialog>([](TSelectFromListDialog& list) {
      EXPECT_EQ(list.windowTitle(), "Filter:");
      EXPECT_EQ(list.lbDesc->text(), "Filter expressions:");
      // The list shows the bare masks; the "+" belongs to the operation and is left out.
      ASSERT_EQ(list.Entries(), (QStringList{"*.tmp", "*.bak"}));
      test::WhenModal<TInputStringDialog>([](TInputStringDialog& input) {
        test::TypeText(input, QStringLiteral("*.log"));
        test::Key(input, Qt::Key_Return);
      });
      QTest::mouseClick(list.btnInsert, Qt::LeftButton);
      // The row is set explicitly, so the deletion does not depend on where the insertion left the
      // selection. From *.tmp, *.bak, *.log the first goes, once the question is answered with
      // Return.
      list.lbxStringList->setCurrentRow(0);
      test::WhenModal<TShowMsgDialog>([](TShowMsgDialog& question) { test::Key(question, Qt::Key_Return); });
      QTest::mouseClick(list.btnDelete, Qt::LeftButton);
      EXPECT_EQ(list.Entries(), (QStringList{"*.bak", "*.log"}));
      QTest::mouseClick(list.OKBtn, Qt::LeftButton);
    });
    QTest::mouseClick(d.btnEditMask, Qt::LeftButton);
    // The AND operation stays: the list gets its "+" again.
    EXPECT_EQ(d.cbFilter->currentText(), "+*.bak|*.log");

    // Cancel in the list leaves the text as it was.
    test::WhenModal<TSelectFromListDialog>([](TSelectFromListDialog& list) {
      list.lbxStringList->setCurrentRow(0);
      test::WhenModal<TShowMsgDialog>([](TShowMsgDialog& question) { test::Key(question, Qt::Key_Return); });
      QTest::mouseClick(list.btnDelete, Qt::LeftButton);
      // The list has really lost "*.bak" at this point, so the unchanged field afterwards shows
      // that Cancel dropped the edit.
      EXPECT_EQ(list.Entries(), QStringList{"*.log"});
      QTest::mouseClick(list.CancelBtn, Qt::LeftButton);
    });
    QTest::mouseClick(d.btnEditMask, Qt::LeftButton);
    EXPECT_EQ(d.cbFilter->currentText(), "+*.bak|*.log");
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
  }));
  EXPECT_EQ(filter.Filter(), "+*.bak|*.log");
}

} // namespace
} // namespace sv
