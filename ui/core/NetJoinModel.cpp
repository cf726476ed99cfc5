/*
 * Moves the join dialog's values between the config store and the dialog, decides which of its
 * controls are enabled, and reads the port box's text as a number.
 */
#include "ui/core/NetJoinModel.h"

#include "app/Config.h"
#include "net/SystemProxy.h"
#include "ui/core/FrameNetSettings.h"

#include <algorithm>
#include <climits>

JoinValues LoadJoinValues() {
    JoinValues values;
    FrameNetSettings stored = ReadFrameNetSettings();
    values.openPort = stored.openPort;
    values.useProxy = stored.useProxy;
    values.proxyHost = std::move(stored.proxy);
    values.proxyPort = stored.proxyPort;
    // The system proxy is only looked at when no proxy is stored as in use; it then replaces the
    // stored host and port.
    if (!values.useProxy) {
        std::u16string host;
        // The port is seeded with the stored one, so it stays in place if the lookup leaves it
        // untouched.
        int32_t port = values.proxyPort;
        if (Succeeded(kes::GetSystemProxy(host, port))) {
            values.useProxy = true;
            values.proxyHost = std::move(host);
            values.proxyPort = port;
        }
    }
    return values;
}

void SaveJoinValues(const JoinValues& values) {
    CConfig::SetInt32("NetOpenTcpPort", values.openPort ? 1 : 0);
    CConfig::SetInt32("NetUseProxy", values.useProxy ? 1 : 0);
    CConfig::SetString("NetProxy", values.proxyHost);
    CConfig::SetInt32("NetProxyPort", values.proxyPort);
}

JoinEnables JoinEnablesFor(bool participate, bool useProxy) {
    // Without consent every field of JoinEnables stays false.
    if (!participate) {
        return {};
    }
    JoinEnables enables;
    enables.ok = true;
    enables.useProxy = true;
    enables.proxyFields = useProxy;
    enables.openPort = !useProxy;
    enables.openPortForcedOff = useProxy;
    return enables;
}

// Leading spaces and tabs are skipped, one sign is taken, and reading stops at the first
// non-digit: "  80x" gives 80, "-5" gives -5, "" gives 0.
int32_t ParsePortText(std::u16string_view text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t')) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
        negative = text[at] == u'-';
        ++at;
    }
    int64_t value = 0;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
        // Clamping at each step keeps the 64-bit value from overflowing: "99999999999" gives
        // 2147483647, and with a minus sign -2147483647.
        value = std::min<int64_t>(value * 10 + (text[at] - u'0'), INT32_MAX);
    }
    return static_cast<int32_t>(negative ? -value : value);
}
