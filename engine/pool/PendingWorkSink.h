#pragma once

#include "platform/ResultCodes.h"

#include <cstdint>
#include <string_view>

// Receives the work that a stopping pool did not finish, so the next start can queue it again (the state
// saver). Called on worker threads, and on the thread that runs CWorkers::Stop, several at once; each call
// writes one whole record. 0, 0x80070057 for an empty path, 0x8004000A when the save was cancelled; the
// pool ignores the result.
class IPendingWorkSink {
public:
    virtual ~IPendingWorkSink() = default;

    virtual HResult AddComparePath(std::u16string_view path, int32_t group, bool recurse) = 0;
    virtual HResult AddCompareFile(std::u16string_view path, int32_t group) = 0;
    virtual HResult AddAnalyzePath(std::u16string_view path, bool recurse) = 0;
    virtual HResult AddAnalyzeFile(std::u16string_view path) = 0;
};
