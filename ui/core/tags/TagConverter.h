#pragma once

#include "platform/ResultCodes.h"
#include "plugins/PluginApi.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class ITagAccess;

// File names to tags and tags to file names along a pattern: text with placeholders such as "<artist>"
// (title, artist, album, year, track, comment, genre; letter case ignored). Anything else in angle brackets
// is ordinary text. Interface thread only.

inline constexpr std::u16string_view kDefaultConvertPattern = u"<track>. <artist> - <title>";
// The pattern histories of the two directions.
inline constexpr std::string_view kNameToTagsHistory = "HelperConvert1";
inline constexpr std::string_view kTagsToNameHistory = "HelperConvert2";

struct FieldText {
    TagFieldId field = 0;
    std::u16string text;
    bool operator==(const FieldText&) const = default;
};

// The field a placeholder name stands for, 0 for none.
TagFieldId PlaceholderField(std::u16string_view name);

// The name without its folder and extension, split along `pattern`: the fields and the texts they get, in
// pattern order. Texts are cut exactly, blanks kept.
std::vector<FieldText> SplitFileName(std::u16string_view pattern, std::u16string_view name);

// The pattern filled with the fields that `field` reads, without the characters a file name must not hold.
// `placeholders` counts the placeholders met.
std::u16string BuildFileName(std::u16string_view pattern,
                             const std::function<std::u16string(TagFieldId)>& field, int& placeholders);

// Reads the tags of the file at `path` out of its name. S_OK when at least one field was written; E_FAIL
// otherwise; the taggers' error when none opens the file.
HResult TagsFromFileName(ITagAccess& tags, std::u16string_view pattern, std::u16string_view path);

// Renames the file after its tags, keeping its folder and extension; never replaces a file. S_OK with
// `renamed` set; E_FAIL for a pattern without placeholders, a name that would be empty, or a failed rename
// (a name already taken among them); the taggers' error when none opens the file.
HResult RenameFromTags(ITagAccess& tags, std::u16string_view path, std::u16string_view pattern,
                       std::u16string& renamed);
