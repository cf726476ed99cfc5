/*
 * Implements the shared part of the report tabs: BuildList puts a QTreeView over the subclass's
 * table and delegate and restores the saved columns. Keys, popups and activation all end in
 * OnCommand, which handles the file and mark commands and hands the rest to OnOwnCommand. Removals
 * call TrashAndRemove or MoveToFolder, then FinishRemoval. Posted messages arrive through
 * customEvent. BuildList must run before any other member, since they use m_services, m_list and
 * m_table.
 */
#include "ui/ReportView.h"

#include "app/Config.h"
#include "app/Translator.h"
#include "platform/AppMessages.h"
#include "ui/AppEvent.h"
#include "ui/FileBatch.h"
#include "ui/MenuRenderer.h"
#include "ui/QtText.h"
#include "ui/ReportList.h"
#include "ui/ReportTable.h"
#include "ui/core/ColumnLayout.h"
#include "ui/core/CommandIds.h"
#include "ui/core/FileList.h"
#include "ui/results/ResultsHeader.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTreeView>
#include <QVBoxLayout>

CReportView::CReportView(CPostRegistry& registry, QWidget* parent)
    : QWidget(parent), m_registration(registry, this) {}

CReportView::~CReportView() = default;

void CReportView::BuildList(ReportViewServices& services, const ListParts& parts) {
    m_services = &services;
    // An empty shell slot is filled with the desktop shell, so later code can always dereference
    // it.
    if (!m_services->shell) {
        m_services->shell = std::make_unique<CDesktopFileShell>();
    }
    m_table = parts.table;
    m_columns = parts.columns;
    m_columnsKey = parts.columnsKey;

    m_list = new QTreeView(this);
    m_list->setObjectName(parts.objectName);
    m_list->setModel(m_table);
    m_list->setItemDelegate(parts.delegate);
    SetUpReportList(*m_list);
    m_list->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    setFocusProxy(m_list);

    // Every slot starts hidden; Apply then shows the ones the saved or default layout lists.
    QHeaderView* header = m_list->header();
    for (int slot = 0; slot < m_columns->SlotCount(); ++slot) {
        header->setSectionHidden(slot, true);
    }
    CResultsHeaderColumns columns(*header);
    m_columns->Parse(CConfig::GetString(m_columnsKey, parts.defaultColumns));
    m_columns->Apply(columns);

    connect(header, &QHeaderView::customContextMenuRequested, this, &CReportView::OnHeaderMenu);
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) { OnSectionClicked(section); });
    KeepFileColumnFirst(*header);
    // Mouse context-menu requests arrive at the viewport rather than the tree view, so both are
    // filtered.
    m_list->viewport()->installEventFilter(this);
    connect(m_list, &QTreeView::activated, this, [this] { OnCommand(cmd::kPlay); });
    LoadSettings();
}

void CReportView::LoadSettings() {
    m_confirmDelete = CConfig::GetInt32("ConfirmDelete", 1) != 0;
    m_useMoveFolder = CConfig::GetInt32("UseMoveFolder", 0) != 0;
    m_moveFolder = CConfig::GetString("MoveFolder", u"");
}

void CReportView::SaveColumns() {
    CResultsHeaderColumns columns(*m_list->header());
    m_columns->Capture(columns);
    CConfig::SetString(m_columnsKey, m_columns->Format());
}

void CReportView::SetPopupRunner(std::function<uint32_t(const Menu&, const QPoint&)> runner) {
    m_popupRunner = std::move(runner);
}

uint32_t CReportView::RunPopup(const Menu& menu, const QPoint& position) {
    return m_popupRunner ? m_popupRunner(menu, position) : ExecPopup(menu, position, this);
}

void CReportView::OnHeaderMenu(const QPoint& position) {
    CResultsHeaderColumns columns(*m_list->header());
    const uint32_t choice = RunPopup(ColumnsMenu(columns), m_list->header()->mapToGlobal(position));
    // A choice from 1 to SlotCount-1 switches that slot; 0, meaning nothing was chosen, and slot 0
    // never reach Switch.
    if (choice >= 1 && choice < static_cast<uint32_t>(m_columns->SlotCount())) {
        m_columns->Switch(columns, static_cast<int32_t>(choice));
    }
}

std::vector<int32_t> CReportView::SelectedRows() const {
    return SelectedListRows(*m_list, RowCount());
}

int32_t CReportView::FocusedRow() const {
    return FocusedListRow(*m_list, RowCount());
}

void CReportView::SelectRows(const std::vector<int32_t>& rows, int32_t focus) {
    SelectListRows(*m_list, rows, focus, RowCount());
}

int32_t CReportView::ClearSelection() {
    return ClearListSelection(*m_list, RowCount());
}

void CReportView::FinishRemoval(int32_t reselect) {
    // The model reset drops the view's selection, which is why the row is selected again
    // afterwards.
    m_table->Reload();
    // The smallest row that was selected or focused is selected again when it still exists.
    if (reselect >= 0 && reselect < RowCount()) {
        SelectRows({reselect}, reselect);
    }
    UpdateStatus();
}

void CReportView::UpdateStatus() {
    // With no poster the status is not updated.
    if (m_services->rootPoster != nullptr) {
        m_services->rootPoster->Send(m_services->root, WM_UPDATESTATUS, 0, 0);
    }
}

void CReportView::OnCommand(uint32_t id) {
    // The focused path is worked out once for every command; it is empty when no row has focus.
    const int32_t focus = FocusedRow();
    const std::u16string focused = focus >= 0 ? RowPath(focus) : std::u16string();
    switch (id) {
    case cmd::kPlay:
        if (focus >= 0) {
            OpenOrTell(*m_services->shell, this, focused, "CReportView::OnCommand");
        }
        break;
    case cmd::kBrowse:
        // Browse needs both a focused row and a non-empty folder for it.
        if (const std::u16string folder = FolderOf(focused); focus >= 0 && !folder.empty()) {
            OpenOrTell(*m_services->shell, this, folder, "CReportView::OnCommand");
        }
        break;
    case cmd::kNetFind:
        // All three must hold: a focused row, a networkReady callback that returns true, and a
        // findInNetwork callback.
        if (focus >= 0 && m_services->networkReady && m_services->networkReady() &&
            m_services->findInNetwork) {
            m_services->findInNetwork(focused);
        }
        break;
    case cmd::kSpectrum:
        if (focus >= 0 && m_services->rootPoster != nullptr) {
            // Sent, not posted: the path lives only as long as this call.
            m_services->rootPoster->Send(m_services->root, WM_SHOWSPECTRUM,
                                         reinterpret_cast<uintptr_t>(&focused), 0);
        }
        break;
    case cmd::kMarkUnmark:
        // The rows stay where they are and only their marks change, so a repaint is enough and no
        // reset is needed.
        ToggleMarks(SelectedRows());
        m_table->Repaint();
        break;
    case cmd::kUnmarkAll:
        UnmarkAll();
        m_table->Repaint();
        break;
    case cmd::kIgnore:
    case cmd::kIgnoreMarked:
        // The marked variants pass true, so Remove acts on the marked rows instead of the
        // selection.
        Remove(Removal::Ignore, id == cmd::kIgnoreMarked);
        break;
    case cmd::kDelete:
    case cmd::kDeleteMarked:
        Remove(Removal::Delete, id == cmd::kDeleteMarked);
        break;
    case cmd::kMove:
    case cmd::kMoveMarked:
        Remove(Removal::Move, id == cmd::kMoveMarked);
        break;
    default:
        // The base OnOwnCommand does nothing, so ids this view does not know are ignored.
        OnOwnCommand(id);
        break;
    }
}

void CReportView::OnOwnCommand(uint32_t) {}

HResult CReportView::TrashAndRemove(const std::vector<std::u16string>& paths,
                                    const std::function<void(const std::vector<std::u16string>&)>& removeGone,
                                    const std::u16string& warning, const Acting& acting,
                                    const RemovalWords& words) {
    // A warning always brings the risk question, whatever ConfirmDelete says; without one, the
    // question is asked only when ConfirmDelete is on. A no returns E_FAIL before any file is
    // touched.
    if (!warning.empty()) {
        if (!m_services->shell->ConfirmRisk(this, ToQString(warning + u"\n\n" + TrashQuestion(paths)))) {
            return E_FAIL;
        }
    } else if (m_confirmDelete && !m_services->shell->Confirm(this, ToQString(TrashQuestion(paths)))) {
        return E_FAIL;
    }
    IFileShell& shell = *m_services->shell;
    const RemovalDone done = acting([&shell](const std::u16string& path) { return TrashOne(shell, path); });
    // What went, or was already gone, leaves the list also when other files stayed.
    if (!done.gone.empty()) {
        removeGone(done.gone);
        if (m_services->filesChanged) {
            m_services->filesChanged(done.gone, {});
        }
    }
    // The message comes after the rows have left the list.
    TellRemoval(shell, this, done, RemovalKind::Trash, words);
    // With 3 files asked, 2 gone and 1 failed, the 2 rows still leave but the result is E_FAIL;
    // with none gone it is E_FAIL too.
    return done.failed == 0 && !done.gone.empty() ? S_OK : E_FAIL;
}

bool CReportView::ConfirmMoveRisk(const std::u16string& warning, size_t asked) {
    // Short-circuits: with no warning it returns true without asking. The question key is singular
    // only when asked is 1.
    return warning.empty() ||
           m_services->shell->ConfirmRisk(
               this,
               ToQString(warning + u"\n\n" +
                         Translate(asked == 1 ? u"RESULTS_LAST_COPY_MOVE" : u"RESULTS_LAST_COPY_MOVE_MANY")));
}

std::optional<std::vector<std::u16string>> CReportView::MoveToFolder(const std::vector<std::u16string>& paths,
                                                                     const char* operation, int site,
                                                                     const Acting& acting,
                                                                     const RemovalWords& words) {
    const std::optional<std::u16string> folder =
        MoveTargetFolder(*m_services->shell, this, m_useMoveFolder, m_moveFolder, paths);
    // With no folder, acting is never called and no file is moved.
    if (!folder) {
        return std::nullopt;
    }
    RemovalDone done =
        acting([&](const std::u16string& path) { return MoveOneIntoFolder(path, *folder, operation, site); });
    // The copies a move kept beside their files are in the folder as well.
    if (done.Acted() && m_services->filesChanged) {
        m_services->filesChanged(done.gone, *folder);
    }
    TellRemoval(*m_services->shell, this, done, RemovalKind::Move, words);
    // An empty vector means a folder was given but nothing went, unlike nullopt.
    return std::move(done.gone);
}

void CReportView::customEvent(QEvent* event) {
    switch (AppEvent::MessageOf(*event)) {
    case WM_NEWRESULTS:
        Drain();
        break;
    case WM_CLEARRESULTS:
        Clear();
        break;
    case WM_LANGUAGECHANGED:
        m_table->Retitle();
        // The viewport is repainted too, so the cells are drawn again after a language change.
        m_list->viewport()->update();
        break;
    default:
        QWidget::customEvent(event);
        break;
    }
}

bool CReportView::eventFilter(QObject* watched, QEvent* event) {
    // The event is consumed even when the keyboard asks with no focused row and no menu opens.
    if ((watched == m_list || watched == m_list->viewport()) && event->type() == QEvent::ContextMenu) {
        const auto& request = static_cast<const QContextMenuEvent&>(*event);
        if (request.reason() != QContextMenuEvent::Keyboard) {
            ShowContextMenu(request.globalPos());
        } else if (const int32_t focus = FocusedRow(); focus >= 0) {
            // From the keyboard: beside the focused row, and only when there is one.
            const QRect row = m_list->visualRect(m_table->index(focus, 0));
            // The point is 20 pixels into the viewport, at the vertical centre of the focused row.
            ShowContextMenu(m_list->viewport()->mapToGlobal(QPoint(20, row.center().y())));
        }
        return true;
    }
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        // A key is consumed only when it maps to commands; they then run in the order given.
        const std::vector<uint32_t> commands = KeyCommands(ListKeyOf(static_cast<const QKeyEvent&>(*event)));
        if (!commands.empty()) {
            for (const uint32_t command : commands) {
                OnCommand(command);
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CReportView::ShowContextMenu(const QPoint& screenPosition) {
    const std::vector<int32_t> selected = SelectedRows();
    const bool network = m_services->networkReady && m_services->networkReady();
    // Without a row to act on the menu still shows, with what does not apply greyed.
    Menu menu = RowMenu(network, selected);
    GreyRowCommands(menu, FocusedRow() >= 0, !selected.empty());
    // A choice of 0 means nothing was chosen, so no command runs.
    if (const uint32_t choice = RunPopup(menu, screenPosition); choice != 0) {
        OnCommand(choice);
    }
}
