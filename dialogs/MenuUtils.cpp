/*
 * Walks a menu and its submenus to give each action the same look and set-up, and formats a single
 * action as a title.
 */
#include "dialogs/MenuUtils.h"

#include <QAction>
#include <QFont>
#include <QIcon>
#include <QMenu>

namespace sv {

void SetMenuItemsDraw(QMenu& Menu, const TMenuItemSetup& Setup, int MinWidth) {
  Menu.setSeparatorsCollapsible(false);
  if (MinWidth > 0) Menu.setMinimumWidth(MinWidth);
  for (QAction* item : Menu.actions()) {
    item->setIconVisibleInMenu(true);
    // Setup runs before the submenu is looked up, so a submenu that it attaches is walked too.
    if (Setup) Setup(*item);
    if (QMenu* sub = item->menu(); sub != nullptr) SetMenuItemsDraw(*sub, Setup, MinWidth);
  }
}

void SetMenuOwnerDraw(QMenu& Menu, const TMenuItemSetup& Setup, int MinWidth) {
  SetMenuItemsDraw(Menu, Setup, MinWidth);
}

void SetMenuTitleItem(QAction& Item, const QIcon& Icon) {
  QFont font = Item.font();
  font.setBold(true);
  Item.setFont(font);
  Item.setCheckable(false);
  Item.setIcon(Icon);
  Item.setIconVisibleInMenu(true);
}

} // namespace sv
