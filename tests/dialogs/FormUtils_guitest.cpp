/*
 * Checks the helpers that measure text, scale by screen density, find a control's corners on the
 * screen, place forms, and set tab stops and label texts. Expected text sizes are computed from
 * QFontMetrics of the same font, so they do not depend on how it is rendered. The placement checks
 * reuse one form, and some build on the position left by the call before. The test for two
 * monitors starts the program again as a child process with another platform setting and judges it
 * by exit code and output.
 */
#include "dialogs/FormUtils.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace sv {
namespace {

TEST(TextMeasureTest, WidestLineAndLineHeights) {
  const QFont font("DejaVu Sans", 9);
  const QFontMetrics fm(font);
  const QString text = "short\r\nthe widest line of all\r\nmid line";
  // The width is that of the widest single line; the CR LF between the lines adds nothing.
  EXPECT_EQ(GetMaxTextWidth(text, font), fm.horizontalAdvance("the widest line of all"));
  EXPECT_EQ(GetMaxLineWidth(text, fm), fm.horizontalAdvance("the widest line of all"));
  EXPECT_EQ(GetTextWidth("abc", font), fm.horizontalAdvance("abc"));
  EXPECT_EQ(GetMaxItemWidth({"a", "abcdef", "abc"}, font), fm.horizontalAdvance("abcdef"));
  EXPECT_EQ(GetTextExtent(text, font),
            QSize(fm.horizontalAdvance("the widest line of all"), 3 * fm.height()));
  EXPECT_EQ(GetTextExtent("two lines\r\n", font).height(), 2 * fm.height()) << "a final CR LF counts";
  // An empty text has no width but still the height of one line.
  EXPECT_EQ(GetTextExtent("", font), QSize(0, fm.height()));

  // A label ends a line at LF and at a lone CR as well: a name put before a CR LF text with LF is a line.
  const struct {
    // "a\rb\n\r\nc" breaks after "a" at the lone CR, after "b" at the LF, and once more at the CR
    // LF, which counts as one break and leaves an empty line: four lines in all.
    QString text;
    QStringList lines;
  } breaks[] = {
      {"Mailkeep\nfirst\r\nsecond", {"Mailkeep", "first", "second"}},
      {"a\rb\n\r\nc", {"a", "b", "", "c"}},
      {"ends\n", {"ends", ""}},
      {"", {""}},
  };
  for (const auto& b : breaks) {
    EXPECT_EQ(ShownTextLines(b.text), b.lines) << b.text.toStdString();
    // The height has to agree with the lines as split, empty ones included, so "ends\n" is two
    // lines high.
    EXPECT_EQ(GetTextExtent(b.text, font).height(), b.lines.size() * fm.height()) << b.text.toStdString();
  }
  EXPECT_EQ(GetMaxLineWidth("Mailkeep\nthe widest line of all\r\nmid", fm),
            fm.horizontalAdvance("the widest line of all"));
}

TEST(ScalingTest, ScalesFromTheDesignDensity) {
  QWidget form;
  const int ppi = FormPpi(&form);
  // 96 is the design density, so 96 units scale to exactly one inch of the form. At a density of
  // 144 the 20 units of the next check would become 30.
  EXPECT_EQ(ScaleToFormPpi(96, &form), ppi);
  EXPECT_EQ(ScaleToMonitorPpi(20, form.screen()), MulDiv(20, ppi, 96));
  EXPECT_EQ(ScaleFromPpi(144, 144, &form), ppi);
}

TEST(ControlCornersTest, ScreenPositionsThroughTheParent) {
  QWidget form;
  form.setGeometry(200, 150, 300, 200);
  auto* button = new QPushButton("...", &form);
  button->setGeometry(10, 20, 80, 30);
  form.show();
  // The corners are compared in screen coordinates, so the window has to be on the screen before
  // its origin is read.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const QPoint origin = form.mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(ControlTopLeft(button), origin + QPoint(10, 20));
  EXPECT_EQ(ControlBottomLeft(button), origin + QPoint(10, 50)) << "where a list opens under the button";
  EXPECT_EQ(ControlTopRight(button), origin + QPoint(90, 20));
  // The corner lies just past the control, at 10 + 80 and 20 + 30, and the offset (1, 2) is added:
  // 91 and 52.
  EXPECT_EQ(ControlBottomRight(button, QPoint(1, 2)), origin + QPoint(91, 52));
  QWidget alone;
  alone.move(7, 8);
  EXPECT_EQ(ControlTopLeft(&alone), QPoint(7, 8)) << "a control without parent gives its own coordinates";
}

TEST(PlaceFormTest, PointsAboveAndCentres) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  QDialog form;
  form.resize(200, 100);
  // The form is 100 high, so ending at y = 300 puts its top at 200.
  PlaceForm(&form, QPoint(100, 300), true);
  EXPECT_EQ(form.pos(), QPoint(100, 200)) << "Above ends the form at the point";
  PlaceForm(&form, QPoint(100, area.top() + 5), true);
  EXPECT_EQ(form.y(), area.top() + 20) << "above a point at the top it stays 20 px below the top";
  // The x of 100 checked next comes from the calls before, so the order of these calls matters.
  PlaceForm(&form, QPoint(-5, 250), false);
  EXPECT_EQ(form.pos(), QPoint(100, 250)) << "a negative coordinate keeps the current one";
  PlaceForm(&form, ScreenCenterPos, false);
  EXPECT_EQ(form.geometry().center(), area.center());
  // This has to run before the QMainWindow below exists, since MainForm finds that window from
  // then on.
  PlaceForm(&form, MainFormCenterPos, false);
  EXPECT_EQ(form.geometry().center(), area.center()) << "without a main form, the screen";
  QMainWindow main;
  main.setGeometry(50, 60, 400, 300);
  main.show();
  EXPECT_EQ(MainForm(), &main);
  PlaceForm(&form, MainFormCenterPos, false);
  // The centre is taken from the frame, title bar included, not from the client area.
  EXPECT_EQ(form.geometry().center(), main.frameGeometry().center());
}

// Two monitors side by side: 1024 x 768 at the origin and a lower 800 x 600 to its right. The offscreen
// platform takes them from a configuration file, so the test runs itself again on such a platform.
TEST(PlaceFormTest, SecondMonitor) {
  if (QGuiApplication::screens().size() < 2) {
    // The variable marks the child process. Without this check a platform that ignored the
    // configuration would make the child start another one, and so on without end.
    ASSERT_FALSE(qEnvironmentVariableIsSet("SV_TWO_SCREENS")) << "the platform ignored the screens";
    QTemporaryDir dir;
    const QString config = dir.filePath("screens.json");
    test::WriteFileBytes(config, R"({"screens": [
        {"name": "left", "x": 0, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96},
        {"name": "right", "x": 1024, "y": 0, "width": 800, "height": 600, "logicalDpi": 96}]})");
    // The child inherits the environment, so the setting is changed for the run only and put back
    // afterwards for the tests that follow in this process.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toUtf8());
    qputenv("SV_TWO_SCREENS", "1");
    const test::CommandResult run = test::RunCommand(QCoreApplication::applicationFilePath(),
                                                     {"--gtest_filter=PlaceFormTest.SecondMonitor"});
    qputenv("QT_QPA_PLATFORM", platform);
    qunsetenv("SV_TWO_SCREENS");
    EXPECT_EQ(run.exitCode, 0) << run.out.constData() << run.err.constData();
    // The exit code would be 0 as well if the filter matched no test, so the output has to show
    // that one ran and passed.
    EXPECT_TRUE(run.out.contains("[  PASSED  ] 1 test")) << run.out.constData();
    return;
  }
  ASSERT_EQ(QGuiApplication::screens()[1]->availableGeometry(), QRect(1024, 0, 800, 600));
  QDialog form;
  form.resize(200, 100);
  // From x = 1814 the 200 pixels would end at 2014, beyond the edge at 1824, so the form goes back
  // to 1604.
  PlaceForm(&form, QPoint(1024 + 790, 100), false);
  EXPECT_EQ(form.pos(), QPoint(1824 - 200 - 20, 100)) << "inside the right edge of the second monitor";
  // The point lies on neither monitor, as the right one ends at 600. The x stays, and y becomes
  // 470.
  PlaceForm(&form, QPoint(1500, 700), false);
  EXPECT_EQ(form.pos(), QPoint(1500, 600 - 100 - 30)) << "below the lower monitor: kept inside it";
  // The point is inside the first monitor, but the form would stick out of it on both axes: it
  // goes to (804, 638), not over to the second monitor.
  PlaceForm(&form, QPoint(1000, 700), false);
  EXPECT_EQ(form.pos(), QPoint(1024 - 200 - 20, 768 - 100 - 30)) << "the first monitor holds the point";

  // Centred on the monitor of the main form.
  QMainWindow main;
  main.setGeometry(1100, 100, 300, 200);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  EXPECT_EQ(main.screen(), QGuiApplication::screens()[1]);
  PlaceForm(&form, ScreenCenterPos, false, dmMainForm);
  EXPECT_EQ(form.geometry().center(), QRect(1024, 0, 800, 600).center());
  // The last argument alone picks the monitor: the main form is still on the second one, yet the
  // form is centred on the first.
  PlaceForm(&form, ScreenCenterPos, false, dmPrimary);
  EXPECT_EQ(form.geometry().center(), QRect(0, 0, 1024, 768).center());
}

TEST(ReadOnlyTabStopsTest, StaticTextsAndReadOnlyEditsOnly) {
  QWidget form;
  auto* label = new QLabel("Name", &form);
  auto* readOnly = new QLineEdit(&form);
  readOnly->setReadOnly(true);
  auto* editable = new QLineEdit(&form);
  SetReadOnlyTabStops(&form, true);
  EXPECT_TRUE(label->focusPolicy() & Qt::TabFocus);
  EXPECT_TRUE(readOnly->focusPolicy() & Qt::TabFocus);
  SetReadOnlyTabStops(&form, false);
  EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
  // Without its tab stop a read-only field can still be clicked into, while a label takes no focus
  // at all.
  EXPECT_EQ(readOnly->focusPolicy(), Qt::ClickFocus);
  EXPECT_EQ(editable->focusPolicy(), Qt::StrongFocus) << "editable fields keep their tab stop";
}

// A label's text as a screen reader says it: the mark of the shortcut key goes, a doubled one is an
// ampersand; a label anywhere in the window counts, not only a sibling.
TEST(BuddyLabelTextTest, ReadsTheLabelWithoutItsKeyMark) {
  QDialog form;
  auto* row = new QWidget(&form);
  auto* edit = new QLineEdit(row);
  auto* other = new QLineEdit(&form);
  (new QLabel(QStringLiteral("Save && &close:"), &form))->setBuddy(edit);
  // The label is a child of the dialog and the field sits one level deeper in "row", so the label
  // is found by its buddy link and not among siblings.
  EXPECT_EQ(BuddyLabelText(edit), "Save & close:");
  EXPECT_EQ(BuddyLabelText(other), "");
  EXPECT_EQ(WithoutHotkey(QStringLiteral("&Files")), "Files");
}

TEST(AdjustClientWidthTest, EndsAtTheControlPlusMargin) {
  QWidget form;
  form.resize(100, 80);
  auto* control = new QWidget(&form);
  control->setGeometry(30, 0, 200, 20);
  AdjustClientWidth(&form, control, 8);
  // The control ends at 30 + 200, and the margin of 8 makes 238. Only the width is changed.
  EXPECT_EQ(form.width(), 238);
  EXPECT_EQ(form.height(), 80);
}

} // namespace
} // namespace sv
