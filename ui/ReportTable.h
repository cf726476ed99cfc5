#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <cstdint>

// A report list's model as Qt's item views see it: one row per model row, one column per slot, titles
// from the language file. The rows and their texts live in the core model; a subclass serves the cells.
class CReportTable : public QAbstractTableModel {
public:
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The rows changed as a whole (added, removed, sorted, rebuilt).
    void Reload();
    // Marks or texts changed in place.
    void Repaint();
    // The language changed: header titles are fetched again.
    void Retitle();

protected:
    struct Columns {
        int count = 0;
        // Title key of a column.
        const char16_t* (*title)(int32_t column) = nullptr;
        bool (*rightAligned)(int32_t column) = nullptr;
    };

    CReportTable(Columns columns, QObject* parent);

    virtual int32_t ModelRows() const = 0;
    bool RightAligned(int column) const { return m_columns.rightAligned(column); }

private:
    const Columns m_columns;
};

// Paints the cells of a report list over what the style draws for the row (selection, focus), with no
// text of the style's own. Marked rows are written in dark red.
class CReportDelegate : public QStyledItemDelegate {
public:
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    // `extraHeight`: pixels a row needs beyond a line of text, for bars and icons.
    CReportDelegate(int extraHeight, QObject* parent)
        : QStyledItemDelegate(parent), m_extraHeight(extraHeight) {}

    // Draws the row's background for the cell, saves the painter and sets the pen of the row's text. Returns
    // the cell inside its text margins. The caller restores the painter.
    QRect BeginCell(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                    bool marked) const;

private:
    const int m_extraHeight;
};
