/*
 * Mends ID3 bytes through a CCheckedStream around a save by the library. Id3v1Block reads the
 * ID3v1 block. KeepId3v1Bytes needs that block as read before the save and writes back the held
 * bytes of each field that was not asked. DropExtendedHeaderOf23 rewrites a version 2.3 tag in
 * place without its extended header.
 */
#include "addons/taglib-tagger/Id3Bytes.h"

#include "addons/taglib-tagger/TagReading.h"

#include <cstdint>

namespace id3bytes {

namespace {

constexpr long kId3v1Size = 128;

} // namespace

std::string Id3v1Block(CCheckedStream& stream) {
    const long length = stream.length();
    // Three bytes more than the block, to see whether "APETAGEX" starts them.
    if (length < kId3v1Size + 3) {
        return {};
    }
    // The middle of an APE tag's header ("APETAGEX") is none, as the library sees it.
    stream.seek(length - kId3v1Size - 3);
    const TagLib::ByteVector block = stream.readBlock(kId3v1Size + 3);
    // The three bytes before the block are dropped; what is returned starts with "TAG".
    return block.containsAt("TAG", 3) && !block.startsWith("APETAGEX")
               ? std::string(block.data() + 3, kId3v1Size)
               : std::string();
}

void KeepId3v1Bytes(CCheckedStream& stream, const std::string& held,
                    const std::vector<std::string_view>& asked) {
    std::string block = Id3v1Block(stream);
    // Nothing held, or no block after the save (size 0 against 128): nothing to mend.
    if (held.empty() || block.size() != held.size()) {
        return;
    }
    constexpr size_t kComment = 97;
    constexpr size_t kTrackMark = 125;
    // A version 1.0 comment that reaches into the place of the track.
    const bool longComment = held[kTrackMark] != '\0';
    std::string kept = held;
    // Copies the library's bytes from `from` up to `to` over the held ones.
    const auto take = [&](size_t from, size_t to) { kept.replace(from, to - from, block, from, to - from); };
    for (const std::string_view name : asked) {
        if (name == "TITLE") {
            take(3, 33);
        } else if (name == "ARTIST") {
            take(33, 63);
        } else if (name == "ALBUM") {
            take(63, 93);
        } else if (name == "DATE") {
            take(93, 97);
        } else if (name == "GENRE") {
            take(127, 128);
        } else if (name == "COMMENT") {
            take(kComment, kTrackMark);
            if (longComment) {
                // The held comment's last two letters sit at 125 and 126; they are cleared so they
                // do not trail the library's shorter comment.
                kept.replace(kTrackMark, 2, 2, '\0');
            }
        } else if (name == "TRACKNUMBER") {
            // On a long comment the track shares the comment's place, so the library's comment and
            // track are taken whole.
            take(longComment ? kComment : kTrackMark, 127);
        }
    }
    // Writes only on a difference, over the last 128 bytes.
    if (kept != block) {
        stream.seek(stream.length() - kId3v1Size);
        stream.writeBlock(TagLib::ByteVector(kept.data(), static_cast<unsigned int>(kept.size())));
    }
}

void DropExtendedHeaderOf23(CCheckedStream& stream, uint64_t offset) {
    constexpr unsigned int kHeader = 10;
    stream.seek(static_cast<long>(offset));
    const TagLib::ByteVector header = stream.readBlock(kHeader + 4);
    // Only a version 2.3 header with the extended-header flag (0x40).
    if (header.size() != kHeader + 4 || !header.startsWith("ID3") || header[3] != 3 ||
        (static_cast<unsigned char>(header[5]) & 0x40) == 0) {
        return;
    }
    const std::string_view bytes(header.data(), header.size());
    const uint32_t size = tagread::SyncSafe(bytes.substr(6));
    // Version 2.3 leaves the size field out of the size: a stored 6 means 10 bytes.
    const uint64_t extended = uint64_t{tagread::Be32(bytes.substr(kHeader))} + 4;
    if (extended > size) {
        return; // damaged: the second reading has refused the file already
    }
    stream.seek(static_cast<long>(offset + kHeader));
    TagLib::ByteVector body = stream.readBlock(size);
    if (body.size() != size) {
        return;
    }
    const auto cut = static_cast<unsigned int>(extended);
    // Worked example: size 1000, extended 10 gives 990 bytes of frames, then 10 zeros of padding,
    // still 1000 bytes.
    TagLib::ByteVector moved = body.mid(cut);
    moved.append(TagLib::ByteVector(cut, '\0'));
    TagLib::ByteVector flags(1, static_cast<char>(static_cast<unsigned char>(header[5]) & ~0x40));
    // The cleared flag goes first; the frames then overwrite the header's place.
    stream.seek(static_cast<long>(offset + 5));
    stream.writeBlock(flags);
    stream.seek(static_cast<long>(offset + kHeader));
    stream.writeBlock(moved);
}

} // namespace id3bytes
