/*
 * Runs the text input dialog as a user does and checks the text, the history and the character
 * table it works with. WhenOpen takes the steps before the blocking call, and they have to close
 * the dialog; a dialog opened from within it gets its own steps through WhenModal, again before
 * the click that opens it. The caller's text and history are passed by reference or pointer and
 * are compared after the call. The INI test reads the file back, and the width test uses Prepare
 * without showing anything.
 */
#include "dialogs/InpText.h"

#include "dialogs/CharTableDlg.h"
#include "dialogs/ComboHistory.h"
#include "foundation/ListUtils.h"
#include "tests/dialogs/ModalDriver.h"
#include "tests/support/TestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

namespace sv {
namespace {

using test::Key;
using test::TypeText;
using test::WhenModal;
using test::WhenOpen;

TEST(InpText, TheConfirmedTextGoesToTheCallerAndTopsTheHistory) {
  QStringList history;
  // The history is filled to the 15 entries it keeps, mail0 to mail14, so one more pushes mail14
  // out.
  for (int i = 0; i < 15; ++i)
    history << QStringLiteral("mail%1@example.org").arg(i);
  QString text = QStringLiteral("old@example.org");
  WhenOpen<TInputTextDialog>([](TInputTextDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Recipient");
    EXPECT_EQ(d.Descriptor->text(), "Mail address:");
    // The focus has to be in the text field from the start, so that typing replaces the old text
    // without a click.
    EXPECT_EQ(d.focusWidget(), d.TextFeld);
    EXPECT_EQ(d.TextFeld->currentText(), "old@example.org");
    EXPECT_FALSE(IsComboSimple(d.TextFeld)); // earlier entries to choose from
    EXPECT_FALSE(d.btnCharTable->isVisible());
    TypeText(d, QStringLiteral("new@example.org")); // replaces the selected old text
    Key(d, Qt::Key_Return);
  });
  EXPECT_TRUE(InputText({10, 10}, QStringLiteral("Recipient"), QStringLiteral("Mail address:"), text, false,
                        &history, {}, false));
  EXPECT_EQ(text, "new@example.org");
  ASSERT_EQ(history.size(), 15);
  EXPECT_EQ(history.first(), "new@example.org");
  EXPECT_EQ(history.last(), "mail13@example.org"); // the oldest entry made room

  // An earlier entry, even typed in another case, moves to the top instead of being doubled.
  WhenOpen<TInputTextDialog>([](TInputTextDialog& d) {
    TypeText(d, QStringLiteral("MAIL5@example.org"));
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
  });
  EXPECT_TRUE(InputText({10, 10}, {}, QStringLiteral("Mail address:"), text, false, &history, {}, false));
  EXPECT_EQ(history.size(), 15);
  EXPECT_EQ(history.first(), "MAIL5@example.org");
  // The filter ignores case, so it would also find the old spelling had it been left in the list.
  EXPECT_EQ(history.filter(QStringLiteral("mail5@"), Qt::CaseInsensitive).size(), 1);
}

TEST(InpText, CancelLeavesTextAndHistory) {
  QStringList history{QStringLiteral("b"), QStringLiteral("a")};
  QString text = QStringLiteral("keep");
  WhenOpen<TInputTextDialog>([](TInputTextDialog& d) {
    TypeText(d, QStringLiteral("changed"));
    Key(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(InputText({10, 10}, {}, QStringLiteral("Name"), text, false, &history, {}, false));
  EXPECT_EQ(text, "keep");
  EXPECT_EQ(history, (QStringList{"b", "a"}));
  WhenOpen<TInputTextDialog>([](TInputTextDialog& d) {
    // An empty caption gives this default title. The call below passes no history, so the box has
    // nothing to offer.
    EXPECT_EQ(d.windowTitle(), "Edit text");
    EXPECT_TRUE(IsComboSimple(d.TextFeld)); // nothing to drop down
    TypeText(d, QStringLiteral("changed"));
    QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
  });
  EXPECT_FALSE(InputText({10, 10}, {}, QStringLiteral("Name"), text, false));
  EXPECT_EQ(text, "keep");
}

TEST(InpText, ASortedHistoryStaysSorted) {
  QStringList history{QStringLiteral("delta"), QStringLiteral("Alpha"), QStringLiteral("charlie")};
  QString text;
  WhenOpen<TInputTextDialog>([](TInputTextDialog& d) {
    // The order ignores case, and the history is sorted before the user types anything; the
    // caller's list comes back sorted as well, with the new word in its place.
    EXPECT_EQ(d.History(), (QStringList{"Alpha", "charlie", "delta"}));
    TypeText(d, QStringLiteral("bravo"));
    Key(d, Qt::Key_Return);
  });
  EXPECT_TRUE(InputText({10, 10}, {}, QStringLiteral("Word"), text, true, &history, {}, false));
  EXPECT_EQ(history, (QStringList{"Alpha", "bravo", "charlie", "delta"}));
}

TEST(InpText, TheCharacterTableAppendsOneCharacterOrNothing) {
  QString text = QStringLiteral("Gr");
  WhenOpen<TInputTextDialog>([](TInputTextDialog& d) {
    EXPECT_TRUE(d.btnCharTable->isVisible());
    EXPECT_EQ(d.TextFeld->font().family(), "DejaVu Sans Mono");
    // The real table, driven by its hex value field.
    WhenModal<TCharTableDialog>([](TCharTableDialog& t) {
      EXPECT_EQ(t.GridFontName, "DejaVu Sans Mono");
      // The field takes the code in hexadecimal: FC is U+00FC, the "ü" expected in the text.
      t.leValue->setFocus();
      TypeText(t, QStringLiteral("FC"));
      Key(t, Qt::Key_Return);
    });
    QTest::mouseClick(d.btnCharTable, Qt::LeftButton);
    EXPECT_EQ(d.TextFeld->currentText(), QStringLiteral("Gr\u00fc"));
    EXPECT_EQ(d.focusWidget(), d.TextFeld);
    // The cursor stands behind the appended character and nothing is selected, so the "n" typed
    // later continues the text instead of replacing it.
    EXPECT_EQ(d.TextFeld->lineEdit()->cursorPosition(), 3);
    // Cancelled: nothing is appended.
    WhenModal<TCharTableDialog>([](TCharTableDialog& t) { Key(t, Qt::Key_Escape); });
    QTest::mouseClick(d.btnCharTable, Qt::LeftButton);
    EXPECT_EQ(d.TextFeld->currentText(), QStringLiteral("Gr\u00fc"));
    TypeText(d, QStringLiteral("n"));
    Key(d, Qt::Key_Return);
  });
  // The last argument shows the button for the table, and the font name applies to the text field
  // and the table alike.
  EXPECT_TRUE(InputText({10, 10}, {}, QStringLiteral("Word"), text, false, nullptr,
                        QStringLiteral("DejaVu Sans Mono"), true));
  EXPECT_EQ(text, QStringLiteral("Gr\u00fcn"));
}

TEST(InpText, TheHistoryOfAnIniSectionIsReadAndWrittenBack) {
  QTemporaryDir dir;
  const QString ini = dir.filePath(QStringLiteral("history.ini"));
  // The section holds its entries newest first, from History0 on; the second section is there to
  // show that writing leaves it alone.
  test::WriteFileBytes(ini, "[Subjects]\nHistory0=second\nHistory1=first\n[Other]\nKeep=1\n");
  QString text = QStringLiteral("third");
  {
    // The dialog lives in a block of its own, so the file is read back only after the dialog is
    // gone.
    TInputTextDialog d;
    d.LoadFromIni(ini, QStringLiteral("Subjects"));
    EXPECT_EQ(d.History(), (QStringList{"second", "first"}));
    // Return alone confirms the preset "third", which then counts as the newest entry.
    WhenOpen<TInputTextDialog>([](TInputTextDialog& dialog) { Key(dialog, Qt::Key_Return); });
    EXPECT_TRUE(d.Execute({10, 10}, {}, QStringLiteral("Subject"), false, {}, text));
  }
  QStringList stored;
  LoadHistory(ini, QStringLiteral("Subjects"), QStringLiteral("History"), stored, 50, false);
  EXPECT_EQ(stored, (QStringList{"third", "second", "first"}));
  EXPECT_TRUE(test::ReadFileBytes(ini).contains("Keep=1"));

  // Without a section nothing is read or written.
  {
    TInputTextDialog d;
    // An empty section name turns the storage off, so the three entries written before must still
    // be there afterwards.
    d.LoadFromIni(ini, {});
    EXPECT_TRUE(d.History().isEmpty());
  }
  stored.clear();
  LoadHistory(ini, QStringLiteral("Subjects"), QStringLiteral("History"), stored, 50, false);
  EXPECT_EQ(stored.size(), 3);
}

TEST(InpText, ALongTextWidensTheDialog) {
  TInputTextDialog d;
  // Both texts go through the same dialog, so only their length makes the difference.
  d.Prepare({10, 10}, {}, QStringLiteral("x"), false, {}, QStringLiteral("short"));
  const int normal = d.width();
  d.Prepare({10, 10}, {}, QStringLiteral("x"), false, {}, QString(150, u'w'));
  EXPECT_GT(d.width(), normal);
  // The dialog has to be at least as wide as the text itself in the font of the field.
  EXPECT_GE(d.width(), d.TextFeld->fontMetrics().horizontalAdvance(QString(150, u'w')));
}

} // namespace
} // namespace sv
