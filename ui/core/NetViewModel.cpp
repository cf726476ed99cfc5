/*
 * Turns a NetStanding copy into the texts and colours of the network tab's header and the status
 * dialog, with message keys passed through the caller's translate function. It also lists the
 * files whose search could not be made, gives the network list's columns, shares their widths out,
 * and keeps a selected row on the same item when the list grows.
 */
#include "ui/core/NetViewModel.h"

#include "platform/Text.h"
#include "ui/core/FileList.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <numeric>

namespace {

std::u16string Number(uint32_t value) {
    // std::to_string gives plain ASCII digits, so the conversion to UTF-16 needs no locale.
    return kes::AsciiToUtf16(std::to_string(value));
}

// One decimal with a point whatever the locale says: the rating lies between -10 and 10.
std::u16string RatingText(float rating) {
    // Rounding to tenths before splitting the sign off keeps the minus out of "0.0": -0.04 gives 0
    // tenths and "0.0", while -0.35 gives -4 tenths and "-0.4".
    const long tenths = std::lround(static_cast<double>(rating) * 10.0);
    const long whole = std::labs(tenths);
    std::string text = tenths < 0 ? "-" : "";
    text += std::to_string(whole / 10) + '.' + std::to_string(whole % 10);
    return kes::AsciiToUtf16(text);
}

} // namespace

std::u16string NetStateText(const NetStanding& standing, TranslateFn translate, bool withReachability) {
    switch (standing.state) {
    case NetState::Stopped:
        return translate(u"NET_STATE_STOPPED");
    case NetState::Registering:
        return translate(u"NET_STATE_REGISTRING");
    case NetState::LoggingIn:
        return translate(u"NET_STATE_LOGINING");
    case NetState::Working: {
        std::u16string text = translate(u"NET_STATE_WORKING");
        // Reachability is only added when the own record could be read; the status dialog asks for
        // the bare state.
        if (withReachability && standing.selfKnown) {
            text += u" (";
            text += translate(standing.reachable ? u"NET_STATE_HIGH" : u"NET_STATE_LOW");
            text += u')';
        }
        return text;
    }
    // Created, Disconnected, Closed and any other state all read as disconnected.
    default:
        return translate(u"NET_STATE_DISCONNECTED");
    }
}

NetHeaderModel BuildNetHeader(const NetStanding& s, TranslateFn translate) {
    const NetStatistics& figures = s.statistics;
    NetHeaderModel model;
    model.ratingLabel = translate(u"NET_RATING");
    if (s.hasIdentity) {
        model.rating.text = RatingText(figures.rating);
        // Ratings within 0.1 of zero keep the default colour, as does the "--" shown without an
        // identity.
        if (figures.rating > 0.1f) {
            model.rating.colour = kGoodGreen;
        } else if (figures.rating < -0.1f) {
            model.rating.colour = kBadRed;
        }
    } else {
        model.rating.text = u"--";
    }
    model.knownLabel = translate(u"NET_KNOWN_PEERS");
    model.activeLabel = translate(u"NET_ACTIVE_PEERS");
    model.known.text = Number(figures.knownPeers);
    model.active.text = Number(figures.activePeers);
    model.stateLabel = translate(u"NET_STATE");
    model.state.text = NetStateText(s, translate, true);
    model.processedLabel = translate(u"NET_PROCESSED");
    model.requestedLabel = translate(u"NET_REQUESTED");
    model.processed.text = Number(figures.answersSent);
    // Shown as sent over received, e.g. "3/10", and green only once some search has come in.
    if (figures.findsReceived != 0) {
        model.processed.text += u'/' + Number(figures.findsReceived);
        model.processed.colour = kGoodGreen;
    }
    model.requested.text = Number(figures.findsSent);
    if (figures.findsSent != 0) {
        model.requested.colour = kBadRed;
    }
    return model;
}

NetStatusModel BuildNetStatus(const NetStanding& s, TranslateFn translate) {
    NetStatusModel model;
    model.state.text = NetStateText(s, translate, false);
    // These three states are not connected; the other states keep the default colour.
    if (s.state == NetState::Created || s.state == NetState::Disconnected || s.state == NetState::Closed) {
        model.state.colour = kStatusRed;
    }
    model.issue = NetIssueText(s, translate, ClockText);
    // The id and port only mean something while working; working with an unread own record leaves
    // both at their defaults.
    if (s.state != NetState::Working) {
        model.userId = u"-";
        model.port.text = u"-";
    } else if (s.selfKnown) {
        model.userId = Number(s.userId);
        if (s.reachable) {
            model.port = {Number(s.port), kStatusGreen};
        } else {
            model.port = {translate(u"NET_CLOSED"), kStatusRed};
        }
    }
    return model;
}

std::u16string ClockText(int64_t time) {
    const auto seconds = static_cast<std::time_t>(time);
    std::tm local{};
    // When the time cannot be converted, the text is empty.
    if (localtime_r(&seconds, &local) == nullptr) {
        return {};
    }
    // "HH:MM:SS" takes eight characters plus the terminator, well within 16.
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return kes::AsciiToUtf16(text);
}

std::u16string NetIssueText(const NetStanding& s, TranslateFn translate, ClockFn clock) {
    std::u16string text;
    // Sentences are joined by single spaces, and the first one has none before it.
    const auto add = [&text](const std::u16string& sentence) {
        if (!text.empty()) {
            text += u' ';
        }
        text += sentence;
    };
    // A failure is over once the node works, or the user has stopped it.
    if (s.state != NetState::Working && s.state != NetState::Stopped) {
        switch (s.failure) {
        case NetFailure::None:
            break;
        case NetFailure::ServersUnreachable:
            add(translate(u"NET_FAIL_UNREACHABLE"));
            break;
        case NetFailure::ServersRefused:
            add(translate(u"NET_FAIL_REFUSED"));
            break;
        case NetFailure::VersionRefused:
            add(translate(u"NET_FAIL_VERSION"));
            break;
        case NetFailure::IdentityRefused:
            add(translate(u"NET_FAIL_IDENTITY"));
            break;
        case NetFailure::PortInUse:
            add(FillIn(translate(u"NET_FAIL_PORT_IN_USE"), {Number(s.failedPort)}));
            break;
        case NetFailure::PortFailed:
            add(FillIn(translate(u"NET_FAIL_PORT"), {Number(s.failedPort)}));
            break;
        }
        // Whatever answers at the built-in addresses (a proxy, a captive portal) is no server of ours:
        // joining cannot work until the user names one.
        if (s.failure != NetFailure::None && s.defaultServers) {
            add(translate(u"NET_FAIL_NO_SERVERS"));
        }
        if (s.nextAttempt != 0) {
            // The due time is formatted through `clock`, which BuildNetStatus passes as ClockText.
            add(FillIn(translate(u"NET_NEXT_ATTEMPT"), {clock(s.nextAttempt)}));
        }
    }
    // Once a login has named peers, later searches go out: the old count says nothing any more.
    if (s.unsentSearches != 0 && s.statistics.knownPeers == 0) {
        add(FillIn(translate(u"NET_NO_PEER"), {Number(s.unsentSearches)}));
    }
    return text;
}

std::u16string SearchMissText(const std::vector<SearchMiss>& misses, TranslateFn translate) {
    std::u16string text;
    // The too-short files come first, then the unreadable ones, separated by a blank line; an
    // empty group adds nothing, so no misses give an empty text.
    for (const bool tooShort : {true, false}) {
        std::vector<std::u16string> paths;
        for (const SearchMiss& miss : misses) {
            if (miss.tooShort == tooShort) {
                paths.push_back(miss.path);
            }
        }
        if (paths.empty()) {
            continue;
        }
        if (!text.empty()) {
            text += u"\n\n";
        }
        text += ListedFiles(translate(tooShort ? u"NET_FIND_TOO_SHORT" : u"NET_FIND_UNREADABLE"), paths);
    }
    return text;
}

std::span<const NetColumn> NetListColumns() {
    // Static constexpr, so the span returned stays valid after the call.
    static constexpr std::array<NetColumn, 6> kColumns{{
        {u"NET_ID", 60, true},
        {u"RESULTS_FILE", 300, false},
        {u"RESULTS_ARTIST", 200, false},
        {u"RESULTS_TITLE", 200, false},
        {u"RESULTS_ALBUM", 200, false},
        {u"NET_ANSWERS", 100, true},
    }};
    return kColumns;
}

std::vector<int32_t> DistributeColumnWidths(std::span<const int32_t> initial, int32_t clientWidth,
                                            bool scrollBarShown, int32_t scrollBarWidth) {
    const int64_t total = std::accumulate(initial.begin(), initial.end(), int64_t{0});
    // An empty or all-zero list of initial widths gives an empty result rather than a division by
    // zero.
    if (total <= 0) {
        return {};
    }
    // When the scroll bar is not shown its width is kept free anyway, so the columns need not
    // shrink once it appears.
    const int64_t width = std::max<int64_t>(0, scrollBarShown ? clientWidth : clientWidth - scrollBarWidth);
    std::vector<int32_t> widths;
    widths.reserve(initial.size());
    for (const int32_t column : initial) {
        // Each width is scaled by width / total and truncated, so the sum can fall short by up to
        // one pixel a column: initial widths 60, 300, 200, 200, 200 and 100 (total 1060) in 1080
        // pixels give a first column of 61. The 64-bit product keeps large widths from
        // overflowing.
        widths.push_back(static_cast<int32_t>(width * column / total));
    }
    return widths;
}

std::optional<size_t> FollowRow(std::optional<size_t> row, size_t oldCount, size_t newCount) {
    // With no row, or a row past the old end, the row is kept as it is unless the list shrank.
    if (!row || *row >= oldCount || newCount < oldCount) {
        // A list that shrank was replaced: the old row names nothing any more.
        return newCount < oldCount ? std::nullopt : row;
    }
    // Growing moves the row down by the number of new rows, as for rows added before it: row 2 of
    // 5 becomes row 5 of 8; an unchanged count keeps the row.
    return *row + (newCount - oldCount);
}

std::optional<size_t> UsableRow(std::optional<size_t> focused, size_t count) {
    // A focus past the end, as after the list was cleared, gives no row.
    if (!focused || *focused >= count) {
        return std::nullopt;
    }
    return focused;
}
