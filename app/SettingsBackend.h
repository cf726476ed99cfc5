#pragma once

#include "platform/ResultCodes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Where CConfig keeps its values: "config.ini" in portable mode, the typed store in per-user mode. CConfig
// checks the arguments and picks the backend of its mode; a backend reads and writes one value per call,
// falls back to the caller's default and writes the log entry of each failing site itself. Any thread.
class ISettingsBackend {
public:
    virtual ~ISettingsBackend() = default;

    virtual std::u16string GetString(std::string_view name, std::u16string_view defaultValue) = 0;
    virtual HResult SetString(std::string_view name, std::u16string_view value) = 0;
    virtual int32_t GetInt32(std::string_view name, int32_t defaultValue) = 0;
    virtual HResult SetInt32(std::string_view name, int32_t value) = 0;
    // The raw value "Decoders"; true when it was read completely.
    virtual bool GetData(std::vector<uint8_t>& data) = 0;
    virtual HResult SetData(const uint8_t* data, size_t count) = 0;
};

namespace kes::settings {

// The name of the raw value.
inline constexpr char kDataName[] = "Decoders";

// "Op:site failed [text]" for a failed string read, which prints the caller's default.
void LogTextFailure(const char* operation, int site, std::u16string_view text);

} // namespace kes::settings
