#include "app/Logger.h"
#include "net/Rand.h"
#include "net/node/NetServer.h"

#include <asio/executor_work_guard.hpp>

CNetServer::CNetServer(IWorkSubmitter* workers, INetNotify* notify, INetMessageStage* stage)
    : m_workers(workers), m_notify(notify),
      m_session(NetSessionParts{m_chunks, m_users, m_findPeers, m_collector, m_status, m_stop}, workers,
                &m_notify, stage) {}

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
    m_notify.NetStateChanged(newAnswers);
}

HResult CNetServer::SignalWork() {
    return OnNetworkThread([this] { return m_session.SignalWork(); }, E_FAIL);
}

HResult CNetServer::SignalStop() {
    return OnNetworkThread([this] { return m_session.SignalStop(); }, E_FAIL);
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
    std::unique_lock guard(m_runLock);
    m_notify.Hold();
    const HResult hr = StartLocked(config);
    if (Failed(hr)) {
        // Leaves nothing half open; a new Start begins from scratch.
        CloseLocked();
    }
    const std::vector<bool> kept = m_notify.Release();
    guard.unlock();
    m_notify.PassOn(kept);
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
    // The first accept and the refresh timer are set up before the thread runs them, so that a failure
    // fails the start instead of leaving a node that looks started with no thread to serve its calls.
    if (Failed(m_session.Begin())) {
        LogFailure("CNetServer::Thread", 243, E_FAIL);
        return E_FAIL;
    }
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
    auto work = asio::make_work_guard(*io);
    io->run();
}

void CNetServer::Shutdown() {
    m_status.state.store(NetState::Closed);
    m_stop.Cancel();
    // Held throughout: callers wait until the node is down, then find it so.
    std::lock_guard guard(m_runLock);
    if (m_io) {
        m_io->stop();
    }
    m_thread.Join();
    m_networkThread.store(std::thread::id());
    m_running = false;
    CloseLocked();
}

void CNetServer::CloseLocked() {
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
