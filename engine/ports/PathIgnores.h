#pragma once

#include "platform/ResultCodes.h"

#include <string_view>

// A set of files that later runs pass over, as the views add to it.
class IPathIgnores {
public:
    virtual ~IPathIgnores() = default;

    virtual HResult Add(std::u16string_view path) = 0;
};
