#pragma once

#include "ui/core/FolderSelection.h"

#include <QSplitter>
#include <functional>
#include <string>
#include <vector>

class CCheckTreeCtrl;
class CFolderTreeModel;
class CSelectedFoldersModel;
class QContextMenuEvent;
class QTreeView;
class QTreeWidget;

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

    CCheckTreeCtrl& Tree() const { return *m_tree; }
    CFolderTreeModel& TreeModel() const { return *m_treeModel; }
    QTreeView& SelectedList() const { return *m_selectedList; }
    CSelectedFoldersModel& SelectedModel() const { return *m_selectedModel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void customEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void CreateFileList();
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
    QWidget* m_tagPane = nullptr;
    std::function<void(const QString&)> m_message;
};
