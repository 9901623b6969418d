/*
 * Checks scaling arithmetic, window placement, monitor choice, line counting, the code page list
 * and the confirmed shutdown calls. The geometry and arithmetic tests run tables of cases through
 * functions that take all their input as parameters, so no screen is needed. The shutdown test
 * replaces the two outside parties: a scripted prompt supplies queued answers, and a recorder
 * collects the power requests for inspection.
 */
#include "foundation/WinUtils.h"

#include "tests/fakes/PowerRecorder.h"

#include <gtest/gtest.h>

namespace sv {
namespace {

// Halves round away from zero: 30 * 120 / 96 = 37.5 gives 38, and 7 * -1 / 2 = -3.5 gives -4. The
// product may exceed 32 bits as long as the quotient fits, as with 0x7fffffff * 2 / 2. A zero
// divisor or a quotient that is too large returns -1, which is also a valid result of -1 * 2 / 3.
TEST(MulDivTest, RoundsToNearestAndFailsOnZero) {
  struct Case {
    int n, num, den, expected;
  };
  const Case cases[] = {
      {20, 96, 96, 20},
      {20, 144, 96, 30},
      {30, 120, 96, 38},
      {16, 144, 96, 24},
      {3, 1, 2, 2},
      {-3, 1, 2, -2},
      {5, 1, 0, -1},
      {1, 2, 3, 1},
      {-1, 2, 3, -1},
      {7, -1, 2, -4},
      {0x7fffffff, 2, 2, 0x7fffffff},
      {0x40000000, 4, 1, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MulDiv(c.n, c.num, c.den), c.expected) << c.n << '*' << c.num << '/' << c.den;
}

// A form is moved only when it crosses an edge, and then keeps a distance: 20 at the left, top and
// right and 30 at the bottom for 96 ppi, or 30 and 45 at 144 ppi. So x = 1700 with width 400
// becomes 1920 - 400 - 20 = 1500. If the form is too large, the left and top edges win, which
// keeps its upper left corner visible.
TEST(FitToWorkAreaTest, KeepsFormsInsideTheWorkArea) {
  // A 1920 x 1040 work area (a task bar below), and a second monitor at 1920..3199 with a top panel.
  const QRect first(0, 0, 1920, 1040);
  const QRect second(1920, 30, 1280, 994);
  struct Case {
    const char* what;
    QRect area;
    int ppi;
    QRect form;
    QPoint expected;
  };
  const Case cases[] = {
      {"inside stays", first, 96, {100, 100, 400, 300}, {100, 100}},
      {"near the right edge", first, 96, {1700, 200, 400, 300}, {1920 - 400 - 20, 200}},
      {"below the bottom", first, 96, {100, 900, 400, 300}, {100, 1040 - 300 - 30}},
      {"left of the screen", first, 96, {-50, 100, 400, 300}, {20, 100}},
      {"above the screen (placed above a point at the top)", first, 96, {100, 10 - 300, 400, 300}, {100, 20}},
      {"off screen far right and below", first, 96, {5000, 5000, 400, 300}, {1500, 710}},
      {"larger than the screen", first, 96, {300, 300, 2500, 1200}, {20, 20}},
      {"exactly fitting stays", first, 96, {0, 0, 1920, 1040}, {0, 0}},
      {"distances scale with the density",
       first,
       144,
       {1700, 900, 400, 300},
       {1920 - 400 - 30, 1040 - 300 - 45}},
      {"second monitor, right edge", second, 96, {3000, 100, 400, 300}, {3200 - 400 - 20, 100}},
      {"second monitor, below its top panel", second, 96, {2000, 0, 400, 300}, {2000, 50}},
      {"second monitor, left of it", second, 96, {1900, 100, 400, 300}, {1940, 100}},
  };
  for (const Case& c : cases) {
    // Both coordinates are passed by reference and adjusted in place; the size is never changed.
    int left = c.form.left();
    int top = c.form.top();
    FitToWorkArea(c.area, c.ppi, left, top, c.form.width(), c.form.height());
    EXPECT_EQ(QPoint(left, top), c.expected) << c.what;
  }
}

// Returns an index into the list, or -1 for an empty one. Column 1920 belongs to the second
// monitor, since the first covers 0 to 1919.
TEST(NearestMonitorTest, TheMonitorHoldingThePointElseTheClosest) {
  const QList<QRect> monitors{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  EXPECT_EQ(NearestMonitor(monitors, {10, 10}), 0);
  EXPECT_EQ(NearestMonitor(monitors, {1920, 500}), 1);
  EXPECT_EQ(NearestMonitor(monitors, {5000, 100}), 1);
  EXPECT_EQ(NearestMonitor(monitors, {-300, 2000}), 0);
  EXPECT_EQ(NearestMonitor(monitors, {2500, 1050}), 1) << "below the shorter second monitor, nearest to it";
  EXPECT_EQ(NearestMonitor({}, {0, 0}), -1);
}

// The count is the number of CR LF pairs plus one, so a final pair adds an empty last line, just
// as SplitTextLines returns one.
TEST(CountLinesTest, CountsCrLfPairs) {
  EXPECT_EQ(CountLines(""), 1);
  EXPECT_EQ(CountLines("one line"), 1);
  EXPECT_EQ(CountLines("one\r\ntwo\r\n"), 3);
  EXPECT_EQ(CountLines("bare\nfeeds\rdo not count"), 1);
  EXPECT_EQ(SplitTextLines("a\r\nb\r\n"), QStringList({"a", "b", ""}));
}

TEST(GetCodePageListTest, ListsDecodableCodePagesSorted) {
  QList<TCodePageEntry> list;
  ASSERT_TRUE(GetCodePageList(list, "System default"));
  ASSERT_GT(list.size(), 10);
  EXPECT_EQ(list.first().Text, " System default");
  EXPECT_EQ(list.first().CodePage, 0u);
  bool has1252 = false;
  // Starting at 1 compares neighbours and leaves the default entry out of the name checks; its
  // leading blank sorts it to the front.
  for (qsizetype i = 1; i < list.size(); ++i) {
    EXPECT_LE(list[i - 1].Text.compare(list[i].Text, Qt::CaseInsensitive), 0);
    // The character set by its name, not by a Windows number.
    EXPECT_FALSE(list[i].Text.endsWith(QStringLiteral("(%1)").arg(list[i].CodePage)))
        << list[i].Text.toStdString();
    if (list[i].CodePage == 1252) {
      has1252 = true;
      EXPECT_EQ(list[i].Text, "Western European (Windows-1252)");
    }
    if (list[i].CodePage == 65001) {
      EXPECT_EQ(list[i].Text, "Unicode (UTF-8)");
    }
  }
  EXPECT_TRUE(has1252);
  QList<TCodePageEntry> plain;
  ASSERT_TRUE(GetCodePageList(plain, ""));
  // Without a label there is no default entry, so the list is exactly one shorter.
  EXPECT_EQ(plain.size(), list.size() - 1);
}

TEST(ShutdownTest, AsksFirstAndNeverForcesOtherPrograms) {
  test::TPowerRecorder power;
  TScriptedPrompt prompt;

  // An empty message asks nothing.
  EXPECT_TRUE(ExitWindowsConfirmed(prompt, power, "", EWX_LOGOFF | EWX_FORCEIFHUNG, 0x80000000));
  EXPECT_TRUE(prompt.Asked.isEmpty());
  ASSERT_EQ(power.Calls.size(), 1);
  EXPECT_EQ(power.Calls[0].Action, TPowerAction::paLogOff);
  EXPECT_FALSE(power.Calls[0].Force);

  // "No" does nothing; unanswered (an unattended run) is "No" as well.
  prompt.Answer(mrNo);
  EXPECT_FALSE(ShutdownConfirmed(prompt, power, "Shut down the computer?", false, 0));
  // Only one answer was queued and the call above used it up, so this prompt goes unanswered.
  EXPECT_FALSE(ExitWindowsConfirmed(prompt, power, "Shut down the computer?", EWX_SHUTDOWN, 0));
  EXPECT_EQ(power.Calls.size(), 1);
  ASSERT_EQ(prompt.Asked.size(), 2);
  EXPECT_EQ(prompt.Asked[0].DlgType, mdtConfirm);

  prompt.Answer(mrYes);
  prompt.Answer(mrYes);
  prompt.Answer(mrYes);
  EXPECT_TRUE(ShutdownConfirmed(prompt, power, "Restart?", true, 0));
  EXPECT_TRUE(ExitWindowsConfirmed(prompt, power, "Shut down?", EWX_POWEROFF | EWX_FORCE, 0));
  // A nonzero result stands for a refused request: the call is still recorded, making four, but
  // the function reports failure.
  power.Result = 5;
  EXPECT_FALSE(ShutdownConfirmed(prompt, power, "Shut down?", false, 0)) << "a refused request is no success";
  ASSERT_EQ(power.Calls.size(), 4);
  EXPECT_EQ(power.Calls[1].Action, TPowerAction::paReboot);
  EXPECT_EQ(power.Calls[2].Action, TPowerAction::paPowerOff);
  EXPECT_EQ(power.Calls[3].Action, TPowerAction::paPowerOff);
  // Force must stay off even for the requests that passed EWX_FORCE or EWX_FORCEIFHUNG.
  for (const auto& call : power.Calls)
    EXPECT_FALSE(call.Force);
}

} // namespace
} // namespace sv
