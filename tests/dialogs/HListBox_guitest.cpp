/*
 * Checks a history list that keeps the newest entry on top and passes its changes on to menus, a
 * string list and an INI file, then the combo boxes built on such histories. The list tests need
 * no window. ComboFixture shows an active window with a combo box and a second field, because the
 * box takes its text into the history when the focus leaves it. The last test grabs pictures of
 * boxes and counts pixels to see whether the arrow is drawn.
 */
#include "dialogs/ComboHistory.h"
#include "dialogs/HListBox.h"
#include "dialogs/StyleUtils.h"

#include "foundation/MemIniFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace sv {
namespace {

QStringList Captions(const QMenu& menu) {
  QStringList captions;
  // Separators become "-", so that they count as positions when captions are compared by index.
  for (QAction* a : menu.actions())
    captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return captions;
}

TEST(HistoryList, AddMovesKnownEntryToTopWithNewSpellingAndCutsAtMaxLen) {
  THistoryList list;
  list.AddString("b");
  list.AddString("a");
  // "B" equals "b" apart from case, so the old entry goes and the new spelling stands on top. The
  // empty text after it is not taken.
  list.AddString("B");
  list.AddString("");
  EXPECT_EQ(list.Strings(), QStringList({"B", "a"}));
  list.RemString("A");
  EXPECT_EQ(list.Strings(), QStringList({"B"}));

  THistoryList full;
  // Sixteen entries against a default limit of 15: "e1", the oldest, falls out at the bottom.
  for (int i = 1; i <= 16; ++i)
    full.AddString(QString("e%1").arg(i));
  ASSERT_EQ(full.Count(), 15);
  EXPECT_EQ(full[0], "e16");
  EXPECT_EQ(full[14], "e2");
  full.SetMaxLen(0); // ignored
  full.SetMaxLen(101);
  EXPECT_EQ(full.MaxLen(), 15);
  // Lowering the limit cuts the list at once and keeps the newest entries; the two values refused
  // before had left it at 15.
  full.SetMaxLen(3);
  EXPECT_EQ(full.Strings(), QStringList({"e16", "e15", "e14"}));
}

TEST(HistoryList, MenuGetsSeparatorAndHexNumbersAndClicksReportTheEntry) {
  QMenu menu;
  menu.addAction("Open");
  menu.addAction("Save");
  menu.addAction("Exit");
  QMenu copy;
  THistoryList list;
  // The default limit of 15 would drop the sixteenth entry, whose number is the first with two hex
  // digits.
  list.SetMaxLen(20);
  list.SetMenu2(&copy);
  list.SetMenu(&menu);
  // Counting down adds "c:\\data1" last, so it stands on top and the entry numbers match the
  // names.
  for (int i = 16; i >= 1; --i)
    list.AddString(QString("c:\\data%1").arg(i));
  const QStringList captions = Captions(menu);
  ASSERT_EQ(captions.size(), 3 + 1 + 16);
  EXPECT_EQ(captions[3], "-");
  EXPECT_EQ(captions[4], "1 c:\\data1");
  // Three own items and the separator come first, so entry n is action n + 3. Numbers are
  // hexadecimal: 10 shows as "a", 15 as "f" and 16 as "10".
  EXPECT_EQ(captions[13], "a c:\\data10");
  EXPECT_EQ(captions[18], "f c:\\data15");
  EXPECT_EQ(captions[19], "10 c:\\data16");
  // The second menu had no items of its own but starts with the separator too.
  EXPECT_EQ(Captions(copy), captions.mid(3));

  QObject* sender = nullptr;
  QString text;
  list.SetOnAutoItemClick([&](QObject* s, const QString& t) {
    sender = s;
    text = t;
  });
  menu.actions()[13]->trigger();
  EXPECT_EQ(sender, &menu);
  EXPECT_EQ(text, "c:\\data10");
  int index = -1;
  // The text handler is taken away, so only the index handler answers the next click.
  list.SetOnAutoItemClick({});
  list.SetOnAutoItemClickIndex([&](QObject*, int i) { index = i; });
  copy.actions()[10]->trigger(); // the copy of the tenth entry
  // In the copy the separator is action 0, so action 10 is the tenth entry, and the index reported
  // counts from zero.
  EXPECT_EQ(index, 9);

  // Taking the menu away leaves its own items only.
  list.SetMenu(nullptr);
  EXPECT_EQ(Captions(menu), QStringList({"Open", "Save", "Exit"}));
}

TEST(HistoryList, RadioCheckSurvivesRebuildsAndAmpersandsShowPlain) {
  QMenu menu;
  THistoryList list;
  list.SetMenu(&menu);
  list.SetRadioMenu(true);
  list.AddString("one");
  list.AddString("two");
  ASSERT_TRUE(list.SelectMenuItem("ONE"));
  EXPECT_FALSE(list.SelectMenuItem("three"));
  // A new entry renumbers the menu. The check has to move with "one", from the second place to the
  // third, and not stay at its position.
  list.AddString("three");
  EXPECT_EQ(Captions(menu), QStringList({"1 three", "2 two", "3 one"}));
  EXPECT_TRUE(menu.actions()[2]->isChecked());
  EXPECT_FALSE(menu.actions()[0]->isChecked());
  // A click moves the check as SelectMenuItem does: the old entry loses it.
  menu.actions()[1]->trigger();
  EXPECT_TRUE(menu.actions()[1]->isChecked());
  EXPECT_FALSE(menu.actions()[2]->isChecked());

  // With hot keys the ampersand is passed on as it is; without them it is doubled, which Qt draws
  // as a single one.
  list.AddString("Tom & Jerry");
  EXPECT_EQ(menu.actions()[0]->text(), "1 Tom & Jerry");
  list.SetShowHotKeys(false);
  EXPECT_EQ(menu.actions()[0]->text(), "1 Tom && Jerry");
}

TEST(HistoryList, AttachedStringListFollowsTheEntries) {
  // The string list has an entry of its own. The history is put behind it, and ClearAll takes out
  // only what came from the history.
  QStringList other{"fixed"};
  THistoryList list;
  list.AddString("x");
  list.SetStrList(&other);
  EXPECT_EQ(other, QStringList({"fixed", "x"}));
  list.AddString("y");
  EXPECT_EQ(other, QStringList({"fixed", "y", "x"}));
  list.ClearAll();
  EXPECT_EQ(other, QStringList({"fixed"}));
}

TEST(HistoryList, IniRoundTripKeepsBlankAndQuestionMarkAndLiveListUntouched) {
  QTemporaryDir dir;
  const QString ini = dir.filePath("hist.ini");
  THistoryList list;
  for (const char* s : {"??", "?", " ", "Grüße &co"})
    list.AddString(s);
  list.SaveToIni(ini, "Servers", true);
  // Saving changes nothing in the list itself.
  EXPECT_EQ(list.Strings(), QStringList({"Grüße &co", " ", "?", "??"}));

  // A gap in the keys closes up.
  TMemIniFile file(ini);
  EXPECT_EQ(file.ReadString("Servers", "History1", ""), "?");
  EXPECT_EQ(file.ReadString("Servers", "History2", ""), "??");
  // Emptying the key of the blank entry makes the gap; loading skips it and undoes the added
  // question marks in the others.
  file.WriteString("Servers", "History1", "");
  file.UpdateFile();
  THistoryList back;
  back.LoadFromIni(ini, "Servers");
  EXPECT_EQ(back.Strings(), QStringList({"Grüße &co", "?", "??"}));

  list.SaveToIni(ini, "Servers", true);
  // The skip comes after the checks that need no Python, so those have run in any case.
  if (!test::HaveProgram("python3")) GTEST_SKIP() << "python3 missing";
  // A foreign parser reads the file to show that it is UTF-16 with keys from History0 on,
  // independent of the classes under test.
  const auto read = test::RunCommand("python3", {"-c",
                                                 "import configparser,sys\n"
                                                 "c=configparser.ConfigParser(interpolation=None)\n"
                                                 "c.read(sys.argv[1],encoding='utf-16')\n"
                                                 "s=c['Servers']\n"
                                                 "print('|'.join(s['History%d'%i] for i in range(4)))",
                                                 ini});
  ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
  EXPECT_EQ(QString::fromUtf8(read.out).trimmed(), "Grüße &co|?|??|???");
}

// The window owns the combo box and the field through Qt's parent link, so the raw pointers need
// no delete. Focus changes by Tab work only in an active window, so SetUp waits for that; if the
// wait fails, the body of the test does not run.
struct ComboFixture : ::testing::Test {
  QWidget window;
  THistoryCombo* combo = nullptr;
  QLineEdit* other = nullptr;

  void SetUp() override {
    auto* layout = new QVBoxLayout(&window);
    combo = new THistoryCombo(&window);
    combo->setObjectName("cbServer");
    other = new QLineEdit(&window);
    layout->addWidget(combo);
    layout->addWidget(other);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }
};

TEST_F(ComboFixture, LeavingAddsTextAndModifiedIgnoresCase) {
  EXPECT_TRUE(IsComboSimple(combo)); // empty history: no drop-down
  combo->AssignList({"Mailbox", "mail2"});
  EXPECT_FALSE(IsComboSimple(combo));
  // FindItem looks for the beginning of an entry and ignores case; "mail" fits both entries, and
  // the first one is answered.
  EXPECT_EQ(combo->FindItem("mail"), 0);
  EXPECT_EQ(combo->FindItem("MAIL2"), 1);
  EXPECT_EQ(combo->FindItem("x"), -1);

  other->setFocus();
  // The text is set while the focus is elsewhere, so the box is entered with "mail2" as the text
  // that Modified compares with.
  combo->setEditText("mail2");
  QTest::keyClick(other, Qt::Key_Tab, Qt::ShiftModifier);
  ASSERT_TRUE(combo->hasFocus());
  combo->lineEdit()->selectAll();
  QTest::keyClicks(combo, "MAIL2");
  QTest::keyClick(&window, Qt::Key_Tab);
  // Pending events are handled first, so that what leaving the box has queued is done before the
  // checks.
  QApplication::processEvents();
  EXPECT_TRUE(other->hasFocus());
  EXPECT_FALSE(combo->Modified());
  // Another spelling does not count as modified, but it still replaces the old entry and moves it
  // to the top.
  EXPECT_EQ(combo->HistoryList().Strings(), QStringList({"MAIL2", "Mailbox"}));

  combo->setFocus();
  combo->lineEdit()->selectAll();
  QTest::keyClicks(combo, "smtp.example.org");
  other->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(combo->Modified());
  EXPECT_EQ(combo->itemText(0), "smtp.example.org");
  EXPECT_EQ(combo->currentText(), "smtp.example.org");
  // "smtp.example.org" is new, so it joins the two entries instead of replacing one.
  EXPECT_EQ(combo->count(), 3);
}

TEST_F(ComboFixture, ReadOnlyHasNoDropDownAndSaveLoadRoundTrips) {
  combo->AssignList({"a", "b"});
  combo->SetReadOnly(true);
  EXPECT_TRUE(IsComboSimple(combo));
  // Even a direct call must not open the list of a read-only box.
  combo->showPopup();
  EXPECT_FALSE(combo->view()->isVisible());
  combo->SetReadOnly(false);
  EXPECT_FALSE(IsComboSimple(combo));

  QTemporaryDir dir;
  const QString ini = dir.filePath("c.ini");
  combo->SetIniFileName(ini);
  combo->SetIniSection("Subjects");
  combo->Save();
  THistoryCombo back;
  back.LoadFromIni(ini, "Subjects");
  EXPECT_EQ(back.HistoryList().Strings(), QStringList({"a", "b"}));
  THistoryCombo none;
  none.LoadFromIni(ini, "Missing");
  EXPECT_EQ(none.count(), 0);
  // The section is remembered although the file has none of that name.
  EXPECT_EQ(none.IniSection(), "Missing");

  // A file that cannot be written reports it from Save, not from a destructor.
  combo->SetIniFileName(dir.filePath("no/such/dir/c.ini"));
  EXPECT_ANY_THROW(combo->Save());
}

TEST(ComboHistory, LoadAddSaveOnAPlainComboBox) {
  QTemporaryDir dir;
  const QString ini = dir.filePath("h.ini");
  QComboBox combo;
  combo.setEditable(true);
  // The three visible items also limit the history: of the five additions, "TWO", "four" and
  // "three" are left, "TWO" having replaced "two".
  combo.setMaxVisibleItems(3);
  AddComboHistory(&combo, "one");
  EXPECT_TRUE(IsComboSimple(&combo));
  AddComboHistory(&combo, "two");
  EXPECT_FALSE(IsComboSimple(&combo));
  for (const char* s : {"three", "four", "TWO"})
    AddComboHistory(&combo, s);
  EXPECT_EQ(combo.currentText(), "TWO");
  SaveComboHistory(ini, "Files", true, &combo, -1, false);

  QComboBox back;
  back.addItem("kept");
  LoadComboHistory(ini, "Nothing", &back, -1, false);
  EXPECT_EQ(back.count(), 1); // no such section: items stay
  LoadComboHistory(ini, "Files", &back, 10, false);
  ASSERT_EQ(back.count(), 3);
  EXPECT_EQ(back.itemText(0), "TWO");
  EXPECT_EQ(back.itemText(2), "three");
  // Loading a section that exists replaces the items, so "kept" is gone, and selects the newest
  // entry.
  EXPECT_EQ(back.currentIndex(), 0);
  EXPECT_FALSE(IsComboSimple(&back));
}

// The share of the pixels of the rectangle (inside the box's frame) that have the colour of an edit field.
double BaseShare(const QImage& image, const QRect& rect, const QColor& base) {
  // Only exact matches count. The bounds of a QRect are inclusive, so the loops visit width times
  // height pixels; the rectangle must not be empty, since that number is the divisor.
  int same = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x)
      same += image.pixelColor(x, y) == base ? 1 : 0;
  return double(same) / double(rect.width() * rect.height());
}

// A box with at most one entry is drawn like an edit field, its text taking the whole width: no empty button
// where the arrow of a box with entries stands. In light and dark style.
TEST(ComboHistory, ASimpleBoxIsDrawnAsAnEditFieldWithoutAnEmptyButton) {
  for (const bool dark : {false, true}) {
    // The mode holds for the whole application, so it is set before the boxes are made and reset
    // after the loop for later tests.
    SetDarkMode(dark);
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    QComboBox simple(&form);
    QComboBox dropDown(&form);
    for (QComboBox* combo : {&simple, &dropDown}) {
      combo->setEditable(true);
      // The fixed width makes the arrow area below valid: columns 202 to 213 of 220.
      combo->setFixedWidth(220);
      layout->addWidget(combo);
    }
    AddComboHistory(&simple, "only entry");
    AddComboHistory(&dropDown, "first");
    AddComboHistory(&dropDown, "second");
    ASSERT_TRUE(IsComboSimple(&simple));
    ASSERT_FALSE(IsComboSimple(&dropDown));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The right end of the box, inside its frame, where a box with entries has its arrow.
    const QRect arrowArea(220 - 18, 5, 12, simple.height() - 10);
    const QColor base = simple.palette().color(QPalette::Base);
    const QImage plain = simple.grab().toImage();
    // The area has to be almost purely the field colour here and less than half of it where an
    // arrow is drawn, which leaves room for differences in style.
    EXPECT_GT(BaseShare(plain, arrowArea, base), 0.99) << (dark ? "dark" : "light");
    EXPECT_LT(BaseShare(dropDown.grab().toImage(), arrowArea, base), 0.5) << (dark ? "dark" : "light");
    EXPECT_GE(simple.lineEdit()->geometry().right(), 220 - 5);
    // Turning simple moves nothing on the form.
    const QSize simpleHint = simple.sizeHint();
    // The size hint is compared in both states, then the box is made simple again for the step
    // below.
    SetComboSimple(&simple, false);
    EXPECT_EQ(simple.sizeHint(), simpleHint);
    SetComboSimple(&simple, true);

    // Back to a drop-down box with a second entry: the arrow is drawn again.
    AddComboHistory(&simple, "second entry");
    // AddComboHistory itself turns the box back into a drop-down one as soon as there are two
    // entries.
    EXPECT_FALSE(IsComboSimple(&simple));
    EXPECT_LT(BaseShare(simple.grab().toImage(), arrowArea, base), 0.5);
  }
  SetDarkMode(false);
}

} // namespace
} // namespace sv
