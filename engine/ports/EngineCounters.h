#pragma once

#include "platform/ResultCodes.h"

#include <atomic>
#include <cstdint>

// The scan counters of the status bar: files queued for the current scan, files processed, and records in
// the file table. Changed by worker threads with atomic operations; read from any thread.
class CEngineCounters {
public:
    int32_t Queued() const { return m_queued.load(std::memory_order_relaxed); }
    int32_t Done() const { return m_done.load(std::memory_order_relaxed); }
    int32_t CacheSize() const { return m_cacheSize.load(std::memory_order_relaxed); }

    // The worker pool raises the queued count for every file job (and lowers it on a failed post); a
    // file whose job fails leaves the scan and lowers it again.
    void AddQueued(int32_t delta) { m_queued.fetch_add(delta, std::memory_order_relaxed); }
    void AddDone() { m_done.fetch_add(1, std::memory_order_relaxed); }
    // A file job ended without being stopped: a failed file leaves the scan, a finished one is done.
    void FileEnded(HResult hr) {
        if (Failed(hr)) {
            AddQueued(-1);
        } else {
            AddDone();
        }
    }
    void SetCacheSize(int32_t size) { m_cacheSize.store(size, std::memory_order_relaxed); }
    // A new scan: nothing queued, nothing done.
    void ResetScan() {
        m_queued.store(0, std::memory_order_relaxed);
        m_done.store(0, std::memory_order_relaxed);
    }

private:
    std::atomic<int32_t> m_queued{0};
    std::atomic<int32_t> m_done{0};
    std::atomic<int32_t> m_cacheSize{0};
};
