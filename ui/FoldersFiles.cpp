// The folders tab's right half: the current folder's file list, its commands and the tag editor pane.
#include "app/Translator.h"
#include "platform/Text.h"
#include "ui/CheckTreeCtrl.h"
#include "ui/CommandActions.h"
#include "ui/FileBatch.h"
#include "ui/FileShell.h"
#include "ui/FolderTreeModel.h"
#include "ui/FoldersView.h"
#include "ui/MenuRenderer.h"
#include "ui/QtText.h"
#include "ui/core/CommandIds.h"
#include "ui/core/FileList.h"
#include "ui/core/FolderRemoval.h"
#include "ui/core/NaturalOrder.h"
#include "ui/core/StringList.h"
#include "ui/core/tags/TagConverter.h"
#include "ui/dialogs/ConvertDlg.h"
#include "ui/dialogs/TagEditorPane.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QListView>
#include <QLocale>
#include <QMimeDatabase>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QTreeWidget>
#include <algorithm>

namespace {

// Both roles are stored on the kName column: the full path as a QString, and whether the entry is
// a folder.
constexpr int kPathRole = Qt::UserRole;
constexpr int kFolderRole = Qt::UserRole + 1;
// Pixel x at which a menu opened from the keyboard appears in details mode.
constexpr int kMenuX = 20;

enum FileColumn { kName, kSize, kType, kModified };

} // namespace

CFoldersView::~CFoldersView() = default;

// The tree widget and the list view share one model and one selection model, so a change of view
// mode keeps the items and the selection. The list is flat, so an icon view row is the same as a
// top-level item row.
void CFoldersView::ConnectFileList() {
    m_fileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_fileList->setUniformRowHeights(true);
    m_fileList->setAllColumnsShowFocus(true);
    // The icon and list modes show the same items and selection in a list view over the tree's model.
    m_fileViews = new QStackedWidget();
    m_fileViews->setObjectName(QStringLiteral("ctlFileViews"));
    m_rightPane->insertWidget(0, m_fileViews);
    m_fileViews->addWidget(m_fileList);
    m_fileIcons = new QListView(m_fileViews);
    m_fileIcons->setObjectName(QStringLiteral("ctlFileIcons"));
    m_fileIcons->setModel(m_fileList->model());
    m_fileIcons->setSelectionModel(m_fileList->selectionModel());
    m_fileIcons->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_fileIcons->setResizeMode(QListView::Adjust);
    m_fileViews->addWidget(m_fileIcons);
    connect(m_fileIcons, &QListView::activated, this,
            [this](const QModelIndex& index) { OnItemActivate(m_fileList->topLevelItem(index.row())); });
    // Events of both views and of their viewports pass through this object's event filter.
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(m_fileList), static_cast<QAbstractItemView*>(m_fileIcons)}) {
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }
    // A change of the tree's current folder lists that folder; an invalid index lists nothing.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                FillListView(current.isValid() ? m_treeModel->PathOf(current) : std::u16string());
            });
    // Each change only raises the flag; the pane is loaded once for all of them.
    connect(m_fileList, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (!m_fileSelectionChanged) {
            m_fileSelectionChanged = true;
            // Queued, so the pane is loaded once, after the current burst of selection changes has
            // ended.
            QMetaObject::invokeMethod(this, &CFoldersView::OnFileSelectionChanged, Qt::QueuedConnection);
        }
    });
    connect(m_fileList, &QTreeWidget::itemActivated, this, &CFoldersView::OnItemActivate);
    // The default shell. SetFileServices() may replace it later.
    m_fileServices.shell = std::make_unique<CDesktopFileShell>();
}

void CFoldersView::CreateTagPane(ITagAccess* tags) {
    if (m_tagPane != nullptr) {
        // The old pane writes its pending edits before it is deleted.
        m_tagPane->ApplyAndClear();
        delete m_tagPane;
    }
    m_tagPane = tags != nullptr ? new CTagEditorPane(*tags, nullptr) : new CTagEditorPane(nullptr);
    m_tagPane->setObjectName(QStringLiteral("ctlTagPane"));
    m_tagPane->TellWrites(m_fileServices.ownChanges);
    // Index 1 puts the pane after the file views, which ConnectFileList() inserted at index 0.
    m_rightPane->insertWidget(1, m_tagPane);
    m_rightPane->setCollapsible(1, false);
    // The pane shows only while the file list's selection holds files.
    m_tagPane->hide();
}

void CFoldersView::SetFileServices(FolderFileServices services) {
    // Services that come without a shell get the desktop one. The rest of this file dereferences
    // shell without a check.
    if (!services.shell) {
        services.shell = std::make_unique<CDesktopFileShell>();
    }
    m_fileServices = std::move(services);
    if (m_tagPane != nullptr) {
        // The pane gets the new ownChanges callback too.
        m_tagPane->TellWrites(m_fileServices.ownChanges);
    }
}

void CFoldersView::UseTagAccess(ITagAccess& tags) {
    CreateTagPane(&tags);
}

// Requires the tag pane, because m_tagPane is used without a check. An empty folder leaves the
// list empty.
void CFoldersView::FillListView(const std::u16string& folder) {
    {
        // Blocking signals while clearing keeps the removed items from raising a selection change.
        const QSignalBlocker block(m_fileList);
        m_fileList->clear();
    }
    // A pane load that is already queued finds the flag false and does nothing.
    m_fileSelectionChanged = false;
    if (m_tagPane->HasFiles()) {
        m_tagPane->ApplyAndClear();
    }
    m_tagPane->hide();
    m_listedFolder = folder;
    if (folder.empty()) {
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QMimeDatabase mimes;
    const QFileIconProvider icons;
    const QLocale locale;
    QList<QTreeWidgetItem*> items;
    for (const ListedEntry& entry : ListFolder(folder)) {
        auto* item = new QTreeWidgetItem();
        const QString path = ToQString(entry.path);
        item->setText(kName, ToQString(entry.shown));
        // Qt reaches a file only by a name that is UTF-8; any other gets the icon of its kind.
        const bool reachable = FileNameOf(entry.path) == entry.shown;
        item->setIcon(kName, reachable ? icons.icon(QFileInfo(path))
                                       : icons.icon(entry.folder ? QAbstractFileIconProvider::Folder
                                                                 : QAbstractFileIconProvider::File));
        item->setData(kName, kPathRole, path);
        item->setData(kName, kFolderRole, entry.folder);
        if (!entry.folder) {
            // Folders show no size.
            item->setText(kSize, ToQString(FormatSizeKB(entry.size)));
        }
        item->setTextAlignment(kSize, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(
            kType,
            entry.folder
                ? mimes.mimeTypeForName(QStringLiteral("inode/directory")).comment()
                : mimes.mimeTypeForFile(ToQString(entry.shown), QMimeDatabase::MatchExtension).comment());
        // entry.modified is read as seconds since the epoch and shown in the locale's short
        // format.
        item->setText(kModified,
                      locale.toString(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(entry.modified)),
                                      QLocale::ShortFormat));
        items.push_back(item);
    }
    m_fileList->addTopLevelItems(items);
    QApplication::restoreOverrideCursor();
}

// Keeps the selection, the current item and the scroll position across a refill by matching paths.
// Entries that are gone take their selection with them, and new entries come in unselected.
void CFoldersView::RefillListView() {
    // A set: a large selection is looked up once per listed file.
    QSet<QString> selected;
    for (const QTreeWidgetItem* item : m_fileList->selectedItems()) {
        selected.insert(item->data(kName, kPathRole).toString());
    }
    const QTreeWidgetItem* current = m_fileList->currentItem();
    const QString currentPath = current != nullptr ? current->data(kName, kPathRole).toString() : QString();
    const int scroll = m_fileList->verticalScrollBar()->value();
    const std::u16string folder = m_listedFolder;
    FillListView(folder);
    for (int row = 0; row < m_fileList->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = m_fileList->topLevelItem(row);
        const QString path = item->data(kName, kPathRole).toString();
        if (path == currentPath) {
            // NoUpdate moves the current item without touching the selection.
            m_fileList->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        }
        // Each change raises itemSelectionChanged, which queues one reload of the pane.
        item->setSelected(selected.contains(path));
    }
    // QScrollBar clamps the value if the list got shorter.
    m_fileList->verticalScrollBar()->setValue(scroll);
}

void CFoldersView::OnFilesChanged(const std::vector<std::u16string>& paths, const std::u16string& target) {
    // A move may have gone into a folder made in the folder chooser.
    m_treeModel->Reread();
    // The list is refilled when files moved into the listed folder, or when any changed path lies
    // directly in it. Moving "/a/x.mp3" to "/b" while "/a" is listed gives FolderOf "/a", so the
    // list is refilled.
    bool listed = !m_listedFolder.empty() && target == m_listedFolder;
    for (const std::u16string& path : paths) {
        listed = listed || FolderOf(path) == m_listedFolder;
    }
    if (listed) {
        RefillListView();
    }
}

void CFoldersView::Refresh() {
    m_treeModel->Reread();
    // The listed folder itself may have gone: the list then shows nothing.
    if (!m_listedFolder.empty() && !IsFolderOnDisk(m_listedFolder)) {
        // Falls back to the tree's current folder. If Reread() removed the gone folder, the tree
        // has already chosen another current item.
        const QModelIndex current = m_tree->currentIndex();
        FillListView(current.isValid() ? m_treeModel->PathOf(current) : std::u16string());
        return;
    }
    RefillListView();
}

// Paths come in list row order, not in the order they were selected. Only paths that
// IsFileSystemPath accepts are returned, and with `filesOnly` folders are skipped.
std::vector<std::u16string> CFoldersView::SelectedPaths(bool filesOnly) const {
    std::vector<std::u16string> paths;
    for (int row = 0; row < m_fileList->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = m_fileList->topLevelItem(row);
        if (!item->isSelected() || (filesOnly && item->data(kName, kFolderRole).toBool())) {
            continue;
        }
        std::u16string path = FromQString(item->data(kName, kPathRole).toString());
        if (IsFileSystemPath(path)) {
            paths.push_back(std::move(path));
        }
    }
    return paths;
}

void CFoldersView::OnFileSelectionChanged() {
    // FillListView() may have cleared the flag after this call was queued; the call then does
    // nothing.
    if (!m_fileSelectionChanged) {
        return;
    }
    m_fileSelectionChanged = false;
    // The pane writes the edits for the old selection, then empties itself before it takes the new
    // one. It shows only if it took at least one file.
    m_tagPane->ApplyAndClear();
    for (const std::u16string& path : SelectedPaths(true)) {
        m_tagPane->AddFile(path);
    }
    m_tagPane->setVisible(m_tagPane->HasFiles());
}

void CFoldersView::OnItemActivate(QTreeWidgetItem* item) {
    if (item == nullptr) {
        return;
    }
    const std::u16string path = FromQString(item->data(kName, kPathRole).toString());
    if (!item->data(kName, kFolderRole).toBool()) {
        OpenOrTell(*m_fileServices.shell, this, path, "CFoldersView::OnItemActivate");
        return;
    }
    const QModelIndex current = m_tree->currentIndex();
    // The current tree folder's level must be listed before Find() can reach the activated
    // subfolder.
    if (current.isValid() && m_treeModel->canFetchMore(current)) {
        m_treeModel->fetchMore(current);
    }
    const QModelIndex child = m_treeModel->Find(path);
    if (child.isValid()) {
        // Making the child current raises currentChanged in the tree, and that fills the list with
        // the child's contents.
        m_tree->expand(current);
        m_tree->setCurrentIndex(child);
    } else {
        // Hidden folders and links are not in the tree; their contents are still worth a look.
        FillListView(path);
    }
}

Menu CFoldersView::FileListPopup() const {
    int files = 0;
    int folders = 0;
    for (int row = 0; row < m_fileList->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = m_fileList->topLevelItem(row);
        if (item->isSelected() && IsFileSystemPath(FromQString(item->data(kName, kPathRole).toString()))) {
            // Counts the selected entries that are real paths, as folders or as files, for the
            // menu's choices.
            ++(item->data(kName, kFolderRole).toBool() ? folders : files);
        }
    }
    // An empty networkWorking callback counts as not working.
    const bool working = m_fileServices.networkWorking && m_fileServices.networkWorking();
    return FileListMenu(files, folders, working);
}

void CFoldersView::ShowFileListMenu(QContextMenuEvent& event, QAbstractItemView& view) {
    QPoint at = view.viewport()->mapFromGlobal(event.globalPos());
    if (event.reason() == QContextMenuEvent::Keyboard) {
        const QModelIndex focused = view.currentIndex();
        if (!focused.isValid()) {
            return;
        }
        const QRect bounds = view.visualRect(focused);
        // In details mode the menu opens near the start of the focused row; in the icon modes it
        // opens at the item's centre.
        at = QPoint(m_viewMode == cmd::kViewDetails ? kMenuX : bounds.center().x(), bounds.center().y());
    } else if (!view.indexAt(at).isValid()) {
        // A right-click on empty space offers the view modes instead of file commands. Zero means
        // nothing was chosen.
        const uint32_t mode = ExecPopup(FileListViewMenu(m_viewMode), view.viewport()->mapToGlobal(at), this);
        if (mode != 0) {
            SetViewMode(mode);
        }
        return;
    }
    const Menu menu = FileListPopup();
    if (menu.items.empty()) {
        return;
    }
    OnFileCommand(ExecPopup(menu, view.viewport()->mapToGlobal(at), this));
}

void CFoldersView::SetViewMode(uint32_t id) {
    // Ids outside the numeric range from kViewMediumIcons to kViewDetails are ignored.
    if (id < cmd::kViewMediumIcons || id > cmd::kViewDetails) {
        return;
    }
    m_viewMode = id;
    if (id == cmd::kViewDetails) {
        m_fileViews->setCurrentWidget(m_fileList);
    } else {
        const bool icons = id == cmd::kViewMediumIcons;
        m_fileIcons->setViewMode(icons ? QListView::IconMode : QListView::ListMode);
        m_fileIcons->setIconSize(icons ? QSize(48, 48) : QSize(16, 16));
        // Small icons run in rows, the list in columns, both wrapping at the view's edge.
        m_fileIcons->setFlow(id == cmd::kViewList ? QListView::TopToBottom : QListView::LeftToRight);
        m_fileIcons->setWrapping(true);
        // An empty QSize removes the fixed grid in the small-icon and list modes.
        m_fileIcons->setGridSize(icons ? QSize(110, 84) : QSize());
        m_fileIcons->setWordWrap(icons);
        m_fileIcons->setTextElideMode(Qt::ElideMiddle);
        m_fileViews->setCurrentWidget(m_fileIcons);
    }
    // The view menu may not exist, so its checks are updated only when it does.
    if (m_viewMenu != nullptr) {
        CheckViewMenu(*m_viewMenu);
    }
}

// Checks the action of the current mode and unchecks the other three.
void CFoldersView::CheckViewMenu(CCommandActions& actions) const {
    for (const uint32_t id :
         {cmd::kViewMediumIcons, cmd::kViewSmallIcons, cmd::kViewList, cmd::kViewDetails}) {
        QAction* action = actions.Action(id);
        action->setCheckable(true);
        action->setChecked(id == m_viewMode);
    }
}

void CFoldersView::OnFileCommand(uint32_t id) {
    // Zero, from a dismissed popup, and unknown ids do nothing.
    switch (id) {
    case cmd::kFilenameToTags:
    case cmd::kTagsToFilename:
        OnConvert(id);
        break;
    case cmd::kTagDelete:
        OnDelete();
        break;
    case cmd::kNetFind:
        if (m_fileServices.findInNetwork) {
            for (const std::u16string& path : SelectedPaths(true)) {
                m_fileServices.findInNetwork(path);
            }
        }
        break;
    default:
        break;
    }
}

void CFoldersView::OnConvert(uint32_t id) {
    const bool toTags = id == cmd::kFilenameToTags;
    std::vector<std::u16string>& history = toTags ? m_nameToTagsHistory : m_tagsToNameHistory;
    const std::string_view setting = toTags ? kNameToTagsHistory : kTagsToNameHistory;
    // The history is read from the settings on first use only.
    if (history.empty()) {
        LoadStringList(history, setting);
    }
    // Pending pane edits are written first, so the conversion reads the files as the pane leaves
    // them.
    m_tagPane->Apply();
    std::optional<std::u16string> pattern;
    // A supplied askPattern takes the place of the dialog.
    if (m_fileServices.askPattern) {
        pattern = m_fileServices.askPattern(id, history);
    } else {
        CConvertDlg dialog(toTags ? CConvertDlg::Direction::NameToTags : CConvertDlg::Direction::TagsToName,
                           history,
                           QApplication::activeWindow() != nullptr ? QApplication::activeWindow() : this);
        if (dialog.exec() == QDialog::Accepted) {
            pattern = dialog.Pattern();
        }
    }
    if (!pattern) {
        return;
    }
    const std::vector<std::u16string> paths = SelectedPaths(true);
    // A pattern goes into the history only when there are files to apply it to.
    if (!paths.empty()) {
        AddToStringList(setting, *pattern, history);
    }
    const ConvertReport report = m_tagPane->Convert(toTags, *pattern, paths);
    if (ChangedAnyFile(report)) {
        RefillListView();
    }
    // Renamed files left their old paths: the results drop them.
    std::vector<std::u16string> renamedAway;
    for (const std::u16string& path : paths) {
        // Only a tags-to-filename conversion renames files; a path that no longer exists
        // afterwards counts as renamed away.
        if (!toTags && !PathExists(path)) {
            renamedAway.push_back(path);
        }
    }
    if (!renamedAway.empty() && m_fileServices.filesGone) {
        m_fileServices.filesGone(renamedAway);
    }
    if (const std::u16string message = ConvertMessage(report); !message.empty()) {
        m_fileServices.shell->ShowError(this, ToQString(message));
    }
}

void CFoldersView::OnDelete() {
    // Unlike the tag commands, deletion takes folders too.
    const std::vector<std::u16string> paths = SelectedPaths(false);
    if (paths.empty()) {
        return;
    }
    // The pane writes what it holds first, so that the question sees the files as the pane leaves them.
    m_tagPane->Apply();
    const CNameProbe probe;
    // The plan is made before the question. If the user answers no, nothing has been removed and
    // the pane keeps its files.
    const std::vector<PlannedFile> plan = PlanFolderRemoval(paths, probe);
    if (!m_fileServices.shell->Confirm(this, ToQString(TrashQuestionOnDisk(paths)))) {
        return;
    }
    // The pane lets go of the files first, so nothing is written after they have gone.
    m_tagPane->ApplyAndClear();
    IFileShell& shell = *m_fileServices.shell;
    const RemovalDone done = ActOnFolderRemoval(
        plan, probe, [&shell](const std::u16string& path) { return TrashOne(shell, path); });
    // Other hard names of a trashed file took a new change time from the Trash, which is no change of it.
    if (!done.own.Empty() && m_fileServices.ownChanges) {
        m_fileServices.ownChanges(done.own);
    }
    // The list and the results are told only when something actually went.
    if (!done.gone.empty()) {
        RefillListView();
        // The results show no file that is no longer there.
        if (m_fileServices.filesGone) {
            m_fileServices.filesGone(done.gone);
        }
    }
    // The report is given whatever the outcome, even when nothing was removed.
    TellRemoval(shell, this, done, RemovalKind::Trash, kFolderWords);
}
