#include "dialogs/NumberEd.h"

#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <memory>

namespace sv {
namespace {

// A window with a number edit, its up/down buttons and a plain edit to tab to.
template <typename Edit> struct Form {
  QWidget window;
  Edit* edit;
  TNumUpDown* upDown;
  QLineEdit* next;

  Form() {
    window.setObjectName("frmTest");
    auto* layout = new QHBoxLayout(&window);
    edit = new Edit(&window);
    edit->setObjectName("edNumber");
    next = new QLineEdit(&window);
    next->setObjectName("edNext");
    upDown = new TNumUpDown(&window);
    upDown->setObjectName("udNumber");
    layout->addWidget(edit);
    layout->addWidget(next);
    layout->addWidget(upDown);
    upDown->SetAssociate(edit);
    window.show();
    QApplication::setActiveWindow(&window);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
  }

  // Replaces the edit's text by typing it, as a user does after entering the field.
  void Type(const QString& keys) {
    edit->setFocus(Qt::TabFocusReason);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, keys);
  }

  void TabAway() {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    for (int i = 0; i < 5; ++i)
      QApplication::processEvents();
  }
};

TEST(NumberEdGui, TypingIsFilteredByTheBase) {
  Form<TNumberEdit> f;
  EXPECT_EQ(f.edit->text(), "0");
  // "$" in an empty field switches to hexadecimal input; "_" and letters beyond F never get in.
  f.Type("$fg_1");
  EXPECT_EQ(f.edit->text(), "$f1");
  EXPECT_EQ(f.edit->Value(), 0xF1);
  f.Type("12a_3-");
  EXPECT_EQ(f.edit->text(), "123-");
  f.edit->Value();
  EXPECT_TRUE(f.edit->CheckError());
  f.Type("-");
  EXPECT_EQ(f.edit->Value(), 0);
  EXPECT_TRUE(f.edit->CheckError()) << "a sign alone leaves the error state as it was";
  f.Type("%78");
  EXPECT_EQ(f.edit->text(), "%7");

  // Without prefixes the edit's own base decides.
  f.edit->SetPrefix(false);
  f.edit->SetNumMode(TNumMode::nmBin);
  f.Type("1021!");
  EXPECT_EQ(f.edit->text(), "101!");
}

TEST(NumberEdGui, LeavingReformatsTheValue) {
  Form<TNumberEdit> f;
  f.edit->SetNumMode(TNumMode::nmHex);
  f.Type("ff");
  EXPECT_EQ(f.edit->text(), "") << "with prefixes, the prefix chooses the base";
  f.Type("$ff");
  EXPECT_TRUE(f.edit->isModified());
  f.TabAway();
  EXPECT_TRUE(f.next->hasFocus());
  EXPECT_EQ(f.edit->text(), "$000000FF");
  EXPECT_TRUE(f.edit->isModified()) << "reformatting keeps the user's change visible to the form";

  // A value of 64 bits is shown whole and reads back as it was.
  f.edit->SetBits(64);
  f.edit->SetValue(-2);
  EXPECT_EQ(f.edit->text(), "$FFFFFFFFFFFFFFFE");
  EXPECT_EQ(f.edit->Value(), -2);
  f.edit->SetBytes(true);
  EXPECT_EQ(f.edit->text(), "$FF_$FF_$FF_$FF_$FF_$FF_$FF_$FE");
  EXPECT_EQ(f.edit->Value(), -2);
  f.edit->SetBits(0);
  EXPECT_EQ(f.edit->Bits(), 32);
  EXPECT_EQ(f.edit->text(), "$FF_$FF_$FF_$FE");
  f.edit->SetBytes(false);
  f.edit->SetNumMode(TNumMode::nmDecimal);
  EXPECT_EQ(f.edit->text(), "-2");
  f.edit->SetGroupDigits(3);
  f.edit->SetValue(5000000000);
  EXPECT_EQ(f.edit->text(), "5 000 000 000");
  EXPECT_EQ(f.edit->Value(), 5000000000);
}

TEST(NumberEdGui, RangeErrorKeepsTheFocusAndShowsTheRange) {
  Form<TRangeEdit> f;
  f.edit->SetMaxValue(65535);
  QStringList errors;
  f.edit->SetErrorReporter([&](TRangeEdit& edit, const QString& message) {
    EXPECT_EQ(&edit, f.edit);
    errors << message;
  });
  f.Type("70000");
  f.TabAway();
  EXPECT_EQ(errors, QStringList{"Range check error (0 .. 65535)"});
  EXPECT_TRUE(f.edit->hasFocus());
  EXPECT_TRUE(f.edit->RangeError());
  EXPECT_EQ(f.edit->text(), "70000") << "the entry stays for the user to correct";

  // Opening the context menu or switching windows does not leave the edit: no check, no error.
  for (const Qt::FocusReason reason : {Qt::PopupFocusReason, Qt::ActiveWindowFocusReason}) {
    QFocusEvent out(QEvent::FocusOut, reason);
    QApplication::sendEvent(f.edit, &out);
    QApplication::processEvents();
  }
  EXPECT_EQ(errors.size(), 1);

  // Corrected, the focus moves on.
  f.Type("25");
  f.TabAway();
  EXPECT_EQ(errors.size(), 1);
  EXPECT_TRUE(f.next->hasFocus());
  EXPECT_FALSE(f.edit->RangeError());
  EXPECT_EQ(f.edit->Value(), 25);

  // Without the check an entry outside is moved into the range silently.
  f.edit->SetRangeCheck(false);
  f.Type("99999");
  f.TabAway();
  EXPECT_EQ(errors.size(), 1);
  EXPECT_EQ(f.edit->text(), "65535");
}

TEST(NumberEdGui, RangeEditClampsValuesSetAndEqualEndsHoldAll) {
  TRangeEdit edit;
  edit.SetMinValue(1);
  EXPECT_EQ(edit.Value(), 1) << "setting the minimum applies the range to the current value";
  edit.SetMaxValue(99);
  edit.SetValue(500);
  EXPECT_EQ(edit.Value(), 99);
  edit.SetValue(-4);
  EXPECT_EQ(edit.Value(), 1);
  edit.SetMinValue(7);
  edit.SetMaxValue(7);
  edit.SetValue(123456789012);
  EXPECT_EQ(edit.Value(), 123456789012);
}

TEST(NumberEdGui, UpDownButtonsAndKeysStepTheValue) {
  Form<TRangeEdit> f;
  f.edit->SetMaxValue(10);
  f.upDown->SetIncrement(4);
  int ups = 0, downs = 0;
  QObject::connect(f.upDown, &TNumUpDown::OnUpClick, [&] { ++ups; });
  QObject::connect(f.upDown, &TNumUpDown::OnDownClick, [&] { ++downs; });
  EXPECT_EQ(f.upDown->width(), 16);
  const QPoint upper(8, 2), lower(8, f.upDown->height() - 2);
  QTest::mouseClick(f.upDown, Qt::LeftButton, {}, upper);
  EXPECT_EQ(f.edit->text(), "4");
  QTest::mouseClick(f.upDown, Qt::LeftButton, {}, upper);
  QTest::mouseClick(f.upDown, Qt::LeftButton, {}, upper);
  EXPECT_EQ(f.edit->text(), "10") << "stops at the maximum";
  QTest::mouseClick(f.upDown, Qt::LeftButton, {}, lower);
  EXPECT_EQ(f.edit->text(), "6");
  EXPECT_EQ(ups, 3);
  EXPECT_EQ(downs, 1);

  // Pressed on the lower half and released on the upper one: no click.
  QTest::mousePress(f.upDown, Qt::LeftButton, {}, lower);
  QTest::mouseRelease(f.upDown, Qt::LeftButton, {}, upper);
  EXPECT_EQ(f.edit->text(), "6");

  // Typed values count on from what is shown.
  f.Type("3");
  QTest::mouseClick(f.upDown, Qt::LeftButton, {}, upper);
  EXPECT_EQ(f.edit->text(), "7");

  // "+" and "-" on the buttons once Tab reaches them.
  f.upDown->SetTabStop(true);
  f.upDown->setFocus(Qt::TabFocusReason);
  QTest::keyClick(f.upDown, Qt::Key_Minus);
  QTest::keyClick(f.upDown, Qt::Key_Minus);
  EXPECT_EQ(f.edit->text(), "0") << "stops at the minimum";
  QTest::keyClick(f.upDown, Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_EQ(f.edit->text(), "4");

  // A disabled control ignores the mouse.
  f.upDown->setEnabled(false);
  QTest::mouseClick(f.upDown, Qt::LeftButton, {}, upper);
  EXPECT_EQ(f.edit->text(), "4");
}

TEST(NumberEdGui, ButtonsStandBesideTheirEditAndBindOnlyOnce) {
  Form<TNumberEdit> f;
  auto* box = static_cast<QBoxLayout*>(f.window.layout());
  EXPECT_EQ(box->indexOf(f.upDown), box->indexOf(f.edit) + 1);
  f.upDown->SetAlignButton(TNumUpDown::udLeft);
  EXPECT_EQ(box->indexOf(f.upDown) + 1, box->indexOf(f.edit));

  auto* second = new TNumUpDown(&f.window);
  second->setObjectName("udSecond");
  try {
    second->SetAssociate(f.edit);
    ADD_FAILURE() << "a second binding was taken";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "edNumber is already associated with udNumber");
  }
  // Only a number edit of the same parent is bound.
  second->SetAssociate(f.next);
  EXPECT_EQ(second->Associate(), nullptr);
  QWidget elsewhere;
  auto* foreign = new TNumberEdit(&elsewhere);
  second->SetAssociate(foreign);
  EXPECT_EQ(second->Associate(), nullptr);

  // Without a layout the buttons follow the edit.
  QWidget plain;
  auto* edit = new TNumberEdit(&plain);
  edit->setGeometry(10, 20, 80, 24);
  auto* upDown = new TNumUpDown(&plain);
  upDown->SetAssociate(edit);
  EXPECT_EQ(upDown->geometry(), QRect(90, 20, 16, 24));
  plain.show();
  edit->move(30, 40);
  EXPECT_EQ(upDown->geometry(), QRect(110, 40, 16, 24));
  upDown->SetAlignButton(TNumUpDown::udLeft);
  EXPECT_EQ(upDown->geometry(), QRect(14, 40, 16, 24));
}

TEST(NumberEdGui, AnEditTheFormDoesNotNameIsNamedByItsLabelElseItsHint) {
  QWidget window;
  auto* form = new QFormLayout(&window);
  // The label stands beside a row of the edit and its buttons, so it is no sibling of the edit.
  auto* row = new QWidget(&window);
  auto* rowLayout = new QHBoxLayout(row);
  auto* port = new TRangeEdit(row);
  rowLayout->addWidget(port);
  auto* upDown = new TNumUpDown(row);
  upDown->SetAssociate(port);
  form->addRow(QStringLiteral("&Port:"), row);
  static_cast<QLabel*>(form->labelForField(row))->setBuddy(port);
  // Only a hint in a group: Qt would give the group's title.
  auto* group = new QGroupBox(QStringLiteral("Backup settings"), &window);
  auto* interval = new TRangeEdit(group);
  (new QHBoxLayout(group))->addWidget(interval);
  interval->setToolTip(QStringLiteral("Number of minutes"));
  form->addRow(group);
  // A name the form gives stays.
  auto* cycle = new TNumberEdit(&window);
  cycle->setAccessibleName(QStringLiteral("Every 2nd time"));
  cycle->setToolTip(QStringLiteral("Cycle"));
  form->addRow(QStringLiteral("Cycle:"), cycle);
  window.show();

  const auto name = [](QWidget* w) {
    return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
  };
  EXPECT_EQ(name(port), QStringLiteral("Port:"));
  EXPECT_EQ(name(interval), QStringLiteral("Number of minutes"));
  EXPECT_EQ(name(cycle), QStringLiteral("Every 2nd time"));
  // The hint that changes with the unit renames the edit.
  interval->setToolTip(QStringLiteral("Number of hours"));
  EXPECT_EQ(name(interval), QStringLiteral("Number of hours"));
  cycle->setToolTip(QStringLiteral("Another hint"));
  EXPECT_EQ(name(cycle), QStringLiteral("Every 2nd time"));
}

TEST(NumberEdGui, UpDownHalves) {
  EXPECT_EQ(UpDownHalfAt(0, 21), TUpDownHalf::Up);
  EXPECT_EQ(UpDownHalfAt(10, 21), TUpDownHalf::Up);
  EXPECT_EQ(UpDownHalfAt(11, 21), TUpDownHalf::Down);
  EXPECT_EQ(UpDownHalfAt(20, 21), TUpDownHalf::Down);
  EXPECT_EQ(UpDownHalfAt(21, 21), TUpDownHalf::None);
  EXPECT_EQ(UpDownHalfAt(-1, 21), TUpDownHalf::None);
  EXPECT_EQ(UpDownHalfAt(0, 0), TUpDownHalf::None);
}

} // namespace
} // namespace sv
