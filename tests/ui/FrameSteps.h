/*
 * Holds the log texts the main frame writes while it is created, split where the worker threads
 * are added. Tests can expect the whole creation by joining both lists, or a creation that takes a
 * different turn at the workers by joining the first list with their own tail. FrameSteps does the
 * joining without touching the shared constants.
 */
#pragma once

#include <string>
#include <vector>

// The main frame's creation as the log shows it, up to the worker threads.
inline const std::vector<std::string> kFrameStepsToWorkers = {"Net init...",
                                                              "Net init complete",
                                                              "Menu creating...",
                                                              "Menu creating complete",
                                                              "Toolbar creating...",
                                                              "Toolbar creating complete",
                                                              "Statusbar creating...",
                                                              "Statusbar creating complete",
                                                              "Tabs creating(1)...",
                                                              "Tabs creating(2)...",
                                                              "Tabs creating(3)...",
                                                              "Tabs creating(4)...",
                                                              "Tabs creating complete",
                                                              "Adding tab pages complete",
                                                              "Loading cache...",
                                                              "Loading cache complete",
                                                              "Loading skips...",
                                                              "Loading skips complete",
                                                              "Loading ignores...",
                                                              "Loading ignores complete",
                                                              "Adding worker threads..."};

// The rest of a whole creation.
inline const std::vector<std::string> kFrameStepsAfterWorkers = {
    "Adding worker threads complete", "Begin checking update", "Mainframe initialized..."};

// `first` is taken by value, so the constant passed in stays as it is and only the copy grows. For
// example, kFrameStepsToWorkers (21 entries) joined with kFrameStepsAfterWorkers (3) returns 24
// entries, the tail's in their own order after "Adding worker threads...".
inline std::vector<std::string> FrameSteps(std::vector<std::string> first,
                                           const std::vector<std::string>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}
