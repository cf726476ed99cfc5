#pragma once

#include "platform/ResultCodes.h"

#include <string_view>

// What the results actions ask of the engine: never report a pair again, and compare a file afresh after
// its tags were edited. Interface thread.
class IResultsEngine {
public:
    virtual ~IResultsEngine() = default;

    virtual HResult AddIgnore(std::u16string_view path1, std::u16string_view path2) = 0;
    virtual HResult UnmarkFile(std::u16string_view path) = 0;
};
