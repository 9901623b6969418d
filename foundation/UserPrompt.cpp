/*
 * Supplies the rules shared by message dialogs, the short forms built on Message, and a prompt
 * that answers from queues. MessageAnswers is the single table of possible answers: CloseAnswer
 * takes its first entry, and the scripted Message checks its answers against it. Messages, button
 * choices and folder choices each have a queue of their own, so their scripts advance
 * independently.
 */
#include "foundation/UserPrompt.h"

#include <stdexcept>
#include <string>

namespace sv {

TMsgDialogType NormalizeDlgType(int DlgType) {
  return DlgType < mdtInformation || DlgType > mdtCustom ? mdtCustom : static_cast<TMsgDialogType>(DlgType);
}

// The order matters: CloseAnswer reads the first entry, so each list must be non-empty and start
// with the closing button's result.
QList<int> MessageAnswers(TMsgDialogType DlgType) {
  switch (NormalizeDlgType(DlgType)) {
  case mdtInformation:
  case mdtWarning:
  case mdtError:
  case mdtCustom:
    return {mrCancel};
  case mdtConfirm:
    return {mrNo, mrYes};
  case mdtConfirmError:
    return {mrCancel, mrOk};
  case mdtConfirmRetry:
    return {mrCancel, mrRetry};
  case mdtConfirmCancel:
    return {mrCancel, mrYes};
  case mdtConfirmYesNo:
    return {mrCancel, mrYes, mrNo};
  }
  return {mrCancel};
}

int CloseAnswer(TMsgDialogType DlgType) {
  return MessageAnswers(DlgType).constFirst();
}

int IUserPrompt::Error(const QString& Text, const QString& Title) {
  return Message({.Text = Text, .DlgType = mdtError, .Title = Title});
}

int IUserPrompt::Info(const QString& Text, const QString& Title) {
  return Message({.Text = Text, .DlgType = mdtInformation, .Title = Title});
}

int IUserPrompt::Warning(const QString& Text, const QString& Title) {
  return Message({.Text = Text, .DlgType = mdtWarning, .Title = Title});
}

// Any result but mrYes counts as a refusal, including mrNone for an empty text.
bool IUserPrompt::Confirm(const QString& Text, TMsgDlgBtn DefaultButton, const QString& Title) {
  return Message({.Text = Text, .DlgType = mdtConfirm, .Title = Title, .DefaultButton = DefaultButton}) ==
         mrYes;
}

bool IUserPrompt::ConfirmRetry(const QString& Text, const QString& Title) {
  return Message({.Text = Text, .DlgType = mdtConfirmRetry, .Title = Title}) == mrRetry;
}

int IUserPrompt::Select(const TSelectRequest& Request) {
  Q_UNUSED(Request);
  return -1;
}

bool IUserPrompt::ChooseDir(const TDirRequest& Request, QString& Dir) {
  Q_UNUSED(Request);
  Q_UNUSED(Dir);
  return false;
}

int TScriptedPrompt::Select(const TSelectRequest& Request) {
  Selects.append(Request);
  if (FSelectAnswers.empty()) return -1;
  const int answer = FSelectAnswers.front();
  FSelectAnswers.pop_front();
  // The low byte is the button index: 258 is button 2 with the option box ticked. -1 is kept
  // apart, since masking it would give 255.
  const int button = answer < 0 ? -1 : answer & (SelectOptionTicked - 1);
  // Without buttons the one button is an acknowledgement, answered 0.
  const int buttons = Request.Buttons.isEmpty() ? 1 : static_cast<int>(Request.Buttons.size());
  // With three buttons and an option, 258 fits but 259 raises, as index 3 is out of range; without
  // an option 258 raises too.
  if (answer < -1 || button >= buttons || (answer >= SelectOptionTicked && Request.Option.isEmpty()))
    throw std::logic_error("scripted choice " + std::to_string(answer) + " does not fit the choice \"" +
                           Request.Caption.toStdString() + '"');
  return answer;
}

bool TScriptedPrompt::ChooseDir(const TDirRequest& Request, QString& Dir) {
  DirRequests.append(Request);
  // Recorded before Dir is overwritten with the answer.
  DirStarts.append(Dir);
  if (FDirAnswers.empty()) return false;
  const QString answer = FDirAnswers.front();
  FDirAnswers.pop_front();
  if (answer.isEmpty()) return false;
  // Dir changes only on success, so a cancelled choice leaves the caller's start folder intact.
  Dir = answer.endsWith(u'/') ? answer : answer + u'/';
  return true;
}

int TScriptedPrompt::Message(const TMessageRequest& Request) {
  // An empty text is neither recorded nor takes an answer, so the script stays in step with the
  // messages shown.
  if (Request.Text.isEmpty()) return mrNone;
  Asked.append(Request);
  if (FAnswers.empty()) return CloseAnswer(Request.DlgType);
  const int answer = FAnswers.front();
  FAnswers.pop_front();
  if (!MessageAnswers(Request.DlgType).contains(answer))
    throw std::logic_error("scripted answer " + std::to_string(answer) + " is no button of the message \"" +
                           Request.Text.toStdString() + '"');
  return answer;
}

} // namespace sv
