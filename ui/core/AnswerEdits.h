#pragma once

#include "net/NetCollector.h"
#include "platform/ResultCodes.h"
#include "plugins/PluginApi.h"
#include "ui/core/OwnChanges.h"
#include "ui/core/tags/TagAccess.h"

#include <array>
#include <string>
#include <vector>

class CTaggers;

// The tag fields of the answers dialog, in its order: title, artist, album, comment, year, track, genre.
inline constexpr std::array<TagFieldId, 7> kAnswerFields{kTagTitle, kTagArtist, kTagAlbum, kTagComment,
                                                         kTagYear,  kTagTrack,  kTagGenre};
using FieldTexts = std::array<std::u16string, kAnswerFields.size()>;

// Longest text written to or copied into a field.
inline constexpr size_t kFieldTextLimit = 1022;

// What an answer gives for each field: title, artist and album; nothing for the others.
FieldTexts AnswerSource(const NetAnswer* answer);
// "Copy all": the fields that the answer gives; the others keep what the user has.
void CopyAnswerFields(const FieldTexts& source, FieldTexts& edited);

// The indexes into kAnswerFields whose text differs from what the file held.
std::vector<size_t> ChangedFields(const FieldTexts& original, const FieldTexts& edited);

// Reads the seven fields of `path` (a field that cannot be read is empty). E_FAIL when no tagger takes it.
HResult ReadAnswerFields(CTaggers& taggers, const std::u16string& path, FieldTexts& fields);
// Writes only the fields that changed, each cut to kFieldTextLimit, as one change. When the file cannot be
// opened or its tagger refuses, nothing is written and `left` says why. A write is told to `told`.
HResult WriteChangedFields(CTaggers& taggers, const std::u16string& path, const FieldTexts& original,
                           const FieldTexts& edited, TagsLeft& left, const OwnChangesSink& told = {});
