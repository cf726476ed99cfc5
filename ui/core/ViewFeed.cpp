/*
 * Implements the feed's lock, its post target and the save handshake. Poster and view are copied
 * under the lock and used outside it.
 */
#include "ui/core/ViewFeed.h"

#include <cassert>
#include <utility>

void CViewFeed::SetTarget(IMessagePoster* poster, PostTarget view) {
    std::lock_guard hold(m_lock);
    m_poster = poster;
    m_view = view;
}

void CViewFeed::Post(uint32_t message) {
    IMessagePoster* poster;
    PostTarget view;
    {
        std::lock_guard hold(m_lock);
        poster = m_poster;
        view = m_view;
    }
    // The post is made outside the lock, so the poster's call never runs under m_lock.
    if (poster != nullptr) {
        poster->Post(view, message, 0, 0);
    }
}

void CViewFeed::BeginSave() {
    std::lock_guard hold(m_lock);
    m_saving = true;
}

bool CViewFeed::EndSave([[maybe_unused]] const std::unique_lock<std::mutex>& hold) {
    assert(hold.owns_lock() && hold.mutex() == &m_lock);
    m_saving = false;
    // Reports the deferred flag and clears it in one step, so one save re-posts at most once.
    return std::exchange(m_drainDeferred, false);
}

bool CViewFeed::LockForDrain(std::unique_lock<std::mutex>& rows) {
    // No one holds the rows lock, so no save is walking the rows.
    if (rows.try_lock()) {
        return true;
    }
    {
        std::lock_guard hold(m_lock);
        if (m_saving) {
            // The saver walks the rows; it posts again when it is done.
            m_drainDeferred = true;
            return false;
        }
    }
    rows.lock();
    return true;
}
