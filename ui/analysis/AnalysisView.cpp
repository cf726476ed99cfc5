/*
 * The analysis tab's list view: it builds the list over an analysis model, either shared from the
 * caller or owned, and implements the report view's hooks for menus, keys, marks, sorting and
 * removals. Deletion and moves first plan over copies of the rows' records, checking files through
 * a probe, then act through the shared trash or move flows and take the removed files' rows out.
 * Sorting and draining new results keep the selection and focus on the same records rather than
 * the same row numbers.
 */
#include "ui/analysis/AnalysisView.h"

#include "app/Translator.h"
#include "engine/ports/PathIgnores.h"
#include "ui/QtText.h"
#include "ui/ReportList.h"
#include "ui/analysis/AnalysisTable.h"
#include "ui/core/CommandIds.h"
#include "ui/core/ResGenerator.h"
#include "ui/core/results/DiskProbe.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTabWidget>
#include <QTreeView>
#include <unordered_map>

CAnalysisView::CAnalysisView(CPostRegistry& registry, AnalysisViewServices services, QWidget* parent)
    : CReportView(registry, parent), m_services(std::move(services)),
      m_ownModel(m_services.model == nullptr ? std::make_unique<CAnalysisModel>() : nullptr),
      m_model(m_services.model != nullptr ? *m_services.model : *m_ownModel) {
    if (!m_services.probe) {
        // Without a probe, removals look at the real disk.
        m_services.probe = std::make_unique<CDiskProbe>();
    }
    // The model reports new results to this view's target in the registry.
    m_model.SetNotifyTarget(&registry, Target());
    BuildList(m_services, {QStringLiteral("ctlAnalysisList"), new CAnalysisTable(m_model, this),
                           new CAnalysisDelegate(m_model, this), &m_columns, "AnalysisColumns",
                           CAnalysisColumns::kDefault});
}

CAnalysisView::~CAnalysisView() {
    // Saves the column layout under "AnalysisColumns" as the view goes away.
    SaveColumns();
}

Menu CAnalysisView::ColumnsMenu(const IColumnHeader& header) const {
    return AnalysisFieldsMenu(header);
}

std::vector<uint32_t> CAnalysisView::KeyCommands(const ListKey& key) const {
    return AnalysisKeyCommands(key);
}

Menu CAnalysisView::RowMenu(bool network, const std::vector<int32_t>& selected) const {
    return CResGenerator::CreateAnalysisMenu(network, static_cast<int>(selected.size()),
                                             static_cast<int>(m_model.MarkedRows().size()));
}

void CAnalysisView::ClickHeader(int32_t field) {
    // Fields from kFieldSpectrum on cannot be sorted, nor can negative sections.
    if (field < 0 || field >= kFieldSpectrum) {
        return;
    }
    QHeaderView* header = m_list->header();
    // No arrow or the down arrow: up and ascending; the up arrow: down and descending. The header has
    // already flipped its own indicator by the time it reports a click, so the view keeps the state.
    const bool descending = m_arrowShown && m_model.SortField() == field && !m_model.Descending();
    m_arrowShown = true;
    const std::vector<int32_t> selected = SelectedRows();
    // Records are captured before sorting, since row numbers change under it.
    std::vector<const AnalysisResult*> keep;
    for (const int32_t row : selected) {
        keep.push_back(m_model.Row(row).record);
    }
    const int32_t focus = FocusedRow();
    const AnalysisResult* focused = focus >= 0 ? m_model.Row(focus).record : nullptr;
    header->setSortIndicatorShown(true);
    header->setSortIndicator(field, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    m_model.Sort(field, descending);
    m_table->Reload();
    // The selection stays on its files.
    std::vector<int32_t> rows;
    for (const AnalysisResult* record : keep) {
        rows.push_back(m_model.IndexOf(record));
    }
    SelectRows(rows, focused != nullptr ? m_model.IndexOf(focused) : -1);
}

std::vector<int32_t> CAnalysisView::RowsOf(const std::vector<std::u16string>& paths) const {
    std::vector<int32_t> rows;
    for (const std::u16string& path : paths) {
        if (const AnalysisResult* record = m_model.Find(path); record != nullptr) {
            rows.push_back(m_model.IndexOf(record));
        }
    }
    return rows;
}

void CAnalysisView::Remove(Removal removal, bool marked) {
    // Marked rows take precedence over the selection only when `marked` is set.
    const std::vector<int32_t> rows = marked ? m_model.MarkedRows() : SelectedRows();
    switch (removal) {
    case Removal::Ignore:
        InnerIgnore(rows);
        break;
    case Removal::Delete:
        InnerDelete(rows);
        break;
    case Removal::Move:
        InnerMove(rows);
        break;
    }
}

HResult CAnalysisView::InnerIgnore(const std::vector<int32_t>& rows) {
    if (rows.empty()) {
        return E_FAIL;
    }
    // The selection is cleared before the rows go, and the returned row is used to reselect
    // afterwards.
    const int32_t reselect = ClearSelection();
    if (m_services.ignores != nullptr) {
        m_model.IgnoreRows(rows, *m_services.ignores);
    } else {
        // Without an ignore set the rows only leave the list.
        m_model.RemoveRows(rows);
    }
    FinishRemoval(reselect);
    if (m_services.ignored) {
        m_services.ignored();
    }
    return S_OK;
}

AnalysisRemovalPlan CAnalysisView::PlanRemoval(const std::vector<int32_t>& rows) {
    std::vector<AnalysisResult> records;
    records.reserve(rows.size());
    for (const int32_t row : rows) {
        // Out-of-range rows are dropped; records are copied so the plan does not depend on rows
        // that may be removed.
        if (row >= 0 && row < m_model.RowCount()) {
            records.push_back(m_model.Record(row));
        }
    }
    AnalysisRemovalPlan plan = PlanAnalysisRemoval(records, *m_services.probe);
    // With files to act on, what stays is told once they were acted on, in the one message.
    if (const std::u16string notice = LeftAloneNotice(plan.changed, plan.remounted, kAnalysisWords);
        plan.going.empty() && !notice.empty()) {
        m_services.shell->ShowNotice(this, ToQString(notice));
    }
    return plan;
}

RemovalDone CAnalysisView::ActOnPlan(const AnalysisRemovalPlan& plan, const ActOnFile& act) {
    RemovalDone done = ActOnAnalysisRemoval(plan, *m_services.probe, act);
    // The model and then the results tab's callback are told of changes to files that keep other
    // hard names.
    m_model.TakeOwnChanges(done.own, *m_services.probe);
    if (m_services.ownChanges) {
        m_services.ownChanges(done.own);
    }
    return done;
}

HResult CAnalysisView::InnerDelete(const std::vector<int32_t>& rows) {
    if (rows.empty()) {
        return E_FAIL;
    }
    const AnalysisRemovalPlan plan = PlanRemoval(rows);
    // If no planned file goes, the user is never asked and nothing is removed.
    if (plan.going.empty()) {
        return E_FAIL;
    }
    return TrashAndRemove(
        PlannedPaths(plan.going), [this](const std::vector<std::u16string>& gone) { RemoveFiles(gone); },
        UncheckedAnalysisWarning(plan), [this, &plan](const ActOnFile& act) { return ActOnPlan(plan, act); },
        kAnalysisWords);
}

HResult CAnalysisView::InnerMove(const std::vector<int32_t>& rows) {
    if (rows.empty()) {
        return E_FAIL;
    }
    const AnalysisRemovalPlan plan = PlanRemoval(rows);
    if (plan.going.empty()) {
        return E_FAIL;
    }
    // The risk of moving unchecked files is confirmed before a folder is chosen; declining returns
    // E_FAIL.
    if (!ConfirmMoveRisk(UncheckedAnalysisWarning(plan), plan.unchecked.size())) {
        return E_FAIL;
    }
    const std::optional<std::vector<std::u16string>> gone = MoveToFolder(
        PlannedPaths(plan.going), "CAnalysisView::InnerMove", 1100,
        [this, &plan](const ActOnFile& act) { return ActOnPlan(plan, act); }, kAnalysisWords);
    // No result means the move did not go ahead; an empty list means it did but moved nothing,
    // which still returns S_OK.
    if (!gone) {
        return E_FAIL;
    }
    if (!gone->empty()) {
        RemoveFiles(*gone);
    }
    return S_OK;
}

void CAnalysisView::RemoveFiles(const std::vector<std::u16string>& gone) {
    const int32_t reselect = ClearSelection();
    // Paths no longer in the model are skipped by RowsOf.
    m_model.RemoveRows(RowsOf(gone));
    FinishRemoval(reselect);
}

void CAnalysisView::Clear() {
    // The selection is dropped before the model empties, so no selected index points past the
    // rows.
    m_list->selectionModel()->clear();
    m_model.Clear();
    m_table->Reload();
    UpdateStatus();
}

void CAnalysisView::Drain() {
    // Rows arrive in the middle of the order while the user may be working on them: the selection and the
    // focus stay on their files, not on their row numbers, so a command never hits a file that moved in
    // under it; the scroll position stays.
    std::vector<const AnalysisResult*> selected;
    for (const int32_t row : SelectedRows()) {
        selected.push_back(m_model.Row(row).record);
    }
    const int32_t focus = FocusedRow();
    const AnalysisResult* focused = focus >= 0 ? m_model.Row(focus).record : nullptr;
    const int scroll = m_list->verticalScrollBar()->value();
    // When the queue held nothing, the list is left exactly as it was.
    if (!m_model.FlushQueue()) {
        return;
    }
    m_table->Reload();
    if (!selected.empty() || focused != nullptr) {
        std::unordered_map<const AnalysisResult*, int32_t> rowOf;
        // One map from record to row avoids a separate search for every selected record.
        for (int32_t row = 0; row < m_model.RowCount(); ++row) {
            rowOf.emplace(m_model.Row(row).record, row);
        }
        std::vector<int32_t> rows;
        for (const AnalysisResult* record : selected) {
            rows.push_back(rowOf[record]);
        }
        SelectRows(rows, focused != nullptr ? rowOf[focused] : -1);
    }
    // The scroll position is restored after the reload and reselection, which may have scrolled.
    m_list->verticalScrollBar()->setValue(scroll);
    UpdateStatus();
}

CAnalysisView* MountAnalysisView(QTabWidget& tabs, int index, CPostRegistry& registry,
                                 AnalysisViewServices services) {
    // Created without a parent; MountInPlace puts it into the tabs, which then own it.
    auto* view = new CAnalysisView(registry, std::move(services));
    MountInPlace(tabs, index, view);
    return view;
}
