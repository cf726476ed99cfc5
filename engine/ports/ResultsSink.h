#pragma once

#include "engine/ports/PairRecord.h"
#include "platform/ResultCodes.h"

#include <cstdint>
#include <string_view>

// Where the comparer hands pairs and file information; the results view implements it.
//
// Threads: AddPair and AddFileInfo are called on worker threads, several at once, while the caller holds
// the engine's table lock (shared); ClearResults is called on the interface thread while the table lock
// is held exclusively. An implementation only queues a copy under its own queue lock (taken after the
// table lock, never the other way round), posts its own notice when the queue turns non-empty, and
// never calls back into the engine. The texts are valid only during the call. A record that cannot be
// queued is the sink's own failure to log.
class IResultsSink {
public:
    virtual ~IResultsSink() = default;

    // A pair that reached a sensitivity: path1 is the compared file, path2 the earlier one. The record is
    // the caller's scratch, valid only during the call. Returns 0. The state loader hands restored pairs
    // to the same call (IStateResults::AddPair), so a view implementing both has one AddPair.
    virtual HResult AddPair(const PairRecord& pair) = 0;
    // Fresh tag information of a file: duration in milliseconds, bit rate as the decoder reports it, size
    // in bytes.
    virtual void AddFileInfo(std::u16string_view path, std::u16string_view title, std::u16string_view artist,
                             std::u16string_view album, uint32_t duration, uint32_t bitRate,
                             uint32_t size) = 0;
    // A compare scan starts: drop what is queued and post the view's clear-list notice (WM_CLEARRESULTS).
    virtual void ClearResults() = 0;
};
