#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// The text of every entry under `<folder>/logs`, in order, without the date, time and thread.
inline std::vector<std::string> ReadLogEntryTexts(const std::string& folder) {
    std::vector<std::string> texts;
    const std::string all = ReadLogs(folder);
    size_t begin = 0;
    while (begin < all.size()) {
        size_t end = all.find("\r\n", begin);
        if (end == std::string::npos) {
            end = all.size();
        }
        const std::string line = all.substr(begin, end - begin);
        // "date time" TAB TAB thread TAB text
        const size_t third = line.find('\t', line.find('\t', line.find('\t') + 1) + 1);
        if (third != std::string::npos) {
            texts.push_back(line.substr(third + 1));
        }
        begin = end + 2;
    }
    return texts;
}
