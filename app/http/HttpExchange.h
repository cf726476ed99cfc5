#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One plain HTTP/1.0 exchange with the program's server: http or https only, no redirects, no caches,
// the program's user agent. A GET, or a POST when `postBody` is set.
struct HttpRequest {
    std::string url;
    // Sent after "Accept: text/*", "Pragma: no-cache" and "Cache-Control: no-cache".
    std::vector<std::string> extraHeaders;
    const std::string* postBody = nullptr;
    long timeoutSeconds = 60;
    // How much of the answer's body to keep; the rest is read and dropped so the transfer ends normally.
    size_t keepBytes = 0;
    // Polled during the transfer; set, the exchange ends as not reached.
    const std::atomic<bool>* cancel = nullptr;
};

struct HttpAnswer {
    // False when there was no connection, the transfer failed or was cancelled.
    bool reached = false;
    long status = 0;
    std::string body;
};

HttpAnswer SendHttpRequest(const HttpRequest& request);
