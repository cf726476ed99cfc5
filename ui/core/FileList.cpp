/*
 * Holds the folders tab's file list decisions as plain functions over strings and the disk.
 * ListFolder reads a folder into entries with shown names and a folders-first natural order.
 * FileListMenu and FileListViewMenu choose popups. The message builders translate a key and fill
 * its %1, %2 ... places through FillIn, naming one file by its shown name or giving a count.
 */
#include "ui/core/FileList.h"

#include "app/Translator.h"
#include "platform/FolderEntries.h"
#include "platform/Text.h"
#include "ui/core/CommandIds.h"
#include "ui/core/Formatters.h"
#include "ui/core/NaturalOrder.h"
#include "ui/core/ResGenerator.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

std::u16string FormatSizeKB(uint64_t bytes) {
    // Zero bytes and sizes above UINT32_MAX give empty text.
    if (bytes == 0 || bytes > UINT32_MAX) {
        return {};
    }
    // Example: 1000 bytes give 1 kB, and 1234567 bytes give 1205 kB, because the division
    // truncates.
    const auto kilobytes = static_cast<uint32_t>(bytes < 1024 ? 1 : bytes / 1024);
    return FormatNumber(kilobytes) + u" kB";
}

std::vector<ListedEntry> ListFolder(const std::u16string& folder) {
    std::vector<kes::FolderEntry> entries;
    std::vector<ListedEntry> listed;
    // A folder that cannot be listed gives an empty list.
    if (!kes::ListFolderEntries(kes::Utf16ToUtf8(folder), entries)) {
        return listed;
    }
    std::u16string prefix = folder;
    // Ensures one separator between folder and name: "/music" becomes "/music/", and "/" stays as
    // it is.
    if (prefix.empty() || prefix.back() != u'/') {
        prefix += u'/';
    }
    listed.reserve(entries.size());
    for (const kes::FolderEntry& entry : entries) {
        if (entry.name.front() == '.') {
            continue;
        }
        const std::u16string name = kes::Utf8ToUtf16(entry.name);
        listed.push_back({prefix + name, ShownName(name), entry.folder, entry.size, entry.modified});
    }
    // When exactly one of the pair is a folder, returning a.folder puts that folder first.
    // Otherwise the raw names after the prefix are compared in natural order.
    std::sort(listed.begin(), listed.end(), [&prefix](const ListedEntry& a, const ListedEntry& b) {
        if (a.folder != b.folder) {
            return a.folder;
        }
        return NaturalLess(std::u16string_view(a.path).substr(prefix.size()),
                           std::u16string_view(b.path).substr(prefix.size()));
    });
    return listed;
}

bool IsFolderOnDisk(const std::u16string& path) {
    std::error_code error;
    return std::filesystem::is_directory(kes::Utf16ToUtf8(path), error);
}

std::u16string ShownName(std::u16string_view name) {
    std::u16string shown(name);
    for (size_t i = 0; i < shown.size(); ++i) {
        const bool high = shown[i] >= 0xD800 && shown[i] <= 0xDBFF;
        const bool low = shown[i] >= 0xDC00 && shown[i] <= 0xDFFF;
        // A high surrogate followed by a low one is kept as a pair. Any other surrogate, high or
        // low, is replaced.
        if (high && i + 1 < shown.size() && shown[i + 1] >= 0xDC00 && shown[i + 1] <= 0xDFFF) {
            ++i; // a pair: one character beyond the basic plane
        } else if (high || low) {
            shown[i] = 0xFFFD;
        }
    }
    return shown;
}

bool IsFileSystemPath(std::u16string_view path) {
    // A lone "/" is too short and does not count.
    return path.size() > 1 && path.front() == u'/';
}

Menu FileListMenu(int files, int folders, bool networkWorking) {
    if (files > 0 && folders == 0) {
        return CResGenerator::CreateTagsMenu(networkWorking);
    }
    if (folders > 0 && files == 0) {
        // A folder can never be looked up in the network.
        return CResGenerator::CreateNetFindMenu(networkWorking);
    }
    // A mixed selection or an empty one gets an empty menu.
    return {};
}

Menu FileListViewMenu(uint32_t current) {
    MenuItem view;
    view.kind = MenuItem::Kind::Submenu;
    view.text = Translate(u"MENU_VIEW");
    for (const uint32_t id :
         {cmd::kViewMediumIcons, cmd::kViewSmallIcons, cmd::kViewList, cmd::kViewDetails}) {
        MenuItem mode;
        mode.id = id;
        mode.text = CResGenerator::GetCommandText(id);
        mode.enabled = true;
        mode.checkable = true;
        mode.checked = id == current;
        view.items.push_back(std::move(mode));
    }
    return {{std::move(view)}};
}

std::u16string FillIn(std::u16string_view text, std::initializer_list<std::u16string_view> values) {
    std::u16string filled;
    filled.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Turns the character after '%' into an index, '1' giving 0. At the end of the text there
        // is no next character, so the index is out of range. Characters below '1' wrap around to
        // a huge size_t, so "%0" stays literal. Example: "%2 of %1" with {"a", "b"} gives "b of
        // a", and "%3" stays as it is.
        const size_t number = i + 1 < text.size() ? static_cast<size_t>(text[i + 1] - u'1') : values.size();
        if (text[i] == u'%' && number < values.size()) {
            filled += values.begin()[number];
            ++i;
        } else {
            filled += text[i];
        }
    }
    return filled;
}

std::u16string_view FileNameOf(std::u16string_view path) {
    const size_t slash = path.rfind(u'/');
    // A path without '/' is its own name.
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

namespace {

std::u16string Count(size_t count) {
    return kes::AsciiToUtf16(std::to_string(count));
}

std::u16string OneOrMany(const char16_t* oneKey, const char16_t* manyKey,
                         const std::vector<std::u16string>& paths) {
    if (paths.size() == 1) {
        // Names the one file; for any other count, including zero, the count is filled in.
        return FillIn(Translate(oneKey), {ShownName(FileNameOf(paths.front()))});
    }
    return FillIn(Translate(manyKey), {Count(paths.size())});
}

} // namespace

std::u16string TrashQuestion(const std::vector<std::u16string>& paths) {
    return OneOrMany(u"FILES_TRASH_ONE", u"FILES_TRASH_MANY", paths);
}

namespace {

// The files a folder holds, in every subfolder; links are counted, never followed. Nothing when `path` is
// no folder.
std::optional<size_t> FilesInFolder(const std::u16string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path folder(kes::Utf16ToUtf8(path));
    // symlink_status does not follow links, so a link to a folder is not treated as a folder here
    // and is counted like a file.
    if (!fs::is_directory(fs::symlink_status(folder, error))) {
        return std::nullopt;
    }
    size_t files = 0;
    // Unreadable subfolders are skipped. Any other error ends the walk, and the count reached so
    // far is returned.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error)) {
        // is_directory follows links while is_symlink does not, so every non-folder and every
        // link, even one to a folder, counts as one file.
        if (!it->is_directory(error) || it->is_symlink(error)) {
            ++files;
        }
    }
    return files;
}

} // namespace

std::u16string TrashQuestionOnDisk(const std::vector<std::u16string>& paths) {
    size_t folders = 0;
    size_t held = 0;
    for (const std::u16string& path : paths) {
        if (const std::optional<size_t> files = FilesInFolder(path)) {
            ++folders;
            held += *files;
        }
    }
    // Without any folder among the paths, the plain file question is asked.
    if (folders == 0) {
        return TrashQuestion(paths);
    }
    // For several paths, the message gives the number of paths and the total of files held by the
    // folders among them.
    if (paths.size() > 1) {
        return FillIn(Translate(u"FILES_TRASH_ITEMS"), {Count(paths.size()), Count(held)});
    }
    const std::u16string name = ShownName(FileNameOf(paths.front()));
    // One folder gets one of three texts, for zero, one, or more files held.
    if (held == 0) {
        return FillIn(Translate(u"FILES_TRASH_FOLDER_EMPTY"), {name});
    }
    if (held == 1) {
        return FillIn(Translate(u"FILES_TRASH_FOLDER_ONE"), {name});
    }
    return FillIn(Translate(u"FILES_TRASH_FOLDER"), {name, Count(held)});
}

std::u16string MoveFolderTitle(const std::vector<std::u16string>& paths) {
    return OneOrMany(u"FILES_MOVE_ONE", u"FILES_MOVE_MANY", paths);
}

std::u16string AlreadyInFolderNotice(const std::vector<std::u16string>& paths) {
    return OneOrMany(u"FILES_MOVE_ALREADY_ONE", u"FILES_MOVE_ALREADY_MANY", paths);
}

std::u16string BatchFailure(const char16_t* oneKey, const char16_t* manyKey, size_t failed,
                            std::u16string_view firstPath, std::u16string_view reason) {
    const std::u16string name = ShownName(FileNameOf(firstPath));
    // The one-file key takes the name and the reason; the many-files key takes the count first.
    if (failed == 1) {
        return FillIn(Translate(oneKey), {name, reason});
    }
    return FillIn(Translate(manyKey), {Count(failed), name, reason});
}

std::u16string ListedFiles(std::u16string_view headline, const std::vector<std::u16string>& paths) {
    constexpr size_t kListed = 15;
    std::u16string text(headline);
    for (size_t i = 0; i < paths.size() && i < kListed; ++i) {
        text += u'\n';
        text += ShownName(FileNameOf(paths[i]));
    }
    // Example: 20 paths give 15 names, then the translated "more" text and 5.
    if (paths.size() > kListed) {
        text += u'\n';
        text += Translate(u"CONVERT_MORE");
        text += u' ';
        text += Count(paths.size() - kListed);
    }
    return text;
}

std::u16string ErrorText(int error) {
    // The C library's text, in the user's language when the locale gives one.
    return kes::Utf8ToUtf16(std::strerror(error));
}
