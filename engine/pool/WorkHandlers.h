#pragma once

#include "platform/ResultCodes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDecoders;
class IWorkSubmitter;

enum class ScanMode : int32_t { Compare = 0, Analyze = 1 };

// The jobs of one worker thread, with that thread's contexts (decoder set, buffers). Built on the worker
// thread by IWorkHandlers::CreateThreadJobs and used by that thread alone. Every job returns a result code
// and logs its own failures; 0x8004000A means it stopped because the pool's stop state was set.
class IThreadJobs {
public:
    virtual ~IThreadJobs() = default;

    // Kinds 0 and 4: lists one folder and queues a job per entry.
    virtual HResult ScanPath(const std::u16string& path, int32_t group, bool recurse, ScanMode mode) = 0;
    // Kind 1.
    virtual HResult ProcessFile(const std::u16string& path, int32_t group) = 0;
    // Kind 2.
    virtual HResult NetFind(int32_t userId, int32_t requestId, const std::vector<uint8_t>& bytes) = 0;
    // Kind 3.
    virtual HResult NetInfo(const std::u16string& path) = 0;
    // Kind 5.
    virtual HResult AnalyzeFile(const std::u16string& path) = 0;
};

// What the worker pool runs, and the engine state it touches outside the jobs. Outlives the pool; every
// call may come from several worker threads at once.
class IWorkHandlers {
public:
    virtual ~IWorkHandlers() = default;

    // On a new worker thread: that thread's jobs over its decoder set. `pool` queues the jobs that a folder
    // scan finds and carries the stop state. Null when they cannot be built (the thread then serves nothing).
    virtual std::unique_ptr<IThreadJobs> CreateThreadJobs(CDecoders& decoders, IWorkSubmitter& pool) = 0;

    // The queued-files counter of the status bar: +1 for each file job queued, -1 when the queueing failed.
    virtual void AddQueued(int32_t delta) = 0;

    // Crash path, on the crashed worker thread, before anything else takes an engine lock: gives back the
    // shared holds that the crashed job left on engine locks. (A crash under an exclusive hold is not
    // recoverable and never gets here.)
    virtual void ReleaseCrashedHolds() = 0;

    // Crash path: the file that the crashed worker was decoding goes on the skip list ("skips.list" and the
    // skip set), so it is not opened again in this run or any later one.
    virtual void SkipFile(const char16_t* path) = 0;
};
