#pragma once

#include "ui/ReportTable.h"
#include "ui/core/analysis/AnalysisModel.h"

// The analysis model as Qt's item views see it: one row per model row, one column per field. The texts
// live in the model; the table serves them for tool tips and tests, the delegate paints every cell.
class CAnalysisTable final : public CReportTable {
public:
    explicit CAnalysisTable(CAnalysisModel& model, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;

private:
    int32_t ModelRows() const override { return m_model.RowCount(); }

    CAnalysisModel& m_model;
};

// Paints the cells of the analysis list: plain values, poor values in bold red, the rating bar and the two
// micro-spectra; marked rows in dark red.
class CAnalysisDelegate final : public CReportDelegate {
public:
    explicit CAnalysisDelegate(CAnalysisModel& model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    CAnalysisModel& m_model;
};
