// The engine as the main frame and kes-scan build it: what Start loads and starts, and what Stop ends.
#include "platform/Files.h"
#include "platform/Text.h"
#include "tests/engine/ComparerTestSupport.h"
#include "tests/engine/HeldPairs.h"

#include <filesystem>
#include <fstream>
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

// What a run's load kept in doubt reaches the saves of the same run: after a start with another folder of
// the same names at the scanned one's path, the save carries the scanned folder's proof, and the next start
// keeps the rows too.
TEST_F(EngineTest, TheSavesOfARunKnowWhatItsLoadKeptInDoubt) {
    const std::string music = DataFile("music");
    std::filesystem::create_directory(music);
    const std::u16string a = kes::Utf8ToUtf16(music + "/a.mp3");
    const std::u16string b = kes::Utf8ToUtf16(music + "/b.mp3");
    std::ofstream(music + "/a.mp3") << "a";
    std::ofstream(music + "/b.mp3") << "b";
    const std::vector<PairRecord> pairs = {{a, 1, b, 1, 1, 1, 1}};
    const auto save = [&](const std::vector<PairRecord>& shown) {
        HeldPairs view;
        view.pairs = shown;
        std::unique_ptr<IStateJob> job = Engine().StartSave(&view, nullptr, nullptr, false);
        ASSERT_NE(job, nullptr);
        job->Wait();
    };
    const auto load = [&] {
        HeldPairs view;
        std::unique_ptr<IStateJob> job = Engine().StartLoad(&view, nullptr, nullptr);
        EXPECT_NE(job, nullptr);
        if (job != nullptr) {
            job->Wait();
        }
        return view.pairs;
    };
    save(pairs);
    std::filesystem::rename(music, music + ".away");
    std::filesystem::create_directory(music);
    std::ofstream(music + "/a.mp3") << "a";
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        FreshEngine();
        EXPECT_EQ(load(), pairs);
        save(pairs);
    }
}

} // namespace
