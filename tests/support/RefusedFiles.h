#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

// Files that a whole-file read must refuse, made at a path: ones that are no regular file (reading a FIFO
// blocks for ever, /dev/zero never ends) and one a byte larger than the reader's bound (sparse).
struct RefusedFile {
    const char* name;
    int error; // what the read reports: EINVAL or EFBIG
    void (*make)(const std::string& path, size_t maxBytes);
};

inline std::vector<RefusedFile> RefusedFiles() {
    return {
        {"fifo", 22, [](const std::string& path, size_t) { ::mkfifo(path.c_str(), 0600); }},
        {"link to /dev/zero", 22,
         [](const std::string& path, size_t) { std::filesystem::create_symlink("/dev/zero", path); }},
        {"one byte too large", 27,
         [](const std::string& path, size_t maxBytes) {
             std::ofstream(path) << "x";
             std::filesystem::resize_file(path, maxBytes + 1);
         }},
    };
}
