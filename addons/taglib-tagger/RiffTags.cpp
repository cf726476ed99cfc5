// The tags of a RIFF WAVE file: the INFO list and an ID3v2 chunk.

#include "addons/taglib-tagger/TagReading.h"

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

} // namespace

void ReadRiff(const Source& source, Reading& reading) {
    std::string bytes;
    if (!source.Read(0, 12, bytes) || bytes.compare(0, 4, "RIFF") != 0) {
        reading.Fail("no RIFF header");
        return;
    }
    const uint64_t end = source.Length();
    for (uint64_t at = 12; at < end;) {
        std::string header;
        if (end - at < 8 || !source.Read(at, 8, header) ||
            !IsChunkName(std::string_view(header).substr(0, 4))) {
            reading.Fail("bytes in a RIFF file that are no chunk");
            return;
        }
        const uint64_t size = Le32(std::string_view(header).substr(4));
        if (size > end - at - 8) {
            reading.Fail("a RIFF chunk larger than the file");
            return;
        }
        const std::string_view name = std::string_view(header).substr(0, 4);
        if (name == "LIST" || name == "id3 " || name == "ID3 ") {
            if (!source.Read(at + 8, size, bytes)) {
                reading.Fail("a RIFF chunk cut short");
                return;
            }
            if (name != "LIST") {
                ReadId3v2Data(bytes, reading);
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

} // namespace tagread
