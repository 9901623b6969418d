/*
 * Exercises the new-password dialog through its real widgets, together with the plain functions
 * that check the entries and colour the strength bar. Tests that run the form modally first hand
 * WhenOpen a callback, which types, tabs and clicks in the open form, and only then call Execute
 * or NewPassword; the result and the in-out password are checked once that call returns. Tests of
 * the bar, the height and the destruction call Prepare and show instead, so they can read the form
 * between steps. A scripted prompt records the error messages, which lets a test check them inside
 * the callback.
 */
#include "dialogs/NewPwdDlg.h"

#include "dialogs/PasswordStrength.h"
#include "foundation/UserPrompt.h"
#include "tests/dialogs/ModalDriver.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>

#include <memory>

namespace sv {
namespace {

using test::Key;
using test::TypeText;
using test::WhenOpen;

// Without confirmation no row is refused. With it, a first entry that isn't empty is measured
// before the two are compared, so "Secret1" against "Other" gives npTooShort although they differ
// as well.
TEST(NewPwdDlg, OkClosesOnlyForAcceptableEntries) {
  struct Case {
    // Both entries are UTF-8 and decoded in the loop below. The last row's eight bytes become two
    // code points, held as four UTF-16 units in the QString.
    const char* pwd;
    const char* rep;
    bool confirm;
    int minLen;
    TNewPwdCheck expected;
  } const cases[] = {
      {"Secret12", "Secret12", true, 8, npOk},
      {"", "", true, 8, npOk}, // no password at all is allowed
      {"Secret1", "Secret1", true, 8, npTooShort},
      {"Secret1", "Other", true, 8, npTooShort}, // the length is told first
      {"Secret12", "secret12", true, 8, npMismatch},
      {"Secret12", "", true, 8, npMismatch},
      {"", "Secret12", true, 8, npMismatch}, // an empty first entry is not "too short"
      {"abc", "", false, 8, npOk},           // without confirmation anything goes
      {"", "x", false, 8, npOk},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", true, 2, npOk}, // 2 characters
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckNewPassword(QString::fromUtf8(c.pwd), QString::fromUtf8(c.rep), c.confirm, c.minLen),
              c.expected)
        << c.pwd << " / " << c.rep;
}

// One run of the dialog meets both refusals and then succeeds: "Short1!" has 7 characters against
// a minimum of 8, while "Longer1!x" has 9 but differs from the repeat. The focus afterwards tells
// which entry to correct.
TEST(NewPwdDlg, TooShortAndMismatchKeepTheDialogOpenAndPointAtTheEntry) {
  TScriptedPrompt prompt;
  TNewPwdDialog dialog(nullptr, &prompt);
  // Differs from everything typed, so the last check proves that Execute wrote the new password
  // back.
  QString pwd = QStringLiteral("unchanged");
  WhenOpen<TNewPwdDialog>([&prompt](TNewPwdDialog& d) {
    EXPECT_TRUE(d.paConfirm->isVisible());
    TypeText(d, QStringLiteral("Short1!"));
    Key(d, Qt::Key_Tab);
    EXPECT_EQ(d.focusWidget(), d.edtRepPwd); // the hidden show button takes no focus
    TypeText(d, QStringLiteral("Short1!"));
    Key(d, Qt::Key_Return);
    // Has to be an ASSERT, as the next line indexes the list. On failure it leaves only this
    // callback, not the whole test.
    ASSERT_EQ(prompt.Asked.size(), 1);
    EXPECT_EQ(prompt.Asked[0].Text, "Minimum length of password is 8 characters");
    EXPECT_EQ(prompt.Asked[0].DlgType, mdtError);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.focusWidget(), d.edtPwd);

    // Only the first entry is replaced; the repeat still holds "Short1!", which causes the
    // mismatch.
    d.edtPwd->setText(QStringLiteral("Longer1!x"));
    Key(d, Qt::Key_Return);
    ASSERT_EQ(prompt.Asked.size(), 2);
    EXPECT_EQ(prompt.Asked[1].Text, "Passwords do not match!");
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.focusWidget(), d.edtRepPwd);

    // Makes the typing replace the refused repeat, whatever selection the dialog left there.
    d.edtRepPwd->selectAll();
    TypeText(d, QStringLiteral("Longer1!x"));
    Key(d, Qt::Key_Return);
  });
  // The last three arguments are the confirmation, the show button and the minimum length.
  EXPECT_TRUE(dialog.Execute({10, 10}, QStringLiteral("Mail account"), pwd, true, false, 8));
  EXPECT_EQ(pwd, "Longer1!x");
  EXPECT_EQ(dialog.windowTitle(), "Mail account");
}

// The old password isn't put into the entries while the show button is off. Pressing OK untouched
// therefore replaces "old" with an empty password, and no message appears.
TEST(NewPwdDlg, EmptyEntriesCloseWithOkDespiteTheMinimumLength) {
  TScriptedPrompt prompt;
  TNewPwdDialog dialog(nullptr, &prompt);
  QString pwd = QStringLiteral("old");
  WhenOpen<TNewPwdDialog>([](TNewPwdDialog& d) { QTest::mouseClick(d.OKBtn, Qt::LeftButton); });
  EXPECT_TRUE(dialog.Execute({10, 10}, QStringLiteral("Log password"), pwd, true, false, 8));
  EXPECT_EQ(pwd, "");
  EXPECT_TRUE(prompt.Asked.isEmpty());
}

TEST(NewPwdDlg, WithoutConfirmationAShortPasswordIsTakenAndCancelKeepsTheOld) {
  QString pwd = QStringLiteral("old");
  WhenOpen<TNewPwdDialog>([](TNewPwdDialog& d) {
    EXPECT_FALSE(d.paConfirm->isVisible());
    EXPECT_FALSE(d.btnShow->isVisible());
    EXPECT_EQ(d.edtPwd->text(), ""); // without the show button the old password is not handed out
    TypeText(d, QStringLiteral("abc"));
    Key(d, Qt::Key_Return);
  });
  // Relies on the default arguments, which give neither a second entry nor a show button.
  EXPECT_TRUE(NewPassword({10, 10}, QStringLiteral("Password"), pwd));
  EXPECT_EQ(pwd, "abc");

  // The second run starts from "abc"; Escape has to leave that, not "typed", in the variable.
  WhenOpen<TNewPwdDialog>([](TNewPwdDialog& d) {
    TypeText(d, QStringLiteral("typed"));
    Key(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(NewPassword({10, 10}, QStringLiteral("Password"), pwd));
  EXPECT_EQ(pwd, "abc");
}

// With the show button on, the old password fills both entries, masked at first, and the button
// switches the echo mode of both together. OK without an edit returns the password unchanged.
TEST(NewPwdDlg, TheShowButtonRevealsBothEntries) {
  QString pwd = QStringLiteral("Current9#");
  WhenOpen<TNewPwdDialog>([](TNewPwdDialog& d) {
    EXPECT_TRUE(d.btnShow->isVisible());
    EXPECT_EQ(d.edtPwd->text(), "Current9#");
    EXPECT_EQ(d.edtRepPwd->text(), "Current9#");
    EXPECT_EQ(d.edtPwd->echoMode(), QLineEdit::Password);
    QTest::mouseClick(d.btnShow, Qt::LeftButton);
    EXPECT_TRUE(d.btnShow->isChecked());
    EXPECT_EQ(d.edtPwd->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(d.edtRepPwd->echoMode(), QLineEdit::Normal);
    d.btnShow->setFocus();
    Key(d, Qt::Key_Space); // and by keyboard back up
    EXPECT_FALSE(d.btnShow->isChecked());
    EXPECT_EQ(d.edtPwd->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d.edtRepPwd->echoMode(), QLineEdit::Password);
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
  });
  EXPECT_TRUE(NewPassword({10, 10}, QStringLiteral("Password"), pwd, true, true, 8));
  EXPECT_EQ(pwd, "Current9#");
}

// Execute gets a byte array here, read and written back as UTF-8: four bytes go in and have to
// appear as three characters.
TEST(NewPwdDlg, ThePasswordTravelsAsUtf8BytesWithoutLoss) {
  const QString typed = QString::fromUtf8("p\xC3\xA4\xE2\x82\xAC\xC3\x9F\xE2\x9C\x93x");
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // comes from an input method in one piece
  TScriptedPrompt prompt;
  TNewPwdDialog dialog(nullptr, &prompt);
  QByteArray bytes = QStringLiteral("\u00e4lt").toUtf8();
  WhenOpen<TNewPwdDialog>([&typed, &emoji](TNewPwdDialog& d) {
    EXPECT_EQ(d.edtPwd->text(), QStringLiteral("\u00e4lt"));
    d.edtPwd->selectAll();
    TypeText(d, typed);
    // Goes in at the cursor, behind the typed text, so the entry equals the typed + emoji given to
    // the repeat.
    d.edtPwd->insert(emoji);
    d.edtRepPwd->setText(typed + emoji);
    Key(d, Qt::Key_Return);
  });
  EXPECT_TRUE(dialog.Execute({10, 10}, QStringLiteral("Archive"), bytes, true, true, 4));
  EXPECT_EQ(bytes, (typed + emoji).toUtf8());
  EXPECT_TRUE(prompt.Asked.isEmpty());
}

TEST(NewPwdDlg, TheBarFollowsTheRatingAndStaysAtZeroBelowTheMinimum) {
  TNewPwdDialog d;
  d.Prepare({10, 10}, QStringLiteral("P"), {}, true, false, 8);
  d.show();
  EXPECT_EQ(d.imgBar->Percent(), 0);
  TypeText(d, QStringLiteral("Ab3$xY7"));
  EXPECT_EQ(d.imgBar->Percent(), 0); // strong, but one character short
  TypeText(d, QStringLiteral("!"));
  // Comparing with PasswordStrength keeps the test independent of the rating rules; the bound of
  // 50 below makes sure the bar really moved.
  EXPECT_EQ(d.imgBar->Percent(), PasswordStrength(QStringLiteral("Ab3$xY7!")));
  EXPECT_GT(d.imgBar->Percent(), 50);
  Key(d, Qt::Key_Backspace);
  EXPECT_EQ(d.imgBar->Percent(), 0);

  // A password given to show is rated at once.
  d.Prepare({10, 10}, QStringLiteral("P"), QStringLiteral("Ab3$xY7!"), false, true, 8);
  EXPECT_EQ(d.imgBar->Percent(), PasswordStrength(QStringLiteral("Ab3$xY7!")));
}

TEST(NewPwdDlg, TheFormCanBeDestroyedWhileThePasswordHasTheFocus) {
  auto d = std::make_unique<TNewPwdDialog>();
  d->Prepare({10, 10}, QStringLiteral("P"), {}, true, false, 8);
  d->show();
  // The edit can hold the focus only in the active window, and without focus the destruction below
  // would test nothing.
  QApplication::setActiveWindow(d.get());
  d->edtPwd->setFocus();
  TypeText(*d, QStringLiteral("abc"));
  ASSERT_TRUE(d->edtPwd->hasFocus());
  d.reset(); // the edit loses the focus on the way
}

// One form is prepared three times, so the height must be worked out anew in both directions,
// returning exactly to the first value.
TEST(NewPwdDlg, TheConfirmationMakesTheFormTaller) {
  TNewPwdDialog d;
  d.Prepare({10, 10}, QStringLiteral("P"), {}, false, false, 8);
  d.show();
  const int single = d.height();
  d.Prepare({10, 10}, QStringLiteral("P"), {}, true, false, 8);
  EXPECT_GT(d.height(), single + d.edtRepPwd->height() / 2);
  d.Prepare({10, 10}, QStringLiteral("P"), {}, false, false, 8);
  EXPECT_EQ(d.height(), single);
}

// Green climbs to full at the middle, then red falls to 0 and green to 128. At 50 of 200, half way
// to yellow, green is 255 * 50 / 100, rounded to 128.
TEST(NewPwdDlg, TheBarRunsFromRedOverYellowToGreen) {
  EXPECT_EQ(QualityBarColor(0, 200), QColor(255, 0, 0));
  EXPECT_EQ(QualityBarColor(50, 200), QColor(255, 128, 0));
  EXPECT_EQ(QualityBarColor(100, 200), QColor(255, 255, 0));
  EXPECT_EQ(QualityBarColor(200, 200), QColor(0, 128, 0));
  // QColor is invalid once a component leaves 0 to 255, so this catches any overshoot. Widths 0
  // and 1 have an integer half of 0, which must not become a divisor.
  for (int w : {0, 1, 2, 3, 101}) // tiny and odd widths stay in range up to the right edge
    for (int x = 0; x <= w; ++x)
      EXPECT_TRUE(QualityBarColor(x, w).isValid()) << w << " " << x;
  EXPECT_EQ(QualityBarColor(101, 101), QColor(0, 128, 0));

  TQualityBar bar;
  bar.resize(200, 20);
  bar.SetPercent(50);
  // A grab has the screen's pixel ratio; scaling it back makes the coordinates below hold on any
  // display.
  const QImage image = bar.grab().toImage().scaled(200, 20);
  EXPECT_EQ(QColor(image.pixel(1, 2)).red(), 255);
  EXPECT_LT(QColor(image.pixel(1, 2)).green(), 10);
  EXPECT_EQ(QColor(image.pixel(190, 2)), bar.palette().color(QPalette::Window)); // beyond the percent
  EXPECT_EQ(QColor(image.pixel(0, 10)), QColor(Qt::black));                      // the frame
}

} // namespace
} // namespace sv
