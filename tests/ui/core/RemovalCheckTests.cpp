// The second moment of a removal: each planned file is looked at again right before it goes, after the
// question or the folder chooser, however long that stayed open.
#include "tests/ui/core/ResultsTestSupport.h"
#include "ui/core/results/RemovalCheck.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using RemovalConfirmTest = ModelFixture;

TEST_F(RemovalConfirmTest, WhatChangedWhileTheUserWasAskedStays) {
    // A ~ B, A ~ C; D ~ E; F ~ G; H stands alone with its partner gone.
    struct Case {
        const char* name;
        PathSet removing;
        // Before the question: the plan's last copies.
        std::vector<std::u16string> last;
        // What happens on disk while the question is open.
        std::function<void(FakeDisk&)> meanwhile;
        std::vector<std::u16string> go;
        std::vector<std::u16string> changed;
        std::vector<std::u16string> nowLast;
    };
    const Case cases[] = {
        {"nothing happened", Paths({u"B", u"D"}), {}, [](FakeDisk&) {}, {u"B", u"D"}, {}, {}},
        {"replaced under its name",
         Paths({u"B", u"D"}),
         {},
         [](FakeDisk& d) { d.replaced = {u"B"}; },
         {u"D"},
         {u"B"},
         {}},
        {"rewritten keeping size and write time",
         Paths({u"B", u"D"}),
         {},
         [](FakeDisk& d) { d.touched = {u"D"}; },
         {u"B"},
         {u"D"},
         {}},
        {"gone meanwhile: its rows go",
         Paths({u"B"}),
         {},
         [](FakeDisk& d) { d.gone = {u"B"}; },
         {u"B"},
         {},
         {}},
        {"the only partner deleted: now the last copy, not asked",
         Paths({u"D"}),
         {},
         [](FakeDisk& d) { d.gone = {u"E"}; },
         {},
         {},
         {u"D"}},
        {"the only partner replaced: now the last copy, not asked",
         Paths({u"F"}),
         {},
         [](FakeDisk& d) { d.replaced = {u"G"}; },
         {},
         {},
         {u"F"}},
        {"a partner's other partner deleted",
         Paths({u"B"}),
         {},
         [](FakeDisk& d) { d.gone = {u"C"}; },
         {u"B"},
         {},
         {}},
        {"one of two partners gone, the other stays",
         Paths({u"A"}),
         {},
         [](FakeDisk& d) { d.gone = {u"B"}; },
         {u"A"},
         {},
         {}},
        {"asked about already: the answer holds", Paths({u"H"}), {u"H"}, [](FakeDisk&) {}, {u"H"}, {}, {}},
        {"asked about both, one went meanwhile",
         Paths({u"D", u"E"}),
         {u"D", u"E"},
         [](FakeDisk& d) { d.gone = {u"E"}; },
         {u"D", u"E"},
         {},
         {}},
        {"planned as gone, back as another file",
         Paths({u"I"}),
         {},
         [](FakeDisk& d) { d.gone.clear(); },
         {},
         {u"I"},
         {}},
    };
    Batch({{u"A", u"B"}, {u"A", u"C"}, {u"D", u"E"}, {u"F", u"G"}, {u"H", u"X"}, {u"I", u"J"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        disk = FakeDisk();
        disk.gone = {u"X", u"I"};
        const CRemovalCheck check(model, disk, CopyRule{});
        const RemovalPlan plan = check.Plan(c.removing);
        EXPECT_EQ(plan.last, c.last);
        c.meanwhile(disk);
        const RemovalGo go = check.Confirm(plan);
        EXPECT_EQ(go.go, c.go);
        EXPECT_EQ(go.changed, c.changed);
        EXPECT_EQ(go.nowLast, c.nowLast);
    }
}

} // namespace
