/*
 * Runs a batch of name look-ups on detached threads and posts each result to the caller's context.
 * Start drops any batch under way, then gives every thread the same fresh Mailbox and one shared
 * `done`. Cancel nulls the mailbox's context pointer. Both the resolving thread and the posted
 * handler check that pointer under the mailbox lock before delivering.
 */
#include "net/node/NetLookup.h"

#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <string_view>
#include <thread>
#include <utility>

void CNetLookup::Start(asio::io_context& io, std::vector<Name> names, Done done) {
    Cancel();
    auto mailbox = std::make_shared<Mailbox>();
    mailbox->io = &io;
    m_mailbox = mailbox;
    auto shared = std::make_shared<const Done>(std::move(done));
    for (size_t i = 0; i < names.size(); ++i) {
        // Detached: a look-up that hangs must hold up neither a stop nor a new start; it ends on its own.
        std::thread([mailbox, shared, i, name = std::move(names[i])] {
            Result result;
            {
                asio::io_context own(1);
                asio::ip::tcp::resolver resolver(own);
                resolver.async_resolve(asio::ip::tcp::v4(), name.host, std::to_string(name.port),
                                       [&result](const std::error_code& error,
                                                 const asio::ip::tcp::resolver::results_type& found) {
                                           result.error = error;
                                           for (const auto& entry : found) {
                                               if (entry.endpoint().address().is_v4()) {
                                                   result.addresses.push_back(
                                                       entry.endpoint().address().to_v4().to_bytes());
                                               }
                                           }
                                       });
                // run returns only after the handler has filled `result`, so the reference that
                // the handler captured is still valid.
                own.run();
            }
            std::lock_guard guard(mailbox->lock);
            if (mailbox->io == nullptr) {
                return;
            }
            asio::post(*mailbox->io, [mailbox, shared, i, result = std::move(result)]() mutable {
                // A batch dropped after its result was on its way.
                std::unique_lock current(mailbox->lock);
                if (mailbox->io == nullptr) {
                    return;
                }
                // The lock is released before `done` runs, so the callback can call Start or
                // Cancel, which take this lock, without deadlocking.
                current.unlock();
                (*shared)(i, std::move(result));
            });
        }).detach();
    }
}

void CNetLookup::Cancel() {
    if (m_mailbox) {
        std::lock_guard guard(m_mailbox->lock);
        m_mailbox->io = nullptr;
    }
    m_mailbox.reset();
}
