#include "ui/core/tags/TagConverter.h"

#include "app/Logger.h"
#include "platform/FileMove.h"
#include "platform/Text.h"
#include "ui/core/tags/TagAccess.h"

#include <cerrno>

namespace {

struct Placeholder {
    size_t open = 0;  // the '<'
    size_t close = 0; // the '>'
    TagFieldId field = 0;
};

// The next placeholder at or after `from`. A '<' whose text up to the next '>' names no field is ordinary
// text, and the search goes on right after it.
bool NextPlaceholder(std::u16string_view pattern, size_t from, Placeholder& found) {
    for (size_t open = pattern.find(u'<', from); open != std::u16string_view::npos;
         open = pattern.find(u'<', open + 1)) {
        const size_t close = pattern.find(u'>', open + 1);
        if (close == std::u16string_view::npos) {
            return false;
        }
        const TagFieldId field = PlaceholderField(pattern.substr(open + 1, close - open - 1));
        if (field != 0) {
            found = {open, close, field};
            return true;
        }
    }
    return false;
}

bool IsDroppedFromNames(char16_t c) {
    return c < 32 || std::u16string_view(u"\"*/:<>?\\|").find(c) != std::u16string_view::npos;
}

void AppendForName(std::u16string& name, std::u16string_view text) {
    for (const char16_t c : text) {
        if (!IsDroppedFromNames(c)) {
            name += c;
        }
    }
}

size_t NameStart(std::u16string_view path) {
    const size_t slash = path.rfind(u'/');
    return slash == std::u16string_view::npos ? 0 : slash + 1;
}

} // namespace

TagFieldId PlaceholderField(std::u16string_view name) {
    static constexpr std::u16string_view kNames[] = {u"title", u"artist",  u"album", u"year",
                                                     u"track", u"comment", u"genre"};
    for (size_t i = 0; i < std::size(kNames); ++i) {
        if (kes::EqualsIgnoreAsciiCase(name, kNames[i])) {
            return static_cast<TagFieldId>(i + 1);
        }
    }
    return 0;
}

std::vector<FieldText> SplitFileName(std::u16string_view pattern, std::u16string_view name) {
    std::vector<FieldText> fields;
    size_t position = 0;
    size_t literalStart = 0;
    TagFieldId pending = 0;
    const auto give = [&](size_t end) {
        if (pending != 0) {
            fields.push_back({pending, std::u16string(name.substr(position, end - position))});
        }
    };
    Placeholder placeholder;
    while (NextPlaceholder(pattern, literalStart, placeholder)) {
        const std::u16string_view literal = pattern.substr(literalStart, placeholder.open - literalStart);
        if (!literal.empty()) {
            const size_t at =
                position < name.size() ? name.find(literal, position) : std::u16string_view::npos;
            if (at != std::u16string_view::npos) {
                give(at);
                position = at + literal.size();
            } else {
                position = name.size();
            }
        } else if (pending != 0) {
            // Two placeholders in a row: the first takes one word.
            const size_t blank =
                position < name.size() ? name.find_first_of(u" \t", position) : std::u16string_view::npos;
            if (blank != std::u16string_view::npos) {
                give(blank);
                position = blank + 1;
            } else {
                position = name.size();
            }
        }
        pending = placeholder.field;
        literalStart = placeholder.close + 1;
    }
    const std::u16string_view tail = pattern.substr(literalStart);
    if (tail.empty()) {
        give(name.size());
    } else if (position <= name.size()) {
        const size_t at = name.find(tail, position);
        if (at != std::u16string_view::npos) {
            give(at);
        }
    }
    return fields;
}

std::u16string BuildFileName(std::u16string_view pattern,
                             const std::function<std::u16string(TagFieldId)>& field, int& placeholders) {
    std::u16string name;
    placeholders = 0;
    size_t literalStart = 0;
    Placeholder placeholder;
    while (NextPlaceholder(pattern, literalStart, placeholder)) {
        AppendForName(name, pattern.substr(literalStart, placeholder.open - literalStart));
        AppendForName(name, field(placeholder.field));
        ++placeholders;
        literalStart = placeholder.close + 1;
    }
    AppendForName(name, pattern.substr(literalStart));
    return name;
}

HResult TagsFromFileName(ITagAccess& tags, std::u16string_view pattern, std::u16string_view path) {
    if (path.empty() || pattern.empty()) {
        return E_FAIL;
    }
    const HResult opened = tags.Open(path);
    if (Failed(opened)) {
        return opened;
    }
    std::u16string_view name = path.substr(NameStart(path));
    name = name.substr(0, name.rfind(u'.'));
    int written = 0;
    for (const FieldText& value : SplitFileName(pattern, name)) {
        if (Succeeded(tags.SetField(value.field, value.text))) {
            ++written;
        }
    }
    tags.Close();
    return written > 0 ? S_OK : E_FAIL;
}

HResult RenameFromTags(ITagAccess& tags, std::u16string_view path, std::u16string_view pattern,
                       std::u16string& renamed) {
    if (path.empty() || pattern.empty()) {
        return E_FAIL;
    }
    const HResult opened = tags.Open(path);
    if (Failed(opened)) {
        return opened;
    }
    const size_t nameStart = NameStart(path);
    const std::u16string_view oldName = path.substr(nameStart);
    const size_t dot = oldName.rfind(u'.');
    const std::u16string_view extension =
        dot == std::u16string_view::npos ? std::u16string_view() : oldName.substr(dot);
    int placeholders = 0;
    const std::u16string stem = BuildFileName(
        pattern,
        [&tags](TagFieldId field) {
            std::u16string text;
            tags.GetField(field, text);
            return text;
        },
        placeholders);
    tags.Close();
    // Only an extension would make a hidden file; "." and ".." are no names at all.
    if (placeholders == 0 || stem.empty() || stem == u"." || stem == u"..") {
        return E_FAIL;
    }
    std::u16string target(path.substr(0, nameStart));
    target += stem;
    target += extension;
    const int error = MoveFileNoReplace(kes::Utf16ToUtf8(path), kes::Utf16ToUtf8(target));
    if (error != 0) {
        if (error != EEXIST) {
            LogUnsignedFailure("CTagEditorPane::RenameFromTags", 617, static_cast<uint32_t>(error));
        }
        return E_FAIL;
    }
    renamed = std::move(target);
    return S_OK;
}
