#pragma once

#include "platform/Files.h"
#include "tests/support/TempFolder.h"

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

// A temporary folder that test files are written into.
class ScratchFolder : public TempFolder {
public:
    ScratchFolder() : TempFolder("kes-translator") {}

    // Writes `bytes` to the relative path, creating its folder.
    void Write(const std::string& relative, std::string_view bytes) const {
        const std::filesystem::path file = std::filesystem::path(Path()) / relative;
        std::filesystem::create_directories(file.parent_path());
        ASSERT_EQ(kes::ReplaceFileAtomically(file.string(), bytes), 0) << relative;
    }
};

} // namespace kes_test
