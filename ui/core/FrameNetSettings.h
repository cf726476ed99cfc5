#pragma once

#include <cstdint>
#include <string>

// The connection settings of the network node, as stored.
struct FrameNetSettings {
    bool openPort = false;    // "NetOpenTcpPort"
    int32_t port = 9699;      // "NetTcpPort"
    bool autoLogin = true;    // "NetAutologin"
    bool useProxy = false;    // "NetUseProxy"
    std::u16string proxy;     // "NetProxy"
    int32_t proxyPort = 3128; // "NetProxyPort"

    // The node must be restarted when any of these differ; automatic login alone does not need it.
    bool ConnectionDiffers(const FrameNetSettings& other) const;
    // The ports in use fit in 16 bits; 0 leaves the listening port closed.
    bool PortsInRange() const;
    // What the node is started with: the port only when it is opened, the proxy only when used.
    uint16_t ListenPort() const { return openPort ? static_cast<uint16_t>(port) : uint16_t{0}; }
    const std::u16string* ProxyHost() const { return useProxy ? &proxy : nullptr; }
};

// Reads the settings from the store, with their defaults.
FrameNetSettings ReadFrameNetSettings();
