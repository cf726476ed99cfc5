#include "ui/analysis/AnalysisTable.h"

#include "app/Translator.h"
#include "ui/DrawHelpers.h"
#include "ui/QtText.h"
#include "ui/core/analysis/AnalysisRating.h"

#include <QApplication>
#include <QPainter>
#include <QPolygon>

namespace {

constexpr QColor kMarkedText(136, 0, 0);
constexpr QColor kPoorText(255, 0, 0);
constexpr QColor kPeakBrush(255, 150, 150);
constexpr QColor kPeakPen(255, 100, 100);
constexpr QColor kAverageBrush(150, 150, 255);
constexpr QColor kAveragePen(100, 100, 255);

QColor ToColor(const Rgb& rgb) {
    return QColor(rgb.r, rgb.g, rgb.b);
}

CellRect ToCell(const QRect& rect) {
    return {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

QRect ToRect(const CellRect& cell) {
    return QRect(cell.left, cell.top, cell.Width(), cell.Height());
}

void DrawBandPicture(QPainter& painter, const CellRect& area, const uint8_t* picture, const QColor& brush,
                     const QColor& pen) {
    const BandPicture bars = BandPictureBars(area, picture);
    if (bars.bars.empty()) {
        return;
    }
    // Narrow pictures go without outlines, which would swallow their bars.
    painter.setPen(bars.outlined ? QPen(pen, 1) : QPen(Qt::NoPen));
    painter.setBrush(brush);
    for (const BandBar& bar : bars.bars) {
        const QPolygon quad({QPoint(bar.left, bar.top), QPoint(bar.right, bar.top),
                             QPoint(bar.right, bar.bottom), QPoint(bar.left, bar.bottom)});
        painter.drawPolygon(quad);
    }
}

} // namespace

CAnalysisTable::CAnalysisTable(CAnalysisModel& model, QObject* parent)
    : QAbstractTableModel(parent), m_model(model) {}

int CAnalysisTable::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_model.RowCount();
}

int CAnalysisTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kFieldCount;
}

QVariant CAnalysisTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_model.RowCount()) {
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) {
        return {};
    }
    const AnalysisResult& record = m_model.Record(index.row());
    switch (index.column()) {
    case kFieldRating:
        return ToQString(FormatRating(record.data.rating));
    case kFieldSpectrum:
        return {};
    default:
        return ToQString(AnalysisCellText(record, index.column()).text);
    }
}

QVariant CAnalysisTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kFieldCount) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return ToQString(Translate(AnalysisFieldTitle(section)));
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::AlignVCenter |
                                   (AnalysisFieldRightAligned(section) ? Qt::AlignRight : Qt::AlignLeft));
    }
    return {};
}

void CAnalysisTable::Reload() {
    beginResetModel();
    endResetModel();
}

void CAnalysisTable::Repaint() {
    if (m_model.RowCount() > 0) {
        Q_EMIT dataChanged(index(0, 0), index(m_model.RowCount() - 1, kFieldCount - 1));
    }
}

void CAnalysisTable::Retitle() {
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, kFieldCount - 1);
}

CAnalysisDelegate::CAnalysisDelegate(CAnalysisModel& model, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model) {}

QSize CAnalysisDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Room for the rating bar and the micro-spectra.
    size.setHeight(std::max(size.height(), option.fontMetrics.height() + 10));
    return size;
}

void CAnalysisDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const int row = index.row();
    const int field = index.column();
    if (row < 0 || row >= m_model.RowCount()) {
        return;
    }
    const AnalysisRow& shown = m_model.Row(row);
    const AnalysisResult& record = *shown.record;
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    cell.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

    painter->save();
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    QColor text =
        selected ? option.palette.color(QPalette::HighlightedText) : option.palette.color(QPalette::Text);
    if (shown.marked) {
        text = kMarkedText;
    }
    painter->setPen(text);
    painter->setFont(option.font);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 2;
    const QRect area = option.rect.adjusted(margin, 0, -margin, 0);

    if (field == kFieldRating) {
        const RatingBarGeometry bar = RatingBar(ToCell(option.rect), record.data.rating);
        if (bar.drawn) {
            const RatingColours colours = RatingBarColours(record.data.rating);
            DrawRoundFrame(*painter, ToRect(bar.frame), option.palette.color(QPalette::Mid),
                           option.palette.color(QPalette::Button), option.palette.color(QPalette::Base));
            if (bar.bar.Width() > 0) {
                FillGradientV(*painter, ToColor(colours.base), ToColor(colours.light), ToRect(bar.bar));
            }
            // Over the bar the text keeps the window text colour, so it stays readable when selected.
            painter->setPen(option.palette.color(QPalette::Text));
            painter->drawText(area, Qt::AlignCenter | Qt::TextSingleLine,
                              ToQString(FormatRating(record.data.rating)));
        }
    } else if (field == kFieldSpectrum) {
        CellRect pictures;
        if (SpectrumArea(ToCell(option.rect), pictures)) {
            painter->setRenderHint(QPainter::Antialiasing, false);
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
        const QFontMetrics metrics(font);
        const QString shownText = ToQString(value.text);
        if (field == kFieldFile) {
            painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                              metrics.elidedText(shownText, Qt::ElideMiddle, area.width()));
        } else {
            painter->drawText(area, Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine,
                              metrics.elidedText(shownText, Qt::ElideRight, area.width()));
        }
    }
    painter->restore();
}
