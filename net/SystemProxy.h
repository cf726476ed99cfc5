#pragma once

#include "platform/ResultCodes.h"

#include <cstdint>
#include <string>

namespace kes {

// Opening the listening port in a firewall needs root here, so nothing is done: always 1.
HResult EnableFirewall();

// The proxy from "http_proxy", else "HTTP_PROXY": scheme, "user:password@" and a trailing '/' dropped,
// split at the last colon into host and port (read as atoi does). Without a colon the port is left as
// it was. E_FAIL (outputs untouched) when neither names a proxy; E_INVALIDARG (outputs untouched, one log
// entry) for a port outside 0..65535.
HResult GetSystemProxy(std::u16string& host, int32_t& port);

} // namespace kes
