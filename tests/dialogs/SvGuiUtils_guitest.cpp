#include "dialogs/SvGuiUtils.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

using namespace sv;

namespace {

// Counts the tool-tip requests that reach a widget past the application's filters.
class ToolTipSpy : public QObject {
 public:
  int seen = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::ToolTip) ++seen;
    return false;
  }
};

// Sends a tool-tip request to the widget through the application, as the mouse resting on it would, and says
// whether the widget got it, so that its hint could pop up.
bool HintShown(QWidget& widget) {
  ToolTipSpy spy;
  widget.installEventFilter(&spy);
  QHelpEvent event(QEvent::ToolTip, QPoint(1, 1), widget.mapToGlobal(QPoint(1, 1)));
  QApplication::sendEvent(&widget, &event);
  widget.removeEventFilter(&spy);
  return spy.seen == 1;
}

} // namespace

// Turning hints off reaches controls at any depth and keeps their texts; turning them on again restores them.
TEST(SvGuiUtils, HintsAreSwitchedForEveryControlInside) {
  QWidget form;
  auto* layout = new QVBoxLayout(&form);
  auto* group = new QGroupBox("Options");
  auto* groupLayout = new QVBoxLayout(group);
  auto* check = new QCheckBox("Deep");
  check->setToolTip("A hint deep inside");
  groupLayout->addWidget(check);
  auto* edit = new QLineEdit;
  edit->setToolTip("A hint at the top");
  layout->addWidget(group);
  layout->addWidget(edit);

  form.show();
  EXPECT_TRUE(ShowsHints(check));
  EXPECT_TRUE(HintShown(*check));
  SetShowHints(&form, false);
  for (QWidget* w : {static_cast<QWidget*>(&form), static_cast<QWidget*>(group), static_cast<QWidget*>(check),
                     static_cast<QWidget*>(edit)}) {
    EXPECT_FALSE(ShowsHints(w)) << w->metaObject()->className();
  }
  EXPECT_FALSE(HintShown(*check));
  EXPECT_EQ(check->toolTip(), "A hint deep inside");

  SetShowHints(&form, true);
  EXPECT_TRUE(ShowsHints(check));
  EXPECT_TRUE(ShowsHints(edit));
  EXPECT_TRUE(HintShown(*check));
}

// Without an accessibility bus (as in the tests) no screen reader is reported, and the call does not hang.
TEST(SvGuiUtils, NoScreenReaderWithoutAnAccessibilityBus) {
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_FALSE(IsScreenReaderActive());
}
