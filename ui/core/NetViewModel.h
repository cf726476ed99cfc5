#pragma once

#include "ui/core/NetStanding.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

using TranslateFn = const char16_t* (*)(const char16_t*);

struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb kGoodGreen{60, 160, 60};
inline constexpr Rgb kBadRed{160, 60, 60};

// A text with its colour; no colour means the window's text colour.
struct ColouredText {
    std::u16string text;
    std::optional<Rgb> colour;
    bool operator==(const ColouredText&) const = default;
};

// The network tab's header, laid out from the right: rating (large), peers, state, requests. Each group
// has its labels and values; top and bottom are the two halves of the pane.
struct NetHeaderModel {
    std::u16string ratingLabel;
    ColouredText rating;
    std::u16string knownLabel;
    std::u16string activeLabel;
    ColouredText known;
    ColouredText active;
    std::u16string stateLabel;
    ColouredText state;
    std::u16string processedLabel;
    std::u16string requestedLabel;
    ColouredText processed;
    ColouredText requested;
};

NetHeaderModel BuildNetHeader(const NetStanding& standing, TranslateFn translate);

// "Stopped", "Registering...", ..., "Working (reachable)"; Disconnected for any other state. The
// reachability is added in state 5 when `withReachability` and the own record is known.
std::u16string NetStateText(const NetStanding& standing, TranslateFn translate, bool withReachability);

// Local clock time of a moment in seconds since 1970, "hh:mm:ss".
using ClockFn = std::u16string (*)(int64_t);
std::u16string ClockText(int64_t time);

// Why the node does not work and when it tries again, and the searches no known peer could take; empty
// when there is nothing to say.
std::u16string NetIssueText(const NetStanding& standing, TranslateFn translate, ClockFn clock);

// What the user is told about files that "Find in network" could not search for, by reason.
std::u16string SearchMissText(const std::vector<SearchMiss>& misses, TranslateFn translate);

// The network status dialog: the state (red when disconnected), the user id, the port check and the issue.
struct NetStatusModel {
    ColouredText state;
    std::u16string userId;
    ColouredText port;
    std::u16string issue;
};
inline constexpr Rgb kStatusRed{100, 25, 50};
inline constexpr Rgb kStatusGreen{25, 100, 50};
NetStatusModel BuildNetStatus(const NetStanding& standing, TranslateFn translate);

// The searches list's columns: title key, initial width, right alignment.
struct NetColumn {
    const char16_t* key;
    int32_t width;
    bool rightAligned;
};
std::span<const NetColumn> NetListColumns();

// Column widths in proportion to their initial widths over `clientWidth`, less room for a vertical scroll
// bar that is not shown yet (so it can appear without a horizontal one). Empty when there is nothing to
// share out.
std::vector<int32_t> DistributeColumnWidths(std::span<const int32_t> initial, int32_t clientWidth,
                                            bool scrollBarShown, int32_t scrollBarWidth);

// The list shows the newest search on top, so rows move down when searches arrive: the selected (or
// focused) row follows its own search.
std::optional<size_t> FollowRow(std::optional<size_t> row, size_t oldCount, size_t newCount);

// The row a keyboard-opened menu or the Enter command works on: the focused one, when it is a search.
std::optional<size_t> UsableRow(std::optional<size_t> focused, size_t count);
