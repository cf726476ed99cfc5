// The analysis tab's records: hand-over from other threads, rating on arrival, ordered insertion,
// removal, ignore, marks, sorting, and its part of the working state.
#include "engine/analysis/AnalysisIgnores.h"
#include "engine/state/StateFile.h"
#include "engine/state/StateJob.h"
#include "platform/AppMessages.h"
#include "platform/Text.h"
#include "tests/ui/core/ResultsTestSupport.h"
#include "tests/ui/core/UiCoreTestSupport.h"
#include "ui/core/analysis/AnalysisModel.h"
#include "ui/core/analysis/AnalysisRating.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// A record whose measures rate exactly `rating` (a sample-rate factor, all else clean).
AnalysisResult Rated(std::u16string path, float sampleRateFactor = 1.0f) {
    // Only the sample rate depends on the factor; the other measures are fixed so that, as the
    // tests below check, the rating comes out equal to the factor.
    AnalysisResult record{std::move(path), {}};
    AnalysisData& d = record.data;
    // Maps the factor linearly with rounding: 1.0 gives 22050 + 22050 = 44100, 0.5 gives 22050,
    // and 0.75 gives 22050 + 11025 = 33075, so equal factors always give equal rates.
    d.sampleRate = 22050 + static_cast<uint32_t>((sampleRateFactor - 0.5f) * 44100.0f + 0.5f);
    d.bitRate = 128000;
    d.highestFrequency = 18500;
    d.channels = 2;
    d.maxLevel = 0.9f;
    d.smallestStep = 0.00001f;
    return record;
}

class AnalysisModelTest : public ::testing::Test {
protected:
    // Every post the model makes carries target 7, which the first test checks along with the
    // message.
    AnalysisModelTest() { model.SetNotifyTarget(&poster, 7); }

    void Add(std::u16string path, float factor = 1.0f) { model.AddResult(Rated(std::move(path), factor)); }

    // The rows' file names in order, a marked one with '*'.
    std::string Layout() const {
        std::string text;
        for (int32_t i = 0; i < model.RowCount(); ++i) {
            // A row's mark is read from the row and its path from the stored record; names are
            // narrowed for readable failure output.
            text += (i > 0 ? " " : "") + Narrow(model.Record(i).path) + (model.Row(i).marked ? "*" : "");
        }
        return text;
    }

    // The model reports a broken invariant as text; an empty string means none was found.
    void ExpectSound() const { EXPECT_EQ(model.CheckInvariants(), ""); }

    RecordingPoster poster;
    CAnalysisModel model;
};

TEST_F(AnalysisModelTest, RecordsAreRatedOnArrivalAndPostedOncePerBurst) {
    Add(u"a", 1.0f);
    Add(u"b", 0.5f);
    Add(u"c", 0.75f);
    // Three adds make one post: a post goes out when the queue turns from empty to non-empty, not
    // once per record.
    EXPECT_EQ(poster.posts.size(), 1u);
    EXPECT_EQ(poster.posts[0], (std::pair<PostTarget, uint32_t>{7, WM_NEWRESULTS}));
    EXPECT_EQ(model.RowCount(), 0) << "nothing shows before the drain";
    // FlushQueue moves the queued records into rows and returns true because at least one of them
    // was new.
    EXPECT_TRUE(model.FlushQueue());
    ExpectSound();
    // Ascending by rating until a header is clicked.
    EXPECT_EQ(Layout(), "b c a");
    EXPECT_FLOAT_EQ(model.Record(0).data.rating, 0.5f);
    EXPECT_FLOAT_EQ(model.Record(2).data.rating, 1.0f);
    Add(u"d");
    EXPECT_EQ(poster.posts.size(), 2u) << "the queue turned non-empty again";
}

TEST_F(AnalysisModelTest, EqualRatingsKeepTheirOrderOfArrivalAcrossDrains) {
    Add(u"e1");
    Add(u"low", 0.5f);
    Add(u"e2");
    model.FlushQueue();
    Add(u"e3");
    Add(u"mid", 0.75f);
    model.FlushQueue();
    Add(u"e4");
    model.FlushQueue();
    EXPECT_EQ(Layout(), "low mid e1 e2 e3 e4");
    ExpectSound();
    // Descending order still keeps equal ratings in arrival order rather than reversing them.
    ASSERT_TRUE(model.Sort(kFieldRating, true));
    EXPECT_EQ(Layout(), "e1 e2 e3 e4 mid low");
    Add(u"e5");
    model.FlushQueue();
    EXPECT_EQ(Layout(), "e1 e2 e3 e4 e5 mid low") << "after the equal rows, descending too";
    ExpectSound();
}

TEST_F(AnalysisModelTest, TheSameFileTwiceKeepsItsFirstRecordAndRow) {
    Add(u"/m/song.mp3", 0.5f);
    model.FlushQueue();
    model.ToggleMarks({0});
    Add(u"/m/song.mp3", 1.0f);
    Add(u"/m/Song.mp3", 1.0f); // another file on this system
    EXPECT_TRUE(model.FlushQueue());
    EXPECT_EQ(Layout(), "/m/song.mp3* /m/Song.mp3");
    EXPECT_FLOAT_EQ(model.Find(u"/m/song.mp3")->data.rating, 0.5f);
    Add(u"/m/song.mp3");
    // A drain made up only of already known paths reports false.
    EXPECT_FALSE(model.FlushQueue()) << "nothing new";
    ExpectSound();
}

TEST_F(AnalysisModelTest, RemovingRowsKeepsTheOthersInOrder) {
    for (int i = 0; i < 10; ++i) {
        Add(kes::AsciiToUtf16(std::to_string(i)));
    }
    model.FlushQueue();
    // Duplicate indices count once, and 42 and -1 fall outside the ten rows and are skipped, so
    // exactly rows 2 and 5 go.
    model.RemoveRows({5, 2, 2, 42, -1});
    EXPECT_EQ(Layout(), "0 1 3 4 6 7 8 9");
    EXPECT_EQ(model.StoredCount(), 8u);
    EXPECT_EQ(model.Find(u"2"), nullptr);
    ExpectSound();
    // A removed file analysed again comes back.
    Add(u"2");
    model.FlushQueue();
    EXPECT_EQ(Layout(), "0 1 3 4 6 7 8 9 2");
}

TEST_F(AnalysisModelTest, IgnoringAddsThePathsAndRemovesTheRows) {
    Add(u"/m/a");
    Add(u"/m/b");
    Add(u"/m/c");
    model.FlushQueue();
    CAnalysisIgnores ignores;
    // An empty selection is refused with E_FAIL.
    EXPECT_EQ(model.IgnoreRows({}, ignores), E_FAIL);
    // Indices may come in any order; both rows go and both paths are added to the ignores.
    EXPECT_EQ(model.IgnoreRows({2, 0}, ignores), S_OK);
    EXPECT_EQ(Layout(), "/m/b");
    EXPECT_TRUE(ignores.Contains(u"/m/a"));
    EXPECT_TRUE(ignores.Contains(u"/m/c"));
    EXPECT_FALSE(ignores.Contains(u"/m/b"));
    ExpectSound();
}

TEST_F(AnalysisModelTest, MarksAndStableSorting) {
    Add(u"c", 0.75f);
    Add(u"a", 0.75f);
    Add(u"b", 0.5f);
    Add(u"ab", 1.0f);
    model.FlushQueue();
    EXPECT_EQ(Layout(), "b c a ab");
    // Row 2 is toggled on by the first call and off by the second, leaving rows 1 and 3 marked.
    model.ToggleMarks({1, 2});
    model.ToggleMarks({2, 3});
    EXPECT_EQ(Layout(), "b c* a ab*");
    EXPECT_EQ(model.MarkedRows(), (std::vector<int32_t>{1, 3}));
    ASSERT_TRUE(model.Sort(kFieldFile, false));
    EXPECT_EQ(Layout(), "a ab* b c*") << "a prefix first; marks stay with their files";
    ASSERT_TRUE(model.Sort(kFieldFile, true));
    EXPECT_EQ(Layout(), "c* b ab* a");
    // Ascending by rate puts b (22050) first; c and a share 33075 and keep the c-before-a order
    // that the descending file sort left.
    ASSERT_TRUE(model.Sort(kFieldSampleRate, false));
    EXPECT_EQ(Layout(), "b c* a ab*") << "equal rates keep the order they had";
    // An unsupported field returns false and leaves the current sort field in place.
    EXPECT_FALSE(model.Sort(kFieldSpectrum, false));
    EXPECT_EQ(model.SortField(), kFieldSampleRate);
    model.UnmarkAll();
    EXPECT_EQ(Layout(), "b c a ab");
    ExpectSound();
}

TEST_F(AnalysisModelTest, ClearDropsRowsRecordsAndTheQueue) {
    Add(u"a");
    model.FlushQueue();
    Add(u"b");
    model.Clear();
    EXPECT_EQ(model.RowCount(), 0);
    EXPECT_EQ(model.StoredCount(), 0u);
    EXPECT_FALSE(model.FlushQueue());
    Add(u"a");
    model.FlushQueue();
    EXPECT_EQ(Layout(), "a");
}

// The state file goes to the data folder of a portable store.
class AnalysisStateTest : public AnalysisModelTest {
protected:
    SettingsAndEnglish m_settings;
};

TEST_F(AnalysisStateTest, StoredAndQueuedRecordsSurviveARestart) {
    AnalysisResult shown = Rated(u"/m/shown.flac", 0.5f);
    shown.data.clipping = 12.0f;
    shown.data.peakPicture[3] = 200;
    // Clipping and one peak picture byte are set so the round trip shows they are stored along
    // with the rated measures.
    model.AddResult(shown);
    model.FlushQueue();
    Add(u"/m/queued.mp3");
    {
        CStateFile file;
        // Only the analysis model is given to the saver; the other three participants are null.
        CStateSaver saver(file, StateParticipants{nullptr, nullptr, nullptr, &model}, nullptr);
        ASSERT_EQ(saver.Run(), 0);
    }
    CAnalysisModel restored;
    {
        CStateFile file;
        CStateLoader loader(file, StateParticipants{nullptr, nullptr, nullptr, &restored}, nullptr);
        ASSERT_EQ(loader.Run(), 0);
    }
    // This drain comes before the checks, so both the stored and the queued record are expected as
    // rows.
    restored.FlushQueue();
    EXPECT_EQ(restored.CheckInvariants(), "");
    ASSERT_EQ(restored.RowCount(), 2);
    const AnalysisResult* back = restored.Find(u"/m/shown.flac");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->data.clipping, 12.0f);
    EXPECT_EQ(back->data.peakPicture[3], 200);
    EXPECT_FLOAT_EQ(back->data.rating, CalcQualityRating(shown.data)) << "rated again on arrival";
    EXPECT_NE(restored.Find(u"/m/queued.mp3"), nullptr);
}

TEST_F(AnalysisStateTest, DrainsDuringTheSaveLoseNothing) {
    // Twenty thousand stored records make the save long enough for drains to overlap it; the i % 7
    // term spreads ratings over seven values from 0.5 to 0.5 + 6/14, about 0.93.
    for (int i = 0; i < 20000; ++i) {
        Add(u"/early/" + kes::AsciiToUtf16(std::to_string(i)), 0.5f + static_cast<float>(i % 7) / 14.0f);
    }
    model.FlushQueue();
    CStateFile file;
    CStateSaver saver(file, StateParticipants{nullptr, nullptr, nullptr, &model}, nullptr);
    std::atomic<bool> done{false};
    std::thread save([&] {
        saver.Run();
        done = true;
    });
    // Drains while the saver runs change nothing it walks; the records they meet wait in the queue.
    int queued = 0;
    // Each pass queues a new late record and drains it while the saver may still be running.
    while (!done) {
        Add(u"/late/" + kes::AsciiToUtf16(std::to_string(queued++)));
        model.FlushQueue();
    }
    save.join();
    // One more record after the join makes this drain move any late records still held in the
    // queue.
    Add(u"/last");
    model.FlushQueue();
    // Every early record, every late one and the last must be rows, so the drains during the save
    // lost nothing.
    EXPECT_EQ(model.RowCount(), 20000 + queued + 1);
    ExpectSound();
}

} // namespace
