#pragma once

#include "net/NetOut.h"
#include "platform/ResultCodes.h"

#include <cstdint>
#include <string_view>

namespace kes {

// The heads that frame one sealed message; the node's sending code calls them (their log entries carry
// the node's operation names). `bodyLength` is the byte count of the finished sealed message.

// A POST to the peer at `address` (IPv4, network byte order as in in_addr) and `port`; through a proxy the
// request line names the peer as an absolute URL. Port 80 is left out of the host text.
HResult HttpRequest(uint16_t port, CNetOut& out, bool throughProxy, int32_t bodyLength, uint32_t address,
                    bool close);
// A 200 answer.
HResult HttpAnswer(CNetOut& out, int32_t bodyLength, bool close);

// The whole reply sent on an incoming connection whose request failed with `code`.
std::string_view CannedErrorReply(HResult code);

} // namespace kes
