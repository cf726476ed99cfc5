#include "ui/DrawHelpers.h"

#include <QLinearGradient>
#include <QPainter>

void DrawRoundFrame(QPainter& painter, const QRect& rect, const QColor& outer, const QColor& inner,
                    const QColor& fill) {
    if (rect.width() < 1 || rect.height() < 1) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(fill);
    // A one-pixel pen covers the rectangle's last row and column, so the outline is drawn one smaller.
    painter.setPen(QPen(outer, 1));
    painter.drawRoundedRect(rect.adjusted(0, 0, -1, -1), 2.5, 2.5);
    const QRect in = rect.adjusted(1, 1, -1, -1);
    if (in.width() >= 1 && in.height() >= 1) {
        painter.setPen(QPen(inner, 1));
        painter.drawRoundedRect(in.adjusted(0, 0, -1, -1), 1, 1);
    }
    painter.restore();
}

void FillGradientV(QPainter& painter, const QColor& top, const QColor& bottom, const QRect& rect) {
    if (rect.isEmpty()) {
        return;
    }
    // Stops at the centres of the first and last rows, so both rows get their colour exactly.
    QLinearGradient gradient(QPointF(0, rect.top() + 0.5), QPointF(0, rect.bottom() + 0.5));
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.fillRect(rect, gradient);
}
