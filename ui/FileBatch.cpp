#include "ui/FileBatch.h"

#include "app/Logger.h"
#include "app/Translator.h"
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
    return ::lstat(kes::Utf16ToUtf8(path).c_str(), &status) == 0;
}

void OpenOrTell(IFileShell& shell, QWidget* owner, const std::u16string& path, const char* operation) {
    const char16_t* reason = nullptr;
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

bool TrashFiles(IFileShell& shell, QWidget* owner, const std::u16string& question,
                const std::vector<std::u16string>& paths, std::vector<std::u16string>& gone, bool& failed) {
    gone.clear();
    failed = false;
    if (!question.empty() && !shell.Confirm(owner, ToQString(question))) {
        return false;
    }
    for (const std::u16string& path : paths) {
        // A file that was already gone is not a failure: it is where the user wanted it.
        if (!shell.MoveToTrash(path) && PathExists(path)) {
            failed = true;
        }
    }
    for (const std::u16string& path : paths) {
        if (!PathExists(path)) {
            gone.push_back(path);
        }
    }
    return true;
}

std::optional<std::u16string> MoveTargetFolder(IFileShell& shell, QWidget* owner, bool useMoveFolder,
                                               const std::u16string& moveFolder,
                                               const std::vector<std::u16string>& paths) {
    if (useMoveFolder && !moveFolder.empty()) {
        return moveFolder;
    }
    std::optional<std::u16string> chosen = shell.ChooseFolder(owner, ToQString(MoveFolderTitle(paths)));
    if (!chosen || chosen->empty()) {
        return std::nullopt;
    }
    return chosen;
}

MoveOutcome MoveFiles(const std::vector<std::u16string>& paths, const std::u16string& folder,
                      const char* operation, int site) {
    MoveOutcome outcome;
    for (const std::u16string& path : paths) {
        const bool exists = PathExists(path);
        if (exists && IsInFolder(path, folder)) {
            outcome.alreadyThere.push_back(path);
            continue;
        }
        std::u16string target;
        const int error = exists ? MoveIntoFolder(path, folder, target, operation, site) : 0;
        if (error == 0 || !PathExists(path)) {
            outcome.gone.push_back(path);
            continue;
        }
        if (outcome.failed++ == 0) {
            outcome.firstFailed = path;
            // Every numbered name taken is no system error; any other names the place that refused.
            outcome.firstReason = error == EEXIST
                                      ? Translate(u"FILES_MOVE_NAMES_TAKEN")
                                      : FillIn(Translate(u"FILES_MOVE_PLACE"),
                                               {MoveFailurePlace(path, target), ErrorText(error)});
        }
    }
    return outcome;
}
