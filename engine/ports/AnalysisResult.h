#pragma once

#include "engine/ports/StateRecords.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The measures of one analysed file. The state file stores the block byte for byte, so its layout is
// fixed: 112 bytes, little-endian, no padding. Encode and decode through the functions below, never by
// copying the struct, so the stored bytes do not depend on the host.
struct AnalysisData {
    static constexpr size_t kPictureBands = 32;

    uint32_t fileSize = 0;      // bytes
    uint32_t durationMs = 0;    // milliseconds
    uint32_t bitRate = 0;       // bits per second
    uint32_t sampleRate = 0;    // Hz
    float rating = -1.0f;       // -1 until the analysis view rates the record
    uint16_t sampleType = 0;    // as AudioFormat: 1 = 16-bit integer, 2 = 32-bit float
    uint16_t channels = 0;      // 1 or 2
    float clipping = 0;         // clipped samples, summed over the channels
    float silence = 0;          // gaps of silence, summed over the channels
    float meanLevel = 0;        // |mean sample value|, the larger over the channels
    float smallestStep = 0;     // smallest step between two different samples, the larger over the channels
    float maxLevel = 0;         // largest |sample|, the smaller over the channels
    float highestFrequency = 0; // Hz, the larger over the channels
    std::array<uint8_t, kPictureBands> averagePicture{};
    std::array<uint8_t, kPictureBands> peakPicture{};
};

static_assert(sizeof(AnalysisData) == kAnalysisDataSize);
static_assert(offsetof(AnalysisData, rating) == 16);
static_assert(offsetof(AnalysisData, sampleType) == 20);
static_assert(offsetof(AnalysisData, channels) == 22);
static_assert(offsetof(AnalysisData, clipping) == 24);
static_assert(offsetof(AnalysisData, highestFrequency) == 44);
static_assert(offsetof(AnalysisData, averagePicture) == 48);
static_assert(offsetof(AnalysisData, peakPicture) == 80);

// A path, its measures and the file they were measured on as the analysis saw it (all zero when not
// known, as for a result from an older "state.dat"); what the analyzer hands to the analysis view and the
// view stores.
struct AnalysisResult {
    std::u16string path;
    AnalysisData data;
    FileStamp file{};
};

using AnalysisBlock = std::array<uint8_t, kAnalysisDataSize>;

// The stored block of `data`.
AnalysisBlock EncodeAnalysisData(const AnalysisData& data);
// The measures of a stored block.
AnalysisData DecodeAnalysisData(const AnalysisBlock& block);

// The state file's record of a result, and back.
StateAnalysisData ToStateRecord(const AnalysisResult& result);
AnalysisResult FromStateRecord(const StateAnalysisData& record);
