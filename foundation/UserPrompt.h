#pragma once
// The one way the suite's logic asks the user something or tells them something. The programs hand their
// logic an IUserPrompt: the forms implement it with the suite's message dialog (dialogs/ShowMessageDlg),
// tests and unattended (/force) runs with TScriptedPrompt, which answers from a script and never waits.

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <deque>

namespace sv {

// The kinds of message; any value above mdtCustom behaves as mdtCustom.
enum TMsgDialogType {
  mdtInformation,
  mdtWarning,
  mdtError,
  mdtConfirm,
  mdtConfirmError,
  mdtConfirmRetry,
  mdtConfirmCancel,
  mdtConfirmYesNo,
  mdtCustom,
};

// The button that a message names as its default one (only mbYes, mbNo, mbCancel and mbRetry have an
// effect).
enum TMsgDlgBtn {
  mbYes,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp,
  mbClose
};

// The monitor a dialog opens on when it is centred.
enum TDefaultMonitor { dmDesktop, dmPrimary, dmMainForm, dmActiveForm };

// Modal results: the answer of a dialog. Callers compare them, so the values stay fixed.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrAbort = 3;
inline constexpr int mrRetry = 4;
inline constexpr int mrIgnore = 5;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;

// Dialog positions: centred on the screen, centred on the main form; any other point is the top-left
// corner (a negative coordinate keeps the form's current one).
inline constexpr QPoint ScreenCenterPos{-1, 0};
inline constexpr QPoint MainFormCenterPos{-1, -1};

// The type used for dialog types outside the enumeration (they behave as mdtCustom).
TMsgDialogType NormalizeDlgType(int DlgType);

// One message. Title is the window title (empty: the standard title of the type); it is a field of its
// own, so a "|" in the text is just a character of the text.
struct TMessageRequest {
  QString Text{};
  TMsgDialogType DlgType = mdtInformation;
  QString Title{};
  // Seconds until the dialog closes by itself; 0 never (mdtCustom closes itself after a time given by the
  // length of the text).
  int Delay = 0;
  TMsgDlgBtn DefaultButton = mbYes;
  QPoint Pos = MainFormCenterPos;
  TDefaultMonitor Monitor = dmActiveForm;
};

// The modal results a message of that type can answer (its buttons'), the closing one first.
QList<int> MessageAnswers(TMsgDialogType DlgType);
// The answer when a message is closed without a choice (Escape, the timer, an unattended run): the result of
// its closing button, which is mrNo for mdtConfirm and mrCancel for all others.
int CloseAnswer(TMsgDialogType DlgType);

// Added to the answer of a button choice when its option box was ticked.
inline constexpr int SelectOptionTicked = 256;

// A choice among named buttons, with an optional option box that goes with the choice (the button-choice
// dialog). The answer is the index of the chosen button, plus SelectOptionTicked when the option box was
// ticked, or -1 when the user cancelled.
struct TSelectRequest {
  QString Title{};
  QString Caption{};
  TMsgDialogType DlgType = mdtConfirm;
  QStringList Buttons{};
  QString Option{}; // the text of the option box; empty: no box
  // The button focused at start in the low byte (negative: the cancel button); SelectOptionTicked ticks the
  // option box at start.
  int PreSelection = 0;
  QPoint Pos = MainFormCenterPos;
};

// The choice of a folder (the directory chooser).
struct TDirRequest {
  QString Title{};
  QString HomeDir{}; // the folder the chooser's home command goes to
  // The programs browse with hidden folders shown and the chooser's "Show files" box offered.
  bool Hidden = true;
  bool FileView = true;
  bool AllowNew = false; // a typed folder that does not exist may be made (the caller will write into it)
};

class IUserPrompt {
 public:
  virtual ~IUserPrompt() = default;

  // Shows the message and gives the modal result of the answer; 0 for an empty text, which shows nothing.
  virtual int Message(const TMessageRequest& Request) = 0;
  // Offers the buttons and gives the answer (see TSelectRequest). Without an implementation the user cannot
  // be asked, which counts as cancelled.
  virtual int Select(const TSelectRequest& Request);
  // Asks for a folder: Dir is the start folder and, when true, the chosen one with a trailing delimiter.
  // Without an implementation the user cannot be asked, which counts as cancelled.
  virtual bool ChooseDir(const TDirRequest& Request, QString& Dir);

  // The short forms the logic uses.
  int Error(const QString& Text, const QString& Title = {});
  int Info(const QString& Text, const QString& Title = {});
  int Warning(const QString& Text, const QString& Title = {});
  // True when the answer is Yes.
  bool Confirm(const QString& Text, TMsgDlgBtn DefaultButton = mbYes, const QString& Title = {});
  // True when the answer is Retry.
  bool ConfirmRetry(const QString& Text, const QString& Title = {});
};

// Answers from a script: each message takes the next scripted answer, or the closing answer of its type when
// the script is used up (so an unattended run declines every question and goes on). Every message is kept
// in Asked, for tests and for the log of an unattended run.
class TScriptedPrompt : public IUserPrompt {
 public:
  // Queues the answer for a coming message. An answer that the message's dialog cannot give (mrYes to an
  // information) makes that Message raise std::logic_error, since it shows a fault of the script.
  void Answer(int ModalResult) { FAnswers.push_back(ModalResult); }
  qsizetype Pending() const { return static_cast<qsizetype>(FAnswers.size()); }

  int Message(const TMessageRequest& Request) override;

  // Queues the answer for a coming button choice: a button index (plus SelectOptionTicked) or -1 for cancel.
  // An index the request has no button for makes that Select raise std::logic_error. A used-up script
  // cancels.
  void AnswerSelect(int Result) { FSelectAnswers.push_back(Result); }
  int Select(const TSelectRequest& Request) override;
  // Queues the folder for a coming directory choice; an empty one cancels, as does a used-up script.
  void AnswerDir(const QString& Dir) { FDirAnswers.push_back(Dir); }
  bool ChooseDir(const TDirRequest& Request, QString& Dir) override;
  qsizetype PendingSelects() const { return static_cast<qsizetype>(FSelectAnswers.size()); }
  qsizetype PendingDirs() const { return static_cast<qsizetype>(FDirAnswers.size()); }

  QList<TMessageRequest> Asked;
  QList<TSelectRequest> Selects;
  QList<TDirRequest> DirRequests;
  QStringList DirStarts; // the start folder of each directory choice, beside DirRequests

 private:
  std::deque<int> FAnswers;
  std::deque<int> FSelectAnswers;
  std::deque<QString> FDirAnswers;
};

} // namespace sv
