/*
 * Drives the password dialog as a user would and checks what comes back to the caller.
 * InputPassword blocks until the dialog closes, so a test first registers its steps with WhenOpen,
 * and those steps must end by closing the dialog. The answer arrives in three parts: the return
 * code, the password and, in the overload with encryption choices, the key mode. The last two
 * tests skip InputPassword and work on a dialog set up with Prepare.
 */
#include "dialogs/PwdDlg.h"

#include "foundation/UserPrompt.h"
#include "tests/dialogs/ModalDriver.h"

#include <QClipboard>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace sv {
namespace {

using test::Key;
using test::TypeText;
using test::WhenOpen;

TEST(PwdDlgGui, KeyModeIsPreselectedAndAnsweredAsChosen) {
  // 2 and 3 both preselect rbEnc256, but the answer is 3 either way, so a caller passing 2 gets a
  // different number back. The unknown 7 falls back to automatic and returns 0.
  struct Case {
    int given;
    const char* shown;
    int answered;
  } const cases[] = {
      {0, "rbEncAuto", 0}, {1, "rbEnc128", 1}, {2, "rbEnc256", 3}, {3, "rbEnc256", 3}, {7, "rbEncAuto", 0},
  };
  for (const Case& c : cases) {
    QString pwd;
    int mode = c.given;
    WhenOpen<TPasswordDialog>([&c](TPasswordDialog& d) {
      EXPECT_TRUE(d.findChild<QRadioButton*>(c.shown)->isChecked()) << c.given;
      TypeText(d, QStringLiteral("secret"));
      Key(d, Qt::Key_Return);
    });
    EXPECT_EQ(InputPassword({10, 10}, QStringLiteral("Archive"), QStringLiteral("Password"), false, true, pwd,
                            mode),
              mrOk);
    EXPECT_EQ(mode, c.answered) << c.given;
    EXPECT_EQ(pwd, "secret");
  }
}

TEST(PwdDlgGui, TheUserPicksAnotherKeyLengthByKeyboard) {
  QString pwd;
  int mode = 0;
  WhenOpen<TPasswordDialog>([](TPasswordDialog& d) {
    TypeText(d, QStringLiteral("pw"));
    // Focus alone does not check the radio button; the space key does.
    d.rbEnc256->setFocus();
    Key(d, Qt::Key_Space);
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
  });
  EXPECT_EQ(InputPassword({10, 10}, {}, QStringLiteral("Password"), false, true, pwd, mode), mrOk);
  EXPECT_EQ(mode, 3);
}

// Types characters that have no key of their own, as an input method delivers them.
void TypeUnicode(QWidget& form, const QString& text) {
  // One event goes out per UTF-16 unit, so a character beyond the basic plane would arrive as two
  // halves. The focus widget is looked up anew for each event.
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(form.focusWidget(), &press);
  }
}

TEST(PwdDlgGui, APasswordReachesTheCallerAsTypedAlsoAsBytes) {
  const QString typed = QStringLiteral("pä€ß ✓");
  QByteArray bytes;
  WhenOpen<TPasswordDialog>([&typed](TPasswordDialog& d) {
    EXPECT_FALSE(d.gbEncrypt->isVisible());
    TypeUnicode(d, typed);
    Key(d, Qt::Key_Return);
  });
  // This overload takes no key mode, hence the hidden encryption group. The six typed characters
  // make 12 bytes in UTF-8: 1 + 2 + 3 + 2 + 1 + 3.
  EXPECT_EQ(InputPassword(QStringLiteral("Mail"), QStringLiteral("Account password"), false, bytes), mrOk);
  // The same UTF-8 bytes the encryption takes from the text, nothing cut to an 8-bit code page.
  EXPECT_EQ(bytes, typed.toUtf8());
}

// Both ways out are taken after the password was edited, and the first also after the key length
// was changed, so "old" and 1 prove that edits are written back on neither path. Only the return
// code tells skipping (mrYes) from cancelling (mrCancel).
TEST(PwdDlgGui, SkipAndCancelLeaveThePasswordAndMode) {
  QString pwd = QStringLiteral("old");
  int mode = 1;
  WhenOpen<TPasswordDialog>([](TPasswordDialog& d) {
    EXPECT_TRUE(d.btnSkip->isVisible());
    TypeText(d, QStringLiteral("new"));
    d.rbEnc256->setChecked(true);
    QTest::mouseClick(d.btnSkip, Qt::LeftButton);
  });
  EXPECT_EQ(InputPassword({10, 10}, {}, QStringLiteral("P"), true, true, pwd, mode), mrYes);
  EXPECT_EQ(pwd, "old");
  EXPECT_EQ(mode, 1);
  WhenOpen<TPasswordDialog>([](TPasswordDialog& d) {
    EXPECT_FALSE(d.btnSkip->isVisible());
    TypeText(d, QStringLiteral("new"));
    Key(d, Qt::Key_Escape);
  });
  EXPECT_EQ(InputPassword({10, 10}, {}, QStringLiteral("P"), false, true, pwd, mode), mrCancel);
  EXPECT_EQ(pwd, "old");
  EXPECT_EQ(mode, 1);
}

// The focus starts in the password field, which the prompt above describes; the tab key goes on to the
// controls below and never stops on the prompt.
TEST(PwdDlgGui, TabLeadsFromThePasswordFieldDownwards) {
  QString pwd;
  int mode = 0;
  WhenOpen<TPasswordDialog>([](TPasswordDialog& d) {
    EXPECT_EQ(d.focusWidget(), d.edtPwd);
    EXPECT_EQ(d.edtPwd->accessibleDescription(), "Enter the password for the archive\n/media/backup/a.zip");
    // The radio buttons form a single tab stop, the checked one, which is rbEncAuto because mode
    // is 0. btnSkip is in the round because skipping is allowed here.
    EXPECT_EQ(test::TabRound(d), "bbPaste, rbEncAuto, btnSkip, OKBtn, CancelBtn");
    Key(d, Qt::Key_Escape);
  });
  InputPassword({10, 10}, QStringLiteral("Archive"),
                QStringLiteral("Enter the password for the archive\r\n/media/backup/a.zip"), true, true, pwd,
                mode);
}

TEST(PwdDlgGui, PasteReplacesTheFieldWithTheClipboard) {
  TPasswordDialog d;
  d.Prepare({10, 10}, {}, QStringLiteral("P"), false, false, 0);
  d.edtPwd->setText(QStringLiteral("typed"));
  QApplication::clipboard()->setText(QStringLiteral("fromclip"));
  QTest::mouseClick(d.bbPaste, Qt::LeftButton);
  EXPECT_EQ(d.edtPwd->text(), "fromclip");
}

TEST(PwdDlgGui, ATwoLinePromptMakesTheTopPanelTwoLinesHigh) {
  TPasswordDialog d;
  d.Prepare({10, 10}, {}, QStringLiteral("one line"), false, false, 0);
  d.show();
  // Read after show, since the layout has given the label its real height by then.
  const int oneLine = d.lblPrompt->height();
  d.Prepare({10, 10}, {}, QStringLiteral("first line\r\nsecond line"), false, false, 0);
  d.adjustSize();
  // The prompt's "\r\n" has to count as a line break for the label to ask for two lines of its
  // font.
  EXPECT_GE(d.lblPrompt->sizeHint().height(), 2 * d.lblPrompt->fontMetrics().height());
  EXPECT_GT(d.lblPrompt->sizeHint().height(), oneLine);
}

} // namespace
} // namespace sv
