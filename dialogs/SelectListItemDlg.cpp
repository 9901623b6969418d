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
    : QDialog(Parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
  setObjectName(QStringLiteral("SelectListItemDialog"));
  setWindowTitle(DialogText("Select item from list"));
  imlGlyphs = new TSvgIconList(24, {QStringLiteral("ok"), QStringLiteral("cancel")}, this);
  imlGlyphs->setObjectName(QStringLiteral("imlGlyphs"));
  LoadIconsFromZip(QStringLiteral("dialogs"), {imlGlyphs});
  lbDesc = new QLabel(this);
  lbDesc->setObjectName(QStringLiteral("lbDesc"));
  lbDesc->setTextFormat(Qt::PlainText);
  lbDesc->setWordWrap(true);
  lbxStringList = new QListWidget(this);
  lbxStringList->setObjectName(QStringLiteral("lbxStringList"));
  lbDesc->setBuddy(lbxStringList);
  lbReason = new QLabel(this);
  lbReason->setObjectName(QStringLiteral("lbReason"));
  lbReason->setTextFormat(Qt::PlainText);
  lbReason->setWordWrap(true);
  lbReason->hide();
  QHBoxLayout* buttons = AddOkCancelButtons(*this, *this, imlGlyphs, OKBtn, CancelBtn);
  connect(lbxStringList, &QListWidget::itemDoubleClicked, this, [this] {
    if (OKBtn->isEnabled()) accept();
  });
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
  ensurePolished();
  PlaceForm(this, APos, false);
  setWindowTitle(Titel);
  lbDesc->setText(Desc);
  lbxStringList->setAccessibleName(Desc.isEmpty() ? Titel : Desc);
  lbxStringList->clear();
  lbxStringList->addItems(SList);
  for (const QString& text : Unavailable) {
    auto* item = new QListWidgetItem(text, lbxStringList);
    item->setFlags(Qt::NoItemFlags); // greyed, and neither the mouse nor the keys select it
    item->setToolTip(Reason);
  }
  lbReason->setText(Reason);
  lbReason->setVisible(!Reason.isEmpty());
  SetMinimumSizeFromLayout(this);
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
  return item != nullptr && item->isSelected() && lbxStringList->row(item) < SList.size()
             ? lbxStringList->row(item)
             : -1;
}

} // namespace sv
