#include "ui/PostRegistry.h"

#include "ui/AppEvent.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

PostTarget CPostRegistry::Register(QObject* receiver) {
    std::lock_guard<std::mutex> guard(m_lock);
    const PostTarget target = m_next++;
    m_receivers.emplace(target, receiver);
    return target;
}

void CPostRegistry::Unregister(PostTarget target) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_receivers.erase(target);
}

bool CPostRegistry::Post(PostTarget target, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (!AppEvent::IsAppMessage(message)) {
        return false;
    }
    // Posted under the lock: the receiver cannot unregister, and so cannot be destroyed, in between.
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_receivers.find(target);
    if (found == m_receivers.end()) {
        return false;
    }
    QCoreApplication::postEvent(found->second, new AppEvent(message, wParam, lParam));
    return true;
}

intptr_t CPostRegistry::Send(PostTarget target, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (!AppEvent::IsAppMessage(message)) {
        return 0;
    }
    QObject* receiver = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto found = m_receivers.find(target);
        if (found == m_receivers.end()) {
            return 0;
        }
        // Asked under the lock, while the receiver cannot be destroyed by its thread.
        if (found->second->thread() != QThread::currentThread()) {
            return 0;
        }
        receiver = found->second;
    }
    // Only the receiver's own thread, this one, destroys it, so it stays alive while it is delivered to.
    AppEvent event(message, wParam, lParam);
    QCoreApplication::sendEvent(receiver, &event);
    return event.Result();
}
