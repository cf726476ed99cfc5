/*
 * Loads and writes the six network settings. It also works out which controls are enabled from the
 * proxy and open-port choices.
 */
#include "ui/core/options/NetworkPage.h"

#include "app/Config.h"
#include "app/Strings.h"
#include "net/SystemProxy.h"

void CNetworkPageModel::Load() {
    openPort = CConfig::GetInt32("NetOpenTcpPort", 0) != 0;
    listenPort = CConfig::GetInt32("NetTcpPort", 9699);
    autoLogin = CConfig::GetInt32("NetAutologin", 1) != 0;
    useProxy = CConfig::GetInt32("NetUseProxy", 0) != 0;
    proxyHost = CConfig::GetString("NetProxy", u"");
    proxyPort = CConfig::GetInt32("NetProxyPort", 3128);
    // This only fills the fields for display. useProxy stays false, and the system's values are
    // stored only if Apply runs.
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
    // With the proxy on, the open-port box shows unticked and the listen port is disabled even
    // when openPort is set. For example, useProxy true with openPort true gives false for both.
    states.openPortTicked = !useProxy && openPort;
    states.listenPort = states.openPortTicked;
    return states;
}

int32_t CNetworkPageModel::ParsePort(std::u16string_view text) {
    return ParseDecimal(text);
}
