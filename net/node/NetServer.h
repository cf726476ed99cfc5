#pragma once

#include "engine/ports/NetHooks.h"
#include "engine/ports/WorkSubmitter.h"
#include "net/ChunkChain.h"
#include "net/NetCollector.h"
#include "net/NetFindPeers.h"
#include "net/NetUsers.h"
#include "net/node/NetMessageStage.h"
#include "net/node/NetNotify.h"
#include "net/node/NetNotifyGate.h"
#include "net/node/NetServerConfig.h"
#include "net/node/NetSession.h"
#include "net/node/NetStopWait.h"
#include "net/node/NetTypes.h"
#include "platform/Thread.h"

#include <array>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

// The program's one network node: a client of the bootstrap servers and of other peers and, with a
// listening port, a server for peers and for the servers' reachability tests. One io_context, run by one
// network thread; a fresh one at every Start, so that nothing left from a stopped run can act on the
// next. Every connection carries at most one operation at a time, and every exchange has a deadline.
// Behind this face: CNetSession (requests, register and login, peer queues, answers, the messages
// received) over CNetConnections (sockets, reads, writes, deadlines).
//
// Threads: Init, Start, Shutdown, register, login and stop on the interface thread; searches and answers
// on worker threads; every completion on the network thread. The session and its connections are touched
// only on the network thread: a call from another thread is posted there and waits for its result, so
// that result codes stay what they were. While no network thread runs (before Start, after Shutdown),
// calls run on the caller's thread under the run lock, which also orders Start and Shutdown against them.
// The network thread never takes the run lock. A caller must hold no lock that the network thread takes
// (the directory's, the collector's, the pools'). The state and the failure figures are atomics, the
// statistics a snapshot under a lock of their own. INetNotify is called on the network thread and on the
// callers' threads, never under the run lock, and must not call back.
class CNetServer : public INetHooks {
public:
    // `workers` takes received searches and own search preparations; `notify` may be null. `stage`
    // replaces the peer protocol for tests of the node's connections. All outlive the node.
    CNetServer(IWorkSubmitter* workers, INetNotify* notify, INetMessageStage* stage = nullptr);
    ~CNetServer() override;
    CNetServer(const CNetServer&) = delete;
    CNetServer& operator=(const CNetServer&) = delete;

    HResult Init();
    HResult Start(const NetServerConfig& config);
    // Closes every connection and ends the thread; the node can be started again.
    void Shutdown();

    NetState GetState() const { return m_status.state.load(); }
    // The port that is listening, 0 without.
    uint16_t GetListeningPort() const { return m_listeningPort.load(); }
    // The listening port that test replies announce; 0 without one or behind a proxy.
    uint16_t GetAdvertisedPort() const { return m_status.advertisedPort.load(); }
    void GetStatistics(NetStatistics& statistics);
    CNetCollector& GetCollector() { return m_collector; }
    CNetUsers& GetUsers() { return m_users; }
    // The pool that the bodies handed to the node come from.
    ChunkPool& GetChunkPool() { return m_chunks; }

    // The interface's network command: a stopped node works again (SignalWork), a working one pauses.
    HResult SignalWork();
    HResult SignalStop();

    // Register and login from the interface; `requestId` (may be null) asks for the result to be reported.
    HResult RequestRegister(uint32_t* requestId);
    HResult RequestLogin(uint32_t* requestId);
    // Asks the servers to take this node off their lists; only when it works, listens and is reachable.
    HResult RequestStop();
    // Waits up to `timeout` for the servers to accept a pending stop; true when they did or none waits.
    bool WaitForStopAccepted(std::chrono::milliseconds timeout);

    // INetHooks: a search from this node's worker pool, and the answer to a peer's search.
    HResult RequestFind(std::u16string_view query, const std::vector<uint8_t>& data) override;
    HResult SendAnswer(const std::u16string* title, const std::u16string* artist, const std::u16string* album,
                       int32_t userId, int32_t requestId) override;
    // An own search for the file at `path`, prepared by the worker pool.
    HResult QueueInfo(std::u16string_view path);

    // Queues `body` for user `userId` (whose record gives the address) on that user's connection.
    HResult SendRequest(ChunkChain body, uint32_t userId, uint32_t requestId, bool report,
                        NetExchange exchange = NetExchange::None);

    static constexpr HResult kQueueFull = CNetSession::kQueueFull;

    // Why the node last failed to start, register or log in; NetFailure::None after a success.
    NetFailure GetLastFailure() const { return m_status.lastFailure.load(); }
    // The listening port that could not be opened (NetFailure::PortInUse, PortFailed).
    uint16_t GetFailedPort() const { return m_status.failedPort.load(); }
    // Seconds since 1970 when the next automatic register or login is due; 0 when none is.
    int64_t GetNextAttempt() const { return m_status.nextAttempt.load(); }
    // Own searches that went nowhere because no peer is known yet.
    uint32_t GetUnsentSearches() const { return m_status.unsentSearches.load(); }
    // How many asked peers have answered the own search for `query`, blank answers included; -1 while
    // no such search was sent. `asked`, when given, takes how many peers it went to.
    int RepliesTo(std::u16string_view query, int* asked = nullptr);

private:
    HResult StartLocked(const NetServerConfig& config);
    // Closes every connection and forgets the context; under the run lock, with no network thread.
    void CloseLocked();
    void Thread(std::shared_ptr<asio::io_context> io);
    void Notify(bool newAnswers);
    // The listening port could not be opened: logged with the system's words and kept for the interface.
    void PortFailed(const std::error_code& error, const char* text);
    // Runs `work` on the network thread and returns its result; `dropped` when the node shut down before
    // the work ran.
    template <class Work> auto OnNetworkThread(Work&& work, decltype(work()) dropped) -> decltype(work());

    IWorkSubmitter* m_workers;
    CNetNotifyGate m_notify;

    // Guards the lifecycle: the context, the thread and whether it runs. Never taken on the network thread.
    std::mutex m_runLock;
    std::shared_ptr<asio::io_context> m_io;
    kes::CThread m_thread;
    bool m_running = false;
    std::atomic<std::thread::id> m_networkThread{};

    std::atomic<uint16_t> m_listeningPort{0};

    CNetStopWait m_stop;
    ChunkPool m_chunks{kChunkPoolName};
    CNetUsers m_users;
    CNetCollector m_collector;
    CNetFindPeers m_findPeers;

    NetNodeStatus m_status;

    // Last, so that it goes first: its queues and connections hold chunks of the pool above.
    CNetSession m_session;
};

template <class Work>
auto CNetServer::OnNetworkThread(Work&& work, decltype(work()) dropped) -> decltype(work()) {
    using Result = decltype(work());
    if (std::this_thread::get_id() == m_networkThread.load()) {
        return work();
    }
    std::unique_lock guard(m_runLock);
    if (!m_running) {
        m_notify.Hold();
        Result result = work();
        const std::vector<bool> kept = m_notify.Release();
        guard.unlock();
        m_notify.PassOn(kept);
        return result;
    }
    std::packaged_task<Result()> task(std::forward<Work>(work));
    std::future<Result> result = task.get_future();
    asio::post(*m_io, std::move(task));
    guard.unlock();
    try {
        return result.get();
    } catch (const std::future_error&) {
        // Shutdown destroyed the context with the task in it.
        return dropped;
    }
}
