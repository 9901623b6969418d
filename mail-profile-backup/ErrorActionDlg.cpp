/*
 * Lets the user tick the errors that suppress an action, and converts between those ticks and a
 * bit mask. The constructor builds the widgets, Prepare loads a mask into the boxes and places the
 * dialog, and Mask reads the boxes back. Execute joins the two around the modal loop, and
 * EditErrorActions wraps one such call with a dialog on the stack.
 */
#include "mail-profile-backup/ErrorActionDlg.h"

#include "dialogs/FormUtils.h"
#include "dialogs/HintKey.h"
#include "foundation/FileErrors.h"
#include "platform/GetText.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGroupBox>

namespace sv {

TErrorActionDialog::TErrorActionDialog(QWidget* Parent)
    : QDialog(Parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
  setObjectName(QStringLiteral("ErrorActionDialog"));
  setWindowTitle(_("Subsequent action"));
  imlGlyphs = new TSvgIconList(24, {QStringLiteral("ok"), QStringLiteral("cancel")}, this);
  imlGlyphs->setObjectName(QStringLiteral("imlGlyphs"));
  LoadDefaultIcons({imlGlyphs});
  gbSettings = new QGroupBox(this);
  gbSettings->setObjectName(QStringLiteral("gbSettings"));
  auto* boxes = new QVBoxLayout(gbSettings);
  const auto make = [&](const char* Name, const char* Caption) {
    auto* box = new QCheckBox(_(Caption), gbSettings);
    box->setObjectName(QLatin1String(Name));
    boxes->addWidget(box);
    return box;
  };
  cbErr1 = make("cbErr1", "Task file not found");
  cbErr2 = make("cbErr2", "Destination not accessible");
  cbErr4 = make("cbErr4", "Source directory not found");
  cbErr8 = make("cbErr8", "Invalid task configuration");
  cbErr16 = make("cbErr16", "Other errors during backup");
  QHBoxLayout* buttons = AddOkCancelButtons(*this, *this, imlGlyphs, OKBtn, CancelBtn);
  auto* form = new QVBoxLayout(this);
  form->addWidget(gbSettings);
  form->addLayout(buttons);
  form->setSizeConstraint(QLayout::SetFixedSize);
  InstallHintKey(this);
}

void TErrorActionDialog::Prepare(const QPoint& APos, const QString& SubAction, int CheckMask) {
  gbSettings->setTitle(SafeFormat(_("No %s on these errors"), {SubAction}));
  // A box's position in Boxes() is its bit number, so that order must stay in step with the values
  // in the box names: mask 18 (2 + 16) ticks i = 1 and i = 4, which are cbErr2 and cbErr16. Higher
  // bits are ignored.
  for (size_t i = 0; i < Boxes().size(); ++i)
    Boxes()[i]->setChecked((CheckMask & (1 << i)) != 0);
  // The style is applied first because it affects the size hint; PlaceForm then works with the
  // final size.
  ensurePolished();
  adjustSize();
  PlaceForm(this, APos, false);
  cbErr1->setFocus();
}

int TErrorActionDialog::Mask() const {
  int mask = 0;
  for (size_t i = 0; i < Boxes().size(); ++i)
    if (Boxes()[i]->isChecked()) mask |= 1 << i;
  return mask;
}

bool TErrorActionDialog::Execute(const QPoint& APos, const QString& SubAction, int& CheckMask) {
  Prepare(APos, SubAction, CheckMask);
  // Cancel or closing the window ends here, so the caller's mask keeps its old value.
  if (exec() != QDialog::Accepted) return false;
  CheckMask = Mask();
  return true;
}

void TErrorActionDialog::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FitFormToMonitor(this);
}

bool EditErrorActions(const QPoint& APos, const QString& SubAction, int& CheckMask, QWidget* Parent) {
  TErrorActionDialog dialog(Parent);
  return dialog.Execute(APos, SubAction, CheckMask);
}

} // namespace sv
