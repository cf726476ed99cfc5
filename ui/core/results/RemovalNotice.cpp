/*
 * Builds the texts shown after a removal. DoneMessage puts the parts together in a fixed order:
 * what failed, what was left alone as changed or remounted, what became a last copy meanwhile,
 * what a move kept in both places, and what was already in the folder. Each part is a paragraph of
 * its own. Each helper returns an empty string when it has nothing to say, and Append drops empty
 * parts, so the message holds only the paragraphs that apply.
 */
#include "ui/core/results/RemovalNotice.h"

#include "app/Translator.h"
#include "platform/FileMove.h"
#include "ui/core/FileList.h"
#include "ui/core/FileMoves.h"
#include "ui/core/results/ResultsCommands.h"

#include <cerrno>

namespace {

// Parts are joined by a blank line; an empty part adds nothing, and the first non-empty part gets
// no separator before it.
void Append(std::u16string& text, const std::u16string& part) {
    if (!part.empty()) {
        text += text.empty() ? part : u"\n\n" + part;
    }
}

std::u16string LeftBothNotice(const std::vector<LeftBothFile>& files) {
    if (files.empty()) {
        return {};
    }
    const std::u16string name = ShownName(FileNameOf(files.front().path));
    // One file is told by its own name and the place it went; two or more reach AboutFiles, which
    // gets the many key for both its cases since its one-file case cannot occur here.
    if (files.size() == 1) {
        return FillIn(Translate(u"FILES_MOVE_LEFT_BOTH_ONE"), {name, files.front().target});
    }
    std::vector<std::u16string> paths;
    paths.reserve(files.size());
    for (const LeftBothFile& file : files) {
        paths.push_back(file.path);
    }
    return AboutFiles(u"FILES_MOVE_LEFT_BOTH_MANY", u"FILES_MOVE_LEFT_BOTH_MANY", paths);
}

std::u16string FailureText(const RemovalDone& done, RemovalKind kind) {
    if (done.failed == 0) {
        return {};
    }
    // A failed trash gets one general text, whatever the error or the count.
    if (kind == RemovalKind::Trash) {
        return Translate(u"RESULTS_TRASH_FAILED");
    }
    // Every numbered name taken is no system error, nor a file written to while it was copied; any other
    // names the place that refused.
    std::u16string reason;
    if (done.firstError == EEXIST) {
        reason = Translate(u"FILES_MOVE_NAMES_TAKEN");
    } else if (done.firstError == kes::kMoveWrittenDuringCopy) {
        reason = Translate(u"FILES_MOVE_WRITTEN_DURING_COPY");
    } else {
        reason = FillIn(Translate(u"FILES_MOVE_PLACE"),
                        {MoveFailurePlace(done.firstFailed, done.firstTarget), ErrorText(done.firstError)});
    }
    // The count and the first failed file go with the reason, so the text covers one failure or
    // many.
    return BatchFailure(u"FILES_MOVE_FAILED_ONE", u"FILES_MOVE_FAILED_MANY", done.failed, done.firstFailed,
                        reason);
}

} // namespace

std::u16string LeftAloneNotice(const std::vector<std::u16string>& changed,
                               const std::vector<std::u16string>& remounted, const RemovalWords& words) {
    std::u16string text = NamedFiles(words.changedOne, words.changedMany, changed);
    Append(text, AboutFiles(words.remountedOne, words.remountedMany, remounted));
    return text;
}

RemovalMessage DoneMessage(const RemovalDone& done, RemovalKind kind, const RemovalWords& words) {
    RemovalMessage message;
    message.text = FailureText(done, kind);
    // Set from the count alone, so it holds even when the failure text is the only paragraph.
    message.failure = done.failed > 0;
    // The left-alone words depend on the tab, so the results and the analysis speak of their own
    // source.
    Append(message.text, LeftAloneNotice(done.changed, done.remounted, words));
    Append(message.text, NowLastNotice(done.nowLast));
    Append(message.text, LeftBothNotice(done.leftBoth));
    if (!done.alreadyThere.empty()) {
        Append(message.text, AlreadyInFolderNotice(done.alreadyThere));
    }
    return message;
}
