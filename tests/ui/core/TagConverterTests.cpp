// File names to tags and tags to file names: the splitting and building rules, and renames that never
// replace a file.
#include "platform/Text.h"
#include "tests/app/TestFolder.h"
#include "tests/ui/core/FakeTagAccess.h"
#include "ui/core/tags/TagConverter.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using Fields = std::vector<FieldText>;

std::string Narrow(std::u16string_view text) {
    return kes::Utf16ToUtf8(text);
}

TEST(TagConverterTest, SplitsNamesAlongPatterns) {
    const struct {
        const char16_t* pattern;
        const char16_t* name;
        Fields fields;
    } cases[] = {
        {u"<track>. <artist> - <title>", u"01. Band - Song", {{5, u"01"}, {2, u"Band"}, {1, u"Song"}}},
        {u"<artist> - <title>", u"A - B - C", {{2, u"A"}, {1, u"B - C"}}},
        // Two placeholders in a row: the first takes one word.
        {u"<artist><title>", u"Hello World", {{2, u"Hello"}, {1, u"World"}}},
        // A field whose piece is empty or blank is left out: a name that does not fit erases nothing.
        {u"<artist><title>", u"Hello", {}},
        {u"<track>. <artist> - <title>", u"tone", {}},
        {u"<track>. <artist> - <title>", u"01. Band - ", {{5, u"01"}, {2, u"Band"}}},
        {u"<track>.<title>", u"07. \t", {{5, u"07"}}},
        // A leading literal skips the name up to it; blanks are kept.
        {u"x<title>", u"abc x Song", {{1, u" Song"}}},
        // The extension is not part of the name.
        {u"<title>.mp3", u"Song", {}},
        {u"<TITLE> - <Artist>", u"Song - Band", {{1, u"Song"}, {2, u"Band"}}},
        // Unknown names in angle brackets are ordinary text.
        {u"<name> <title>", u"<name> Song", {{1, u"Song"}}},
        {u"<artist> - <title>", u"NoDash", {}},
        {u"no placeholder", u"no placeholder", {}},
        {u"<title> (live)", u"Song (live) x", {{1, u"Song"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitFileName(c.pattern, c.name), c.fields)
            << Narrow(c.pattern) << " on " << Narrow(c.name);
    }
}

TEST(TagConverterTest, BuildsNamesWithoutForbiddenCharacters) {
    const std::map<TagFieldId, std::u16string> tags = {
        {1, u"Back: In Black?"}, {2, u"AC/DC"}, {5, u"07"}, {3, u"a\\b|c*\"d\"<e>\x01"}};
    const auto field = [&tags](TagFieldId id) {
        const auto found = tags.find(id);
        return found == tags.end() ? std::u16string() : found->second;
    };
    const struct {
        const char16_t* pattern;
        const char16_t* name;
        int placeholders;
    } cases[] = {
        {u"<artist> - <title>", u"ACDC - Back In Black", 2},
        {u"<Track>. <ALBUM>", u"07. abcde", 2},
        {u"<genre>", u"", 1},
        {u"folder\\<title>", u"folderBack In Black", 1},
        {u"<name>", u"name", 0},
        {u"plain", u"plain", 0},
        {u"<<title>>", u"Back In Black", 1},
    };
    for (const auto& c : cases) {
        int placeholders = -1;
        EXPECT_EQ(BuildFileName(c.pattern, field, placeholders), c.name) << Narrow(c.pattern);
        EXPECT_EQ(placeholders, c.placeholders) << Narrow(c.pattern);
    }
}

class TagConverterFilesTest : public ::testing::Test {
protected:
    std::u16string MakeFile(const std::string& name, const std::string& content = "audio") {
        const std::string path = m_folder.Path() + "/" + name;
        std::ofstream(path) << content;
        const std::u16string wide = kes::Utf8ToUtf16(path);
        m_tags.files[wide];
        return wide;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(m_folder.Path() + "/" + name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& name) const {
        return std::filesystem::exists(m_folder.Path() + "/" + name);
    }

    TempFolder m_folder;
    FakeTagAccess m_tags;
};

TEST(TagConverterTest, BuiltNamesNeverHideTheFile) {
    const struct {
        const char16_t* built;
        const char16_t* usable; // empty: refused
    } cases[] = {
        {u"Song", u"Song"},
        // The default pattern on a file without a track tag.
        {u". Artist - Song", u"Artist - Song"},
        {u" .. Song.", u"Song."},
        {u".  - ", u""},
        {u"..", u""},
        {u" - ()", u""},
        {u"", u""},
        {u"- 1", u"- 1"},
        {u"\u00C9t\u00E9", u"\u00C9t\u00E9"},
        {u"\u65E5\u672C", u"\u65E5\u672C"},
        {u"\u00BF\u00A1 \u2013 \u3001", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UsableFileName(c.built), c.usable) << Narrow(c.built);
    }
}

TEST_F(TagConverterFilesTest, RenamesAfterTagsKeepingFolderAndExtension) {
    const std::u16string path = MakeFile("x.mp3");
    m_tags.files[path] = {{1, u"Back: In Black?"}, {2, u"AC/DC"}};
    std::u16string renamed;
    ASSERT_EQ(RenameFromTags(m_tags, path, u"<artist> - <title>", renamed), S_OK);
    EXPECT_EQ(Narrow(renamed), m_folder.Path() + "/ACDC - Back In Black.mp3");
    EXPECT_FALSE(Exists("x.mp3"));
    EXPECT_EQ(Read("ACDC - Back In Black.mp3"), "audio");
}

TEST_F(TagConverterFilesTest, RefusedRenamesLeaveTheFileAsItWas) {
    MakeFile("Taken - Name.mp3", "other");
    const struct {
        const char* what;
        const char16_t* pattern;
        std::map<TagFieldId, std::u16string> tags;
    } cases[] = {
        {"name already taken", u"<artist> - <title>", {{1, u"Name"}, {2, u"Taken"}}},
        {"no placeholder", u"fixed name", {{1, u"Song"}}},
        {"empty pattern", u"", {{1, u"Song"}}},
        // Only the extension would be left: a hidden ".mp3".
        {"empty fields", u"<title>", {}},
        {"only dropped characters", u"<title>", {{1, u"???"}}},
        {"dot", u"<title>", {{1, u".."}}},
        {"no tags under the default pattern", kDefaultConvertPattern.data(), {}},
    };
    for (const auto& c : cases) {
        const std::u16string path = MakeFile("keep.mp3");
        m_tags.files[path] = c.tags;
        std::u16string renamed = u"unchanged";
        EXPECT_EQ(RenameFromTags(m_tags, path, c.pattern, renamed), E_FAIL) << c.what;
        EXPECT_EQ(renamed, u"unchanged") << c.what;
        EXPECT_EQ(Read("keep.mp3"), "audio") << c.what;
    }
    EXPECT_EQ(Read("Taken - Name.mp3"), "other");
    EXPECT_FALSE(Exists(".mp3"));
    EXPECT_FALSE(Exists(".  - .mp3"));
}

TEST_F(TagConverterFilesTest, ConvertingManyTellsWhichFilesWereLeftAlone) {
    const std::u16string fits = MakeFile("01. Band - Song.mp3");
    const std::u16string tone = MakeFile("tone.flac");
    m_tags.files[tone] = {{1, u"Pure Tone"}};
    const std::u16string none = MakeFile("none.mp3");
    ConvertReport report =
        ConvertFiles(m_tags, true, kDefaultConvertPattern, {fits, tone, u"/nowhere/x.mp3"});
    EXPECT_EQ(report.converted, 1);
    EXPECT_EQ(report.noFit, std::vector<std::u16string>{tone});
    EXPECT_EQ(m_tags.files[tone], (std::map<TagFieldId, std::u16string>{{1, u"Pure Tone"}}));
    EXPECT_EQ(Narrow(ConvertMessage(report)), "CONVERT_NO_FIT\ntone.flac")
        << "names only, under the translated heading";

    // Back to names: a file without a track gets no leading dot; one without tags keeps its name.
    m_tags.files[fits] = {{2, u"Band"}, {1, u"Song"}};
    report = ConvertFiles(m_tags, false, kDefaultConvertPattern, {fits, none});
    EXPECT_EQ(report.converted, 1);
    EXPECT_TRUE(Exists("Band - Song.mp3"));
    EXPECT_EQ(report.noName, std::vector<std::u16string>{none});
    EXPECT_TRUE(Exists("none.mp3"));
    EXPECT_EQ(Narrow(ConvertMessage(report)), "CONVERT_NO_NAME\nnone.mp3");

    // A long list is cut with a count of the rest.
    report = {};
    for (int i = 0; i < 17; ++i) {
        report.noFit.push_back(u"/m/f" + kes::AsciiToUtf16(std::to_string(i)) + u".mp3");
    }
    const std::string text = Narrow(ConvertMessage(report));
    EXPECT_NE(text.find("f14.mp3\nCONVERT_MORE 2"), std::string::npos) << text;
    EXPECT_EQ(Narrow(ConvertMessage({})), "");
}

TEST_F(TagConverterFilesTest, FileThatNoTaggerOpens) {
    std::u16string renamed;
    EXPECT_EQ(RenameFromTags(m_tags, u"/nowhere/a.mp3", u"<title>", renamed), E_FAIL);
    EXPECT_EQ(TagsFromFileName(m_tags, u"<title>", u"/nowhere/a.mp3"), E_FAIL);
    EXPECT_TRUE(m_tags.writes.empty());
}

TEST_F(TagConverterFilesTest, TagsFromFileNameWritesEachPiece) {
    const std::u16string path = MakeFile("01. Band - Song.mp3");
    ASSERT_EQ(TagsFromFileName(m_tags, kDefaultConvertPattern, path), S_OK);
    const std::vector<FakeTagAccess::Write> expected = {
        {path, 5, u"01"}, {path, 2, u"Band"}, {path, 1, u"Song"}};
    EXPECT_EQ(m_tags.writes, expected);

    // Nothing found: nothing written, and the file counts as failed.
    const std::u16string song = MakeFile("Song.mp3");
    m_tags.writes.clear();
    EXPECT_EQ(TagsFromFileName(m_tags, u"<title>.mp3", song), E_FAIL);
    EXPECT_EQ(TagsFromFileName(m_tags, u"", song), E_FAIL);
    EXPECT_TRUE(m_tags.writes.empty());

    // Every write refused: failure.
    m_tags.readOnly.insert(path);
    EXPECT_EQ(TagsFromFileName(m_tags, kDefaultConvertPattern, path), E_FAIL);
}

} // namespace
