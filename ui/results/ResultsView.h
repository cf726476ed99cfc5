#pragma once

#include "ui/ReportView.h"
#include "ui/core/results/CompareFiles.h"
#include "ui/core/results/DecoderDetails.h"
#include "ui/core/results/KeptSelection.h"
#include "ui/core/results/RemovalCheck.h"
#include "ui/core/results/ResultsColumns.h"
#include "ui/core/results/ResultsModel.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class IResultsEngine;
class QTabWidget;

// What the results view is built with. Every member may be left empty: the view then uses the desktop
// shell, its own file details reader, ignores nothing in the engine, and has no network or tag editor.
struct ResultsViewServices : ReportViewServices {
    IResultsEngine* engine = nullptr;
    std::unique_ptr<IFileDetailsReader> details;
    // Whether a file is still on disk and readable; the real disk when empty.
    std::unique_ptr<IFileProbe> probe;
    // A model that outlives the view (the frame's, which the engine reports to from its start); null:
    // the view has its own over `details`.
    CResultsModel* model = nullptr;
    // Runs the tag editor over `files` (the focused row's file first); true after OK, with the index of the
    // edited file.
    std::function<bool(const std::vector<std::u16string>& files, int32_t& edited)> editTags;
};

// The record WM_EDITORACTION points to: delete `file` (action 1) or ignore the pair of `file` and `other`
// (action 2).
struct EditorAction {
    int32_t action = 0;
    const std::u16string* file = nullptr;
    const std::u16string* other = nullptr;
};

// The results tab: the duplicate groups of a compare scan in a list, with every action on them. It is the
// engine's results sink (Sink()), receives WM_NEWRESULTS, WM_CLEARRESULTS, WM_LANGUAGECHANGED and
// WM_EDITORACTION at Target(), and reads "ConfirmDelete", "UseMoveFolder" and "MoveFolder" in
// LoadSettings. The column layout is read at creation and saved when the view is destroyed. Interface
// thread only, except the sink's calls.
class CResultsView final : public CReportView {
public:
    CResultsView(CPostRegistry& registry, ResultsViewServices services, QWidget* parent = nullptr);
    ~CResultsView() override;

    // The sink the comparer and the state jobs report to.
    CResultsModel& Sink() { return m_model; }
    const CResultsModel& Model() const { return m_model; }

    // WM_CLEARRESULTS: a compare scan starts.
    void Clear() override;
    // Shows the score columns of the compare methods set (bits 1 tags, 2 content, 4 precise).
    void ShowScoreColumns(uint32_t methods);
    // The frame's Save playlist.
    void SavePlaylist();

    // The removing actions: S_OK, or E_FAIL when nothing was done. Delete and move leave alone the files
    // that changed since the scan and say so, and ask before they take a file that leaves no copy of it on
    // disk.
    HResult InnerDelete(const PathSet& paths);
    HResult InnerMove(const PathSet& paths);
    HResult InnerIgnore(const std::vector<const ResultPair*>& pairs);
    // Files or folders that left their place elsewhere in the program (another tab): the rows of the files
    // and of every file inside the folders go. The selection stays on the files that stay; a selected file
    // that went leaves nothing selected, since the user did not remove it in this list.
    void RemoveGone(const std::vector<std::u16string>& gone);
    void Rearrange(const CriteriaOrder& order);
    void Automark(const AutomarkRules& rules);

protected:
    void customEvent(QEvent* event) override;

private:
    int32_t RowCount() const override { return m_model.RowCount(); }
    std::u16string RowPath(int32_t row) const override { return m_model.RowFile(row); }
    void ToggleMarks(const std::vector<int32_t>& rows) override { m_model.ToggleMarks(rows); }
    void UnmarkAll() override { m_model.UnmarkAll(); }
    void Remove(Removal removal, bool marked) override;
    // Tags, rearrange and automatic marking.
    void OnOwnCommand(uint32_t id) override;
    Menu RowMenu(bool network, const std::vector<int32_t>& selected) const override;
    Menu ColumnsMenu(const IColumnHeader& header) const override;
    std::vector<uint32_t> KeyCommands(const ListKey& key) const override;
    void OnSectionClicked(int section) override;
    void Drain() override;
    void ClearSortMarks();
    // Shows the arrow of the column the rows are sorted by, or none.
    void ShowSortMark();
    void Reselect(const RowSelection& selection);
    // After rows left: reloads, puts the selection back on the files that stay (the row that took the
    // focused one's place when its file went) and updates the status.
    void FinishRemoval(const KeptSelection& kept, int32_t replacement);
    // Removes the rows of `gone`; the results' own removals hand the focus to the row that took the focused
    // one's place.
    void RemoveRows(const std::vector<std::u16string>& gone, bool own);
    // The removal decision over the rows, the disk and what the scan found.
    CRemovalCheck RemovalCheck() const;
    // What removing `paths` needs the user to hear; the files that changed since the scan are told and
    // left out. The last step (CRemovalCheck::Act) looks at each file again right before it goes.
    RemovalPlan PlanRemoval(const PathSet& paths);
    // The removal's last step over `plan`, with what the plan left alone. What it did to files that keep
    // other hard names is taken in here and by the analysis tab.
    RemovalDone ActOnPlan(const RemovalPlan& plan, const ActOnFile& act) const;
    PathSet SelectedFiles() const;
    PathSet MarkedFiles() const;
    std::vector<const ResultPair*> SelectedPairs() const;
    std::vector<const ResultPair*> MarkedPairs() const;
    void EditTags();
    intptr_t OnEditorAction(const EditorAction& action);

    ResultsViewServices m_services;
    std::unique_ptr<CResultsModel> m_ownModel;
    CResultsModel& m_model;
    CResultsColumns m_columns;
    // The column the rows are in the order of (-1: none) and its direction.
    int m_sortSlot = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

// Puts a new results view in place of the page at `index` of the frame's tabs (the results tab is the
// second), keeping the tab's title and the page's object name. The tabs own the view.
CResultsView* MountResultsView(QTabWidget& tabs, int index, CPostRegistry& registry,
                               ResultsViewServices services);
