// The tags of a RIFF WAVE file (the INFO list and an ID3v2 chunk) and of an AIFF file (its ID3v2 chunk
// and text chunks).

#include "addons/taglib-tagger/TagReading.h"

#include <algorithm>

namespace tagread {

namespace {

bool IsChunkName(std::string_view name) {
    for (const char c : name) {
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

void ReadInfo(std::string_view list, Reading& reading) {
    for (size_t at = 4; at < list.size();) {
        if (list.size() - at < 8 || !IsChunkName(list.substr(at, 4))) {
            reading.Fail("bytes in a RIFF INFO list that are no chunk");
            return;
        }
        const uint32_t size = Le32(list.substr(at + 4));
        if (size > list.size() - at - 8) {
            reading.Fail("a RIFF INFO chunk larger than its list");
            return;
        }
        reading.Add("info:" + std::string(list.substr(at, 4)), PlainText(list.substr(at + 8, size)));
        at += 8 + size + (size & 1);
    }
}

// The chunk layout of a RIFF WAVE file (little-endian sizes) and of an AIFF file (big-endian).
struct Form {
    std::string_view magic;
    bool bigEndian;
    std::string_view prefix; // of the items' keys
};

constexpr Form kWave{"RIFF", false, "riff:"};
constexpr Form kAiff{"FORM", true, "aiff:"};

// Whether the library reads the chunk as the file's ID3v2 tag.
bool IsId3Chunk(std::string_view name) {
    return name == "id3 " || name == "ID3 ";
}

// The text chunks of an AIFF file, which the library leaves as they are.
bool IsAiffText(std::string_view name) {
    return name == "NAME" || name == "AUTH" || name == "(c) " || name == "ANNO" || name == "COMT";
}

void ReadChunks(const Source& source, const Form& form, Reading& reading) {
    std::string bytes;
    if (!source.Read(0, 12, bytes) || bytes.compare(0, 4, form.magic) != 0) {
        reading.Fail("no RIFF header");
        return;
    }
    const auto size32 = [&form](std::string_view at) { return form.bigEndian ? Be32(at) : Le32(at); };
    // The library walks the chunks to the end of the file, whatever size the header states. Past that size,
    // bytes that are no chunk (an ID3v1 block, a stray byte) are kept after the chunks, and so must a write.
    const uint64_t stated = uint64_t{size32(std::string_view(bytes).substr(4))} + 8;
    const uint64_t end = source.Length();
    uint64_t at = 12;
    while (at < end) {
        std::string header;
        const bool chunk =
            end - at >= 8 && source.Read(at, 8, header) && IsChunkName(std::string_view(header).substr(0, 4));
        const bool whole = chunk && size32(std::string_view(header).substr(4)) <= end - at - 8;
        if (!whole && at >= stated) {
            if (!source.Read(at, end - at, bytes)) {
                reading.Fail("a RIFF file cut short");
                return;
            }
            reading.Add(std::string(form.prefix) + "trailing", std::move(bytes));
            return;
        }
        if (!whole) {
            reading.Fail(chunk ? "a RIFF chunk larger than the file"
                               : "bytes in a RIFF file that are no chunk");
            return;
        }
        const uint64_t size = size32(std::string_view(header).substr(4));
        const std::string_view name = std::string_view(header).substr(0, 4);
        const bool info = !form.bigEndian && name == "LIST";
        if (info || IsId3Chunk(name) || (form.bigEndian && IsAiffText(name))) {
            if (!source.Read(at + 8, size, bytes)) {
                reading.Fail("a RIFF chunk cut short");
                return;
            }
            if (IsId3Chunk(name)) {
                ReadId3v2Data(bytes, reading);
            } else if (!info) {
                reading.Add(std::string(form.prefix) + std::string(name), bytes);
            } else if (bytes.compare(0, 4, "INFO") == 0) {
                ReadInfo(bytes, reading);
            } else {
                reading.Add("riff:LIST", bytes);
            }
        }
        // A chunk of odd size is followed by a pad byte, which the last one of a file may lack.
        at += 8 + size + (size & 1);
    }
}

} // namespace

void ReadRiff(const Source& source, Reading& reading) {
    ReadChunks(source, kWave, reading);
}

void ReadAiff(const Source& source, Reading& reading) {
    ReadChunks(source, kAiff, reading);
}

} // namespace tagread
