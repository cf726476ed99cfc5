#pragma once

#include "platform/MessagePoster.h"

#include <mutex>
#include <unordered_map>

class QObject;

// The live receivers of program messages, by target number. A receiver registers for its whole life
// (Registration as a member); a post to a number whose receiver is gone is dropped, and Qt drops the
// events still queued for a receiver when it is destroyed, so nothing reaches a destroyed window.
// Post may run on any thread; Register, Unregister and Send on the interface thread.
class CPostRegistry : public IMessagePoster {
public:
    CPostRegistry() = default;
    CPostRegistry(const CPostRegistry&) = delete;
    CPostRegistry& operator=(const CPostRegistry&) = delete;

    // A new number for `receiver`; numbers are not reused in a run.
    PostTarget Register(QObject* receiver);
    void Unregister(PostTarget target);

    bool Post(PostTarget target, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    intptr_t Send(PostTarget target, uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    // Registers a receiver for the lifetime of this object; make it a member of the receiver.
    class Registration {
    public:
        Registration(CPostRegistry& registry, QObject* receiver)
            : m_registry(registry), m_target(registry.Register(receiver)) {}
        ~Registration() { m_registry.Unregister(m_target); }
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

        PostTarget Target() const { return m_target; }

    private:
        CPostRegistry& m_registry;
        PostTarget m_target;
    };

private:
    std::mutex m_lock;
    std::unordered_map<PostTarget, QObject*> m_receivers;
    PostTarget m_next = 1;
};
