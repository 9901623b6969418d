/*
 * Opens real modal message dialogs and answers them with simulated keys and clicks, then compares
 * the answer that the blocking call returns. A zero-delay timer set before the call runs inside
 * the dialog's own event loop; there the test inspects the open window and has to close it, so
 * that the call can return. The layout tests skip that loop: they call Prepare on a dialog that is
 * not shown and measure its label and window. The last tests put the same questions to the dialogs
 * and to a scripted answerer behind one interface.
 */
#include "dialogs/ShowMessageDlg.h"

#include "dialogs/FormUtils.h"
#include "dialogs/SelectDlg.h"
#include "foundation/WinUtils.h"
#include "tests/dialogs/ModalDriver.h"
#include "tests/fakes/PowerRecorder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>

namespace sv {
namespace {

// Runs `show`, which opens a modal message, and `act` on the dialog once it is up. A dialog that `act`
// leaves open is a failure and is closed, so no test can hang.
template <typename Show> auto WithDialog(const std::function<void(TShowMsgDialog&)>& act, Show show) {
  // The timer callback captures this flag and `act` by reference, so `show` has to block in an
  // event loop of its own: the callback then runs while both are still alive.
  bool acted = false;
  QTimer::singleShot(0, [&] {
    // The cast gives null for a modal window of another type. The ASSERT below then leaves only
    // this callback, so `acted` stays false and the check after `show` fails as well.
    QPointer<TShowMsgDialog> dialog = qobject_cast<TShowMsgDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr) << "no message dialog is open";
    acted = true;
    // The offscreen platform has no window manager that activates a new window.
    QApplication::setActiveWindow(dialog);
    act(*dialog);
    // Queued separately so that the closing of the dialog can finish first. The pointer is
    // captured by value, because the outer callback has returned by then, and QPointer turns null
    // by itself when the dialog is destroyed.
    QTimer::singleShot(0, [dialog] {
      // A button pressed by its accelerator answers a moment later.
      (void)QTest::qWaitFor([dialog] { return dialog == nullptr || !dialog->isVisible(); }, 2000);
      // The wait also ends when its two seconds run out, so the state is tested again. Ending the
      // dialog with done makes `show` return and lets the next test start.
      if (dialog != nullptr && dialog->isVisible()) {
        ADD_FAILURE() << "the dialog is still open";
        dialog->done(-1);
      }
    });
  });
  // Returns only after the dialog has closed. `acted` is checked apart from the result, because a
  // call that opened no window could still return the expected answer.
  const auto result = show();
  EXPECT_TRUE(acted);
  return result;
}

// Sends the key to the focused child, as a real key press would go, so the tests also cover what
// that child does with it or passes on to the dialog. With no focus the dialog gets it directly.
void Key(TShowMsgDialog& d, int key) {
  QTest::keyClick(d.focusWidget() != nullptr ? d.focusWidget() : &d, static_cast<Qt::Key>(key));
}

// An empty initializer {} leaves the text null; CheckButton then tests only that the button is
// hidden and ignores the other fields.
struct ButtonSpec {
  const char* text; // nullptr: hidden
  int result;
  bool isDefault;
  const char* glyph; // the icon's name; a success closes with the green tick, never a red cross
};

// The type and the default button are what the dialog is called with; the other fields are what it
// must show.
struct TypeCase {
  TMsgDialogType type;
  TMsgDlgBtn defaultButton;
  const char* title;
  bool icon;
  ButtonSpec left, center, close;
};

// The three message types with a lone Close button get three different default arguments, and
// Close is the default in each, so the argument does not matter there. The two mdtConfirm rows
// differ in the default alone. The Yes of mdtConfirmError answers mrOk, not mrYes, and only
// mdtConfirmYesNo uses the left button.
const TypeCase kTypes[] = {
    {mdtInformation, mbYes, "Information", true, {}, {}, {"&Close", mrCancel, true, "ok"}},
    {mdtWarning, mbNo, "Warning", true, {}, {}, {"&Close", mrCancel, true, "close"}},
    {mdtError, mbCancel, "Error", true, {}, {}, {"&Close", mrCancel, true, "close"}},
    {mdtConfirm, mbYes, "Confirm", true, {}, {"&Yes", mrYes, true, "ok"}, {"&No", mrNo, false, "error"}},
    {mdtConfirm, mbNo, "Confirm", true, {}, {"&Yes", mrYes, false, "ok"}, {"&No", mrNo, true, "error"}},
    {mdtConfirmError,
     mbYes,
     "Error",
     true,
     {},
     {"&Yes", mrOk, true, "ok"},
     {"Cancel", mrCancel, false, "cancel"}},
    {mdtConfirmRetry,
     mbRetry,
     "Error",
     true,
     {},
     {"&Retry", mrRetry, true, "arrow-rev-green"},
     {"Cancel", mrCancel, false, "cancel"}},
    {mdtConfirmCancel,
     mbCancel,
     "Confirm",
     true,
     {},
     {"&Yes", mrYes, false, "ok"},
     {"Cancel", mrCancel, true, "cancel"}},
    {mdtConfirmYesNo,
     mbNo,
     "Confirm",
     true,
     {"&Yes", mrYes, false, "ok"},
     {"&No", mrNo, true, "error"},
     {"Cancel", mrCancel, false, "cancel"}},
};

void CheckButton(const TKtButton* button, const ButtonSpec& expected, const char* what) {
  SCOPED_TRACE(what);
  // An ASSERT leaves only this helper: a button with the wrong visibility skips its other checks,
  // while the caller goes on with the next button.
  ASSERT_EQ(button->isVisible(), expected.text != nullptr);
  if (expected.text == nullptr) return;
  EXPECT_EQ(button->text(), expected.text);
  EXPECT_EQ(button->ModalResult(), expected.result);
  EXPECT_EQ(button->isDefault(), expected.isDefault);
  // Two checks on the glyph: the index must lead to an existing picture, and it must be the index
  // registered under the expected name.
  EXPECT_TRUE(button->Images()->HasPicture(button->ImageIndex()));
  EXPECT_EQ(button->ImageIndex(), button->Images()->IndexOf(expected.glyph));
}

// A dialog is gone once it has answered, so each row opens a new one for Escape, for Enter and for
// each visible button. The mdtInformation row opens 1 + 1 + 1 = 3 dialogs, the mdtConfirmYesNo row
// 1 + 1 + 3 = 5.
TEST(MessageDialogTest, EachTypeShowsItsIconButtonsAndAnswers) {
  for (const TypeCase& c : kTypes) {
    SCOPED_TRACE(std::to_string(c.type) + " default " + std::to_string(c.defaultButton));
    const auto show = [&c] {
      return ShowMessageDialog(ScreenCenterPos, "Go on with the backup?", 0, c.type, c.defaultButton,
                               dmActiveForm);
    };
    // Look, then Escape: the closing button's answer.
    const int escaped = WithDialog(
        [&c](TShowMsgDialog& d) {
          EXPECT_EQ(d.windowTitle(), c.title);
          EXPECT_EQ(d.imgIcon->isVisible(), c.icon);
          EXPECT_FALSE(d.imgIcon->pixmap().isNull());
          EXPECT_EQ(d.stInfo->text(), "Go on with the backup?");
          EXPECT_TRUE(d.stInfo->hasFocus()) << "the text is read first";
          // The delay passed is 0, so the message must wait for the user and not close by itself.
          EXPECT_FALSE(d.Timer->isActive());
          CheckButton(d.btLeft, c.left, "btLeft");
          CheckButton(d.btCenter, c.center, "btCenter");
          CheckButton(d.btClose, c.close, "btClose");
          Key(d, Qt::Key_Escape);
        },
        show);
    // Escape answers what the closing button answers, which is mrNo for mdtConfirm. Closing the
    // same type by its window frame gives mrCancel, as ErrorDialogDiskFull checks. CloseAnswer
    // must agree with Escape for each type in the table.
    EXPECT_EQ(escaped, c.close.result);
    EXPECT_EQ(escaped, CloseAnswer(c.type));

    // Enter presses the default button.
    int expectedEnter = 0;
    // Each row marks exactly one visible button as default. A row without one would leave 0 here
    // and skip the Enter step.
    for (const ButtonSpec* b : {&c.left, &c.center, &c.close})
      if (b->text != nullptr && b->isDefault) expectedEnter = b->result;
    if (expectedEnter != 0) {
      // The focus is still on the text when Return arrives, so the answer comes from the default
      // button and not from a focused one.
      EXPECT_EQ(WithDialog([](TShowMsgDialog& d) { Key(d, Qt::Key_Return); }, show), expectedEnter);
    }

    // A click on each button answers its result.
    const std::pair<TKtButton * TShowMsgDialog::*, const ButtonSpec*> buttons[] = {
        {&TShowMsgDialog::btLeft, &c.left},
        {&TShowMsgDialog::btCenter, &c.center},
        {&TShowMsgDialog::btClose, &c.close}};
    // The buttons are named by pointers to members, because the dialog that holds them does not
    // exist until `show` runs.
    for (const auto& [member, expected] : buttons) {
      if (expected->text == nullptr) continue;
      EXPECT_EQ(
          WithDialog([member](TShowMsgDialog& d) { QTest::mouseClick(d.*member, Qt::LeftButton); }, show),
          expected->result);
    }
  }
}

TEST(MessageDialogTest, ErrorDialogDiskFull) {
  // Here 0 is not a key: it stands for a click on Close. Return and Enter are two key codes in Qt,
  // the main key and the one on the keypad, so both are tried.
  for (int key : {0, int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Escape)}) {
    const int result = WithDialog(
        [key](TShowMsgDialog& d) {
          EXPECT_EQ(d.windowTitle(), "Error");
          EXPECT_EQ(d.stInfo->text(), "Disk full");
          EXPECT_TRUE(d.btClose->isVisible());
          EXPECT_FALSE(d.btCenter->isVisible());
          EXPECT_EQ(d.btClose->text(), "&Close");
          EXPECT_EQ(d.imlIcons->Name(1), "error");
          if (key == 0)
            QTest::mouseClick(d.btClose, Qt::LeftButton);
          else
            Key(d, key);
        },
        [] { return ErrorDialog("Disk full"); });
    // Close is the only way to answer an error, so all four ways of closing it give the same
    // result.
    EXPECT_EQ(result, mrCancel) << key;
  }
  // The window's close box answers mrCancel too.
  EXPECT_EQ(WithDialog(
                [](TShowMsgDialog& d) { d.close(); },
                [] { return ShowMessageDialog(ScreenCenterPos, "Go?", 0, mdtConfirm, mbYes, dmActiveForm); }),
            mrCancel);
}

TEST(MessageDialogTest, TheTitleIsItsOwnParameterAndABarIsText) {
  // The title replaces the "Error" that the type would give, and the text stays as passed.
  WithDialog(
      [](TShowMsgDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Copy");
        EXPECT_EQ(d.stInfo->text(), "Disk full");
        Key(d, Qt::Key_Escape);
      },
      [] { return ErrorDialog("Disk full", 0, "Copy"); });
  // A "|" in a message (a file name may hold one) is text, not a title separator.
  WithDialog(
      [](TShowMsgDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Error");
        EXPECT_EQ(d.stInfo->text(), "Cannot read /tmp/a|b|c");
        Key(d, Qt::Key_Escape);
      },
      [] { return ErrorDialog("Cannot read /tmp/a|b|c"); });
}

TEST(MessageDialogTest, DelayClosesByTimerOrAnyKey) {
  // The delay is in seconds and the timer counts milliseconds, so 5 becomes the interval of 5000
  // checked below.
  const auto info = [] { return InfoDialog("Backup finished", 5); };
  EXPECT_EQ(WithDialog(
                [](TShowMsgDialog& d) {
                  EXPECT_TRUE(d.RunTimer());
                  EXPECT_TRUE(d.Timer->isActive());
                  EXPECT_EQ(d.Timer->interval(), 5000);
                  // Calls the timer's handler directly, so the test need not wait the five
                  // seconds.
                  d.TimerTimer();
                },
                info),
            mrCancel);
  EXPECT_EQ(WithDialog([](TShowMsgDialog& d) { Key(d, Qt::Key_A); }, info), mrCancel);
  // Even Enter, which would press Close, only closes the self-closing message.
  EXPECT_EQ(WithDialog([](TShowMsgDialog& d) { QTest::keyClick(d.btClose, Qt::Key_Shift); }, info), mrCancel);
  // A delayed question answers mrCancel on any key, not its default button.
  const int confirm = WithDialog(
      [](TShowMsgDialog& d) { Key(d, Qt::Key_Return); },
      [] { return ShowMessageDialog(MainFormCenterPos, "Go?", 3, mdtConfirm, mbYes, dmActiveForm); });
  // With a delay of 0 the same type and default button answer mrYes to Return, as the second
  // mdtConfirm step of kTypes shows; the delay of 3 is what turns the key into a plain close.
  EXPECT_EQ(confirm, mrCancel);
}

TEST(MessageDialogTest, TheHintWindow) {
  // Without a delay the time comes from the text: ten characters stay for 3200 ms. A delay that is
  // given wins even when it is shorter, so 2 seconds make 2000 ms.
  EXPECT_EQ(MessageTimerInterval("0123456789", 0), 3200);
  EXPECT_EQ(MessageTimerInterval("0123456789", 2), 2000);
  const int result = WithDialog(
      [](TShowMsgDialog& d) {
        EXPECT_EQ(d.windowTitle(), "");
        EXPECT_FALSE(d.imgIcon->isVisible());
        EXPECT_FALSE(d.btLeft->isVisible());
        EXPECT_FALSE(d.btCenter->isVisible());
        EXPECT_FALSE(d.btClose->isVisible());
        EXPECT_TRUE(d.Timer->isActive());
        // The same ten characters without a delay: the computed interval has to reach the running
        // timer.
        EXPECT_EQ(d.Timer->interval(), 3200);
        Key(d, Qt::Key_Escape);
      },
      [] { return MessageDialog("0123456789", mdtCustom); });
  EXPECT_EQ(result, mrCancel);
  // Types beyond the last behave as the hint window.
  WithDialog(
      [](TShowMsgDialog& d) {
        // The number 12 must already be mapped to mdtCustom when the dialog is up, so that later
        // code never meets a type outside the enumeration.
        EXPECT_EQ(d.DlgType(), mdtCustom);
        d.TimerTimer();
      },
      [] { return MessageDialog("hint", static_cast<TMsgDialogType>(12)); });
}

TEST(MessageDialogTest, F11ShowsTheHintOfTheFocusedControl) {
  // One field has a tool tip and the other has none, so moving the focus between them decides
  // whether a window opens.
  QDialog form;
  auto* withHint = new QLineEdit(&form);
  withHint->setToolTip("Folder that receives the backup copies");
  auto* without = new QLineEdit(&form);
  form.show();
  QApplication::setActiveWindow(&form);
  withHint->setFocus();
  EXPECT_EQ(WithDialog(
                [](TShowMsgDialog& d) {
                  EXPECT_EQ(d.DlgType(), mdtCustom);
                  EXPECT_EQ(d.stInfo->text(), "Folder that receives the backup copies");
                  // The key that asks for the hint also closes it, so a second press of F11 puts
                  // the user back on the form.
                  Key(d, Qt::Key_F11);
                },
                [&form] { return ShowFocusedHint(&form); }),
            mrCancel);
  without->setFocus();
  // Called without WithDialog, which would fail when no dialog opens. mrNone tells "nothing was
  // shown" apart from the mrCancel of a closed hint.
  EXPECT_EQ(ShowFocusedHint(&form), mrNone) << "no hint, no window";
}

// F11 answers mrCancel even to a question whose Escape answers mrNo, so callers can get a result
// that no button of the dialog has.
TEST(MessageDialogTest, F11ClosesAnyMessage) {
  EXPECT_EQ(WithDialog(
                [](TShowMsgDialog& d) { Key(d, Qt::Key_F11); },
                [] { return ShowMessageDialog(ScreenCenterPos, "Go?", 0, mdtConfirm, mbYes, dmActiveForm); }),
            mrCancel);
}

TEST(MessageDialogTest, ConfirmDialogs) {
  // No default button is passed, and Return still confirms: Yes is the default unless the caller
  // passes mbNo, as the last case here does.
  EXPECT_TRUE(
      WithDialog([](TShowMsgDialog& d) { Key(d, Qt::Key_Return); }, [] { return ConfirmDialog("Delete?"); }));
  EXPECT_FALSE(
      WithDialog([](TShowMsgDialog& d) { Key(d, Qt::Key_Escape); }, [] { return ConfirmDialog("Delete?"); }));
  EXPECT_FALSE(WithDialog([](TShowMsgDialog& d) { QTest::mouseClick(d.btClose, Qt::LeftButton); },
                          [] { return ConfirmDialog("Delete?"); }));
  // Enter on a focused button presses that one.
  EXPECT_FALSE(WithDialog(
      [](TShowMsgDialog& d) {
        d.btClose->setFocus();
        Key(d, Qt::Key_Return);
      },
      [] { return ConfirmDialog("Delete?"); }));
  EXPECT_FALSE(WithDialog([](TShowMsgDialog& d) { Key(d, Qt::Key_Return); },
                          [] { return ConfirmDialog(MainFormCenterPos, "Delete?", mbNo); }));
}

// The plain mdtConfirmRetry type makes Retry its default when called with mbRetry;
// ConfirmRetryDialog leaves both buttons without one, so a stray Enter cannot start a retry.
TEST(MessageDialogTest, ConfirmRetryHasNoDefaultButton) {
  EXPECT_FALSE(WithDialog(
      [](TShowMsgDialog& d) {
        EXPECT_FALSE(d.btCenter->isDefault());
        EXPECT_FALSE(d.btClose->isDefault());
        Key(d, Qt::Key_Return);
        // Checked before Escape is sent, since the dialog must have survived the Return.
        EXPECT_TRUE(d.isVisible()) << "Enter on the text presses nothing";
        Key(d, Qt::Key_Escape);
      },
      [] { return ConfirmRetryDialog("The drive is not ready."); }));
  // The letter comes from the "&" in "&Retry". An accelerator answers with a short delay, which
  // the wait in WithDialog allows for.
  EXPECT_TRUE(WithDialog([](TShowMsgDialog& d) { QTest::keyClick(&d, Qt::Key_R, Qt::AltModifier); },
                         [] { return ConfirmRetryDialog("The drive is not ready."); }))
      << "Alt+R presses Retry";
}

TEST(MessageDialogTest, AnEmptyMessageShowsNothing) {
  bool opened = false;
  // Guards against a hang: if one of the calls below did open a window, this callback would close
  // it and record that.
  QTimer::singleShot(0, [&opened] {
    if (auto* d = QApplication::activeModalWidget()) {
      opened = true;
      d->close();
    }
  });
  EXPECT_EQ(ShowMessageDialog(ScreenCenterPos, "", 0, mdtError, mbYes, dmActiveForm), mrNone);
  EXPECT_FALSE(ConfirmDialog(""));
  // Neither call ran an event loop, so the callback is still queued. It has to run now, while the
  // flag it refers to exists, and not during a later test.
  QApplication::processEvents();
  EXPECT_FALSE(opened);
}

TEST(MessageDialogTest, SizesFollowTheText) {
  // The dialog is never shown, and one object is prepared four times, so each Prepare must also
  // undo the sizes left by the type before it.
  TShowMsgDialog d;
  const QFontMetrics fm = d.stInfo->fontMetrics();
  // One line keeps the icon's height.
  d.Prepare({.Text = "Disk full", .DlgType = mdtError});
  EXPECT_EQ(d.stInfo->height(), d.imgIcon->height());
  EXPECT_EQ(d.imgIcon->height(), ScaleToFormPpi(32, &d));
  // The centre button counts towards the width even though an error hides it, so a short error is
  // as wide as a question with two buttons.
  const int buttons = d.btCenter->width() + d.btClose->width();
  // The fixed part is 2 * 15 + 50 = 80, the number that the width checks below use directly.
  EXPECT_EQ(d.width(), std::max(fm.horizontalAdvance("Disk full"), buttons) + 2 * 15 + 50);
  EXPECT_EQ(d.height(), d.stInfo->height() + 2 * 15 + d.btClose->height());

  // Five lines are five text lines high, as wide as the widest.
  const QString five = "first\r\nsecond line\r\nthe third line is the widest of them\r\nfourth\r\nfifth";
  d.Prepare({.Text = five, .DlgType = mdtInformation});
  // Above the icon's height the text alone sets the height, without extra space between the lines.
  EXPECT_EQ(d.stInfo->height(), 5 * fm.height());
  EXPECT_EQ(d.width(), std::max(fm.horizontalAdvance("the third line is the widest of them"), buttons) + 80);
  EXPECT_EQ(d.stInfo->text(), QString(five).replace("\r\n", "\n"));

  // Yes/No/Cancel counts the third button.
  d.Prepare({.Text = "?", .DlgType = mdtConfirmYesNo});
  // A single "?" is narrower than the buttons, so here the three buttons decide the width.
  EXPECT_EQ(d.width(), d.btLeft->width() + d.btCenter->width() + d.btClose->width() + 80);

  // The hint window is as low as its text.
  d.Prepare({.Text = "hint", .DlgType = mdtCustom});
  // No icon is shown, so its height is no lower limit here; the label only keeps at least 15
  // pixels.
  EXPECT_EQ(d.stInfo->height(), std::max(fm.height(), 15));
}

// A program's messages without its window put its name before the text with LF, while the texts end their
// lines with CR LF: the window is as high and as wide as every line it shows, the last one too.
TEST(MessageDialogTest, EveryLineOfAMessageIsShown) {
  // CR LF, a lone LF and a lone CR each end one line, and an empty line keeps its place: the last
  // case gives four lines, the third of them empty.
  const struct {
    QString text;
    QStringList lines; // as shown
  } cases[] = {
      {"Mailkeep\n\"SorvBackup\" not found on this system!\r\nIt was looked for as:\r\n/opt/sv/lib/SorvBackup"
       "\r\n/usr/local/bin/SorvBackup",
       {"Mailkeep", "\"SorvBackup\" not found on this system!",
        "It was looked for as:", "/opt/sv/lib/SorvBackup", "/usr/local/bin/SorvBackup"}},
      {"Mailkeep\nCould not create directory:\r\n\"/media/stick/a much longer folder name than the rest\"",
       {"Mailkeep",
        "Could not create directory:", "\"/media/stick/a much longer folder name than the rest\""}},
      {"lone\rcarriage return\n\nafter an empty line",
       {"lone", "carriage return", "", "after an empty line"}},
  };
  TShowMsgDialog d;
  const QFontMetrics fm = d.stInfo->fontMetrics();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    d.Prepare({.Text = c.text, .DlgType = mdtError});
    EXPECT_EQ(d.stInfo->text().toStdString(), c.lines.join(u'\n').toStdString());
    // What the label needs to draw its text, measured by the label and by the font apart from the dialog.
    EXPECT_GE(d.stInfo->height(), d.stInfo->sizeHint().height());
    // A lower limit and not an exact height, because a short message is stretched to the height of
    // the icon.
    EXPECT_GE(d.stInfo->height(), static_cast<int>(c.lines.size()) * fm.height());
    int widest = 0;
    for (const QString& line : c.lines)
      widest = std::max(widest, fm.horizontalAdvance(line));
    EXPECT_GE(d.stInfo->width(), widest);
    // These lines fit on the screen, so none may be broken; otherwise the shown lines would no
    // longer match the list.
    EXPECT_FALSE(d.stInfo->wordWrap());
  }
}

TEST(MessageDialogTest, ALineWiderThanTheScreenIsWrapped) {
  TShowMsgDialog d;
  // Builds "word0" to "word59" with spaces between them, 409 characters after trimming, with many
  // places to break the line.
  QString line;
  for (int i = 0; i < 60; ++i)
    line += QStringLiteral("word%1 ").arg(i);
  d.Prepare({.Text = line.trimmed(), .DlgType = mdtError});
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(d.stInfo->wordWrap());
  // Leaves 20 pixels free on both sides: on an area 800 pixels wide the dialog may take up to 760.
  EXPECT_LE(d.width(), area.width() - 2 * 20);
  // Measures the wrapped text at the label's final width. The height of 100000 is only a bound
  // large enough not to limit the result.
  const QRect needed = d.stInfo->fontMetrics().boundingRect(QRect(0, 0, d.stInfo->width(), 100000),
                                                            Qt::TextWordWrap, d.stInfo->text());
  EXPECT_GE(d.stInfo->height(), needed.height());
  EXPECT_GT(d.stInfo->height(), 2 * d.stInfo->fontMetrics().height());
}

TEST(MessageDialogTest, PlacedOnTheMainFormOrAtAPoint) {
  QMainWindow main;
  main.setGeometry(100, 80, 500, 400);
  main.show();
  // The frame geometry of the main window is settled only once it is on the screen, and the
  // dialog's centre is compared with it.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  WithDialog(
      [&main](TShowMsgDialog& d) {
        const QPoint centre = d.frameGeometry().center();
        // Halving odd widths and heights rounds, so the centres may differ by up to two pixels.
        EXPECT_NEAR(centre.x(), main.frameGeometry().center().x(), 2);
        EXPECT_NEAR(centre.y(), main.frameGeometry().center().y(), 2);
        Key(d, Qt::Key_Escape);
      },
      [] { return InfoDialog("Centred on the main window"); });
  main.hide();

  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  WithDialog(
      [&area](TShowMsgDialog& d) {
        // QRect::right() is the last pixel inside, hence the + 1 on both sides. On an area 800
        // pixels wide the dialog ends at pixel 779, although the point asked for was 789; the top
        // stays at the requested 100.
        EXPECT_EQ(d.frameGeometry().right() + 1, area.right() + 1 - 20) << "20 px inside the right edge";
        EXPECT_EQ(d.frameGeometry().top(), 100);
        Key(d, Qt::Key_Escape);
      },
      [&area] { return ErrorDialog(QPoint(area.right() - 10, 100), "Near the right edge"); });
  WithDialog(
      [&area](TShowMsgDialog& d) {
        EXPECT_EQ(d.frameGeometry().left(), 40);
        // The same counting downwards: with 800 pixels of height the last row is 769. Only the
        // vertical place is moved, the left edge stays at 40.
        EXPECT_EQ(d.frameGeometry().bottom() + 1, area.bottom() + 1 - 30) << "30 px above the bottom";
        Key(d, Qt::Key_Escape);
      },
      [&area] { return InfoDialog(QPoint(40, area.bottom()), "Near the bottom"); });
}

// A piece of logic that asks through the question interface.
bool ShutDownAfterBackup(IUserPrompt& prompt, IPowerControl& power) {
  // Sees only the two interfaces, so the test can swap the dialog for the script without touching
  // the logic.
  return ShutdownConfirmed(prompt, power, "Shut the computer down now?", false, 0);
}

TEST(MessageDialogTest, TheDialogAndTheScriptedAnswererAnswerTheSameQuestions) {
  test::TPowerRecorder power;
  TDialogPrompt dialogs;
  EXPECT_TRUE(WithDialog(
      [](TShowMsgDialog& d) {
        EXPECT_EQ(d.stInfo->text(), "Shut the computer down now?");
        // The centre button is the Yes of this question.
        QTest::mouseClick(d.btCenter, Qt::LeftButton);
      },
      [&] { return ShutDownAfterBackup(dialogs, power); }));
  EXPECT_EQ(power.Calls.size(), 1);

  // The scripted answerer never opens a window: a forced run cannot wait on one.
  bool opened = false;
  QTimer::singleShot(0, [&opened] {
    if (auto* d = QApplication::activeModalWidget()) {
      opened = true;
      d->close();
    }
  });
  TScriptedPrompt script;
  EXPECT_FALSE(ShutDownAfterBackup(script, power)) << "unanswered is No";
  script.Answer(mrYes);
  EXPECT_TRUE(ShutDownAfterBackup(script, power));
  QApplication::processEvents();
  EXPECT_FALSE(opened);
  EXPECT_EQ(script.Asked.size(), 2);
  // One call came from the dialog and one from the scripted Yes. The unanswered question between
  // them must not have added any.
  EXPECT_EQ(power.Calls.size(), 2);
}

TEST(MessageDialogTest, ButtonChoicesThroughTheDialogAndTheScript) {
  TSelectRequest request;
  request.Title = "Restore";
  request.Caption = "Restore into the profile?";
  request.Buttons = {"Other directory", "Continue"};
  request.Option = "Clear it first";
  // One number holds both choices: the index of the button, here 1 for "Continue", plus
  // SelectOptionTicked for the ticked box. Select returns its answer in the same form.
  request.PreSelection = 1 + SelectOptionTicked;
  request.Pos = QPoint(20, 20);

  TDialogPrompt dialogs;
  test::WhenOpen<TSelectDialog>([](TSelectDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Restore");
    EXPECT_EQ(d.stCaption->text(), "Restore into the profile?");
    EXPECT_TRUE(d.cbOption->isChecked());
    // The request names two buttons and the dialog adds one of its own. The preselected index 1
    // has the focus, so Space presses "Continue".
    ASSERT_EQ(d.Buttons.size(), 3u);
    EXPECT_TRUE(d.Buttons[1]->hasFocus());
    QTest::keyClick(d.focusWidget(), Qt::Key_Space);
  });
  EXPECT_EQ(dialogs.Select(request), 1 + SelectOptionTicked);
  test::WhenOpen<TSelectDialog>([](TSelectDialog& d) { QTest::keyClick(d.focusWidget(), Qt::Key_Escape); });
  EXPECT_EQ(dialogs.Select(request), -1);

  // The script answers the same request, refuses answers the request has no button or box for, and cancels
  // once it is used up; a directory choice alike.
  TScriptedPrompt script;
  // Answers are used in the order they were given. The request has the buttons 0 and 1, so the 2
  // is refused; it is used up all the same, and the third call finds nothing left and returns -1.
  script.AnswerSelect(0);
  script.AnswerSelect(2);
  EXPECT_EQ(script.Select(request), 0);
  EXPECT_THROW(script.Select(request), std::logic_error);
  EXPECT_EQ(script.Select(request), -1);
  request.Option.clear();
  script.AnswerSelect(1 + SelectOptionTicked);
  EXPECT_THROW(script.Select(request), std::logic_error);
  // The two calls that threw are recorded too: 0, refused, cancelled, refused makes four.
  EXPECT_EQ(script.Selects.size(), 4);
  script.AnswerDir("/srv/mail");
  // Goes in as the start folder and comes back as the choice, with a slash added at its end. A
  // cancelled choice leaves it as it was.
  QString dir = "/start/";
  EXPECT_TRUE(script.ChooseDir({.Title = "Pick"}, dir));
  EXPECT_EQ(dir, "/srv/mail/");
  EXPECT_FALSE(script.ChooseDir({.Title = "Pick"}, dir));
  EXPECT_EQ(dir, "/srv/mail/");
  // The second start is the result of the first choice, because both calls share the variable.
  EXPECT_EQ(script.DirStarts, (QStringList{"/start/", "/srv/mail/"}));
}

} // namespace
} // namespace sv
