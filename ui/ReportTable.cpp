/*
 * Serves a flat table whose row count comes from the subclass's ModelRows and whose column count,
 * titles and alignment come from the Columns callbacks given at construction. Reload, Repaint and
 * Retitle tell attached views to fetch everything, the cells or the headers again. The delegate's
 * BeginCell lets the style paint the item without text, sets the text pen and hands back the inset
 * rectangle the subclass paints into.
 */
#include "ui/ReportTable.h"

#include "app/Translator.h"
#include "ui/QtText.h"

#include <QApplication>
#include <QPainter>
#include <algorithm>

namespace {

// Replaces both the normal and the highlighted text colour, so a marked row keeps this colour when
// it is selected too.
constexpr QColor kMarkedText(136, 0, 0);

} // namespace

CReportTable::CReportTable(Columns columns, QObject* parent)
    : QAbstractTableModel(parent), m_columns(columns) {}

int CReportTable::rowCount(const QModelIndex& parent) const {
    // Only the invisible root has children; a valid parent is a row, which in a flat table has
    // none.
    return parent.isValid() ? 0 : ModelRows();
}

int CReportTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_columns.count;
}

QVariant CReportTable::headerData(int section, Qt::Orientation orientation, int role) const {
    // The range check keeps the title and rightAligned callbacks within 0 to count-1.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.count) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        // The callback gives a key that is translated on every call, so Retitle alone brings the
        // headers up to date after a language change.
        return ToQString(Translate(m_columns.title(section)));
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::AlignVCenter |
                                   (RightAligned(section) ? Qt::AlignRight : Qt::AlignLeft));
    }
    return {};
}

void CReportTable::Reload() {
    beginResetModel();
    endResetModel();
}

void CReportTable::Repaint() {
    if (const int rows = ModelRows(); rows > 0) {
        Q_EMIT dataChanged(index(0, 0), index(rows - 1, m_columns.count - 1));
    }
}

void CReportTable::Retitle() {
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, m_columns.count - 1);
}

QSize CReportDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // At least one text line plus m_extraHeight: a font height of 16 with 6 extra gives 22 even
    // when the style asks for less.
    size.setHeight(std::max(size.height(), option.fontMetrics.height() + m_extraHeight));
    return size;
}

QRect CReportDelegate::BeginCell(QPainter& painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index, bool marked) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    // With the text cleared, the style paints only the background, selection and focus.
    cell.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, &painter, widget);

    // The caller's restore pairs with this save.
    painter.save();
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    QColor text =
        selected ? option.palette.color(QPalette::HighlightedText) : option.palette.color(QPalette::Text);
    if (marked) {
        text = kMarkedText;
    }
    painter.setPen(text);
    // A focus frame margin of 1 gives an inset of 3 pixels on each side.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 2;
    return option.rect.adjusted(margin, 0, -margin, 0);
}
