#pragma once

#include "platform/ResultCodes.h"
#include "plugins/PluginApi.h"
#include "ui/core/tags/TagAccess.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// File names to tags and tags to file names along a pattern: text with placeholders such as "<artist>"
// (title, artist, album, year, track, comment, genre; letter case ignored). Anything else in angle brackets
// is ordinary text. Interface thread only.

inline constexpr std::u16string_view kDefaultConvertPattern = u"<track>. <artist> - <title>";
// The pattern histories of the two directions.
inline constexpr std::string_view kNameToTagsHistory = "HelperConvert1";
inline constexpr std::string_view kTagsToNameHistory = "HelperConvert2";

// Why a conversion left a file as it was.
enum class ConvertMiss {
    None,
    NoTagger,      // no tagger opens the file
    NoPlaceholder, // the pattern names no tag field
    NoFit,         // no field of the pattern found any text in the name
    PartFit,       // the name lacks some text of the pattern: nothing is written
    NotWritten,    // the tagger did not write the file's fields
    NoName,        // the tags gave a name without a letter or digit
    NameNotText,   // the tags hold bytes that are no text (a lone surrogate), so they give no name
    NameTaken,     // a file of that name is there already (one renamed earlier in the batch among them)
    RenameFailed,  // the rename failed for another reason, with the system's error number
};

// A file a conversion left as it was, and why.
struct ConvertLeft {
    std::u16string path;
    ConvertMiss why = ConvertMiss::None;
    int error = 0;            // the system's error number of a failed rename
    HResult written = S_OK;   // the tagger's result of a failed write
    TagFieldId refused = 0;   // the field the tagger refused, 0 when it refused the file
    std::u16string lost = {}; // the item the tagger would have lost, when it names one
    bool operator==(const ConvertLeft&) const = default;
};

// What converting the selected files came to: how many were converted, and every file left as it was.
struct ConvertReport {
    int converted = 0;
    std::vector<ConvertLeft> left;
};

// The field a placeholder name stands for, 0 for none.
TagFieldId PlaceholderField(std::u16string_view name);

// The name without its folder and extension, split along `pattern`: the fields and the texts they get, in
// pattern order. Texts are cut exactly, blanks kept; a field whose piece is empty or only blanks is left
// out, so a name that does not fit never erases a tag. `whole` (when given) tells whether the name holds
// every text of the pattern between and after its placeholders, in order: a name that does not is split
// only in part, and its pieces may belong to other fields.
std::vector<FieldText> SplitFileName(std::u16string_view pattern, std::u16string_view name,
                                     bool* whole = nullptr);

// The pattern filled with the fields that `field` reads, without the characters a file name must not hold.
// `placeholders` counts the placeholders met.
std::u16string BuildFileName(std::u16string_view pattern,
                             const std::function<std::u16string(TagFieldId)>& field, int& placeholders);

// The built name as a file may carry it: leading dots and blanks would hide the file or look empty, so
// they go. Empty when what is left holds no letter or digit.
std::u16string UsableFileName(std::u16string_view built);

// Reads the tags of the file at `path` out of its name. S_OK when the name fits the pattern and every
// field that found text in it was written, all in one change: a refused field leaves the file as it was. A
// name that fits only in part writes nothing, as one that does not fit at all. E_FAIL otherwise; the taggers'
// error when none opens the file. `left` (when given) says why the file is not done.
HResult TagsFromFileName(ITagAccess& tags, std::u16string_view pattern, std::u16string_view path,
                         ConvertLeft* left = nullptr);

// Renames the file after its tags, keeping its folder and extension; never replaces a file. S_OK with
// `renamed` set (also when the file has that name already); E_FAIL for a pattern without placeholders, a
// name without a letter or digit, or a failed rename (a name already taken among them); the taggers'
// error when none opens the file. `left` (when given) says why the file was left as it was.
HResult RenameFromTags(ITagAccess& tags, std::u16string_view path, std::u16string_view pattern,
                       std::u16string& renamed, ConvertLeft* left = nullptr);

// Converts every file of `paths` in order: names to tags when `toTags`, else tags to names.
ConvertReport ConvertFiles(ITagAccess& tags, bool toTags, std::u16string_view pattern,
                           const std::vector<std::u16string>& paths);
// Whether the conversion changed any file: one converted, or one whose tagger wrote part of its fields. The
// list and the tag pane then read the files again.
bool ChangedAnyFile(const ConvertReport& report);
// What the user is told about the files a conversion left alone, by reason (translated); empty when all
// went.
std::u16string ConvertMessage(const ConvertReport& report);
