#include "plugins/Taggers.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/plugins/TestPluginIds.h"

#include <dlfcn.h>

namespace {

constexpr HResult kFail = static_cast<HResult>(0x80004005u);

class TaggersTest : public PluginHostTest {
protected:
    std::string Journal() {
        const auto journal = reinterpret_cast<KesTestTaggerJournalFn>(
            ::dlsym(LoadedHandle("kes_test_tagger.so"), "KesTestTaggerJournal"));
        if (journal == nullptr) {
            ADD_FAILURE() << "no journal";
            return {};
        }
        char buffer[1024];
        journal(buffer, sizeof buffer);
        return buffer;
    }
};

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
    WriteFile("first.mp3.tags", "1=One\n");
    const std::string second = WriteFile("second.mp3", "");
    WriteFile("second.mp3.tags2", "1=Two\n");
    CTaggers taggers;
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
    ASSERT_EQ(taggers.SetField(kTagAlbum, u"Record xyz", 6), 0);
    taggers.Close();
    EXPECT_EQ(taggers.GetField(kTagAlbum, buffer), kFail);
    ASSERT_EQ(taggers.Open(Wide(path).c_str()), 0);
    ASSERT_EQ(taggers.GetField(kTagAlbum, buffer), 0);
    EXPECT_EQ(std::u16string(buffer), u"Record");
}

} // namespace
