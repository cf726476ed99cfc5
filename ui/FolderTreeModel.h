#pragma once

#include "ui/core/FolderSelection.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <memory>
#include <string>
#include <vector>

// The folder tree over the file system, filled level by level as the user expands it: its roots are the
// given folders (the home folder and "/" in the program); children are the folders that
// kes::ListShownSubfolders shows (no hidden folders, no symbolic links), in natural name order. A folder
// shows an expander until it has been listed and found empty. Forget() drops a level, so the next
// expansion lists it afresh. Each item shows the check state that `selection` gives it. Reads the file
// system on the interface thread, one level at a time.
class CFolderTreeModel : public QAbstractItemModel {
public:
    // The item's CheckState as an int.
    static constexpr int kCheckStateRole = Qt::UserRole + 1;

    CFolderTreeModel(const CFolderSelection& selection, const std::vector<std::u16string>& roots,
                     QObject* parent = nullptr);
    ~CFolderTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // Drops the children of `index`; it shows an expander again.
    void Forget(const QModelIndex& index);
    // Reads every listed level again: folders made meanwhile appear, folders gone disappear, and the
    // levels that stay keep what is expanded in them.
    void Reread();
    // Repaints every check state after the selection changed.
    void RefreshStates();

    std::u16string PathOf(const QModelIndex& index) const;
    bool IsSelectable(const QModelIndex& index) const;
    CheckState StateOf(const QModelIndex& index) const;
    // The item of `path` among the listed items, or an invalid index.
    QModelIndex Find(std::u16string_view path) const;

private:
    struct Node;

    Node* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(const Node& node) const;
    void RefreshBelow(const QModelIndex& parent);
    void RereadBelow(const QModelIndex& index);
    std::unique_ptr<Node> MakeChild(Node& parent, const std::u16string& name) const;

    const CFolderSelection& m_selection;
    std::vector<std::unique_ptr<Node>> m_roots;
    QIcon m_folderIcon;
};
