#pragma once

#include "engine/pool/PendingWorkSink.h"
#include "engine/pool/WorkHandlers.h"
#include "engine/ports/WorkSubmitter.h"
#include "platform/AppMessages.h"
#include "platform/MessagePoster.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// One job call as the fake jobs saw it.
struct JobCall {
    WorkKind kind;
    std::u16string path;
    int32_t group;
    bool recurse;
    ScanMode mode;
};

// Job handlers whose jobs are one callback; every call is recorded.
class FakeHandlers : public IWorkHandlers {
public:
    // Runs on the worker thread for every job; the default returns 0.
    std::function<HResult(const JobCall&, IWorkSubmitter&)> onJob;
    bool failThreadJobs = false;

    std::unique_ptr<IThreadJobs> CreateThreadJobs(CDecoders& decoders, IWorkSubmitter& pool) override;
    void AddQueued(int32_t delta) override { queued += delta; }
    void ReleaseCrashedHolds() override { ++releasedHolds; }
    void SkipFile(const char16_t* path) override {
        std::lock_guard hold(mutex);
        skipped.emplace_back(path);
    }

    HResult Run(const JobCall& call, IWorkSubmitter& pool);
    std::vector<JobCall> Calls() {
        std::lock_guard hold(mutex);
        return calls;
    }

    std::mutex mutex;
    std::vector<JobCall> calls;
    std::vector<std::u16string> skipped;
    std::atomic<int32_t> queued{0};
    std::atomic<int32_t> releasedHolds{0};
};

// Records the pool's posts.
class FakePoster : public IMessagePoster {
public:
    bool Post(PostTarget target, uint32_t message, uintptr_t, intptr_t) override {
        if (target == kTarget && message == WM_WORKERSTATE) {
            ++workerState;
        } else {
            ++other;
        }
        return true;
    }
    intptr_t Send(PostTarget, uint32_t, uintptr_t, intptr_t) override { return 0; }

    static constexpr PostTarget kTarget = 7;
    std::atomic<int> workerState{0};
    std::atomic<int> other{0};
};

// Records what a stopping pool hands over, one text per record in arrival order.
class FakeSaver : public IPendingWorkSink {
public:
    HResult AddComparePath(std::u16string_view path, int32_t group, bool recurse) override;
    HResult AddCompareFile(std::u16string_view path, int32_t group) override;
    HResult AddAnalyzePath(std::u16string_view path, bool recurse) override;
    HResult AddAnalyzeFile(std::u16string_view path) override;
    std::vector<std::string> Records() {
        std::lock_guard hold(m_mutex);
        return m_records;
    }

private:
    void Add(std::string record);
    std::mutex m_mutex;
    std::vector<std::string> m_records;
};

// Queues into a vector; the stop state is a plain flag.
class FakeSubmitter : public IWorkSubmitter {
public:
    bool QueueRequest(std::unique_ptr<WorkItem>& item) override {
        if (refuse) {
            return false;
        }
        items.push_back(std::move(item));
        return true;
    }
    const std::atomic<bool>& StopFlag() const override { return stop; }

    std::vector<std::unique_ptr<WorkItem>> items;
    std::atomic<bool> stop{false};
    bool refuse = false;
};

// Waits (at most a generous minute, so a hang fails instead of blocking the run) until `done` holds.
bool WaitFor(const std::function<bool()>& done);
