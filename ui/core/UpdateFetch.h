#pragma once

#include "app/BuildVersion.h"
#include "platform/MessagePoster.h"
#include "ui/core/UpdateAnswer.h"
#include "ui/core/UpdateCheck.h"

#include <atomic>
#include <memory>
#include <string>

// What one check asks: the server's base address (ending in '/'), whether no check has succeeded yet,
// and the version to compare with.
struct UpdateRequest {
    std::string serverBase;
    bool firstCheck = false;
    BuildVersion version{};
};

// The "UpdateServer" setting with its built-in default, as a base address ending in '/'.
std::string UpdateServerBase();

// One HTTP/1.0 GET of "version" ("version?new" on a first check) below the base, through the system
// proxy; http and https only. Blocks; `cancel` (may be null) ends it early with NoConnection.
UpdateCheckResult FetchUpdateResult(const UpdateRequest& request, const std::atomic<bool>* cancel);

// A check on a thread of its own that posts WM_UPDATECHECKED with its result to `target`. Destroying it
// cancels a transfer still running and waits for the thread, which then ends at once.
class CUpdateCheck final : public IUpdateCheck {
public:
    // Null when the thread cannot start; no message comes then.
    static std::unique_ptr<CUpdateCheck> Start(IMessagePoster& poster, PostTarget target,
                                               UpdateRequest request);
    ~CUpdateCheck() override;

private:
    CUpdateCheck() = default;
    struct Thread;
    std::atomic<bool> m_cancel{false};
    std::unique_ptr<Thread> m_thread;
};
