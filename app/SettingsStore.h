#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The per-user settings file: named values whose type (string, 32-bit integer, binary or any other) and
// exact byte count are kept, as a registry key keeps them. Names match ignoring ASCII case. One value per
// line, in UTF-8:
//   name=sz:text          a string; its bytes are the text in UTF-16LE, no terminator
//   name=dword:0000002a   a 32-bit integer (4 bytes, little-endian)
//   name=binary:0a0bff    raw bytes
//   name=hex(N):0a0b0c    type N (hexadecimal) with any bytes, e.g. a string of odd byte count
// In names and texts "\\", "\n", "\r" and "\0" stand for backslash, LF, CR and NUL; names also escape '='
// as "\=". Lines that do not parse are ignored and kept. Writers hold an flock on "<path>.lock" while they
// re-read, change and atomically replace the file; readers read it anew on every access, so a change made
// by another process is seen as soon as it is on disk.
class CSettingsStore {
public:
    static constexpr uint32_t kTypeString = 1;
    static constexpr uint32_t kTypeBinary = 3;
    static constexpr uint32_t kTypeInt32 = 4;

    struct Value {
        uint32_t type = 0;
        std::string bytes;
    };

    explicit CSettingsStore(std::string path) : m_path(std::move(path)) {}

    // Creates the store's folder (0700) and an empty store when missing. 0 or errno.
    int Open() const;
    // 0 and the value; ENOENT when the store or the value is missing; else errno.
    int Query(std::string_view name, Value& value) const;
    // Stores the value, replacing one of the same name. 0 or errno.
    int Set(std::string_view name, const Value& value) const;

    // The text rules behind Query and Set.
    static bool Find(std::string_view text, std::string_view name, Value& value);
    static std::string Update(std::string_view text, std::string_view name, const Value& value);
    static std::string FormatLine(std::string_view name, const Value& value);
    // False for a line that is not a value.
    static bool ParseLine(std::string_view line, std::string& name, Value& value);

private:
    std::string m_path;
};
