/*
 * Drives the profile dialog with simulated keys and mouse clicks and checks both the returned flag
 * and the profile name handed back. The tests queue their actions with WhenOpen and then call
 * Execute or SelectProfile, which returns once those actions have closed the dialog. The name
 * argument goes in as the preselection and comes out as the choice. SelectProfile is also checked
 * with no profile and with a single one, where a scripted prompt records what is said instead of a
 * dialog.
 */
#include "mail-profile-backup/SelectProfileDlg.h"

#include "foundation/UserPrompt.h"
#include "mail-profile-backup/ProfileList.h"
#include "tests/dialogs/ModalDriver.h"

#include <QLabel>
#include <QListWidget>

namespace sv {
namespace {

using test::Key;
using test::WhenOpen;

// Three profiles; "work" is the default.
TProfileList ThreeProfiles() {
  TProfileList list;
  list.AddProfile("home", "Profiles/h", "/r/Profiles/h", true, false);
  list.AddProfile("work", "Profiles/w", "/r/Profiles/w", true, true);
  list.AddProfile("Archive", "/data/archive", "/data/archive", false, false);
  list.SetDefault("work");
  return list;
}

QStringList Items(const QListWidget* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i)
    items.append(box->item(i)->text());
  return items;
}

TEST(SelectProfileGui, ShowsDisplayNamesAndChoosesByKeyboard) {
  TProfileList list = ThreeProfiles();
  TSelectProfileDialog d;
  QString profile; // empty: starts at the default
  WhenOpen<TSelectProfileDialog>([](TSelectProfileDialog& dlg) {
    EXPECT_EQ(dlg.windowTitle(), "Multiple profiles found");
    EXPECT_EQ(dlg.laSelect->text(), "Select Thunderbird profile:");
    // The default profile is listed as "Default user", while the caller still gets its real name
    // "work" back, so the shown text must not be used as the result.
    EXPECT_EQ(Items(dlg.lbProfiles), (QStringList{"home", "Default user", "Archive"}));
    EXPECT_EQ(dlg.lbProfiles->currentRow(), 1);
    EXPECT_EQ(dlg.focusWidget(), dlg.lbProfiles);
    Key(dlg, Qt::Key_Down);
    Key(dlg, Qt::Key_Return);
  });
  EXPECT_TRUE(d.Execute({-1, -1}, list, profile));
  EXPECT_EQ(profile, "Archive");

  // The given profile is preselected (ignoring case); Up and Enter choose the one above.
  profile = "ARCHIVE";
  WhenOpen<TSelectProfileDialog>([](TSelectProfileDialog& dlg) {
    EXPECT_EQ(dlg.lbProfiles->currentRow(), 2);
    // Two steps up from row 2 end on row 0, which is "home". The dialog object is the one from the
    // first run, so Execute has to set the preselection anew each time.
    Key(dlg, Qt::Key_Up);
    Key(dlg, Qt::Key_Up);
    Key(dlg, Qt::Key_Enter);
  });
  EXPECT_TRUE(d.Execute({20, 20}, list, profile));
  EXPECT_EQ(profile, "home");
}

TEST(SelectProfileGui, MouseDoubleClickAcceptsAndCancelKeepsTheDefault) {
  TProfileList list = ThreeProfiles();
  TSelectProfileDialog d;
  QString profile = "gone"; // not listed: the first entry is selected
  WhenOpen<TSelectProfileDialog>([](TSelectProfileDialog& dlg) {
    EXPECT_EQ(dlg.lbProfiles->currentRow(), 0);
    // visualItemRect gives viewport coordinates, so the clicks must be sent to the viewport and
    // not to the list widget itself.
    const QRect r = dlg.lbProfiles->visualItemRect(dlg.lbProfiles->item(1));
    QTest::mouseClick(dlg.lbProfiles->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(dlg.lbProfiles->viewport(), Qt::LeftButton, {}, r.center());
  });
  EXPECT_TRUE(d.Execute({10, 10}, list, profile));
  EXPECT_EQ(profile, "work");

  profile.clear();
  // The empty name is replaced by the default, row 1, before the keys arrive. Down then moves to
  // "Archive", but Escape must not hand that row back.
  WhenOpen<TSelectProfileDialog>([](TSelectProfileDialog& dlg) {
    Key(dlg, Qt::Key_Down);
    Key(dlg, Qt::Key_Escape);
  });
  EXPECT_FALSE(d.Execute({10, 10}, list, profile));
  EXPECT_EQ(profile, "work"); // the default filled in stays

  profile = "home";
  WhenOpen<TSelectProfileDialog>(
      [](TSelectProfileDialog& dlg) { QTest::mouseClick(dlg.CancelBtn, Qt::LeftButton); });
  EXPECT_FALSE(d.Execute({10, 10}, list, profile));
  EXPECT_EQ(profile, "home");
}

TEST(SelectProfileGui, SelectProfileAsksOnlyWithSeveralProfiles) {
  TScriptedPrompt prompt;
  QString profile = "kept";
  TProfileList empty;
  // With nothing to choose from, the answer is false, the caller's name stays as it was and no
  // message appears.
  EXPECT_FALSE(SelectProfile(empty, profile, prompt, {5, 5}));
  EXPECT_EQ(profile, "kept");
  EXPECT_TRUE(prompt.Asked.isEmpty());

  // One profile: announced at the dialog position and taken without the dialog, also when the name asked
  // for is gone.
  TProfileList one;
  one.AddProfile("solo", "Profiles/s", "/r/Profiles/s", true, true);
  for (const QString& start : {QString(), QString("gone")}) {
    profile = start;
    EXPECT_TRUE(SelectProfile(one, profile, prompt, {5, 7}));
    EXPECT_EQ(profile, "solo");
    ASSERT_FALSE(prompt.Asked.isEmpty());
    EXPECT_EQ(prompt.Asked.last().Text, "Single Thunderbird profile \"Default user\" found!");
    EXPECT_EQ(prompt.Asked.last().DlgType, mdtInformation);
    EXPECT_EQ(prompt.Asked.last().Pos, QPoint(5, 7));
  }
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  // Several: the dialog decides.
  TProfileList list = ThreeProfiles();
  // The single-profile runs above left messages in the prompt, so the count is taken here and
  // compared at the end to show that the dialog path adds none.
  const qsizetype asked = prompt.Asked.size();
  profile = "home";
  WhenOpen<TSelectProfileDialog>([](TSelectProfileDialog& dlg) {
    EXPECT_EQ(dlg.lbProfiles->currentRow(), 0);
    Key(dlg, Qt::Key_End);
    QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
  });
  EXPECT_TRUE(SelectProfile(list, profile, prompt, {-1, -1}));
  EXPECT_EQ(profile, "Archive");
  WhenOpen<TSelectProfileDialog>([](TSelectProfileDialog& dlg) { Key(dlg, Qt::Key_Escape); });
  EXPECT_FALSE(SelectProfile(list, profile, prompt, {-1, -1}));
  EXPECT_EQ(profile, "Archive");
  EXPECT_EQ(prompt.Asked.size(), asked);
}

} // namespace
} // namespace sv
