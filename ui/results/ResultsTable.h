#pragma once

#include "ui/core/results/ResultsModel.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>

// The results model as Qt's item views see it: one row per model row, one column per slot. The model keeps
// every text; this table only tells the view how many rows there are and draws nothing itself.
class CResultsTable final : public QAbstractTableModel {
public:
    explicit CResultsTable(CResultsModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The rows changed as a whole (added, removed, rebuilt).
    void Reload();
    // Marks or texts changed in place.
    void Repaint();
    // The language changed: header titles are fetched again.
    void Retitle();

    CResultsModel& Model() const { return m_model; }

private:
    CResultsModel& m_model;
};

// Paints each cell of the results list: group header rows in bold, pair rows indented, score bars, file
// details, folder group icons, marked rows in dark red, and the shading of alternate groups.
class CResultsDelegate final : public QStyledItemDelegate {
public:
    explicit CResultsDelegate(CResultsModel& model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    CResultsModel& m_model;
};

// The shade behind every row of a shaded group: the window colour moved 20 steps towards the middle.
QColor GroupShade(const QColor& window);
