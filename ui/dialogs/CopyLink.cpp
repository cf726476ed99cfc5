/*
 * A label that works as a button. It has a fixed link colour, an underline toggled on enter and
 * leave, and a stored callback. The callback runs on a left click released inside the label, or on
 * Space or Enter while it has the focus.
 */
#include "ui/dialogs/CopyLink.h"

#include "ui/WidgetHelpers.h"

#include <QKeyEvent>
#include <QMouseEvent>

CCopyLink::CCopyLink(const QString& text, int controlId, std::function<void()> onClick, QWidget* parent)
    : QLabel(text, parent), m_onClick(std::move(onClick)) {
    NameControl(*this, controlId);
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    // Tab focus only, so clicking the label does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, QColor(8, 115, 188));
    setPalette(colours);
}

void CCopyLink::SetUnderline(bool underline) {
    QFont look = font();
    look.setUnderline(underline);
    setFont(look);
}

void CCopyLink::enterEvent(QEnterEvent* event) {
    SetUnderline(true);
    QLabel::enterEvent(event);
}

void CCopyLink::leaveEvent(QEvent* event) {
    SetUnderline(false);
    QLabel::leaveEvent(event);
}

void CCopyLink::mouseReleaseEvent(QMouseEvent* event) {
    // Runs only if the release lands inside the label, so pressing and then dragging off cancels.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onClick) {
        m_onClick();
    }
    QLabel::mouseReleaseEvent(event);
}

void CCopyLink::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        m_onClick) {
        m_onClick();
        // Handled keys stop here and are not passed on to QLabel.
        return;
    }
    QLabel::keyPressEvent(event);
}
