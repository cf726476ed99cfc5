#pragma once

#include "ui/ReportView.h"
#include "ui/core/analysis/AnalysisFields.h"
#include "ui/core/analysis/AnalysisModel.h"
#include "ui/core/analysis/AnalysisRemoval.h"

#include <memory>
#include <string>
#include <vector>

class IPathIgnores;
class QTabWidget;

// What the analysis view is built with. Every member may be left empty: the view then uses the desktop
// shell, ignores into nothing, and has no network.
struct AnalysisViewServices : ReportViewServices {
    // The analyzer's ignore set ("ignores2.list" when the engine saves its lists).
    IPathIgnores* ignores = nullptr;
    // Looks at the files before they are removed; the real disk when empty.
    std::unique_ptr<IFileProbe> probe;
    // The records shown, when their owner outlives the view (the main frame, whose engine reports to them
    // from start-up on); null: the view keeps its own.
    CAnalysisModel* model = nullptr;
};

// The analysis tab: one row per analysed file with its measures, rating bar and micro-spectra, and the
// commands on them. It is the analyzer's sink and the state's analysis participant (Sink()), receives
// WM_NEWRESULTS, WM_CLEARRESULTS and WM_LANGUAGECHANGED at Target(), and reads "ConfirmDelete",
// "UseMoveFolder" and "MoveFolder" in LoadSettings. The column layout ("AnalysisColumns") is read at
// creation and saved when the view is destroyed. Interface thread only, except the sink's calls.
//
// The main frame mounts it as its third tab, passes Sink() to the engine's owner record (analysis) and to
// the state participants, and sends WM_CLEARRESULTS when an analysis starts.
class CAnalysisView final : public CReportView {
public:
    CAnalysisView(CPostRegistry& registry, AnalysisViewServices services, QWidget* parent = nullptr);
    ~CAnalysisView() override;

    CAnalysisModel& Sink() { return m_model; }
    // WM_CLEARRESULTS: an analysis starts.
    void Clear() override;
    const CAnalysisModel& Model() const { return m_model; }

    // The removing commands over row indexes: S_OK, or E_FAIL when nothing was done. Delete and move
    // act only on the files the analysis saw, each looked at right before it goes; the others stay and
    // are told.
    HResult InnerIgnore(const std::vector<int32_t>& rows);
    HResult InnerDelete(const std::vector<int32_t>& rows);
    HResult InnerMove(const std::vector<int32_t>& rows);

    // A click on a header section, as the user makes it.
    void ClickHeader(int32_t field);

private:
    int32_t RowCount() const override { return m_model.RowCount(); }
    std::u16string RowPath(int32_t row) const override { return m_model.Record(row).path; }
    void ToggleMarks(const std::vector<int32_t>& rows) override { m_model.ToggleMarks(rows); }
    void UnmarkAll() override { m_model.UnmarkAll(); }
    void Remove(Removal removal, bool marked) override;
    Menu RowMenu(bool network, const std::vector<int32_t>& selected) const override;
    Menu ColumnsMenu(const IColumnHeader& header) const override;
    std::vector<uint32_t> KeyCommands(const ListKey& key) const override;
    void OnSectionClicked(int section) override { ClickHeader(section); }
    void Drain() override;
    // Takes rows out of the list once their files went.
    void RemoveFiles(const std::vector<std::u16string>& gone);
    std::vector<int32_t> RowsOf(const std::vector<std::u16string>& paths) const;
    // Looks at the rows' files before the user is asked, and tells of those that changed.
    AnalysisRemovalPlan PlanRemoval(const std::vector<int32_t>& rows);
    // The removal's last step over `plan`. What it did to files that keep other hard names is taken in
    // here and by the results tab.
    RemovalDone ActOnPlan(const AnalysisRemovalPlan& plan, const ActOnFile& act);

    AnalysisViewServices m_services;
    std::unique_ptr<CAnalysisModel> m_ownModel;
    CAnalysisModel& m_model;
    CAnalysisColumns m_columns;
    // A header shows the sort arrow (none until the first click).
    bool m_arrowShown = false;
};

// Puts a new analysis view in place of the page at `index` of the frame's tabs (the analysis tab is the
// third), keeping the tab's title and the page's object name. The tabs own the view.
CAnalysisView* MountAnalysisView(QTabWidget& tabs, int index, CPostRegistry& registry,
                                 AnalysisViewServices services);
