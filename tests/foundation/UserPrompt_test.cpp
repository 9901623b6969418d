#include "foundation/UserPrompt.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace sv {
namespace {

TEST(ScriptedPromptTest, AnswersFromTheScriptThenDeclines) {
  TScriptedPrompt prompt;
  prompt.Answer(mrYes);
  prompt.Answer(mrRetry);
  EXPECT_TRUE(prompt.Confirm("Delete the task?"));
  EXPECT_TRUE(prompt.ConfirmRetry("The drive is not ready."));
  // Used up: every question is declined as a closed dialog would be.
  EXPECT_FALSE(prompt.Confirm("Delete the task?"));
  EXPECT_FALSE(prompt.ConfirmRetry("The drive is not ready."));
  // Fifth question, third without an answer: the two queued ones went to the first Confirm and
  // ConfirmRetry. Asked still records it, at index 4.
  EXPECT_EQ(prompt.Error("Disk full", "Copy"), mrCancel);
  ASSERT_EQ(prompt.Asked.size(), 5);
  EXPECT_EQ(prompt.Asked[4].DlgType, mdtError);
  EXPECT_EQ(prompt.Asked[4].Title, "Copy");
  EXPECT_EQ(prompt.Asked[4].Text, "Disk full");
}

TEST(ScriptedPromptTest, EmptyTextAsksNothing) {
  TScriptedPrompt prompt;
  prompt.Answer(mrYes);
  EXPECT_EQ(prompt.Message({.Text = {}, .DlgType = mdtConfirm}), mrNone);
  EXPECT_TRUE(prompt.Asked.isEmpty());
  // The skipped message must not use up the answer, or the next real question would get the wrong
  // one.
  EXPECT_EQ(prompt.Pending(), 1);
}

TEST(ScriptedPromptTest, AnAnswerNoButtonGivesIsAScriptFault) {
  TScriptedPrompt prompt;
  prompt.Answer(mrYes);
  EXPECT_THROW(prompt.Info("Done"), std::logic_error);
  prompt.Answer(mrYes);
  EXPECT_THROW(prompt.Message({.Text = "Go on?", .DlgType = mdtConfirmError}), std::logic_error)
      << "the Yes button of this type answers mrOk";
}

TEST(MessageAnswersTest, CloseAnswerIsTheClosingButtonOfEachType) {
  struct Case {
    int type;
    int close;
    QList<int> answers;
  };
  // In each row the closing answer is also the first of the list. Numbers outside the known types,
  // such as 42, 9 and -1, are treated as mdtCustom, which offers mrCancel alone.
  const Case cases[] = {
      {mdtInformation, mrCancel, {mrCancel}},
      {mdtWarning, mrCancel, {mrCancel}},
      {mdtError, mrCancel, {mrCancel}},
      {mdtConfirm, mrNo, {mrNo, mrYes}},
      {mdtConfirmError, mrCancel, {mrCancel, mrOk}},
      {mdtConfirmRetry, mrCancel, {mrCancel, mrRetry}},
      {mdtConfirmCancel, mrCancel, {mrCancel, mrYes}},
      {mdtConfirmYesNo, mrCancel, {mrCancel, mrYes, mrNo}},
      {mdtCustom, mrCancel, {mrCancel}},
      {42, mrCancel, {mrCancel}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CloseAnswer(NormalizeDlgType(c.type)), c.close) << c.type;
    EXPECT_EQ(MessageAnswers(NormalizeDlgType(c.type)), c.answers) << c.type;
  }
  EXPECT_EQ(NormalizeDlgType(9), mdtCustom);
  EXPECT_EQ(NormalizeDlgType(-1), mdtCustom);
}

} // namespace
} // namespace sv
