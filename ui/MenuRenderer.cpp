/*
 * Turns menus built as data into Qt menus. RenderMenu walks the items recursively, AssignMainMenu
 * uses it for the main menu bar over the frame's shared actions, and ExecPopup uses it for a modal
 * popup and returns the id chosen. With shared actions, the bar's commands are the same QAction
 * objects the frame enables and checks elsewhere. Without them, each command gets a new action
 * parented to its menu and holding its id in its data.
 */
#include "ui/MenuRenderer.h"

#include "ui/CommandActions.h"
#include "ui/Images.h"
#include "ui/QtText.h"
#include "ui/core/ResGenerator.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

void RenderMenu(QMenu& menu, const std::vector<MenuItem>& items, CCommandActions* shared) {
    for (const MenuItem& item : items) {
        switch (item.kind) {
        case MenuItem::Kind::Separator:
            menu.addSeparator();
            break;
        case MenuItem::Kind::Submenu: {
            QMenu* submenu = menu.addMenu(ToQString(item.text));
            RenderMenu(*submenu, item.items, shared);
            break;
        }
        case MenuItem::Kind::Command: {
            // A shared action is looked up by id; otherwise the new action belongs to the menu and
            // is deleted with it.
            QAction* action = shared != nullptr ? shared->Action(item.id) : new QAction(&menu);
            if (shared == nullptr) {
                // Only the menu's own actions get the id stored here; shared ones are used as the
                // shared set holds them.
                action->setData(item.id);
            }
            action->setText(ToQString(item.text));
            action->setIcon(item.imageId != 0 ? ImageIcon(item.imageId) : QIcon());
            action->setCheckable(item.checkable);
            // Unset enabled or checked states leave the action's current state, so the frame's own
            // settings on shared actions survive a rebuild.
            if (item.enabled) {
                action->setEnabled(*item.enabled);
            }
            if (item.checked) {
                action->setChecked(*item.checked);
            }
            menu.addAction(action);
            break;
        }
        }
    }
}

HResult AssignMainMenu(QMainWindow& frame, CCommandActions& actions) {
    Menu bar;
    if (Failed(CResGenerator::BuildMainMenu(bar))) {
        // A failed build returns without touching the frame, so it keeps its current bar.
        return S_OK;
    }
    auto* menuBar = new QMenuBar;
    menuBar->setObjectName(QStringLiteral("MainMenu"));
    for (const MenuItem& top : bar.items) {
        RenderMenu(*menuBar->addMenu(ToQString(top.text)), top.items, &actions);
    }
    // The frame deletes its previous bar; the shared actions are not the bar's and stay.
    frame.setMenuBar(menuBar);
    return S_OK;
}

uint32_t ExecPopup(const Menu& menu, const QPoint& screenPosition, QWidget* parent, CCommandActions* shared) {
    QMenu popup(parent);
    RenderMenu(popup, menu.items, shared);
    const QAction* chosen = popup.exec(screenPosition);
    // A dismissed popup returns null, which gives 0.
    return chosen != nullptr ? chosen->data().toUInt() : 0;
}
