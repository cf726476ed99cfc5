#pragma once

#include "ui/core/analysis/AnalysisModel.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>

// The analysis model as Qt's item views see it: one row per model row, one column per field. The texts
// live in the model; the table serves them for tool tips and tests, the delegate paints every cell.
class CAnalysisTable final : public QAbstractTableModel {
public:
    explicit CAnalysisTable(CAnalysisModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The rows changed as a whole (added, removed, sorted).
    void Reload();
    // Marks changed in place.
    void Repaint();
    // The language changed: header titles are fetched again.
    void Retitle();

private:
    CAnalysisModel& m_model;
};

// Paints the cells of the analysis list: plain values, poor values in bold red, the rating bar and the two
// micro-spectra; marked rows in dark red.
class CAnalysisDelegate final : public QStyledItemDelegate {
public:
    explicit CAnalysisDelegate(CAnalysisModel& model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    CAnalysisModel& m_model;
};
