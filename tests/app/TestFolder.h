#pragma once

#include "tests/support/LogReader.h"
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>

inline std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Every log file in `<folder>/logs`, joined; zero bytes (an unused tail) are dropped.
// True when some log line in `<folder>/logs` holds exactly `text` after its header.
inline bool LogHasEntry(const std::string& folder, const std::string& text) {
    return ReadLogs(folder).find("\t" + text + "\r\n") != std::string::npos;
}
