/*
 * Finds the HTTP proxy in the environment. The lowercase variable is read first; the uppercase one
 * is used only when it is unset or empty.
 */
#include "net/SystemProxy.h"

#include "app/Logger.h"
#include "net/DecimalText.h"
#include "platform/Text.h"

#include <cstdlib>
#include <string_view>

namespace kes {

HResult EnableFirewall() {
    return 1;
}

HResult GetSystemProxy(std::u16string& host, int32_t& port) {
    const char* setting = std::getenv("http_proxy");
    if (setting == nullptr || setting[0] == '\0') {
        setting = std::getenv("HTTP_PROXY");
    }
    if (setting == nullptr) {
        return E_FAIL;
    }
    std::string_view text = setting;
    if (const size_t scheme = text.find("://"); scheme != std::string_view::npos) {
        text.remove_prefix(scheme + 3);
    }
    // The password may hold '@' itself; the host part follows the last one.
    if (const size_t at = text.rfind('@'); at != std::string_view::npos) {
        text.remove_prefix(at + 1);
    }
    if (!text.empty() && text.back() == '/') {
        text.remove_suffix(1);
    }
    const size_t colon = text.rfind(':');
    // Without a colon, substr(0, npos) makes the whole text the host.
    const std::string_view hostText = text.substr(0, colon);
    if (hostText.empty()) {
        return E_FAIL;
    }
    // Starting from the caller's port leaves it unchanged when the text has no colon.
    int32_t found = port;
    if (colon != std::string_view::npos) {
        found = ReadDecimalPrefix(text.substr(colon + 1));
        // Cut to 16 bits later, 70000 would quietly become another port.
        if (found < 0 || found > 65535) {
            LogFailure("GetSystemProxy", 42, E_INVALIDARG);
            return E_INVALIDARG;
        }
    }
    host = Utf8ToUtf16(hostText);
    port = found;
    return S_OK;
}

} // namespace kes
