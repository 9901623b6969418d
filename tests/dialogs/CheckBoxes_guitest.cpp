/*
 * Drives the check combo box and the check group box with simulated mouse and key input and reads
 * back their state. The combo tests share a fixture with five day items and a counter of
 * OnCheckClick signals, so they can tell a change of checks from a change of the current item,
 * which stays at -1. Clicks on items need the list open, since their positions come from its
 * layout. The mask test needs no window, and the group box test builds its own.
 */
#include "dialogs/CheckBoxes.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStyleOption>
#include <QTest>
#include <QVBoxLayout>

namespace sv {
namespace {

struct ComboFixture : ::testing::Test {
  QWidget window;
  TCheckComboBox* combo = nullptr;
  int clicks = 0;

  void SetUp() override {
    auto* layout = new QVBoxLayout(&window);
    combo = new TCheckComboBox(&window);
    combo->setObjectName("cbDays");
    layout->addWidget(combo);
    for (const char* day : {"Monday|Mo", "Tuesday|Tu", "Wednesday|We", "Thursday|Th", "Friday|Fr"})
      combo->AddChecked(day, false);
    // Connected after the items are added, so the count covers what a test itself does. Setting
    // checks from code counts as well as clicking.
    QObject::connect(combo, &TCheckComboBox::OnCheckClick, [this] { ++clicks; });
    window.show();
    QApplication::setActiveWindow(&window);
    // Key focus needs an active window; a failure here ends SetUp, and gtest skips the test body.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    combo->setFocus();
  }

  QAbstractItemView* List() { return combo->view(); }
  // visualRect is in viewport coordinates, so clicks at this point must go to the list's
  // viewport().
  QPoint ItemCentre(int row) { return List()->visualRect(List()->model()->index(row, 0)).center(); }
  // A failed ASSERT leaves just this helper, not the test that called it.
  void Open() {
    combo->showPopup();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(List()->window()));
  }
};

TEST_F(ComboFixture, ShowsShortTextsAndHintsLongOnes) {
  combo->SetHintPrefix("Days: ");
  combo->SetChecked(0, true);
  combo->SetChecked(2, true);
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(combo->DisplayText(), "Mo,We");
  EXPECT_EQ(combo->toolTip(), "Days: Monday,Wednesday");
  EXPECT_EQ(combo->CheckedCount(), 2);
  EXPECT_EQ(combo->GetLongString(2), "Wednesday");
  EXPECT_EQ(combo->currentIndex(), -1);

  // A caption replaces the joined short texts; the empty one below brings them back.
  combo->SetCaption("Weekly");
  EXPECT_EQ(combo->DisplayText(), "Weekly");
  combo->SetCaption("");

  // Out-of-range indexes do nothing and fire nothing.
  combo->SetChecked(combo->count(), true);
  combo->SetChecked(-1, true);
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(combo->IsChecked(combo->count()));

  // Writing the index set shows the new checks at once.
  TSelected set;
  set[1] = set[4] = true;
  combo->SetSelectedIndexes(set);
  EXPECT_EQ(combo->DisplayText(), "Tu,Fr");
  // Bits 1 and 4: 0x02 + 0x10 = 0x12.
  EXPECT_EQ(combo->Selected(), 0x12u);
  combo->SetSelected(0x1u);
  EXPECT_EQ(combo->DisplayText(), "Mo");
  combo->CheckAll(true);
  EXPECT_EQ(combo->DisplayText(), "Mo,Tu,We,Th,Fr");
}

TEST_F(ComboFixture, DefaultItemIsCheckedWhenNoneIs) {
  combo->SetDefaultIndex(0);
  (void)window.grab(); // the next drawing
  EXPECT_TRUE(combo->IsChecked(0));
  EXPECT_EQ(combo->DisplayText(), "Mo");

  // Another default clears the old one's check and takes its place.
  combo->SetDefaultIndex(3);
  // Unlike above, no window grab comes between the new default and this check.
  EXPECT_EQ(combo->DisplayText(), "Th");
  EXPECT_FALSE(combo->IsChecked(0));

  // While the list is open the user may clear everything; closing it brings the default back.
  Open();
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, ItemCentre(3));
  EXPECT_EQ(combo->CheckedCount(), 0);
  combo->hidePopup();
  EXPECT_TRUE(combo->IsChecked(3));
}

TEST_F(ComboFixture, ClicksToggleAndKeepTheListOpen) {
  Open();
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, ItemCentre(1));
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, ItemCentre(3));
  EXPECT_TRUE(combo->PopupVisible());
  EXPECT_TRUE(List()->isVisible());
  // Rows 1 and 3 give 0x2 + 0x8 = 0xA; the second click on row 1 leaves 0x8.
  EXPECT_EQ(combo->Selected(), 0xAu);
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, ItemCentre(1));
  EXPECT_EQ(combo->Selected(), 0x8u);
  EXPECT_EQ(clicks, 3);
  EXPECT_EQ(combo->currentIndex(), -1) << "clicking never picks an item";
  combo->hidePopup();
  EXPECT_EQ(combo->DisplayText(), "Th");
}

TEST_F(ComboFixture, KeyboardOpensTogglesAndCloses) {
  QTest::keyClick(combo, Qt::Key_Down);
  EXPECT_FALSE(combo->PopupVisible()) << "arrows in the closed box change nothing";
  EXPECT_EQ(combo->currentIndex(), -1);
  QTest::keyClick(combo, Qt::Key_Down, Qt::AltModifier);
  ASSERT_TRUE(combo->PopupVisible());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(List()->window()));
  // The box has no current item, so the list is given a known row to start from. Space checks row
  // 0, two Downs reach row 2, and 0x1 + 0x4 = 0x5; Space there again leaves 0x1.
  List()->setCurrentIndex(List()->model()->index(0, 0));
  QTest::keyClick(List(), Qt::Key_Space);
  QTest::keyClick(List(), Qt::Key_Down);
  QTest::keyClick(List(), Qt::Key_Down);
  QTest::keyClick(List(), Qt::Key_Space);
  EXPECT_TRUE(List()->isVisible());
  EXPECT_EQ(combo->Selected(), 0x5u);
  QTest::keyClick(List(), Qt::Key_Space);
  EXPECT_EQ(combo->Selected(), 0x1u);
  QTest::keyClick(List(), Qt::Key_Return);
  EXPECT_FALSE(combo->PopupVisible());
  EXPECT_EQ(combo->currentIndex(), -1);
  EXPECT_EQ(combo->DisplayText(), "Mo");
  EXPECT_EQ(clicks, 3);
}

TEST_F(ComboFixture, TheOpenListIsNamedAsTheBoxIs) {
  const auto listName = [this] {
    return QAccessible::queryAccessibleInterface(List())->text(QAccessible::Name);
  };
  // By the label that stands for the box, even when the label sits in another widget than the box.
  auto* row = new QWidget(&window);
  // The ampersand marks the shortcut key and is absent from the name expected below.
  auto* label = new QLabel(QStringLiteral("&Weekdays:"), row);
  label->setBuddy(combo);
  Open();
  EXPECT_EQ(listName(), QStringLiteral("Weekdays:"));
  combo->hidePopup();
  // A name of its own wins; without either, the fixed caption tells what the list holds.
  combo->setAccessibleName(QStringLiteral("Days of the week"));
  Open();
  EXPECT_EQ(listName(), QStringLiteral("Days of the week"));
  combo->hidePopup();
  // The label was still attached when the box's own name won; now both go, which leaves the
  // caption.
  combo->setAccessibleName({});
  label->setBuddy(nullptr);
  combo->SetCaption(QStringLiteral("Log entries"));
  Open();
  EXPECT_EQ(listName(), QStringLiteral("Log entries"));
  combo->hidePopup();
}

// Items 30 to 39 are checked. The mask has room for bits 30 and 31 of these, hence 0xC0000000,
// while the index set counts ten. Writing a mask replaces the first 32 checks and leaves items 32
// to 39 checked.
TEST(CheckComboMasks, SelectedCoversTheFirst32Items) {
  TCheckComboBox combo;
  for (int i = 0; i < 40; ++i)
    combo.AddChecked(QString("Item %1|%1").arg(i), i >= 30);
  EXPECT_EQ(combo.Selected(), 0xC0000000u);
  EXPECT_EQ(combo.SelectedIndexes().count(), 10u);
  combo.SetSelected(0x1u);
  EXPECT_TRUE(combo.IsChecked(0));
  EXPECT_FALSE(combo.IsChecked(30));
  EXPECT_FALSE(combo.IsChecked(31));
  EXPECT_TRUE(combo.IsChecked(32));
  EXPECT_TRUE(combo.IsChecked(39));
  EXPECT_EQ(combo.DisplayText(), "0,32,33,34,35,36,37,38,39");
}

TEST(CheckGroupBox, TheCheckEnablesEverythingInside) {
  QWidget window;
  auto* outer = new QVBoxLayout(&window);
  auto* group = new TCheckGroupBox(&window);
  group->setObjectName("gbEncrypt");
  group->SetCaption("Encrypt files");
  auto* inner = new QVBoxLayout(group);
  auto* password = new QLineEdit(group);
  password->setObjectName("edPassword");
  auto* repeat = new QLineEdit(group);
  inner->addWidget(password);
  inner->addWidget(repeat);
  outer->addWidget(group);
  int clicks = 0;
  QObject::connect(group, &TCheckGroupBox::OnCheckClick, [&] { ++clicks; });
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  EXPECT_FALSE(group->Checked());
  EXPECT_FALSE(password->isEnabled());
  EXPECT_FALSE(repeat->isEnabled());
  EXPECT_EQ(group->Caption(), "Encrypt files");

  // Space on the focused caption check box, then a click on it.
  group->setFocus(Qt::TabFocusReason);
  QTest::keyClick(group, Qt::Key_Space);
  EXPECT_TRUE(group->Checked());
  EXPECT_TRUE(password->isEnabled());
  EXPECT_TRUE(repeat->isEnabled());
  EXPECT_EQ(clicks, 1);

  // QGroupBox keeps its initStyleOption protected, so the option is filled here by hand. The style
  // needs it to work out where the check box is drawn, and the click must hit that place.
  QStyleOptionGroupBox option;
  option.initFrom(group);
  option.subControls = QStyle::SC_GroupBoxCheckBox;
  option.features = QStyleOptionFrame::None;
  option.text = group->title();
  option.lineWidth = 1;
  option.textAlignment = group->alignment();
  const QRect box =
      group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxCheckBox, group);
  QTest::mouseClick(group, Qt::LeftButton, {}, box.center());
  EXPECT_FALSE(group->Checked());
  EXPECT_FALSE(password->isEnabled());
  EXPECT_EQ(clicks, 2);

  // Setting the check from code fires OnCheckClick too, as the count of 3 shows.
  group->SetChecked(true);
  EXPECT_TRUE(repeat->isEnabled());
  EXPECT_EQ(clicks, 3);
}

} // namespace
} // namespace sv
