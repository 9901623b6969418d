#pragma once
// The dialog of the mail notice settings: server and account, sender, the recipients with their conditions,
// subject, the log attachment and further attachments, and when mails are sent; with a test mail through the
// mail component. The histories of its fields live in the main backup program's settings file.

#include "foundation/UserPrompt.h"
#include "mail-profile-backup/BuMailDlg.h"

#include <QDialog>
#include <QPoint>
#include <QStringList>

#include <functional>
#include <memory>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QRadioButton;

namespace sv {

class THistoryCombo;
class TKtButton;
class TNumUpDown;
class TRangeEdit;
class TSvgIconList;
class TqMailer;

// The small dialogs the mail dialog asks through. Each starts as the suite's own dialog; tests may put
// scripted ones in their place.
struct TMailDialogInputs {
  // A new password (no confirmation for the account, with confirmation for the archive): true on OK, with
  // Pwd replaced.
  std::function<bool(const QPoint& Pos, const QString& Title, QString& Pwd, bool Confirm, bool Show,
                     int MinLen)>
      NewPassword;
  // One line of text; History, when given, is offered as drop-down list and takes the dialog's list (with
  // the entered text on top) after OK.
  std::function<bool(const QPoint& Pos, const QString& Title, const QString& Desc, QString& Text,
                     QStringList* History)>
      InputText;
  // The history editor (removing and reordering, no editing): true on OK with List replaced.
  std::function<bool(const QPoint& Pos, const QString& Desc, QStringList& List)> EditHistList;
  // Existing files to attach, several at once, starting in Dir.
  std::function<QStringList(const QString& Title, const QString& Dir)> SelectFiles;
  // The placeholder picker on the mail page; empty when cancelled.
  std::function<QString(const QPoint& Pos, const QString& Action)> SelectPlaceholder;
};
TMailDialogInputs DefaultMailDialogInputs();

// The most further attachments a mail notice carries (the stored settings hold no more).
inline constexpr int MaxMailAttachments = 10;

class TMailDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TMailDialog(QWidget* Parent = nullptr);
  // Writes the address history back into the settings file.
  ~TMailDialog() override;

  // Only once, and only with a name: binds the server, user name and subject fields to their histories in
  // that file and reads the address history.
  void Init(const QString& AIniName);
  // True when closed with OK; AMailDat and AMode then hold the edited values.
  bool Execute(TqMailer* AMailer, const QString& ATask, TMailData& AMailDat, TMailMode& AMode);

  // Fills the form (Execute does this before it shows it).
  void LoadSettings(TqMailer* AMailer, const QString& ATask, const TMailData& AMailDat, TMailMode AMode);
  // What the form holds now.
  TMailData Settings() const;
  TMailMode Mode() const;
  // The recipients of the list with their states.
  std::vector<TMailRecipient> Recipients() const;

  // The settings check: shows the first problem, moves the focus to the field to mend (or opens the input of
  // a recipient) and gives false.
  bool CheckSettings();

  void SetPrompt(IUserPrompt* Prompt);
  TMailDialogInputs& Inputs() { return FInputs; }
  const QStringList& AddressHistory() const { return hl; }
  const QByteArray& CryptPassword() const { return CryptPwd; }
  const QString& MailPassword() const { return MailPwd; }

  // The actions of the buttons and menus.
  void PasswordClick();
  void SecureModeChosen(int Index);
  void ZipModeChosen(int Index);
  void AddRecipientClick();
  void EditRecipientClick();
  void RemoveRecipientClick();
  void AddAttachmentsClick();
  void RemoveAttachmentsClick();
  void EditAttachmentClick();
  void PlaceholderClick();
  void EditHistoryOf(QComboBox* Field);
  void TestClick();

  QLabel* lbTask;
  QGroupBox* paSmtp;
  THistoryCombo* edServer;
  TRangeEdit* edPort;
  TNumUpDown* udPort;
  THistoryCombo* edUsername;
  QLineEdit* edtSmtpPwd;
  TKtButton* bbPassword;
  QGroupBox* gbSecure;
  QComboBox* cbSecure;
  QLabel* lbPlainPassword; // shown while the password would cross the network unencrypted
  QGroupBox* paSender;
  QComboBox* edSender;
  QComboBox* edReply;
  QGroupBox* paRecipients;
  QListWidget* lbRecipients;
  TKtButton* bbAddRecipient;
  TKtButton* bbRemoveRecipient;
  TKtButton* bbEditRecipient;
  QLabel* laRecipientsNote;
  QGroupBox* paSubject;
  THistoryCombo* edSubject;
  TKtButton* bbPlaceholder;
  QGroupBox* paAttachments;
  QGroupBox* gbAttachLog;
  QRadioButton* rbLogNever;
  QRadioButton* rbLogAlways;
  QRadioButton* rbLogErrors;
  QGroupBox* rgZip;
  QButtonGroup* rgZipButtons;
  QListWidget* lbAttach;
  TKtButton* bbAddAttach;
  TKtButton* bbRemoveAttach;
  TKtButton* bbEditAttach;
  QGroupBox* paAction;
  QRadioButton* mmNone;
  QRadioButton* mmError;
  QRadioButton* mmAlways;
  TKtButton* btnTest;
  TKtButton* OKBtn;
  TKtButton* CancelBtn;
  QMenu* pmHistList;

 public slots:
  void accept() override;

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

 private:
  void SetRecipientState(QListWidgetItem* Item, Qt::CheckState State);
  void AddRecipientItem(const TMailRecipient& R);
  void ShowPassword();
  void UpdatePasswordWarning();
  void UpdateZipEnabled();
  int ZipIndex() const;
  void SetZipIndex(int Index);
  bool AttachmentRoomLeft(const QPoint& Pos);
  void SaveHistories();

  TSvgIconList* imlGlyphs;
  QString FIniName;
  QString Action; // the task text before its first ":"
  QByteArray CryptPwd;
  QString MailPwd;
  TSecTransfer fSecureMode = TMailData().SecureMode;
  int FZipIndex = 0; // the packing chosen last, for a cancelled password
  QStringList hl;    // the address history of sender, reply-to and recipient input
  TqMailer* fMailer = nullptr;
  TMailDialogInputs FInputs;
  std::unique_ptr<IUserPrompt> FDialogPrompt;
  IUserPrompt* FPrompt;
};

// Shows the mail notice settings with the histories of AIniName (the main backup program's settings file);
// true when closed with OK, AMailDat and AMode then hold the edited values.
bool ShowMailDialog(TqMailer* AMailer, const QString& ATask, TMailData& AMailDat, TMailMode& AMode,
                    const QString& AIniName);

} // namespace sv
