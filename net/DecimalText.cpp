/*
 * Parses a leading decimal integer the way atoi does, saturating at the 32-bit limits.
 */
#include "net/DecimalText.h"

#include <algorithm>
#include <limits>

namespace kes {

int32_t ReadDecimalPrefix(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // One past INT32_MAX, so that INT32_MIN still reads.
    constexpr int64_t kBound = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Clamping each step at 2147483648 keeps value * 10 within 64 bits; "-2147483648" reads as
        // INT32_MIN, and "99999999999" stops at 2147483648, then becomes INT32_MAX.
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), kBound);
    }
    value = negative ? -value : value;
    return static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

} // namespace kes
