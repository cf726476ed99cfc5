#pragma once

#include "engine/compare/Comparer.h"

#include <cstdint>
#include <string>
#include <vector>

// The command line of kes-scan.
struct ScanArguments {
    ComparerSettings settings; // the program's defaults unless given
    std::string cache;         // the cache file to use and keep; empty: a temporary one
    std::string data;    // the data folder (cache, skip list, log) to use and keep; empty: a temporary one
    std::string plugins; // the folder to load plug-ins from; empty: the program's folder
    int32_t threads = 0; // 0: two per processor, as the program starts its pool
    std::vector<std::string> folders;
};

// False with `error` set when the line cannot be used. Folders must exist.
bool ParseScanArguments(int argc, const char* const* argv, ScanArguments& arguments, std::string& error);

inline constexpr const char* kScanUsage =
    "usage: kes-scan [--methods N] [--tags P] [--content P] [--precise P] [--duration P]\n"
    "                [--cache FILE | --data DIR] [--threads N] [--plugins DIR] FOLDER...\n"
    "  --methods N   compare methods: 1 tags, 2 content, 4 precise, 8 duration filter (1-15; default 15)\n"
    "  --tags P      tags sensitivity in percent (default 75)\n"
    "  --content P   content sensitivity in percent (default 75)\n"
    "  --precise P   precise sensitivity in percent (default 30)\n"
    "  --duration P  shortest share of the longer duration in percent (default 70)\n"
    "  --cache FILE  cache file to read and append to (default: a temporary one)\n"
    "  --data DIR    data folder kept between runs: cache, skip list of files that crashed a decoder, log\n"
    "                (made when missing; default: a temporary one)\n"
    "  --threads N   worker threads (default: two per processor)\n"
    "  --plugins DIR load plug-ins from DIR (default: the folder of kes-scan)\n"
    "Every FOLDER is scanned with its subfolders; all files are compared with each other.\n";
