#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Every log file in `<folder>/logs`, joined. The log grows its files in zero-filled windows, so the zero
// bytes of a file still being written are left out.
inline std::string ReadLogs(const std::string& folder) {
    std::string all;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/logs", error)) {
        std::ifstream in(entry.path(), std::ios::binary);
        for (auto it = std::istreambuf_iterator<char>(in); it != std::istreambuf_iterator<char>(); ++it) {
            if (*it != '\0') {
                all += *it;
            }
        }
    }
    return all;
}
