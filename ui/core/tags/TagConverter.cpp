/*
 * Turns file names into tag fields and tag fields into file names along a pattern of literal text
 * and <field> placeholders. NextPlaceholder is the one scanner that SplitFileName, BuildFileName
 * and HasPlaceholder share, so both directions read a pattern alike. TagsFromFileName and
 * RenameFromTags each open one file through ITagAccess, close it before their result depends on
 * anything further, and record why a file was left in an optional ConvertLeft. ConvertFiles runs
 * one of them over a list with a single ITagAccess, and ConvertMessage turns the misses into
 * translated paragraphs grouped by reason.
 */
#include "ui/core/tags/TagConverter.h"

#include "app/Logger.h"
#include "app/Strings.h"
#include "app/Translator.h"
#include "app/UnicodeLetters.h"
#include "platform/FileMove.h"
#include "platform/Text.h"
#include "plugins/Taggers.h"
#include "ui/core/FileList.h"
#include "ui/core/tags/TagAccess.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace {

struct Placeholder {
    size_t open = 0;  // the '<'
    size_t close = 0; // the '>'
    TagFieldId field = 0;
};

// The next placeholder at or after `from`. A '<' whose text up to the next '>' names no field is ordinary
// text, and the search goes on right after it.
bool NextPlaceholder(std::u16string_view pattern, size_t from, Placeholder& found) {
    // For "<x<title>", the '<' at 0 reaches the '>' at 8 but "x<title" names no field, so the
    // search resumes at the '<' at 2 and finds title with open 2 and close 8.
    for (size_t open = pattern.find(u'<', from); open != std::u16string_view::npos;
         open = pattern.find(u'<', open + 1)) {
        const size_t close = pattern.find(u'>', open + 1);
        // Once a '<' has no '>' after it, no later '<' can have one either, so the search ends
        // here.
        if (close == std::u16string_view::npos) {
            return false;
        }
        // PlaceholderField ignores ASCII case, so "<Title>" counts as a placeholder too.
        const TagFieldId field = PlaceholderField(pattern.substr(open + 1, close - open - 1));
        if (field != 0) {
            found = {open, close, field};
            return true;
        }
    }
    return false;
}

bool IsDroppedFromNames(char16_t c) {
    // Control characters below 32 and the nine listed characters are dropped, not replaced, so
    // "AC/DC" becomes "ACDC".
    return c < 32 || std::u16string_view(u"\"*/:<>?\\|").find(c) != std::u16string_view::npos;
}

void AppendForName(std::u16string& name, std::u16string_view text) {
    for (const char16_t c : text) {
        if (!IsDroppedFromNames(c)) {
            name += c;
        }
    }
}

// Both the reason and the error are overwritten, so a later Tell without an error number clears
// one set earlier. A null `left` makes the call do nothing.
void Tell(ConvertLeft* left, ConvertMiss why, int error = 0) {
    if (left != nullptr) {
        left->why = why;
        left->error = error;
    }
}

bool HasPlaceholder(std::u16string_view pattern) {
    Placeholder placeholder;
    return NextPlaceholder(pattern, 0, placeholder);
}

// The index just past the last '/', or 0 when the path has none. Only '/' separates folders here.
size_t NameStart(std::u16string_view path) {
    const size_t slash = path.rfind(u'/');
    return slash == std::u16string_view::npos ? 0 : slash + 1;
}

} // namespace

TagFieldId PlaceholderField(std::u16string_view name) {
    static constexpr std::u16string_view kNames[] = {u"title", u"artist",  u"album", u"year",
                                                     u"track", u"comment", u"genre"};
    // The field id is the index in kNames plus one: title 1, artist 2, album 3, year 4, track 5,
    // comment 6, genre 7.
    for (size_t i = 0; i < std::size(kNames); ++i) {
        if (kes::EqualsIgnoreAsciiCase(name, kNames[i])) {
            return static_cast<TagFieldId>(i + 1);
        }
    }
    return 0;
}

// `position` marks where the unclaimed part of the name starts, and `pending` is the field waiting
// for its piece. Each literal that is found closes the pending piece. With the pattern "<track>.
// <artist> - <title>" and the name "01. Queen - Bohemian", ". " is found at 2 and gives track
// "01". Then " - " is found at 9 and gives artist "Queen". The empty tail gives title "Bohemian"
// up to the end, and `whole` stays true.
std::vector<FieldText> SplitFileName(std::u16string_view pattern, std::u16string_view name, bool* whole) {
    std::vector<FieldText> fields;
    bool found = true;
    size_t position = 0;
    size_t literalStart = 0;
    TagFieldId pending = 0;
    const auto give = [&](size_t end) {
        const std::u16string_view piece = name.substr(position, end - position);
        // Blank pieces are skipped, so a missing piece never clears a tag. The `pending != 0` test
        // drops any text before the first placeholder.
        if (pending != 0 && !IsBlankString(piece)) {
            fields.push_back({pending, std::u16string(piece)});
        }
    };
    Placeholder placeholder;
    while (NextPlaceholder(pattern, literalStart, placeholder)) {
        const std::u16string_view literal = pattern.substr(literalStart, placeholder.open - literalStart);
        // The literal is searched from `position`, so its first occurrence ends the pending piece.
        // When it is missing, the pending field gets nothing and the rest of the name is used up,
        // so later fields find nothing either.
        if (!literal.empty()) {
            const size_t at =
                position < name.size() ? name.find(literal, position) : std::u16string_view::npos;
            if (at != std::u16string_view::npos) {
                give(at);
                position = at + literal.size();
            } else {
                position = name.size();
                found = false;
            }
        } else if (pending != 0) {
            // Two placeholders in a row: the first takes one word.
            const size_t blank =
                position < name.size() ? name.find_first_of(u" \t", position) : std::u16string_view::npos;
            // With "<artist><title>" and "Foo Bar Baz", artist takes "Foo" up to the first blank
            // or tab. That blank is skipped, and title then gets "Bar Baz".
            if (blank != std::u16string_view::npos) {
                give(blank);
                position = blank + 1;
            } else {
                position = name.size();
                found = false;
            }
        }
        // The new placeholder's field now waits for the next literal, blank or the end of the
        // name, and scanning resumes past its '>'.
        pending = placeholder.field;
        literalStart = placeholder.close + 1;
    }
    const std::u16string_view tail = pattern.substr(literalStart);
    // An empty tail lets the last field run to the end of the name. A non-empty tail ends the last
    // field at the tail's first occurrence from `position`, so any text after the tail is ignored.
    if (tail.empty()) {
        give(name.size());
    } else if (const size_t at = name.find(tail, position); at != std::u16string_view::npos) {
        give(at);
    } else {
        found = false;
    }
    // `whole` is false when any literal, any blank between adjacent placeholders, or the tail was
    // not found.
    if (whole != nullptr) {
        *whole = found;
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
        // Literals and field texts pass through the same filter, so a '/' in a tag cannot add a
        // folder level.
        AppendForName(name, pattern.substr(literalStart, placeholder.open - literalStart));
        AppendForName(name, field(placeholder.field));
        // The count rises even when the field's text is empty. This lets RenameFromTags tell a
        // pattern without placeholders apart from tags that are blank.
        ++placeholders;
        literalStart = placeholder.close + 1;
    }
    AppendForName(name, pattern.substr(literalStart));
    return name;
}

HResult TagsFromFileName(ITagAccess& tags, std::u16string_view pattern, std::u16string_view path,
                         ConvertLeft* left) {
    // The reason is set first, so an empty path or a pattern that names no field returns with
    // NoPlaceholder already recorded.
    Tell(left, ConvertMiss::NoPlaceholder);
    if (path.empty() || !HasPlaceholder(pattern)) {
        return E_FAIL;
    }
    const HResult opened = tags.Open(path);
    if (Failed(opened)) {
        Tell(left, ConvertMiss::NoTagger);
        return opened;
    }
    // The name loses its folder and, at the last '.', its extension. Without a dot, rfind gives
    // npos and the name stays whole; a name of only ".mp3" leaves an empty name.
    std::u16string_view name = path.substr(NameStart(path));
    name = name.substr(0, name.rfind(u'.'));
    bool whole = false;
    const std::vector<FieldText> pieces = SplitFileName(pattern, name, &whole);
    // A name that fits only in part may give a field a piece meant for another.
    if (pieces.empty() || !whole) {
        tags.Close();
        // An empty result reports NoFit even when the name also fit only in part.
        Tell(left, pieces.empty() ? ConvertMiss::NoFit : ConvertMiss::PartFit);
        return E_FAIL;
    }
    TagFieldId refused = 0;
    const HResult written = tags.SetFields(pieces, refused);
    // LostItem is read right after the failed SetFields and before Close, as the interface
    // describes.
    const std::u16string lost = Failed(written) ? tags.LostItem() : std::u16string();
    tags.Close();
    if (Failed(written)) {
        LogFailure("CTagEditorPane::TagsFromFileName", 618, written);
        Tell(left, ConvertMiss::NotWritten);
        // The tagger's result, the refused field and the lost item are kept so that ConvertMessage
        // can pass them on to TagsNotWrittenMessage.
        if (left != nullptr) {
            left->written = written;
            left->refused = refused;
            left->lost = lost;
        }
        return E_FAIL;
    }
    Tell(left, ConvertMiss::None);
    return S_OK;
}

std::u16string UsableFileName(std::u16string_view built) {
    // For ". . Song" the first character that is neither a dot nor a blank is at 4, giving "Song".
    // "..." gives an empty name. "-- " survives this step but holds no letter or digit, so it ends
    // up empty too.
    const size_t start = built.find_first_not_of(u". ");
    if (start == std::u16string_view::npos) {
        return {};
    }
    const std::u16string_view name = built.substr(start);
    return HasLetterOrDigit(name) ? std::u16string(name) : std::u16string();
}

HResult RenameFromTags(ITagAccess& tags, std::u16string_view path, std::u16string_view pattern,
                       std::u16string& renamed, ConvertLeft* left) {
    // Starts as NoPlaceholder, so that reason stays when the path or pattern is empty, or when
    // BuildFileName meets no placeholder.
    Tell(left, ConvertMiss::NoPlaceholder);
    if (path.empty() || pattern.empty()) {
        return E_FAIL;
    }
    const HResult opened = tags.Open(path);
    if (Failed(opened)) {
        Tell(left, ConvertMiss::NoTagger);
        return opened;
    }
    const size_t nameStart = NameStart(path);
    const std::u16string_view oldName = path.substr(nameStart);
    const size_t dot = oldName.rfind(u'.');
    // The extension comes from the old name's last '.', dot included, so "a/b.song.mp3" keeps
    // ".mp3". A name without a dot gets no extension.
    const std::u16string_view extension =
        dot == std::u16string_view::npos ? std::u16string_view() : oldName.substr(dot);
    int placeholders = 0;
    const std::u16string built = BuildFileName(
        pattern,
        [&tags](TagFieldId field) {
            std::u16string text;
            // A field that cannot be read adds nothing to the name, since a failed GetField leaves
            // the text empty.
            tags.GetField(field, text);
            return text;
        },
        placeholders);
    // All fields are read before Close, and the file is closed before any move is tried.
    tags.Close();
    if (placeholders == 0) {
        return E_FAIL;
    }
    const std::u16string stem = UsableFileName(built);
    if (stem.empty()) {
        Tell(left, ConvertMiss::NoName);
        return E_FAIL;
    }
    // The folder part of the old path, up to and including the last '/'.
    std::u16string target(path.substr(0, nameStart));
    target += stem;
    target += extension;
    // Its tags give the name it has: nothing to do, and the file is not in its own way. Compared as the
    // names are on disk.
    const std::string from = kes::Utf16ToUtf8(path);
    const std::string to = kes::Utf16ToUtf8(target);
    // A lone surrogate in a tag is no character: it would turn into a byte that is not UTF-8, or into the
    // replacement mark, in a name the tags never gave.
    if (to != from && ShownName(stem) != stem) {
        Tell(left, ConvertMiss::NameNotText);
        return E_FAIL;
    }
    // A file that already has the target name is not moved and still succeeds, with `renamed` set.
    // Otherwise MoveFileNoReplace returns 0 or the system's error number. EEXIST means the target
    // name exists already, which includes a file renamed earlier in the same batch.
    const int error = to == from ? 0 : MoveFileNoReplace(from, to);
    if (error == EEXIST) {
        Tell(left, ConvertMiss::NameTaken);
        return E_FAIL;
    }
    if (error != 0) {
        LogUnsignedFailure("CTagEditorPane::RenameFromTags", 617, static_cast<uint32_t>(error));
        Tell(left, ConvertMiss::RenameFailed, error);
        return E_FAIL;
    }
    // `renamed` is set only on success, converted back from the UTF-8 target.
    renamed = kes::Utf8ToUtf16(to);
    Tell(left, ConvertMiss::None);
    return S_OK;
}

ConvertReport ConvertFiles(ITagAccess& tags, bool toTags, std::u16string_view pattern,
                           const std::vector<std::u16string>& paths) {
    ConvertReport report;
    // Files go one at a time through the same ITagAccess, each opened and closed inside its own
    // call, so a failure on one file does not stop the rest.
    for (const std::u16string& path : paths) {
        // ConvertLeft starts with only its path; the called function fills in the reason.
        ConvertLeft left{path};
        std::u16string renamed;
        const HResult result = toTags ? TagsFromFileName(tags, pattern, path, &left)
                                      : RenameFromTags(tags, path, pattern, renamed, &left);
        if (Succeeded(result)) {
            ++report.converted;
        } else {
            report.left.push_back(std::move(left));
        }
    }
    return report;
}

bool ChangedAnyFile(const ConvertReport& report) {
    // A write that failed with E_TAGS_WRITTEN_IN_PART still changed the file, so it counts as a
    // change.
    return report.converted > 0 ||
           std::any_of(report.left.begin(), report.left.end(),
                       [](const ConvertLeft& left) { return left.written == E_TAGS_WRITTEN_IN_PART; });
}

std::u16string ConvertMessage(const ConvertReport& report) {
    std::u16string text;
    const auto add = [&text](const std::u16string& part) {
        // Paragraphs are separated by one blank line. With no files left, the text stays empty.
        if (!text.empty()) {
            text += u"\n\n";
        }
        text += part;
    };
    // One paragraph per reason, in this order; failed renames also one per system error.
    constexpr std::pair<ConvertMiss, const char16_t*> kReasons[] = {
        {ConvertMiss::NoTagger, u"CONVERT_NO_TAGGER"},
        {ConvertMiss::NoPlaceholder, u"CONVERT_NO_PLACEHOLDER"},
        {ConvertMiss::NoFit, u"CONVERT_NO_FIT"},
        {ConvertMiss::PartFit, u"CONVERT_PART_FIT"},
        {ConvertMiss::NotWritten, nullptr},
        {ConvertMiss::NoName, u"CONVERT_NO_NAME"},
        {ConvertMiss::NameNotText, u"CONVERT_NAME_NOT_TEXT"},
        {ConvertMiss::NameTaken, u"CONVERT_NAME_TAKEN"},
        {ConvertMiss::RenameFailed, u"CONVERT_NOT_RENAMED"},
    };
    // Within each reason, distinct error numbers are gathered in the order they are first seen.
    // Only RenameFailed ever records a non-zero error, so every other reason gives at most one
    // paragraph. Two renames failing with one error number and a third failing with another give
    // two rename paragraphs.
    for (const auto& [why, key] : kReasons) {
        std::vector<int> errors;
        for (const ConvertLeft& left : report.left) {
            if (left.why == why && std::find(errors.begin(), errors.end(), left.error) == errors.end()) {
                errors.push_back(left.error);
            }
        }
        for (const int error : errors) {
            std::vector<std::u16string> paths;
            std::vector<TagsLeft> unwritten;
            for (const ConvertLeft& left : report.left) {
                if (left.why == why && left.error == error) {
                    paths.push_back(left.path);
                    // `unopened` is false here. A NotWritten file's paragraph comes from
                    // TagsNotWrittenMessage, which is why its key is null.
                    unwritten.push_back({left.path, left.written, left.refused, false, left.lost});
                }
            }
            if (why == ConvertMiss::NotWritten) {
                add(TagsNotWrittenMessage(unwritten));
            } else if (why == ConvertMiss::RenameFailed) {
                // The system's error text is filled into the translated message before the files
                // are listed.
                add(ListedFiles(FillIn(Translate(key), {ErrorText(error)}), paths));
            } else {
                add(ListedFiles(Translate(key), paths));
            }
        }
    }
    return text;
}
