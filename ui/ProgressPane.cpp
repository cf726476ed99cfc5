#include "ui/ProgressPane.h"

#include "ui/core/ProgressModel.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

QColor ColourOf(const Rgb& rgb) {
    return QColor(rgb.red, rgb.green, rgb.blue);
}

} // namespace

CProgressPane::CProgressPane(Source source, QWidget* parent) : QWidget(parent), m_source(std::move(source)) {
    setObjectName(QStringLiteral("ctl205"));
    setFixedWidth(150);
}

QSize CProgressPane::sizeHint() const {
    return {150, fontMetrics().height() + 8};
}

void CProgressPane::paintEvent(QPaintEvent*) {
    const ProgressLook look = m_source();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(3.5, 2.5, -3.5, -2.5);
    QPainterPath outline;
    outline.addRoundedRect(frame, 3, 3);
    painter.fillPath(outline, palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawPath(outline);

    const QRect inner = frame.toRect().adjusted(2, 2, -2, -2);
    const int filled = look.FilledWidth(inner.width());
    if (filled > 0) {
        const QRect bar(inner.left(), inner.top(), filled, inner.height());
        QLinearGradient gradient(bar.topLeft(), bar.bottomLeft());
        gradient.setColorAt(0, ColourOf(look.top));
        gradient.setColorAt(1, ColourOf(look.bottom));
        painter.fillRect(bar, gradient);
    }
    // Black on the light bar, whatever the palette.
    painter.setPen(Qt::black);
    const QString text = QString::fromStdU16String(look.text);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(text, Qt::ElideRight, width()));
}
