// A whole compare scan through the real pool, folder scan, comparer and test decoder.
#include "platform/Text.h"
#include "tests/engine/ComparerTestSupport.h"
#include "tests/engine/WorkerFakes.h"

#include <gtest/gtest.h>

namespace {

class WorkersScanTest : public ComparerTest {
protected:
    void SetUp() override {
        m_setup.poster = &m_poster;
        m_setup.target = FakePoster::kTarget;
        ComparerTest::SetUp();
    }

    FakePoster m_poster;
};

TEST_F(WorkersScanTest, ReportsExactlyTheDuplicatesAcrossFolderGroups) {
    SetMethods(kMethodTags);
    // Four selected folders, one per group, with nested subfolders. Alpha is in groups 1, 2 and 3; Bravo
    // twice in group 1 (never paired with itself) and once in group 4; Charlie and Delta are unique.
    const std::u16string a1 = Tagged("g1/sub/a.syn", "Alpha Morning Song", "First Band");
    const std::u16string a2 = Tagged("g2/deep/er/a.syn", "Alpha Morning Song", "First Band");
    const std::u16string a3 = Tagged("g3/a.syn", "Alpha Morning Song", "First Band");
    const std::u16string b1 = Tagged("g1/b.syn", "Bravo Evening Tune", "Second Group");
    const std::u16string b2 = Tagged("g1/sub/deeper/b.syn", "Bravo Evening Tune", "Second Group");
    const std::u16string b3 = Tagged("g4/x/y/z/b.syn", "Bravo Evening Tune", "Second Group");
    Tagged("g2/c.syn", "Charlie Piece", "Quartet");
    Tagged("g4/d.syn", "Delta Number Nine", "Solo Artist");
    // Queued like any file; the decoders refuse it (the test decoder takes .wav and .syn only).
    Syn("g3/notes.txt", {"title=Alpha Morning Song", "artist=First Band"});

    ASSERT_EQ(Engine().ResetCompare(), 0);
    ASSERT_EQ(Pool().AddThreads(4), 0);
    // The busy count is held while queuing, so the pool cannot go idle between two folders: exactly one
    // busy and one idle post.
    Pool().AddBusy();
    for (int group = 1; group <= 4; ++group) {
        auto folder =
            WorkItem::ComparePath(kes::Utf8ToUtf16(m_dir + "/g" + std::to_string(group)), group, true);
        ASSERT_TRUE(Pool().QueueRequest(folder));
    }
    Pool().ReleaseBusy();
    ASSERT_TRUE(WaitFor([&] { return Pool().GetBusyCount() == 0; }));

    const std::pair<std::u16string, std::u16string> expected[] = {
        {a1, a2}, {a1, a3}, {a2, a3}, {b1, b3}, {b2, b3}};
    for (const auto& [x, y] : expected) {
        EXPECT_NE(m_results.Find(x, y), nullptr) << Native(x) << " / " << Native(y);
    }
    EXPECT_EQ(m_results.Pairs().size(), std::size(expected));
    EXPECT_EQ(Counters().Done(), 8);
    EXPECT_EQ(Counters().Queued(), 8) << "the refused file is taken off the queued count";
    EXPECT_TRUE(WaitFor([&] { return m_poster.workerState.load() == 2; }));
}

} // namespace
