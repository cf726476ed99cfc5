/*
 * Turns the argument vector into the switches the program asks for. Each argument is compared
 * whole against the fixed switch words, ignoring ASCII letter case. Several matches may set the
 * same switch; nothing is reported for arguments that match none.
 */
#include "app/CommandLine.h"

#include <string_view>

namespace {

// The switches are ASCII, so an argument with any other byte cannot match; no locale is involved.
bool EqualsIgnoringCase(std::string_view argument, std::string_view word) {
    // A length mismatch rules out a match before any byte is compared, so "/dumpx" or "/dum" never
    // match "/dump".
    if (argument.size() != word.size()) {
        return false;
    }
    for (size_t i = 0; i < word.size(); ++i) {
        char c = argument[i];
        if (c >= 'A' && c <= 'Z') {
            // Only the argument is folded to lower case; the switch words passed in are already
            // lower case, so "/PORTABLE" and "/Portable" both match.
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != word[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

CommandLineSwitches ParseCommandLine(int argc, const char* const* argv) {
    CommandLineSwitches switches;
    if (argv == nullptr) {
        return switches;
    }
    // The loop starts at index 0, so the program path itself is tested too.
    for (int i = 0; i < argc; ++i) {
        // A null entry inside the vector is skipped, not treated as its end.
        if (argv[i] == nullptr) {
            continue;
        }
        const std::string_view argument(argv[i]);
        if (EqualsIgnoringCase(argument, "/portable") || EqualsIgnoringCase(argument, "-portable") ||
            EqualsIgnoringCase(argument, "portable")) {
            switches.portable = true;
        } else if (EqualsIgnoringCase(argument, "/dump")) {
            switches.dump = true;
        }
    }
    return switches;
}
