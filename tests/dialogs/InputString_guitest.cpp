/*
 * Tests the one-line text dialog through real key and mouse events. WhenOpen queues a callback
 * that runs inside the modal loop of EditString, so it has to be called before EditString, which
 * returns only after the dialog has closed. The return value and the `text` argument then show
 * what reached the caller. The last test needs no modal loop: it prepares a dialog object directly
 * and compares widths.
 */
#include "dialogs/InputString.h"

#include "dialogs/FormUtils.h"
#include "tests/dialogs/ModalDriver.h"

#include <QLabel>
#include <QLineEdit>

namespace sv {
namespace {

using test::Key;
using test::TypeText;
using test::WhenOpen;

TEST(InputStringGui, TypedTextAndEnterReachTheCaller) {
  QString text = QStringLiteral("old");
  WhenOpen<TInputStringDialog>([](TInputStringDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Add item");
    EXPECT_EQ(d.Descriptor->text(), "Filter expression");
    EXPECT_EQ(d.focusWidget(), d.TextFeld);
    EXPECT_EQ(d.TextFeld->text(), "old");
    // The old text is selected, so typing replaces it.
    TypeText(d, QStringLiteral("*.tmp"));
    Key(d, Qt::Key_Return);
  });
  EXPECT_TRUE(EditString({10, 10}, QStringLiteral("Add item"), QStringLiteral("Filter expression"), text));
  EXPECT_EQ(text, "*.tmp");
}

TEST(InputStringGui, EscapeAndCancelLeaveTheText) {
  QString text = QStringLiteral("keep");
  WhenOpen<TInputStringDialog>([](TInputStringDialog& d) {
    TypeText(d, QStringLiteral("changed"));
    Key(d, Qt::Key_Escape);
  });
  EXPECT_FALSE(EditString({10, 10}, {}, QStringLiteral("Name"), text));
  EXPECT_EQ(text, "keep");
  // `text` still holds "keep" here, so the Cancel run starts from the same state as the Escape
  // run.
  WhenOpen<TInputStringDialog>([](TInputStringDialog& d) {
    TypeText(d, QStringLiteral("changed"));
    QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
  });
  EXPECT_FALSE(EditString({10, 10}, {}, QStringLiteral("Name"), text));
  EXPECT_EQ(text, "keep");
}

TEST(InputStringGui, OkByMouseAndEmptyTitleKeepsTheDefault) {
  QString text;
  WhenOpen<TInputStringDialog>([](TInputStringDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Edit text");
    TypeText(d, QStringLiteral("ä|b"));
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
  });
  EXPECT_TRUE(EditString({10, 10}, {}, QStringLiteral("Name"), text));
  EXPECT_EQ(text, QStringLiteral("ä|b"));
}

TEST(InputStringGui, ALongTextWidensTheDialogAShortOneKeepsItsWidth) {
  TInputStringDialog d;
  d.Prepare({10, 10}, {}, QStringLiteral("x"), QStringLiteral("short"));
  // Taken after a short text, because a long one makes Prepare widen the dialog.
  const int designWidth = d.width();
  EXPECT_EQ(designWidth, ScaleToFormPpi(311, &d));
  const QString longText(200, u'W');
  d.Prepare({10, 10}, {}, QStringLiteral("x"), longText);
  EXPECT_GE(d.width(), GetTextWidth(longText, d.TextFeld->font()) + ScaleToFormPpi(20, &d));
  d.show();
  // Checked only after show(), when the layout has given the field its real width.
  EXPECT_GE(d.TextFeld->width(), GetTextWidth(longText, d.TextFeld->font()));
}

} // namespace
} // namespace sv
