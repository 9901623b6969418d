/*
 * Lets the user pick one entry of a list and gives its index. Prepare puts the available entries
 * first and the greyed ones after them, so the row of an available entry is also its index in the
 * caller's list, which Execute relies on. UpdateOk runs on each change of selection or current
 * entry and sets the OK button, whose state also governs the double click.
 */
#include "dialogs/SelectListItemDlg.h"

#include "dialogs/FormUtils.h"
#include "dialogs/HintKey.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/GetText.h"

#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>

namespace sv {

namespace {
QString DialogText(const char* Text) {
  return _d(DialogsTextDomain, Text);
}
} // namespace

TSelectListItemDialog::TSelectListItemDialog(QWidget* Parent)
    : TListDialog(Parent, nullptr, QStringLiteral("SelectListItemDialog"),
                  DialogText("Select item from list"), {QStringLiteral("ok"), QStringLiteral("cancel")}) {
  lbReason = new QLabel(this);
  lbReason->setObjectName(QStringLiteral("lbReason"));
  lbReason->setTextFormat(Qt::PlainText);
  lbReason->setWordWrap(true);
  lbReason->hide();
  QHBoxLayout* buttons = AddOkCancelButtons(*this, *this, imlGlyphs, OKBtn, CancelBtn);
  // The double click obeys the state of OK, so it cannot accept what the button would refuse.
  connect(lbxStringList, &QListWidget::itemDoubleClicked, this, [this] {
    if (OKBtn->isEnabled()) accept();
  });
  // UpdateOk looks at the current entry and at its selection, which can change separately, so both
  // signals are needed.
  connect(lbxStringList, &QListWidget::itemSelectionChanged, this, &TSelectListItemDialog::UpdateOk);
  connect(lbxStringList, &QListWidget::currentItemChanged, this, &TSelectListItemDialog::UpdateOk);
  auto* form = new QVBoxLayout(this);
  form->addWidget(lbDesc);
  form->addWidget(lbxStringList, 1);
  form->addWidget(lbReason);
  form->addLayout(buttons);
  InstallHintKey(this);
  resize(ScaleToFormPpi(420, this), ScaleToFormPpi(300, this));
}

void TSelectListItemDialog::Prepare(const QPoint& APos, const QString& Titel, const QString& Desc,
                                    const QStringList& SList, const QStringList& Unavailable,
                                    const QString& Reason) {
  ShowList(Titel, Desc, SList, TEmptyTitle::Set);
  PlaceForm(this, APos, false);
  for (const QString& text : Unavailable) {
    // Creating the item with the list as its parent appends it and gives the list ownership.
    auto* item = new QListWidgetItem(text, lbxStringList);
    item->setFlags(Qt::NoItemFlags); // greyed, and neither the mouse nor the keys select it
    item->setToolTip(Reason);
  }
  lbReason->setText(Reason);
  lbReason->setVisible(!Reason.isEmpty());
  SetMinimumSizeFromLayout(this);
  // With an empty SList row 0 would be a greyed entry, so nothing is preselected and OK stays off.
  if (!SList.isEmpty()) lbxStringList->setCurrentRow(0);
  lbxStringList->setFocus();
  UpdateOk();
}

void TSelectListItemDialog::UpdateOk() {
  const QListWidgetItem* item = lbxStringList->currentItem();
  OKBtn->setEnabled(item != nullptr && item->isSelected() && (item->flags() & Qt::ItemIsSelectable));
}

int TSelectListItemDialog::Execute(const QPoint& APos, const QString& Titel, const QString& Desc,
                                   const QStringList& SList, int ACols, const QStringList& Unavailable,
                                   const QString& Reason) {
  (void)ACols;
  Prepare(APos, Titel, Desc, SList, Unavailable, Reason);
  if (exec() != QDialog::Accepted) return -1;
  const QListWidgetItem* item = lbxStringList->currentItem();
  // With two available entries and one greyed, rows 0 and 1 are returned as they are, while row 2
  // would give -1.
  return item != nullptr && item->isSelected() && lbxStringList->row(item) < SList.size()
             ? lbxStringList->row(item)
             : -1;
}

} // namespace sv
