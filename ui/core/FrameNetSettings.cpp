/*
 * Holds the node's stored connection settings: reads them from the config store with their
 * defaults, tells whether two sets differ in a way that needs a restart, and checks that the ports
 * about to be used fit in 16 bits.
 */
#include "ui/core/FrameNetSettings.h"

#include "app/Config.h"

bool FrameNetSettings::ConnectionDiffers(const FrameNetSettings& other) const {
    return useProxy != other.useProxy || port != other.port || proxy != other.proxy ||
           proxyPort != other.proxyPort || openPort != other.openPort;
}

// Only ports that will be used are checked: with openPort false a stored port of 70000 still
// passes, since ListenPort then gives 0.
bool FrameNetSettings::PortsInRange() const {
    const auto fits = [](int32_t value) { return value >= 0 && value <= 65535; };
    return (!openPort || fits(port)) && (!useProxy || fits(proxyPort));
}

// The fallbacks passed to CConfig match the struct's own member defaults, so a missing key reads
// the same as a fresh FrameNetSettings.
FrameNetSettings ReadFrameNetSettings() {
    FrameNetSettings settings;
    settings.openPort = CConfig::GetInt32("NetOpenTcpPort", 0) != 0;
    settings.port = CConfig::GetInt32("NetTcpPort", 9699);
    settings.autoLogin = CConfig::GetInt32("NetAutologin", 1) != 0;
    settings.useProxy = CConfig::GetInt32("NetUseProxy", 0) != 0;
    settings.proxy = CConfig::GetString("NetProxy", u"");
    settings.proxyPort = CConfig::GetInt32("NetProxyPort", 3128);
    return settings;
}
