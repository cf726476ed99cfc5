#pragma once

#include <array>
#include <asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

// Name look-ups that neither the network thread nor the caller waits on. Each name of a batch runs Asio's
// resolver on a context and thread of its own, which end with it, so that one slow name holds up none of
// the others; each result is handed to the node's context as it comes. A look-up may take as long as the
// system's resolver likes: a node that stops or starts again meanwhile only drops what it brings.
//
// Threads: Start and Cancel on the thread that owns the node's context (or while it does not run); the
// results arrive there.
class CNetLookup {
public:
    struct Name {
        std::string host;
        uint16_t port = 0;
    };
    struct Result {
        std::vector<std::array<uint8_t, 4>> addresses; // IPv4, network order
        std::error_code error;
    };
    // The result for the name at `index` in the batch.
    using Done = std::function<void(size_t index, Result result)>;

    CNetLookup() = default;
    ~CNetLookup() { Cancel(); }
    CNetLookup(const CNetLookup&) = delete;
    CNetLookup& operator=(const CNetLookup&) = delete;

    // Looks every name up at once, side by side; `done` runs on `io` once per name, in the order the
    // look-ups end. A batch still under way is dropped.
    void Start(asio::io_context& io, std::vector<Name> names, Done done);
    // Drops the batch under way: its `done` never runs.
    void Cancel();

private:
    // Where a batch hands its results; emptied by Cancel, so a late batch posts nowhere.
    struct Mailbox {
        std::mutex lock;
        asio::io_context* io = nullptr;
    };
    std::shared_ptr<Mailbox> m_mailbox;
};
