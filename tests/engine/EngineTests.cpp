// The engine as the main frame and kes-scan build it: what Start loads and starts, and what Stop ends.
#include "platform/Files.h"
#include "tests/engine/ComparerTestSupport.h"

#include <gtest/gtest.h>

namespace {

class EngineTest : public ComparerTest {};

TEST_F(EngineTest, StartLoadsWhatTheLastRunKeptAndStopEndsTheWorkers) {
    // The last run: one cached file, one ignored pair, one skipped file, one file left out of analyses.
    ASSERT_EQ(Comparer().LoadCache(), 0);
    SetMethods(kMethodTags);
    const std::u16string song = Tagged("song.syn", "Song", "Band");
    ASSERT_EQ(Comparer().ProcessFile(Context(), song, 0), 0);
    ASSERT_EQ(Comparer().AddIgnore(u"/a", u"/b"), 0);
    ASSERT_EQ(Comparer().AppendSkip(u"/bad"), 0);
    ASSERT_EQ(PartsOf(Engine()).analyzer.AddIgnore(u"/quiet"), 0);
    ASSERT_EQ(Engine().SaveLists(), 0);
    std::string list;
    EXPECT_EQ(kes::ReadWholeFile(DataFile("ignores.list"), list), 0);
    EXPECT_EQ(kes::ReadWholeFile(DataFile("ignores2.list"), list), 0);

    m_setup.threads = 2;
    FreshEngine();
    const EngineStartResult started = Engine().Start();
    EXPECT_EQ(started.cache, 0);
    EXPECT_EQ(started.threads, 0);
    EXPECT_EQ(Comparer().GetRecordCount(), 1u);
    EXPECT_EQ(Counters().CacheSize(), 1);
    EXPECT_TRUE(Comparer().IsIgnored(u"/b", u"/a"));
    EXPECT_TRUE(Comparer().IsSkipped(u"/bad"));
    EXPECT_TRUE(PartsOf(Engine()).analyzer.Ignores().Contains(u"/quiet"));
    EXPECT_EQ(Pool().GetThreadCount(), 2);

    Engine().Stop();
    EXPECT_EQ(Pool().GetThreadCount(), 0);
    auto item = WorkItem::CompareFile(song, 0);
    EXPECT_FALSE(Pool().QueueRequest(item)) << "a stopped engine takes no work";
}

TEST_F(EngineTest, ACacheHeldByAnotherCopyStillStartsTheWorkers) {
    ASSERT_EQ(Comparer().LoadCache(), 0); // this engine holds "cache.dat"
    CEngine second(EngineSetup{nullptr, kNoPostTarget, 1});
    ASSERT_EQ(second.Init(), 0);
    const EngineStartResult started = second.Start();
    EXPECT_EQ(started.cache, E_FAIL);
    EXPECT_EQ(started.threads, 0);
    EXPECT_EQ(PartsOf(second).workers.GetThreadCount(), 1);
}

} // namespace
