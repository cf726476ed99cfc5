#pragma once

#include "ui/core/FolderSelection.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <array>

// The rows of the selected-folders list, read from the selection as it is; Reset() after it changed.
// With group icons on, each row shows its group's icon before the folder icon.
class CSelectedFoldersModel : public QAbstractTableModel {
public:
    explicit CSelectedFoldersModel(const CFolderSelection& selection, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void Reset();
    void SetGroupIcons(bool shown);
    bool GroupIconsShown() const { return m_groupIcons; }
    // The column title in the current language.
    void Retranslate();

private:
    const CFolderSelection& m_selection;
    bool m_groupIcons = false;
    QIcon m_folderIcon;
    std::array<QIcon, kLastFolderGroup> m_groupFolderIcons;
};
