#pragma once

#include "platform/MessagePoster.h"
#include "platform/ResultCodes.h"
#include "ui/FileShell.h"
#include "ui/PostRegistry.h"
#include "ui/core/Menu.h"
#include "ui/core/OwnChanges.h"
#include "ui/core/results/RemovalNotice.h"
#include "ui/core/results/ResultsCommands.h"

#include <QWidget>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CColumnLayout;
class CReportTable;
class IColumnHeader;
class QAbstractItemDelegate;
class QTreeView;

// What both report views are built with. Every member may be left empty: the view then uses the desktop
// shell and has no network.
struct ReportViewServices {
    // The root window: WM_UPDATESTATUS after changes of the rows, WM_SHOWSPECTRUM (sent, wParam = the
    // path).
    IMessagePoster* rootPoster = nullptr;
    PostTarget root = kNoPostTarget;
    std::unique_ptr<IFileShell> shell;
    // The own signed record is valid, so a peer search can go out.
    std::function<bool()> networkReady;
    std::function<void(const std::u16string& path)> findInNetwork;
    // Files that a delete or move took from their place, and the folder a move went to (empty for a
    // delete), so that the folders tab shows it.
    std::function<void(const std::vector<std::u16string>& gone, const std::u16string& target)> filesChanged;
    // Pairs or files the user ignored: the lists go to disk before the command returns.
    std::function<void()> ignored;
    // What the tab's removals did to files it took one of several hard names from: the other report tab
    // takes it in (the tab itself does).
    OwnChangesSink ownChanges;
};

// What the results and analysis tabs share: a report list over a core model, its saved column layout, the
// row and header popups, the keys, the file commands (play, browse, spectrum, peer search) and the removal
// of rows after files went. Receives WM_NEWRESULTS, WM_CLEARRESULTS and WM_LANGUAGECHANGED at Target() and
// reads "ConfirmDelete", "UseMoveFolder" and "MoveFolder" in LoadSettings. Interface thread only.
class CReportView : public QWidget {
public:
    ~CReportView() override;

    PostTarget Target() const { return m_registration.Target(); }
    QTreeView* List() const { return m_list; }

    void LoadSettings();
    // WM_CLEARRESULTS: a new scan or analysis starts.
    virtual void Clear() = 0;
    // A command of the view (PLAY ... MOVE_MARKED, and the view's own); others are ignored.
    void OnCommand(uint32_t id);

    // Selection helpers, by row index.
    std::vector<int32_t> SelectedRows() const;
    int32_t FocusedRow() const;
    void SelectRows(const std::vector<int32_t>& rows, int32_t focus);
    // Opens the row popup at a screen position; a click opens it also without a row to act on.
    void ShowContextMenu(const QPoint& screenPosition);
    // Replaces how popups are shown: returns the chosen command, 0 for none. Tests use it.
    void SetPopupRunner(std::function<uint32_t(const Menu&, const QPoint&)> runner);

protected:
    struct ListParts {
        QString objectName;
        // Owned by the view.
        CReportTable* table = nullptr;
        QAbstractItemDelegate* delegate = nullptr;
        // The subclass's layout, saved under `columnsKey` ("ResultsColumns", "AnalysisColumns").
        CColumnLayout* columns = nullptr;
        const char* columnsKey = nullptr;
        std::u16string_view defaultColumns;
    };

    CReportView(CPostRegistry& registry, QWidget* parent);

    // Builds the list once the subclass has its model: `services` lives as long as the view.
    void BuildList(ReportViewServices& services, const ListParts& parts);

    // What ignore, delete and move remove: the selected rows, or the marked ones.
    enum class Removal { Ignore, Delete, Move };

    virtual int32_t RowCount() const = 0;
    virtual std::u16string RowPath(int32_t row) const = 0;
    virtual void ToggleMarks(const std::vector<int32_t>& rows) = 0;
    virtual void UnmarkAll() = 0;
    virtual void Remove(Removal removal, bool marked) = 0;
    // A command only this view has; the default has none.
    virtual void OnOwnCommand(uint32_t id);
    virtual Menu RowMenu(bool network, const std::vector<int32_t>& selected) const = 0;
    virtual Menu ColumnsMenu(const IColumnHeader& header) const = 0;
    virtual std::vector<uint32_t> KeyCommands(const ListKey& key) const = 0;
    virtual void OnSectionClicked(int section) = 0;
    // WM_NEWRESULTS: takes the queued rows in.
    virtual void Drain() = 0;

    void customEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Carries out a removal's last step with the act it is handed (one file to the Trash, or into the
    // move folder): each file looked at right before it goes. What happened comes back.
    using Acting = std::function<RemovalDone(const ActOnFile& act)>;

    // Sends `paths` to the Trash through `acting`, asking first when the user wants that or there is a
    // `warning` (which then heads the question, whose answer to Enter is then no), and hands what went,
    // or was already gone, to `removeGone`. What stayed is told afterwards in one message, in `words`.
    // S_OK; E_FAIL when nothing went or a file failed.
    HResult TrashAndRemove(const std::vector<std::u16string>& paths,
                           const std::function<void(const std::vector<std::u16string>&)>& removeGone,
                           const std::u16string& warning, const Acting& acting, const RemovalWords& words);
    // Asks before a move when there is a `warning` about `asked` files (which then heads the question, whose
    // answer to Enter is then no); true when there is none or the user agreed.
    bool ConfirmMoveRisk(const std::u16string& warning, size_t asked);
    // Moves `paths` into the move folder, or one the user picks, through `acting`; the paths that went,
    // none when no folder was given. What stayed is told afterwards in one message. `operation` and
    // `site` name the failure entries.
    std::optional<std::vector<std::u16string>> MoveToFolder(const std::vector<std::u16string>& paths,
                                                            const char* operation, int site,
                                                            const Acting& acting, const RemovalWords& words);

    // Clears the selection; returns the smallest row that was selected or focused (-1 for none).
    int32_t ClearSelection();
    // After rows left: reloads, selects `reselect` again when it is still a row, updates the status.
    void FinishRemoval(int32_t reselect);
    void UpdateStatus();
    uint32_t RunPopup(const Menu& menu, const QPoint& position);
    // Keeps the column layout for the next start; the subclass calls it while its layout lives.
    void SaveColumns();

    CReportTable* m_table = nullptr;
    QTreeView* m_list = nullptr;

private:
    void OnHeaderMenu(const QPoint& position);

    CPostRegistry::Registration m_registration;
    ReportViewServices* m_services = nullptr;
    CColumnLayout* m_columns = nullptr;
    const char* m_columnsKey = nullptr;
    std::function<uint32_t(const Menu&, const QPoint&)> m_popupRunner;
    bool m_confirmDelete = true;
    bool m_useMoveFolder = false;
    std::u16string m_moveFolder;
};
