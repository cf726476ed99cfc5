/*
 * Implements a Qt tree model that lists folders one level at a time, on demand. Each Node owns its
 * children through unique_ptr and records its parent and its row, so index() can hand out the Node
 * itself as the internal pointer and parent() can climb back without searching. fetchMore() reads
 * a level once. Forget() drops a level so that it is read again later. Reread() compares the
 * listed levels with the disk and inserts or removes single rows, so expanded levels keep their
 * state. Check states are asked of the selection whenever data() runs, and RefreshStates() only
 * tells the views that they changed.
 */
#include "ui/FolderTreeModel.h"

#include "platform/FolderEntries.h"
#include "platform/Text.h"
#include "ui/QtText.h"
#include "ui/core/FileList.h"
#include "ui/core/NaturalOrder.h"

#include <QApplication>
#include <QStyle>
#include <algorithm>

// row must equal the node's position in its parent's children, or in m_roots, because IndexOf()
// builds indexes from it. parent is null only for roots. listed turns true once fetchMore() has
// read the folder.
struct CFolderTreeModel::Node {
    Node* parent = nullptr;
    int row = 0;
    std::u16string name;
    std::u16string path;
    bool selectable = false;
    bool listed = false;
    std::vector<std::unique_ptr<Node>> children;
};

namespace {

// Avoids a doubled slash under a root that ends in '/': "/" and "usr" give "/usr", "/home/u" and
// "b" give "/home/u/b", and an empty folder gives the name alone.
std::u16string ChildPath(const std::u16string& folder, const std::u16string& name) {
    return folder.empty() || folder.back() == u'/' ? folder + name : folder + u'/' + name;
}

} // namespace

CFolderTreeModel::CFolderTreeModel(const CFolderSelection& selection,
                                   const std::vector<std::u16string>& roots, QObject* parent)
    : QAbstractItemModel(parent), m_selection(selection),
      m_folderIcon(QApplication::style()->standardIcon(QStyle::SP_DirIcon)) {
    // A root shows its whole path as its name. Its row follows the order of `roots`, and its
    // selectable flag is worked out once, here.
    for (const std::u16string& path : roots) {
        auto node = std::make_unique<Node>();
        node->row = static_cast<int>(m_roots.size());
        node->name = path;
        node->path = path;
        node->selectable = kes::IsSelectableFolder(kes::Utf16ToUtf8(path));
        m_roots.push_back(std::move(node));
    }
}

CFolderTreeModel::~CFolderTreeModel() = default;

CFolderTreeModel::Node* CFolderTreeModel::NodeOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : nullptr;
}

QModelIndex CFolderTreeModel::IndexOf(const Node& node) const {
    // createIndex takes a non-const pointer; NodeOf() turns it back into the Node.
    return createIndex(node.row, 0, const_cast<Node*>(&node));
}

QModelIndex CFolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
    // Only column 0 exists. An invalid parent stands for the top level, which is m_roots.
    if (column != 0 || row < 0) {
        return {};
    }
    const Node* owner = NodeOf(parent);
    const auto& level = owner != nullptr ? owner->children : m_roots;
    if (static_cast<size_t>(row) >= level.size()) {
        return {};
    }
    return IndexOf(*level[static_cast<size_t>(row)]);
}

QModelIndex CFolderTreeModel::parent(const QModelIndex& child) const {
    const Node* node = NodeOf(child);
    // Roots have no parent node, so their parent is the invalid index.
    return node != nullptr && node->parent != nullptr ? IndexOf(*node->parent) : QModelIndex();
}

int CFolderTreeModel::rowCount(const QModelIndex& parent) const {
    const Node* node = NodeOf(parent);
    // Only column-0 items have children.
    if (parent.isValid() && parent.column() != 0) {
        return 0;
    }
    return static_cast<int>(node != nullptr ? node->children.size() : m_roots.size());
}

int CFolderTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant CFolderTreeModel::data(const QModelIndex& index, int role) const {
    const Node* node = NodeOf(index);
    if (node == nullptr) {
        return {};
    }
    switch (role) {
    // A name whose bytes are not UTF-8 shows the replacement mark; the node keeps the bytes.
    case Qt::DisplayRole:
        return ToQString(ShownName(node->name));
    case Qt::ToolTipRole:
        return ToQString(ShownName(node->path));
    case Qt::DecorationRole:
        return m_folderIcon;
    case kCheckStateRole:
        return static_cast<int>(m_selection.StateOf(node->path, node->selectable));
    default:
        return {};
    }
}

bool CFolderTreeModel::hasChildren(const QModelIndex& parent) const {
    const Node* node = NodeOf(parent);
    if (node == nullptr) {
        return !m_roots.empty();
    }
    // A folder that has not been listed claims children, so the view draws an expander and later
    // calls fetchMore(). After listing, it claims children only if some were found.
    return !node->listed || !node->children.empty();
}

bool CFolderTreeModel::canFetchMore(const QModelIndex& parent) const {
    const Node* node = NodeOf(parent);
    // The top level never fetches, because the roots come from the constructor.
    return node != nullptr && !node->listed;
}

void CFolderTreeModel::fetchMore(const QModelIndex& parent) {
    Node* node = NodeOf(parent);
    if (node == nullptr || node->listed) {
        return;
    }
    // The flag is set before listing, so a folder whose listing fails stays listed with no
    // children and is not read again on each expand.
    node->listed = true;
    std::vector<std::string> names;
    // A folder that cannot be listed shows no children, like an empty one.
    kes::ListShownSubfolders(kes::Utf16ToUtf8(node->path), names);
    std::vector<std::unique_ptr<Node>> children;
    children.reserve(names.size());
    for (const std::string& name : names) {
        children.push_back(MakeChild(*node, kes::Utf8ToUtf16(name)));
    }
    // Children stay sorted by NaturalLess on name. RereadBelow's lower_bound depends on this
    // order.
    std::sort(children.begin(), children.end(),
              [](const auto& a, const auto& b) { return NaturalLess(a->name, b->name); });
    // No rows are inserted here. dataChanged makes the view ask hasChildren() again, and it now
    // answers false.
    if (children.empty()) {
        // The expander goes away.
        Q_EMIT dataChanged(parent, parent);
        return;
    }
    for (size_t row = 0; row < children.size(); ++row) {
        children[row]->row = static_cast<int>(row);
    }
    // The parent is empty at this point, so the rows are 0 to n-1; three names give rows 0 to 2.
    beginInsertRows(parent, 0, static_cast<int>(children.size()) - 1);
    node->children = std::move(children);
    endInsertRows();
}

void CFolderTreeModel::Forget(const QModelIndex& index) {
    Node* node = NodeOf(index);
    // An unlisted node has no children to drop.
    if (node == nullptr || !node->listed) {
        return;
    }
    if (!node->children.empty()) {
        beginRemoveRows(index, 0, static_cast<int>(node->children.size()) - 1);
        node->children.clear();
        endRemoveRows();
    }
    // Once listed is false, hasChildren() and canFetchMore() are true again, so the next expansion
    // reads the folder afresh.
    node->listed = false;
    Q_EMIT dataChanged(index, index);
}

std::unique_ptr<CFolderTreeModel::Node> CFolderTreeModel::MakeChild(Node& parent,
                                                                    const std::u16string& name) const {
    auto child = std::make_unique<Node>();
    child->parent = &parent;
    child->name = name;
    child->path = ChildPath(parent.path, name);
    child->selectable = kes::IsSelectableFolder(kes::Utf16ToUtf8(child->path));
    return child;
}

void CFolderTreeModel::Reread() {
    for (const auto& root : m_roots) {
        RereadBelow(IndexOf(*root));
    }
}

void CFolderTreeModel::RereadBelow(const QModelIndex& index) {
    Node* node = NodeOf(index);
    if (node == nullptr || !node->listed) {
        // Not listed yet: it is read when it is expanded.
        return;
    }
    std::vector<std::string> found;
    kes::ListShownSubfolders(kes::Utf16ToUtf8(node->path), found);
    std::vector<std::u16string> names;
    for (const std::string& name : found) {
        names.push_back(kes::Utf8ToUtf16(name));
    }
    std::sort(names.begin(), names.end(), NaturalLess);
    const bool hadChildren = !node->children.empty();
    auto& children = node->children;
    const auto renumber = [&children] {
        for (size_t row = 0; row < children.size(); ++row) {
            children[row]->row = static_cast<int>(row);
        }
    };
    // The loop goes backwards so that an erase never moves a row still to be checked. With
    // children a, b, c and only a and c on disk, row 1 goes and c is renumbered to row 1.
    for (int row = static_cast<int>(children.size()) - 1; row >= 0; --row) {
        if (std::find(names.begin(), names.end(), children[static_cast<size_t>(row)]->name) == names.end()) {
            beginRemoveRows(index, row, row);
            children.erase(children.begin() + row);
            // Rows are right before the view hears of the change: it asks for indexes then.
            renumber();
            endRemoveRows();
        }
    }
    // Both lists are in the same natural order, so lower_bound gives the insert position. With
    // children a, c and names a, b, c, b goes in at row 1 and c becomes row 2.
    for (const std::u16string& name : names) {
        const auto at = std::lower_bound(
            children.begin(), children.end(), name,
            [](const auto& child, const std::u16string& n) { return NaturalLess(child->name, n); });
        if (at != children.end() && (*at)->name == name) {
            continue;
        }
        const int row = static_cast<int>(at - children.begin());
        beginInsertRows(index, row, row);
        children.insert(at, MakeChild(*node, name));
        renumber();
        endInsertRows();
    }
    // The folder gained its first subfolder or lost its last one, so its expander must be redrawn.
    if (hadChildren != !children.empty()) {
        Q_EMIT dataChanged(index, index);
    }
    // Children that were just inserted are unlisted, so the call returns at once for them.
    for (const auto& child : children) {
        RereadBelow(IndexOf(*child));
    }
}

void CFolderTreeModel::RefreshStates() {
    RefreshBelow({});
}

// Only existing rows are visited, which means only listed levels. Each level sends one
// dataChanged, limited to kCheckStateRole.
void CFolderTreeModel::RefreshBelow(const QModelIndex& parent) {
    const int rows = rowCount(parent);
    if (rows == 0) {
        return;
    }
    Q_EMIT dataChanged(index(0, 0, parent), index(rows - 1, 0, parent), {kCheckStateRole});
    for (int row = 0; row < rows; ++row) {
        RefreshBelow(index(row, 0, parent));
    }
}

std::u16string CFolderTreeModel::PathOf(const QModelIndex& index) const {
    const Node* node = NodeOf(index);
    return node != nullptr ? node->path : std::u16string();
}

bool CFolderTreeModel::IsSelectable(const QModelIndex& index) const {
    const Node* node = NodeOf(index);
    return node != nullptr && node->selectable;
}

// An invalid index gives CheckState::None.
CheckState CFolderTreeModel::StateOf(const QModelIndex& index) const {
    const Node* node = NodeOf(index);
    return node != nullptr ? m_selection.StateOf(node->path, node->selectable) : CheckState::None;
}

// Walks down from the roots. On each level, an exact path match is the answer; otherwise the
// search goes into the node with the longest path that IsParentFolder accepts as a parent of
// `path`. With roots "/home/u" and "/", and path "/home/u/Music", both roots match and "/home/u"
// wins because it is longer. The search stops with an invalid index when no node on a level leads
// further, for instance below a level that is not listed.
QModelIndex CFolderTreeModel::Find(std::u16string_view path) const {
    const std::vector<std::unique_ptr<Node>>* level = &m_roots;
    while (true) {
        const Node* next = nullptr;
        for (const auto& node : *level) {
            if (node->path == path) {
                return IndexOf(*node);
            }
            if (IsParentFolder(node->path, path) &&
                (next == nullptr || node->path.size() > next->path.size())) {
                next = node.get();
            }
        }
        if (next == nullptr) {
            return {};
        }
        level = &next->children;
    }
}
