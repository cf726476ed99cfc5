/*
 * Small widget helpers shared by the dialogs: naming controls after their numeric ids, replacing
 * translation keys in a window's texts, placing a window centred over its parent or screen, and
 * measuring text in a font.
 */
#include "ui/WidgetHelpers.h"

#include "app/Translator.h"
#include "ui/QtText.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QTabWidget>
#include <QWidget>

QString ControlName(int controlId) {
    // The id 1098 gives "ctl1098".
    return QStringLiteral("ctl%1").arg(controlId);
}

void NameControl(QWidget& control, int controlId) {
    control.setObjectName(ControlName(controlId));
}

namespace {

// The translated text, or `text` itself when it is not a key.
QString Translated(const QString& text) {
    std::u16string translated;
    return TranslateWindowText(FromQString(text), translated) ? ToQString(translated) : text;
}

} // namespace

void TranslateWidgetTree(QWidget& root) {
    root.setWindowTitle(Translated(root.windowTitle()));
    // findChildren is recursive, so nested widgets are reached too; kinds other than the four
    // below are left untouched.
    for (QWidget* child : root.findChildren<QWidget*>()) {
        if (auto* label = qobject_cast<QLabel*>(child)) {
            label->setText(Translated(label->text()));
        } else if (auto* button = qobject_cast<QAbstractButton*>(child)) {
            button->setText(Translated(button->text()));
        } else if (auto* group = qobject_cast<QGroupBox*>(child)) {
            group->setTitle(Translated(group->title()));
        } else if (auto* tabs = qobject_cast<QTabWidget*>(child)) {
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setTabText(i, Translated(tabs->tabText(i)));
            }
        }
    }
}

void CentreOverParent(QWidget& window) {
    // Only a window whose size was never set is shrunk to its layout, so an explicit size is kept.
    if (!window.testAttribute(Qt::WA_Resized)) {
        window.adjustSize();
    }
    // Centres over the parent's top-level window, not over the child widget it was given.
    const QWidget* parent = window.parentWidget() != nullptr ? window.parentWidget()->window() : nullptr;
    const QScreen* screen = parent != nullptr ? parent->screen() : window.screen();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
    const QRect over = parent != nullptr ? parent->frameGeometry() : available;
    const QSize size = window.frameGeometry().size();
    QPoint topLeft(over.left() + (over.width() - size.width()) / 2,
                   over.top() + (over.height() - size.height()) / 2);
    if (available.isValid()) {
        // Keeps the window on the available area: on a 1920-wide screen an 800-wide window at x =
        // -100 moves to 0, and at most sits at 1920 - 800 = 1120; a window wider than the screen
        // is pinned to its left edge.
        topLeft.setX(std::clamp(topLeft.x(), available.left(),
                                std::max(available.left(), available.right() - size.width() + 1)));
        topLeft.setY(std::clamp(topLeft.y(), available.top(),
                                std::max(available.top(), available.bottom() - size.height() + 1)));
    }
    window.move(topLeft);
}

int TextWidth(const QFont& font, const QString& text) {
    return QFontMetrics(font).horizontalAdvance(text);
}

QSize TextSize(const QFont& font, const QString& text) {
    const QFontMetrics metrics(font);
    // The height is the font's line height, whatever the text.
    return {metrics.horizontalAdvance(text), metrics.height()};
}
