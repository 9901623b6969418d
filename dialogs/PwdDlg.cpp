/*
 * Builds the password dialog in code and runs it modally. The constructor creates the widgets
 * once, while Prepare sets what changes from one question to the next: texts, visible panels, key
 * choice, size and place. Execute calls Prepare, runs the event loop and copies the entry to the
 * caller only after OK. The byte variant goes through the text variant and converts at the end.
 * The InputPassword functions wrap this in a dialog that lives for a single question.
 */
#include "dialogs/PwdDlg.h"

#include "dialogs/FormUtils.h"
#include "dialogs/HintKey.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/GetText.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <algorithm>

namespace sv {

namespace {
QString DialogText(const char* Text) {
  return _d(DialogsTextDomain, Text);
}
// Image indexes into imlGlyphs. The order must match the icon names given to the list in the
// constructor, or the buttons show the wrong pictures.
enum TGlyph { gOk, gCancel, gPaste, gSkip };
} // namespace

// The window has a title but no close button. The child widgets and the icon list have the dialog
// or one of its panels as parent and are deleted with it. No key mode is checked yet; Prepare does
// that.
TPasswordDialog::TPasswordDialog(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint) {
  setObjectName(QStringLiteral("PasswordDialog"));
  setWindowTitle(DialogText("Dialog"));
  imlGlyphs = new TSvgIconList(24,
                               {QStringLiteral("ok"), QStringLiteral("cancel"),
                                QStringLiteral("clip-paste-l"), QStringLiteral("arrow-rev-green")},
                               this);
  imlGlyphs->setObjectName(QStringLiteral("imlGlyphs"));
  LoadIconsFromZip(QStringLiteral("dialogs"), {imlGlyphs});

  pnTop = new QWidget(this);
  pnTop->setObjectName(QStringLiteral("pnTop"));
  lblPrompt = new QLabel(pnTop);
  lblPrompt->setObjectName(QStringLiteral("lblPrompt"));
  // Plain text, so that a prompt containing characters such as < or & is shown literally and not
  // taken for markup.
  lblPrompt->setTextFormat(Qt::PlainText);
  QFont bold = lblPrompt->font();
  bold.setBold(true);
  lblPrompt->setFont(bold);
  auto* top = new QVBoxLayout(pnTop);
  top->setContentsMargins(0, 0, 0, 0);
  top->addWidget(lblPrompt);

  pnInput = new QWidget(this);
  pnInput->setObjectName(QStringLiteral("pnInput"));
  Label1 = new QLabel(DialogText("Password:"), pnInput);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setFont(bold);
  edtPwd = new QLineEdit(pnInput);
  edtPwd->setObjectName(QStringLiteral("edtPwd"));
  edtPwd->setEchoMode(QLineEdit::Password);
  edtPwd->setToolTip(DialogText("Password"));
  edtPwd->setPlaceholderText(DialogText("Password"));
  Label1->setBuddy(edtPwd);
  bbPaste = new TKtButton(pnInput);
  bbPaste->setObjectName(QStringLiteral("bbPaste"));
  bbPaste->setToolTip(DialogText("Paste from clipboard"));
  bbPaste->setAccessibleName(DialogText("Paste from clipboard"));
  bbPaste->SetImages(imlGlyphs);
  bbPaste->SetImageIndex(gPaste);
  // Push buttons in a dialog are auto-default unless told otherwise. Without this, Enter on the
  // focused paste button would paste instead of confirming with OK.
  bbPaste->setAutoDefault(false);
  connect(bbPaste, &QPushButton::clicked, this, &TPasswordDialog::PasteClick);
  auto* input = new QHBoxLayout(pnInput);
  input->setContentsMargins(0, 0, 0, 0);
  input->addWidget(Label1);
  input->addWidget(edtPwd, 1);
  input->addWidget(bbPaste);

  gbEncrypt = new QGroupBox(DialogText("AES encryption depth:"), this);
  gbEncrypt->setObjectName(QStringLiteral("gbEncrypt"));
  rbEncAuto = new QRadioButton(DialogText("Automatic"), gbEncrypt);
  rbEncAuto->setObjectName(QStringLiteral("rbEncAuto"));
  rbEnc128 = new QRadioButton(DialogText("128 bit"), gbEncrypt);
  rbEnc128->setObjectName(QStringLiteral("rbEnc128"));
  rbEnc256 = new QRadioButton(DialogText("256 bit"), gbEncrypt);
  rbEnc256->setObjectName(QStringLiteral("rbEnc256"));
  auto* enc = new QHBoxLayout(gbEncrypt);
  enc->addWidget(rbEncAuto);
  enc->addWidget(rbEnc128);
  enc->addWidget(rbEnc256);
  enc->addStretch();

  pnBottom = new QWidget(this);
  pnBottom->setObjectName(QStringLiteral("pnBottom"));
  btnSkip = new TKtButton(DialogText("Skip"), pnBottom);
  btnSkip->setObjectName(QStringLiteral("btnSkip"));
  OKBtn = new TKtButton(DialogText("OK"), pnBottom);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  CancelBtn = new TKtButton(DialogText("Cancel"), pnBottom);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  for (TKtButton* b : {btnSkip, OKBtn, CancelBtn}) {
    b->SetImages(imlGlyphs);
    b->SetLayout(blGlyphLeft);
  }
  btnSkip->SetImageIndex(gSkip);
  btnSkip->SetModalResult(mrYes);
  OKBtn->SetImageIndex(gOk);
  OKBtn->SetModalResult(mrOk);
  OKBtn->setDefault(true);
  CancelBtn->SetImageIndex(gCancel);
  CancelBtn->SetModalResult(mrCancel);
  // Each button ends exec() with its own modal result, so "Skip" arrives in Execute as mrYes. The
  // pointer is captured by value because the loop variable is gone when the click comes.
  for (TKtButton* b : {btnSkip, OKBtn, CancelBtn})
    connect(b, &QPushButton::clicked, this, [this, b] { done(b->ModalResult()); });
  auto* bottom = new QHBoxLayout(pnBottom);
  bottom->setContentsMargins(0, 0, 0, 0);
  bottom->addWidget(btnSkip);
  bottom->addStretch();
  bottom->addWidget(OKBtn);
  bottom->addWidget(CancelBtn);

  auto* form = new QVBoxLayout(this);
  form->addWidget(pnTop);
  form->addWidget(pnInput);
  form->addWidget(gbEncrypt);
  form->addStretch();
  form->addWidget(pnBottom);
  // Keeps the window from being made smaller than the visible panels need.
  form->setSizeConstraint(QLayout::SetMinimumSize);
  InstallHintKey(this);
  resize(ScaleToFormPpi(526, this), sizeHint().height());
}

// Replaces whatever was typed before instead of inserting at the cursor, then returns the focus to
// the field so that Enter or further typing works at once.
void TPasswordDialog::PasteClick() {
  edtPwd->clear();
  edtPwd->setText(QApplication::clipboard()->text());
  edtPwd->setFocus();
}

// Sets everything that depends on the question, so a dialog used again starts with an empty field.
// It has to run before exec(), as Execute does.
void TPasswordDialog::Prepare(const QPoint& APos, const QString& Title, const QString& Prompt, bool Skip,
                              bool Enc, int EncMode) {
  // Applies the style, and with it the final fonts, before the prompt is measured below.
  ensurePolished();
  setWindowTitle(Title);
  lblPrompt->setText(QString(Prompt).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  // The prompt is read out with the password field, which the focus starts in; it is no stop of the tab key.
  edtPwd->setAccessibleDescription(lblPrompt->text());
  edtPwd->clear();
  btnSkip->setVisible(Skip);
  gbEncrypt->setVisible(Enc);
  // The three radio buttons share a parent and exclude each other, so checking one clears the
  // others. This is done even when the group is hidden; Execute then leaves the caller's mode
  // alone.
  if (EncMode == kEnc128)
    rbEnc128->setChecked(true);
  else if (EncMode == 2 || EncMode == kEnc256)
    rbEnc256->setChecked(true);
  else
    rbEncAuto->setChecked(true);
  // As wide as the prompt needs, never narrower than designed; as high as the shown panels.
  const int promptWidth = GetMaxTextWidth(Prompt, lblPrompt->font()) + 2 * layout()->contentsMargins().left();
  // Showing or hiding panels changes the minimum size. Activating the layout now brings it up to
  // date, so that the old minimum does not hold back the resize. With a scaled design width of
  // 526, a prompt needing 600 and margins of 9, the dialog becomes 618 wide; a prompt needing 400
  // leaves it at 526.
  layout()->activate();
  resize(std::max(ScaleToFormPpi(526, this), promptWidth), minimumSizeHint().height());
  PlaceForm(this, APos, false);
  edtPwd->setFocus();
}

// Automatic is also the answer while no button is checked, as before the first Prepare.
int TPasswordDialog::SelectedEncMode() const {
  if (rbEnc128->isChecked()) return kEnc128;
  if (rbEnc256->isChecked()) return kEnc256;
  return kEncAuto;
}

// An empty entry confirmed with OK is still mrOk, with an empty Pwd, so callers that need a
// password must test for that themselves.
int TPasswordDialog::Execute(const QPoint& APos, const QString& Title, const QString& Prompt, bool Skip,
                             bool Enc, QString& Pwd, int& EncMode) {
  Prepare(APos, Title, Prompt, Skip, Enc, EncMode);
  const int result = exec();
  if (result == mrOk) {
    Pwd = edtPwd->text();
    if (Enc) EncMode = SelectedEncMode();
  }
  // Any other way of closing, such as Esc, is reported as mrCancel, so callers see just three
  // results.
  return result == mrOk || result == mrYes ? result : mrCancel;
}

// The key choice is hidden here, so mode merely fills the parameter. Lengths may differ from the
// text: "ä" is one character but two bytes in UTF-8.
int TPasswordDialog::Execute(const QPoint& APos, const QString& Title, const QString& Prompt, bool Skip,
                             QByteArray& Pwd) {
  QString text;
  int mode = kEncAuto;
  const int result = Execute(APos, Title, Prompt, Skip, false, text, mode);
  if (result == mrOk) Pwd = text.toUtf8();
  return result;
}

// The active window becomes the parent; if there is none, the dialog opens without one.
int InputPassword(const QPoint& APos, const QString& Title, const QString& Prompt, bool Skip, bool Enc,
                  QString& Pwd, int& EncMode) {
  TPasswordDialog dialog(QApplication::activeWindow());
  return dialog.Execute(APos, Title, Prompt, Skip, Enc, Pwd, EncMode);
}

int InputPassword(const QPoint& APos, const QString& Title, const QString& Prompt, bool Skip,
                  QByteArray& Pwd) {
  TPasswordDialog dialog(QApplication::activeWindow());
  return dialog.Execute(APos, Title, Prompt, Skip, Pwd);
}

int InputPassword(const QString& Title, const QString& Prompt, bool Skip, QByteArray& Pwd) {
  return InputPassword(MainFormCenterPos, Title, Prompt, Skip, Pwd);
}

} // namespace sv
