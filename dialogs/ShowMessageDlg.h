#pragma once
// The suite's message dialog: errors, information, yes/no questions, and the hint window that every dialog
// opens on F11 (type mdtCustom: no icon, no button, closes itself after a time that grows with the text).
//
// A message has an icon, a text, up to three buttons and an optional title; the dialog sizes itself to the
// text (the widest line and the number of lines; a line wider than the screen allows is wrapped), can close
// itself after a delay and opens at a point, on the screen centre or on the main form's centre. The title is
// a parameter of its own: a "|" in a message is a character of the text, never a title separator, since file
// names and filters may hold one.

#include "dialogs/KtButtons.h"
#include "dialogs/SvgIconList.h"
#include "foundation/UserPrompt.h"

#include <QDialog>
#include <QPoint>
#include <QString>

#include <optional>

class QLabel;
class QTimer;

namespace sv {

// The text domain of the shared dialogs.
inline constexpr const char* DialogsTextDomain = "dialogs-svg";

// The standard window title of a message type: "Warning", "Error", "Information", "Confirm"; empty for
// mdtCustom.
QString MessageTitle(TMsgDialogType DlgType);
// How long a message stays, in ms, when it closes itself: Delay seconds, or for a delay of 0 (the hint
// window) 120 ms per character plus 2 s.
int MessageTimerInterval(const QString& Text, int Delay);

class TShowMsgDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TShowMsgDialog(QWidget* Parent = nullptr);

  // Shows the message modally and gives the modal result of the pressed button; mrCancel when it closed by
  // itself, by a key, by F11 or by its window's close box; 0 for an empty text, which shows nothing.
  int Execute(const TMessageRequest& Request);

  // Sets the dialog up for the message without showing it (Execute does this first); tests and pictures
  // look at the set-up form.
  void Prepare(const TMessageRequest& Request);

  bool RunTimer() const { return FRunTimer; }
  TMsgDialogType DlgType() const { return FDlgType; }

  QLabel* imgIcon;
  QLabel* stInfo;
  TKtButton* btLeft;
  TKtButton* btCenter;
  TKtButton* btClose;
  QTimer* Timer;
  TSvgIconList* imlGlyphs;
  TSvgIconList* imlIcons;

  // The window's close box closes with mrCancel, like a key.
  void reject() override;

 public slots:
  // The timer's tick: closes the dialog with mrCancel.
  void TimerTimer();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void changeEvent(QEvent* Event) override;

 private:
  // Handles a key for the whole form; true when it was used.
  bool FormKeyDown(QKeyEvent* Event);
  void SetButton(TKtButton* Button, const char* Caption, int Glyph, int Result, bool Default);
  // Sizes text area and form to the message, the buttons and the monitor.
  void SizeToMessage();
  void UpdatePictures();

  bool FRunTimer = false;
  TMsgDialogType FDlgType = mdtInformation;
  QString FCaption;
  int FIconIndex = -1;
  bool FScreenLinked = false;
  // Where Execute places the form.
  std::optional<TMessageRequest> FPlacement;
};

// Shows one message in a new dialog and gives its modal result.
int ShowMessageDialog(const TMessageRequest& Request);
int ShowMessageDialog(const QPoint& APos, const QString& AText, int Delay, TMsgDialogType DlgType,
                      TMsgDlgBtn DefaultButton, TDefaultMonitor AMonitor, const QString& ATitle = {});

// The short forms: at the main form's centre on the active form's monitor unless a position is given.
int MessageDialog(const QString& AText, TMsgDialogType DlgType, const QString& ATitle = {});
int ErrorDialog(const QString& AText, int Delay = 0, const QString& ATitle = {});
int ErrorDialog(const QPoint& APos, const QString& AText, TDefaultMonitor AMonitor = dmActiveForm,
                const QString& ATitle = {});
int InfoDialog(const QString& AText, int Delay = 0, const QString& ATitle = {});
int InfoDialog(const QPoint& APos, const QString& AText, TDefaultMonitor AMonitor = dmActiveForm,
               const QString& ATitle = {});
// True when the answer is "Yes".
bool ConfirmDialog(const QString& AText, const QString& ATitle = {});
bool ConfirmDialog(const QPoint& APos, const QString& AText, TMsgDlgBtn ADefaultButton,
                   TDefaultMonitor AMonitor = dmActiveForm, const QString& ATitle = {});
// True when the answer is "Retry"; neither button is the default one.
bool ConfirmRetryDialog(const QString& AText, const QString& ATitle = {});

// Whether a message window reaches anyone: false on the offscreen and minimal platforms, which draw on no
// screen (a program takes offscreen where its display cannot be opened), so that a message waiting there for
// its answer would wait for ever. Needs the application object.
bool MessageWindowsAreSeen();

// F11 in a dialog: the hint (tool tip) of the form's focused control as a self-closing message at the main
// form's centre; nothing when the control has no hint. Gives the message's result (0 without one).
int ShowFocusedHint(const QWidget* Form);

// The question interface answered by the user through the message dialog.
class TDialogPrompt : public IUserPrompt {
 public:
  int Message(const TMessageRequest& Request) override { return ShowMessageDialog(Request); }
  // The button-choice dialog.
  int Select(const TSelectRequest& Request) override;
  // The directory chooser.
  bool ChooseDir(const TDirRequest& Request, QString& Dir) override;
};

} // namespace sv
