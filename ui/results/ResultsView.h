#pragma once

#include "platform/MessagePoster.h"
#include "platform/ResultCodes.h"
#include "ui/FileShell.h"
#include "ui/PostRegistry.h"
#include "ui/core/Menu.h"
#include "ui/core/results/CompareFiles.h"
#include "ui/core/results/DecoderDetails.h"
#include "ui/core/results/ResultsColumns.h"
#include "ui/core/results/ResultsModel.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CResultsDelegate;
class CResultsTable;
class IResultsEngine;
class QTabWidget;
class QTreeView;

// What the results view is built with. Every member may be left empty: the view then uses the desktop
// shell, its own file details reader, ignores nothing in the engine, and has no network or tag editor.
struct ResultsViewServices {
    // The root window: WM_UPDATESTATUS after changes, WM_SHOWSPECTRUM (sent, wParam = the path).
    IMessagePoster* rootPoster = nullptr;
    PostTarget root = kNoPostTarget;
    IResultsEngine* engine = nullptr;
    std::unique_ptr<IFileShell> shell;
    std::unique_ptr<IFileDetailsReader> details;
    // A model that outlives the view (the frame's, which the engine reports to from its start); null:
    // the view has its own over `details`.
    CResultsModel* model = nullptr;
    // The own signed record is valid, so a peer search can go out.
    std::function<bool()> networkReady;
    std::function<void(const std::u16string& path)> findInNetwork;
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
class CResultsView final : public QWidget {
public:
    CResultsView(CPostRegistry& registry, ResultsViewServices services, QWidget* parent = nullptr);
    ~CResultsView() override;

    // The sink the comparer and the state jobs report to.
    CResultsModel& Sink() { return m_model; }
    const CResultsModel& Model() const { return m_model; }
    PostTarget Target() const { return m_registration.Target(); }
    QTreeView* List() const { return m_list; }

    void LoadSettings();
    // Shows the score columns of the compare methods set (bits 1 tags, 2 content, 4 precise).
    void ShowScoreColumns(uint32_t methods);
    // A results command (PLAY ... MENU_AUTOMARK); others are ignored.
    void OnCommand(uint32_t id);
    // The frame's Save playlist.
    void SavePlaylist();

    // The removing actions: S_OK, or E_FAIL when nothing was done.
    HResult InnerDelete(const PathSet& paths);
    HResult InnerMove(const PathSet& paths);
    HResult InnerIgnore(const std::vector<const ResultPair*>& pairs);
    void Rearrange(const CriteriaOrder& order);
    void Automark(const AutomarkRules& rules);

    // Selection helpers, by row index.
    std::vector<int32_t> SelectedRows() const;
    int32_t FocusedRow() const;
    void SelectRows(const std::vector<int32_t>& rows, int32_t focus);
    // Opens the row popup at a screen position (tests pass a popup runner that picks an item).
    void ShowContextMenu(const QPoint& screenPosition);
    // Replaces how popups are shown: returns the chosen command, 0 for none. Tests use it.
    void SetPopupRunner(std::function<uint32_t(const Menu&, const QPoint&)> runner);

protected:
    void customEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnHeaderMenu(const QPoint& position);
    void OnSectionClicked(int section);
    void ClearSortMarks();
    void SaveColumns();
    int32_t ClearSelection();
    void FinishRemoval(int32_t renumbered);
    void Drain();
    void UpdateStatus();
    PathSet SelectedFiles() const;
    PathSet MarkedFiles() const;
    std::vector<const ResultPair*> SelectedPairs() const;
    std::vector<const ResultPair*> MarkedPairs() const;
    void EditTags();
    intptr_t OnEditorAction(const EditorAction& action);
    uint32_t RunPopup(const Menu& menu, const QPoint& position);

    CPostRegistry::Registration m_registration;
    ResultsViewServices m_services;
    std::unique_ptr<CResultsModel> m_ownModel;
    CResultsModel& m_model;
    CResultsColumns m_columns;
    CResultsTable* m_table = nullptr;
    CResultsDelegate* m_delegate = nullptr;
    QTreeView* m_list = nullptr;
    std::function<uint32_t(const Menu&, const QPoint&)> m_popupRunner;
    bool m_confirmDelete = true;
    bool m_useMoveFolder = false;
    std::u16string m_moveFolder;
};

// Puts a new results view in place of the page at `index` of the frame's tabs (the results tab is the
// second), keeping the tab's title and the page's object name. The tabs own the view.
CResultsView* MountResultsView(QTabWidget& tabs, int index, CPostRegistry& registry,
                               ResultsViewServices services);
