/*
 * Parses kes-scan's command line into ScanArguments, starting from the defaults. Anything not
 * starting with a dash, and every argument after "--", must be an existing folder and is kept as
 * an absolute, normalised path; every other option takes the next argument as its value. The
 * function ends with an error on the first bad option and on an empty folder list. It also ends
 * with an error when --cache and --data are both given.
 */
#include "bench/kes-scan/ScanArguments.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>

namespace {

// Accepts only a whole base-10 number within [low, high]: errno catches an overflow of long, end
// == text an empty or non-numeric string, and *end a trailing character; "16" for --methods fails
// the bound of 15, "4x" the trailing test.
bool ParseInteger(const char* text, long low, long high, int32_t& value) {
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != 0 || parsed < low || parsed > high) {
        return false;
    }
    value = static_cast<int32_t>(parsed);
    return true;
}

// Turns a percent from 0 to 100 into a share from 0 to 1: "75" gives 0.75, "-1" and "100.5" are
// refused.
bool ParsePercent(const char* text, float& share) {
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text, &end);
    // The negated test also refuses NaN.
    if (errno != 0 || end == text || *end != 0 || !(parsed >= 0.0 && parsed <= 100.0)) {
        return false;
    }
    share = static_cast<float>(parsed / 100.0);
    return true;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    // stat follows links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

bool ParseScanArguments(int argc, const char* const* argv, ScanArguments& arguments, std::string& error) {
    // Reset first, so every option not given keeps its default even when `arguments` was used
    // before.
    arguments = ScanArguments{};
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        // An empty argument lands here and fails the folder test; a lone "-" is taken as an option
        // and refused as unknown.
        if (optionsEnded || option.empty() || option[0] != '-') {
            if (!IsFolder(argv[i])) {
                error = "not a folder: " + std::string(option);
                return false;
            }
            // The cache keys files by path: a relative folder would make a cache kept with --cache match
            // other files when the scan runs from another working folder.
            arguments.folders.emplace_back(
                std::filesystem::absolute(std::string(option)).lexically_normal().string());
            continue;
        }
        if (option == "--") {
            optionsEnded = true;
            continue;
        }
        // Every option but "--" needs a value, so an option in last place is an error.
        if (i + 1 >= argc) {
            error = "missing value after " + std::string(option);
            return false;
        }
        const char* value = argv[++i];
        bool good = true;
        ComparerSettings& settings = arguments.settings;
        if (option == "--methods") {
            good = ParseInteger(value, 1, 15, settings.methods);
        } else if (option == "--tags") {
            good = ParsePercent(value, settings.tags);
        } else if (option == "--content") {
            good = ParsePercent(value, settings.content);
        } else if (option == "--precise") {
            good = ParsePercent(value, settings.precise);
        } else if (option == "--duration") {
            good = ParsePercent(value, settings.duration);
        } else if (option == "--threads") {
            good = ParseInteger(value, 1, 1024, arguments.threads);
        } else if (option == "--cache") {
            arguments.cache = value;
            good = !arguments.cache.empty();
        } else if (option == "--data") {
            arguments.data = value;
            std::error_code ignored;
            // An existing folder is used as it is; otherwise it is made, and a failure to make it
            // leaves `good` false, since the error code is ignored.
            good = !arguments.data.empty() &&
                   (IsFolder(arguments.data) || std::filesystem::create_directories(arguments.data, ignored));
        } else if (option == "--plugins") {
            arguments.plugins = value;
            good = IsFolder(arguments.plugins);
        } else {
            error = "unknown option " + std::string(option);
            return false;
        }
        if (!good) {
            error = "bad value for " + std::string(option) + ": " + value;
            return false;
        }
    }
    if (arguments.folders.empty()) {
        error = "no folder to scan";
        return false;
    }
    // Checked after the loop, so the order of the two options on the line does not matter.
    if (!arguments.cache.empty() && !arguments.data.empty()) {
        error = "--cache and --data exclude each other: the data folder keeps its own cache";
        return false;
    }
    return true;
}
