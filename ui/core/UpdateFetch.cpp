/*
 * Runs the automatic update check. UpdateServerBase reads the server from the settings,
 * FetchUpdateResult makes one blocking GET and judges the answer, and CUpdateCheck runs that fetch
 * on a thread of its own and posts the result. The thread reads the object's cancel flag through a
 * pointer, so the destructor sets the flag before it releases the thread.
 */
#include "ui/core/UpdateFetch.h"

#include "app/Config.h"
#include "app/http/HttpExchange.h"
#include "platform/AppMessages.h"
#include "platform/Text.h"
#include "platform/Thread.h"

namespace {

constexpr std::u16string_view kDefaultUpdateServer = u"http://www.kestrovane.com/";

} // namespace

std::string UpdateServerBase() {
    std::string base = kes::Utf16ToUtf8(CConfig::GetString("UpdateServer", kDefaultUpdateServer));
    // An empty setting also falls back to the built-in server.
    if (base.empty()) {
        base = kes::Utf16ToUtf8(kDefaultUpdateServer);
    }
    if (base.back() != '/') {
        base += '/';
    }
    return base;
}

UpdateCheckResult FetchUpdateResult(const UpdateRequest& request, const std::atomic<bool>* cancel) {
    HttpRequest get;
    get.url = request.serverBase + (request.firstCheck ? "version?new" : "version");
    get.timeoutSeconds = 60;
    get.keepBytes = kUpdateAnswerLimit;
    get.cancel = cancel;
    const HttpAnswer answer = SendHttpRequest(get);
    // A server that cannot be reached, a cancelled transfer included, gives NoConnection; any
    // status other than 200 gives Error.
    if (!answer.reached) {
        return UpdateCheckResult::NoConnection;
    }
    if (answer.status != 200) {
        return UpdateCheckResult::Error;
    }
    return JudgeUpdateAnswer(answer.body, request.version);
}

struct CUpdateCheck::Thread {
    kes::CThread thread;
};

std::unique_ptr<CUpdateCheck> CUpdateCheck::Start(IMessagePoster& poster, PostTarget target,
                                                  UpdateRequest request) {
    std::unique_ptr<CUpdateCheck> check(new CUpdateCheck);
    check->m_thread = std::make_unique<Thread>();
    const std::atomic<bool>* cancel = &check->m_cancel;
    const HResult hr = check->m_thread->thread.Start(
        {.name = "kes-update"}, [&poster, target, cancel, request = std::move(request)] {
            const UpdateCheckResult result = FetchUpdateResult(request, cancel);
            // A check cancelled by the destructor posts nothing.
            if (!cancel->load()) {
                poster.Post(target, WM_UPDATECHECKED, static_cast<uintptr_t>(result), 0);
            }
        });
    if (Failed(hr)) {
        return nullptr;
    }
    return check;
}

CUpdateCheck::~CUpdateCheck() {
    // Set before the thread is released, so a transfer still running stops and its result is not
    // posted.
    m_cancel = true;
    m_thread.reset();
}
