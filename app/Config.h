#pragma once

#include "platform/ResultCodes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The program's one settings store and the keeper of its data folder. Portable mode keeps "config.ini"
// (section "General") beside the program; per-user mode keeps a typed store under the XDG config folder
// and the data folder under the XDG data folder. Safe to call from any thread after Init.
class CConfig {
public:
    enum class Mode : int32_t { None = 0, Portable = 1, PerUser = 2 };

    // Buffer limits of the two forms of GetWorkingPath, terminator included.
    static constexpr size_t kShortPath = 260;
    static constexpr size_t kLongPath = 1024;

    static HResult Init(bool portable);
    // Test seam: portable mode with `folder` standing in for the program's folder.
    static HResult InitPortableAt(std::u16string_view folder);
    // Test seam: back to mode 0 with no data folder.
    static void ResetForTesting();

    static std::u16string GetString(std::string_view name, std::u16string_view defaultValue);
    static HResult SetString(std::string_view name, std::u16string_view value);
    static int32_t GetInt32(std::string_view name, int32_t defaultValue);
    static HResult SetInt32(std::string_view name, int32_t value);
    // The raw value "Decoders".
    static bool GetData(std::vector<uint8_t>& data);
    static HResult SetData(const uint8_t* data, size_t count);

    // The data folder followed by `fileName`, within `capacity` characters including a terminator.
    static HResult GetWorkingPath(std::u16string_view fileName, std::u16string& path, size_t capacity = kShortPath);

    // The data folder, ending with '/'; empty before Init.
    static std::u16string GetDataFolder();
    static Mode GetMode();

    static bool IsXPOrLater() { return true; }
    static bool IsVistaOrLater() { return true; }
};
