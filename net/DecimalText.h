#pragma once

#include <cstdint>
#include <string_view>

namespace kes {

// What atoi reads: leading white space, an optional sign, then digits up to the first other byte; no
// digits is 0. Values past the 32-bit range saturate instead of overflowing.
int32_t ReadDecimalPrefix(std::string_view text);

} // namespace kes
