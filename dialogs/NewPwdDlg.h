#pragma once
// The dialog in which a new password is entered, once or twice, with a quality bar that rates it as it is
// typed (see PasswordStrength) and a button that shows the password in clear text. The password reaches the
// caller as typed: as text, or as its UTF-8 bytes.

#include "dialogs/KtButtons.h"
#include "dialogs/SvgIconList.h"
#include "foundation/UserPrompt.h"

#include <QByteArray>
#include <QColor>
#include <QDialog>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;

namespace sv {

// The colour of column X (0..Width) of the quality bar: red at the left, yellow in the middle, green at the
// right edge.
QColor QualityBarColor(int X, int Width);
// The percent the bar shows: the password's rating, 0 when it is shorter than MinLen.
int QualityPercent(const QString& Pwd, int MinLen);

enum TNewPwdCheck { npOk, npTooShort, npMismatch };
// Whether OK may close the dialog. With Confirm both entries must agree and be empty or at least MinLen
// long; a first entry that is too short is reported before a mismatch. Without Confirm anything goes.
TNewPwdCheck CheckNewPassword(const QString& Pwd, const QString& RepPwd, bool Confirm, int MinLen);

// The quality bar: the colour scale up to the percent, the rest in the form's colour, a frame and the
// percent written in the middle.
class TQualityBar : public QWidget {
  Q_OBJECT
 public:
  explicit TQualityBar(QWidget* Parent = nullptr);
  int Percent() const { return FPercent; }
  void SetPercent(int Percent);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  int FPercent = 0;
};

class TNewPwdDialog : public QDialog {
  Q_OBJECT
 public:
  // Errors go to Prompt (the message dialog when none is given).
  explicit TNewPwdDialog(QWidget* Parent = nullptr, IUserPrompt* Prompt = nullptr);
  ~TNewPwdDialog() override;

  // Sets the form up without showing it: with Show the edits start with Pwd and the show button is there,
  // else they start empty; the confirmation is there only with Confirm.
  void Prepare(const QPoint& APos, const QString& Title, const QString& Pwd, bool Confirm, bool Show,
               int MinLen);
  // True with Pwd the entered password after OK; false and Pwd unchanged otherwise.
  bool Execute(const QPoint& APos, const QString& Title, QString& Pwd, bool Confirm, bool Show, int MinLen);
  bool Execute(const QPoint& APos, const QString& Title, QByteArray& Pwd, bool Confirm, bool Show,
               int MinLen);
  // Centred on the main form.
  bool Execute(const QString& Title, QString& Pwd, bool Confirm, bool Show, int MinLen);
  bool Execute(const QString& Title, QByteArray& Pwd, bool Confirm, bool Show, int MinLen);

  // OK closes only when the entries pass CheckNewPassword; otherwise an error tells why and the focus goes
  // to the entry to mend.
  void accept() override;

  QWidget* paPwd;
  QLabel* lbPwd;
  QLineEdit* edtPwd;
  TKtButton* btnShow;
  QWidget* paConfirm;
  QLabel* lbRepPwd;
  QLineEdit* edtRepPwd;
  QWidget* paBottom;
  QLabel* lbQuality;
  TQualityBar* imgBar;
  TKtButton* OKBtn;
  TKtButton* CancelBtn;
  TSvgIconList* imlGlyphs;

 private:
  void ShowClick(bool Down);
  void UpdateBar();

  IUserPrompt* FPrompt;
  std::unique_ptr<IUserPrompt> FOwnPrompt;
  bool FConf = false;
  int FMinLen = 0;
};

// Asks for a new password in a dialog made for this call.
bool NewPassword(const QPoint& APos, const QString& Title, QString& Pwd, bool Confirm, bool Show, int MinLen);
bool NewPassword(const QPoint& APos, const QString& Title, QByteArray& Pwd, bool Confirm, bool Show,
                 int MinLen);
// Entered once, not shown, at least 8 characters for a full bar.
bool NewPassword(const QPoint& APos, const QString& Title, QString& Pwd);
bool NewPassword(const QPoint& APos, const QString& Title, QByteArray& Pwd);

} // namespace sv
