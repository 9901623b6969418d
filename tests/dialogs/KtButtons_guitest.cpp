/*
 * Tests the button widgets in three layers: the pure layout calculation, the behaviour of the two
 * button classes under mouse, keyboard and group changes, and what a screen reader gets from them.
 * The layout table needs no window. The speed button tests share a fixture whose buttons sit under
 * one parent, with one more under another, because a group is made of buttons with the same parent
 * and the same group index. Signal spies count the clicks while State() and Down() show what the
 * user would see.
 */
#include "dialogs/KtButtons.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace sv {
namespace {

TEST(ButtonLayoutTest, Table) {
  struct Case {
    const char* what;
    QSize client, picture, text;
    TButtonLayout layout;
    int margin, spacing;
    bool rtl;
    QPoint glyph, caption;
  };
  // Most rows use these sizes with spacing 4: glyph, gap and caption take 24 + 4 + 40 = 68 of 112,
  // which leaves 22 on either side. The glyph starts at 22 and the caption at 22 + 24 + 4 = 50.
  // Across, each is centred alone: (36 - 24) / 2 = 6 and (36 - 14) / 2 = 11.
  const QSize button(112, 36);
  const QSize glyph(24, 24);
  const QSize caption(40, 14);
  // A margin or spacing of -1 is worked out from the free room. With both at -1, 112 - 24 - 40 =
  // 48 is split into three gaps of 16, so the caption starts at 16 + 24 + 16 = 56. With margin 10,
  // 78 is left behind the glyph and the caption is centred in it: 34 + (78 - 40) / 2 = 53. In the
  // last row the content is 48 too wide, and -23 rather than -24 pins the rounding of negative
  // halves.
  const Case cases[] = {
      {"left, centred, spacing 4", button, glyph, caption, blGlyphLeft, -1, 4, false, {22, 6}, {50, 11}},
      {"left, margin = spacing", button, glyph, caption, blGlyphLeft, -1, -1, false, {16, 6}, {56, 11}},
      {"right",
       button,
       glyph,
       caption,
       blGlyphRight,
       -1,
       4,
       false,
       {112 - 22 - 24, 6},
       {112 - 22 - 24 - 4 - 40, 11}},
      {"right to left swaps left", button, glyph, caption, blGlyphLeft, -1, 4, true, {66, 6}, {22, 11}},
      {"given margin, spacing spreads",
       button,
       glyph,
       caption,
       blGlyphLeft,
       10,
       -1,
       false,
       {10, 6},
       {53, 11}},
      {"empty caption ignores spacing", button, glyph, {0, 0}, blGlyphLeft, -1, 4, false, {44, 6}, {68, 18}},
      {"no images centre the caption",
       button,
       {0, 0},
       caption,
       blGlyphLeft,
       -1,
       4,
       false,
       {36, 18},
       {36, 11}},
      {"top", {60, 60}, glyph, caption, blGlyphTop, -1, 4, false, {18, 9}, {10, 37}},
      {"bottom",
       {60, 60},
       glyph,
       caption,
       blGlyphBottom,
       -1,
       4,
       false,
       {18, 60 - 9 - 24},
       {10, 60 - 9 - 24 - 4 - 14}},
      {"too small gives negative margins",
       {20, 20},
       glyph,
       caption,
       blGlyphLeft,
       -1,
       4,
       false,
       {-23, -1},
       {5, 3}},
  };
  for (const Case& c : cases) {
    const TButtonPositions pos =
        CalcButtonLayout(c.client, c.picture, c.text, c.layout, c.margin, c.spacing, c.rtl);
    // Glyph and caption are checked apart, and `what` names the failing row, since all rows share
    // these two lines.
    EXPECT_EQ(pos.Glyph, c.glyph) << c.what;
    EXPECT_EQ(pos.Text, c.caption) << c.what;
  }
}

TEST(KtButtonTest, DrawsCaptionAndGlyphAndClicksByKeyboard) {
  // Declared before the button, so it is destroyed after the button that was given its address.
  TSvgIconList glyphs(24, {"ok"});
  TKtButton button("&Yes");
  button.SetImages(&glyphs);
  button.SetImageIndex(0);
  button.SetLayout(blGlyphLeft);
  button.SetMargin(-5);
  EXPECT_EQ(button.Margin(), -1) << "margins below -1 are ignored";
  button.resize(112, 36);
  button.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
  // The ampersand marks the accelerator and is not drawn, so the text is measured as "Yes". The
  // hint has to hold the 24 wide glyph, a gap of 4 and that text.
  EXPECT_GE(button.sizeHint().width(), 24 + 4 + button.fontMetrics().horizontalAdvance("Yes"));
  const QImage picture = button.grab().toImage();
  // Some pixel of the green glyph is drawn left of the caption.
  bool green = false;
  for (int x = 0; x < 50 && !green; ++x)
    for (int y = 0; y < 36 && !green; ++y) {
      // A threshold instead of an exact colour lets blended edge pixels and small rendering
      // differences pass.
      const QColor c = picture.pixelColor(x, y);
      green = c.green() > 120 && c.red() < 100;
    }
  EXPECT_TRUE(green);
  QSignalSpy clicked(&button, &QPushButton::clicked);
  button.setFocus();
  QTest::keyClick(&button, Qt::Key_Space);
  EXPECT_EQ(clicked.count(), 1);
}

// Three buttons, 30 wide and set 40 apart, share `parent`; `other` lives under `elsewhere` to show
// where a group ends. The parents own the buttons, so the fixture deletes none of them.
class SpeedButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto*& b : buttons) {
      b = new TKtSpeedButton(&parent);
      b->resize(30, 30);
    }
    buttons[1]->move(40, 0);
    buttons[2]->move(80, 0);
    other = new TKtSpeedButton(&elsewhere);
    parent.resize(200, 40);
    parent.show();
  }

  QWidget parent;
  QWidget elsewhere;
  TKtSpeedButton* buttons[3] = {};
  TKtSpeedButton* other = nullptr;
};

TEST_F(SpeedButtonTest, DownNeedsAGroup) {
  // With no group index set, the request to go down is ignored and the state stays up.
  buttons[0]->SetDown(true);
  EXPECT_FALSE(buttons[0]->Down());
  EXPECT_EQ(buttons[0]->State(), bsUp);
}

TEST_F(SpeedButtonTest, PressingOneButtonOfAGroupRaisesTheOthers) {
  for (auto* b : buttons)
    b->SetGroupIndex(1);
  other->SetGroupIndex(1);
  // Put down first, so the later changes in the other group with the same index have a chance to
  // raise it by mistake.
  other->SetDown(true);
  buttons[0]->SetDown(true);
  EXPECT_EQ(buttons[0]->State(), bsExclusive);
  QSignalSpy clicked(buttons[1], &TKtSpeedButton::Clicked);
  QTest::mouseClick(buttons[1], Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_TRUE(buttons[1]->Down());
  EXPECT_FALSE(buttons[0]->Down());
  EXPECT_EQ(buttons[0]->State(), bsUp);
  EXPECT_TRUE(other->Down()) << "a button of another parent is no member of the group";

  // A down button stays down on a click unless all may be up.
  QTest::mouseClick(buttons[1], Qt::LeftButton);
  EXPECT_TRUE(buttons[1]->Down());
  // Set on buttons[2] but read from buttons[1]: the setting belongs to the whole group. Only after
  // this does a click on the down button raise it.
  buttons[2]->SetAllowAllUp(true);
  EXPECT_TRUE(buttons[1]->AllowAllUp()) << "the group takes AllowAllUp over";
  QTest::mouseClick(buttons[1], Qt::LeftButton);
  EXPECT_FALSE(buttons[1]->Down());
}

TEST_F(SpeedButtonTest, ReleasingOutsideFiresNoClick) {
  QSignalSpy clicked(buttons[0], &TKtSpeedButton::Clicked);
  QTest::mousePress(buttons[0], Qt::LeftButton, {}, {5, 5});
  EXPECT_EQ(buttons[0]->State(), bsDown);
  // A drag is a move with no button of its own but with the left button still held. x = 50 lies
  // outside the 30 wide button, so it must look up again before the release.
  QMouseEvent move(QEvent::MouseMove, QPointF(50, 5), buttons[0]->mapToGlobal(QPointF(50, 5)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(buttons[0], &move);
  EXPECT_EQ(buttons[0]->State(), bsUp);
  QTest::mouseRelease(buttons[0], Qt::LeftButton, {}, {50, 5});
  EXPECT_EQ(clicked.count(), 0);
  EXPECT_EQ(buttons[0]->State(), bsUp);
  // A plain click afterwards proves that the abandoned press left nothing behind that blocks the
  // next one.
  QTest::mouseClick(buttons[0], Qt::LeftButton, {}, {5, 5});
  EXPECT_EQ(clicked.count(), 1);
}

TEST_F(SpeedButtonTest, DisablingAndEnablingKeepsTheGroupState) {
  buttons[0]->SetGroupIndex(2);
  buttons[0]->SetDown(true);
  buttons[0]->setEnabled(false);
  // bsDisabled covers the down state without erasing it: enabling brings bsExclusive back, while a
  // button that was never down returns to bsUp.
  EXPECT_EQ(buttons[0]->State(), bsDisabled);
  QSignalSpy clicked(buttons[0], &TKtSpeedButton::Clicked);
  QTest::mouseClick(buttons[0], Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 0);
  buttons[0]->setEnabled(true);
  EXPECT_EQ(buttons[0]->State(), bsExclusive);
  buttons[1]->setEnabled(false);
  buttons[1]->setEnabled(true);
  EXPECT_EQ(buttons[1]->State(), bsUp);
}

TEST_F(SpeedButtonTest, DoubleClickOnADownButtonAndTheAccelerator) {
  buttons[0]->SetGroupIndex(3);
  buttons[0]->SetCaption("&Filter");
  QSignalSpy dbl(buttons[0], &TKtSpeedButton::DoubleClicked);
  QTest::mouseDClick(buttons[0], Qt::LeftButton);
  EXPECT_EQ(dbl.count(), 0) << "the button was up";
  // DoubleClicked is reported only by a group button that is already down.
  buttons[0]->SetDown(true);
  QTest::mouseDClick(buttons[0], Qt::LeftButton);
  EXPECT_EQ(dbl.count(), 1);

  // Qt delivers shortcuts only within the active window, so the parent has to be activated before
  // Alt+F can reach the accelerator of "&Filter".
  parent.activateWindow();
  QApplication::setActiveWindow(&parent);
  QSignalSpy clicked(buttons[0], &TKtSpeedButton::Clicked);
  QTest::keyClick(&parent, Qt::Key_F, Qt::AltModifier);
  EXPECT_EQ(clicked.count(), 1);
}

TEST_F(SpeedButtonTest, FlatButtonsTrackTheMouse) {
  buttons[0]->SetFlat(true);
  // The enter and leave events are sent by hand, so the result does not depend on where the real
  // pointer is.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), buttons[0]->mapToGlobal(QPointF(5, 5)));
  QApplication::sendEvent(buttons[0], &enter);
  EXPECT_TRUE(buttons[0]->MouseInControl());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(buttons[0], &leave);
  EXPECT_FALSE(buttons[0]->MouseInControl());
  EXPECT_FALSE(buttons[0]->grab().isNull());
}

TEST_F(SpeedButtonTest, SpaceAndEnterClickAsTheMouseDoes) {
  for (auto* b : buttons)
    b->setFocusPolicy(Qt::StrongFocus);
  // buttons[0] stays without a group, so it comes up again after each click; the other two form
  // the group used further down.
  buttons[1]->SetGroupIndex(1);
  buttons[2]->SetGroupIndex(1);
  QSignalSpy clicked(buttons[0], &TKtSpeedButton::Clicked);
  // Space clicks on its release, and looks pressed while held.
  QTest::keyPress(buttons[0], Qt::Key_Space);
  EXPECT_EQ(buttons[0]->State(), bsDown);
  EXPECT_EQ(clicked.count(), 0);
  QTest::keyRelease(buttons[0], Qt::Key_Space);
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(buttons[0]->State(), bsUp);
  QTest::keyClick(buttons[0], Qt::Key_Return);
  QTest::keyClick(buttons[0], Qt::Key_Enter);
  // One click from Space plus one each from Return and Enter makes 3. The same count at the end
  // shows that the disabled button and the A key added none.
  EXPECT_EQ(clicked.count(), 3);
  // A button of a group goes down by the keyboard and raises the others.
  QTest::keyClick(buttons[1], Qt::Key_Space);
  EXPECT_TRUE(buttons[1]->Down());
  QTest::keyClick(buttons[2], Qt::Key_Return);
  EXPECT_TRUE(buttons[2]->Down());
  EXPECT_FALSE(buttons[1]->Down());
  // A disabled button clicks nothing; other keys go on to the parent.
  buttons[0]->setEnabled(false);
  QTest::keyClick(buttons[0], Qt::Key_Space);
  QTest::keyClick(buttons[0], Qt::Key_Return);
  buttons[0]->setEnabled(true);
  QTest::keyClick(buttons[0], Qt::Key_A);
  EXPECT_EQ(clicked.count(), 3);
}

// In a row of labels that asks more room than the window has, the image button keeps its size; squeezed
// below it, it would vanish from the window.
TEST(SpeedButtonSize, KeepsItsSizeInACrowdedRow) {
  // Declared before the window, so the images outlive the button that uses them.
  TSvgIconList glyphs(24, {"ok"});
  QWidget window;
  auto* row = new QHBoxLayout(&window);
  row->addWidget(new QLabel(QStringLiteral("Backup method: changed files since the last run"), &window));
  auto* button = new TKtSpeedButton(&window);
  button->SetImages(&glyphs);
  button->SetImageIndex(0);
  row->addWidget(button);
  window.show();
  // Asks for less than the row can take, which forces the layout to squeeze its widgets down to
  // their minimum; the events have to run before the sizes are read.
  window.resize(1, 1);
  QApplication::processEvents();
  EXPECT_GE(button->width(), button->sizeHint().width());
  EXPECT_GE(button->height(), button->sizeHint().height());
}

TEST(KtButtonAccessibility, ButtonsTellRoleNameAndPress) {
  QWidget parent;
  auto* speed = new TKtSpeedButton(&parent);
  auto* glyph = new TKtButton(&parent);
  // A single ampersand marks the accelerator and is dropped from the name, a doubled one stands
  // for a real "&". The two buttons without a caption are named by their tooltip.
  auto* captioned = new TKtButton(QStringLiteral("&Copy && check"), &parent);
  speed->setToolTip(QStringLiteral("Edit the task"));
  glyph->setToolTip(QStringLiteral("Help"));
  parent.show();
  struct Case {
    QWidget* button;
    QString name;
  };
  for (const Case& c : {Case{speed, "Edit the task"}, Case{glyph, "Help"}, Case{captioned, "Copy & check"}}) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(c.button);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_EQ(iface->text(QAccessible::Name), c.name);
    // Asserted, not just expected, because the next line goes through this pointer.
    ASSERT_NE(iface->actionInterface(), nullptr);
    EXPECT_TRUE(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  }
  // A name given on purpose wins; a caption, once set, is read instead of the hint.
  glyph->setAccessibleName(QStringLiteral("Open the help"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(glyph)->text(QAccessible::Name), "Open the help");
  speed->SetCaption(QStringLiteral("E&dit"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(speed)->text(QAccessible::Name), "Edit");

  // "press" clicks; a button of a group tells that it is down.
  QSignalSpy clicked(speed, &TKtSpeedButton::Clicked);
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(speed);
  iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(clicked.count(), 1);
  // The interface fetched earlier is used on purpose: it must report the button's present state,
  // not the one it had when it was queried.
  speed->SetGroupIndex(1);
  speed->SetDown(true);
  EXPECT_TRUE(iface->state().checkable);
  EXPECT_TRUE(iface->state().checked);
}

} // namespace
} // namespace sv
