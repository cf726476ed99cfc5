#include "app/Logger.h"
#include "net/Rand.h"
#include "net/node/NetConnection.h"
#include "net/node/NetProtocolStage.h"

#include <asio/executor_work_guard.hpp>
#include <asio/ip/address_v4.hpp>
#include <netdb.h>

namespace {

// The first IPv4 address of `host`; false when it does not resolve.
bool ResolveProxy(const std::string& host, uint16_t port, std::array<uint8_t, 4>& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (host.size() > 99 || getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 ||
        found == nullptr) {
        return false;
    }
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    std::memcpy(address.data(), &ipv4->sin_addr, address.size());
    freeaddrinfo(found);
    return true;
}

} // namespace

CNetServer::CNetServer(IWorkSubmitter* workers, INetNotify* notify, INetMessageStage* stage)
    : m_workers(workers), m_notify(notify), m_protocol(std::make_unique<CNetProtocolStage>(*this)),
      m_stage(stage != nullptr ? stage : m_protocol.get()) {}

CNetServer::~CNetServer() {
    WaitForStopAccepted(std::chrono::milliseconds(5000));
    Shutdown();
}

HResult CNetServer::Init() {
    if (m_state.load() == NetState::Closed) {
        LogFailure("CNetServer::Init", 103, E_FAIL);
        return E_FAIL;
    }
    if (Failed(m_users.Init())) {
        LogFailure("CNetServer::Init", 105, E_FAIL);
        return E_FAIL;
    }
    m_state.store(NetState::Disconnected);
    uint32_t seed = 0;
    if (!CRand::Instance().Generate(&seed, sizeof seed)) {
        LogFailure("CNetServer::Init", 110, E_FAIL);
        return E_FAIL;
    }
    m_requestCounter.store(seed);
    return S_OK;
}

void CNetServer::PortFailed(const std::error_code& error, const char* text) {
    {
        CLogEntry log = LogNetworkError(error.value());
        log.Write(text);
    }
    m_failedPort.store(m_listeningPort);
    m_lastFailure.store(error == asio::error::address_in_use ? NetFailure::PortInUse
                                                             : NetFailure::PortFailed);
    Notify(false);
}

void CNetServer::Notify(bool newAnswers) {
    if (m_notify != nullptr) {
        m_notify->NetStateChanged(newAnswers);
    }
}

HResult CNetServer::SignalWork() {
    NetState state = m_state.load();
    while (state != NetState::Working) {
        if (state != NetState::Stopped && state != NetState::Registering && state != NetState::LoggingIn) {
            LogFailure("CNetServer::SignalWork", 314, E_FAIL);
            return E_FAIL;
        }
        if (m_state.compare_exchange_weak(state, NetState::Working)) {
            break;
        }
    }
    {
        // Working again: the failure is over, and the next one starts from the shortest wait.
        std::lock_guard guard(m_lock);
        m_takingPart = true;
        m_lastFailure.store(NetFailure::None);
        m_nextAttempt.store(0);
        m_retryDelay = m_config.retryDelay;
        if (m_retryTimer) {
            m_retryTimer->cancel();
        }
    }
    Notify(false);
    return S_OK;
}

HResult CNetServer::SignalStop() {
    NetState working = NetState::Working;
    if (!m_state.compare_exchange_strong(working, NetState::Stopped)) {
        LogFailure("CNetServer::SignalStop", 327, E_FAIL);
        return E_FAIL;
    }
    {
        std::lock_guard guard(m_lock);
        m_takingPart = false;
    }
    Notify(false);
    return S_OK;
}

HResult CNetServer::Start(const NetServerConfig& config) {
    // A node that was shut down starts again; only one never initialised is refused.
    if (m_state.load() == NetState::Created) {
        LogFailure("CNetServer::Start", 121, E_FAIL);
        return E_FAIL;
    }
    if (config.listenPort < 0 || config.listenPort > 65535) {
        LogFailure("CNetServer::Start", 124, E_INVALIDARG);
        return E_INVALIDARG;
    }
    Shutdown();
    std::lock_guard guard(m_lock);
    const HResult hr = StartLocked(config);
    if (Failed(hr)) {
        // Leaves nothing half open; a new Start begins from scratch.
        m_acceptor.reset();
        m_wakeUp.reset();
        m_retryTimer.reset();
        m_io.reset();
        m_listeningPort = 0;
    }
    return hr;
}

HResult CNetServer::StartLocked(const NetServerConfig& config) {
    m_config = config;
    m_listeningPort = static_cast<uint16_t>(config.listenPort);
    m_advertisedPort = m_listeningPort;
    m_retryDelay = config.retryDelay;
    m_lastFailure.store(NetFailure::None);
    m_failedPort.store(0);
    m_nextAttempt.store(0);
    m_state.store(NetState::Disconnected);
    Notify(false);

    m_throughProxy = false;
    if (!config.proxyHost.empty() && config.proxyPort != 0) {
        if (ResolveProxy(config.proxyHost, config.proxyPort, m_proxyAddress)) {
            m_throughProxy = true;
            m_proxyPort = config.proxyPort;
            m_advertisedPort = 0;
        } else {
            LogText("Proxy discovery \"" + config.proxyHost + "\" : " + std::to_string(config.proxyPort) +
                    " failed");
        }
    }

    m_io = std::make_shared<asio::io_context>(1);
    if (m_listeningPort != 0) {
        m_acceptor = std::make_unique<asio::ip::tcp::acceptor>(*m_io);
        const asio::ip::tcp::endpoint any(asio::ip::tcp::v4(), m_listeningPort);
        std::error_code error;
        m_acceptor->open(any.protocol(), error);
        if (error) {
            LogFailure("CNetServer::Start", 168, E_FAIL);
            return E_FAIL;
        }
        // Lets a restarted node listen again while connections of its previous run wait out their close;
        // Linux still refuses a second listener on the port.
        m_acceptor->set_option(asio::socket_base::reuse_address(true), error);
        if (error) {
            LogFailure("CNetServer::Start", 189, E_FAIL);
            return E_FAIL;
        }
        m_acceptor->bind(any, error);
        if (error) {
            PortFailed(error, "bind() failed");
            LogFailure("CNetServer::Start", 198, E_FAIL);
            return E_FAIL;
        }
        // Linux refuses a port taken by another listener here rather than at bind when both sides allow
        // reuse.
        m_acceptor->listen(asio::socket_base::max_listen_connections, error);
        if (error) {
            PortFailed(error, "listen() failed");
            LogFailure("CNetServer::Start", 205, -1);
            return -1;
        }
    }
    m_wakeUp = std::make_unique<asio::steady_timer>(*m_io);
    m_retryTimer = std::make_unique<asio::steady_timer>(*m_io);
    const kes::ThreadOptions options{"kes-net", false, kes::ThreadPriority::Normal};
    if (Failed(m_thread.Start(options, [this, io = m_io] { Thread(io); }))) {
        LogFailure("CNetServer::ThreadStarter", 230, E_FAIL);
        return E_FAIL;
    }
    return S_OK;
}

void CNetServer::Thread(std::shared_ptr<asio::io_context> io) {
    // What is logged here is mostly what peers and strangers make it log.
    CLogger::SummariseRepeatsOnThisThread();
    {
        std::lock_guard guard(m_lock);
        if (Failed(CreateAccept())) {
            LogFailure("CNetServer::Thread", 243, E_FAIL);
            return;
        }
        ArmWakeUp();
    }
    auto work = asio::make_work_guard(*io);
    io->run();
}

void CNetServer::ArmWakeUp() {
    m_wakeUp->expires_after(m_config.wakeUpInterval);
    m_wakeUp->async_wait([this](const std::error_code& error) {
        if (error) {
            return;
        }
        std::lock_guard guard(m_lock);
        WakeUp();
        ArmWakeUp();
    });
}

void CNetServer::WakeUp() {
    // Only a working node refreshes, and only here, once per interval: a failed login leaves the node
    // disconnected instead of starting the next one at once.
    if (m_state.load() != NetState::Working) {
        return;
    }
    int32_t total = 0;
    int32_t remaining = 0;
    // A record that has run out (the machine slept through its refresh) needs one all the more.
    const HResult hr = m_users.GetSelfLifetime(total, remaining);
    if (hr == E_ACCESSDENIED || (Succeeded(hr) && int64_t{remaining} * 2 < total)) {
        RequestLogin(nullptr);
    }
}

void CNetServer::Shutdown() {
    m_state.store(NetState::Closed);
    {
        std::lock_guard guard(m_stopLock);
        m_stopPending = false;
    }
    std::shared_ptr<asio::io_context> io;
    {
        std::lock_guard guard(m_lock);
        io = m_io;
    }
    if (io) {
        io->stop();
    }
    m_thread.Join();

    std::lock_guard guard(m_lock);
    // A copy: closing a connection unlinks it.
    const std::list<ConnectionPtr> connections = m_connections;
    for (const ConnectionPtr& connection : connections) {
        CloseContext(connection, 0);
    }
    m_parked.clear();
    m_queues.clear();
    m_acceptor.reset();
    m_wakeUp.reset();
    m_retryTimer.reset();
    m_takingPart = false;
    m_nextAttempt.store(0);
    m_pendingAccepts = 0;
    m_acceptFailures = 0;
    m_acceptBackoff = {};
    // Handlers still queued in the old context are destroyed with it and never run.
    m_io.reset();
    m_listeningPort = 0;
    m_chunks.releaseAll();
}

void CNetServer::GetStatistics(NetStatistics& statistics) {
    // The directory's count is read before the node's lock is taken.
    const auto known = static_cast<uint32_t>(m_users.Count());
    std::lock_guard guard(m_lock);
    m_statistics.knownPeers = known;
    m_statistics.activePeers = static_cast<uint32_t>(m_queues.size());
    m_statistics.rating = ComputeRating(m_statistics.findsReceived, m_statistics.findsSent);
    statistics = m_statistics;
}

size_t CNetServer::ConnectionCountForTesting() {
    std::lock_guard guard(m_lock);
    return m_connections.size();
}

int CNetServer::PendingAcceptsForTesting() {
    std::lock_guard guard(m_lock);
    return m_pendingAccepts;
}

int CNetServer::AcceptFailuresForTesting() {
    std::lock_guard guard(m_lock);
    return static_cast<int>(m_acceptFailures);
}

void CNetServer::FailNextAcceptForTesting() {
    std::lock_guard guard(m_lock);
    m_failNextAccept = true;
}

HResult CNetServer::SendRequestToForTesting(ChunkChain body, const UserRecord& destination,
                                            uint32_t requestId, bool report) {
    std::lock_guard guard(m_lock);
    return InnerSendRequest(std::move(body), destination, requestId, report, NetExchange::None);
}
