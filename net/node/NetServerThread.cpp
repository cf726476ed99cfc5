#include "app/Logger.h"
#include "net/Rand.h"
#include "net/node/NetProtocolStage.h"
#include "net/node/NetServer.h"

#include <asio/executor_work_guard.hpp>

CNetServer::CNetServer(IWorkSubmitter* workers, INetNotify* notify, INetMessageStage* stage)
    : m_workers(workers), m_notify(notify), m_protocol(std::make_unique<CNetProtocolStage>(*this)),
      m_session(*this, m_status, m_collector, workers, notify, stage != nullptr ? *stage : *m_protocol) {}

CNetServer::~CNetServer() {
    WaitForStopAccepted(std::chrono::milliseconds(5000));
    Shutdown();
}

HResult CNetServer::Init() {
    if (m_status.state.load() == NetState::Closed) {
        LogFailure("CNetServer::Init", 103, E_FAIL);
        return E_FAIL;
    }
    if (Failed(m_users.Init())) {
        LogFailure("CNetServer::Init", 105, E_FAIL);
        return E_FAIL;
    }
    m_status.state.store(NetState::Disconnected);
    uint32_t seed = 0;
    if (!CRand::Instance().Generate(&seed, sizeof seed)) {
        LogFailure("CNetServer::Init", 110, E_FAIL);
        return E_FAIL;
    }
    m_status.requestCounter.store(seed);
    return S_OK;
}

void CNetServer::PortFailed(const std::error_code& error, const char* text) {
    {
        CLogEntry log = LogNetworkError(error.value());
        log.Write(text);
    }
    m_status.failedPort.store(m_listeningPort);
    m_status.lastFailure.store(error == asio::error::address_in_use ? NetFailure::PortInUse
                                                                    : NetFailure::PortFailed);
    Notify(false);
}

void CNetServer::Notify(bool newAnswers) {
    if (m_notify != nullptr) {
        m_notify->NetStateChanged(newAnswers);
    }
}

HResult CNetServer::SignalWork() {
    NetState state = m_status.state.load();
    while (state != NetState::Working) {
        if (state != NetState::Stopped && state != NetState::Registering && state != NetState::LoggingIn) {
            LogFailure("CNetServer::SignalWork", 314, E_FAIL);
            return E_FAIL;
        }
        if (m_status.state.compare_exchange_weak(state, NetState::Working)) {
            break;
        }
    }
    OnNetworkThread(
        [this] {
            m_session.Working();
            return true;
        },
        false);
    Notify(false);
    return S_OK;
}

HResult CNetServer::SignalStop() {
    NetState working = NetState::Working;
    if (!m_status.state.compare_exchange_strong(working, NetState::Stopped)) {
        LogFailure("CNetServer::SignalStop", 327, E_FAIL);
        return E_FAIL;
    }
    OnNetworkThread(
        [this] {
            m_session.Stopped();
            return true;
        },
        false);
    Notify(false);
    return S_OK;
}

HResult CNetServer::Start(const NetServerConfig& config) {
    // A node that was shut down starts again; only one never initialised is refused.
    if (m_status.state.load() == NetState::Created) {
        LogFailure("CNetServer::Start", 121, E_FAIL);
        return E_FAIL;
    }
    if (config.listenPort < 0 || config.listenPort > 65535) {
        LogFailure("CNetServer::Start", 124, E_INVALIDARG);
        return E_INVALIDARG;
    }
    Shutdown();
    std::lock_guard guard(m_runLock);
    const HResult hr = StartLocked(config);
    if (Failed(hr)) {
        // Leaves nothing half open; a new Start begins from scratch.
        m_session.Detach();
        m_session.Connections().Detach();
        m_io.reset();
        m_listeningPort = 0;
    }
    return hr;
}

HResult CNetServer::StartLocked(const NetServerConfig& config) {
    const auto port = static_cast<uint16_t>(config.listenPort);
    m_listeningPort = port;
    m_status.advertisedPort = port;
    m_status.lastFailure.store(NetFailure::None);
    m_status.failedPort.store(0);
    m_status.nextAttempt.store(0);
    m_status.state.store(NetState::Disconnected);
    Notify(false);

    // The proxy's name is looked up by the session, off this thread; through a proxy no port is advertised.
    NetServerConfig session = config;
    if (!config.proxyHost.empty() && config.proxyPort != 0) {
        if (config.proxyHost.size() > kMaxProxyHost) {
            CNetSession::ProxyFailed(config);
            session.proxyHost.clear();
        } else {
            m_status.advertisedPort = 0;
        }
    }

    m_io = std::make_shared<asio::io_context>(1);
    std::unique_ptr<asio::ip::tcp::acceptor> acceptor;
    if (port != 0) {
        acceptor = std::make_unique<asio::ip::tcp::acceptor>(*m_io);
        const asio::ip::tcp::endpoint any(asio::ip::tcp::v4(), port);
        std::error_code error;
        acceptor->open(any.protocol(), error);
        if (error) {
            LogFailure("CNetServer::Start", 168, E_FAIL);
            return E_FAIL;
        }
        // Lets a restarted node listen again while connections of its previous run wait out their close;
        // Linux still refuses a second listener on the port.
        acceptor->set_option(asio::socket_base::reuse_address(true), error);
        if (error) {
            LogFailure("CNetServer::Start", 189, E_FAIL);
            return E_FAIL;
        }
        acceptor->bind(any, error);
        if (error) {
            PortFailed(error, "bind() failed");
            LogFailure("CNetServer::Start", 198, E_FAIL);
            return E_FAIL;
        }
        // Linux refuses a port taken by another listener here rather than at bind when both sides allow
        // reuse.
        acceptor->listen(asio::socket_base::max_listen_connections, error);
        if (error) {
            PortFailed(error, "listen() failed");
            LogFailure("CNetServer::Start", 205, -1);
            return -1;
        }
    }
    m_session.Connections().Attach(*m_io, session, std::move(acceptor));
    m_session.Attach(*m_io, session);
    const kes::ThreadOptions options{"kes-net", false, kes::ThreadPriority::Normal};
    if (Failed(m_thread.Start(options, [this, io = m_io] { Thread(io); }))) {
        LogFailure("CNetServer::ThreadStarter", 230, E_FAIL);
        return E_FAIL;
    }
    m_running = true;
    return S_OK;
}

void CNetServer::Thread(std::shared_ptr<asio::io_context> io) {
    m_networkThread.store(std::this_thread::get_id());
    // What is logged here is mostly what peers and strangers make it log.
    CLogger::SummariseRepeatsOnThisThread();
    if (Failed(m_session.Begin())) {
        LogFailure("CNetServer::Thread", 243, E_FAIL);
        return;
    }
    auto work = asio::make_work_guard(*io);
    io->run();
}

void CNetServer::Shutdown() {
    m_status.state.store(NetState::Closed);
    {
        std::lock_guard guard(m_stopLock);
        m_stopPending = false;
    }
    // Held throughout: callers wait until the node is down, then find it so.
    std::lock_guard guard(m_runLock);
    if (m_io) {
        m_io->stop();
    }
    m_thread.Join();
    m_networkThread.store(std::thread::id());
    m_running = false;

    m_session.Connections().CloseAll();
    m_session.Detach();
    m_session.Connections().Detach();
    // Handlers still queued in the old context, posted calls among them, are destroyed with it and never
    // run.
    m_io.reset();
    m_listeningPort = 0;
    m_chunks.releaseAll();
}

void CNetServer::GetStatistics(NetStatistics& statistics) {
    statistics = m_session.Statistics();
    statistics.knownPeers = static_cast<uint32_t>(m_users.Count());
    statistics.rating = ComputeRating(statistics.findsReceived, statistics.findsSent);
}

size_t CNetServer::ConnectionCountForTesting() {
    return OnNetworkThread([this] { return m_session.Connections().Count(); }, size_t{0});
}

int CNetServer::PendingAcceptsForTesting() {
    return OnNetworkThread([this] { return m_session.Connections().PendingAccepts(); }, 0);
}

int CNetServer::AcceptFailuresForTesting() {
    return m_session.Connections().AcceptFailures();
}

void CNetServer::FailNextAcceptForTesting() {
    OnNetworkThread(
        [this] {
            m_session.Connections().FailNextAccept();
            return true;
        },
        false);
}

HResult CNetServer::SendRequestToForTesting(ChunkChain body, const UserRecord& destination,
                                            uint32_t requestId, bool report) {
    return OnNetworkThread(
        [&] {
            return m_session.InnerSendRequest(std::move(body), destination, requestId, report,
                                              NetExchange::None);
        },
        E_FAIL);
}
