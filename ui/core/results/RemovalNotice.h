#pragma once

#include "ui/core/results/RemovalAct.h"

#include <string>
#include <vector>

// The words of the tab that removes: the results speak of the scan, the analysis tab of the analysis.
struct RemovalWords {
    const char16_t* changedOne;
    const char16_t* changedMany;
    const char16_t* remountedOne;
    const char16_t* remountedMany;
};

inline constexpr RemovalWords kResultsWords{u"RESULTS_CHANGED_ONE", u"RESULTS_CHANGED_MANY",
                                            u"RESULTS_REMOUNTED_ONE", u"RESULTS_REMOUNTED_MANY"};
inline constexpr RemovalWords kAnalysisWords{u"ANALYSIS_CHANGED_ONE", u"ANALYSIS_CHANGED_MANY",
                                             u"ANALYSIS_REMOUNTED_ONE", u"ANALYSIS_REMOUNTED_MANY"};

// What the user is told of files left alone because they are not what the scan or the analysis saw:
// changed, or only moved on the drive as after it was mounted again. Empty when there are none.
std::u16string LeftAloneNotice(const std::vector<std::u16string>& changed,
                               const std::vector<std::u16string>& remounted, const RemovalWords& words);

// The one message after a removal: what was left alone and why, what a move kept twice, what failed.
// `failure` when a file could not be acted on.
struct RemovalMessage {
    std::u16string text;
    bool failure = false;
};

enum class RemovalKind { Trash, Move };

RemovalMessage DoneMessage(const RemovalDone& done, RemovalKind kind, const RemovalWords& words);
