#pragma once

#include <string>
#include <string_view>

// A profile file of "[section]" headers and "key=value" lines, in UTF-8. Sections and keys match ignoring
// ASCII case and only the first matching section counts; values come back trimmed of blanks and tabs.
// A write changes or adds one line and keeps every other byte of the file as it was. Writers hold an flock
// on "<path>.lock" from reading the file to replacing it atomically, so writers in several threads or
// processes lose nothing; readers take no lock because a replaced file is always whole.
class CIniFile {
public:
    explicit CIniFile(std::string path) : m_path(std::move(path)) {}

    // 0 and the entry's value (possibly empty); ENOENT when the file or the entry is missing; else errno.
    int Read(std::string_view section, std::string_view key, std::string& value) const;
    // Sets the entry to `value` up to its first line break or NUL, which a profile line cannot hold. 0;
    // EINVAL (logged) for a section or key holding a line break or NUL, a section holding ']' or a key
    // holding '='; else errno.
    int Write(std::string_view section, std::string_view key, std::string_view value) const;

    // The text rules behind Read and Write.
    static bool FindValue(std::string_view text, std::string_view section, std::string_view key,
                          std::string& value);
    // A bad section or key (see Write) leaves the text as it is.
    static std::string SetValue(std::string_view text, std::string_view section, std::string_view key,
                                std::string_view value);

private:
    std::string m_path;
};
