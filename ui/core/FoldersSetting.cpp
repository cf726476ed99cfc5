/*
 * Writes and reads the Folders setting text, one quoted entry per selected folder, and tells which
 * paths that text can carry.
 */
#include "ui/core/FoldersSetting.h"

std::u16string BuildFoldersSetting(const std::vector<SelectedFolder>& folders) {
    std::u16string text;
    for (const SelectedFolder& folder : folders) {
        text += u'"';
        text += folder.path;
        text += u"\":";
        if (!folder.recurse) {
            text += u'*';
        }
        // A group outside the known range is written as the first group, so every entry holds one
        // digit: "/m" without subfolders in group 3 gives "\"/m\":*3;".
        const bool known = folder.group >= kFirstFolderGroup && folder.group <= kLastFolderGroup;
        text += static_cast<char16_t>(u'0' + (known ? folder.group : kFirstFolderGroup));
        text += u';';
    }
    return text;
}

std::vector<SelectedFolder> ParseFoldersSetting(std::u16string_view text) {
    std::vector<SelectedFolder> folders;
    size_t open = text.find(u'"');
    while (open != std::u16string_view::npos) {
        const size_t close = text.find(u'"', open + 1);
        if (close == std::u16string_view::npos) {
            break;
        }
        SelectedFolder folder;
        folder.path = std::u16string(text.substr(open + 1, close - open - 1));
        // After the closing quote reading is by position: ':' then an optional '*' then one
        // character taken as the group, whatever it is.
        size_t at = close + 1;
        if (at < text.size() && text[at] == u':') {
            ++at;
            if (at < text.size() && text[at] == u'*') {
                folder.recurse = false;
                ++at;
            }
            if (at < text.size()) {
                const char16_t digit = text[at];
                folder.group = digit >= u'2' && digit <= u'4' ? digit - u'0' : kFirstFolderGroup;
                ++at;
            }
        }
        folders.push_back(std::move(folder));
        // The ';' and anything up to the next quote are passed over; a quote left unclosed ends
        // reading.
        open = text.find(u'"', at);
    }
    return folders;
}

bool IsStorableFolderPath(std::u16string_view path) {
    // A line break would also end the value in the portable profile file, and start a line of its own.
    return path.find_first_of(u"\"\r\n") == std::u16string_view::npos;
}
