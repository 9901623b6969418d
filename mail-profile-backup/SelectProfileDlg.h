#pragma once
// The choice of one of several mail profiles, and the main window's selection of the profile to work on.

#include "dialogs/KtButtons.h"
#include "dialogs/SvgIconList.h"

#include <QDialog>
#include <QPoint>
#include <QString>

class QLabel;
class QListWidget;

namespace sv {

class IUserPrompt;
class TProfileList;

class TSelectProfileDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TSelectProfileDialog(QWidget* Parent = nullptr);

  // Shows the display names of all profiles in list order, with AProfile selected (an empty AProfile is
  // first replaced by the list's default; the first entry is selected when AProfile is not in the list).
  // APos is the top-left corner; a negative coordinate centres the dialog on the main form. After OK,
  // AProfile is the name of the chosen profile (of the first one when none is selected) and the result is
  // true; otherwise AProfile stays as it was after the default was filled in.
  bool Execute(const QPoint& APos, TProfileList& ProfList, QString& AProfile);
  // Everything Execute does before the dialog runs.
  void Prepare(const QPoint& APos, TProfileList& ProfList, QString& AProfile);

  QLabel* laSelect;
  QListWidget* lbProfiles;
  TKtButton* OKBtn;
  TKtButton* CancelBtn;
  TSvgIconList* imlGlyphs;
};

// Lets the user choose the profile to work on, starting at Profile (or the default when it is empty).
// False for an empty list. A single profile is only announced ("Single Thunderbird profile ... found!" at
// DialogPos) and accepted; with more the dialog asks. An accepted name that is in the list is stored in
// Profile and gives true.
bool SelectProfile(TProfileList& List, QString& Profile, IUserPrompt& Prompt, const QPoint& DialogPos,
                   QWidget* Parent = nullptr);

} // namespace sv
