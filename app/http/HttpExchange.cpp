/*
 * Performs one blocking HTTP exchange through libcurl. SendHttpRequest sets libcurl up once per
 * process, builds the header list and configures an easy handle: HTTP/1.0, http and https only, no
 * redirects, and the POST body or a GET. KeepAnswer keeps up to keepBytes of the body, and
 * CheckCancel polls the caller's flag. The answer is marked reached only when the transfer
 * completed and a status was read, so any status, 500 included, comes back with reached set.
 */
#include "app/http/HttpExchange.h"

#include <algorithm>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace {

struct Sink {
    std::string& body;
    size_t limit;
};

// Returning fewer bytes than handed in would make libcurl abort. With a limit of 100, a 90-byte
// body and a 50-byte chunk, it appends 10 and returns 50.
size_t KeepAnswer(char* data, size_t size, size_t count, void* user) {
    Sink& sink = *static_cast<Sink*>(user);
    const size_t bytes = size * count;
    if (sink.body.size() < sink.limit) {
        sink.body.append(data, std::min(bytes, sink.limit - sink.body.size()));
    }
    return bytes;
}

// A nonzero return aborts the transfer, and perform then fails, so the answer stays not reached.
int CheckCancel(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return cancel != nullptr && static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The list in request order; null when it cannot be built.
std::unique_ptr<curl_slist, HeaderListDeleter> BuildHeaders(const std::vector<std::string>& extra) {
    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    const auto append = [&headers](const char* header) {
        // The head stays the first node; a failed append leaves the list as it was.
        curl_slist* head = curl_slist_append(headers.get(), header);
        // curl_slist_append returns the existing head after the first node, so only the first
        // success takes ownership.
        if (head != nullptr && !headers) {
            headers.reset(head);
        }
        return head != nullptr;
    };
    for (const char* header : {"Accept: text/*", "Pragma: no-cache", "Cache-Control: no-cache"}) {
        if (!append(header)) {
            return nullptr;
        }
    }
    for (const std::string& header : extra) {
        if (!append(header.c_str())) {
            return nullptr;
        }
    }
    return headers;
}

} // namespace

HttpAnswer SendHttpRequest(const HttpRequest& request) {
    // The global set-up is not thread-safe; the upload and the update check run on their own threads.
    static std::once_flag curlInit;
    std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    HttpAnswer answer;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        return answer;
    }
    const std::unique_ptr<curl_slist, HeaderListDeleter> headers = BuildHeaders(request.extraHeaders);
    if (!headers) {
        return answer;
    }
    // The sink refers to answer.body, which outlives the perform.
    Sink sink{answer.body, request.keepBytes};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    // A setting must not turn the request into a file read or another protocol.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Kestrovane");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (request.postBody != nullptr) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // libcurl reads the body in place without copying, so postBody must stay alive until
        // perform returns.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.postBody->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.postBody->size()));
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    // A redirect comes back as its 3xx status instead of being followed.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, KeepAnswer);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    // Keeps libcurl from using signals for its timeouts, which matters with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, request.timeoutSeconds);
    // Progress reporting must be on, or CheckCancel is never called.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, CheckCancel);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(request.cancel));
    if (curl_easy_perform(c) != CURLE_OK) {
        return answer;
    }
    if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status) != CURLE_OK) {
        return answer;
    }
    answer.reached = true;
    return answer;
}
