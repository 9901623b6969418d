#pragma once
// Popup menus drawn the suite's way. Qt menus are drawn by the style, item by item, so there are no draw and
// measure handlers to hand out: instead every item of the menu, at every depth, goes through one set-up
// function (which gives it its icon and text) and the menus get the suite's look: icons shown, a minimum
// width, and separators kept even where two follow each other.

#include <functional>

class QAction;
class QIcon;
class QMenu;

namespace sv {

using TMenuItemSetup = std::function<void(QAction& Item)>;

// Gives the menu and its submenus the suite's look and every item to Setup (may be empty); submenus are
// walked recursively (SetMenuItemsDraw).
void SetMenuOwnerDraw(QMenu& Menu, const TMenuItemSetup& Setup, int MinWidth = 0);
void SetMenuItemsDraw(QMenu& Menu, const TMenuItemSetup& Setup, int MinWidth = 0);

// The first item of a program's tray menu, which names the suite and opens its main program: bold, with the
// suite's picture, and never shown as checked.
void SetMenuTitleItem(QAction& Item, const QIcon& Icon);

} // namespace sv
