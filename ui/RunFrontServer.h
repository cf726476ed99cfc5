#pragma once

#include "platform/Files.h"

#include <QObject>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

// The running copy's ear for later copies started on the same profile: each asks it to show its window
// and ends when it did; while the copy closes it does not, and the later copy waits for its end.
// Interface thread only.
class CFrontServer : public QObject {
public:
    // Listens in the data folder `folder`; `onShow` runs on the interface thread for every request and
    // returns whether the window was shown (false once the copy is closing).
    CFrontServer(const std::string& folder, std::function<bool()> onShow);
    ~CFrontServer() override;
    CFrontServer(const CFrontServer&) = delete;
    CFrontServer& operator=(const CFrontServer&) = delete;

private:
    void OnReadable();

    std::string m_path;
    std::function<bool()> m_onShow;
    kes::UniqueFd m_listener;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
