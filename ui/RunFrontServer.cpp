/*
 * Listens on a socket in the profile's data folder and, through a Qt socket notifier, hands every
 * show request that arrives to onShow on the interface thread. When listening failed at
 * construction there is no notifier and no request is ever answered. The destructor removes the
 * socket file.
 */
#include "ui/RunFrontServer.h"

#include "app/Logger.h"
#include "platform/ProfileLock.h"

#include <QSocketNotifier>
#include <cerrno>
#include <unistd.h>

CFrontServer::CFrontServer(const std::string& folder, std::function<bool()> onShow)
    : m_path(kes::ProfileSocketPath(folder)), m_onShow(std::move(onShow)),
      m_listener(kes::ListenForShowRequests(folder)) {
    if (!m_listener.IsValid()) {
        // Later copies still end at the lock; they only cannot bring this window up.
        LogFailure("CFrontServer::CFrontServer", 1, errno);
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_listener.Get(), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, &CFrontServer::OnReadable);
}

CFrontServer::~CFrontServer() {
    // The notifier goes before the descriptor is closed, so it never watches a closed descriptor.
    m_notifier.reset();
    if (m_listener.IsValid()) {
        m_listener.Reset();
        ::unlink(m_path.c_str());
    }
}

void CFrontServer::OnReadable() {
    kes::AnswerShowRequests(m_listener.Get(), [this] { return m_onShow && m_onShow(); });
}
