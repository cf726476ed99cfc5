// Where an MPEG audio file's ID3v2 tag starts. The library takes the first "ID3" before the first audio
// frame it trusts, so bytes a broken writer left before the tag do not hide it; the tag is rewritten there.

#include "addons/taglib-tagger/TagReading.h"

#include <algorithm>

namespace tagread {

namespace {

unsigned char At(std::string_view bytes, size_t i) {
    return static_cast<unsigned char>(bytes[i]);
}

// The length of the audio frame whose header starts `bytes`, 0 when it is no header.
uint32_t FrameLength(std::string_view bytes) {
    constexpr uint16_t kBitRates[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // MPEG 1, layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // MPEG 1, layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // MPEG 1, layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},    // MPEG 2 and 2.5, layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},         // MPEG 2 and 2.5, II and III
    };
    constexpr uint32_t kSampleRates[3] = {44100, 48000, 32000};
    if (At(bytes, 0) != 0xFF || (At(bytes, 1) & 0xE0) != 0xE0 || At(bytes, 1) == 0xFF) {
        return 0;
    }
    const unsigned version = At(bytes, 1) >> 3 & 3; // 0: 2.5, 2: 2, 3: 1
    const unsigned layer = 4 - (At(bytes, 1) >> 1 & 3);
    const unsigned rateIndex = At(bytes, 2) >> 4;
    const unsigned sampleIndex = At(bytes, 2) >> 2 & 3;
    if (version == 1 || layer == 4 || rateIndex == 0 || rateIndex == 15 || sampleIndex == 3) {
        return 0;
    }
    const unsigned table = version == 3 ? layer - 1 : layer == 1 ? 3 : 4;
    const uint32_t bitRate = kBitRates[table][rateIndex] * 1000u;
    const uint32_t sampleRate = kSampleRates[sampleIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const uint32_t padding = At(bytes, 2) >> 1 & 1;
    if (layer == 1) {
        return (12 * bitRate / sampleRate + padding) * 4;
    }
    return (layer == 3 && version != 3 ? 72 : 144) * bitRate / sampleRate + padding;
}

// Whether an audio frame starts at `at`: a valid header whose frame is followed by the header of another
// of the same version, layer and sample rate.
bool IsAudioFrame(const Source& source, uint64_t at, std::string_view header) {
    const uint32_t length = FrameLength(header);
    std::string next;
    return length != 0 && source.Read(at + length, 4, next) && At(next, 0) == 0xFF &&
           (At(next, 1) & 0xFE) == (At(header, 1) & 0xFE) && (At(next, 2) & 0x0C) == (At(header, 2) & 0x0C);
}

} // namespace

uint64_t FindId3v2(const Source& source) {
    constexpr uint64_t kBlock = 64 * 1024;
    std::string block;
    std::string header;
    for (uint64_t from = 0; from < source.Length(); from += kBlock) {
        // Three bytes more, so a mark across the block's end is seen.
        const uint64_t size = std::min<uint64_t>(kBlock + 3, source.Length() - from);
        if (!source.Read(from, size, block)) {
            return kNoTag;
        }
        const std::string_view bytes(block);
        for (size_t i = 0; i < std::min<uint64_t>(kBlock, size); ++i) {
            if (bytes.compare(i, 3, "ID3") == 0) {
                return from + i;
            }
            if (At(bytes, i) != 0xFF) {
                continue;
            }
            std::string_view head = bytes.substr(i, 4);
            if (head.size() < 4) {
                head = source.Read(from + i, 4, header) ? std::string_view(header) : std::string_view();
            }
            if (head.size() == 4 && IsAudioFrame(source, from + i, head)) {
                return kNoTag;
            }
        }
    }
    return kNoTag;
}

} // namespace tagread
