#include "addons/taglib-tagger/Mp4Atoms.h"

#include <cstdint>
#include <string_view>

namespace {

// Atoms that hold other atoms on the way to the tags and the chunk offsets the library rewrites; "meta"
// mostly has four bytes of version and flags before its children.
bool IsContainer(std::string_view name) {
    for (const std::string_view container :
         {"moov", "udta", "meta", "ilst", "trak", "mdia", "minf", "stbl"}) {
        if (name == container) {
            return true;
        }
    }
    return false;
}

// Deep enough for every container above; deeper nesting is damage.
constexpr int kMaxDepth = 8;

bool ChildrenFit(TagLib::IOStream& stream, uint64_t begin, uint64_t end, int depth) {
    if (depth > kMaxDepth) {
        return false;
    }
    bool moovSeen = false;
    for (uint64_t at = begin; at + 8 <= end;) {
        stream.seek(static_cast<long>(at));
        const TagLib::ByteVector header = stream.readBlock(16);
        if (header.size() < 8) {
            return false;
        }
        const std::string_view name(header.data() + 4, 4);
        uint64_t size = header.toUInt(0U, true);
        uint64_t headerSize = 8;
        if (size == 1) {
            if (header.size() < 16) {
                return false;
            }
            size = header.toLongLong(8U, true) < 0 ? 0 : static_cast<uint64_t>(header.toLongLong(8U, true));
            headerSize = 16;
        } else if (size == 0 && depth == 0) {
            size = end - at; // the last atom of the file may run to its end
        }
        if (size < headerSize || size > end - at) {
            // Bytes after the last top-level atom that are no atom (an ID3v1 tag some programs add to every
            // file) stay as they are; the library passes them by.
            return depth == 0 && moovSeen && !IsContainer(name);
        }
        moovSeen = moovSeen || name == "moov";
        // A "meta" of the QuickTime kind lacks the version and flags: its first child follows at once.
        const bool plainMeta = headerSize == 8 && header.size() >= 16 && header.mid(12, 4) == "hdlr";
        const uint64_t skip = name == "meta" && !plainMeta ? 4 : 0;
        if (IsContainer(name) && (headerSize + skip > size ||
                                  !ChildrenFit(stream, at + headerSize + skip, at + size, depth + 1))) {
            return false;
        }
        at += size;
    }
    return true;
}

} // namespace

bool Mp4AtomsFit(TagLib::IOStream& stream) {
    const long length = stream.length();
    const bool fit = length >= 0 && ChildrenFit(stream, 0, static_cast<uint64_t>(length), 0);
    stream.seek(0);
    return fit;
}
