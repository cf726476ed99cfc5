#pragma once

#include "platform/ResultCodes.h"
#include "ui/core/Menu.h"

#include <QPoint>
#include <cstdint>

class CCommandActions;
class QMainWindow;
class QMenu;
class QWidget;

// Puts a menu built as data into Qt menus. With `shared`, command items use the shared actions: text,
// icon and check box come from the item, and the enabled and checked states only where the item sets
// them. Without it, each item gets an action of the menu's own. The text after a tab shows in the
// shortcut column.
void RenderMenu(QMenu& menu, const std::vector<MenuItem>& items, CCommandActions* shared);

// Builds the main menu bar in the current language and gives it to the frame, replacing the bar it has.
// When the bar cannot be built the frame keeps its bar. Always S_OK: attaching a bar cannot fail here.
HResult AssignMainMenu(QMainWindow& frame, CCommandActions& actions);

// Shows `menu` at a screen position until the user chooses or dismisses it, and returns the chosen
// command id, or 0. Items of a menu over `shared` actions also reach the shared handler, so the caller
// then does not dispatch the returned id again.
uint32_t ExecPopup(const Menu& menu, const QPoint& screenPosition, QWidget* parent,
                   CCommandActions* shared = nullptr);
