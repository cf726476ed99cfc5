#pragma once

#include <cstdint>

// Compare-method bits of "CompareMethods".
enum : int32_t {
    kMethodTags = 1,
    kMethodContent = 2,
    kMethodPrecise = 4,
    kMethodDuration = 8,
};
