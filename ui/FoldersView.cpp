/*
 * Builds the folders tab as a horizontal splitter. On the left it holds a lazily filled folder
 * tree above the list of selected folders, and on the right the file list above the tag editor
 * pane. Both left-side models read and change the one CFolderSelection passed in. Every change to
 * the selection is followed by OnSelectionChanged, which resets the list model and refreshes the
 * tree's check states. Keys and context menus of the tree, the list and the file views arrive
 * through eventFilter, which routes them to the menu and command handlers. The constructor ends by
 * loading the "Folders" setting into the selection.
 */
#include "ui/FoldersView.h"

#include "app/Config.h"
#include "app/Translator.h"
#include "platform/AppMessages.h"
#include "platform/Text.h"
#include "ui/AppEvent.h"
#include "ui/CheckTreeCtrl.h"
#include "ui/FolderTreeModel.h"
#include "ui/MenuRenderer.h"
#include "ui/QtText.h"
#include "ui/SelectedFoldersModel.h"
#include "ui/core/CommandIds.h"
#include "ui/core/FoldersSetting.h"
#include "ui/core/ResGenerator.h"
#include "ui/dialogs/TagEditorPane.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListView>
#include <QMessageBox>
#include <QShortcut>
#include <QTreeWidget>
#include <algorithm>

namespace {

// kMenuX is the x position inside the viewport where a menu opened from the keyboard appears; the
// other three are the pixel sizes InitSplitters gives the side panes.
constexpr int kLeftWidth = 250;
constexpr int kSelectedListHeight = 150;
constexpr int kTagPaneHeight = 195;
constexpr int kMenuX = 20;

// The file list's columns: title key and width.
struct FileColumn {
    const char16_t* key;
    int width;
};
// The order fixes the column indices: CreateFileList right-aligns the header at index 1, the size
// column, and OnLanguageChanged titles the columns in this order.
constexpr FileColumn kFileColumns[] = {
    {u"FILES_NAME", 300}, {u"FILES_SIZE", 100}, {u"FILES_TYPE", 200}, {u"FILES_MODIFIED", 140}};

// Translates a key and converts it for Qt; it serves both the column titles and the refusal
// message.
QString Text(const char16_t* key) {
    return ToQString(Translate(key));
}

} // namespace

// Home is left out when it is empty or is "/" itself, so "/" is never listed twice. For example,
// home "/home/a" gives {"/home/a", "/"}, while home "/" gives {"/"}.
std::vector<std::u16string> CFoldersView::DefaultRoots() {
    std::vector<std::u16string> roots;
    const std::u16string home = FromQString(QDir::homePath());
    if (!home.empty() && home != u"/") {
        roots.push_back(home);
    }
    roots.push_back(u"/");
    return roots;
}

CFoldersView::CFoldersView(CFolderSelection& selection, const std::vector<std::u16string>& roots,
                           QWidget* parent)
    : QSplitter(Qt::Horizontal, parent), m_selection(selection) {
    setChildrenCollapsible(false);
    m_leftPane = new QSplitter(Qt::Vertical, this);
    m_leftPane->setObjectName(QStringLiteral("ctlLeftPane"));
    m_leftPane->setChildrenCollapsible(false);

    // The control is given the model's check-state role, so its boxes show the same model data
    // that RefreshStates updates.
    m_tree = new CCheckTreeCtrl(CFolderTreeModel::kCheckStateRole, m_leftPane);
    m_tree->setObjectName(QStringLiteral("ctlFolderTree"));
    // The model is parented to the tree, so it is deleted with it; it shares m_selection with the
    // selected-folders model.
    m_treeModel = new CFolderTreeModel(m_selection, roots, m_tree);
    m_tree->setModel(m_treeModel);
    m_tree->setHeaderHidden(true);
    m_tree->setUniformRowHeights(true);
    m_tree->setTextElideMode(Qt::ElideMiddle);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setContextMenuPolicy(Qt::DefaultContextMenu);
    connect(m_tree, &CCheckTreeCtrl::CheckClicked, this, &CFoldersView::OnCheckTreeClick);
    // Children are loaded only when a folder is expanded and the model reports that more can be
    // fetched.
    connect(m_tree, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (m_treeModel->canFetchMore(index)) {
            m_treeModel->fetchMore(index);
        }
    });
    // A collapsed folder forgets its children, so expanding it again shows what changed meanwhile.
    connect(m_tree, &QTreeView::collapsed, m_treeModel, &CFolderTreeModel::Forget);

    m_selectedList = new QTreeView(m_leftPane);
    m_selectedList->setObjectName(QStringLiteral("ctlSelectedFolders"));
    m_selectedModel = new CSelectedFoldersModel(m_selection, m_selectedList);
    m_selectedList->setModel(m_selectedModel);
    m_selectedList->setRootIsDecorated(false);
    m_selectedList->setUniformRowHeights(true);
    m_selectedList->setSortingEnabled(false);
    m_selectedList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_selectedList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_selectedList->header()->setStretchLastSection(true);
    // Long paths keep their ends: the folder's own name is what tells the rows apart.
    m_selectedList->setTextElideMode(Qt::ElideMiddle);

    // Both each view and its viewport are watched, because key presses and context menus can reach
    // either one; eventFilter tests both.
    for (QWidget* watched : {static_cast<QWidget*>(m_tree), m_tree->viewport(),
                             static_cast<QWidget*>(m_selectedList), m_selectedList->viewport()}) {
        watched->installEventFilter(this);
    }

    m_rightPane = new QSplitter(Qt::Vertical, this);
    m_rightPane->setObjectName(QStringLiteral("ctlRightPane"));
    CreateFileList();
    CreateTagPane(nullptr);
    // On resize only the right side grows; on the left the tree takes the extra height while the
    // selected list keeps its own.
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    m_leftPane->setStretchFactor(0, 1);
    m_leftPane->setStretchFactor(1, 0);

    // The default sink opens a warning box without blocking and deletes it when closed;
    // SetMessageSink replaces it.
    m_message = [this](const QString& text) {
        auto* box =
            new QMessageBox(QMessageBox::Warning, QStringLiteral("Kestrovane"), text, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };

    // F5 anywhere in the tab, the tag editor pane included.
    auto* refresh = new QShortcut(QKeySequence(Qt::Key_F5), this, this, &CFoldersView::Refresh);
    refresh->setContext(Qt::WidgetWithChildrenShortcut);

    // The first root is opened and made current, so a context menu from the keyboard finds a
    // current item at once.
    if (m_treeModel->rowCount() > 0) {
        const QModelIndex first = m_treeModel->index(0, 0);
        m_tree->expand(first);
        m_tree->setCurrentIndex(first);
    }
    // This runs last because it touches both models and the selected list through UpdateGroupIcons
    // and OnSelectionChanged.
    LoadFolders();
}

void CFoldersView::CreateFileList() {
    m_fileList = new QTreeWidget(m_rightPane);
    m_fileList->setObjectName(QStringLiteral("ctlFileList"));
    m_fileList->setRootIsDecorated(false);
    m_fileList->setColumnCount(static_cast<int>(std::size(kFileColumns)));
    for (int column = 0; column < m_fileList->columnCount(); ++column) {
        m_fileList->setColumnWidth(column, kFileColumns[column].width);
    }
    m_fileList->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    ConnectFileList();
    // This sets the header titles. The tag pane does not exist yet at this point, which is why
    // OnLanguageChanged tests it for null.
    OnLanguageChanged();
}

// Each total is raised so the second part keeps at least one pixel. For example, a width of 1000
// gives {250, 750}, while a width of 200 is raised to 251 and gives {250, 1}.
void CFoldersView::InitSplitters() {
    const int width = std::max(this->width(), kLeftWidth + 1);
    setSizes({kLeftWidth, width - kLeftWidth});
    const int leftHeight = std::max(m_leftPane->height(), kSelectedListHeight + 1);
    m_leftPane->setSizes({leftHeight - kSelectedListHeight, kSelectedListHeight});
    const int rightHeight = std::max(m_rightPane->height(), kTagPaneHeight + 1);
    m_rightPane->setSizes({rightHeight - kTagPaneHeight, kTagPaneHeight});
}

void CFoldersView::LoadFolders() {
    // When the setting is absent it reads as an empty string.
    m_selection.Load(CConfig::GetString("Folders", u""));
    UpdateGroupIcons();
    OnSelectionChanged();
}

void CFoldersView::UpdateGroupIcons() {
    const bool shown = m_selection.GroupsInUse();
    m_selectedModel->SetGroupIcons(shown);
    // The icon area widens to 34 by 16 while group icons are shown.
    m_selectedList->setIconSize(shown ? QSize(34, 16) : QSize(16, 16));
}

void CFoldersView::OnLanguageChanged() {
    m_selectedModel->Retranslate();
    QStringList titles;
    for (const FileColumn& column : kFileColumns) {
        titles << Text(column.key);
    }
    m_fileList->setHeaderLabels(titles);
    if (m_tagPane != nullptr) {
        m_tagPane->update();
    }
}

// The state is read before the toggle. When the toggle reports no change and the box was unchecked
// or mixed, so the click meant to select, the user is told if the path cannot be stored. A failed
// click on a checked box says nothing.
void CFoldersView::OnCheckTreeClick(const QModelIndex& index) {
    const std::u16string path = m_treeModel->PathOf(index);
    const CheckState before = m_treeModel->StateOf(index);
    if (m_selection.ToggleByClick(path, m_treeModel->IsSelectable(index))) {
        OnSelectionChanged();
    } else if (before == CheckState::Unchecked || before == CheckState::Mixed) {
        RefuseIfUnstorable(path);
    }
}

// The result starts as E_FAIL, so an unknown id, including an empty popup choice, changes nothing.
// kSelectFolder passes true and kSelectFolderAlone passes false as Select's third argument. Only
// S_OK, not any other success code, redraws the selection.
void CFoldersView::OnTreeCommand(uint32_t id, const QModelIndex& index) {
    const std::u16string path = m_treeModel->PathOf(index);
    HResult result = E_FAIL;
    if (id == cmd::kSelectFolder || id == cmd::kSelectFolderAlone) {
        result = m_selection.Select(path, kFirstFolderGroup, id == cmd::kSelectFolder);
        if (Failed(result)) {
            RefuseIfUnstorable(path);
        }
    } else if (id == cmd::kUnselectFolder) {
        result = m_selection.Unselect(path);
    }
    if (result == S_OK) {
        OnSelectionChanged();
    }
}

void CFoldersView::OnListCommand(uint32_t id) {
    // Ids kGroup1 to kGroup1 + kLastFolderGroup - 1 map to a group; for example, kGroup1 + 2
    // becomes kFirstFolderGroup + 2. A group change only repaints the list and does not run
    // OnSelectionChanged.
    if (id >= cmd::kGroup1 && id < cmd::kGroup1 + kLastFolderGroup) {
        m_selection.SetGroup(SelectedRows(), static_cast<int32_t>(id - cmd::kGroup1) + kFirstFolderGroup);
        UpdateGroupIcons();
        m_selectedList->viewport()->update();
        return;
    }
    if (id == cmd::kRemoveFolders) {
        m_selection.RemoveRows(SelectedRows());
    } else if (id == cmd::kClearFolders) {
        m_selection.Clear();
    } else {
        // Any other id, such as a dismissed popup, is ignored.
        return;
    }
    // The group icons stay until the next group command or start, as the list is not rechecked here.
    OnSelectionChanged();
}

void CFoldersView::OnSelectionChanged() {
    m_selectedModel->Reset();
    m_treeModel->RefreshStates();
}

// The user hears only about paths that IsStorableFolderPath rejects; other refusals stay silent.
void CFoldersView::RefuseIfUnstorable(const std::u16string& path) {
    if (!IsStorableFolderPath(path)) {
        m_message(Text(u"FOLDER_PATH_UNSTORABLE").arg(ToQString(path)));
    }
}

std::vector<int> CFoldersView::SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : m_selectedList->selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    return rows;
}

// F5 refreshes only without modifiers, and Delete acts only in the two file views. Each context
// menu goes to the handler of the widget it hit, and all other events pass to the base class.
bool CFoldersView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (key.key() == Qt::Key_F5 && key.modifiers() == Qt::NoModifier) {
            Refresh();
            return true;
        }
        // Del in the file list does what the popup's Delete does.
        if (key.key() == Qt::Key_Delete && key.modifiers() == Qt::NoModifier &&
            (watched == m_fileList || watched == m_fileIcons)) {
            OnFileCommand(cmd::kTagDelete);
            return true;
        }
    }
    if (event->type() == QEvent::ContextMenu) {
        auto& menuEvent = static_cast<QContextMenuEvent&>(*event);
        if (watched == m_tree || watched == m_tree->viewport()) {
            ShowTreeMenu(menuEvent);
            return true;
        }
        if (watched == m_selectedList || watched == m_selectedList->viewport()) {
            ShowListMenu(menuEvent);
            return true;
        }
        if (watched == m_fileList || watched == m_fileList->viewport()) {
            ShowFileListMenu(menuEvent, *m_fileList);
            return true;
        }
        if (watched == m_fileIcons || watched == m_fileIcons->viewport()) {
            ShowFileListMenu(menuEvent, *m_fileIcons);
            return true;
        }
    }
    return QSplitter::eventFilter(watched, event);
}

void CFoldersView::ShowTreeMenu(QContextMenuEvent& event) {
    QModelIndex index;
    QPoint at;
    // From the keyboard the menu opens for the current item, at kMenuX and the item's vertical
    // centre; from the mouse it opens for the item under the pointer.
    if (event.reason() == QContextMenuEvent::Keyboard) {
        index = m_tree->currentIndex();
        at = QPoint(kMenuX, m_tree->visualRect(index).center().y());
    } else {
        at = m_tree->viewport()->mapFromGlobal(event.globalPos());
        index = m_tree->indexAt(at);
    }
    if (!index.isValid()) {
        return;
    }
    const Menu menu = CreateFolderTreeMenu(m_treeModel->StateOf(index));
    if (menu.items.empty()) {
        return;
    }
    // The popup runs its own event loop, during which the model can drop the row, for instance
    // through Forget on collapse. The persistent index then turns invalid and the command is
    // dropped.
    const QPersistentModelIndex item(index);
    const uint32_t id = ExecPopup(menu, m_tree->viewport()->mapToGlobal(at), this);
    if (item.isValid()) {
        OnTreeCommand(id, item);
    }
}

void CFoldersView::ShowListMenu(QContextMenuEvent& event) {
    // From the mouse the menu opens at the pointer even over empty space. From the keyboard it
    // needs a current row and otherwise shows nothing.
    QPoint at = m_selectedList->viewport()->mapFromGlobal(event.globalPos());
    if (event.reason() == QContextMenuEvent::Keyboard) {
        const QModelIndex focused = m_selectedList->currentIndex();
        if (!focused.isValid()) {
            return;
        }
        at = QPoint(kMenuX, m_selectedList->visualRect(focused).center().y());
    }
    // The menu's items depend on how many rows are selected.
    const Menu menu = CResGenerator::CreateGroupMenu(static_cast<int>(SelectedRows().size()));
    OnListCommand(ExecPopup(menu, m_selectedList->viewport()->mapToGlobal(at), this));
}

void CFoldersView::customEvent(QEvent* event) {
    // Only the language-changed message is handled here; every other custom event goes to the base
    // class.
    if (AppEvent::MessageOf(*event) == WM_LANGUAGECHANGED) {
        OnLanguageChanged();
        return;
    }
    QSplitter::customEvent(event);
}

void CFoldersView::changeEvent(QEvent* event) {
    // The boxes are drawn in the current style; a new style or palette only needs a repaint.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) {
        // Only the tree's viewport is repainted.
        m_tree->viewport()->update();
    }
    QSplitter::changeEvent(event);
}
