#pragma once

#include "addons/taglib-tagger/CheckedStream.h"

#include <string>
#include <string_view>
#include <vector>

// ID3 bytes the library would misread or rewrite, mended around it in the tagged copy.
namespace id3bytes {

// An MPEG or FLAC file's ID3v1 block (128 bytes), or nothing. The library reads its texts without their
// blanks and writes every block as version 1.1, whose comment is two letters shorter: read back and written
// anew, a 30-letter comment would lose two, a text padded with blanks would change.
std::string Id3v1Block(CCheckedStream& stream);

// After a save: the block keeps the bytes `held` had where no field of `asked` (property names) wrote, the
// library's where one did.
void KeepId3v1Bytes(CCheckedStream& stream, const std::string& held,
                    const std::vector<std::string_view>& asked);

// The library takes the size of a version 2.3 extended header as 2.4 gives it (counting itself, sync-safe)
// and so reads no frame after it. The header (a padding size, a checksum the write would make wrong) goes
// from the ID3v2 tag at `offset`, which keeps its size: the frames move up and padding takes its place.
void DropExtendedHeaderOf23(CCheckedStream& stream, uint64_t offset);

} // namespace id3bytes
