/*
 * Helpers that set up and drive the flat report lists: list and header options, a guard that keeps
 * column 0 first, whole-row selections read and written against a row count, a tab page swap, and
 * list keys read from a key press. The rowCount arguments let the caller's count be stricter than
 * the model's, so rows at or past it are ignored.
 */
#include "ui/ReportList.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QTabWidget>
#include <QTreeView>
#include <algorithm>
#include <memory>

void SetUpReportList(QTreeView& list) {
    list.setRootIsDecorated(false);
    list.setItemsExpandable(false);
    list.setUniformRowHeights(true);
    list.setAllColumnsShowFocus(true);
    list.setSelectionMode(QAbstractItemView::ExtendedSelection);
    list.setSelectionBehavior(QAbstractItemView::SelectRows);
    // The view reads the context menu events itself: a keyboard request differs from a click.
    list.setContextMenuPolicy(Qt::DefaultContextMenu);
    QHeaderView* header = list.header();
    header->setSectionsMovable(true);
    header->setStretchLastSection(false);
    header->setSectionsClickable(true);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
}

void KeepFileColumnFirst(QHeaderView& header) {
    // Taking a move back moves again; the flag keeps that second move from being judged.
    auto restoring = std::make_shared<bool>(false);
    QObject::connect(&header, &QHeaderView::sectionMoved, &header,
                     [&header, restoring](int logical, int oldVisual, int newVisual) {
                         // Only a move of section 0, or one that lands at visual 0, is undone; for
                         // example, dragging logical section 3 to visual 0 moves it back to its
                         // old place.
                         if (*restoring || (logical != 0 && newVisual != 0)) {
                             return;
                         }
                         *restoring = true;
                         // moveSection emits sectionMoved again before it returns, and the flag
                         // makes that call return at once.
                         header.moveSection(newVisual, oldVisual);
                         *restoring = false;
                     });
}

std::vector<int32_t> SelectedListRows(const QTreeView& list, int32_t rowCount) {
    std::vector<int32_t> rows;
    for (const QModelIndex& index : list.selectionModel()->selectedRows()) {
        // selectedRows gives one index per fully selected row in no set order, hence the sort
        // below.
        if (index.row() < rowCount) {
            rows.push_back(index.row());
        }
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

int32_t FocusedListRow(const QTreeView& list, int32_t rowCount) {
    const QModelIndex current = list.selectionModel()->currentIndex();
    return current.isValid() && current.row() < rowCount ? current.row() : -1;
}

void SelectListRows(QTreeView& list, const std::vector<int32_t>& rows, int32_t focus, int32_t rowCount) {
    const QAbstractItemModel* model = list.model();
    const int lastColumn = model->columnCount() - 1;
    QItemSelection selection;
    for (const int32_t row : rows) {
        if (row >= 0 && row < rowCount) {
            selection.select(model->index(row, 0), model->index(row, lastColumn));
        }
    }
    QItemSelectionModel* selected = list.selectionModel();
    if (focus >= 0 && focus < rowCount) {
        // NoUpdate moves the focus without touching the selection; ClearAndSelect then drops every
        // earlier selection, so an empty `rows` leaves nothing selected.
        selected->setCurrentIndex(model->index(focus, 0), QItemSelectionModel::NoUpdate);
    }
    selected->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

int32_t ClearListSelection(QTreeView& list, int32_t rowCount) {
    std::vector<int32_t> rows = SelectedListRows(list, rowCount);
    // The focused row counts too; its -1 for no focus is removed next.
    rows.push_back(FocusedListRow(list, rowCount));
    std::erase(rows, -1);
    list.selectionModel()->clear();
    // For selected rows 4 and 7 with the focus on 2, this returns 2.
    return rows.empty() ? -1 : *std::min_element(rows.begin(), rows.end());
}

void MountInPlace(QTabWidget& tabs, int index, QWidget* view) {
    QWidget* old = tabs.widget(index);
    const QString title = tabs.tabText(index);
    if (old != nullptr) {
        // The new page takes the old page's object name before the old page is deleted; when there
        // is no page at `index`, nothing is removed.
        view->setObjectName(old->objectName());
        tabs.removeTab(index);
        delete old;
    }
    tabs.insertTab(index, view, title);
}

ListKey ListKeyOf(const QKeyEvent& press) {
    ListKey key;
    key.isDelete = press.key() == Qt::Key_Delete;
    key.isSpace = press.key() == Qt::Key_Space;
    key.ctrl = (press.modifiers() & Qt::ControlModifier) != 0;
    if (press.key() >= Qt::Key_A && press.key() <= Qt::Key_Z) {
        // Qt's key codes for A to Z are consecutive, so Key_C gives u'C'; other keys leave
        // `letter` as ListKey sets it.
        key.letter = static_cast<char16_t>(u'A' + (press.key() - Qt::Key_A));
    }
    return key;
}
