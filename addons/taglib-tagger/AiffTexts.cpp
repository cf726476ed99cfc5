#include "addons/taglib-tagger/AiffTexts.h"

#include <taglib/aifffile.h>

namespace aifftext {

namespace {

// The library keeps its chunk calls to the file classes.
struct ChunkAccess : TagLib::RIFF::File {
    static constexpr auto kCount = &ChunkAccess::chunkCount;
    static constexpr auto kName = &ChunkAccess::chunkName;
    static constexpr auto kData = &ChunkAccess::chunkData;
    static constexpr auto kSet =
        static_cast<void (TagLib::RIFF::File::*)(unsigned int, const TagLib::ByteVector&)>(
            &ChunkAccess::setChunkData);
    static constexpr auto kRemove =
        static_cast<void (TagLib::RIFF::File::*)(unsigned int)>(&ChunkAccess::removeChunk);
};

uint16_t Be16(const TagLib::ByteVector& data, unsigned int at) {
    return data.toUShort(at, true);
}

// A COMT chunk of one comment with `text` in its place (or a blank one, for an emptied field), its time
// stamp and marker kept; empty when the chunk holds other than one comment.
TagLib::ByteVector OneComment(const TagLib::ByteVector& chunk, const std::string& text) {
    constexpr unsigned int kHead = 2 + 4 + 2 + 2; // count; time stamp, marker and length of the comment
    if (chunk.size() < kHead || Be16(chunk, 0) != 1 || text.size() > 0xFFFF) {
        return {};
    }
    TagLib::ByteVector made = chunk.mid(0, kHead - 2);
    made.append(static_cast<char>(text.size() >> 8));
    made.append(static_cast<char>(text.size() & 0xFF));
    made.append(TagLib::ByteVector(text.data(), static_cast<unsigned int>(text.size())));
    if (text.size() % 2 != 0) {
        made.append('\0');
    }
    return made;
}

} // namespace

void SetText(TagLib::RIFF::AIFF::File& file, std::string_view field, const std::vector<std::string>& values) {
    const char* ids[2] = {};
    if (field == "TITLE") {
        ids[0] = "NAME";
    } else if (field == "ARTIST") {
        ids[0] = "AUTH";
    } else if (field == "COMMENT") {
        ids[0] = "ANNO";
        ids[1] = "COMT";
    } else {
        return;
    }
    std::string text;
    for (const std::string& value : values) {
        text += (text.empty() ? "" : "; ") + value;
    }
    TagLib::RIFF::File& riff = file;
    for (unsigned int i = (riff.*ChunkAccess::kCount)(); i-- > 0;) {
        const TagLib::ByteVector name = (riff.*ChunkAccess::kName)(i);
        const bool plain = ids[0] != nullptr && name == ids[0];
        if (!plain && !(ids[1] != nullptr && name == ids[1])) {
            continue;
        }
        const TagLib::ByteVector data =
            plain ? TagLib::ByteVector(text.data(), static_cast<unsigned int>(text.size()))
                  : OneComment((riff.*ChunkAccess::kData)(i), text);
        if (!plain && data.isEmpty()) {
            continue;
        }
        if (text.empty()) {
            (riff.*ChunkAccess::kRemove)(i);
        } else {
            (riff.*ChunkAccess::kSet)(i, data);
        }
    }
}

} // namespace aifftext
