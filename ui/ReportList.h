#pragma once

#include "ui/core/results/ResultsCommands.h"

#include <cstdint>
#include <vector>

class QHeaderView;
class QKeyEvent;
class QTabWidget;
class QTreeView;
class QWidget;

// What the results and analysis lists share: a flat report list of whole-row selections over a table
// model, with movable, clickable columns and popups on rows and header. Interface thread.

// Sets the list and its header up as a report list.
void SetUpReportList(QTreeView& list);

// Keeps the header's section 0 (the file column) first: a drag of it, or a drop in front of it, is taken
// back.
void KeepFileColumnFirst(QHeaderView& header);

// The selected rows below `rowCount`, in increasing order.
std::vector<int32_t> SelectedListRows(const QTreeView& list, int32_t rowCount);
// The focused row, or -1 when there is none or it is not below `rowCount`.
int32_t FocusedListRow(const QTreeView& list, int32_t rowCount);
// Selects exactly `rows` (those below `rowCount`) and focuses `focus` when it is a row.
void SelectListRows(QTreeView& list, const std::vector<int32_t>& rows, int32_t focus, int32_t rowCount);
// Deselects every row and takes the focus away; returns the smallest row that was selected or focused, -1
// for none, so a removal can select that place again.
int32_t ClearListSelection(QTreeView& list, int32_t rowCount);

// The list keys a key press stands for (Delete, Space, Ctrl and a letter), as both lists read them.
ListKey ListKeyOf(const QKeyEvent& press);

// Puts `view` in place of the page at `index` of the frame's tabs, keeping the tab's title and the page's
// object name. The tabs own the view.
void MountInPlace(QTabWidget& tabs, int index, QWidget* view);
