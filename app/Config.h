#pragma once

#include "platform/ResultCodes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The program's one settings store and the keeper of its data folder. Portable mode keeps "config.ini"
// (section "General") beside the program, which is also the data folder; per-user mode keeps a typed store
// (CSettingsStore) in ${XDG_CONFIG_HOME}/Brennolt/Kestrovane.reg and the data folder in
// ${XDG_DATA_HOME}/Kestrovane/. Every access reads the file anew and every write replaces it atomically
// under a file lock, so other threads and processes see each other's values. Reads fall back to the
// caller's default and failures write their log entry; nothing throws. Safe to call from any thread
// after Init; Init itself runs on the main thread before other threads exist.
class CConfig {
public:
    enum class Mode : int32_t { None = 0, Portable = 1, PerUser = 2 };

    // Buffer limits of the two forms of GetWorkingPath, terminator included.
    static constexpr size_t kShortPath = 260;
    static constexpr size_t kLongPath = 1024;

    // Chooses the mode and the data folder and hands the folder to the log. After a failure the mode is
    // None: reads give their defaults, writes fail and the log stays beside the program.
    static HResult Init(bool portable);
    // Portable mode with its settings and data in `folder` instead of the program's folder: how a tool
    // runs on settings of its own, never the user's.
    static HResult InitPortableAt(std::u16string_view folder);
    // Back to mode None with no data folder: reads give their defaults and writes fail. Called before the
    // folder given to InitPortableAt goes away.
    static void Close();

    // Value names match ignoring ASCII case. A missing or (portable) empty entry gives the default.
    static std::u16string GetString(std::string_view name, std::u16string_view defaultValue);
    // A view with no data (not even an empty text) fails. Portable mode stores the text up to its first
    // line break or NUL, which a profile file cannot hold.
    static HResult SetString(std::string_view name, std::u16string_view value);
    static int32_t GetInt32(std::string_view name, int32_t defaultValue);
    static HResult SetInt32(std::string_view name, int32_t value);
    // The raw value "Decoders"; true when it was read completely.
    static bool GetData(std::vector<uint8_t>& data);
    static HResult SetData(const uint8_t* data, size_t count);

    // The data folder followed by `fileName`, within `capacity` characters including a terminator.
    static HResult GetWorkingPath(std::u16string_view fileName, std::u16string& path,
                                  size_t capacity = kShortPath);

    // The data folder, ending with '/'; empty before Init.
    static std::u16string GetDataFolder();
    static Mode GetMode();
};
