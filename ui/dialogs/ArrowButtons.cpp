/*
 * Makes a fixed 28 x 28 tool button showing a 16 x 16 up or down arrow.
 */
#include "ui/dialogs/ArrowButtons.h"

#include "ui/Images.h"
#include "ui/WidgetHelpers.h"
#include "ui/core/CommandIds.h"

#include <QToolButton>

QToolButton* MakeArrowButton(bool up, int controlId, QWidget* parent) {
    auto* button = new QToolButton(parent);
    QIcon icon;
    const QSize size(16, 16);
    // Normal and Disabled modes get their own pixmaps, so Qt shows the grey arrow rather than
    // greying the normal one itself.
    icon.addPixmap(ImageIcon(up ? img::kArrowUp : img::kArrowDown).pixmap(size), QIcon::Normal);
    icon.addPixmap(ImageIcon(up ? img::kArrowUpDisabled : img::kArrowDownDisabled).pixmap(size),
                   QIcon::Disabled);
    button->setIcon(icon);
    button->setIconSize(size);
    button->setFixedSize(28, 28);
    button->setEnabled(false);
    NameControl(*button, controlId);
    return button;
}
