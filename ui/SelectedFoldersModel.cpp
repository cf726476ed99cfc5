/*
 * Lists the folders of a CFolderSelection as a one-column Qt table, reading the selection live on
 * every call instead of copying it, so Reset() must follow any change to the selection. Each row's
 * icon is a plain folder icon or, with group icons on, a composite of its group's icon and the
 * folder icon; the constructor builds one composite per group. SetGroupIcons() and Retranslate()
 * only signal views to re-query decorations or the header title.
 */
#include "ui/SelectedFoldersModel.h"

#include "app/Translator.h"
#include "ui/Images.h"
#include "ui/QtText.h"
#include "ui/core/CommandIds.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace {

// Side of each square icon in pixels; the composite is 2 * 16 + 2 = 34 pixels wide with a 2-pixel
// gap.
constexpr int kIconSize = 16;

// The group's icon and the folder icon side by side, as one icon for the row.
QIcon GroupAndFolder(const QIcon& group, const QIcon& folder) {
    QPixmap pixmap(2 * kIconSize + 2, kIconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.drawPixmap(0, 0, group.pixmap(kIconSize, kIconSize));
    // The folder icon starts 2 pixels past the group icon, at x = 18.
    painter.drawPixmap(kIconSize + 2, 0, folder.pixmap(kIconSize, kIconSize));
    painter.end();
    return QIcon(pixmap);
}

} // namespace

CSelectedFoldersModel::CSelectedFoldersModel(const CFolderSelection& selection, QObject* parent)
    : QAbstractTableModel(parent), m_selection(selection),
      m_folderIcon(QApplication::style()->standardIcon(QStyle::SP_DirIcon)) {
    // Group g takes slot g - 1 and the image id img::kGroup1 + (g - 1), so group 1 uses kGroup1
    // itself.
    for (int group = kFirstFolderGroup; group <= kLastFolderGroup; ++group) {
        m_groupFolderIcons[static_cast<size_t>(group - 1)] =
            GroupAndFolder(ImageIcon(img::kGroup1 + static_cast<uint32_t>(group - 1)), m_folderIcon);
    }
}

int CSelectedFoldersModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(m_selection.Count());
}

int CSelectedFoldersModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

QVariant CSelectedFoldersModel::data(const QModelIndex& index, int role) const {
    // Rows past the selection's current count answer nothing, covering a selection that shrank
    // before Reset() was called.
    if (!index.isValid() || static_cast<size_t>(index.row()) >= m_selection.Count()) {
        return {};
    }
    const SelectedFolder& folder = m_selection.Folders()[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return ToQString(SelectedFolderRowText(folder));
    case Qt::ToolTipRole:
        return ToQString(folder.path);
    case Qt::DecorationRole: {
        if (!m_groupIcons) {
            return m_folderIcon;
        }
        // A group outside the known range falls back to the first group's icon rather than
        // indexing past the array.
        const bool known = folder.group >= kFirstFolderGroup && folder.group <= kLastFolderGroup;
        return m_groupFolderIcons[static_cast<size_t>((known ? folder.group : kFirstFolderGroup) - 1)];
    }
    default:
        return {};
    }
}

QVariant CSelectedFoldersModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        return ToQString(Translate(u"SELECTED_FOLDERS"));
    }
    return {};
}

void CSelectedFoldersModel::Reset() {
    // Nothing is stored here, so the empty begin/end pair only makes views drop their rows and ask
    // again.
    beginResetModel();
    endResetModel();
}

void CSelectedFoldersModel::SetGroupIcons(bool shown) {
    if (shown == m_groupIcons) {
        return;
    }
    m_groupIcons = shown;
    // Only decorations change; an empty list emits nothing because index(-1, 0) would be invalid.
    if (rowCount() > 0) {
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
    }
}

void CSelectedFoldersModel::Retranslate() {
    // The title is translated inside headerData(), so asking views to re-read it picks up the
    // current language.
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, 0);
}
