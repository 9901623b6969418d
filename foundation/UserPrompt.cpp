#include "foundation/UserPrompt.h"

#include <stdexcept>
#include <string>

namespace sv {

TMsgDialogType NormalizeDlgType(int DlgType) {
  return DlgType < mdtInformation || DlgType > mdtCustom ? mdtCustom : static_cast<TMsgDialogType>(DlgType);
}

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

bool IUserPrompt::Confirm(const QString& Text, TMsgDlgBtn DefaultButton, const QString& Title) {
  return Message({.Text = Text, .DlgType = mdtConfirm, .Title = Title, .DefaultButton = DefaultButton}) ==
         mrYes;
}

bool IUserPrompt::ConfirmRetry(const QString& Text, const QString& Title) {
  return Message({.Text = Text, .DlgType = mdtConfirmRetry, .Title = Title}) == mrRetry;
}

int TScriptedPrompt::Message(const TMessageRequest& Request) {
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
