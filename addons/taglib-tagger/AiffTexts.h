#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace TagLib::RIFF::AIFF {
class File;
} // namespace TagLib::RIFF::AIFF

namespace aifftext {

// An AIFF file's own text chunks (NAME, AUTH, ANNO, COMT), which the library leaves as they are while other
// programs read them beside the ID3 chunk or instead of it: the asked field's chunk, where the file has one,
// takes the new text, or goes when the field is emptied. A COMT chunk of several comments stays.
void SetText(TagLib::RIFF::AIFF::File& file, std::string_view field, const std::vector<std::string>& values);

} // namespace aifftext
