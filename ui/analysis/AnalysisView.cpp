#include "ui/analysis/AnalysisView.h"

#include "app/Config.h"
#include "app/Translator.h"
#include "engine/analysis/AnalysisIgnores.h"
#include "platform/AppMessages.h"
#include "ui/AppEvent.h"
#include "ui/FileBatch.h"
#include "ui/MenuRenderer.h"
#include "ui/QtText.h"
#include "ui/ReportList.h"
#include "ui/analysis/AnalysisTable.h"
#include "ui/core/CommandIds.h"
#include "ui/core/ResGenerator.h"
#include "ui/results/ResultsHeader.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <unordered_map>

CAnalysisView::CAnalysisView(CPostRegistry& registry, AnalysisViewServices services, QWidget* parent)
    : QWidget(parent), m_registration(registry, this), m_services(std::move(services)),
      m_ownModel(m_services.model == nullptr ? std::make_unique<CAnalysisModel>() : nullptr),
      m_model(m_services.model != nullptr ? *m_services.model : *m_ownModel) {
    if (!m_services.shell) {
        m_services.shell = std::make_unique<CDesktopFileShell>();
    }
    m_model.SetNotifyTarget(&registry, m_registration.Target());

    m_list = new QTreeView(this);
    m_list->setObjectName(QStringLiteral("ctlAnalysisList"));
    m_table = new CAnalysisTable(m_model, this);
    m_delegate = new CAnalysisDelegate(m_model, this);
    m_list->setModel(m_table);
    m_list->setItemDelegate(m_delegate);
    SetUpReportList(*m_list);
    m_list->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    setFocusProxy(m_list);

    QHeaderView* header = m_list->header();
    for (int field = 0; field < kFieldCount; ++field) {
        header->setSectionHidden(field, true);
    }
    CResultsHeaderColumns columns(*header);
    m_columns.Parse(CConfig::GetString("AnalysisColumns", CAnalysisColumns::kDefault));
    m_columns.Apply(columns);

    connect(header, &QHeaderView::customContextMenuRequested, this, &CAnalysisView::OnHeaderMenu);
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) { ClickHeader(section); });
    KeepFileColumnFirst(*header);
    connect(m_list, &QTreeView::customContextMenuRequested, this,
            [this](const QPoint& position) { ShowContextMenu(m_list->viewport()->mapToGlobal(position)); });
    connect(m_list, &QTreeView::activated, this, [this] { OnCommand(cmd::kPlay); });
    LoadSettings();
}

CAnalysisView::~CAnalysisView() {
    SaveColumns();
}

void CAnalysisView::LoadSettings() {
    m_confirmDelete = CConfig::GetInt32("ConfirmDelete", 1) != 0;
    m_useMoveFolder = CConfig::GetInt32("UseMoveFolder", 0) != 0;
    m_moveFolder = CConfig::GetString("MoveFolder", u"");
}

void CAnalysisView::SaveColumns() {
    CResultsHeaderColumns columns(*m_list->header());
    m_columns.Capture(columns);
    CConfig::SetString("AnalysisColumns", m_columns.Format());
}

void CAnalysisView::SetPopupRunner(std::function<uint32_t(const Menu&, const QPoint&)> runner) {
    m_popupRunner = std::move(runner);
}

uint32_t CAnalysisView::RunPopup(const Menu& menu, const QPoint& position) {
    return m_popupRunner ? m_popupRunner(menu, position) : ExecPopup(menu, position, this);
}

void CAnalysisView::OnHeaderMenu(const QPoint& position) {
    CResultsHeaderColumns columns(*m_list->header());
    const uint32_t choice = RunPopup(AnalysisFieldsMenu(columns), m_list->header()->mapToGlobal(position));
    if (choice >= 1 && choice < kFieldCount) {
        m_columns.Switch(columns, static_cast<int32_t>(choice));
    }
}

void CAnalysisView::ClickHeader(int32_t field) {
    if (field < 0 || field >= kFieldSpectrum) {
        return;
    }
    QHeaderView* header = m_list->header();
    // No arrow or the down arrow: up and ascending; the up arrow: down and descending. The header has
    // already flipped its own indicator by the time it reports a click, so the view keeps the state.
    const bool descending = m_arrowShown && m_model.SortField() == field && !m_model.Descending();
    m_arrowShown = true;
    const std::vector<int32_t> selected = SelectedRows();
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

std::vector<int32_t> CAnalysisView::SelectedRows() const {
    return SelectedListRows(*m_list, m_model.RowCount());
}

int32_t CAnalysisView::FocusedRow() const {
    return FocusedListRow(*m_list, m_model.RowCount());
}

void CAnalysisView::SelectRows(const std::vector<int32_t>& rows, int32_t focus) {
    SelectListRows(*m_list, rows, focus, m_model.RowCount());
}

std::vector<std::u16string> CAnalysisView::PathsOf(const std::vector<int32_t>& rows) const {
    std::vector<std::u16string> paths;
    for (const int32_t row : rows) {
        if (row >= 0 && row < m_model.RowCount()) {
            paths.push_back(m_model.Record(row).path);
        }
    }
    return paths;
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

int32_t CAnalysisView::ClearSelection() {
    return ClearListSelection(*m_list, m_model.RowCount());
}

void CAnalysisView::FinishRemoval(int32_t reselect) {
    m_table->Reload();
    // The smallest row that was selected or focused is selected again when it still exists.
    if (reselect >= 0 && reselect < m_model.RowCount()) {
        SelectRows({reselect}, reselect);
    }
    UpdateStatus();
}

void CAnalysisView::OnCommand(uint32_t id) {
    const int32_t focus = FocusedRow();
    const std::u16string focused = focus >= 0 ? m_model.Record(focus).path : std::u16string();
    switch (id) {
    case cmd::kPlay:
        if (focus >= 0) {
            m_services.shell->Open(focused);
        }
        break;
    case cmd::kBrowse:
        if (const std::u16string folder = FolderOf(focused); focus >= 0 && !folder.empty()) {
            m_services.shell->Open(folder);
        }
        break;
    case cmd::kNetFind:
        if (focus >= 0 && m_services.networkReady && m_services.networkReady() && m_services.findInNetwork) {
            m_services.findInNetwork(focused);
        }
        break;
    case cmd::kSpectrum:
        if (focus >= 0 && m_services.rootPoster != nullptr) {
            // Sent, not posted: the path lives only as long as this call.
            m_services.rootPoster->Send(m_services.root, WM_SHOWSPECTRUM,
                                        reinterpret_cast<uintptr_t>(&focused), 0);
        }
        break;
    case cmd::kMarkUnmark:
        m_model.ToggleMarks(SelectedRows());
        m_table->Repaint();
        break;
    case cmd::kUnmarkAll:
        m_model.UnmarkAll();
        m_table->Repaint();
        break;
    case cmd::kIgnore:
        InnerIgnore(SelectedRows());
        break;
    case cmd::kIgnoreMarked:
        InnerIgnore(m_model.MarkedRows());
        break;
    case cmd::kDelete:
        InnerDelete(SelectedRows());
        break;
    case cmd::kDeleteMarked:
        InnerDelete(m_model.MarkedRows());
        break;
    case cmd::kMove:
        InnerMove(SelectedRows());
        break;
    case cmd::kMoveMarked:
        InnerMove(m_model.MarkedRows());
        break;
    default:
        break;
    }
}

HResult CAnalysisView::InnerIgnore(const std::vector<int32_t>& rows) {
    if (rows.empty()) {
        return E_FAIL;
    }
    const int32_t reselect = ClearSelection();
    if (m_services.ignores != nullptr) {
        m_model.IgnoreRows(rows, *m_services.ignores);
    } else {
        m_model.RemoveRows(rows);
    }
    FinishRemoval(reselect);
    return S_OK;
}

HResult CAnalysisView::InnerDelete(const std::vector<int32_t>& rows) {
    if (rows.empty()) {
        return E_FAIL;
    }
    std::vector<std::u16string> gone;
    bool failed = false;
    if (!TrashFiles(*m_services.shell, this, m_confirmDelete, PathsOf(rows), gone, failed)) {
        return E_FAIL;
    }
    // What went, or was already gone, leaves the list also when other files stayed.
    if (!gone.empty()) {
        const int32_t reselect = ClearSelection();
        m_model.RemoveRows(RowsOf(gone));
        FinishRemoval(reselect);
    }
    if (failed) {
        m_services.shell->ShowError(this, ToQString(Translate(u"RESULTS_TRASH_FAILED")));
        return E_FAIL;
    }
    return S_OK;
}

HResult CAnalysisView::InnerMove(const std::vector<int32_t>& rows) {
    if (rows.empty()) {
        return E_FAIL;
    }
    const std::optional<std::u16string> folder =
        MoveTargetFolder(*m_services.shell, this, m_useMoveFolder, m_moveFolder);
    if (!folder) {
        return E_FAIL;
    }
    const std::vector<std::u16string> gone =
        MoveFiles(PathsOf(rows), *folder, "CAnalysisView::InnerMove", 1100);
    if (!gone.empty()) {
        const int32_t reselect = ClearSelection();
        m_model.RemoveRows(RowsOf(gone));
        FinishRemoval(reselect);
    }
    return S_OK;
}

void CAnalysisView::customEvent(QEvent* event) {
    switch (AppEvent::MessageOf(*event)) {
    case WM_NEWRESULTS:
        Drain();
        break;
    case WM_CLEARRESULTS:
        Clear();
        break;
    case WM_LANGUAGECHANGED:
        m_table->Retitle();
        m_list->viewport()->update();
        break;
    default:
        QWidget::customEvent(event);
        break;
    }
}

void CAnalysisView::Clear() {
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
    if (!m_model.FlushQueue()) {
        return;
    }
    m_table->Reload();
    if (!selected.empty() || focused != nullptr) {
        std::unordered_map<const AnalysisResult*, int32_t> rowOf;
        for (int32_t row = 0; row < m_model.RowCount(); ++row) {
            rowOf.emplace(m_model.Row(row).record, row);
        }
        std::vector<int32_t> rows;
        for (const AnalysisResult* record : selected) {
            rows.push_back(rowOf[record]);
        }
        SelectRows(rows, focused != nullptr ? rowOf[focused] : -1);
    }
    m_list->verticalScrollBar()->setValue(scroll);
    UpdateStatus();
}

void CAnalysisView::UpdateStatus() {
    if (m_services.rootPoster != nullptr) {
        m_services.rootPoster->Send(m_services.root, WM_UPDATESTATUS, 0, 0);
    }
}

bool CAnalysisView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const std::vector<uint32_t> commands =
            AnalysisKeyCommands(ListKeyOf(static_cast<const QKeyEvent&>(*event)));
        if (!commands.empty()) {
            for (const uint32_t command : commands) {
                OnCommand(command);
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CAnalysisView::ShowContextMenu(const QPoint& screenPosition) {
    const std::vector<int32_t> selected = SelectedRows();
    if (FocusedRow() < 0 && selected.empty()) {
        return;
    }
    const bool network = m_services.networkReady && m_services.networkReady();
    const Menu menu = CResGenerator::CreateAnalysisMenu(network, static_cast<int>(selected.size()),
                                                        static_cast<int>(m_model.MarkedRows().size()));
    if (const uint32_t choice = RunPopup(menu, screenPosition); choice != 0) {
        OnCommand(choice);
    }
}

CAnalysisView* MountAnalysisView(QTabWidget& tabs, int index, CPostRegistry& registry,
                                 AnalysisViewServices services) {
    auto* view = new CAnalysisView(registry, std::move(services));
    MountInPlace(tabs, index, view);
    return view;
}
