#pragma once

#include "platform/MessagePoster.h"

#include <cstdint>
#include <mutex>

// The hand-over between the threads that queue rows for a list view and the interface thread that takes
// them in. Producers change their queue under Lock() and post WM_NEWRESULTS when it turns non-empty, so a
// burst costs one message. The state saver walks the owner's rows under the owner's rows lock; a drain that
// meets it is put off instead of waiting, and the end of the save posts it again. The owner's rows lock is
// taken before Lock(), never under it. Any thread.
class CViewFeed {
public:
    // Where the messages go; a null poster posts nothing.
    void SetTarget(IMessagePoster* poster, PostTarget view);
    // Guards the owner's queue and this feed's state.
    [[nodiscard]] std::unique_lock<std::mutex> Lock() { return std::unique_lock(m_lock); }
    // Posts `message` to the view. Not under Lock().
    void Post(uint32_t message);

    // The saver starts walking the owner's rows (it holds their lock).
    void BeginSave();
    // The saver is done walking the rows and the queue, still under `hold` (from Lock()). True when a drain
    // was put off meanwhile: the caller posts WM_NEWRESULTS once it has let go of both locks.
    bool EndSave(const std::unique_lock<std::mutex>& hold);
    // Takes `rows` (the owner's rows lock, not yet held) for a drain. False, with the drain put off until
    // the save ends, when a save holds it.
    bool LockForDrain(std::unique_lock<std::mutex>& rows);

private:
    std::mutex m_lock;
    IMessagePoster* m_poster = nullptr;
    PostTarget m_view = kNoPostTarget;
    bool m_saving = false;
    bool m_drainDeferred = false;
};
