// ID3v2 (versions 2.2 to 2.4) and ID3v1 tags, read frame by frame.

#include "addons/taglib-tagger/TagReading.h"

#include <algorithm>

namespace tagread {

namespace {

constexpr uint64_t kHeaderSize = 10;

unsigned char At(std::string_view bytes, size_t i) {
    return static_cast<unsigned char>(bytes[i]);
}

bool IsSyncSafe(std::string_view bytes) {
    return ((At(bytes, 0) | At(bytes, 1) | At(bytes, 2) | At(bytes, 3)) & 0x80) == 0;
}

// A frame size of version 2.4: sync-safe, or a plain number where a byte says it is none (some writers
// store those), as the library reads it.
uint32_t FrameSize4(std::string_view bytes) {
    return IsSyncSafe(bytes) ? SyncSafe(bytes) : Be32(bytes);
}

bool IsFrameId(std::string_view id) {
    for (const char c : id) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

// Undoes unsynchronisation: every 0xFF 0x00 becomes 0xFF.
std::string Resync(std::string_view data) {
    std::string out;
    out.reserve(data.size());
    for (size_t i = 0; i < data.size(); ++i) {
        out.push_back(data[i]);
        if (At(data, i) == 0xFF && i + 1 < data.size() && data[i + 1] == '\0') {
            ++i;
        }
    }
    return out;
}

void AppendUtf8(uint32_t code, std::string& out) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | code >> 6));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | code >> 12));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | code >> 18));
        out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// One text of `encoding` as UTF-8; `data` ends where the text's terminator was.
std::string Decode(std::string_view data, unsigned char encoding) {
    std::string out;
    if (encoding == 0) {
        for (const char c : data) {
            AppendUtf8(static_cast<unsigned char>(c), out);
        }
        return out;
    }
    if (encoding == 3) {
        return std::string(data);
    }
    bool little = false;
    size_t i = 0;
    if (encoding == 1 && data.size() >= 2) {
        if (At(data, 0) == 0xFF && At(data, 1) == 0xFE) {
            little = true;
            i = 2;
        } else if (At(data, 0) == 0xFE && At(data, 1) == 0xFF) {
            i = 2;
        }
    }
    for (; i + 1 < data.size(); i += 2) {
        const auto unit = [&](size_t at) {
            return little ? static_cast<uint32_t>(At(data, at) | At(data, at + 1) << 8)
                          : static_cast<uint32_t>(At(data, at) << 8 | At(data, at + 1));
        };
        uint32_t code = unit(i);
        if (code >= 0xD800 && code < 0xDC00 && i + 3 < data.size()) {
            const uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        AppendUtf8(code, out);
    }
    // A damaged text of odd length: its last byte is no character, but a write that drops it loses it.
    // 0xFF never occurs in UTF-8, so the byte cannot pass for text. A lone NUL is a terminator cut short.
    if (i < data.size() && data[i] != '\0') {
        out.push_back('\xFF');
        out.push_back(data[i]);
    }
    return out;
}

// Where the text of `encoding` that starts at `from` ends (its terminator), or the end of `data`.
size_t TextEnd(std::string_view data, size_t from, unsigned char encoding) {
    if (encoding == 1 || encoding == 2) {
        for (size_t i = from; i + 1 < data.size(); i += 2) {
            if (data[i] == '\0' && data[i + 1] == '\0') {
                return i;
            }
        }
        return data.size();
    }
    const size_t end = data.find('\0', from);
    return end == std::string_view::npos ? data.size() : end;
}

size_t TerminatorSize(unsigned char encoding) {
    return encoding == 1 || encoding == 2 ? 2 : 1;
}

// Every text in `data` (texts split by terminators) as UTF-8, split by NUL; terminators at the end are no
// text of their own.
std::string DecodeTexts(std::string_view data, unsigned char encoding) {
    std::string out;
    for (size_t at = 0; at < data.size();) {
        const size_t end = TextEnd(data, at, encoding);
        if (!out.empty()) {
            out.push_back('\0');
        }
        out += Decode(data.substr(at, end - at), encoding);
        at = end + TerminatorSize(encoding);
    }
    while (!out.empty() && out.back() == '\0') {
        out.pop_back();
    }
    return out;
}

bool IsUnmarkedUtf16(std::string_view id, std::string_view content) {
    return id[0] == 'T' && id != "TXXX" && content.size() >= 3 && At(content, 0) == 1 &&
           !(At(content, 1) == 0xFF && At(content, 2) == 0xFE) &&
           !(At(content, 1) == 0xFE && At(content, 2) == 0xFF);
}

// One frame's content as an item: texts decoded, so a text kept in another encoding is the same item.
void AddFrame(std::string_view id, std::string_view content, Reading& reading) {
    const std::string key = "id3:" + std::string(id);
    if (content.empty() || At(content, 0) > 3 ||
        !(id[0] == 'T' || id == "COMM" || id == "USLT" || id == "WXXX" || id == "APIC")) {
        reading.Add(key, std::string(content));
        return;
    }
    const unsigned char encoding = At(content, 0);
    const std::string_view body = content.substr(1);
    if (IsUnmarkedUtf16(id, content)) {
        reading.Add(key, std::string(kUnmarked) + std::string(content));
        return;
    }
    if (id == "TXXX" || id == "WXXX") {
        const size_t end = TextEnd(body, 0, encoding);
        const std::string_view rest =
            end + TerminatorSize(encoding) <= body.size() ? body.substr(end + TerminatorSize(encoding)) : "";
        reading.Add(key + ":" + Decode(body.substr(0, end), encoding),
                    id == "WXXX" ? DecodeTexts(rest, 0) : DecodeTexts(rest, encoding));
    } else if (id == "COMM" || id == "USLT") {
        if (body.size() < 3) {
            reading.Add(key, std::string(content));
            return;
        }
        const size_t end = TextEnd(body, 3, encoding);
        const std::string_view rest =
            end + TerminatorSize(encoding) <= body.size() ? body.substr(end + TerminatorSize(encoding)) : "";
        reading.Add(key + ":" + Decode(body.substr(3, end - 3), encoding),
                    std::string(body.substr(0, 3)) + '\n' + DecodeTexts(rest, encoding));
    } else if (id == "APIC") {
        const size_t mimeEnd = body.find('\0');
        if (mimeEnd == std::string_view::npos || mimeEnd + 2 > body.size()) {
            reading.Add(key, std::string(content));
            return;
        }
        const size_t end = TextEnd(body, mimeEnd + 2, encoding);
        const size_t data = std::min(body.size(), end + TerminatorSize(encoding));
        reading.Add(key, std::string(body.substr(0, mimeEnd + 2)) +
                             Decode(body.substr(mimeEnd + 2, end - mimeEnd - 2), encoding) + '\0' +
                             std::string(body.substr(data)));
    } else {
        reading.Add(key, DecodeTexts(body, encoding));
    }
}

// Whether a text frame's content holds a frame header: a frame whose size grew in a damaged tag takes in
// the frames after it, which a write of its own field would then drop. Text rarely looks like one: after
// four capitals would come a size within the frame and flags with no unused bit set (UTF-16 text of some
// scripts has capitals' bytes, so the size and flags are read as the tag's version reads them).
bool HoldsAFrame(std::string_view id, std::string_view content, unsigned version) {
    if (!(id[0] == 'T' || id[0] == 'W' || id == "COMM" || id == "USLT" || id == "COM" || id == "ULT")) {
        return false;
    }
    const size_t idSize = version == 2 ? 3 : 4;
    const size_t headerSize = version == 2 ? 6 : kHeaderSize;
    // The bits version 2.3 and 2.4 leave unused in a frame's two flag bytes.
    const unsigned char unusedStatus = version == 3 ? 0x1F : 0x8F;
    const unsigned char unusedFormat = version == 3 ? 0x1F : 0xB0;
    for (size_t at = 0; at + headerSize < content.size(); ++at) {
        if (content[at] < 'A' || content[at] > 'Z' || !IsFrameId(content.substr(at, idSize))) {
            continue;
        }
        const std::string_view size = content.substr(at + idSize);
        uint32_t frameSize = 0;
        if (version == 2) {
            frameSize = static_cast<uint32_t>(At(size, 0)) << 16 | static_cast<uint32_t>(At(size, 1)) << 8 |
                        At(size, 2);
        } else {
            if ((At(content, at + 8) & unusedStatus) != 0 || (At(content, at + 9) & unusedFormat) != 0) {
                continue;
            }
            frameSize = version == 3 ? Be32(size) : FrameSize4(size);
        }
        if (frameSize > 0 && frameSize <= content.size() - at - headerSize) {
            return true;
        }
    }
    return false;
}

// Whether data said to be unsynchronised is: the scheme leaves no 0xFF before a byte of 0xE0 or more. A
// tag that says so and is not would lose every 0xFF 0x00 of its pictures on a write.
bool IsUnsynchronised(std::string_view data) {
    for (size_t at = data.find('\xFF'); at != std::string_view::npos && at + 1 < data.size();
         at = data.find('\xFF', at + 1)) {
        if (At(data, at + 1) >= 0xE0) {
            return false;
        }
    }
    return true;
}

// A chapter (CHAP) or a table of contents (CTOC) holds frames of its own after its head, which the library
// writes anew (a text's terminator may go): they are read as items, so the same texts read the same. The
// size of the head; 0 for any other frame, or one whose head is cut short.
size_t ChapterHead(std::string_view id, std::string_view content);
void AddChapter(std::string_view id, std::string_view content, size_t head, unsigned version,
                Reading& reading);

// The frames of a tag of version 2.3 or 2.4 (`data` past the header, and the extended header).
void ReadFrames(std::string_view data, unsigned version, Reading& reading) {
    for (size_t at = 0; at < data.size();) {
        if (data[at] == '\0') {
            if (data.find_first_not_of('\0', at) != std::string_view::npos) {
                reading.Fail("bytes after the padding of an ID3v2 tag");
            }
            return;
        }
        if (data.size() - at < kHeaderSize) {
            reading.Fail("an ID3v2 frame cut short");
            return;
        }
        const std::string_view id = data.substr(at, 4);
        if (!IsFrameId(id)) {
            reading.Fail("bytes that are no ID3v2 frame");
            return;
        }
        uint32_t size = version == 3 ? Be32(data.substr(at + 4)) : FrameSize4(data.substr(at + 4));
        const uint64_t room = data.size() - at - kHeaderSize;
        // Some writers give version 2.4 frames plain sizes; the library takes one where the sync-safe
        // reading leads to no frame and the plain one does.
        if (version == 4 && IsSyncSafe(data.substr(at + 4)) && size > 127) {
            const auto frameAt = [&](uint64_t next) {
                return next == room ||
                       (next + 4 <= room && IsFrameId(data.substr(at + kHeaderSize + next, 4)));
            };
            if (!frameAt(size) && frameAt(Be32(data.substr(at + 4)))) {
                size = Be32(data.substr(at + 4));
            }
        }
        if (size == 0 || size > room) {
            reading.Fail("an ID3v2 frame larger than its tag");
            return;
        }
        const unsigned char format = At(data, at + 9);
        std::string_view content = data.substr(at + kHeaderSize, size);
        std::string resynced;
        bool raw = false;
        if (version == 3) {
            // Compressed: a size before the data, which stays as it is; encrypted: a method byte.
            raw = (format & 0xC0) != 0;
            if ((format & 0x20) != 0 && !raw) {
                content.remove_prefix(std::min<size_t>(1, content.size()));
            }
        } else {
            raw = (format & 0x0C) != 0;
            if (!raw) {
                if ((format & 0x40) != 0) {
                    content.remove_prefix(std::min<size_t>(1, content.size()));
                }
                if ((format & 0x01) != 0) {
                    content.remove_prefix(std::min<size_t>(4, content.size()));
                }
                if ((format & 0x02) != 0) {
                    if (!IsUnsynchronised(content)) {
                        reading.Fail("an ID3v2 frame said to be unsynchronised that is not");
                        return;
                    }
                    resynced = Resync(content);
                    content = resynced;
                }
            }
        }
        if (HoldsAFrame(id, content, version)) {
            reading.Fail("an ID3v2 frame that holds other frames");
            return;
        }
        if (raw) {
            reading.Add("id3:" + std::string(id), "packed:" + std::string(content));
        } else if (const size_t head = ChapterHead(id, content); head != 0) {
            AddChapter(id, content, head, version, reading);
        } else {
            AddFrame(id, content, reading);
        }
        at += kHeaderSize + size;
    }
}

size_t ChapterHead(std::string_view id, std::string_view content) {
    const size_t element = content.find('\0');
    if (element == std::string_view::npos) {
        return 0;
    }
    if (id == "CHAP") {
        // Start and end as times and as offsets.
        return element + 17 <= content.size() ? element + 17 : 0;
    }
    if (id != "CTOC" || element + 3 > content.size()) {
        return 0;
    }
    size_t at = element + 3;
    for (unsigned child = 0; child < At(content, element + 2); ++child) {
        const size_t end = content.find('\0', at);
        if (end == std::string_view::npos) {
            return 0;
        }
        at = end + 1;
    }
    return at;
}

void AddChapter(std::string_view id, std::string_view content, size_t head, unsigned version,
                Reading& reading) {
    Reading embedded;
    ReadFrames(content.substr(head), version, embedded);
    if (!embedded.sound) {
        reading.Add("id3:" + std::string(id), std::string(content));
        return;
    }
    std::string value(content.substr(0, head));
    for (const Item& item : embedded.items) {
        value += '\n' + item.key + '=' + item.value;
    }
    reading.Add("id3:" + std::string(id), std::move(value));
}

// The ids the library gives the frames of a version 2.2 tag when it writes them as version 2.4, so an item
// keeps its key across the versions. Where the library renames a frame into another meaning (original
// artist, lyricist, recording dates) or drops it, the key is the frame's own meaning: the change is seen.
constexpr std::string_view kIds22[][2] = {
    {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"}, {"CRA", "AENC"}, {"ETC", "ETCO"}, {"EQU", "EQUA"},
    {"GEO", "GEOB"}, {"GP1", "GRP1"}, {"IPL", "TIPL"}, {"LNK", "LINK"}, {"MCI", "MCDI"}, {"MLL", "MLLT"},
    {"MVI", "MVIN"}, {"MVN", "MVNM"}, {"PCS", "PCST"}, {"PIC", "APIC"}, {"POP", "POPM"}, {"REV", "RVRB"},
    {"RVA", "RVAD"}, {"SLT", "SYLT"}, {"STC", "SYTC"}, {"TAL", "TALB"}, {"TBP", "TBPM"}, {"TCM", "TCOM"},
    {"TCO", "TCON"}, {"TCP", "TCMP"}, {"TCR", "TCOP"}, {"TDA", "TDAT"}, {"TDR", "TDRL"}, {"TDS", "TDES"},
    {"TDY", "TDLY"}, {"TEN", "TENC"}, {"TFT", "TFLT"}, {"TID", "TGID"}, {"TIM", "TIME"}, {"TKE", "TKEY"},
    {"TLA", "TLAN"}, {"TLE", "TLEN"}, {"TMT", "TMED"}, {"TOA", "TOPE"}, {"TOF", "TOFN"}, {"TOL", "TOLY"},
    {"TOR", "TDOR"}, {"TOT", "TOAL"}, {"TP1", "TPE1"}, {"TP2", "TPE2"}, {"TP3", "TPE3"}, {"TP4", "TPE4"},
    {"TPA", "TPOS"}, {"TPB", "TPUB"}, {"TRC", "TSRC"}, {"TRD", "TRDA"}, {"TRK", "TRCK"}, {"TS2", "TSO2"},
    {"TSA", "TSOA"}, {"TSC", "TSOC"}, {"TSI", "TSIZ"}, {"TSP", "TSOP"}, {"TSS", "TSSE"}, {"TST", "TSOT"},
    {"TT1", "TIT1"}, {"TT2", "TIT2"}, {"TT3", "TIT3"}, {"TXT", "TEXT"}, {"TXX", "TXXX"}, {"TYE", "TDRC"},
    {"UFI", "UFID"}, {"ULT", "USLT"}, {"WAF", "WOAF"}, {"WAR", "WOAR"}, {"WAS", "WOAS"}, {"WCM", "WCOM"},
    {"WCP", "WCOP"}, {"WFD", "WFED"}, {"WPB", "WPUB"}, {"WXX", "WXXX"},
};

std::string_view Id22(std::string_view id) {
    for (const auto& [old, now] : kIds22) {
        if (old == id) {
            return now;
        }
    }
    return id; // a frame the library does not know, which it drops
}

// A version 2.2 picture as the version 2.4 frame the library makes of it: the three-letter image format
// becomes a MIME type.
std::string PictureOf22(std::string_view content) {
    if (content.size() < 5) {
        return std::string(content);
    }
    std::string format(content.substr(1, 3));
    format = format.substr(0, format.find('\0'));
    std::string upper = format;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    const std::string mime = upper == "JPG" ? "image/jpeg" : upper == "PNG" ? "image/png" : "image/" + format;
    return std::string(content.substr(0, 1)) + mime + '\0' + std::string(content.substr(4));
}

// The frames of a tag of version 2.2: three-letter ids, sizes of three bytes, no flags.
void ReadFrames2(std::string_view data, Reading& reading) {
    for (size_t at = 0; at < data.size();) {
        if (data[at] == '\0') {
            if (data.find_first_not_of('\0', at) != std::string_view::npos) {
                reading.Fail("bytes after the padding of an ID3v2 tag");
            }
            return;
        }
        if (data.size() - at < 6 || !IsFrameId(data.substr(at, 3))) {
            reading.Fail("bytes that are no ID3v2 frame");
            return;
        }
        const uint32_t size = static_cast<uint32_t>(At(data, at + 3)) << 16 |
                              static_cast<uint32_t>(At(data, at + 4)) << 8 | At(data, at + 5);
        if (size == 0 || size > data.size() - at - 6) {
            reading.Fail("an ID3v2 frame larger than its tag");
            return;
        }
        const std::string_view id = data.substr(at, 3);
        const std::string_view content = data.substr(at + 6, size);
        if (HoldsAFrame(id, content, 2)) {
            reading.Fail("an ID3v2 frame that holds other frames");
            return;
        }
        if (id == "PIC") {
            AddFrame("APIC", PictureOf22(content), reading);
        } else {
            AddFrame(Id22(id), content, reading);
        }
        at += 6 + size;
    }
}

} // namespace

void ReadId3v2Data(std::string_view tag, Reading& reading) {
    if (tag.size() < kHeaderSize) {
        reading.Fail("an ID3v2 tag cut short");
        return;
    }
    const unsigned version = At(tag, 3);
    const unsigned char flags = At(tag, 5);
    if (version < 2 || version > 4 || At(tag, 4) == 0xFF || !IsSyncSafe(tag.substr(6))) {
        reading.Fail("an ID3v2 header that is none");
        return;
    }
    const uint64_t size = SyncSafe(tag.substr(6));
    const uint64_t footer = version == 4 && (flags & 0x10) != 0 ? kHeaderSize : 0;
    if (size + footer > tag.size() - kHeaderSize) {
        reading.Fail("an ID3v2 tag larger than the file");
        return;
    }
    std::string_view data = tag.substr(kHeaderSize, size);
    std::string resynced;
    if ((flags & 0x80) != 0 && version < 4) {
        if (!IsUnsynchronised(data)) {
            reading.Fail("an ID3v2 tag said to be unsynchronised that is not");
            return;
        }
        resynced = Resync(data);
        data = resynced;
    }
    if (version == 2) {
        if ((flags & 0x40) != 0) {
            reading.Fail("a compressed ID3v2.2 tag");
            return;
        }
        ReadFrames2(data, reading);
        return;
    }
    if ((flags & 0x40) != 0) {
        // The extended header: its size counts itself in version 2.4, not in 2.3.
        if (data.size() < 4) {
            reading.Fail("an ID3v2 extended header cut short");
            return;
        }
        const uint64_t extended = version == 3 ? uint64_t{Be32(data)} + 4 : uint64_t{SyncSafe(data)};
        if (extended > data.size() || extended < 4) {
            reading.Fail("an ID3v2 extended header larger than its tag");
            return;
        }
        data.remove_prefix(extended);
    }
    ReadFrames(data, version, reading);
}

void ReadId3v2(const Source& source, uint64_t offset, uint64_t end, Reading& reading, uint64_t& tagEnd) {
    tagEnd = offset;
    std::string header;
    // Tags that follow one another are read as the library reads them: the later ones are its padding.
    while (tagEnd + kHeaderSize <= end && source.Read(tagEnd, kHeaderSize, header) &&
           header.compare(0, 3, "ID3") == 0) {
        if (!IsSyncSafe(std::string_view(header).substr(6))) {
            reading.Fail("an ID3v2 header that is none");
            return;
        }
        const uint64_t size = SyncSafe(std::string_view(header).substr(6)) + kHeaderSize +
                              ((header[5] & 0x10) != 0 && header[3] == 4 ? kHeaderSize : 0);
        std::string tag;
        if (size > end - tagEnd || !source.Read(tagEnd, size, tag)) {
            reading.Fail("an ID3v2 tag larger than the file");
            return;
        }
        ReadId3v2Data(tag, reading);
        tagEnd += size;
    }
}

void ReadId3v1(const Source& source, Reading& reading) {
    std::string tag;
    std::string ape;
    if (source.Length() < 128 || !source.Read(source.Length() - 128, 128, tag) ||
        tag.compare(0, 3, "TAG") != 0) {
        return;
    }
    // The middle of an APE tag's header ("APETAGEX") is no ID3v1 block; the library does not take it for one.
    if (source.Length() >= 131 && source.Read(source.Length() - 131, 8, ape) && ape == "APETAGEX") {
        return;
    }
    const auto text = [&tag](size_t at, size_t size) {
        return PlainText(std::string_view(tag).substr(at, size));
    };
    reading.Add("v1:title", text(3, 30));
    reading.Add("v1:artist", text(33, 30));
    reading.Add("v1:album", text(63, 30));
    reading.Add("v1:year", text(93, 4));
    const bool track = tag[125] == '\0' && tag[126] != '\0';
    reading.Add("v1:comment", text(97, track ? 28 : 30));
    reading.Add("v1:track", track ? std::to_string(At(tag, 126)) : std::string());
    reading.Add("v1:genre", std::to_string(At(tag, 127)));
}

} // namespace tagread
