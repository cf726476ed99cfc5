#pragma once

#include "platform/MessagePoster.h"
#include "platform/ResultCodes.h"
#include "ui/FileShell.h"
#include "ui/PostRegistry.h"
#include "ui/core/Menu.h"
#include "ui/core/analysis/AnalysisFields.h"
#include "ui/core/analysis/AnalysisModel.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CAnalysisDelegate;
class CAnalysisIgnores;
class CAnalysisTable;
class QTabWidget;
class QTreeView;

// What the analysis view is built with. Every member may be left empty: the view then uses the desktop
// shell, ignores into nothing, and has no network.
struct AnalysisViewServices {
    // The root window: WM_UPDATESTATUS after changes of the rows, WM_SHOWSPECTRUM (sent, wParam = the
    // path).
    IMessagePoster* rootPoster = nullptr;
    PostTarget root = kNoPostTarget;
    // The analyzer's ignore set ("ignores2.list" when the engine saves its lists).
    CAnalysisIgnores* ignores = nullptr;
    std::unique_ptr<IFileShell> shell;
    // The records shown, when their owner outlives the view (the main frame, whose engine reports to them
    // from start-up on); null: the view keeps its own.
    CAnalysisModel* model = nullptr;
    // The own signed record is valid, so a peer search can go out.
    std::function<bool()> networkReady;
    std::function<void(const std::u16string& path)> findInNetwork;
};

// The analysis tab: one row per analysed file with its measures, rating bar and micro-spectra, and the
// commands on them. It is the analyzer's sink and the state's analysis participant (Sink()), receives
// WM_NEWRESULTS, WM_CLEARRESULTS and WM_LANGUAGECHANGED at Target(), and reads "ConfirmDelete",
// "UseMoveFolder" and "MoveFolder" in LoadSettings. The column layout ("AnalysisColumns") is read at
// creation and saved when the view is destroyed. Interface thread only, except the sink's calls.
//
// The main frame mounts it as its third tab, passes Sink() to the engine's owner record (analysis) and to
// the state participants, and sends WM_CLEARRESULTS when an analysis starts.
class CAnalysisView final : public QWidget {
public:
    CAnalysisView(CPostRegistry& registry, AnalysisViewServices services, QWidget* parent = nullptr);
    ~CAnalysisView() override;

    CAnalysisModel& Sink() { return m_model; }
    // WM_CLEARRESULTS: an analysis starts.
    void Clear();
    const CAnalysisModel& Model() const { return m_model; }
    PostTarget Target() const { return m_registration.Target(); }
    QTreeView* List() const { return m_list; }

    void LoadSettings();
    // An analysis command (PLAY ... MOVE_MARKED); others are ignored.
    void OnCommand(uint32_t id);

    // The removing commands over row indexes: S_OK, or E_FAIL when nothing was done.
    HResult InnerIgnore(const std::vector<int32_t>& rows);
    HResult InnerDelete(const std::vector<int32_t>& rows);
    HResult InnerMove(const std::vector<int32_t>& rows);

    // Selection helpers, by row index.
    std::vector<int32_t> SelectedRows() const;
    int32_t FocusedRow() const;
    void SelectRows(const std::vector<int32_t>& rows, int32_t focus);
    // A click on a header section, as the user makes it.
    void ClickHeader(int32_t field);
    // Opens the row popup at a screen position.
    void ShowContextMenu(const QPoint& screenPosition);
    // Replaces how popups are shown: returns the chosen command, 0 for none. Tests use it.
    void SetPopupRunner(std::function<uint32_t(const Menu&, const QPoint&)> runner);

protected:
    void customEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnHeaderMenu(const QPoint& position);
    void SaveColumns();
    void Drain();
    // Clears the selection; returns the smallest row that was selected or focused (-1 for none).
    int32_t ClearSelection();
    void FinishRemoval(int32_t reselect);
    std::vector<int32_t> RowsOf(const std::vector<std::u16string>& paths) const;
    std::vector<std::u16string> PathsOf(const std::vector<int32_t>& rows) const;
    void UpdateStatus();
    uint32_t RunPopup(const Menu& menu, const QPoint& position);

    CPostRegistry::Registration m_registration;
    AnalysisViewServices m_services;
    std::unique_ptr<CAnalysisModel> m_ownModel;
    CAnalysisModel& m_model;
    CAnalysisColumns m_columns;
    CAnalysisTable* m_table = nullptr;
    CAnalysisDelegate* m_delegate = nullptr;
    QTreeView* m_list = nullptr;
    std::function<uint32_t(const Menu&, const QPoint&)> m_popupRunner;
    bool m_confirmDelete = true;
    bool m_useMoveFolder = false;
    std::u16string m_moveFolder;
    // A header shows the sort arrow (none until the first click).
    bool m_arrowShown = false;
};

// Puts a new analysis view in place of the page at `index` of the frame's tabs (the analysis tab is the
// third), keeping the tab's title and the page's object name. The tabs own the view.
CAnalysisView* MountAnalysisView(QTabWidget& tabs, int index, CPostRegistry& registry,
                                 AnalysisViewServices services);
