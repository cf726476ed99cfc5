// File names to tags and tags to file names: the splitting and building rules, and renames that never
// replace a file.
#include "platform/Text.h"
#include "plugins/Taggers.h"
#include "tests/app/TestFolder.h"
#include "tests/ui/core/FakeTagAccess.h"
#include "tests/ui/core/UiCoreTestSupport.h"
#include "ui/core/FileList.h"
#include "ui/core/tags/TagAccess.h"
#include "ui/core/tags/TagConverter.h"

#include <cerrno>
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
        bool whole = true; // every text of the pattern is in the name
    } cases[] = {
        {u"<track>. <artist> - <title>", u"01. Band - Song", {{5, u"01"}, {2, u"Band"}, {1, u"Song"}}},
        {u"<artist> - <title>", u"A - B - C", {{2, u"A"}, {1, u"B - C"}}},
        // Two placeholders in a row: the first takes one word.
        {u"<artist><title>", u"Hello World", {{2, u"Hello"}, {1, u"World"}}},
        // A field whose piece is empty or blank is left out: a name that does not fit erases nothing.
        {u"<artist><title>", u"Hello", {}, false},
        {u"<track>. <artist> - <title>", u"tone", {}, false},
        // A name that lacks some text of the pattern fits only in part.
        {u"<track>. <artist> - <title>", u"01. Band", {{5, u"01"}}, false},
        {u"<artist> - <title> [<year>]", u"Band - Song", {{2, u"Band"}}, false},
        // All its texts there, a field may still find nothing: an empty year is no misfit.
        {u"<artist> - <title> [<year>]", u"Band - Song []", {{2, u"Band"}, {1, u"Song"}}},
        {u"<track>. <artist> - <title>", u"01. Band - ", {{5, u"01"}, {2, u"Band"}}},
        {u"<track>.<title>", u"07. \t", {{5, u"07"}}},
        // A leading literal skips the name up to it; blanks are kept.
        {u"x<title>", u"abc x Song", {{1, u" Song"}}},
        // The extension is not part of the name.
        {u"<title>.mp3", u"Song", {}, false},
        {u"<TITLE> - <Artist>", u"Song - Band", {{1, u"Song"}, {2, u"Band"}}},
        // Unknown names in angle brackets are ordinary text.
        {u"<name> <title>", u"<name> Song", {{1, u"Song"}}},
        {u"<artist> - <title>", u"NoDash", {}, false},
        {u"no placeholder", u"no placeholder", {}},
        {u"<title> (live)", u"Song (live) x", {{1, u"Song"}}},
    };
    for (const auto& c : cases) {
        bool whole = !c.whole;
        EXPECT_EQ(SplitFileName(c.pattern, c.name, &whole), c.fields)
            << Narrow(c.pattern) << " on " << Narrow(c.name);
        EXPECT_EQ(whole, c.whole) << Narrow(c.pattern) << " on " << Narrow(c.name);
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
        // Letters and digits by their Unicode category, whatever the block: the katakana middle dot and
        // bullets are punctuation, a fraction and a superscript no digits, marks and emoji no letters; a
        // katakana, an Arabic-Indic digit and letters beyond the basic plane count.
        {u"\u30FB", u""},
        {u"\u30FB\u30FB \u00B7 \u2022", u""},
        {u"\u30A2", u"\u30A2"},
        {u"\u0663", u"\u0663"},
        {u"\u00BD \u00B2", u""},
        {u"\u0301\u20DD", u""},
        {u"\U0001F3B5 \U0001F600", u""},
        {u"\U0001D400", u"\U0001D400"},
        {u"\U00020000", u"\U00020000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UsableFileName(c.built), c.usable) << Narrow(c.built);
    }
    // A byte of a name that is not UTF-8 is no letter.
    EXPECT_EQ(UsableFileName(std::u16string{0xDC80, u'-'}), u"");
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
    EXPECT_EQ(report.left, (std::vector<ConvertLeft>{{tone, ConvertMiss::NoFit},
                                                     {u"/nowhere/x.mp3", ConvertMiss::NoTagger}}));
    EXPECT_EQ(m_tags.files[tone], (std::map<TagFieldId, std::u16string>{{1, u"Pure Tone"}}));
    EXPECT_EQ(Narrow(ConvertMessage(report)), "CONVERT_NO_TAGGER\nx.mp3\n\nCONVERT_NO_FIT\ntone.flac")
        << "names only, under the translated heading of each reason";

    // Back to names: a file without a track gets no leading dot; one without tags keeps its name.
    m_tags.files[fits] = {{2, u"Band"}, {1, u"Song"}};
    report = ConvertFiles(m_tags, false, kDefaultConvertPattern, {fits, none});
    EXPECT_EQ(report.converted, 1);
    EXPECT_TRUE(Exists("Band - Song.mp3"));
    EXPECT_EQ(report.left, (std::vector<ConvertLeft>{{none, ConvertMiss::NoName}}));
    EXPECT_TRUE(Exists("none.mp3"));
    EXPECT_EQ(Narrow(ConvertMessage(report)), "CONVERT_NO_NAME\nnone.mp3");

    // A long list is cut with a count of the rest.
    report = {};
    for (int i = 0; i < 17; ++i) {
        report.left.push_back({u"/m/f" + kes::AsciiToUtf16(std::to_string(i)) + u".mp3", ConvertMiss::NoFit});
    }
    const std::string text = Narrow(ConvertMessage(report));
    EXPECT_NE(text.find("f14.mp3\nCONVERT_MORE 2"), std::string::npos) << text;
    EXPECT_EQ(Narrow(ConvertMessage({})), "");
}

// Duplicates share their tags, so one batch builds the same name twice: the first file takes it, the
// second is left alone and said to be. Nothing is ever replaced, and no failure passes unsaid.
TEST_F(TagConverterFilesTest, EveryRenameLeftUndoneIsListedWithItsReason) {
    const std::map<TagFieldId, std::u16string> shared = {{2, u"Band"}, {1, u"Song"}};
    const std::u16string first = MakeFile("a.mp3", "first");
    const std::u16string second = MakeFile("b.mp3", "second");
    m_tags.files[first] = m_tags.files[second] = shared;
    const std::u16string taken = MakeFile("c.mp3", "third");
    m_tags.files[taken] = {{2, u"Other"}, {1, u"Name"}};
    MakeFile("Other - Name.mp3", "unrelated");
    const std::u16string tooLong = MakeFile("d.mp3", "long");
    m_tags.files[tooLong] = {{2, u"Band"}, {1, std::u16string(1100, u't')}};
    const std::u16string gone = MakeFile("e.mp3");
    m_tags.files[gone] = {{2, u"Gone"}, {1, u"Song"}};
    std::filesystem::remove(kes::Utf16ToUtf8(gone));
    const std::u16string named = MakeFile("Named - Already.mp3", "named");
    m_tags.files[named] = {{2, u"Named"}, {1, u"Already"}};
    // A tag holding a lone surrogate: on disk it is U+FFFD, the name this file has already.
    const std::u16string lone = MakeFile("Lone \uFFFD - Song.mp3", "lone");
    m_tags.files[lone] = {{2, std::u16string(u"Lone ") + char16_t(0xD800)}, {1, u"Song"}};
    // A tag holding a byte that is not UTF-8 (Latin-1 "é") gives no name: the file is not renamed to
    // those bytes.
    const std::u16string bytes = MakeFile("f.mp3", "bytes");
    m_tags.files[bytes] = {{2, std::u16string(u"Caf") + char16_t(0xDCE9)}, {1, u"Song"}};

    const ConvertReport report = ConvertFiles(m_tags, false, u"<artist> - <title>",
                                              {first, second, taken, tooLong, gone, named, lone, bytes});
    EXPECT_EQ(report.converted, 3) << "the first of the pair, and the files that have their names already";
    EXPECT_EQ(report.left, (std::vector<ConvertLeft>{{second, ConvertMiss::NameTaken},
                                                     {taken, ConvertMiss::NameTaken},
                                                     {tooLong, ConvertMiss::RenameFailed, ENAMETOOLONG},
                                                     {gone, ConvertMiss::RenameFailed, ENOENT},
                                                     {bytes, ConvertMiss::NameNotText}}));
    EXPECT_EQ(Read("Band - Song.mp3"), "first");
    EXPECT_EQ(Read("b.mp3"), "second");
    EXPECT_EQ(Read("Other - Name.mp3"), "unrelated");
    EXPECT_EQ(Read("c.mp3"), "third");
    EXPECT_EQ(Read("d.mp3"), "long");
    EXPECT_EQ(Read("Named - Already.mp3"), "named");
    EXPECT_EQ(Read("Lone \xEF\xBF\xBD - Song.mp3"), "lone");
    EXPECT_EQ(Read("f.mp3"), "bytes");
    EXPECT_FALSE(Exists("Caf\xE9 - Song.mp3"));
    EXPECT_EQ(Narrow(ConvertMessage(report)),
              "CONVERT_NAME_NOT_TEXT\nf.mp3\n\nCONVERT_NAME_TAKEN\nb.mp3\nc.mp3\n\nCONVERT_NOT_RENAMED\nd."
              "mp3\n\nCONVERT_NOT_RENAMED\ne.mp3")
        << "one paragraph per system error";
}

// File name to tags: a name that fits the pattern only in part writes nothing, as one that does not fit;
// a file's fields are written as one change, so a refused track leaves its artist and title as they were;
// every file left alone is told with its reason, in the same words as in the tag editors.
TEST_F(TagConverterFilesTest, NamesToTagsListsPartFitsAndRefusedWrites) {
    const std::u16string part = MakeFile("01. Band.mp3");
    m_tags.files[part] = {{1, u"Kept"}};
    const std::u16string locked = MakeFile("02. Band - Song.mp3");
    m_tags.readOnly.insert(locked);
    const std::u16string fits = MakeFile("03. Band - Other.mp3");
    const std::u16string side = MakeFile("B-side. Band - Song.m4a");
    m_tags.files[side] = {{1, u"Old title"}};
    m_tags.refuses[side] = 5;
    const std::u16string people = MakeFile("04. Band - People.mp3");
    m_tags.wouldLose[people] = u"IPLS";

    const ConvertReport report =
        ConvertFiles(m_tags, true, kDefaultConvertPattern, {part, locked, fits, side, people});
    EXPECT_EQ(report.converted, 1);
    ConvertLeft lockedLeft{locked, ConvertMiss::NotWritten};
    lockedLeft.written = E_ACCESSDENIED;
    ConvertLeft sideLeft{side, ConvertMiss::NotWritten};
    sideLeft.written = E_FAIL;
    sideLeft.refused = 5;
    ConvertLeft peopleLeft{people, ConvertMiss::NotWritten};
    peopleLeft.written = KES_E_TAGS_WOULD_LOSE;
    peopleLeft.lost = u"IPLS";
    EXPECT_EQ(report.left,
              (std::vector<ConvertLeft>{{part, ConvertMiss::PartFit}, lockedLeft, sideLeft, peopleLeft}));
    EXPECT_EQ(m_tags.files[part], (std::map<TagFieldId, std::u16string>{{1, u"Kept"}})) << "no track written";
    EXPECT_EQ(m_tags.files[side], (std::map<TagFieldId, std::u16string>{{1, u"Old title"}}))
        << "neither artist nor title written";
    const std::vector<TagsLeft> unwritten = {
        {locked, E_ACCESSDENIED}, {side, E_FAIL, 5}, {people, KES_E_TAGS_WOULD_LOSE, 0, false, u"IPLS"}};
    EXPECT_EQ(Narrow(ConvertMessage(report)),
              "CONVERT_PART_FIT\n01. Band.mp3\n\n" + Narrow(TagsNotWrittenMessage(unwritten)));
}

// One paragraph per reason: the field a file cannot hold, the system's words, no tagger, a tagger of the
// older kind that wrote part of the fields, each item the library would drop.
TEST(TagsNotWrittenTest, TheMessageSaysWhyEachFileWasLeftAsItWas) {
    const SettingsAndEnglish english;
    const std::vector<TagsLeft> left = {
        {u"/m/a.m4a", E_FAIL, 5},
        {u"/m/locked.mp3", KesSystemError(EPERM)},
        {u"/m/b.m4a", E_FAIL, 5},
        {u"/m/year.m4a", E_FAIL, 4},
        {u"/m/full.flac", KesSystemError(ENOSPC)},
        {u"/m/ro.ogg", E_ACCESSDENIED},
        {u"/m/odd.xyz", E_FAIL, 0, true},
        {u"/m/old.wav", E_TAGS_WRITTEN_IN_PART, 2},
        {u"/m/other.mp3", E_FAIL},
        {u"/m/damaged.m4a", KES_E_TAGS_DAMAGED},
        {u"/m/meanwhile.flac", KES_E_CHANGED_MEANWHILE},
        {u"/m/people.mp3", KES_E_TAGS_WOULD_LOSE, 0, false, u"IPLS"},
        {u"/m/dates.mp3", KES_E_TAGS_WOULD_LOSE, 0, false, u"DATE"},
        {u"/m/more-people.mp3", KES_E_TAGS_WOULD_LOSE, 0, false, u"IPLS"},
    };
    const std::string notWritten = "The tags of these files could not be written";
    const std::string leftAlone = "; the files were left as they were:";
    EXPECT_EQ(
        Narrow(TagsNotWrittenMessage(left)),
        "No tagger reads these files; they were left as they were:\nodd.xyz\n\n"
        "Only some of the new tags of these files were written: their tagger writes one field at a "
        "time and could not put the others back:\nold.wav\n\n"
        "The tags of these files are damaged: writing them would have lost other tags or never ended, so "
        "the files were left as they were:\ndamaged.m4a\n\n"
        "Another program changed these files while their tags were written; they were left as they "
        "were:\nmeanwhile.flac\n\n"
        "These files are not damaged, but the tag library would drop their item \u201CIPLS\u201D on a write; "
        "they were left as they were:\npeople.mp3\nmore-people.mp3\n\n"
        "These files are not damaged, but the tag library would drop their item \u201CYear\u201D on a write; "
        "they were left as they were:\ndates.mp3\n\n"
        "These files cannot hold the text given for \u201CYear\u201D; they were left as they were:\n"
        "year.m4a\n\n"
        "These files cannot hold the text given for \u201CTrack\u201D; they were left as they were:\n"
        "a.m4a\nb.m4a\n\n" +
            notWritten + " (" + Narrow(ErrorText(EPERM)) + ")" + leftAlone + "\nlocked.mp3\n\n" + notWritten +
            " (" + Narrow(ErrorText(EACCES)) + ")" + leftAlone + "\nro.ogg\n\n" + notWritten + " (" +
            Narrow(ErrorText(ENOSPC)) + ")" + leftAlone + "\nfull.flac\n\n" + notWritten + leftAlone +
            "\nother.mp3");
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
