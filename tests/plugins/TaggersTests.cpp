/*
 * Tests CTaggers against the "tagger" test plug-in, which registers two taggers reading side-car
 * files: A with ".tags" and B with ".tags2", as the expected journals show. Each test installs and
 * loads the plug-in, writes a media file and its side-cars, then drives Open, GetField,
 * SetField(s) and Close. It checks results, side-car contents, and the call journal that the
 * plug-in exports and that Journal reads through dlsym.
 */
#include "plugins/Taggers.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/plugins/TestPluginIds.h"

#include <cerrno>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// The failure result that CTaggers returns in these tests.
constexpr HResult kFail = static_cast<HResult>(0x80004005u);

class TaggersTest : public PluginHostTest {
protected:
    // The tests call this once before the steps under test and expect the next call to list only
    // what followed, so each read starts the journal afresh.
    std::string Journal() {
        const auto journal = reinterpret_cast<KesTestTaggerJournalFn>(
            ::dlsym(LoadedHandle("kes_test_tagger.so"), "KesTestTaggerJournal"));
        if (journal == nullptr) {
            ADD_FAILURE() << "no journal";
            return {};
        }
        char buffer[1024];
        // Assumes the plug-in writes NUL-terminated text that fits in the buffer.
        journal(buffer, sizeof buffer);
        return buffer;
    }
};

// Only a decoder is installed, so there is no tagger, and every call fails instead of reaching a
// plug-in.
TEST_F(TaggersTest, WithoutTaggersNothingOpens) {
    Install("wav");
    Load();
    CTaggers taggers;
    const std::string path = WriteFile("song.wav", "x");
    EXPECT_EQ(taggers.Open(Wide(path).c_str()), kFail);
    char16_t buffer[kTagFieldCapacity];
    EXPECT_EQ(taggers.GetField(kTagTitle, buffer), kFail);
    EXPECT_EQ(taggers.SetField(kTagTitle, u"x", 1), kFail);
}

TEST_F(TaggersTest, ClosesTheOldFileBeforeOpeningTheNext) {
    Install("tagger");
    Load();
    const std::string first = WriteFile("first.mp3", "");
    // first has only ".tags" and second only ".tags2", so first opens through A and second through
    // B.
    WriteFile("first.mp3.tags", "1=One\n");
    const std::string second = WriteFile("second.mp3", "");
    WriteFile("second.mp3.tags2", "1=Two\n");
    CTaggers taggers;
    // The log is read after CTaggers is constructed, which shows that construction initialises
    // both taggers.
    EXPECT_NE(ReadLog().find("Tagger \"Side-car tags\" init complete\r\n"), std::string::npos);
    EXPECT_NE(ReadLog().find("Tagger \"Alternate side-car tags\" init complete\r\n"), std::string::npos);
    Journal();

    char16_t buffer[kTagFieldCapacity];
    ASSERT_EQ(taggers.Open(Wide(first).c_str()), 0);
    ASSERT_EQ(taggers.GetField(kTagTitle, buffer), 0);
    EXPECT_EQ(std::u16string(buffer), u"One");
    ASSERT_EQ(taggers.Open(Wide(second).c_str()), 0);
    ASSERT_EQ(taggers.GetField(kTagTitle, buffer), 0);
    EXPECT_EQ(std::u16string(buffer), u"Two");
    EXPECT_EQ(taggers.Open(Wide(m_dir + "/none.mp3").c_str()), kFail);
    EXPECT_EQ(taggers.GetField(kTagTitle, buffer), kFail) << "a failed Open leaves nothing current";
    // Open closes the current tagger before trying a new file, and tries taggers in order: A, then
    // B.
    EXPECT_EQ(Journal(), "A:open first.mp3;"
                         "A:close;A:open-fail second.mp3;B:open second.mp3;"
                         "B:close;A:open-fail none.mp3;B:open-fail none.mp3;");
}

TEST_F(TaggersTest, FirstRegisteredTaggerWinsAndWritesGoThroughIt) {
    Install("tagger");
    Load();
    const std::string path = WriteFile("both.flac", "");
    WriteFile("both.flac.tags", "2=Artist A\n");
    WriteFile("both.flac.tags2", "2=Artist B\n");
    CTaggers taggers;
    ASSERT_EQ(taggers.Open(Wide(path).c_str()), 0);
    char16_t buffer[kTagFieldCapacity];
    ASSERT_EQ(taggers.GetField(kTagArtist, buffer), 0);
    EXPECT_EQ(std::u16string(buffer), u"Artist A");
    // The length counts UTF-16 units, so only "Record" (6) is written, as the reopened read shows.
    ASSERT_EQ(taggers.SetField(kTagAlbum, u"Record xyz", 6), 0);
    taggers.Close();
    EXPECT_EQ(taggers.GetField(kTagAlbum, buffer), kFail);
    ASSERT_EQ(taggers.Open(Wide(path).c_str()), 0);
    ASSERT_EQ(taggers.GetField(kTagAlbum, buffer), 0);
    EXPECT_EQ(std::u16string(buffer), u"Record");
}

// Returns the whole file as bytes, or an empty string if it cannot be opened.
std::string Sidecar(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Several fields are one change. A tagger that has SetFields is asked once; one without it (a plug-in built
// before the slot) is written a field at a time, and the fields already written are put back when a later
// one is refused.
TEST_F(TaggersTest, SeveralFieldsAreWrittenAllOrNone) {
    Install("tagger");
    Load();
    // The third field has 6 units, "B-side". In the side-car, title is key 1, artist key 2 and
    // track key 5.
    const TagFieldText fields[] = {
        {kTagArtist, 4, u"Band"}, {kTagTitle, 4, u"Song"}, {kTagTrack, 6, u"B-side"}};
    struct Case {
        const char* what;
        const char* suffix;
        std::string sidecar;
        HResult result;
        // The index of the refused field, or 3, the field count, when the whole change counts as
        // the file's failure.
        uint32_t refused;
        std::string after; // empty: the side-car as it was
        std::string journal;
    };
    // In the last case, a title this long is not restored: the artist goes back, the title stays
    // "Song", and the result is E_TAGS_WRITTEN_IN_PART.
    const std::string longTitle(1100, 't');
    const Case cases[] = {
        {"whole", ".tags", "1=Old\n", S_OK, 3, "1=Song\n2=Band\n5=B-side\n",
         "A:open x.m4a;A:set-fields 3;A:close;"},
        {"track refused", ".tags", "1=Old\nrefuse=5\n", kFail, 2, "", "A:open x.m4a;A:set-fields 3;A:close;"},
        {"old plug-in, whole", ".tags2", "1=Old\n", S_OK, 3, "1=Song\n2=Band\n5=B-side\n",
         "A:open-fail x.m4a;B:open x.m4a;B:close;"},
        {"old plug-in, track refused and the others put back", ".tags2", "1=Old\nrefuse=5\n", kFail, 2,
         "1=Old\n2=\nrefuse=5\n", "A:open-fail x.m4a;B:open x.m4a;B:close;"},
        // Its refusal of the first field may be the file's: told as the file's.
        {"old plug-in, first field refused", ".tags2", "1=Old\nrefuse=2\n", kFail, 3, "",
         "A:open-fail x.m4a;B:open x.m4a;B:close;"},
        // A failure the system reports is the file's, whichever field met it.
        {"old plug-in, the disk full at the track", ".tags2", "1=Old\nfull=5\n", KesSystemError(ENOSPC), 3,
         "1=Old\n2=\nfull=5\n", "A:open-fail x.m4a;B:open x.m4a;B:close;"},
        {"old plug-in, a title too long to put back", ".tags2", "1=" + longTitle + "\nrefuse=5\n",
         E_TAGS_WRITTEN_IN_PART, 2, "1=Song\n2=\nrefuse=5\n", "A:open-fail x.m4a;B:open x.m4a;B:close;"},
    };
    // Each case removes both side-cars and writes only the one named by suffix, which picks A
    // (asked once through SetFields) or B (written field by field).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = WriteFile("x.m4a", "");
        std::filesystem::remove(path + ".tags");
        std::filesystem::remove(path + ".tags2");
        const std::string sidecar = WriteFile(std::string("x.m4a") + c.suffix, c.sidecar);
        Journal();
        CTaggers taggers;
        ASSERT_EQ(taggers.Open(Wide(path).c_str()), 0);
        // The value 99 shows that SetFields always sets refused.
        uint32_t refused = 99;
        EXPECT_EQ(taggers.SetFields(fields, 3, refused), c.result);
        EXPECT_EQ(refused, c.refused);
        taggers.Close();
        // An empty `after` means the side-car must be byte-for-byte what the case wrote.
        EXPECT_EQ(Sidecar(sidecar), c.after.empty() ? c.sidecar : c.after);
        EXPECT_EQ(Journal(), c.journal);
    }
    // Nothing open: refused as a whole.
    CTaggers taggers;
    uint32_t refused = 0;
    EXPECT_EQ(taggers.SetFields(fields, 3, refused), kFail);
    // With no tagger open, refused is the field count, not an index.
    EXPECT_EQ(refused, 3u);
}

} // namespace
