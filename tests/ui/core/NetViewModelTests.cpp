// The network tab's header, the status dialog's values, the list's columns and rows, and the join rules.
#include "platform/Text.h"
#include "ui/core/NetJoinModel.h"
#include "ui/core/NetViewModel.h"

#include <gtest/gtest.h>

namespace {

const char16_t* Keys(const char16_t* key) {
    return key;
}

NetStanding Working(bool reachable) {
    NetStanding s;
    s.state = NetState::Working;
    s.hasIdentity = true;
    s.signedValid = true;
    s.selfKnown = true;
    s.userId = 4711;
    s.port = 9699;
    s.reachable = reachable;
    return s;
}

TEST(NetHeaderTest, TextsAndColoursByStanding) {
    // No identity yet: no rating, disconnected, window-text colours.
    NetHeaderModel fresh = BuildNetHeader(NetStanding{}, Keys);
    EXPECT_EQ(fresh.rating, (ColouredText{u"--", std::nullopt}));
    EXPECT_EQ(fresh.state.text, u"NET_STATE_DISCONNECTED");
    EXPECT_EQ(fresh.processed, (ColouredText{u"0", std::nullopt}));
    EXPECT_EQ(fresh.requested, (ColouredText{u"0", std::nullopt}));

    struct Case {
        float rating;
        const char16_t* text;
        std::optional<Rgb> colour;
    };
    const Case ratings[] = {
        {2.46f, u"2.5", kGoodGreen},    {0.1f, u"0.1", std::nullopt}, {0.0f, u"0.0", std::nullopt},
        {-0.1f, u"-0.1", std::nullopt}, {-0.12f, u"-0.1", kBadRed},   {-7.0f, u"-7.0", kBadRed},
    };
    for (const Case& c : ratings) {
        NetStanding s = Working(true);
        s.statistics.rating = c.rating;
        EXPECT_EQ(BuildNetHeader(s, Keys).rating, (ColouredText{c.text, c.colour})) << c.rating;
    }

    NetStanding busy = Working(true);
    busy.statistics.findsReceived = 12;
    busy.statistics.answersSent = 9;
    busy.statistics.findsSent = 3;
    busy.statistics.knownPeers = 40;
    busy.statistics.activePeers = 7;
    const NetHeaderModel header = BuildNetHeader(busy, Keys);
    EXPECT_EQ(header.processed, (ColouredText{u"9/12", kGoodGreen}));
    EXPECT_EQ(header.requested, (ColouredText{u"3", kBadRed}));
    EXPECT_EQ(header.known.text, u"40");
    EXPECT_EQ(header.active.text, u"7");
    EXPECT_EQ(header.state.text, u"NET_STATE_WORKING (NET_STATE_HIGH)");
    EXPECT_EQ(BuildNetHeader(Working(false), Keys).state.text, u"NET_STATE_WORKING (NET_STATE_LOW)");
    NetStanding unknownSelf = Working(true);
    unknownSelf.selfKnown = false;
    EXPECT_EQ(BuildNetHeader(unknownSelf, Keys).state.text, u"NET_STATE_WORKING");

    const std::pair<NetState, const char16_t*> states[] = {
        {NetState::Created, u"NET_STATE_DISCONNECTED"}, {NetState::Disconnected, u"NET_STATE_DISCONNECTED"},
        {NetState::Stopped, u"NET_STATE_STOPPED"},      {NetState::Registering, u"NET_STATE_REGISTRING"},
        {NetState::LoggingIn, u"NET_STATE_LOGINING"},   {NetState::Closed, u"NET_STATE_DISCONNECTED"},
    };
    for (const auto& [state, text] : states) {
        NetStanding s;
        s.state = state;
        EXPECT_EQ(BuildNetHeader(s, Keys).state.text, text);
    }
}

TEST(NetStatusTest, ValuesByState) {
    const NetStatusModel open = BuildNetStatus(Working(true), Keys);
    EXPECT_EQ(open.state, (ColouredText{u"NET_STATE_WORKING", std::nullopt}));
    EXPECT_EQ(open.userId, u"4711");
    EXPECT_EQ(open.port, (ColouredText{u"9699", kStatusGreen}));
    EXPECT_EQ(BuildNetStatus(Working(false), Keys).port, (ColouredText{u"NET_CLOSED", kStatusRed}));

    NetStanding stopped;
    stopped.state = NetState::Stopped;
    const NetStatusModel s = BuildNetStatus(stopped, Keys);
    EXPECT_EQ(s.state, (ColouredText{u"NET_STATE_STOPPED", std::nullopt}));
    EXPECT_EQ(s.userId, u"-");
    EXPECT_EQ(s.port.text, u"-");
    EXPECT_EQ(BuildNetStatus(NetStanding{}, Keys).state.colour, kStatusRed);

    NetStanding noSelf = Working(true);
    noSelf.selfKnown = false;
    EXPECT_EQ(BuildNetStatus(noSelf, Keys).userId, u"");
    EXPECT_EQ(BuildNetStatus(noSelf, Keys).port.text, u"");
}

std::u16string FixedClock(int64_t time) {
    return u"T" + kes::AsciiToUtf16(std::to_string(time));
}

TEST(NetIssueTest, SaysWhyTheNodeIsNotWorkingAndWhenItTriesAgain) {
    struct Case {
        const char* what;
        NetState state;
        NetFailure failure;
        bool defaultServers;
        int64_t nextAttempt;
        uint32_t unsent;
        std::u16string text;
        uint32_t knownPeers = 0;
    };
    const Case cases[] = {
        {"all well", NetState::Working, NetFailure::None, false, 0, 0, u""},
        {"servers unreachable, retry due", NetState::Disconnected, NetFailure::ServersUnreachable, false,
         1000, 0, u"NET_FAIL_UNREACHABLE NET_NEXT_ATTEMPT"},
        {"nobody runs the built-in servers", NetState::Disconnected, NetFailure::ServersUnreachable, true, 0,
         0, u"NET_FAIL_UNREACHABLE NET_FAIL_NO_SERVERS"},
        {"answer refused", NetState::LoggingIn, NetFailure::ServersRefused, false, 0, 0, u"NET_FAIL_REFUSED"},
        // A network that answers every connection (a proxy, a captive portal) answers for nobody's
        // servers either.
        {"answer refused at the built-in addresses", NetState::Disconnected, NetFailure::ServersRefused, true,
         1000, 0, u"NET_FAIL_REFUSED NET_FAIL_NO_SERVERS NET_NEXT_ATTEMPT"},
        {"version refused at the built-in addresses", NetState::Disconnected, NetFailure::VersionRefused,
         true, 0, 0, u"NET_FAIL_VERSION NET_FAIL_NO_SERVERS"},
        {"port taken with the built-in servers", NetState::Disconnected, NetFailure::PortInUse, true, 0, 0,
         u"NET_FAIL_PORT_IN_USE NET_FAIL_NO_SERVERS"},
        {"nothing failed with the built-in servers", NetState::Disconnected, NetFailure::None, true, 0, 0,
         u""},
        {"version refused", NetState::Disconnected, NetFailure::VersionRefused, false, 0, 0,
         u"NET_FAIL_VERSION"},
        {"identity refused", NetState::Disconnected, NetFailure::IdentityRefused, false, 0, 0,
         u"NET_FAIL_IDENTITY"},
        {"port taken", NetState::Disconnected, NetFailure::PortInUse, false, 0, 0, u"NET_FAIL_PORT_IN_USE"},
        {"port failed", NetState::Disconnected, NetFailure::PortFailed, false, 0, 0, u"NET_FAIL_PORT"},
        {"stopped by the user", NetState::Stopped, NetFailure::ServersUnreachable, false, 1000, 0, u""},
        {"searches that found no peer", NetState::Working, NetFailure::None, false, 0, 2, u"NET_NO_PEER"},
        {"a peer known since", NetState::Working, NetFailure::None, false, 0, 2, u"", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NetStanding s;
        s.state = c.state;
        s.failure = c.failure;
        s.defaultServers = c.defaultServers;
        s.nextAttempt = c.nextAttempt;
        s.unsentSearches = c.unsent;
        s.statistics.knownPeers = c.knownPeers;
        EXPECT_EQ(NetIssueText(s, Keys, FixedClock), c.text);
    }
}

TEST(NetIssueTest, PortTimeAndCountFillTheirPlaces) {
    const auto english = [](const char16_t* key) -> const char16_t* {
        const std::u16string_view k = key;
        if (k == u"NET_FAIL_PORT_IN_USE") {
            return u"Port %1 is in use.";
        }
        if (k == u"NET_NEXT_ATTEMPT") {
            return u"Next at %1.";
        }
        return u"Not sent: %1.";
    };
    NetStanding s;
    s.failure = NetFailure::PortInUse;
    s.failedPort = 9699;
    s.nextAttempt = 42;
    s.unsentSearches = 3;
    EXPECT_EQ(NetIssueText(s, english, FixedClock), u"Port 9699 is in use. Next at T42. Not sent: 3.");
    EXPECT_EQ(ClockText(0).size(), 8u);
}

TEST(NetIssueTest, SearchesThatCouldNotBeMadeAreListedByReason) {
    EXPECT_EQ(
        SearchMissText({{u"/m/jingle.ogg", true}, {u"/m/bad.flac", false}, {u"/m/intro.mp3", true}}, Keys),
        u"NET_FIND_TOO_SHORT\njingle.ogg\nintro.mp3\n\nNET_FIND_UNREADABLE\nbad.flac");
    EXPECT_EQ(SearchMissText({{u"/m/bad.flac", false}}, Keys), u"NET_FIND_UNREADABLE\nbad.flac");
}

TEST(NetListTest, ColumnsShareTheWidth) {
    std::vector<int32_t> initial;
    for (const NetColumn& column : NetListColumns()) {
        initial.push_back(column.width);
    }
    EXPECT_EQ(initial, (std::vector<int32_t>{60, 300, 200, 200, 200, 100}));
    // No scroll bar yet: its room is kept free. 1060 - 16 = 1044 over a total of 1060.
    EXPECT_EQ(DistributeColumnWidths(initial, 1060, false, 16),
              (std::vector<int32_t>{59, 295, 196, 196, 196, 98}));
    EXPECT_EQ(DistributeColumnWidths(initial, 530, true, 16),
              (std::vector<int32_t>{30, 150, 100, 100, 100, 50}));
    EXPECT_EQ(DistributeColumnWidths(initial, 10, false, 16), (std::vector<int32_t>{0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(DistributeColumnWidths({}, 500, false, 16).empty());
}

TEST(NetListTest, RowFollowsItsSearch) {
    struct Case {
        std::optional<size_t> row;
        size_t oldCount;
        size_t newCount;
        std::optional<size_t> expected;
    };
    const Case cases[] = {
        {0, 3, 5, 2}, // two new searches on top
        {2, 3, 3, 2}, // nothing new
        {std::nullopt, 3, 5, std::nullopt},
        {1, 3, 0, std::nullopt}, // list replaced
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FollowRow(c.row, c.oldCount, c.newCount), c.expected);
    }
    EXPECT_EQ(UsableRow(std::nullopt, 4), std::nullopt);
    EXPECT_EQ(UsableRow(4, 4), std::nullopt);
    EXPECT_EQ(UsableRow(3, 4), std::optional<size_t>(3));
}

TEST(NetJoinTest, ConsentUnlocksAndTheProxyLocksTheOpenPort) {
    EXPECT_EQ(JoinEnablesFor(false, false), JoinEnables{});
    EXPECT_EQ(JoinEnablesFor(false, true), JoinEnables{});
    EXPECT_EQ(JoinEnablesFor(true, false), (JoinEnables{true, true, false, true, false}));
    EXPECT_EQ(JoinEnablesFor(true, true), (JoinEnables{true, true, true, false, true}));

    const std::pair<const char16_t*, int32_t> ports[] = {
        {u"", 0}, {u"3128", 3128}, {u" 8080x", 8080}, {u"-5", -5}, {u"abc", 0}, {u"99999999999", INT32_MAX}};
    for (const auto& [text, port] : ports) {
        EXPECT_EQ(ParsePortText(text), port);
    }
}

} // namespace
