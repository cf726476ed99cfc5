#pragma once

#include "ui/FileShell.h"
#include "ui/core/FolderSelection.h"
#include "ui/core/Menu.h"
#include "ui/core/OwnChanges.h"

#include <QSplitter>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CCheckTreeCtrl;
class CCommandActions;
class QAbstractItemView;
class QListView;
class QStackedWidget;
class CTagEditorPane;
class ITagAccess;
class CFolderTreeModel;
class CSelectedFoldersModel;
class QContextMenuEvent;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

// What the file list's commands reach outside the view. Empty members: the desktop shell, no network,
// and the converter's own dialog.
struct FolderFileServices {
    std::unique_ptr<IFileShell> shell;
    // The network node is working (state 5), so a peer search can go out.
    std::function<bool()> networkWorking;
    std::function<void(const std::u16string& path)> findInNetwork;
    // The pattern for a conversion (command 113 or 114) from the direction's history, or none when
    // cancelled.
    std::function<std::optional<std::u16string>(uint32_t command, const std::vector<std::u16string>& history)>
        askPattern;
    // Files the list's commands took from their place (deleted, renamed), so that other views drop them.
    std::function<void(const std::vector<std::u16string>& gone)> filesGone;
    // Where the program's own changes to files are told (the tag pane's writes, and the other hard names of
    // files the Delete trashed).
    OwnChangesSink ownChanges;
};

// The folders tab: on the left the folder tree, in which the user ticks the folders to scan, above the
// list of selected folders with their groups; on the right the current folder's file list above the
// tag editor pane (their contents come with the file commands). The selection itself is `selection`,
// owned by the frame, which scans it on Start. Interface thread only.
class CFoldersView : public QSplitter {
public:
    // The tree's roots: the home folder, then "/".
    static std::vector<std::u16string> DefaultRoots();

    // Builds the view over `roots`, reads "Folders" into `selection` and shows it.
    CFoldersView(CFolderSelection& selection, const std::vector<std::u16string>& roots = DefaultRoots(),
                 QWidget* parent = nullptr);
    ~CFoldersView() override;

    // The splitter positions once the view has its size: the left side 250 pixels wide, the selected
    // folders 150 and the tag editor pane 195 pixels high.
    void InitSplitters();
    // Replaces the selection by the folders of the "Folders" setting; refused folders are left out.
    void LoadFolders();
    // Shows the group icons in the selected-folders list while any folder is in a group other than 1.
    void UpdateGroupIcons();
    void OnLanguageChanged();
    // Shows the selection again after it changed: the list's rows and the tree's check states.
    void OnSelectionChanged();

    // A click on an item's check box or Space on it; also what the tests drive.
    void OnCheckTreeClick(const QModelIndex& index);
    // The commands of the tree's and the list's menus: select (with or without subfolders) and unselect
    // the tree's `index`; group, remove and clear act on the list's selected rows.
    void OnTreeCommand(uint32_t id, const QModelIndex& index);
    void OnListCommand(uint32_t id);

    // Where the view tells the user why a folder cannot be selected; a window-modal message box unless
    // set otherwise.
    void SetMessageSink(std::function<void(const QString& text)> sink) { m_message = std::move(sink); }

    // The file list and the tag editor pane (FoldersFiles.cpp).
    void SetFileServices(FolderFileServices services);
    // A new tag editor pane over other tags (tests).
    void UseTagAccess(ITagAccess& tags);
    // Lists the folder's entries: folders first, then files, each in natural order.
    void FillListView(const std::u16string& folder);
    // The file list's commands: 113, 114 (convert), 115 (delete to the Trash), 118 (find in the network).
    void OnFileCommand(uint32_t id);
    // Opens a file with its program, or shows a folder's contents by selecting it in the tree.
    void OnItemActivate(QTreeWidgetItem* item);
    // The file list's popup for its selection, or none.
    Menu FileListPopup() const;
    // The view modes 109 (medium icons), 110 (small icons), 111 (list) and 112 (details, the first).
    void SetViewMode(uint32_t id);
    // Checks the current view mode among the frame's View menu commands; with SetViewMenu, again at each
    // change.
    void CheckViewMenu(CCommandActions& actions) const;
    void SetViewMenu(CCommandActions* actions) { m_viewMenu = actions; }
    // Reloads the tag editor pane once after any number of selection changes.
    void OnFileSelectionChanged();
    // The program changed files elsewhere (moved or deleted `paths`, moved files into `target`): the list
    // and the tree show it at once.
    void OnFilesChanged(const std::vector<std::u16string>& paths, const std::u16string& target);
    // F5: the tree and the list read again, for what changed outside the program.
    void Refresh();

    CCheckTreeCtrl& Tree() const { return *m_tree; }
    CFolderTreeModel& TreeModel() const { return *m_treeModel; }
    QTreeView& SelectedList() const { return *m_selectedList; }
    QTreeWidget& FileList() const { return *m_fileList; }
    QListView& FileIcons() const { return *m_fileIcons; }
    CTagEditorPane& TagPane() const { return *m_tagPane; }
    CSelectedFoldersModel& SelectedModel() const { return *m_selectedModel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void customEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void CreateFileList();
    void ConnectFileList();
    void CreateTagPane(ITagAccess* tags);
    // Lists the folder again, keeping the selected items that are still there.
    void RefillListView();
    void ShowFileListMenu(QContextMenuEvent& event, QAbstractItemView& view);
    void OnConvert(uint32_t id);
    void OnDelete();
    std::vector<std::u16string> SelectedPaths(bool filesOnly) const;
    void RefuseIfUnstorable(const std::u16string& path);
    void ShowTreeMenu(QContextMenuEvent& event);
    void ShowListMenu(QContextMenuEvent& event);
    std::vector<int> SelectedRows() const;

    CFolderSelection& m_selection;
    QSplitter* m_leftPane = nullptr;
    QSplitter* m_rightPane = nullptr;
    CCheckTreeCtrl* m_tree = nullptr;
    CFolderTreeModel* m_treeModel = nullptr;
    QTreeView* m_selectedList = nullptr;
    CSelectedFoldersModel* m_selectedModel = nullptr;
    QTreeWidget* m_fileList = nullptr;
    CTagEditorPane* m_tagPane = nullptr;
    QStackedWidget* m_fileViews = nullptr;
    QListView* m_fileIcons = nullptr;
    uint32_t m_viewMode = 112;
    CCommandActions* m_viewMenu = nullptr;
    FolderFileServices m_fileServices;
    std::u16string m_listedFolder;
    bool m_fileSelectionChanged = false;
    std::vector<std::u16string> m_nameToTagsHistory;
    std::vector<std::u16string> m_tagsToNameHistory;
    std::function<void(const QString&)> m_message;
};
