#include "engine/pool/Workers.h"

#include "app/Logger.h"
#include "platform/AppMessages.h"
#include "platform/CrashContext.h"
#include "plugins/Decoders.h"

#include <algorithm>

namespace {

constexpr uint32_t kQuitKey = 0;
constexpr uint32_t kItemKey = 1;
// The engine takes paths of up to 4096 units.
constexpr size_t kFullPathChars = 4097;

int64_t MonotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// What one worker thread owns. Built by AddThreads, shared by the thread's body and its crash path, both
// of which run on that thread, and looked at by the watchdog.
struct CWorkers::WorkerSlot {
    CrashContext crash{};
    // Room for the whole path of the open file, reserved up front: the crash path must not allocate.
    std::vector<char16_t> fullPath = std::vector<char16_t>(kFullPathChars, u'\0');
    std::unique_ptr<CDecoders> decoders;
    std::unique_ptr<IThreadJobs> jobs;
    // The item being dispatched; freed by the crash path when its job crashed.
    std::unique_ptr<WorkItem> current;
    // Set from taking an item until its busy count was released: only then does a crash release it.
    std::atomic<bool> dispatching{false};
    // Set once the thread built its decoder set and jobs.
    std::atomic<bool> started{false};
    // Under the pool lock: the thread no longer touches the pool.
    bool ended = false;
};

CWorkers::CWorkers(IWorkHandlers& handlers, std::chrono::milliseconds watchdogTime,
                   std::chrono::milliseconds stopGrace)
    : m_handlers(handlers), m_watchdogTime(watchdogTime), m_stopGrace(stopGrace) {}

CWorkers::~CWorkers() {
    Stop(nullptr);
    {
        std::lock_guard hold(m_watchMutex);
        m_watchEnd = true;
    }
    m_watchWake.notify_all();
    m_watchdog.Join();
}

void CWorkers::SetNotifyTarget(IMessagePoster* poster, PostTarget target) {
    m_target.store(target, std::memory_order_release);
    m_poster.store(poster, std::memory_order_release);
}

HResult CWorkers::AddThreads(int32_t n) {
    if (n < 1) {
        LogFailure("CWorkers::AddThreads", 48, E_INVALIDARG);
        return E_INVALIDARG;
    }
    std::lock_guard hold(m_poolMutex);
    if (m_closing) {
        return E_FAIL;
    }
    if (!m_watchdog.IsStarted()) {
        kes::ThreadOptions options;
        options.name = "kes-watchdog";
        if (Failed(m_watchdog.Start(options, [this] { Watch(); }))) {
            LogFailure("CWorkers::AddThreads", 58, E_FAIL);
        }
    }
    m_threads.reserve(m_threads.size() + static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        auto slot = std::make_shared<WorkerSlot>();
        slot->crash.fullPath = slot->fullPath.data();
        slot->crash.fullPathChars = slot->fullPath.size();
        kes::ThreadOptions options;
        options.name = "kes-worker";
        options.recoverable = true;
        options.priority = kes::ThreadPriority::Lowest;
        ThreadEntry entry;
        // A thread that the watchdog gave up on may come back long after the pool is gone: it then leaves
        // through its crash path and must not touch the pool.
        const HResult hr = entry.thread.Start(
            options, [this, slot] { Thread(*slot); },
            [this, slot] {
                if (!IsPluginCallAbandoned(slot->crash)) {
                    OnThreadCrash(*slot);
                }
            });
        if (Failed(hr)) {
            LogFailure("CWorkers::AddThreads", 61, E_FAIL);
            return E_FAIL;
        }
        entry.id = entry.thread.GetId();
        entry.slot = std::move(slot);
        m_threads.push_back(std::move(entry));
    }
    return S_OK;
}

HResult CWorkers::RemoveThread(std::thread::id id) {
    std::lock_guard hold(m_poolMutex);
    for (auto it = m_threads.begin(); it != m_threads.end(); ++it) {
        if (it->id == id) {
            m_retired.push_back(std::move(*it));
            m_threads.erase(it);
            return S_OK;
        }
    }
    return E_FAIL;
}

int32_t CWorkers::GetThreadCount() const {
    std::lock_guard hold(m_poolMutex);
    return static_cast<int32_t>(m_threads.size());
}

bool CWorkers::HasGivenUp(std::u16string* decoder) const {
    std::lock_guard hold(m_poolMutex);
    if (decoder != nullptr) {
        decoder->assign(m_failedDecoder);
    }
    return m_gaveUp;
}

HResult CWorkers::Restart(int32_t n) {
    {
        std::lock_guard hold(m_poolMutex);
        if (!m_threads.empty()) {
            return S_OK;
        }
        m_gaveUp = false;
        m_failedDecoder[0] = u'\0';
        m_failedStarts.store(0, std::memory_order_relaxed);
    }
    return AddThreads(n);
}

bool CWorkers::QueueRequest(std::unique_ptr<WorkItem>& item) {
    if (!item) {
        LogBoolFailure("CWorkers::QueueRequest", 199, false);
        return false;
    }
    std::lock_guard hold(m_poolMutex);
    if (m_threads.empty() || m_closing) {
        return false;
    }
    AddBusy();
    if (IsFileKind(item->kind)) {
        m_handlers.AddQueued(1);
    }
    if (item->kind != WorkKind::NetFind && item->kind != WorkKind::NetInfo) {
        m_scanItems.fetch_add(1, std::memory_order_acq_rel);
    }
    // The queue grows without a failure of its own (an allocation failure ends the program), so the
    // item is always posted once it got this far.
    m_queue.Post(kItemKey, std::move(item));
    return true;
}

void CWorkers::Stop(IPendingWorkSink* saver) {
    std::lock_guard stopHold(m_stopMutex);
    m_saver.store(saver, std::memory_order_release);

    size_t running = 0;
    {
        std::lock_guard hold(m_poolMutex);
        // From here nothing is queued behind the end packets, and a crashing worker starts no replacement.
        // Closing and the stop state change together: an item queued between them would either start a
        // busy period that clears the stop state again, or be refused to a job that has not seen the stop
        // yet and so runs to its end without it.
        m_closing = true;
        running = m_threads.size();
        m_closeSinceMs.store(m_hurried ? kHurriedSinceMs : MonotonicMs(), std::memory_order_release);
        SetEvents(true, true);
    }
    // One end packet per thread, behind every item already queued, which the workers dispatch first (as
    // stopped items).
    for (size_t i = 0; i < running; ++i) {
        m_queue.Post(kQuitKey, nullptr);
    }
    std::vector<ThreadEntry> threads;
    {
        // Each thread ends by itself, or hangs in a decoder until the watchdog takes it out of the table.
        std::unique_lock hold(m_poolMutex);
        while (!AllThreadsEnded()) {
            const int64_t deadline = StopDeadlineMs();
            const int64_t now = MonotonicMs();
            if (deadline > now) {
                m_threadsChanged.wait_for(hold, std::chrono::milliseconds(deadline - now));
                continue;
            }
            hold.unlock();
            AbandonStuckThreads(now);
            hold.lock();
            // A thread that is not inside a decoder call ends by itself.
            m_threadsChanged.wait(hold,
                                  [this] { return AllThreadsEnded() || StopDeadlineMs() > MonotonicMs(); });
        }
        threads = std::move(m_threads);
        m_threads.clear();
        for (ThreadEntry& entry : m_retired) {
            threads.push_back(std::move(entry));
        }
        m_retired.clear();
    }
    for (ThreadEntry& entry : threads) {
        entry.thread.Join();
    }
    threads.clear();

    // What no worker took (all of them crashed, or none was running) and end packets left over by
    // workers that crashed meanwhile.
    DropQueued();
    m_saver.store(nullptr, std::memory_order_release);
    std::lock_guard hold(m_poolMutex);
    m_closing = false;
    m_hurried = false;
    m_closeSinceMs.store(0, std::memory_order_release);
}

void CWorkers::HurryStop() {
    {
        std::lock_guard hold(m_poolMutex);
        // Also before the Stop has begun: the wait dialog over the close may be dismissed at once.
        m_hurried = true;
        if (m_closeSinceMs.load(std::memory_order_acquire) == 0) {
            return;
        }
        m_closeSinceMs.store(kHurriedSinceMs, std::memory_order_release);
    }
    m_threadsChanged.notify_all();
}

int64_t CWorkers::StopDeadlineMs() const {
    const int64_t close = m_closeSinceMs.load(std::memory_order_acquire);
    if (close == kHurriedSinceMs) {
        // Past at once, whatever the grace.
        return kHurriedSinceMs;
    }
    const int64_t request = m_stopRequestMs.load(std::memory_order_acquire);
    int64_t since = close != 0 ? close : request;
    if (close != 0 && request != 0) {
        since = std::min(close, request);
    }
    return since == 0 ? 0 : since + m_stopGrace.count();
}

bool CWorkers::AllThreadsEnded() const {
    auto ended = [](const ThreadEntry& entry) { return entry.slot->ended; };
    return std::all_of(m_threads.begin(), m_threads.end(), ended) &&
           std::all_of(m_retired.begin(), m_retired.end(), ended);
}

void CWorkers::MarkEnded(WorkerSlot& slot) {
    {
        std::lock_guard hold(m_poolMutex);
        slot.ended = true;
    }
    m_threadsChanged.notify_all();
}

void CWorkers::DropQueued() {
    CWorkQueue::Packet packet;
    while (m_queue.TryTake(packet)) {
        if (packet.item) {
            SaveOrDrop(*packet.item);
            packet.item.reset();
            ReleaseBusy();
        }
    }
}

void CWorkers::Pause() {
    std::lock_guard hold(m_eventMutex);
    m_running = false;
}

void CWorkers::Resume() {
    {
        std::lock_guard hold(m_eventMutex);
        m_running = true;
    }
    m_eventChanged.notify_all();
}

void CWorkers::RequestStop() {
    {
        std::lock_guard hold(m_eventMutex);
        // Only the idle transition clears the stop state, so a stop that reaches an idle pool (the user's
        // Stop crossing the end of a scan) would leave it stopping for good.
        if (m_busy.load(std::memory_order_acquire) < 1) {
            return;
        }
        m_stopping.store(true, std::memory_order_release);
        int64_t none = 0;
        m_stopRequestMs.compare_exchange_strong(none, MonotonicMs());
    }
    m_eventChanged.notify_all();
    // The watchdog gives up on a decoder that holds the stop back once the grace has passed.
    m_watchWake.notify_all();
}

bool CWorkers::IsPaused() const {
    std::lock_guard hold(m_eventMutex);
    return !m_running;
}

int32_t CWorkers::GetHeldCount() const {
    std::lock_guard hold(m_eventMutex);
    return m_held;
}

void CWorkers::SetEvents(bool running, bool stopping) {
    {
        std::lock_guard hold(m_eventMutex);
        m_running = running;
        m_stopping.store(stopping, std::memory_order_release);
    }
    m_eventChanged.notify_all();
}

bool CWorkers::WaitRunOrStop() {
    std::unique_lock hold(m_eventMutex);
    ++m_held;
    m_eventChanged.wait(hold, [this] { return m_running || m_stopping.load(std::memory_order_relaxed); });
    --m_held;
    return m_stopping.load(std::memory_order_relaxed);
}

// The count changes under the event lock together with the reset of the events, so a pause or stop
// requested after a busy transition can never be undone by that transition arriving late.
void CWorkers::AddBusy() {
    bool becameBusy = false;
    {
        std::lock_guard hold(m_eventMutex);
        if (m_busy.fetch_add(1, std::memory_order_acq_rel) == 0) {
            becameBusy = true;
            m_running = true;
            m_stopping.store(false, std::memory_order_release);
            m_stopRequestMs.store(0, std::memory_order_release);
        }
    }
    if (becameBusy) {
        m_eventChanged.notify_all();
        PostState();
    }
}

void CWorkers::ReleaseBusy() {
    bool becameIdle = false;
    {
        std::lock_guard hold(m_eventMutex);
        if (m_busy.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            becameIdle = true;
            m_running = true;
            m_stopping.store(false, std::memory_order_release);
            m_stopRequestMs.store(0, std::memory_order_release);
        }
    }
    if (becameIdle) {
        m_eventChanged.notify_all();
        PostState();
    }
}

void CWorkers::PostState() {
    IMessagePoster* poster = m_poster.load(std::memory_order_acquire);
    const PostTarget target = m_target.load(std::memory_order_acquire);
    if (poster != nullptr && target != kNoPostTarget) {
        poster->Post(target, WM_WORKERSTATE, 0, 0);
    }
}

void CWorkers::Thread(WorkerSlot& slot) {
    slot.crash.addsToSkipList = true;
    SetCurrentCrashContext(&slot.crash);
    slot.decoders = std::make_unique<CDecoders>(&slot.crash);
    slot.jobs = m_handlers.CreateThreadJobs(*slot.decoders, *this);
    if (!slot.jobs) {
        LogFailure("CWorkers::Thread", 168, -1);
        slot.decoders.reset();
        SetCurrentCrashContext(nullptr);
        if (Succeeded(RemoveThread(std::this_thread::get_id()))) {
            ReplaceThread(false);
        }
        MarkEnded(slot);
        return;
    }
    slot.started.store(true, std::memory_order_relaxed);
    m_failedStarts.store(0, std::memory_order_relaxed);
    for (;;) {
        CWorkQueue::Packet packet = m_queue.Wait(&slot);
        if (packet.key == kQuitKey) {
            break;
        }
        Dispatch(slot, std::move(packet.item));
    }
    slot.jobs.reset();
    slot.decoders.reset();
    SetCurrentCrashContext(nullptr);
    MarkEnded(slot);
}

void CWorkers::Dispatch(WorkerSlot& slot, std::unique_ptr<WorkItem> item) {
    if (!item) {
        return;
    }
    slot.current = std::move(item);
    slot.dispatching.store(true, std::memory_order_relaxed);
    const WorkItem& work = *slot.current;
    IThreadJobs& jobs = *slot.jobs;

    if (WaitRunOrStop()) {
        SaveOrDrop(work);
    } else {
        HResult hr = S_OK;
        switch (work.kind) {
        case WorkKind::ComparePath:
            hr = jobs.ScanPath(work.path, work.group, work.recurse, ScanMode::Compare);
            break;
        case WorkKind::CompareFile:
            // A file job that stops has stamped nothing: the comparer compares every file it stamps.
            hr = jobs.ProcessFile(work.path, work.group);
            break;
        case WorkKind::NetFind:
            jobs.NetFind(work.userId, work.requestId, work.bytes);
            break;
        case WorkKind::NetInfo:
            jobs.NetInfo(work.path);
            break;
        case WorkKind::AnalyzePath:
            hr = jobs.ScanPath(work.path, 0, work.recurse, ScanMode::Analyze);
            break;
        case WorkKind::AnalyzeFile:
            hr = jobs.AnalyzeFile(work.path);
            break;
        }
        if (hr == E_KES_STOPPED) {
            SaveOrDrop(work);
        }
    }
    m_queue.Done(&slot);
    slot.current.reset();
    slot.dispatching.store(false, std::memory_order_relaxed);
    ReleaseBusy();
}

void CWorkers::SaveOrDrop(const WorkItem& item) {
    IPendingWorkSink* saver = m_saver.load(std::memory_order_acquire);
    if (saver != nullptr) {
        SaveItem(*saver, {item.kind, item.path, item.group, item.recurse});
    }
}

void CWorkers::SaveUnfinished(IPendingWorkSink& saver) const {
    // The queue is locked for the copy alone: workers and producers wait for it, and writing the records
    // takes far longer.
    CUnfinishedWork work;
    m_queue.CopyUnfinished(work);
    for (size_t i = 0; i < work.Count(); ++i) {
        SaveItem(saver, work[i]);
    }
}

void CWorkers::SaveItem(IPendingWorkSink& saver, const CUnfinishedWork::Item& item) {
    switch (item.kind) {
    case WorkKind::ComparePath:
        saver.AddComparePath(item.path, item.group, item.recurse);
        break;
    case WorkKind::CompareFile:
        saver.AddCompareFile(item.path, item.group);
        break;
    case WorkKind::AnalyzePath:
        saver.AddAnalyzePath(item.path, item.recurse);
        break;
    case WorkKind::AnalyzeFile:
        saver.AddAnalyzeFile(item.path);
        break;
    case WorkKind::NetFind:
    case WorkKind::NetInfo:
        // A peer's question or our own search is stale by the next start.
        break;
    }
}

void CWorkers::OnThreadCrash(WorkerSlot& slot) {
    // The crashed job may have left the plug-in, the decoder set and the job contexts in any state:
    // they are abandoned, never released, so nothing calls into them again.
    SetCurrentCrashContext(nullptr);
    static_cast<void>(slot.jobs.release());
    static_cast<void>(slot.decoders.release());
    m_handlers.ReleaseCrashedHolds();

    SkipOpenFile(slot);
    const bool started = slot.started.load(std::memory_order_relaxed);
    if (!started) {
        std::lock_guard hold(m_poolMutex);
        slot.crash.decoder[CrashContext::kDecoderChars - 1] = u'\0';
        const bool named = slot.crash.state == CrashContext::kDecoderOnly;
        std::copy_n(slot.crash.decoder, CrashContext::kDecoderChars, m_failedDecoder);
        if (!named) {
            m_failedDecoder[0] = u'\0';
        }
    }
    if (Succeeded(RemoveThread(std::this_thread::get_id()))) {
        ReplaceThread(started);
    }
    m_queue.Done(&slot);
    slot.current.reset();
    if (slot.dispatching.exchange(false, std::memory_order_relaxed)) {
        ReleaseBusy();
    }
    MarkEnded(slot);
}

void CWorkers::SkipOpenFile(WorkerSlot& slot) {
    if (slot.crash.state != CrashContext::kFile) {
        return;
    }
    slot.crash.path[CrashContext::kPathChars - 1] = u'\0';
    slot.fullPath.back() = u'\0';
    const char16_t* path = slot.crash.SkipPath();
    if (path[0] != u'\0') {
        m_handlers.SkipFile(path);
    }
}

void CWorkers::ReplaceThread(bool started) {
    if (started || m_failedStarts.fetch_add(1, std::memory_order_relaxed) + 1 < kMaxFailedStarts) {
        AddThreads(1);
        return;
    }
    bool last = false;
    {
        std::lock_guard hold(m_poolMutex);
        last = m_threads.empty() && !m_closing;
        m_gaveUp = m_gaveUp || last;
    }
    LogFailure("CWorkers::ReplaceThread", 1, E_FAIL);
    if (last) {
        // Nobody is left to run what is queued: it goes as after a stop request, so the scan ends. The
        // owner hears of it even when nothing was queued: it tells the user.
        DropQueued();
        PostState();
    }
}

void CWorkers::Watch() {
    const auto interval = std::clamp<std::chrono::milliseconds>(
        std::min(m_watchdogTime, m_stopGrace) / 4, std::chrono::milliseconds(10), std::chrono::seconds(5));
    std::unique_lock hold(m_watchMutex);
    while (!m_watchEnd) {
        m_watchWake.wait_for(hold, interval);
        if (m_watchEnd) {
            break;
        }
        hold.unlock();
        const int64_t now = MonotonicMs();
        int64_t startedBefore = now - m_watchdogTime.count();
        const int64_t deadline = StopDeadlineMs();
        if (deadline != 0 && deadline <= now && IsStopping()) {
            startedBefore = now;
        }
        AbandonStuckThreads(startedBefore);
        hold.lock();
    }
}

void CWorkers::AbandonStuckThreads(int64_t startedBefore) {
    std::vector<std::shared_ptr<WorkerSlot>> stuck;
    {
        std::lock_guard hold(m_poolMutex);
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            if (AbandonPluginCall(it->slot->crash, startedBefore)) {
                // Its thread may never come back: nothing joins it, and Stop no longer waits for it.
                it->thread.Detach();
                m_abandoned.fetch_add(1, std::memory_order_acq_rel);
                stuck.push_back(std::move(it->slot));
                it = m_threads.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (stuck.empty()) {
        return;
    }
    m_threadsChanged.notify_all();
    for (const std::shared_ptr<WorkerSlot>& slot : stuck) {
        LogFailure("CWorkers::AbandonStuckThreads", 1, E_FAIL);
        // The thread no longer writes its context once its call was given up, so it may be read here.
        SkipOpenFile(*slot);
        // Its file is skipped from now on: it is no longer unfinished work.
        m_queue.Done(slot.get());
        AddThreads(1);
        if (slot->dispatching.exchange(false, std::memory_order_relaxed)) {
            ReleaseBusy();
        }
    }
}
