#pragma once

#include "tests/support/LogReader.h"
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

inline std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Change times come from a coarse clock: a file written within the same tick as `path` was last changed
// gets the same change time. Returns once a new file in `folder` gets a later one than `path` has now (a
// poll bounded by a count), so that a change made next is told by its change time.
inline void UntilTheChangeClockPasses(const std::string& folder, const std::string& path) {
    struct stat reference {};
    if (::stat(path.c_str(), &reference) != 0) {
        return;
    }
    const std::string probe = folder + "/.change-clock";
    for (int tries = 0; tries < 1000000; ++tries) {
        WriteTextFile(probe, "tick");
        struct stat now {};
        if (::stat(probe.c_str(), &now) == 0 && (now.st_ctim.tv_sec > reference.st_ctim.tv_sec ||
                                                 (now.st_ctim.tv_sec == reference.st_ctim.tv_sec &&
                                                  now.st_ctim.tv_nsec > reference.st_ctim.tv_nsec))) {
            break;
        }
    }
    ::unlink(probe.c_str());
}

// Every log file in `<folder>/logs`, joined; zero bytes (an unused tail) are dropped.
// True when some log line in `<folder>/logs` holds exactly `text` after its header.
inline bool LogHasEntry(const std::string& folder, const std::string& text) {
    return ReadLogs(folder).find("\t" + text + "\r\n") != std::string::npos;
}
