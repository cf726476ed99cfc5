#include "ui/core/UpdateFetch.h"

#include "app/Config.h"
#include "platform/AppMessages.h"
#include "platform/Text.h"
#include "platform/Thread.h"

#include <curl/curl.h>

namespace {

constexpr std::u16string_view kDefaultUpdateServer = u"http://www.kestrovane.com/";

struct Answer {
    std::string text;
};

// Keeps the first bytes only; the rest is read and dropped so the transfer ends normally.
size_t KeepAnswer(char* data, size_t size, size_t count, void* user) {
    Answer& answer = *static_cast<Answer*>(user);
    const size_t bytes = size * count;
    if (answer.text.size() < kUpdateAnswerLimit) {
        answer.text.append(data, std::min(bytes, kUpdateAnswerLimit - answer.text.size()));
    }
    return bytes;
}

int CheckCancel(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return cancel != nullptr && static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

} // namespace

std::string UpdateServerBase() {
    std::string base = kes::Utf16ToUtf8(CConfig::GetString("UpdateServer", kDefaultUpdateServer));
    if (base.empty()) {
        base = kes::Utf16ToUtf8(kDefaultUpdateServer);
    }
    if (base.back() != '/') {
        base += '/';
    }
    return base;
}

UpdateCheckResult FetchUpdateResult(const UpdateRequest& request, const std::atomic<bool>* cancel) {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        return UpdateCheckResult::NoConnection;
    }
    CURL* c = curl.get();
    const std::string url = request.serverBase + (request.firstCheck ? "version?new" : "version");
    curl_slist* list = nullptr;
    for (const char* header : {"Accept: text/*", "Pragma: no-cache", "Cache-Control: no-cache"}) {
        curl_slist* grown = curl_slist_append(list, header);
        if (grown == nullptr) {
            curl_slist_free_all(list);
            return UpdateCheckResult::NoConnection;
        }
        list = grown;
    }
    std::unique_ptr<curl_slist, ListDeleter> headers(list);
    Answer answer;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // The setting must not turn the check into a file read or another protocol.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Kestrovane");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, KeepAnswer);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, CheckCancel);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
    if (curl_easy_perform(c) != CURLE_OK) {
        return UpdateCheckResult::NoConnection;
    }
    long status = 0;
    if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) {
        return UpdateCheckResult::NoConnection;
    }
    if (status != 200) {
        return UpdateCheckResult::Error;
    }
    return JudgeUpdateAnswer(answer.text, request.version);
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
    m_cancel = true;
    m_thread.reset();
}
