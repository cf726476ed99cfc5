#include "ui/FileBatch.h"

#include "platform/Text.h"
#include "ui/FileShell.h"
#include "ui/core/FileMoves.h"

#include <sys/stat.h>

bool PathExists(const std::u16string& path) {
    struct stat status {};
    return ::lstat(kes::Utf16ToUtf8(path).c_str(), &status) == 0;
}

bool TrashFiles(IFileShell& shell, QWidget* owner, bool confirm, const std::vector<std::u16string>& paths,
                std::vector<std::u16string>& gone, bool& failed) {
    gone.clear();
    failed = false;
    if (confirm && !shell.ConfirmDelete(owner, static_cast<int>(paths.size()))) {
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
                                               const std::u16string& moveFolder) {
    if (useMoveFolder && !moveFolder.empty()) {
        return moveFolder;
    }
    std::optional<std::u16string> chosen = shell.ChooseFolder(owner);
    if (!chosen || chosen->empty()) {
        return std::nullopt;
    }
    return chosen;
}

std::vector<std::u16string> MoveFiles(const std::vector<std::u16string>& paths, const std::u16string& folder,
                                      const char* operation, int site) {
    std::vector<std::u16string> gone;
    for (const std::u16string& path : paths) {
        std::u16string target;
        if (MoveIntoFolder(path, folder, target, operation, site) == 0 || !PathExists(path)) {
            gone.push_back(path);
        }
    }
    return gone;
}
