/*
 * Carries out single-file open, trash and move steps for the views and turns their outcomes into
 * ActResult values or message boxes through an IFileShell. Existence is checked with lstat on the
 * UTF-8 form of the path, and a step whose file is gone afterwards counts as done, so callers drop
 * its row. A move first settles its folder through MoveTargetFolder, then calls MoveOneIntoFolder
 * for each file.
 */
#include "ui/FileBatch.h"

#include "app/Logger.h"
#include "app/Translator.h"
#include "platform/FileMove.h"
#include "platform/Text.h"
#include "ui/FileShell.h"
#include "ui/QtText.h"
#include "ui/core/FileList.h"
#include "ui/core/FileMoves.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

bool PathExists(const std::u16string& path) {
    struct stat status {};
    // lstat does not follow links, so a dangling link still counts as present.
    return ::lstat(kes::Utf16ToUtf8(path).c_str(), &status) == 0;
}

void OpenOrTell(IFileShell& shell, QWidget* owner, const std::u16string& path, const char* operation) {
    const char16_t* reason = nullptr;
    // A missing file is reported as gone without trying to open it.
    if (!PathExists(path)) {
        reason = u"FILES_GONE";
    } else if (!shell.Open(path)) {
        reason = u"FILES_NO_PROGRAM";
    } else {
        return;
    }
    LogFailureWithText(operation, 1, path);
    shell.ShowError(owner, ToQString(BatchFailure(u"FILES_OPEN_FAILED", u"FILES_OPEN_FAILED", 1, path,
                                                  Translate(reason))));
}

ActResult TrashOne(IFileShell& shell, const std::u16string& path) {
    // A failed trash still counts as done when the file has disappeared.
    if (shell.MoveToTrash(path) || !PathExists(path)) {
        return {};
    }
    return {ActResult::End::Failed, 0, {}};
}

void TellRemoval(IFileShell& shell, QWidget* owner, const RemovalDone& done, RemovalKind kind,
                 const RemovalWords& words) {
    const RemovalMessage message = DoneMessage(done, kind, words);
    if (message.failure) {
        shell.ShowError(owner, ToQString(message.text));
    } else if (!message.text.empty()) {
        shell.ShowNotice(owner, ToQString(message.text));
    }
}

std::optional<std::u16string> MoveTargetFolder(IFileShell& shell, QWidget* owner, bool useMoveFolder,
                                               const std::u16string& moveFolder,
                                               const std::vector<std::u16string>& paths) {
    if (useMoveFolder && !moveFolder.empty()) {
        return moveFolder;
    }
    std::optional<std::u16string> chosen = shell.ChooseFolder(owner, ToQString(MoveFolderTitle(paths)));
    // An empty choice is treated like a cancel, so files are never moved to an empty folder name.
    if (!chosen || chosen->empty()) {
        return std::nullopt;
    }
    return chosen;
}

ActResult MoveOneIntoFolder(const std::u16string& path, const std::u16string& folder, const char* operation,
                            int site) {
    const bool exists = PathExists(path);
    if (exists && IsInFolder(path, folder)) {
        return {ActResult::End::AlreadyThere, 0, {}};
    }
    std::u16string target;
    // A missing path skips the move and keeps error 0, so it ends as done.
    const int error = exists ? MoveIntoFolder(path, folder, target, operation, site) : 0;
    if (error == kes::kMoveLeftBoth) {
        return {ActResult::End::LeftBoth, 0, std::move(target)};
    }
    // After a failed move the file is checked again; if it is gone, the step counts as done.
    if (error == 0 || !PathExists(path)) {
        return {};
    }
    return {ActResult::End::Failed, error, std::move(target)};
}
