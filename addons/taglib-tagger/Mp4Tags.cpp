// The items of an MP4 file's tags: the atoms under moov/udta/meta/ilst.

#include "addons/taglib-tagger/TagReading.h"

#include <algorithm>

namespace tagread {

namespace {

struct Atom {
    uint64_t offset = 0; // of its header
    uint64_t size = 0;   // header included
    uint64_t header = 8;
    std::string name;
};

// The atom at `at`, which must end by `end`; false when there is none.
bool ReadAtom(const Source& source, uint64_t at, uint64_t end, Atom& atom) {
    std::string header;
    if (end - at < 8 || !source.Read(at, 8, header)) {
        return false;
    }
    atom.offset = at;
    atom.size = Be32(header);
    atom.header = 8;
    atom.name = header.substr(4, 4);
    if (atom.size == 1) {
        std::string large;
        if (end - at < 16 || !source.Read(at + 8, 8, large)) {
            return false;
        }
        atom.size = uint64_t{Be32(large)} << 32 | Be32(std::string_view(large).substr(4));
        atom.header = 16;
    } else if (atom.size == 0) {
        atom.size = end - at;
    }
    return atom.size >= atom.header && atom.size <= end - at;
}

// The child named `name` of the atom that spans [begin, end).
bool FindChild(const Source& source, uint64_t begin, uint64_t end, std::string_view name, Atom& found) {
    Atom atom;
    for (uint64_t at = begin; ReadAtom(source, at, end, atom); at += atom.size) {
        if (atom.name == name) {
            found = atom;
            return true;
        }
    }
    return false;
}

// One item of the list: its name (for a free-form one, with its "mean" and "name") and the data atoms.
void ReadItem(const Source& source, const Atom& item, Reading& reading) {
    // Names are Latin-1 ("\xA9nam"): kept as UTF-8, so a log line that names one stays text.
    std::string key = "mp4:";
    for (const char c : item.name) {
        if ((c & 0x80) != 0) {
            key.push_back(static_cast<char>(0xC0 | (static_cast<unsigned char>(c) >> 6)));
            key.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            key.push_back(c);
        }
    }
    std::string value;
    std::string content;
    const uint64_t end = item.offset + item.size;
    uint64_t at = item.offset + item.header;
    for (Atom atom; at < end; at += atom.size) {
        if (!ReadAtom(source, at, end, atom) ||
            !source.Read(atom.offset + atom.header, atom.size - atom.header, content)) {
            reading.Fail("an MP4 tag atom that does not fit its item");
            return;
        }
        if (item.name == "----" && (atom.name == "mean" || atom.name == "name")) {
            key += ":" + (content.size() >= 4 ? content.substr(4) : content);
        } else if (atom.name == "data" && content.size() >= 8) {
            // The type and the value; the locale is left out. A track or disc is its two numbers: writers
            // differ on the two bytes after them.
            const bool pair = item.name == "trkn" || item.name == "disk";
            std::string numbers =
                content.substr(pair ? std::min<size_t>(10, content.size()) : 8, pair ? 4 : std::string::npos);
            // An atom too short to hold them is read, and written back, as zeros.
            if (pair) {
                numbers.resize(4, '\0');
            }
            value += content.substr(0, 4) + numbers + '\0';
        } else if (atom.name != "data" && atom.name != "mean" && atom.name != "name") {
            // An item whose size grew over the next one: the library writes back only its data, and the
            // swallowed item goes even where this item's field is the one asked for.
            reading.Fail("an MP4 tag item that holds another");
            return;
        } else {
            value += atom.name + content + '\0';
        }
    }
    reading.Add(std::move(key), std::move(value));
}

} // namespace

void ReadMp4(const Source& source, Reading& reading) {
    Atom moov;
    Atom udta;
    Atom meta;
    Atom ilst;
    // Bytes after the last top-level atom that are no atom (an ID3v1 tag some programs add) end the walk.
    if (!FindChild(source, 0, source.Length(), "moov", moov) ||
        !FindChild(source, moov.offset + moov.header, moov.offset + moov.size, "udta", udta) ||
        !FindChild(source, udta.offset + udta.header, udta.offset + udta.size, "meta", meta)) {
        return;
    }
    // A "meta" mostly has four bytes of version and flags before its children; the QuickTime kind has none.
    uint64_t first = meta.offset + meta.header;
    std::string peek;
    if (!source.Read(first + 4, 4, peek) || peek != "hdlr") {
        first += 4;
    }
    if (first > meta.offset + meta.size || !FindChild(source, first, meta.offset + meta.size, "ilst", ilst)) {
        return;
    }
    const uint64_t end = ilst.offset + ilst.size;
    uint64_t at = ilst.offset + ilst.header;
    for (Atom item; at < end; at += item.size) {
        if (!ReadAtom(source, at, end, item)) {
            reading.Fail("bytes in the MP4 tag list that are no atom");
            return;
        }
        ReadItem(source, item, reading);
    }
}

} // namespace tagread
