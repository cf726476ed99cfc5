#pragma once

// What the command line asks for. Every argument, the program path included, is compared whole and
// ignoring letter case; other arguments are ignored.
struct CommandLineSwitches {
    // "/portable", "-portable" or "portable": settings in "config.ini" beside the program.
    bool portable = false;
    // "/dump": the process is the crash reporter and nothing else runs; wins over the portable switches.
    bool dump = false;
};

// A missing argument vector gives the normal mode.
CommandLineSwitches ParseCommandLine(int argc, const char* const* argv);
