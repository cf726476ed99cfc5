/*
 * Converts list files between raw bytes and UTF-16 units and reads or writes the ignore and skip
 * line formats.
 */
#include "engine/store/ListFormats.h"

namespace kes {

std::u16string UnitsFromBytes(std::string_view bytes) {
    // Pairs of bytes, low byte first: bytes 41 00 give u'A', and a five-byte input gives two
    // units.
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                         static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    }
    return units;
}

std::string BytesFromUnits(std::u16string_view units) {
    std::string bytes(units.size() * 2, '\0');
    for (size_t i = 0; i < units.size(); ++i) {
        bytes[2 * i] = static_cast<char>(units[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(units[i] >> 8);
    }
    return bytes;
}

void ParseIgnoreList(std::u16string_view text,
                     const std::function<void(std::u16string_view, std::u16string_view)>& pair) {
    // Positions of the current group's quotes; found counts them and returns to zero after each
    // pair. For "a","b" CR LF the quotes sit at 0, 2, 4 and 6, giving "a" and "b".
    size_t quotes[4];
    int found = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'"') {
            continue;
        }
        quotes[found++] = i;
        if (found == 4) {
            pair(text.substr(quotes[0] + 1, quotes[1] - quotes[0] - 1),
                 text.substr(quotes[2] + 1, quotes[3] - quotes[2] - 1));
            found = 0;
        }
    }
}

void AppendIgnoreLine(std::u16string& text, std::u16string_view path1, std::u16string_view path2) {
    text += u'"';
    text += path1;
    text += u"\",\"";
    text += path2;
    text += u"\"\r\n";
}

void ParseSkipList(std::u16string_view text, const std::function<void(std::u16string_view)>& path) {
    size_t start = 0;
    // i runs to text.size() inclusive so a last line without a break is still passed on; the empty
    // piece between CR and LF is dropped by the i > start test, so "a\r\nb" gives "a" and "b".
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'\r' || text[i] == u'\n') {
            if (i > start) {
                path(text.substr(start, i - start));
            }
            start = i + 1;
        }
    }
}

} // namespace kes
