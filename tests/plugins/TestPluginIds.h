#pragma once

#include "plugins/PluginApi.h"

// Class ids of the test plug-ins, shared by the plug-ins and the tests.
namespace testids {

constexpr KesGuid MakeId(uint8_t n) {
    return {0x6B5E7E57, 0x0001, 0x4A11, {0x8E, 0x57, 0, 0, 0, 0, 0, n}};
}

inline constexpr KesGuid kWav = MakeId(1);
inline constexpr KesGuid kCounter = MakeId(2);
inline constexpr KesGuid kMerit100 = MakeId(3);
inline constexpr KesGuid kMerit200 = MakeId(4);
inline constexpr KesGuid kMerit300 = MakeId(5);
inline constexpr KesGuid kMerit400 = MakeId(6);
inline constexpr KesGuid kSix = MakeId(7);
inline constexpr KesGuid kBadRate = MakeId(8);
inline constexpr KesGuid kTaggerA = MakeId(9);
inline constexpr KesGuid kTaggerB = MakeId(10);
// The class the host disables while no "Decoders" value is stored.
inline constexpr KesGuid kOffByDefault = {
    0xF4E22AD8, 0x0295, 0x444B, {0xAA, 0xA4, 0x1B, 0xF4, 0x10, 0x34, 0x6A, 0x2E}};

} // namespace testids

// Exported by the "counter" decoder variant only: the calls its instances received so far.
struct TestDecoderCounters {
    int32_t instances;
    int32_t releases;
    int32_t opens;
    int32_t closes;
    int32_t reads;        // successful
    int32_t readFailures; // includes the end of the stream
    int32_t endReads;
    int32_t unpaired; // Read with a block still out, or EndRead with none out
};
typedef void (*KesTestGetDecoderCountersFn)(TestDecoderCounters* counters);
KES_PLUGIN_EXPORT void KesTestDecoderCounters(TestDecoderCounters* counters);

// Exported by the test tagger: copies and clears its call journal ("A:open name;A:close;...").
typedef uint32_t (*KesTestTaggerJournalFn)(char* buffer, uint32_t capacity);
KES_PLUGIN_EXPORT uint32_t KesTestTaggerJournal(char* buffer, uint32_t capacity);
