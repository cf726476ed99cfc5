#include "ui/core/options/NetworkPage.h"

#include "app/Config.h"
#include "net/SystemProxy.h"

#include <algorithm>
#include <limits>

void CNetworkPageModel::Load() {
    openPort = CConfig::GetInt32("NetOpenTcpPort", 0) != 0;
    listenPort = CConfig::GetInt32("NetTcpPort", 9699);
    autoLogin = CConfig::GetInt32("NetAutologin", 1) != 0;
    useProxy = CConfig::GetInt32("NetUseProxy", 0) != 0;
    proxyHost = CConfig::GetString("NetProxy", u"");
    proxyPort = CConfig::GetInt32("NetProxyPort", 3128);
    if (!useProxy && proxyHost.empty()) {
        kes::GetSystemProxy(proxyHost, proxyPort);
    }
}

void CNetworkPageModel::Apply() const {
    CConfig::SetInt32("NetOpenTcpPort", openPort ? 1 : 0);
    CConfig::SetInt32("NetTcpPort", listenPort);
    CConfig::SetInt32("NetAutologin", autoLogin ? 1 : 0);
    CConfig::SetInt32("NetUseProxy", useProxy ? 1 : 0);
    CConfig::SetString("NetProxy", proxyHost);
    CConfig::SetInt32("NetProxyPort", proxyPort);
}

NetworkControlStates CNetworkPageModel::ControlStates(bool useProxy, bool openPort) {
    NetworkControlStates states;
    states.proxyHost = useProxy;
    states.proxyPort = useProxy;
    states.openPortBox = !useProxy;
    states.openPortTicked = !useProxy && openPort;
    states.listenPort = states.openPortTicked;
    return states;
}

int32_t CNetworkPageModel::ParsePort(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Saturated, so a long run of digits cannot wrap into a small port.
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = std::min<int64_t>(value * 10 + (text[i] - u'0'),
                                  int64_t{std::numeric_limits<int32_t>::max()} + 1);
    }
    value = negative ? -value : value;
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}
