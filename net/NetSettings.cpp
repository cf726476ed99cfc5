/*
 * Reads the bootstrap server list and the servers' public key from the configuration and parses
 * them, falling back to the built-in texts when a setting is malformed. ParseServers splits
 * host[:port] entries on semicolons. ParseServerKey turns pairs of hex digits into key bytes and
 * then checks the result as a curve point.
 */
#include "net/NetSettings.h"

#include "app/Config.h"
#include "app/Logger.h"

#include <cassert>

// The servers' addresses and key belong to whoever runs the servers; these stand until then.
const std::u16string_view CNetSettings::kDefaultServers =
    u"boot1.kestrovane.com;boot2.kestrovane.com;203.0.113.10";
const std::u16string_view CNetSettings::kDefaultServerKey =
    u"16EC571BB1B8524C50D2729B4A50F04A0257ABF7E63F9F4D"
    u"4DBD4206F2F99983290B3C69B5BCE82D5D5943317BDBD497";

namespace {

// The longest host name that DNS allows.
constexpr size_t kMaxHostLength = 253;

// Only space and tab count as blanks. Other whitespace is kept, and ParseHost then refuses it.
bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

std::u16string_view Trim(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool ParsePort(std::u16string_view text, uint16_t& port) {
    // At most five digits keeps value below 100000, so the sum cannot overflow. Zero and anything
    // above 65535 are refused: "8080" gives 8080, while "70000" fails.
    if (text.empty() || text.size() > 5) {
        return false;
    }
    uint32_t value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') {
            return false;
        }
        value = value * 10 + static_cast<uint32_t>(c - u'0');
    }
    if (value == 0 || value > 65535) {
        return false;
    }
    port = static_cast<uint16_t>(value);
    return true;
}

// Host names and dotted addresses: printable ASCII without blanks or colons.
bool ParseHost(std::u16string_view text, std::string& host) {
    if (text.empty() || text.size() > kMaxHostLength) {
        return false;
    }
    host.clear();
    for (const char16_t c : text) {
        // Control characters, space and non-ASCII units are refused, and so are '/' and '@'. Every
        // kept unit lies between '!' and '~', so narrowing it to char loses nothing.
        if (c <= u' ' || c > u'~' || c == u':' || c == u'/' || c == u'@') {
            return false;
        }
        host.push_back(static_cast<char>(c));
    }
    return true;
}

// Accepts both letter cases and returns -1 for anything that is not a hex digit.
int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

} // namespace

bool CNetSettings::ParseServers(std::u16string_view text, std::vector<NetServerAddress>& servers) {
    servers.clear();
    while (true) {
        // Entries are split on ';'. An empty or blank entry, as in "a;;b" or after a trailing ';',
        // is skipped.
        const size_t end = text.find(u';');
        const std::u16string_view entry = Trim(text.substr(0, end));
        if (!entry.empty()) {
            NetServerAddress address;
            // The last colon separates the port. With no colon the whole entry is the host and the
            // port keeps its default. "h:" fails, because an empty port does not parse.
            const size_t colon = entry.rfind(u':');
            if (!ParseHost(entry.substr(0, colon), address.host) ||
                (colon != std::u16string_view::npos && !ParsePort(entry.substr(colon + 1), address.port))) {
                // One bad entry fails the whole text.
                return false;
            }
            servers.push_back(std::move(address));
        }
        if (end == std::u16string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return !servers.empty();
}

bool CNetSettings::ParseServerKey(std::u16string_view text, EccPublicKey& key) {
    text = Trim(text);
    // After trimming, the text must hold exactly two hex digits per key byte. Anything shorter or
    // longer, or a separator, fails.
    if (text.size() != 2 * key.size()) {
        return false;
    }
    for (size_t i = 0; i < key.size(); ++i) {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        // Digit 2i is the high nibble: "1F" gives 0x1F.
        key[i] = static_cast<uint8_t>(high << 4 | low);
    }
    // Well-formed hex is still refused when it is not a valid public key.
    return CECC::IsValidPublicKey(key);
}

void CNetSettings::GetServers(std::vector<NetServerAddress>& servers) {
    // A missing setting yields the built-in text itself.
    const std::u16string text = CConfig::GetString(kServersSetting, kDefaultServers);
    if (!ParseServers(text, servers)) {
        LogFailureWithText("CNetSettings::GetServers", 1, kDefaultServers);
        // The built-in text must parse; the assert checks this in debug builds.
        [[maybe_unused]] const bool parsed = ParseServers(kDefaultServers, servers);
        assert(parsed);
    }
}

void CNetSettings::GetServerKey(EccPublicKey& key) {
    const std::u16string text = CConfig::GetString(kServerKeySetting, kDefaultServerKey);
    if (!ParseServerKey(text, key)) {
        LogFailureWithText("CNetSettings::GetServerKey", 1, kDefaultServerKey);
        [[maybe_unused]] const bool parsed = ParseServerKey(kDefaultServerKey, key);
        assert(parsed);
    }
}
