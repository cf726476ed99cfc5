#include "ui/results/ResultsView.h"

#include "app/Config.h"
#include "platform/AppMessages.h"
#include "ui/AppEvent.h"
#include "ui/FileShell.h"
#include "ui/MenuRenderer.h"
#include "ui/ReportList.h"
#include "ui/core/CommandIds.h"
#include "ui/core/ResGenerator.h"
#include "ui/core/results/ResultsCells.h"
#include "ui/core/results/ResultsCommands.h"
#include "ui/results/ResultsHeader.h"
#include "ui/results/ResultsTable.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

namespace {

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
    : QWidget(parent), m_registration(registry, this), m_services(std::move(services)),
      m_model(ModelOf(m_services, m_ownModel)) {
    if (!m_services.shell) {
        m_services.shell = std::make_unique<CDesktopFileShell>();
    }
    m_model.SetNotifyTarget(&registry, m_registration.Target());

    m_list = new QTreeView(this);
    m_list->setObjectName(QStringLiteral("ctlResultsList"));
    m_table = new CResultsTable(m_model, this);
    m_delegate = new CResultsDelegate(m_model, this);
    m_list->setModel(m_table);
    m_list->setItemDelegate(m_delegate);
    SetUpReportList(*m_list);
    m_list->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    setFocusProxy(m_list);

    QHeaderView* header = m_list->header();
    for (int slot = 0; slot < kSlotCount; ++slot) {
        header->setSectionHidden(slot, true);
    }
    CResultsHeaderColumns columns(*header);
    m_columns.Parse(CConfig::GetString("ResultsColumns", CResultsColumns::kDefault));
    m_columns.Apply(columns);

    connect(header, &QHeaderView::customContextMenuRequested, this, &CResultsView::OnHeaderMenu);
    connect(header, &QHeaderView::sectionClicked, this, &CResultsView::OnSectionClicked);
    KeepFileColumnFirst(*header);
    connect(m_list, &QTreeView::customContextMenuRequested, this,
            [this](const QPoint& position) { ShowContextMenu(m_list->viewport()->mapToGlobal(position)); });
    connect(m_list, &QTreeView::activated, this, [this] { OnCommand(cmd::kPlay); });
    LoadSettings();
    // Pairs queued before the view existed had nobody to notify.
    Drain();
}

CResultsView::~CResultsView() {
    SaveColumns();
    m_model.SetNotifyTarget(nullptr, kNoPostTarget);
}

void CResultsView::LoadSettings() {
    m_confirmDelete = CConfig::GetInt32("ConfirmDelete", 1) != 0;
    m_useMoveFolder = CConfig::GetInt32("UseMoveFolder", 0) != 0;
    m_moveFolder = CConfig::GetString("MoveFolder", u"");
}

void CResultsView::ShowScoreColumns(uint32_t methods) {
    CResultsHeaderColumns columns(*m_list->header());
    m_columns.ShowScoreColumns(columns, methods);
}

void CResultsView::SaveColumns() {
    CResultsHeaderColumns columns(*m_list->header());
    m_columns.Capture(columns);
    CConfig::SetString("ResultsColumns", m_columns.Format());
}

void CResultsView::SetPopupRunner(std::function<uint32_t(const Menu&, const QPoint&)> runner) {
    m_popupRunner = std::move(runner);
}

uint32_t CResultsView::RunPopup(const Menu& menu, const QPoint& position) {
    return m_popupRunner ? m_popupRunner(menu, position) : ExecPopup(menu, position, this);
}

void CResultsView::OnHeaderMenu(const QPoint& position) {
    CResultsHeaderColumns columns(*m_list->header());
    const uint32_t choice = RunPopup(ColumnChooserMenu(columns), m_list->header()->mapToGlobal(position));
    if (choice >= 1 && choice < kSlotCount) {
        m_columns.Switch(columns, static_cast<int32_t>(choice));
    }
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
        return;
    }
    QHeaderView* header = m_list->header();
    // The first click sorts the file column ascending and a score best first; each further one reverses.
    Qt::SortOrder order = section == kSlotFile ? Qt::AscendingOrder : Qt::DescendingOrder;
    if (header->isSortIndicatorShown() && header->sortIndicatorSection() == section) {
        order = header->sortIndicatorOrder() == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    }
    header->setSortIndicatorShown(true);
    header->setSortIndicator(section, order);
    m_model.Sort(column, order == Qt::AscendingOrder);
    ClearSelection();
    m_table->Reload();
}

void CResultsView::ClearSortMarks() {
    m_list->header()->setSortIndicatorShown(false);
    m_list->header()->setSortIndicator(-1, Qt::AscendingOrder);
}

void CResultsView::customEvent(QEvent* event) {
    switch (AppEvent::MessageOf(*event)) {
    case WM_NEWRESULTS:
        Drain();
        break;
    case WM_CLEARRESULTS:
        if (m_model.Clear()) {
            m_table->Reload();
            UpdateStatus();
        }
        break;
    case WM_LANGUAGECHANGED:
        m_table->Retitle();
        m_list->viewport()->update();
        break;
    case WM_EDITORACTION: {
        auto& message = static_cast<AppEvent&>(*event);
        const auto* action = reinterpret_cast<const EditorAction*>(message.WParam());
        message.SetResult(action != nullptr ? OnEditorAction(*action) : 0);
        break;
    }
    default:
        QWidget::customEvent(event);
        break;
    }
}

void CResultsView::Drain() {
    // New rows arrive while the user may be looking: the selection and the scroll position stay.
    const std::vector<int32_t> selected = SelectedRows();
    const int32_t focus = FocusedRow();
    const int scroll = m_list->verticalScrollBar() != nullptr ? m_list->verticalScrollBar()->value() : 0;
    if (!m_model.FlushQueue()) {
        return;
    }
    ClearSortMarks();
    m_table->Reload();
    SelectRows(selected, focus);
    m_list->verticalScrollBar()->setValue(scroll);
    UpdateStatus();
}

void CResultsView::UpdateStatus() {
    if (m_services.rootPoster != nullptr) {
        m_services.rootPoster->Send(m_services.root, WM_UPDATESTATUS, 0, 0);
    }
}

bool CResultsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const std::vector<uint32_t> commands =
            ResultsKeyCommands(ListKeyOf(static_cast<const QKeyEvent&>(*event)));
        if (!commands.empty()) {
            for (const uint32_t command : commands) {
                OnCommand(command);
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CResultsView::ShowContextMenu(const QPoint& screenPosition) {
    const std::vector<int32_t> selected = SelectedRows();
    if (FocusedRow() < 0 && selected.empty()) {
        return;
    }
    const SelectionCounts counts = CountSelection(m_model, selected);
    const bool network = m_services.networkReady && m_services.networkReady();
    const Menu menu = CResGenerator::CreateResultsMenu(network, counts.selectedRows, counts.selectedPairRows,
                                                       counts.markedRows, counts.markedPairRows);
    if (const uint32_t choice = RunPopup(menu, screenPosition); choice != 0) {
        OnCommand(choice);
    }
}

CResultsView* MountResultsView(QTabWidget& tabs, int index, CPostRegistry& registry,
                               ResultsViewServices services) {
    auto* view = new CResultsView(registry, std::move(services));
    MountInPlace(tabs, index, view);
    return view;
}
