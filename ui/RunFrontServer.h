#pragma once

#include "platform/Files.h"

#include <QObject>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

// The running copy's ear for later copies started on the same profile: each asks it to show its window
// and ends. Interface thread only.
class CFrontServer : public QObject {
public:
    // Listens in the data folder `folder`; `onShow` runs on the interface thread for every request.
    CFrontServer(const std::string& folder, std::function<void()> onShow);
    ~CFrontServer() override;
    CFrontServer(const CFrontServer&) = delete;
    CFrontServer& operator=(const CFrontServer&) = delete;

private:
    void OnReadable();

    std::string m_path;
    std::function<void()> m_onShow;
    kes::UniqueFd m_listener;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
