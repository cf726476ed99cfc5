// FLAC metadata blocks, Vorbis comments and the comment packets of Ogg Vorbis and Opus.

#include "addons/taglib-tagger/TagReading.h"

namespace tagread {

namespace {

// Whether a comment's name is one the library keeps: printable ASCII without '='.
bool IsCommentName(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    for (const char c : name) {
        if (c < 0x20 || c > 0x7D || c == '=') {
            return false;
        }
    }
    return true;
}

// Reads a Vorbis comment block: the bytes it takes, or SIZE_MAX when it does not fit.
size_t ReadComment(std::string_view data, Reading& reading) {
    constexpr size_t kFailed = static_cast<size_t>(-1);
    const auto take = [&](size_t& at) -> size_t {
        if (data.size() - at < 4) {
            return kFailed;
        }
        const uint32_t length = Le32(data.substr(at));
        at += 4;
        if (length > data.size() - at) {
            return kFailed;
        }
        at += length;
        return length;
    };
    size_t at = 0;
    if (take(at) == kFailed || data.size() - at < 4) { // the vendor
        reading.Fail("a Vorbis comment cut short");
        return kFailed;
    }
    const uint32_t count = Le32(data.substr(at));
    at += 4;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t length = take(at);
        if (length == kFailed) {
            reading.Fail("a Vorbis comment cut short");
            return kFailed;
        }
        const std::string_view entry = data.substr(at - length, length);
        const size_t equals = entry.find('=');
        if (equals == std::string_view::npos || !IsCommentName(entry.substr(0, equals))) {
            reading.Fail("a Vorbis comment that is none");
            return kFailed;
        }
        std::string key = "xiph:";
        for (const char c : entry.substr(0, equals)) {
            key.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        }
        reading.Add(std::move(key), std::string(entry.substr(equals + 1)));
    }
    return at;
}

// The packets of an Ogg file's first stream, up to `wanted` of them (fewer when the file ends).
std::vector<std::string> FirstPackets(const Source& source, size_t wanted, Reading& reading) {
    std::vector<std::string> packets(1);
    std::string header;
    std::string lacing;
    std::string body;
    uint32_t serial = 0;
    bool first = true;
    for (uint64_t at = 0; at < source.Length();) {
        if (!source.Read(at, 27, header) || header.compare(0, 4, "OggS") != 0 || header[4] != '\0') {
            reading.Fail("an Ogg page that is none");
            break;
        }
        const auto segments = static_cast<unsigned char>(header[26]);
        if (!source.Read(at + 27, segments, lacing)) {
            reading.Fail("an Ogg page cut short");
            break;
        }
        uint64_t size = 0;
        for (const char c : lacing) {
            size += static_cast<unsigned char>(c);
        }
        if (!source.Read(at + 27 + segments, size, body)) {
            reading.Fail("an Ogg page cut short");
            break;
        }
        const uint32_t pageSerial = Le32(std::string_view(header).substr(14));
        if (first) {
            serial = pageSerial;
            first = false;
        }
        if (pageSerial == serial) {
            size_t from = 0;
            for (const char c : lacing) {
                const auto length = static_cast<unsigned char>(c);
                packets.back().append(body, from, length);
                from += length;
                if (length < 255) {
                    if (packets.size() == wanted) {
                        return packets;
                    }
                    packets.emplace_back();
                }
            }
        }
        at += 27 + segments + size;
    }
    packets.pop_back();
    return packets;
}

} // namespace

void ReadVorbisComment(std::string_view data, Reading& reading) {
    ReadComment(data, reading);
}

void ReadFlac(const Source& source, Reading& reading) {
    uint64_t at = 0;
    ReadId3v2(source, 0, source.Length(), reading, at);
    std::string bytes;
    if (!source.Read(at, 4, bytes) || bytes != "fLaC") {
        reading.Fail("no FLAC stream where the tags end");
        return;
    }
    at += 4;
    for (bool last = false; !last;) {
        if (!source.Read(at, 4, bytes)) {
            reading.Fail("a FLAC block cut short");
            return;
        }
        last = (bytes[0] & 0x80) != 0;
        const int type = bytes[0] & 0x7F;
        const uint32_t size = Be32(bytes) & 0xFFFFFF;
        if (type == 127 || !source.Read(at + 4, size, bytes)) {
            reading.Fail("a FLAC block that is none or cut short");
            return;
        }
        at += 4 + size;
        if (type == 1) {
            continue; // padding
        }
        if (type == 4) {
            // The library keeps only the first comment block: a second one is read for what it would lose.
            if (ReadComment(bytes, reading) != bytes.size()) {
                reading.Fail("a FLAC comment block with bytes past its comments");
            }
        } else {
            reading.Add(type == 6 ? "flac:picture" : "flac:" + std::to_string(type), std::move(bytes));
        }
    }
    ReadId3v1(source, reading);
}

void ReadOgg(const Source& source, Reading& reading) {
    // Vorbis has a third header, which shares a page with the comments and must stay as it was.
    const std::vector<std::string> packets = FirstPackets(source, 3, reading);
    if (packets.size() < 2) {
        reading.Fail("an Ogg stream without comments");
        return;
    }
    const std::string& comments = packets[1];
    std::string_view data;
    bool vorbis = false;
    if (packets[0].compare(0, 7, "\x01vorbis") == 0 && comments.compare(0, 7, "\x03vorbis") == 0) {
        vorbis = true;
        data = std::string_view(comments).substr(7);
    } else if (packets[0].compare(0, 8, "OpusHead") == 0 && comments.compare(0, 8, "OpusTags") == 0) {
        data = std::string_view(comments).substr(8);
    } else {
        // The library took the file for Vorbis or Opus: headers that are neither are damaged.
        reading.Fail("an Ogg stream whose headers are damaged");
        return;
    }
    const size_t used = ReadComment(data, reading);
    if (used > data.size()) {
        return;
    }
    // Vorbis ends its comments with a framing byte. Zero bytes after the comments are padding, which
    // encoders and tagging programs leave for later edits; anything else is kept as an item of its own.
    std::string_view rest = data.substr(used);
    if (vorbis && !rest.empty() && rest[0] == '\x01') {
        rest.remove_prefix(1);
    }
    if (rest.find_first_not_of('\0') != std::string_view::npos) {
        reading.Add("ogg:rest", std::string(rest));
    }
    if (vorbis && packets.size() < 3) {
        reading.Fail("an Ogg Vorbis stream without its third header");
    } else if (vorbis) {
        reading.Add("ogg:setup", packets[2]);
    }
}

} // namespace tagread
