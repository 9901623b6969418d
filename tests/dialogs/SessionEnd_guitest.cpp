#include "dialogs/SessionEnd.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>
#include <QTimer>

#include <csignal>

namespace sv {
namespace {

// Runs a modal dialog; should it stay open for 20 s, it is closed as accepted, so that the test fails
// instead of waiting.
int ExecBounded(QDialog& Dialog) {
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &Dialog, &QDialog::accept);
  guard.start(20000);
  return Dialog.exec();
}

// The signal cancels the question that is open then, and every one the program asks while it winds down
// (a message that follows the cancelled question); the program is asked to end once, whatever signals
// follow.
TEST(SessionEnd, CancelsOpenAndLaterDialogsAndEndsOnce) {
  int ends = 0;
  int rejectedAtEnd = -1;
  QDialog question;
  TSessionEnd session([&] {
    ++ends;
    rejectedAtEnd = question.isVisible() ? 0 : 1;
  });
  EXPECT_FALSE(session.Ending());
  QTimer::singleShot(100, [] { ::raise(SIGTERM); });
  EXPECT_EQ(ExecBounded(question), QDialog::Rejected);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(rejectedAtEnd, 1) << "the program was asked to end before the open question was cancelled";
  EXPECT_TRUE(session.Ending());

  QDialog message;
  EXPECT_EQ(ExecBounded(message), QDialog::Rejected);
  QTimer::singleShot(100, [] { ::raise(SIGHUP); });
  QDialog another;
  EXPECT_EQ(ExecBounded(another), QDialog::Rejected);
  EXPECT_EQ(ends, 1);
}

} // namespace
} // namespace sv
