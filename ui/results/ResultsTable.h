#pragma once

#include "ui/ReportTable.h"
#include "ui/core/results/ResultsModel.h"

// The results model as Qt's item views see it: one row per model row, one column per slot. The model keeps
// every text; this table only tells the view how many rows there are and draws nothing itself.
class CResultsTable final : public CReportTable {
public:
    explicit CResultsTable(CResultsModel& model, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;

    CResultsModel& Model() const { return m_model; }

private:
    int32_t ModelRows() const override { return m_model.RowCount(); }

    CResultsModel& m_model;
};

// Paints each cell of the results list: group header rows in bold, pair rows indented, score bars, file
// details, folder group icons, marked rows in dark red, and the shading of alternate groups.
class CResultsDelegate final : public CReportDelegate {
public:
    explicit CResultsDelegate(CResultsModel& model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    CResultsModel& m_model;
};

// The shade behind every row of a shaded group: the window colour moved 20 steps towards the middle.
QColor GroupShade(const QColor& window);
