// Who tells whom between the main frame's tabs, with the tabs and the node faked.
#include "platform/Text.h"
#include "tests/ui/core/FakeNetwork.h"
#include "ui/core/ViewLinks.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Records what reached each end, in order.
struct Ends {
    std::vector<std::string> heard;
    bool working = true;

    TabEnds Make() {
        TabEnds ends;
        ends.resultsGone = [this](const GoneFiles& gone) { heard.push_back("results " + Join(gone, u"")); };
        ends.foldersChanged = [this](const GoneFiles& gone, const std::u16string& target) {
            heard.push_back("folders " + Join(gone, target));
        };
        ends.resultsOwnChanges = [this](const COwnChanges&) { heard.emplace_back("results own"); };
        ends.analysisOwnChanges = [this](const COwnChanges&) { heard.emplace_back("analysis own"); };
        ends.filesRemoved = [this] { heard.emplace_back("frame"); };
        ends.networkWorking = [this] { return working; };
        ends.standing = [] {
            NetStanding standing;
            standing.nextAttempt = 77;
            return standing;
        };
        return ends;
    }

    static std::string Join(const GoneFiles& gone, const std::u16string& target) {
        std::string text;
        for (const std::u16string& file : gone) {
            text += kes::Utf16ToUtf8(file) + ";";
        }
        return target.empty() ? text : text + ">" + kes::Utf16ToUtf8(target);
    }
};

TEST(ViewLinksTest, RemovalsAndIgnoresReachTheOtherTabsAndTheState) {
    FakeNetwork network;
    Ends ends;
    CViewLinks links(network, [&ends] { ends.heard.emplace_back("lists"); });
    links.Plug(ends.Make());
    const GoneFiles gone{u"/m/a.mp3"};
    const COwnChanges own;

    struct Case {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> heard;
    };
    const std::vector<Case> cases = {
        {"folders delete", [&] { links.Folders().filesGone(gone); }, {"results /m/a.mp3;", "frame"}},
        {"results move",
         [&] { links.Results().filesChanged(gone, u"/to"); },
         {"folders /m/a.mp3;>/to", "frame"}},
        {"analysis delete",
         [&] { links.Analysis().filesChanged(gone, u""); },
         {"results /m/a.mp3;", "folders /m/a.mp3;", "frame"}},
        // The ignore lists are on disk before the state follows.
        {"results ignore", [&] { links.Results().ignored(); }, {"lists", "frame"}},
        {"analysis ignore", [&] { links.Analysis().ignored(); }, {"lists", "frame"}},
        // What a tab's own acts did to files reaches the tabs that hold stamps of them; the acting tab
        // takes it in itself.
        {"tag pane write", [&] { links.Folders().ownChanges(own); }, {"results own", "analysis own"}},
        {"tag editor write", [&] { links.OwnChanges()(own); }, {"results own", "analysis own"}},
        {"results removal", [&] { links.Results().ownChanges(own); }, {"analysis own"}},
        {"analysis removal", [&] { links.Analysis().ownChanges(own); }, {"results own"}},
    };
    for (const Case& c : cases) {
        ends.heard.clear();
        c.act();
        EXPECT_EQ(ends.heard, c.heard) << c.name;
    }

    // Unplugged, as when the frame is gone: nothing reaches the tabs, the ignore lists are still written.
    links.Plug({});
    ends.heard.clear();
    links.Folders().filesGone(gone);
    links.Analysis().filesChanged(gone, u"");
    links.Results().ignored();
    links.Folders().ownChanges(own);
    EXPECT_EQ(ends.heard, std::vector<std::string>{"lists"});
}

TEST(ViewLinksTest, PeerSearchesAskTheRightGate) {
    FakeNetwork network;
    CViewLinks links(network, nullptr);
    Ends ends;
    links.Plug(ends.Make());

    // The folders tab searches while the node works; the report tabs need a valid signed record.
    ends.working = true;
    network.standing.signedValid = false;
    EXPECT_TRUE(links.Folders().networkWorking());
    EXPECT_FALSE(links.Results().networkReady());
    EXPECT_FALSE(links.Analysis().networkReady());
    ends.working = false;
    network.standing.signedValid = true;
    EXPECT_FALSE(links.Folders().networkWorking());
    EXPECT_TRUE(links.Results().networkReady());
    EXPECT_TRUE(links.Analysis().networkReady());

    links.Folders().findInNetwork(u"/m/a.mp3");
    links.Results().findInNetwork(u"/m/b.mp3");
    links.Analysis().findInNetwork(u"/m/c.mp3");
    EXPECT_EQ(network.calls,
              (std::vector<std::string>{"Search /m/a.mp3", "Search /m/b.mp3", "Search /m/c.mp3"}));

    // The network tab shows the commands' standing (with their retry), the node's own when unplugged.
    EXPECT_EQ(links.NetworkStanding()().nextAttempt, 77);
    links.Plug({});
    EXPECT_EQ(links.NetworkStanding()().nextAttempt, 0);
    EXPECT_FALSE(links.Folders().networkWorking());
}

} // namespace
