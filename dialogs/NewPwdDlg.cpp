/*
 * Asks for a new password, with an optional second entry and a bar that rates the first one as it
 * is typed. Execute runs Prepare, which resets the form for each use, then the modal loop, and
 * writes Pwd only after OK. accept stands between the OK button and the end of that loop:
 * CheckNewPassword decides, and a failed check keeps the dialog open with the focus on the field
 * to correct. FMinLen, set in Prepare, serves both that check and UpdateBar. The byte array
 * versions convert to and from UTF-8 around the string version.
 */
#include "dialogs/NewPwdDlg.h"

#include "dialogs/FormUtils.h"
#include "dialogs/HintKey.h"
#include "dialogs/PasswordStrength.h"
#include "dialogs/ShowMessageDlg.h"
#include "foundation/NumberUtils.h"
#include "platform/GetText.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace sv {

namespace {
QString DialogText(const char* Text) {
  return _d(DialogsTextDomain, Text);
}
// These are positions in the icon name list that the constructor gives to imlGlyphs, so both must
// keep the same order.
enum TGlyph { gOk, gCancel, gShow };

// One colour part at step Step of Steps between From and To.
int Blend(int From, int To, int Step, int Steps) {
  // The division is done in double and rounded: from 0 to 255, step 25 of 50 gives 127.5 and so
  // 128. Steps must not be 0, which QualityBarColor makes sure of.
  return std::clamp(static_cast<int>(std::lround(From + Step * double(To - From) / Steps)), 0, 255);
}
QColor BlendColor(const QColor& From, const QColor& To, int Step, int Steps) {
  return QColor(Blend(From.red(), To.red(), Step, Steps), Blend(From.green(), To.green(), Step, Steps),
                Blend(From.blue(), To.blue(), Step, Steps));
}
} // namespace

// At a width of 100, column 0 is red, column 25 is (255, 128, 0) and column 50 is yellow. At 101,
// column 100 is the full green. A width below 2 has no halves and gives red.
QColor QualityBarColor(int X, int Width) {
  static const QColor red(255, 0, 0), yellow(255, 255, 0), green(0, 128, 0);
  const int half = Width / 2;
  if (half <= 0) return red;
  // The right half is one column wider for an odd width; its last column stays green.
  if (X <= half) return BlendColor(red, yellow, std::max(X, 0), half);
  return BlendColor(yellow, green, std::min(X - half, half), half);
}

int QualityPercent(const QString& Pwd, int MinLen) {
  // A password shorter than MinLen rates 0, however varied it is.
  return PasswordLength(Pwd) < MinLen ? 0 : PasswordStrength(Pwd);
}

// Length is judged before equality: with MinLen 8, two different entries of three characters give
// npTooShort. An empty Pwd with a filled RepPwd gives npMismatch, and two empty entries give npOk.
TNewPwdCheck CheckNewPassword(const QString& Pwd, const QString& RepPwd, bool Confirm, int MinLen) {
  if (!Confirm) return npOk;
  const bool longEnough = Pwd.isEmpty() || PasswordLength(Pwd) >= MinLen;
  if (Pwd == RepPwd && longEnough) return npOk;
  // An empty first entry is allowed, so for it only a differing confirmation can be wrong.
  return longEnough ? npMismatch : npTooShort;
}

TQualityBar::TQualityBar(QWidget* Parent) : QWidget(Parent) {
  // Qt then does not clear the background first, so paintEvent has to cover the whole rectangle.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TQualityBar::SetPercent(int Percent) {
  Percent = std::clamp(Percent, 0, 100);
  // An unchanged value needs no repaint; this is common, as UpdateBar runs on each change of the
  // text.
  if (Percent == FPercent) return;
  FPercent = Percent;
  update();
}

QSize TQualityBar::sizeHint() const {
  return {ScaleToFormPpi(160, this), fontMetrics().height() + ScaleToFormPpi(6, this)};
}

void TQualityBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  const int w = r.width();
  // The whole scale is painted and then covered from the right, so a column's colour depends on
  // its place and not on the percentage. At a width of 160 and 25 %, 40 columns stay visible.
  for (int x = 0; x < w; ++x)
    p.fillRect(r.left() + x, r.top(), 1, r.height(), QualityBarColor(x, w));
  const int filled = MulDiv(w, FPercent, 100);
  p.fillRect(QRect(r.left() + filled, r.top(), w - filled, r.height()), palette().color(QPalette::Window));
  p.setPen(Qt::black);
  p.drawRect(r.adjusted(0, 0, -1, -1));
  // The figure is black over the colour scale and in the form's text colour over the rest, so that it
  // stays readable in a dark style.
  const QString text = QString::number(FPercent) + QLatin1Char('%');
  const QRect colourPart(r.left(), r.top(), filled, r.height());
  // The same text is drawn twice in the same place, each time clipped to one side, so a digit that
  // lies across the edge gets both colours.
  p.save();
  p.setClipRect(colourPart);
  p.drawText(r, Qt::AlignCenter, text);
  p.restore();
  p.setClipRegion(QRegion(r).subtracted(colourPart));
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(r, Qt::AlignCenter, text);
}

TNewPwdDialog::TNewPwdDialog(QWidget* Parent, IUserPrompt* Prompt)
    : QDialog(Parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      FPrompt(Prompt) {
  // A Prompt given by the caller is not owned and must live as long as the dialog.
  if (FPrompt == nullptr) {
    FOwnPrompt = std::make_unique<TDialogPrompt>();
    FPrompt = FOwnPrompt.get();
  }
  setObjectName(QStringLiteral("NewPwdDialog"));
  setWindowTitle(DialogText("New password"));
  imlGlyphs = new TSvgIconList(
      24, {QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("pwd-show")}, this);
  imlGlyphs->setObjectName(QStringLiteral("imlGlyphs"));
  LoadIconsFromZip(QStringLiteral("dialogs"), {imlGlyphs});

  paPwd = new QWidget(this);
  paPwd->setObjectName(QStringLiteral("paPwd"));
  lbPwd = new QLabel(DialogText("Enter password:"), paPwd);
  lbPwd->setObjectName(QStringLiteral("lbPwd"));
  edtPwd = new QLineEdit(paPwd);
  edtPwd->setObjectName(QStringLiteral("edtPwd"));
  edtPwd->setEchoMode(QLineEdit::Password);
  edtPwd->setPlaceholderText(DialogText("Password"));
  lbPwd->setBuddy(edtPwd);
  btnShow = new TKtButton(paPwd);
  btnShow->setObjectName(QStringLiteral("btnShow"));
  btnShow->setToolTip(DialogText("Show password"));
  btnShow->setAccessibleName(DialogText("Show password"));
  btnShow->SetImages(imlGlyphs);
  btnShow->SetImageIndex(gShow);
  btnShow->setCheckable(true);
  // Otherwise this button could become the default one while it has the focus, and Enter would
  // press it instead of OK.
  btnShow->setAutoDefault(false);
  connect(btnShow, &QPushButton::toggled, this, &TNewPwdDialog::ShowClick);
  auto* pwdRow = new QHBoxLayout;
  pwdRow->addWidget(edtPwd, 1);
  pwdRow->addWidget(btnShow);
  auto* pwd = new QVBoxLayout(paPwd);
  pwd->setContentsMargins(0, 0, 0, 0);
  pwd->addWidget(lbPwd);
  pwd->addLayout(pwdRow);

  paConfirm = new QWidget(this);
  paConfirm->setObjectName(QStringLiteral("paConfirm"));
  lbRepPwd = new QLabel(DialogText("Repeat password:"), paConfirm);
  lbRepPwd->setObjectName(QStringLiteral("lbRepPwd"));
  edtRepPwd = new QLineEdit(paConfirm);
  edtRepPwd->setObjectName(QStringLiteral("edtRepPwd"));
  edtRepPwd->setEchoMode(QLineEdit::Password);
  edtRepPwd->setPlaceholderText(DialogText("Confirm password"));
  lbRepPwd->setBuddy(edtRepPwd);
  auto* confirm = new QVBoxLayout(paConfirm);
  confirm->setContentsMargins(0, 0, 0, 0);
  confirm->addWidget(lbRepPwd);
  confirm->addWidget(edtRepPwd);

  paBottom = new QWidget(this);
  paBottom->setObjectName(QStringLiteral("paBottom"));
  lbQuality = new QLabel(DialogText("Quality:"), paBottom);
  lbQuality->setObjectName(QStringLiteral("lbQuality"));
  imgBar = new TQualityBar(paBottom);
  imgBar->setObjectName(QStringLiteral("imgBar"));
  QHBoxLayout* bottom = AddOkCancelButtons(*this, *paBottom, imlGlyphs, OKBtn, CancelBtn);
  bottom->setContentsMargins(0, 0, 0, 0);
  // The returned row already holds OK and Cancel; inserting at 0, 1 and 2 puts the label, the bar
  // and a gap to their left.
  bottom->insertWidget(0, lbQuality);
  bottom->insertWidget(1, imgBar);
  bottom->insertSpacing(2, ScaleToFormPpi(12, this));
  paBottom->setLayout(bottom);
  // setText in Prepare emits this signal too, not only typing.
  connect(edtPwd, &QLineEdit::textChanged, this, &TNewPwdDialog::UpdateBar);
  connect(edtPwd, &QLineEdit::editingFinished, this, &TNewPwdDialog::UpdateBar);

  auto* form = new QVBoxLayout(this);
  form->addWidget(paPwd);
  form->addWidget(paConfirm);
  form->addStretch();
  form->addWidget(paBottom);
  // The form always takes the size its layout asks for, so it shrinks when paConfirm is hidden and
  // the user cannot resize it. Its width therefore comes from the contents, such as the minimum
  // set on paPwd below.
  form->setSizeConstraint(QLayout::SetFixedSize);
  // Each call places its second widget right after the first, so the chain has to be built from
  // front to back.
  setTabOrder(edtPwd, btnShow);
  setTabOrder(btnShow, edtRepPwd);
  setTabOrder(edtRepPwd, OKBtn);
  setTabOrder(OKBtn, CancelBtn);
  InstallHintKey(this);
  paPwd->setMinimumWidth(ScaleToFormPpi(340, this));
}

TNewPwdDialog::~TNewPwdDialog() {
  // The edit loses the focus while the form is torn down and would update a bar that is already gone.
  edtPwd->disconnect(this);
}

void TNewPwdDialog::Prepare(const QPoint& APos, const QString& Title, const QString& Pwd, bool Confirm,
                            bool Show, int MinLen) {
  ensurePolished();
  setWindowTitle(Title);
  // Show decides both whether the old password is filled in and whether the button to reveal it
  // appears; without it both fields start empty.
  const QString start = Show ? Pwd : QString();
  btnShow->setChecked(false);
  // setChecked emits toggled only when the state changes, so the hidden display is set here in any
  // case.
  ShowClick(false);
  edtPwd->setText(start);
  edtRepPwd->setText(start);
  FConf = Confirm;
  FMinLen = MinLen;
  // setText above may have rated the text against the previous FMinLen, or emitted nothing when
  // the text was the same, so the bar is worked out again.
  UpdateBar();
  btnShow->setVisible(Show);
  paConfirm->setVisible(Confirm);
  // The layout must take in the rows just shown or hidden before the size is adjusted, and the
  // size must be settled before the form is placed.
  layout()->activate();
  adjustSize();
  PlaceForm(this, APos, false);
  edtPwd->setFocus();
}

void TNewPwdDialog::ShowClick(bool Down) {
  const QLineEdit::EchoMode mode = Down ? QLineEdit::Normal : QLineEdit::Password;
  edtPwd->setEchoMode(mode);
  edtRepPwd->setEchoMode(mode);
}

void TNewPwdDialog::UpdateBar() {
  imgBar->SetPercent(QualityPercent(edtPwd->text(), FMinLen));
}

// Only npOk reaches QDialog::accept, which ends exec; the other results show a message and return
// to the open form.
void TNewPwdDialog::accept() {
  switch (CheckNewPassword(edtPwd->text(), edtRepPwd->text(), FConf, FMinLen)) {
  case npOk:
    QDialog::accept();
    return;
  case npTooShort:
    // The message keeps %u as its placeholder in translations as well, so the number is put in by
    // plain replacement.
    FPrompt->Message({.Text = DialogText("Minimum length of password is %u characters")
                                  .replace(QStringLiteral("%u"), QString::number(FMinLen)),
                      .DlgType = mdtError});
    edtPwd->setFocus();
    return;
  case npMismatch:
    FPrompt->Message({.Text = DialogText("Passwords do not match!"), .DlgType = mdtError});
    edtRepPwd->setFocus();
    return;
  }
}

bool TNewPwdDialog::Execute(const QPoint& APos, const QString& Title, QString& Pwd, bool Confirm, bool Show,
                            int MinLen) {
  Prepare(APos, Title, Pwd, Confirm, Show, MinLen);
  if (exec() != QDialog::Accepted) return false;
  // Pwd is also the starting value, and stays as it was when the dialog is cancelled.
  Pwd = edtPwd->text();
  return true;
}

bool TNewPwdDialog::Execute(const QPoint& APos, const QString& Title, QByteArray& Pwd, bool Confirm,
                            bool Show, int MinLen) {
  // The dialog works on a copy, so the caller's bytes are replaced only after OK.
  QString text = QString::fromUtf8(Pwd);
  if (!Execute(APos, Title, text, Confirm, Show, MinLen)) return false;
  Pwd = text.toUtf8();
  return true;
}

bool TNewPwdDialog::Execute(const QString& Title, QString& Pwd, bool Confirm, bool Show, int MinLen) {
  return Execute(MainFormCenterPos, Title, Pwd, Confirm, Show, MinLen);
}

bool TNewPwdDialog::Execute(const QString& Title, QByteArray& Pwd, bool Confirm, bool Show, int MinLen) {
  return Execute(MainFormCenterPos, Title, Pwd, Confirm, Show, MinLen);
}

bool NewPassword(const QPoint& APos, const QString& Title, QString& Pwd, bool Confirm, bool Show,
                 int MinLen) {
  // No Prompt is given, so messages go to the dialog's own TDialogPrompt.
  TNewPwdDialog dialog(QApplication::activeWindow());
  return dialog.Execute(APos, Title, Pwd, Confirm, Show, MinLen);
}

bool NewPassword(const QPoint& APos, const QString& Title, QByteArray& Pwd, bool Confirm, bool Show,
                 int MinLen) {
  TNewPwdDialog dialog(QApplication::activeWindow());
  return dialog.Execute(APos, Title, Pwd, Confirm, Show, MinLen);
}

bool NewPassword(const QPoint& APos, const QString& Title, QString& Pwd) {
  // No confirmation, no old password shown. Without Confirm the check gives npOk at once, so the 8
  // only affects the bar, which stays at 0 % for shorter entries.
  return NewPassword(APos, Title, Pwd, false, false, 8);
}

bool NewPassword(const QPoint& APos, const QString& Title, QByteArray& Pwd) {
  return NewPassword(APos, Title, Pwd, false, false, 8);
}

} // namespace sv
