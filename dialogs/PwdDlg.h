#pragma once
// The password dialog: a masked entry with a paste button, an optional "Skip" button and an optional choice
// of the AES key length. The password reaches the caller as typed: as text, or as its UTF-8 bytes, the bytes
// the encryption uses.

#include "dialogs/KtButtons.h"
#include "dialogs/SvgIconList.h"

#include <QByteArray>
#include <QDialog>
#include <QPoint>
#include <QString>

class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QWidget;

namespace sv {

// Key modes: 0 automatic, 1 AES-128, 3 AES-256. Any other mode shows as automatic, except 2, which is 256
// bit as well and is answered as 3.
inline constexpr int kEncAuto = 0;
inline constexpr int kEnc128 = 1;
inline constexpr int kEnc256 = 3;

class TPasswordDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TPasswordDialog(QWidget* Parent = nullptr);
  void Prepare(const QPoint& APos, const QString& Title, const QString& Prompt, bool Skip, bool Enc,
               int EncMode);
  // mrOk with Pwd (and with Enc, EncMode) set; mrYes for "Skip" and mrCancel leave both unchanged.
  int Execute(const QPoint& APos, const QString& Title, const QString& Prompt, bool Skip, bool Enc,
              QString& Pwd, int& EncMode);
  // The same without the key choice, the password as its UTF-8 bytes.
  int Execute(const QPoint& APos, const QString& Title, const QString& Prompt, bool Skip, QByteArray& Pwd);
  // The key mode the radio buttons show.
  int SelectedEncMode() const;

  QWidget* pnTop;
  QLabel* lblPrompt;
  QWidget* pnInput;
  QLabel* Label1;
  QLineEdit* edtPwd;
  TKtButton* bbPaste;
  QGroupBox* gbEncrypt;
  QRadioButton* rbEncAuto;
  QRadioButton* rbEnc128;
  QRadioButton* rbEnc256;
  QWidget* pnBottom;
  TKtButton* btnSkip;
  TKtButton* OKBtn;
  TKtButton* CancelBtn;
  TSvgIconList* imlGlyphs;

 private:
  void PasteClick();
};

int InputPassword(const QPoint& APos, const QString& Title, const QString& Prompt, bool Skip, bool Enc,
                  QString& Pwd, int& EncMode);
int InputPassword(const QPoint& APos, const QString& Title, const QString& Prompt, bool Skip,
                  QByteArray& Pwd);
// At the main form's centre, without the key choice.
int InputPassword(const QString& Title, const QString& Prompt, bool Skip, QByteArray& Pwd);

} // namespace sv
