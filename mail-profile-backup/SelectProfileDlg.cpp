/*
 * Builds the profile chooser and decides when it is needed. SelectProfile is the entry: it turns
 * an empty name into the default, merely announces a sole profile, and otherwise runs the dialog.
 * The dialog's Execute fills the list through Prepare, and each row carries the index of its
 * profile, which leads back to the real name because the rows show display names.
 */
#include "mail-profile-backup/SelectProfileDlg.h"

#include "dialogs/FormUtils.h"
#include "dialogs/HintKey.h"
#include "foundation/FileErrors.h"
#include "foundation/UserPrompt.h"
#include "mail-profile-backup/ProfileList.h"
#include "platform/GetText.h"

#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>

namespace sv {

TSelectProfileDialog::TSelectProfileDialog(QWidget* Parent)
    : QDialog(Parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
  setObjectName(QStringLiteral("SelectProfileDialog"));
  setWindowTitle(_("Multiple profiles found"));
  imlGlyphs = new TSvgIconList(24, {QStringLiteral("ok"), QStringLiteral("cancel")}, this);
  imlGlyphs->setObjectName(QStringLiteral("imlGlyphs"));
  LoadDefaultIcons({imlGlyphs});
  laSelect = new QLabel(_("Select Thunderbird profile:"), this);
  laSelect->setObjectName(QStringLiteral("laSelect"));
  lbProfiles = new QListWidget(this);
  lbProfiles->setObjectName(QStringLiteral("lbProfiles"));
  laSelect->setBuddy(lbProfiles);
  lbProfiles->setAccessibleName(laSelect->text());
  QHBoxLayout* buttons = AddOkCancelButtons(*this, *this, imlGlyphs, OKBtn, CancelBtn);
  // A double click answers like OK; the first click of it has already selected the row that
  // Execute reads.
  connect(lbProfiles, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  auto* form = new QVBoxLayout(this);
  form->addWidget(laSelect);
  form->addWidget(lbProfiles, 1);
  form->addLayout(buttons);
  InstallHintKey(this);
  resize(ScaleToFormPpi(320, this), ScaleToFormPpi(240, this));
}

void TSelectProfileDialog::Prepare(const QPoint& APos, TProfileList& ProfList, QString& AProfile) {
  // Must come before the rows are filled: DefaultProfile also marks its result as the default,
  // which changes the display name shown for it.
  if (AProfile.isEmpty()) AProfile = ProfList.DefaultProfile();
  ensurePolished();
  PlaceForm(this, APos.x() < 0 || APos.y() < 0 ? MainFormCenterPos : APos, false);
  lbProfiles->clear();
  for (int i = 0; i < ProfList.Count(); ++i) {
    auto* item = new QListWidgetItem(ProfList.Profiles(i).ProfileName, lbProfiles);
    item->setData(Qt::UserRole, i);
  }
  // The index serves as row number because one row is added per profile in list order; -1, an
  // unknown name, falls back to row 0.
  const int selected = ProfList.IndexOf(AProfile);
  if (lbProfiles->count() > 0) lbProfiles->setCurrentRow(selected >= 0 ? selected : 0);
  lbProfiles->setFocus();
}

bool TSelectProfileDialog::Execute(const QPoint& APos, TProfileList& ProfList, QString& AProfile) {
  Prepare(APos, ProfList, AProfile);
  if (exec() != QDialog::Accepted || ProfList.IsEmpty()) return false;
  const QListWidgetItem* item = lbProfiles->currentItem();
  // The current item can be unselected, so both are checked. Index 0 exists here because an empty
  // list has already returned.
  const int index = item != nullptr && item->isSelected() ? item->data(Qt::UserRole).toInt() : 0;
  AProfile = ProfList.Names(index);
  return true;
}

bool SelectProfile(TProfileList& List, QString& Profile, IUserPrompt& Prompt, const QPoint& DialogPos,
                   QWidget* Parent) {
  if (List.IsEmpty()) return false;
  // Works on a copy, so that Profile keeps its old value when the dialog is cancelled.
  QString chosen = Profile.isEmpty() ? List.DefaultProfile() : Profile;
  if (List.Count() < 2) {
    // The one profile there is, also when the name asked for is gone: announcing a name that is not there
    // and then refusing it would leave the user without a profile.
    chosen = List.Names(0);
    TMessageRequest request;
    request.Text = SafeFormat(_("Single Thunderbird profile \"%s\" found!"), {List.GetProfileName(chosen)});
    request.DlgType = mdtInformation;
    request.Pos = DialogPos;
    Prompt.Message(request);
  } else {
    TSelectProfileDialog dialog(Parent);
    if (!dialog.Execute(DialogPos, List, chosen)) return false;
  }
  if (List.NotInList(chosen)) return false;
  Profile = chosen;
  return true;
}

} // namespace sv
