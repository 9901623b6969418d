/*
 * Tests that SetMenuOwnerDraw walks a menu and its nested submenus, handing the items to a
 * callback and setting the same options on each menu.
 */
#include "dialogs/MenuUtils.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

namespace sv {
namespace {

TEST(MenuUtilsGui, EveryItemAtEveryDepthGoesThroughTheSetup) {
  QMenu menu;
  menu.addAction(QStringLiteral("Open"));
  menu.addSeparator();
  QMenu* sub = menu.addMenu(QStringLiteral("More"));
  sub->addAction(QStringLiteral("Deep"));
  QMenu* subsub = sub->addMenu(QStringLiteral("Deeper"));
  subsub->addAction(QStringLiteral("Deepest"));
  QStringList seen;
  SetMenuOwnerDraw(
      menu,
      [&seen](QAction& item) {
        if (!item.isSeparator()) seen << item.text();
      },
      150);
  // The order is depth first: a submenu's own item comes before its contents. Separators are left
  // out by the callback itself.
  EXPECT_EQ(seen, (QStringList{"Open", "More", "Deep", "Deeper", "Deepest"}));
  for (QMenu* m : {&menu, sub, subsub}) {
    EXPECT_FALSE(m->separatorsCollapsible());
    EXPECT_EQ(m->minimumWidth(), 150);
  }
}

} // namespace
} // namespace sv
