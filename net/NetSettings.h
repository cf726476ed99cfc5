#pragma once

#include "net/Ecc.h"
#include "platform/ResultCodes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct NetServerAddress {
    std::string host;
    uint16_t port = 80;

    bool operator==(const NetServerAddress&) const = default;
};

// The bootstrap servers and their signing key: settings, with the built-in values kept here alone.
//   "NetServers":   host[:port] entries separated by ';' (port 80 when left out)
//   "NetServerKey": 96 hex digits, the 48 key bytes (x then y, each little-endian)
// A missing setting gives the built-in value; a malformed one is logged and gives it too.
class CNetSettings {
public:
    static constexpr std::string_view kServersSetting = "NetServers";
    static constexpr std::string_view kServerKeySetting = "NetServerKey";
    static const std::u16string_view kDefaultServers;
    static const std::u16string_view kDefaultServerKey;

    static void GetServers(std::vector<NetServerAddress>& servers);
    static void GetServerKey(EccPublicKey& key);

    // The parsers behind the two reads; false for a malformed text (outputs then unspecified).
    static bool ParseServers(std::u16string_view text, std::vector<NetServerAddress>& servers);
    static bool ParseServerKey(std::u16string_view text, EccPublicKey& key);
};
