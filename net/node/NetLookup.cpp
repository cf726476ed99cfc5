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
    // Detached: a look-up that hangs must hold up neither a stop nor a new start; it ends on its own.
    std::thread([mailbox, names = std::move(names), done = std::move(done)]() mutable {
        std::vector<Result> results(names.size());
        {
            asio::io_context own(1);
            asio::ip::tcp::resolver resolver(own);
            for (size_t i = 0; i < names.size(); ++i) {
                resolver.async_resolve(asio::ip::tcp::v4(), names[i].host, std::to_string(names[i].port),
                                       [&results, i](const std::error_code& error,
                                                     const asio::ip::tcp::resolver::results_type& found) {
                                           results[i].error = error;
                                           for (const auto& entry : found) {
                                               if (entry.endpoint().address().is_v4()) {
                                                   results[i].addresses.push_back(
                                                       entry.endpoint().address().to_v4().to_bytes());
                                               }
                                           }
                                       });
            }
            own.run();
        }
        std::lock_guard guard(mailbox->lock);
        if (mailbox->io != nullptr) {
            asio::post(*mailbox->io,
                       [mailbox, done = std::move(done), results = std::move(results)]() mutable {
                           // A batch dropped after its results were on their way.
                           std::unique_lock current(mailbox->lock);
                           if (mailbox->io == nullptr) {
                               return;
                           }
                           current.unlock();
                           done(std::move(results));
                       });
        }
    }).detach();
}

void CNetLookup::Cancel() {
    if (m_mailbox) {
        std::lock_guard guard(m_mailbox->lock);
        m_mailbox->io = nullptr;
    }
    m_mailbox.reset();
}
