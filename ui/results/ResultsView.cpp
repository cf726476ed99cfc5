/*
 * Builds the results tab around a results model, either one supplied with the services or one it
 * owns, and ties that model to the list, header and posted messages. Header clicks sort the model,
 * and Drain flushes queued results. Both save the selection by file before the model changes,
 * reload the table, then select the same files again. WM_EDITORACTION records from the tag editor
 * are answered within the sender's call through customEvent. The destructor saves the column
 * layout and detaches the model's notify target.
 */
#include "ui/results/ResultsView.h"

#include "platform/AppMessages.h"
#include "ui/AppEvent.h"
#include "ui/FileBatch.h"
#include "ui/ReportList.h"
#include "ui/core/ResGenerator.h"
#include "ui/core/results/DiskProbe.h"
#include "ui/core/results/KeptSelection.h"
#include "ui/core/results/ResultsCells.h"
#include "ui/core/results/ResultsCommands.h"
#include "ui/results/ResultsHeader.h"
#include "ui/results/ResultsTable.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTabWidget>
#include <QTreeView>

namespace {

// Returns the supplied model when there is one and leaves own empty. Otherwise it creates a
// details reader if none was given and an owned model over it. This reads m_services, which the
// member order initialises before m_model.
CResultsModel& ModelOf(ResultsViewServices& services, std::unique_ptr<CResultsModel>& own) {
    if (services.model != nullptr) {
        return *services.model;
    }
    if (!services.details) {
        services.details = std::make_unique<CDecoderDetailsReader>();
    }
    own = std::make_unique<CResultsModel>(*services.details);
    return *own;
}

} // namespace

CResultsView::CResultsView(CPostRegistry& registry, ResultsViewServices services, QWidget* parent)
    : CReportView(registry, parent), m_services(std::move(services)),
      m_model(ModelOf(m_services, m_ownModel)) {
    if (!m_services.probe) {
        m_services.probe = std::make_unique<CDiskProbe>();
    }
    // From here on the model's notices go to this view's target, which is why the queue is drained
    // only after the list is built.
    m_model.SetNotifyTarget(&registry, Target());
    BuildList(m_services,
              {QStringLiteral("ctlResultsList"), new CResultsTable(m_model, this),
               new CResultsDelegate(m_model, this), &m_columns, "ResultsColumns", CResultsColumns::kDefault});
    // Pairs queued before the view existed had nobody to notify.
    Drain();
}

CResultsView::~CResultsView() {
    SaveColumns();
    // Detaching means a model that outlives this view no longer names this view's target.
    m_model.SetNotifyTarget(nullptr, kNoPostTarget);
    // A shown list lays its rows out once more while the window closes, after an own model is gone.
    m_list->hide();
}

Menu CResultsView::ColumnsMenu(const IColumnHeader& header) const {
    return ColumnChooserMenu(header);
}

std::vector<uint32_t> CResultsView::KeyCommands(const ListKey& key) const {
    return ResultsKeyCommands(key);
}

Menu CResultsView::RowMenu(bool network, const std::vector<int32_t>& selected) const {
    const SelectionCounts counts = CountSelection(m_model, selected);
    return CResGenerator::CreateResultsMenu(network, counts.selectedFiles, counts.selectedPairRows,
                                            counts.markedFiles, counts.markedPairRows);
}

void CResultsView::ShowScoreColumns(uint32_t methods) {
    // A fresh adapter is made on each call; it only wraps the list's current header.
    CResultsHeaderColumns columns(*m_list->header());
    m_columns.ShowScoreColumns(columns, methods);
}

void CResultsView::OnSectionClicked(int section) {
    CResultsModel::SortColumn column;
    switch (section) {
    case kSlotFile:
        column = CResultsModel::SortColumn::File;
        break;
    case kSlotContent:
        column = CResultsModel::SortColumn::Content;
        break;
    case kSlotTags:
        column = CResultsModel::SortColumn::Tags;
        break;
    case kSlotPrecise:
        column = CResultsModel::SortColumn::Precise;
        break;
    default:
        // The header moved its arrow on the click already; the rows kept their order, so the arrow goes
        // back to where it was.
        ShowSortMark();
        return;
    }
    // The first click sorts the file column ascending and a score best first; each further one reverses.
    Qt::SortOrder order = section == kSlotFile ? Qt::AscendingOrder : Qt::DescendingOrder;
    // For example, a first click on Content sorts descending and a second one ascending. A click
    // on File then starts ascending again, because the slot changed.
    if (m_sortSlot == section) {
        order = m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    }
    m_sortSlot = section;
    m_sortOrder = order;
    ShowSortMark();
    // Row indices change with the sort, so the selection is saved by file first and restored
    // through FollowSelection after the reload.
    const KeptSelection kept = KeepSelection(m_model, SelectedRows(), FocusedRow());
    m_model.Sort(column, order == Qt::AscendingOrder);
    m_table->Reload();
    Reselect(FollowSelection(m_model, kept));
}

void CResultsView::Reselect(const RowSelection& selection) {
    SelectRows(selection.rows, selection.focus);
}

void CResultsView::ClearSortMarks() {
    m_sortSlot = -1;
    ShowSortMark();
}

void CResultsView::ShowSortMark() {
    QHeaderView* header = m_list->header();
    // A slot of -1 hides the arrow.
    header->setSortIndicatorShown(m_sortSlot >= 0);
    header->setSortIndicator(m_sortSlot, m_sortOrder);
}

void CResultsView::customEvent(QEvent* event) {
    switch (AppEvent::MessageOf(*event)) {
    case WM_EDITORACTION: {
        auto& message = static_cast<AppEvent&>(*event);
        const auto* action = reinterpret_cast<const EditorAction*>(message.WParam());
        // A null record answers 0. Otherwise the result of OnEditorAction goes back to the
        // sender's Send call.
        message.SetResult(action != nullptr ? OnEditorAction(*action) : 0);
        break;
    }
    default:
        CReportView::customEvent(event);
        break;
    }
}

void CResultsView::Clear() {
    // Nothing is reloaded when the model reports there was nothing to clear.
    if (m_model.Clear()) {
        m_table->Reload();
        UpdateStatus();
    }
}

void CResultsView::Drain() {
    // New rows arrive while the user may be looking: the selection stays on its files (new pairs may
    // shift them down) and the scroll position stays.
    const KeptSelection kept = KeepSelection(m_model, SelectedRows(), FocusedRow());
    // The scroll position is read before the flush so it can be put back after the reload.
    const int scroll = m_list->verticalScrollBar() != nullptr ? m_list->verticalScrollBar()->value() : 0;
    if (!m_model.FlushQueue()) {
        return;
    }
    // After a flush the rows are no longer counted as being in the sorted order, so the sort arrow
    // is cleared.
    ClearSortMarks();
    m_table->Reload();
    Reselect(FollowSelection(m_model, kept));
    m_list->verticalScrollBar()->setValue(scroll);
    UpdateStatus();
}

CResultsView* MountResultsView(QTabWidget& tabs, int index, CPostRegistry& registry,
                               ResultsViewServices services) {
    // The view is created without a parent; MountInPlace puts it into the tabs.
    auto* view = new CResultsView(registry, std::move(services));
    MountInPlace(tabs, index, view);
    return view;
}
