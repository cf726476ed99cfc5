// The results view's commands: play, browse, marks, ignore, move, delete, rearrange, automatic marking,
// tags, spectrum, peer search and the playlist.
#include "app/Logger.h"
#include "app/Translator.h"
#include "engine/ports/ResultsEngine.h"
#include "platform/AppMessages.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "ui/FileShell.h"
#include "ui/QtText.h"
#include "ui/core/CommandIds.h"
#include "ui/core/FileList.h"
#include "ui/core/results/ResultsCommands.h"
#include "ui/dialogs/CriteriaDialogs.h"
#include "ui/results/ResultsTable.h"
#include "ui/results/ResultsView.h"

#include <QApplication>
#include <QTreeView>
#include <algorithm>

namespace {

// The rearrange and automark dialogs open over the active window.
QWidget* DialogOwner(QWidget& view) {
    QWidget* active = QApplication::activeWindow();
    // With no active window in the application, the dialog falls back to the results view's
    // top-level window.
    return active != nullptr ? active : view.window();
}

} // namespace

// A PathSet holds each path once, so a file in several selected pairs appears once.
PathSet CResultsView::SelectedFiles() const {
    PathSet files;
    for (const int32_t row : SelectedRows()) {
        files.insert(m_model.RowFile(row));
    }
    return files;
}

PathSet CResultsView::MarkedFiles() const {
    PathSet files;
    for (int32_t row = 0; row < m_model.RowCount(); ++row) {
        if (m_model.Row(row).marked) {
            files.insert(m_model.RowFile(row));
        }
    }
    return files;
}

// Rows without a pair, such as group headers, are skipped.
std::vector<const ResultPair*> CResultsView::SelectedPairs() const {
    std::vector<const ResultPair*> pairs;
    for (const int32_t row : SelectedRows()) {
        if (const ResultPair* pair = m_model.RowPair(row); pair != nullptr) {
            pairs.push_back(pair);
        }
    }
    return pairs;
}

std::vector<const ResultPair*> CResultsView::MarkedPairs() const {
    std::vector<const ResultPair*> pairs;
    for (int32_t row = 0; row < m_model.RowCount(); ++row) {
        // Marked header rows are left out, so each entry is a pair row.
        if (m_model.Row(row).marked && !m_model.Row(row).IsHeader()) {
            pairs.push_back(m_model.RowPair(row));
        }
    }
    return pairs;
}

// With `marked`, the marked rows are acted on; otherwise the selected rows. Ignoring works on
// pairs; deleting and moving work on files.
void CResultsView::Remove(Removal removal, bool marked) {
    switch (removal) {
    case Removal::Ignore:
        InnerIgnore(marked ? MarkedPairs() : SelectedPairs());
        break;
    case Removal::Delete:
        InnerDelete(marked ? MarkedFiles() : SelectedFiles());
        break;
    case Removal::Move:
        InnerMove(marked ? MarkedFiles() : SelectedFiles());
        break;
    }
}

void CResultsView::OnOwnCommand(uint32_t id) {
    switch (id) {
    case cmd::kTagEditor:
        EditTags();
        break;
    case cmd::kRearrange: {
        // The dialog saves the user's order; the run takes it from the dialog, as a refused save may
        // have left the setting behind.
        CRearrangeDlg dialog(DialogOwner(*this));
        if (dialog.exec() == QDialog::Accepted) {
            Rearrange(dialog.Order());
        }
        break;
    }
    case cmd::kAutomark: {
        CAutomarkDlg dialog(DialogOwner(*this));
        if (dialog.exec() == QDialog::Accepted) {
            Automark(dialog.Rules());
        }
        break;
    }
    default:
        break;
    }
}

// The table is reloaded before Reselect, so the restored selection refers to the model's rows
// after the removal.
void CResultsView::FinishRemoval(const KeptSelection& kept, int32_t replacement) {
    m_table->Reload();
    Reselect(FollowSelection(m_model, kept, replacement));
    UpdateStatus();
}

void CResultsView::RemoveGone(const std::vector<std::u16string>& gone) {
    RemoveRows(gone, false);
}

// The selection is captured before it is cleared. The model's suggested replacement row is
// followed only for removals this view made itself; files that disappeared from outside pass -1.
void CResultsView::RemoveRows(const std::vector<std::u16string>& gone, bool own) {
    const KeptSelection kept = KeepSelection(m_model, SelectedRows(), FocusedRow());
    const int32_t focus = ClearSelection();
    const PathSet paths(gone.begin(), gone.end());
    const int32_t replacement = m_model.RemoveFiles(paths, focus);
    FinishRemoval(kept, own ? replacement : -1);
}

// Without an engine, the check gets no ScannedNames function.
CRemovalCheck CResultsView::RemovalCheck() const {
    CRemovalCheck::ScannedNames scanned;
    if (m_services.engine != nullptr) {
        scanned = [engine = m_services.engine](const std::vector<DiskFileId>& files) {
            return engine->ScannedNames(files);
        };
    }
    return CRemovalCheck(m_model, *m_services.probe, LoadCopyRule(), std::move(scanned));
}

RemovalPlan CResultsView::PlanRemoval(const PathSet& paths) {
    RemovalPlan plan = RemovalCheck().Plan(paths);
    // With files to act on, what stays is told once they were acted on, in the one message.
    if (const std::u16string notice = LeftAloneNotice(plan.changed, plan.remounted, kResultsWords);
        plan.going.empty() && !notice.empty()) {
        m_services.shell->ShowNotice(this, ToQString(notice));
    }
    return plan;
}

// The model takes the view's own changes before the ownChanges service hears of them.
RemovalDone CResultsView::ActOnPlan(const RemovalPlan& plan, const ActOnFile& act) const {
    RemovalDone done = RemovalCheck().Act(plan, act);
    done.TakeLeftAlone(plan.changed, plan.remounted);
    m_model.TakeOwnChanges(done.own, *m_services.probe);
    if (m_services.ownChanges) {
        m_services.ownChanges(done.own);
    }
    return done;
}

// E_FAIL when the plan leaves nothing to delete; the rows of trashed files go through RemoveRows
// as the view's own removal.
HResult CResultsView::InnerDelete(const PathSet& paths) {
    const RemovalPlan plan = PlanRemoval(paths);
    if (plan.going.empty()) {
        return E_FAIL;
    }
    return TrashAndRemove(
        PlannedPaths(plan.going), [this](const std::vector<std::u16string>& gone) { RemoveRows(gone, true); },
        LastCopyWarning(plan.last, plan.unchecked, plan.retagged),
        [this, &plan](const ActOnFile& act) { return ActOnPlan(plan, act); }, kResultsWords);
}

HResult CResultsView::InnerMove(const PathSet& paths) {
    const RemovalPlan plan = PlanRemoval(paths);
    if (plan.going.empty()) {
        return E_FAIL;
    }
    // The move stops unless the user accepts the last-copy risk, which is weighed with the number
    // of files in plan.asked.
    if (!ConfirmMoveRisk(LastCopyWarning(plan.last, plan.unchecked, plan.retagged), plan.asked.size())) {
        return E_FAIL;
    }
    const std::optional<std::vector<std::u16string>> gone = MoveToFolder(
        PlannedPaths(plan.going), "CResultsView::InnerMove", 1310,
        [this, &plan](const ActOnFile& act) { return ActOnPlan(plan, act); }, kResultsWords);
    // When no file moved, the rows stay as they were.
    if (!gone || gone->empty()) {
        return E_FAIL;
    }
    RemoveRows(*gone, true);
    return S_OK;
}

// The engine is told of each pair the model removes, when there is an engine, and the `ignored`
// service runs once afterwards.
HResult CResultsView::InnerIgnore(const std::vector<const ResultPair*>& pairs) {
    if (pairs.empty()) {
        return E_FAIL;
    }
    const KeptSelection kept = KeepSelection(m_model, SelectedRows(), FocusedRow());
    const int32_t focus = ClearSelection();
    FinishRemoval(kept, m_model.RemovePairs(pairs, focus, [this](const ResultPair& pair) {
        if (m_services.engine != nullptr) {
            m_services.engine->AddIgnore(pair.path1, pair.path2);
        }
    }));
    if (m_services.ignored) {
        m_services.ignored();
    }
    return S_OK;
}

// The sort marks are cleared because the new order no longer follows a clicked column.
void CResultsView::Rearrange(const CriteriaOrder& order) {
    const KeptSelection kept = KeepSelection(m_model, SelectedRows(), FocusedRow());
    ClearSelection();
    m_model.Rearrange(order);
    ClearSortMarks();
    m_table->Reload();
    Reselect(FollowSelection(m_model, kept));
}

// Only the marks change, so the table is repainted rather than reloaded.
void CResultsView::Automark(const AutomarkRules& rules) {
    m_model.Automark(rules, m_services.probe.get());
    m_table->Repaint();
}

// The focused row's file comes first and its partners follow, which is the order the tag editor
// expects in `files`.
void CResultsView::EditTags() {
    const int32_t focus = FocusedRow();
    if (focus < 0 || !m_services.editTags) {
        return;
    }
    const std::u16string file = m_model.RowFile(focus);
    std::vector<std::u16string> files{file};
    for (const std::u16string& partner : m_model.Partners(file)) {
        files.push_back(partner);
    }
    int32_t edited = 0;
    // A failed or cancelled edit, or an index outside `files`, leaves everything untouched.
    if (!m_services.editTags(files, edited) || edited < 0 || static_cast<size_t>(edited) >= files.size()) {
        return;
    }
    if (m_services.engine != nullptr) {
        // Only the file that the editor reports as edited is unmarked in the engine and forgotten
        // by the model.
        m_services.engine->UnmarkFile(files[static_cast<size_t>(edited)]);
    }
    m_model.ForgetInfo(files[static_cast<size_t>(edited)]);
    m_table->Repaint();
}

// Action 2 ignores the pair formed by `file` and `other`; any other action deletes `file`. The
// result is 1 on success, and 0 when `file` is null, no pair matches, or the removal fails.
intptr_t CResultsView::OnEditorAction(const EditorAction& action) {
    if (action.file == nullptr) {
        return 0;
    }
    if (action.action == 2) {
        const ResultPair* pair =
            action.other != nullptr ? m_model.FindPair(*action.file, *action.other) : nullptr;
        return pair != nullptr && InnerIgnore({pair}) == S_OK ? 1 : 0;
    }
    PathSet one;
    one.insert(*action.file);
    return InnerDelete(one) == S_OK ? 1 : 0;
}

// With no pairs there is nothing to write, so an error is shown; a cancelled file choice writes
// nothing.
void CResultsView::SavePlaylist() {
    if (m_model.PairCount() == 0) {
        m_services.shell->ShowError(this, ToQString(Translate(u"RESULTS_NO_PLAYLIST")));
        return;
    }
    const std::optional<std::u16string> file = m_services.shell->ChoosePlaylistFile(this);
    if (!file) {
        return;
    }
    // The playlist bytes replace the chosen file atomically; a nonzero error is logged and shown
    // with the file's name and the error text.
    if (const int error = kes::ReplaceFileAtomically(kes::Utf16ToUtf8(*file), m_model.PlaylistBytes());
        error != 0) {
        LogUnsignedFailure("CResultsView::SavePlaylist", 1, static_cast<uint32_t>(error));
        m_services.shell->ShowError(this, ToQString(FillIn(Translate(u"RESULTS_PLAYLIST_FAILED"),
                                                           {FileNameOf(*file), ErrorText(error)})));
    }
}
