#pragma once

#include "tests/net/support/StandInWire.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace kes::standin {

// What the stand-in does to the next exchange (register, login or stop) instead of serving it.
enum class Refusal {
    None,
    Http406,      // answers "406 Not Acceptable": the node's protocol version is refused
    Http500,      // answers "500 Internal Server Error"
    Close,        // closes the connection without a word
    Silence,      // keeps the connection open and never answers
    Garbage,      // answers bytes that are no HTTP at all, then closes (what a non-HTTP service may say)
    CutShort,     // answers a whole head and part of its body, then closes (a server that went away)
    BadSignature, // the success message carries the node's record with a broken signature
    OtherKey,     // the success message's records are signed with a key the node does not trust
};

struct StandInOptions {
    uint16_t port = 0; // 0: any free loopback port
    bool fixedKey = false;
    PrivateKey privateKey{};       // used when fixedKey
    uint32_t lifetime = 24 * 3600; // seconds from a success to the record's expiry
    uint32_t firstUserId = 1000;
    int ioTimeoutMs = 10000; // per read or reachability test
};

// A bootstrap server for tests and for trying two programs by hand: register with a reachability test,
// login, stop, and scripted refusals. Blocking sockets on one thread of its own, one connection at a time;
// listens on 127.0.0.1 only.
class CStandInServer {
public:
    explicit CStandInServer(StandInOptions options = {});
    ~CStandInServer();
    CStandInServer(const CStandInServer&) = delete;
    CStandInServer& operator=(const CStandInServer&) = delete;

    bool Start();
    // Closes every socket and joins the thread; a silent connection is closed too.
    void Stop();

    uint16_t Port() const { return m_port; }
    const PublicKey& ServerPublicKey() const { return m_keys.publicKey; }
    const PrivateKey& ServerPrivateKey() const { return m_keys.privateKey; }
    std::string ServerKeyHex() const { return Hex(m_keys.publicKey.data(), m_keys.publicKey.size()); }

    // The next `count` exchanges get `refusal`; queued refusals are used in order.
    void Refuse(Refusal refusal, int count = 1);
    // Forgets every user, as servers that lost their registry: a login is then refused with 403.
    void Forget();

    // Texts of what happened, in order: "register", "login <id>", "stop <id>", "reach <port> ok",
    // "reach <port> failed", "success <id> reachable|unreachable", "refused <n>", "bad request <why>".
    std::vector<std::string> Events() const;
    // Waits until an event starting with `prefix` was seen `count` times; false after `timeoutMs`.
    bool WaitForEvent(const std::string& prefix, int timeoutMs, int count = 1) const;
    int CountEvents(const std::string& prefix) const;

    // The record that the stand-in signed for a user, when it has one.
    bool UserRecord(uint32_t id, WireRecord& record) const;

private:
    struct User {
        PublicKey publicKey{};
        WireRecord record;
    };
    struct Exchange;

    void Run();
    void Serve(int fd, const std::array<uint8_t, 4>& peerAddress);
    // Returns false when the connection is to be closed (or kept silent: `silent` set).
    bool Handle(int fd, const HttpMessage& request, Exchange& exchange, bool& silent);
    bool Answer(int fd, const Exchange& exchange, const Bytes& plain, bool close);
    bool ReachabilityTest(const std::array<uint8_t, 4>& address, uint16_t port, const Exchange& exchange);
    bool Success(int fd, Exchange& exchange);
    Refusal NextRefusal();
    void Note(std::string event);
    uint32_t ServerTime() const;

    StandInOptions m_options;
    KeyPair m_keys;
    KeyPair m_otherKeys;
    int m_listenFd = -1;
    int m_stopPipe[2] = {-1, -1};
    uint16_t m_port = 0;
    std::thread m_thread;
    std::vector<int> m_silent; // server thread only

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::deque<Refusal> m_refusals;
    std::vector<std::string> m_events;
    std::map<uint32_t, User> m_users;
    uint32_t m_nextId = 0;
};

} // namespace kes::standin
