/*
 * Asks the user for one line of text in a modal dialog. The constructor builds the label, edit
 * field and buttons once and remembers the design width; Prepare then fills them for one request,
 * sizes the form and places it. Execute runs the dialog on top of Prepare and hands the text back.
 * EditString does this with a dialog that lives for a single call, while an owner of a
 * TInputStringDialog can call Execute repeatedly.
 */
#include "dialogs/InputString.h"

#include "dialogs/FormUtils.h"
#include "dialogs/HintKey.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/GetText.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace sv {

namespace {
QString DialogText(const char* Text) {
  return _d(DialogsTextDomain, Text);
}
constexpr int kDesignWidth = 311; // client width at 96 dpi
} // namespace

TInputStringDialog::TInputStringDialog(QWidget* Parent)
    : QDialog(Parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
  setObjectName(QStringLiteral("InputStringDialog"));
  setWindowTitle(DialogText("Edit text"));
  imlGlyphs = new TSvgIconList(24, {QStringLiteral("ok"), QStringLiteral("cancel")}, this);
  imlGlyphs->setObjectName(QStringLiteral("imlGlyphs"));
  LoadIconsFromZip(QStringLiteral("dialogs"), {imlGlyphs});

  Descriptor = new QLabel(this);
  Descriptor->setObjectName(QStringLiteral("Descriptor"));
  Descriptor->setTextFormat(Qt::PlainText);
  TextFeld = new QLineEdit(this);
  TextFeld->setObjectName(QStringLiteral("TextFeld"));
  Descriptor->setBuddy(TextFeld);

  QHBoxLayout* buttons = AddOkCancelButtons(*this, *this, imlGlyphs, OKBtn, CancelBtn);
  auto* form = new QVBoxLayout(this);
  form->addWidget(Descriptor);
  form->addWidget(TextFeld);
  form->addStretch();
  form->addLayout(buttons);
  setTabOrder(TextFeld, OKBtn);
  setTabOrder(OKBtn, CancelBtn);
  InstallHintKey(this);
  defWidth = ScaleToFormPpi(kDesignWidth, this);
  resize(defWidth, sizeHint().height());
}

void TInputStringDialog::Prepare(const QPoint& APos, const QString& Titel, const QString& Desc,
                                 const QString& AText) {
  // The style may set the font while polishing, so this has to come before the text is measured.
  ensurePolished();
  // With an empty Titel, a dialog used again keeps the title of its previous call, not the
  // constructor's.
  if (!Titel.isEmpty()) setWindowTitle(Titel);
  Descriptor->setText(Desc);
  TextFeld->setText(AText);
  TextFeld->setToolTip(Desc);
  // Wide enough for the whole text, never narrower than designed.
  const int needed = GetTextWidth(AText, TextFeld->font()) + ScaleToFormPpi(20, this) +
                     2 * layout()->contentsMargins().left();
  resize(std::max(defWidth, needed), sizeHint().height());
  PlaceForm(this, APos, false);
  TextFeld->setFocus();
  // With the whole text selected, typing replaces it at once.
  TextFeld->selectAll();
}

bool TInputStringDialog::Execute(const QPoint& APos, const QString& Titel, const QString& Desc,
                                 QString& AText) {
  Prepare(APos, Titel, Desc, AText);
  if (exec() != QDialog::Accepted) return false;
  AText = TextFeld->text();
  return true;
}

bool EditString(const QPoint& APos, const QString& Titel, const QString& Desc, QString& AText) {
  TInputStringDialog dialog(QApplication::activeWindow());
  return dialog.Execute(APos, Titel, Desc, AText);
}

} // namespace sv
