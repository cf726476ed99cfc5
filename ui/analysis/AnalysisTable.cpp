/*
 * Serves and paints the analysis list for Qt's item views. CAnalysisTable answers texts for
 * display and tool tips from the analysis model, while CAnalysisDelegate draws every visible cell
 * itself: the rating as a framed gradient bar with its value, the spectrum column as two overlaid
 * bar pictures, and other fields as elided text, bold and red when the value is poor. Both read
 * the same CAnalysisModel by reference, so the model must outlive them.
 */
#include "ui/analysis/AnalysisTable.h"

#include "ui/DrawHelpers.h"
#include "ui/QtText.h"
#include "ui/core/analysis/AnalysisRating.h"

#include <QPainter>
#include <QPolygon>

namespace {

// Poor values in red; peak bars in red tones and average bars in blue tones.
constexpr QColor kPoorText(255, 0, 0);
constexpr QColor kPeakBrush(255, 150, 150);
constexpr QColor kPeakPen(255, 100, 100);
constexpr QColor kAverageBrush(150, 150, 255);
constexpr QColor kAveragePen(100, 100, 255);

QColor ToColor(const Rgb& rgb) {
    return QColor(rgb.r, rgb.g, rgb.b);
}

PixelRect ToCell(const QRect& rect) {
    // Right and bottom are one past the last pixel (left + width), unlike QRect::right(), which is
    // left + width - 1.
    return {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

QRect ToRect(const PixelRect& cell) {
    return QRect(cell.left, cell.top, cell.Width(), cell.Height());
}

void DrawBandPicture(QPainter& painter, const PixelRect& area, const uint8_t* picture, const QColor& brush,
                     const QColor& pen) {
    // The bar shapes for the picture come from BandPictureBars; with none there is nothing to
    // draw.
    const BandPicture bars = BandPictureBars(area, picture);
    if (bars.bars.empty()) {
        return;
    }
    // Narrow pictures go without outlines, which would swallow their bars.
    painter.setPen(bars.outlined ? QPen(pen, 1) : QPen(Qt::NoPen));
    painter.setBrush(brush);
    for (const BandBar& bar : bars.bars) {
        // Each bar is filled as a four-cornered polygon from its left/top to right/bottom.
        const QPolygon quad({QPoint(bar.left, bar.top), QPoint(bar.right, bar.top),
                             QPoint(bar.right, bar.bottom), QPoint(bar.left, bar.bottom)});
        painter.drawPolygon(quad);
    }
}

} // namespace

CAnalysisTable::CAnalysisTable(CAnalysisModel& model, QObject* parent)
    : CReportTable({kFieldCount, &AnalysisFieldTitle, &AnalysisFieldRightAligned}, parent), m_model(model) {}

QVariant CAnalysisTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_model.RowCount()) {
        return {};
    }
    // Only display and tool-tip roles carry text; colours and icons come from the delegate.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) {
        return {};
    }
    const AnalysisResult& record = m_model.Record(index.row());
    switch (index.column()) {
    case kFieldRating:
        return ToQString(FormatRating(record.data.rating));
    case kFieldSpectrum:
        // The spectrum column is pictures only, with no text.
        return {};
    default:
        return ToQString(AnalysisCellText(record, index.column()).text);
    }
}

// Rows leave room for the rating bar and the micro-spectra.
CAnalysisDelegate::CAnalysisDelegate(CAnalysisModel& model, QObject* parent)
    : CReportDelegate(10, parent), m_model(model) {}

void CAnalysisDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const int row = index.row();
    const int field = index.column();
    // Rows outside the model skip BeginCell and the restore below.
    if (row < 0 || row >= m_model.RowCount()) {
        return;
    }
    const AnalysisRow& shown = m_model.Row(row);
    const AnalysisResult& record = *shown.record;
    const QRect area = BeginCell(*painter, option, index, shown.marked);
    painter->setFont(option.font);

    if (field == kFieldRating) {
        const RatingBarGeometry bar = RatingBar(ToCell(option.rect), record.data.rating);
        // When the geometry says not drawn, the cell shows neither bar nor number.
        if (bar.drawn) {
            const RatingColours colours = RatingBarColours(record.data.rating);
            DrawRoundFrame(*painter, ToRect(bar.frame), option.palette.color(QPalette::Mid),
                           option.palette.color(QPalette::Button), option.palette.color(QPalette::Base));
            // A bar of zero width still gets its frame and number but no fill.
            if (bar.bar.Width() > 0) {
                FillGradientV(*painter, ToColor(colours.base), ToColor(colours.light), ToRect(bar.bar));
            }
            // Over the bar the text keeps the window text colour, so it stays readable when selected.
            painter->setPen(option.palette.color(QPalette::Text));
            painter->drawText(area, Qt::AlignCenter | Qt::TextSingleLine,
                              ToQString(FormatRating(record.data.rating)));
        }
    } else if (field == kFieldSpectrum) {
        PixelRect pictures;
        if (SpectrumArea(ToCell(option.rect), pictures)) {
            // Antialiasing is off so the thin bars keep sharp edges.
            painter->setRenderHint(QPainter::Antialiasing, false);
            // The average picture is drawn after the peak picture, so it lies on top.
            DrawBandPicture(*painter, pictures, record.data.peakPicture.data(), kPeakBrush, kPeakPen);
            DrawBandPicture(*painter, pictures, record.data.averagePicture.data(), kAverageBrush,
                            kAveragePen);
        }
    } else if (area.width() > kNarrowCell) {
        const AnalysisCell value = AnalysisCellText(record, field);
        QFont font = option.font;
        if (value.poor) {
            font.setBold(true);
            painter->setFont(font);
            painter->setPen(kPoorText);
        }
        // The metrics use the possibly bold font, so elision fits the width actually drawn.
        const QFontMetrics metrics(font);
        const QString shownText = ToQString(value.text);
        if (field == kFieldFile) {
            // File names are cut in the middle, keeping both the start and the end of the path
            // visible.
            painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                              metrics.elidedText(shownText, Qt::ElideMiddle, area.width()));
        } else {
            painter->drawText(area, Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine,
                              metrics.elidedText(shownText, Qt::ElideRight, area.width()));
        }
    }
    // Every branch after BeginCell ends here, so the font, pen and render hint set for this cell
    // do not carry into the next.
    painter->restore();
}
