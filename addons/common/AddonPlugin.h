#pragma once

#include "plugins/PluginApi.h"

#include <cstdint>
#include <cstring>
#include <new>

// What both add-ons share at the plug-in boundary: result codes, the one-class list and the rule that no
// C++ exception crosses into the program.
namespace addon {

constexpr int32_t kOk = 0;
constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);
constexpr int32_t kPointer = static_cast<int32_t>(0x80004003u);
constexpr int32_t kInvalidArg = static_cast<int32_t>(0x80070057u);
constexpr int32_t kOutOfMemory = static_cast<int32_t>(0x8007000Eu);
constexpr int32_t kUnexpected = static_cast<int32_t>(0x8000FFFFu);
constexpr int32_t kNoInterface = static_cast<int32_t>(0x80004002u);

inline bool SameId(const KesGuid& a, const KesGuid& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Runs `body` (returning a result code) and turns an escaping exception into a result code.
template <typename Body> int32_t Guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (...) {
        return kUnexpected;
    }
}

// A new IPluginList that lists the single class `info` (copied); null when out of memory.
IPluginList* NewSingleClassList(const PluginInfo& info);

// Fills `info` for a class: `name` and `extensions` are cut to fit and NUL-terminated.
void DescribeClass(PluginInfo& info, const KesGuid& classId, uint32_t merit, const char16_t* name,
                   const char16_t* extensions);

} // namespace addon
