#pragma once

#include "engine/pool/PendingWorkSink.h"
#include "engine/pool/WorkHandlers.h"
#include "engine/pool/WorkQueue.h"
#include "engine/ports/WorkerPool.h"
#include "platform/CrashContext.h"
#include "platform/MessagePoster.h"
#include "platform/ResultCodes.h"
#include "platform/Thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The pool of worker threads that runs every scan, compare and analysis job and both sides of peer
// searches, and the scan's control state shared with the main frame: the run state (cleared = paused), the
// stop state and the busy count (items queued or running). WM_WORKERSTATE goes to the notification target
// whenever the pool turns busy or idle. A worker that crashes inside a job is reported, leaves the pool,
// starts its replacement, and the file it was decoding goes on the skip list. A worker held inside one
// decoder call for longer than the watchdog time is treated the same way, without a report: its file is
// skipped, a replacement takes over, and nothing waits for it any more. Threads that keep crashing while
// they set up (a plug-in that fails as its decoder set is built) are replaced only kMaxFailedStarts times
// in a row; then the pool gives up, logs it and drops what is queued, so the scan ends.
//
// Locks: the pool lock guards the thread table and the queue while posting, and is never held while a
// thread is joined; under it only the event lock is taken (busy transitions, the stop state), never the
// other way round, and a queued item's notices go out (the handlers' queued count, the poster's
// WM_WORKERSTATE), which must not call back into the pool. Stop calls are serialised by a lock of their
// own. The queue's lock is taken under the pool lock, and by SaveUnfinished only while it copies the
// items.
class CWorkers final : public IWorkerPool {
public:
    // A decoder call that has not returned after this long hangs: no decoding step takes a minute.
    static constexpr std::chrono::milliseconds kDefaultWatchdogTime{std::chrono::minutes(2)};
    // How long a stop waits for a worker held inside a decoder call before it gives the call up the way
    // the watchdog does: the user who stops or closes is not kept waiting for the watchdog.
    static constexpr std::chrono::milliseconds kDefaultStopGrace{std::chrono::seconds(3)};
    // Set-ups that fail in a row before the pool stops replacing them.
    static constexpr int32_t kMaxFailedStarts = 4;

    // `handlers` runs the jobs and must outlive the pool. Idle: busy 0, running, not stopping, no threads.
    explicit CWorkers(IWorkHandlers& handlers, std::chrono::milliseconds watchdogTime = kDefaultWatchdogTime,
                      std::chrono::milliseconds stopGrace = kDefaultStopGrace);
    // Stops without a saver.
    ~CWorkers() override;
    CWorkers(const CWorkers&) = delete;
    CWorkers& operator=(const CWorkers&) = delete;

    // Where WM_WORKERSTATE goes; set before threads are added. A null poster sends nothing.
    void SetNotifyTarget(IMessagePoster* poster, PostTarget target);

    // Starts n more worker threads at the lowest priority. 0; 0x80070057 for n < 1; 0x80004005 when a
    // thread cannot be started (those started before stay) or a Stop is under way.
    HResult AddThreads(int32_t n);
    // Takes the thread out of the table; its end is awaited by the next Stop. 0, or 0x80004005 when the
    // id is not in the table.
    HResult RemoveThread(std::thread::id id);
    int32_t GetThreadCount() const override;

    // True once the pool gave up replacing threads whose set-up failed: no thread is left, work is
    // refused. `decoder` gets the decoder that was being made when the last set-up crashed (empty when
    // none was). Restart clears it.
    bool HasGivenUp(std::u16string* decoder = nullptr) const override;
    // A pool without threads (given up, or never started) starts `n` new ones; one with threads is left
    // as it is. Results as AddThreads.
    HResult Restart(int32_t n);

    // True when queued: the pool owns the item from then on. False (item left with the caller) for a null
    // item, when there is no thread, and while a Stop is under way; the stop state is then already set.
    bool QueueRequest(std::unique_ptr<WorkItem>& item) override;

    // Sets the stop state and ends every thread; each item still queued and each job that stops because
    // of it is handed to `saver` (when given) or dropped. Returns when every thread has ended and nothing
    // is left queued; a thread still inside a decoder call after the stop grace is left behind (its file
    // skipped). Items queued while it runs are refused.
    void Stop(IPendingWorkSink* saver);
    // Hands every compare and analysis item still queued or held by a worker at this moment to `saver`,
    // without stopping anything: the unfinished work of a pool that stays busy. An item whose job ends
    // meanwhile is handed over too. The items are copied under the queue's lock and handed over after
    // it, so the pool runs on while the saver writes. Any thread.
    void SaveUnfinished(IPendingWorkSink& saver) const;
    // A running Stop, or the next one, gives up on decoder calls at once instead of after the grace. Any
    // thread.
    void HurryStop();
    // Threads given up inside a decoder call that may still be running: the plug-ins must stay loaded.
    int32_t GetAbandonedCount() const override { return m_abandoned.load(std::memory_order_acquire); }

    // The main frame's Pause, Resume and Stop commands. Paused workers block at the start of their next
    // item; a stop request drops (or saves) every item until the pool is idle again, and does nothing to
    // an idle pool.
    void Pause() override;
    void Resume() override;
    void RequestStop() override;
    bool IsPaused() const override;
    // Workers standing at the pause with an item in hand; once every worker does, nothing runs until
    // Resume or a stop.
    int32_t GetHeldCount() const override;
    bool IsStopping() const { return m_stopping.load(std::memory_order_acquire); }
    const std::atomic<bool>& StopFlag() const override { return m_stopping; }

    // Busy count +1 / -1. The transitions 0 -> 1 and 1 -> 0 clear the stop state, resume and post
    // WM_WORKERSTATE once each.
    void AddBusy();
    void ReleaseBusy();
    int32_t GetBusyCount() const override { return m_busy.load(std::memory_order_acquire); }
    // Scan and analysis items queued so far (peer searches not counted): when the pool is idle and this
    // changed, a scan has ended since the owner last looked, however quickly it ran.
    int64_t GetScanItemsQueued() const override { return m_scanItems.load(std::memory_order_acquire); }

private:
    struct WorkerSlot;
    struct ThreadEntry {
        kes::CThread thread;
        std::thread::id id;
        std::shared_ptr<WorkerSlot> slot;
    };

    void Thread(WorkerSlot& slot);
    void OnThreadCrash(WorkerSlot& slot);
    // The file that the thread had open goes on the skip list.
    void SkipOpenFile(WorkerSlot& slot);
    // A thread that left the table replaces itself, unless its set-up failed too often in a row.
    void ReplaceThread(bool started);
    // The pool gave up: what is queued is handled as after a stop request, so the busy count returns to 0.
    void DropQueued();
    // The thread is done with the pool; Stop waits for this.
    void MarkEnded(WorkerSlot& slot);
    bool AllThreadsEnded() const;
    void Watch();
    // Gives up on every call that started at or before `startedBefore` (monotonic ms).
    void AbandonStuckThreads(int64_t startedBefore);
    // When the calls of a stopping pool are given up: the stop's time plus the grace; 0 when not stopping.
    int64_t StopDeadlineMs() const;
    void Dispatch(WorkerSlot& slot, std::unique_ptr<WorkItem> item);
    // The item's job is not run: it goes to the attached saver when its kind is kept, else it is dropped.
    void SaveOrDrop(const WorkItem& item);
    static void SaveItem(IPendingWorkSink& saver, const CUnfinishedWork::Item& item);
    // Blocks while paused; true when the stop state was set.
    bool WaitRunOrStop();
    void SetEvents(bool running, bool stopping);
    void PostState();

    IWorkHandlers& m_handlers;
    std::atomic<IMessagePoster*> m_poster{nullptr};
    std::atomic<PostTarget> m_target{kNoPostTarget};

    std::atomic<int32_t> m_busy{0};
    std::atomic<int64_t> m_scanItems{0};
    std::atomic<IPendingWorkSink*> m_saver{nullptr};

    // Run and stop states; changed under m_eventMutex so waiting workers see every change.
    mutable std::mutex m_eventMutex;
    std::condition_variable m_eventChanged;
    bool m_running = true;
    int32_t m_held = 0;
    std::atomic<bool> m_stopping{false};

    // Pool lock.
    mutable std::mutex m_poolMutex;
    std::vector<ThreadEntry> m_threads;
    // Threads that left the table after a crash; joined by Stop.
    std::vector<ThreadEntry> m_retired;
    // Set while Stop runs: nothing is queued and no thread is added.
    bool m_closing = false;
    // HurryStop was asked for; the Stop under way or the next one consumes it.
    bool m_hurried = false;
    // Signalled under the pool lock when a thread ends or the watchdog gives one up.
    std::condition_variable m_threadsChanged;
    CWorkQueue m_queue;
    std::atomic<int32_t> m_failedStarts{0};
    bool m_gaveUp = false;
    // The decoder named by the last crashed set-up; fixed room, filled on the crash path.
    char16_t m_failedDecoder[CrashContext::kDecoderChars] = {};

    std::mutex m_stopMutex;

    const std::chrono::milliseconds m_watchdogTime;
    const std::chrono::milliseconds m_stopGrace;
    // Monotonic ms of the user's stop request, 0 when none; cleared when the busy period ends.
    std::atomic<int64_t> m_stopRequestMs{0};
    // Monotonic ms at which the Stop under way began, 0 when none; kHurriedSinceMs after HurryStop.
    static constexpr int64_t kHurriedSinceMs = 1;
    std::atomic<int64_t> m_closeSinceMs{0};
    std::atomic<int32_t> m_abandoned{0};
    std::mutex m_watchMutex;
    std::condition_variable m_watchWake;
    bool m_watchEnd = false;
    kes::CThread m_watchdog; // started with the first thread
};
