#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The join dialog's values: what it shows at first and what OK stores.
struct JoinValues {
    bool openPort = false;
    bool useProxy = false;
    std::u16string proxyHost;
    int32_t proxyPort = 3128;
};

// "NetOpenTcpPort", "NetUseProxy", "NetProxy", "NetProxyPort"; a system proxy (http_proxy) is offered
// when none is set up.
JoinValues LoadJoinValues();
// Writes the four settings in that order. "NetTcpPort" is left alone.
void SaveJoinValues(const JoinValues& values);

// Which controls are usable: nothing until the user consents; the proxy's host and port only with the
// proxy, and the open port only without it (a proxy cannot bring peers in), then also unticked.
struct JoinEnables {
    bool ok = false;
    bool useProxy = false;
    bool proxyFields = false;
    bool openPort = false;
    bool openPortForcedOff = false;
    bool operator==(const JoinEnables&) const = default;
};
JoinEnables JoinEnablesFor(bool participate, bool useProxy);

// The port box's text read as atoi does; 0 when empty.
int32_t ParsePortText(std::u16string_view text);
