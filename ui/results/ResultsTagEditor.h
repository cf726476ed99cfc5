#pragma once

#include "platform/MessagePoster.h"
#include "ui/core/OwnChanges.h"
#include "ui/core/tags/TagEditorModel.h"

#include <cstdint>
#include <string>
#include <vector>

class CResultsModel;
class IFileShell;
class QWidget;

// The results tab as the tag editor dialog reaches it: file details from its model, and deletions and
// ignored pairs sent to the view as WM_EDITORACTION, which carries them out with its own questions.
// Interface thread only.
class CResultsTagEditorHost final : public ITagEditorHost {
public:
    CResultsTagEditorHost(CResultsModel& model, IMessagePoster& poster, PostTarget view)
        : m_model(model), m_poster(poster), m_view(view) {}

    bool GetInfo(const std::u16string& path, EditorFileInfo& info) override;
    bool DeleteFile(const std::u16string& file) override;
    bool IgnorePair(const std::u16string& file, const std::u16string& other) override;

private:
    CResultsModel& m_model;
    IMessagePoster& m_poster;
    PostTarget m_view;
};

// Command 130 of the results tab: the tag editor over `files` (the edited one first), modal over `parent`.
// True after APPLY, with the edited file's index. Each write it makes is told to `ownChanges`.
bool RunResultsTagEditor(CResultsModel& model, IMessagePoster& poster, PostTarget view, IFileShell& shell,
                         QWidget* parent, const std::vector<std::u16string>& files, int32_t& edited,
                         OwnChangesSink ownChanges);
