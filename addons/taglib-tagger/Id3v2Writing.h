#pragma once

#include "addons/taglib-tagger/TagReading.h"

#include <string>
#include <vector>

namespace TagLib {
class File;
namespace ID3v2 {
class Tag;
} // namespace ID3v2
} // namespace TagLib

// How the tagger writes an ID3v2 tag through the library so that what it was not asked to change stays.
namespace id3write {

// One asked field: its property name and values (UTF-8; none: removed).
struct Field {
    const char* name;
    const std::vector<std::string>* values;
};

// The ID3v2 tag of a file, where its format has one and the file holds it.
TagLib::ID3v2::Tag* TagOf(TagLib::File& file);

// Sets the asked fields only: the frames of every other field stay as the library read them (writing the
// whole property map would merge two comments in different languages into one frame).
void SetFields(TagLib::ID3v2::Tag& tag, const std::vector<Field>& fields);

// Frames the library drops while it reads a version 2.3 tag (involved people, 2.4 frames a 2.3 tag holds,
// frames 2.4 has no place for) are put back as `held` read them. Whether the tag is then to be written as
// version 2.4: it is no 2.3 tag, or it holds a frame the library does not write into a 2.3 one.
bool CarryDroppedFrames(TagLib::ID3v2::Tag& tag, const tagread::Reading& held);

// Clears the "discard when altered" flag of every frame: the library drops such frames on every save.
void KeepFlaggedFrames(TagLib::File& file);

} // namespace id3write
