#pragma once

#include <cstdint>
#include <string>

// The values the status refresh reads: result pairs, analysed files and the engine's counters.
struct StatusCounts {
    int32_t pairs = 0;
    int32_t analysed = 0;
    int32_t cache = 0;
    int32_t queued = 0;
    int32_t done = 0;
};

// What the status refresh writes: the three text panes, the Results and Analysis tab titles, and
// whether the commands that work on results (save playlist, automark, rearrange) are enabled.
struct StatusTexts {
    std::u16string pairsPane;
    std::u16string cachePane;
    std::u16string progressPane;
    std::u16string resultsTitle;
    std::u16string analysisTitle;
    bool resultCommands = false;
};

// Numbers in plain decimal; texts through `translate` (the current language, then English, then the
// key itself).
StatusTexts BuildStatusTexts(const StatusCounts& counts, const char16_t* (*translate)(const char16_t*));

// A tab or menu title with a count: the text, " (", the count and ")"; the text alone for 0.
std::u16string TitleWithCount(std::u16string_view title, int32_t count);

// The network tab's title: the translated "NETWORK" and a fixed " (beta)".
std::u16string NetworkTabTitle(const char16_t* (*translate)(const char16_t*));
