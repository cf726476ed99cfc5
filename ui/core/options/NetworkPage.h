#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Which network controls can be used: a listening port is never opened together with a proxy.
struct NetworkControlStates {
    bool proxyHost = false;
    bool proxyPort = false;
    bool openPortBox = false;
    bool openPortTicked = false; // the open-port box after the rule
    bool listenPort = false;
};

// The Network options page without widgets. Ports are stored as typed, as the user may fix them later;
// the page only warns about a port the network cannot use. Interface thread only.
class CNetworkPageModel {
public:
    // Reads the six settings; with no proxy host stored and the proxy unused, the host and port come
    // from the system's proxy setting (the proxy stays unused until the user ticks it).
    void Load();
    // Writes "NetOpenTcpPort", "NetTcpPort", "NetAutologin", "NetUseProxy", "NetProxy", "NetProxyPort"
    // in that order.
    void Apply() const;

    static NetworkControlStates ControlStates(bool useProxy, bool openPort);
    // A port edit's text as a decimal number: leading digits, 0 for an empty or non-numeric text.
    static int32_t ParsePort(std::u16string_view text);
    // The network connects and listens only on ports 1..65535.
    static bool IsUsablePort(int32_t port) { return port >= 1 && port <= 65535; }

    bool openPort = false;
    int32_t listenPort = 9699;
    bool autoLogin = true;
    bool useProxy = false;
    std::u16string proxyHost;
    int32_t proxyPort = 3128;
};
