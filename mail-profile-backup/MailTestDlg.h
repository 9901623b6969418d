#pragma once
// The test mail of the mail notice settings: filling the mail component for it, sending it without holding
// up the window (with a status window the user can break it off from), the text of its outcome, and the
// dialog that reports that outcome and gives access to the protocol log of the dialogue with the server.

#include "foundation/UserPrompt.h"
#include "mail-profile-backup/BuMailDlg.h"

#include <QDateTime>
#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QGroupBox;

namespace sv {

class TKtButton;
class TSvgIconList;
class TqMailer;

// The name of the protocol log of the test mail, in the suite's log folder.
inline const QString MailTestLogName = QStringLiteral("SvSmtp.log");

// Fills the mail component for the test mail of the settings: subject and one line of body naming the
// program, every recipient of the list whatever its mark, server and account, the greeting name, the sender
// (a sender without "@" is the display name of the reply-to address), the headers User-Agent, Sender and
// Reply-To, no attachments, and the protocol log LogFile switched on.
void PrepareTestMail(TqMailer& AMailer, const TMailData& AMailDat, const QString& LogFile,
                     const QDateTime& Now = QDateTime::currentDateTime());

// Runs AMailer.Send in a worker thread while this thread goes on handling its events, and gives its result.
// Stopped is asked every moment; once it answers true the send is broken off. Progress, when given, hears
// (on this thread) what the send is doing.
bool SendInBackground(TqMailer& AMailer, const std::function<bool()>& Stopped,
                      const std::function<void(const QString& Stage)>& Progress = {});

// The outcome of a test mail as the user reads it: the recipients reached, or the server and each error.
QString TestMailResultText(TqMailer& AMailer, bool Ok);

// Checks nothing: sends the test mail of the settings with a status window that can break it off, keeps
// Window disabled for the whole send, and reports the outcome in the mail delivery status dialog. True when
// the mail was delivered.
bool SendTestMail(QWidget* Window, TqMailer& AMailer, const TMailData& AMailDat, IUserPrompt& Prompt);

// Reports the outcome of a test mail; "Show" opens the protocol log in the text viewer, "Delete" deletes it
// after asking.
class TMailTestDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TMailTestDialog(QWidget* Parent = nullptr);

  // Questions (the deletion of the log) go here; the suite's message dialog unless a test scripts them.
  void SetPrompt(IUserPrompt* Prompt);

  // Shows the text with the icon of its type (none for mdtCustom) and the log buttons; modal; true.
  bool Execute(const QString& ACaption, const QString& ALogFile, TMsgDialogType DlgType);
  // Sets the dialog up without showing it (Execute does this first).
  void Prepare(const QString& ACaption, const QString& ALogFile, TMsgDialogType DlgType);

  void ShowLogClick();
  void DeleteLogClick();

  QLabel* imgIcon;
  QLabel* stInfo;
  QGroupBox* gbLog;
  TKtButton* btnShow;
  TKtButton* btnDelete;
  TKtButton* OKBtn;

 protected:
  void changeEvent(QEvent* Event) override;

 private:
  void UpdateIcon();
  void UpdateLogButtons();

  TSvgIconList* imlGlyphs;
  TSvgIconList* imlIcons;
  IUserPrompt* FPrompt;
  std::unique_ptr<IUserPrompt> FDialogPrompt;
  TMsgDialogType FDlgType = mdtInformation;
  QString lfn; // protocol log file name
};

// Shows the outcome of a test mail modally; true.
bool ShowMailTest(const QString& ACaption, const QString& ALogFile, TMsgDialogType DlgType,
                  IUserPrompt* Prompt = nullptr);

} // namespace sv
