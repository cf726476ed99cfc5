/*
 * Paints the progress pane from the look its source returns on each paint: a rounded frame inset
 * from the edges, a vertical gradient as wide as the look asks, and the look's text centred over
 * the whole pane.
 */
#include "ui/ProgressPane.h"

#include "ui/DrawHelpers.h"
#include "ui/core/ProgressModel.h"

#include <QPainter>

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
    // The frame leaves 3 pixels left and right and 2 at top and bottom, and the bar sits 2 pixels
    // further in.
    const QRect frame = rect().adjusted(3, 2, -3, -2);
    DrawRoundFrame(painter, frame, palette().color(QPalette::Mid), palette().color(QPalette::Button),
                   palette().color(QPalette::Base));
    const QRect inner = frame.adjusted(2, 2, -2, -2);
    // The look turns the inner width into the width to fill; nothing is filled when that is zero
    // or less.
    const int filled = look.FilledWidth(inner.width());
    if (filled > 0) {
        FillGradientV(painter, ColourOf(look.top), ColourOf(look.bottom),
                      QRect(inner.left(), inner.top(), filled, inner.height()));
    }
    // Black on the light bar, whatever the palette.
    painter.setPen(Qt::black);
    const QString text = QString::fromStdU16String(look.text);
    // Text wider than the pane is cut at the right with an ellipsis.
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(text, Qt::ElideRight, width()));
}
