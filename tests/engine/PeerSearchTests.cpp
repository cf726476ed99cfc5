#include "engine/compare/PeerSearch.h"
#include "platform/Files.h"
#include "tests/engine/AllocationProbe.h"
#include "tests/engine/ComparerTestSupport.h"

#include <cmath>
#include <fcntl.h>
#include <string>

namespace {

class PeerSearchTest : public ComparerTest {
protected:
    std::vector<uint8_t> MiddleOf(const kes::PreciseBands& bands) {
        std::vector<uint8_t> bytes;
        CComparer::BuildSearchFingerprint(bands, bytes);
        return bytes;
    }
};

TEST(PeerSearchThresholdTest, StrictlyAboveNinetyHundredthsWithSomeText) {
    const float next = std::nextafter(0.9f, 1.0f);
    const struct {
        float best;
        std::u16string title, artist, album;
        bool texts;
    } cases[] = {
        {0.9f, u"t", u"a", u"l", false},
        {next, u"t", u"a", u"l", true},
        {next, u"", u"", u"l", true},
        {1.0f, u"", u"", u"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kes::IsAnswerWorthTexts(c.best, c.title, c.artist, c.album), c.texts) << c.best;
    }
}

TEST_F(PeerSearchTest, FingerprintsOfTheWrongSizeAreRefused) {
    for (size_t size : {3599u, 3601u, 0u}) {
        EXPECT_EQ(Comparer().NetFind(Context(), 1, 2, std::vector<uint8_t>(size)), E_INVALIDARG);
    }
    EXPECT_TRUE(m_net.answers.empty());
    EXPECT_NE(ReadLog().find("CComparer::NetFind:1327 failed [-2147024809]"), std::string::npos);
}

TEST_F(PeerSearchTest, EmptyTableGivesABlankAnswer) {
    ASSERT_EQ(Comparer().NetFind(Context(), 5, 9, MiddleOf(MakeBands(1, 400))), 0);
    ASSERT_EQ(m_net.answers.size(), 1u);
    EXPECT_TRUE(m_net.answers[0].blank);
    EXPECT_EQ(m_net.answers[0].userId, 5);
    EXPECT_EQ(m_net.answers[0].requestId, 9);
}

// The asking side prepares a real file and sends the middle of its bands; the answering side finds it.
TEST_F(PeerSearchTest, SearchFindsTheSameRecording) {
    ASSERT_EQ(Comparer().LoadCache(), 0);
    const auto song = Syn("song.syn", {"title=Song", "artist=Band", "album=Live", "rate=22050", "channels=1",
                                       "ms=45000", "signal=noise", "seed=3"});
    const auto other =
        Syn("other.syn", {"title=Other", "rate=22050", "channels=1", "ms=45000", "signal=noise", "seed=4"});
    ASSERT_EQ(Comparer().NetInfo(Context(), other), 0);
    ASSERT_EQ(Comparer().NetInfo(Context(), song), 0);
    ASSERT_EQ(m_net.finds.size(), 2u);
    EXPECT_EQ(m_net.finds[1].first, song);
    ASSERT_EQ(m_net.finds[1].second.size(), 3600u);
    // The precise fingerprint was gathered with the tag information that tells a later scan whether the
    // file changed, and nothing was stamped.
    Comparer().VisitRecord(song, [](const FileRecord& r) {
        EXPECT_EQ(r.cached, 4u | kCachedTagInfo);
        EXPECT_EQ(r.sequence.load(), 0);
    });
    // A later compare scan by tags has nothing left to read.
    ASSERT_EQ(Comparer().PrepareFile(Context(), song, 0, kMethodTags, false), 0);

    ASSERT_EQ(Comparer().NetFind(Context(), 1, 2, m_net.finds[1].second), 0);
    ASSERT_EQ(m_net.answers.size(), 1u);
    EXPECT_FALSE(m_net.answers[0].blank);
    EXPECT_EQ(m_net.answers[0].title, u"Song");
    EXPECT_EQ(m_net.answers[0].artist, u"Band");
    EXPECT_EQ(m_net.answers[0].album, u"Live");
}

TEST_F(PeerSearchTest, MatchWithoutTextsOrShortFingerprintsGiveNothing) {
    ASSERT_EQ(Comparer().LoadCache(), 0);
    const auto untagged = Syn("untagged.syn", {"rate=22050", "channels=1", "ms=45000", "signal=noise"});
    ASSERT_EQ(Comparer().NetInfo(Context(), untagged), 0);
    ASSERT_EQ(Comparer().PrepareFile(Context(), untagged, 0, kMethodTags, false), 0);
    ASSERT_EQ(Comparer().NetFind(Context(), 1, 2, m_net.finds[0].second), 0);
    ASSERT_EQ(m_net.answers.size(), 1u);
    EXPECT_TRUE(m_net.answers[0].blank);

    // A file too short for a fingerprint sends no search, and the asker hears why; so does one that
    // cannot be read at all.
    const auto shortFile = Syn("short.syn", {"rate=22050", "channels=1", "ms=20000"});
    EXPECT_EQ(Comparer().NetInfo(Context(), shortFile), E_FAIL);
    const auto blip = Syn("blip.syn", {"rate=22050", "channels=1", "ms=300"});
    EXPECT_EQ(Comparer().NetInfo(Context(), blip), E_FAIL);
    const std::u16string missing = shortFile + u".gone";
    EXPECT_TRUE(Failed(Comparer().NetInfo(Context(), missing)));
    EXPECT_EQ(m_net.finds.size(), 1u);
    EXPECT_EQ(m_net.notMade, (std::vector<std::pair<std::u16string, bool>>{
                                 {shortFile, true}, {blip, true}, {missing, false}}));
}

// A looked-up file joins the table without tags; scoring as well as a tagged copy of the same song (and
// coming first), it must not turn the answer blank.
TEST_F(PeerSearchTest, AnUntaggedCopyDoesNotHideATaggedOne) {
    ASSERT_EQ(Comparer().LoadCache(), 0);
    const std::vector<std::string> audio = {"rate=22050", "channels=1", "ms=45000", "signal=noise", "seed=8"};
    const auto untagged = Syn("a-untagged.syn", audio);
    std::vector<std::string> tagged = audio;
    tagged.insert(tagged.end(), {"title=Song", "artist=Band", "album=Live"});
    const auto copy = Syn("b-tagged.syn", tagged);
    ASSERT_EQ(Comparer().NetInfo(Context(), untagged), 0);
    ASSERT_EQ(Comparer().PrepareFile(Context(), copy, 0, kMethodTags | kMethodPrecise, false), 0);
    ASSERT_EQ(Comparer().NetFind(Context(), 1, 2, m_net.finds[0].second), 0);
    ASSERT_EQ(m_net.answers.size(), 1u);
    EXPECT_FALSE(m_net.answers[0].blank);
    EXPECT_EQ(m_net.answers[0].title, u"Song");
}

// Records that the current scan does not keep prepared are prepared in the worker's scratch: a search
// allocates the same whatever the number of records.
TEST_F(PeerSearchTest, ASearchAllocatesNothingPerRecord) {
    const std::vector<uint8_t> query = MiddleOf(MakeBands(99, 400));
    const auto allocationsOfASearch = [&](int records) -> int64_t {
        FreshEngine();
        std::string bytes = std::string("Kestrovane 1.4.0") + std::string(16, '\0');
        for (int i = 0; i < records; ++i) {
            FileRecord record(u"/r" + std::u16string(1, static_cast<char16_t>(u'a' + i)), 1);
            record.bands = MakeBands(static_cast<unsigned>(i + 1), 400);
            // Only tagged records can be answered from, so only they are scored.
            record.title = u"Song";
            std::vector<uint8_t> out;
            EXPECT_EQ(CComparer::BuildCacheRecord(record, 1 | 4, out), 0);
            bytes.append(out.begin(), out.end());
        }
        kes::UniqueFd fd(
            ::open(DataFile("cache.dat").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        EXPECT_EQ(kes::WriteAll(fd.Get(), bytes.data(), bytes.size()), 0);
        EXPECT_EQ(Comparer().LoadCache(), 0);
        EXPECT_EQ(Comparer().GetRecordCount(), static_cast<size_t>(records));
        // The first search grows the scratch to this length.
        EXPECT_EQ(Comparer().NetFind(Context(), 1, 2, query), 0);
        AllocationProbe probe;
        EXPECT_EQ(Comparer().NetFind(Context(), 1, 2, query), 0);
        return probe.Count();
    };
    EXPECT_EQ(allocationsOfASearch(1), allocationsOfASearch(5));
}

} // namespace
