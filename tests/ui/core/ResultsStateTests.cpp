// The results' part of the working state: saved through the real saver, read back through the loader,
// and a drain that comes while the saver walks the pairs waits for it.
#include "engine/state/StateFile.h"
#include "engine/state/StateJob.h"
#include "platform/AppMessages.h"
#include "platform/Text.h"
#include "tests/ui/core/ResultsTestSupport.h"
#include "tests/ui/core/UiCoreTestSupport.h"

#include <atomic>
#include <thread>

namespace {

// The state file goes to the data folder of a portable store.
class ResultsStateTest : public ModelFixture {
protected:
    // Saves the model through the real saver and loads the file into `restored`, drained.
    void SaveAndRestore(CResultsModel& restored) {
        {
            CStateFile file;
            CStateSaver saver(file, StateParticipants{nullptr, nullptr, &model, nullptr}, nullptr);
            ASSERT_EQ(saver.Run(), 0);
        }
        {
            CStateFile file;
            CStateLoader loader(file, StateParticipants{nullptr, nullptr, &restored, nullptr}, nullptr);
            ASSERT_EQ(loader.Run(), 0);
        }
        restored.FlushQueue();
    }

    SettingsAndEnglish m_settings;
};

// The paths lie in a folder that is not there (a drive not plugged in): they are kept whatever the disk.
TEST_F(ResultsStateTest, ShownAndQueuedPairsSurviveARestart) {
    Batch({{u"/unplugged/a", u"/unplugged/b", 0.25f, 0.5f, -1.0f, 1, 2},
           {u"/unplugged/a", u"/unplugged/c"},
           {u"/unplugged/d", u"/unplugged/e"}});
    Queue(u"/unplugged/f", u"/unplugged/g", 0.7f, 3, 4);
    FakeDetails otherDetails;
    CResultsModel restored(otherDetails);
    SaveAndRestore(restored);
    EXPECT_EQ(restored.CheckInvariants(), "");
    EXPECT_EQ(Layout(restored), "[/unplugged/a] /unplugged/b /unplugged/c | [/unplugged/d] /unplugged/e | "
                                "[/unplugged/f] /unplugged/g");
    const ResultPair* pair = restored.FindPair(u"/unplugged/a", u"/unplugged/b");
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->group1, 1);
    EXPECT_EQ(pair->group2, 2);
    EXPECT_EQ(pair->tags, 0.25f);
    EXPECT_EQ(pair->precise, -1.0f);
    // What the pair's scan compared and saw comes back with it.
    EXPECT_EQ(pair->scan, ScanOf(disk, u"/unplugged/a", u"/unplugged/b"));
    EXPECT_EQ(restored.FindGroup(u"/unplugged/f")->folderGroup, 3);
}

// A pair the running scan reports after the user removed one of its files is not saved either, also while
// it waits in the queue.
TEST_F(ResultsStateTest, PairsOfRemovedFilesAreNotSaved) {
    Batch({{u"/m/keep", u"/m/disc/a"}});
    model.RemoveFiles(Paths({u"/m/disc"}), -1);
    Queue(u"/m/keep", u"/m/disc/b");
    Queue(u"/m/keep", u"/m/discs/c");
    FakeDetails otherDetails;
    CResultsModel restored(otherDetails);
    SaveAndRestore(restored);
    EXPECT_EQ(Layout(restored), "[/m/keep] /m/discs/c");
}

TEST_F(ResultsStateTest, DrainsDuringTheSaveLoseNothing) {
    for (int i = 0; i < 20000; ++i) {
        const std::u16string key = u"/k" + kes::AsciiToUtf16(std::to_string(i % 50));
        Queue(key, u"/p" + kes::AsciiToUtf16(std::to_string(i)));
    }
    model.FlushQueue();
    const size_t shown = model.PairCount();
    CStateFile file;
    CStateSaver saver(file, StateParticipants{nullptr, nullptr, &model, nullptr}, nullptr);
    std::atomic<bool> done{false};
    std::thread save([&] {
        saver.Run();
        done = true;
    });
    // Drains while the saver runs change nothing it walks; the pairs they meet wait in the queue.
    int queued = 0;
    while (!done) {
        Queue(u"/late", u"/x" + kes::AsciiToUtf16(std::to_string(queued++)));
        model.FlushQueue();
    }
    save.join();
    poster.posts.clear();
    Queue(u"/last", u"/one");
    model.FlushQueue();
    EXPECT_EQ(model.PairCount(), shown + static_cast<size_t>(queued) + 1);
    ExpectSound();
}

} // namespace
