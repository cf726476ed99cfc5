/*
 * Connects the tag editor dialog to the results tab. File details come straight from the results
 * model. Deletions and ignored pairs are sent to the view as WM_EDITORACTION records, and the
 * view's answer becomes the return value.
 */
#include "ui/results/ResultsTagEditor.h"

#include "platform/AppMessages.h"
#include "ui/core/results/ResultsModel.h"
#include "ui/dialogs/TagEditorDlg.h"
#include "ui/results/ResultsView.h"

bool CResultsTagEditorHost::GetInfo(const std::u16string& path, EditorFileInfo& info) {
    const ResultFileInfo* details = m_model.GetInfo(path);
    // An unknown path leaves info untouched and returns false.
    if (details == nullptr) {
        return false;
    }
    info.title = details->title;
    info.artist = details->artist;
    info.album = details->album;
    info.size = details->size;
    info.duration = details->duration;
    info.bitrate = details->bitrate;
    return true;
}

bool CResultsTagEditorHost::DeleteFile(const std::u16string& file) {
    const EditorAction action{1, &file, nullptr};
    // Sent, not posted: the record lives only as long as this call.
    return m_poster.Send(m_view, WM_EDITORACTION, reinterpret_cast<uintptr_t>(&action), 0) != 0;
}

bool CResultsTagEditorHost::IgnorePair(const std::u16string& file, const std::u16string& other) {
    // Action 2 carries both files of the pair, while action 1 leaves the second pointer null.
    const EditorAction action{2, &file, &other};
    return m_poster.Send(m_view, WM_EDITORACTION, reinterpret_cast<uintptr_t>(&action), 0) != 0;
}

bool RunResultsTagEditor(CResultsModel& model, IMessagePoster& poster, PostTarget view, IFileShell& shell,
                         QWidget* parent, const std::vector<std::u16string>& files, int32_t& edited,
                         OwnChangesSink ownChanges) {
    // The host lives on this stack frame, so it outlives the modal dialog that uses it.
    CResultsTagEditorHost host(model, poster, view);
    CTagEditorDlg dialog(files, host, shell, parent);
    dialog.TellWrites(std::move(ownChanges));
    return dialog.Run(edited);
}
