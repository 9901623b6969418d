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
  QHBoxLayout* buttons = AddOkCancelButtons(*this, *this, imlGlyphs, OKBtn, CancelBtn);
  connect(lbxStringList, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  auto* form = new QVBoxLayout(this);
  form->addWidget(lbDesc);
  form->addWidget(lbxStringList, 1);
  form->addLayout(buttons);
  InstallHintKey(this);
  resize(ScaleToFormPpi(420, this), ScaleToFormPpi(300, this));
}

void TSelectListItemDialog::Prepare(const QPoint& APos, const QString& Titel, const QString& Desc,
                                    const QStringList& SList) {
  ensurePolished();
  PlaceForm(this, APos, false);
  setWindowTitle(Titel);
  lbDesc->setText(Desc);
  lbxStringList->clear();
  lbxStringList->addItems(SList);
  if (lbxStringList->count() > 0) lbxStringList->setCurrentRow(0);
  lbxStringList->setFocus();
}

int TSelectListItemDialog::Execute(const QPoint& APos, const QString& Titel, const QString& Desc,
                                   const QStringList& SList, int ACols) {
  (void)ACols;
  Prepare(APos, Titel, Desc, SList);
  if (exec() != QDialog::Accepted) return -1;
  const QListWidgetItem* item = lbxStringList->currentItem();
  return item != nullptr && item->isSelected() ? lbxStringList->row(item) : -1;
}

} // namespace sv
