#pragma once

#include "platform/Files.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

// Bytes of language files as an editor would save them, and a scratch folder to put them in.
namespace kes_test {

inline std::string Utf8WithBom(std::string_view body) {
    return "\xEF\xBB\xBF" + std::string(body);
}

inline std::string Utf16Le(std::u16string_view body, bool bom = true) {
    std::string bytes = bom ? std::string("\xFF\xFE") : std::string();
    for (char16_t c : body) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

class ScratchFolder {
public:
    ScratchFolder() {
        char pattern[] = "/tmp/kes-translator-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) {
            m_path = pattern;
        }
    }
    ~ScratchFolder() {
        if (!m_path.empty()) {
            std::filesystem::remove_all(m_path);
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return m_path; }

    // Writes `bytes` to the relative path, creating its folder.
    void Write(const std::string& relative, std::string_view bytes) const {
        const std::filesystem::path file = std::filesystem::path(m_path) / relative;
        std::filesystem::create_directories(file.parent_path());
        ASSERT_EQ(kes::ReplaceFileAtomically(file.string(), bytes), 0) << relative;
    }

private:
    std::string m_path;
};

} // namespace kes_test
