#pragma once

// What the tests of the node's layers share: a fake peer protocol, raw loopback peers and a network
// thread of their own.
#include "app/Logger.h"
#include "net/ChunkChain.h"
#include "net/NetOut.h"
#include "net/UserRecord.h"
#include "net/node/NetMessageStage.h"
#include "tests/net/support/StandInWire.h"
#include "tests/support/LogReader.h"

#include <algorithm>
#include <arpa/inet.h>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// How many entries of the log in `folder` read `text`; the log is closed first so that it is read whole.
inline int CountLogged(const std::string& folder, const std::string& text) {
    CLogger::Close();
    const std::vector<std::string> entries = ReadLogEntryTexts(folder);
    return static_cast<int>(std::count(entries.begin(), entries.end(), text));
}

// The peer protocol replaced: every message is kept and comes from sender 1000 unless it names another;
// a message that ends in " find" is a search handed to the worker pool; heads are "FAKE".
class FakeStage final : public INetMessageStage {
public:
    HResult Parse(ChunkIterator body, bool, NetExchange, Outcome& outcome) override {
        std::string bytes(body.remaining(), '\0');
        body.read(bytes.data(), bytes.size());
        {
            std::lock_guard guard(m_lock);
            m_bodies.push_back(bytes);
        }
        if (Failed(parseResult)) {
            return parseResult;
        }
        // "from <id>" names the sender; any other message comes from 1000.
        outcome.senderId =
            bytes.rfind("from ", 0) == 0 ? static_cast<uint32_t>(std::stoul(bytes.substr(5))) : 1000;
        if (queueFind || (bytes.size() > 5 && bytes.compare(bytes.size() - 5, 5, " find") == 0)) {
            outcome.findQueued = true;
            outcome.requestId = 7;
        }
        if (replyChunks > 0) {
            CNetOut out(*pool);
            const std::string chunk(MemChunk::kCapacity, 'x');
            for (size_t i = 0; i < replyChunks; ++i) {
                out.write(chunk.data(), chunk.size());
            }
            outcome.reply = out.finish();
        }
        return S_OK;
    }
    HResult BuildHeader(CNetOut& out, uint32_t) override { return out.write("FAKE", 4) ? S_OK : E_FAIL; }
    HResult BuildBlank(ChunkChain& body) override {
        CNetOut out(*pool);
        out.write("blank", 5);
        body = out.finish();
        return S_OK;
    }
    void RegisterFailure(uint32_t) override { ++failures; }

    std::vector<std::string> Bodies() {
        std::lock_guard guard(m_lock);
        return m_bodies;
    }

    ChunkPool* pool = nullptr;
    std::atomic<HResult> parseResult{S_OK};
    std::atomic<size_t> replyChunks{0};
    std::atomic<bool> queueFind{false};
    std::atomic<int> failures{0};

private:
    std::mutex m_lock;
    std::vector<std::string> m_bodies;
};

// Everything the peer sends until it closes (or `timeoutMs` passes); `closed` tells which.
inline std::string ReadAll(int fd, bool& closed, int timeoutMs = 5000) {
    std::string all;
    closed = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return all;
        }
        char buffer[4096];
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            closed = true;
            return all;
        }
        all.append(buffer, static_cast<size_t>(got));
    }
}

inline std::string Post(const std::string& body, const std::string& agent = "Kestrovane/1.5.2.970") {
    return kes::standin::RequestHead("127.0.0.1", body.size(), false, agent) + body;
}

// Sends one request on `fd` and reads a 200 answer to it.
inline bool Served(int fd, const std::string& body) {
    kes::standin::HttpMessage answer;
    return kes::standin::SendText(fd, Post(body)) && kes::standin::ReadHttpMessage(fd, answer, 5000) &&
           answer.status == 200;
}

// A raw peer on loopback for the node's outgoing connections.
class RawPeer {
public:
    RawPeer() {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // Port 0 when it cannot listen: nothing connects then, and the test fails on its first accept.
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(m_fd, 8) == 0 &&
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            port = ntohs(address.sin_port);
        }
    }
    ~RawPeer() {
        for (int fd : accepted) {
            close(fd);
        }
        close(m_fd);
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    int Accept(int timeoutMs = 5000) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) != 1) {
            return -1;
        }
        const int fd = accept(m_fd, nullptr, nullptr);
        accepted.push_back(fd);
        return fd;
    }
    UserRecord Destination(uint32_t id = 1234) const {
        UserRecord record;
        record.id = id;
        record.address = {127, 0, 0, 1};
        record.port = port;
        record.flags = kUserReachable;
        return record;
    }

    uint16_t port = 0;
    std::vector<int> accepted;

private:
    int m_fd = -1;
};

inline ChunkChain Body(ChunkPool& pool, const std::string& text) {
    CNetOut out(pool);
    out.write(text.data(), text.size());
    return out.finish();
}

// An io_context run by a thread of its own, as the node runs its layers; the test reaches them through
// Run, which waits for the result.
class TestNetworkThread {
public:
    TestNetworkThread() : m_thread([this] { m_io.run(); }) {}
    ~TestNetworkThread() { Stop(); }
    TestNetworkThread(const TestNetworkThread&) = delete;
    TestNetworkThread& operator=(const TestNetworkThread&) = delete;

    asio::io_context& Io() { return m_io; }

    template <class Work> auto Run(Work&& work) -> decltype(work()) {
        std::packaged_task<decltype(work())()> task(std::forward<Work>(work));
        auto result = task.get_future();
        asio::post(m_io, std::move(task));
        return result.get();
    }

    void Stop() {
        m_work.reset();
        m_io.stop();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

private:
    asio::io_context m_io{1};
    asio::executor_work_guard<asio::io_context::executor_type> m_work = asio::make_work_guard(m_io);
    std::thread m_thread;
};
