/*
 * These tests check the two list formats and how the comparer saves, appends and loads them. The
 * ignore list is read as quoted paths taken in pairs, and the skip list as one path per line.
 * Through the ComparerTest fixture they check the exact bytes written, including UTF-16 units,
 * CRLF line ends and a byte-order mark on the ignore list only. They check that paths the formats
 * cannot hold are refused, and that a write cut short by a file size limit leaves the old file
 * unchanged. List files that are not regular files or are too large are refused when loaded.
 */
#include "engine/analysis/AnalysisIgnores.h"
#include "engine/store/ListFormats.h"
#include "platform/Files.h"
#include "tests/engine/ComparerTestSupport.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/RefusedFiles.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Pairs = std::vector<std::pair<std::u16string, std::u16string>>;

// The callback appends each pair in the order the parser reports it, so whole vectors can be
// compared.
Pairs ParseIgnores(std::u16string_view text) {
    Pairs pairs;
    kes::ParseIgnoreList(text,
                         [&](std::u16string_view a, std::u16string_view b) { pairs.emplace_back(a, b); });
    return pairs;
}

std::vector<std::u16string> ParseSkips(std::u16string_view text) {
    std::vector<std::u16string> paths;
    kes::ParseSkipList(text, [&](std::u16string_view p) { paths.emplace_back(p); });
    return paths;
}

TEST(ListFormatTest, IgnoreListParser) {
    const struct {
        std::u16string text;
        Pairs expected;
    } cases[] = {
        {u"\uFEFF\"/a\",\"/b\"\r\n", {{u"/a", u"/b"}}},
        {u"\"/a\",\"/b\"", {{u"/a", u"/b"}}}, // no byte-order mark
        {u"\"/a\",\"/b\"\r\n\"/c\",\"/d\"\r\n\"/e\",\"",
         {{u"/a", u"/b"}, {u"/c", u"/d"}}}, // three quotes ignored
        {u"junk \"/a\" more junk \"/b\"\"/c\"\"/d\"", {{u"/a", u"/b"}, {u"/c", u"/d"}}},
        {u"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseIgnores(c.text), c.expected);
    }
}

TEST(ListFormatTest, SkipListParser) {
    const struct {
        std::u16string text;
        std::vector<std::u16string> expected;
    } cases[] = {
        {u"/a\r\n/b\r\n", {u"/a", u"/b"}},
        {u"/a\n/b", {u"/a", u"/b"}},                     // LF only, no final line end
        {u"\r\n\r\n/a\r\n\n\n/b c\r", {u"/a", u"/b c"}}, // blank lines
        {u"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseSkips(c.text), c.expected);
    }
}

// The list file tests reuse the comparer fixture unchanged.
class ListFileTest : public ComparerTest {};

TEST_F(ListFileTest, IgnoresRoundTripAndFailedSaveKeepsTheOldList) {
    // No ignores.list exists yet, so loading fails.
    EXPECT_EQ(Comparer().LoadIgnores(), E_FAIL); // missing on a first run
    ASSERT_EQ(Comparer().AddIgnore(u"/b", u"/a"), 0);
    ASSERT_EQ(Comparer().AddIgnore(u"/a", u"/c"), 0);
    ASSERT_EQ(Comparer().SaveIgnores(), 0);
    std::string bytes;
    ASSERT_EQ(kes::ReadWholeFile(DataFile("ignores.list"), bytes), 0);
    const std::u16string text = kes::UnitsFromBytes(bytes);
    // "/a","/c" is written before "/b","/a" although it was added second, and each pair keeps the
    // order it was given in.
    EXPECT_EQ(text, u"\uFEFF\"/a\",\"/c\"\r\n\"/b\",\"/a\"\r\n"); // in the set's order

    // LoadIgnores runs in a new engine, so what the checks see comes from the file.
    // IsIgnored("/a","/b") holds although "/b","/a" was stored, so a lookup matches either order.
    FreshEngine();
    ASSERT_EQ(Comparer().LoadIgnores(), 0);
    EXPECT_TRUE(Comparer().IsIgnored(u"/a", u"/b"));
    EXPECT_TRUE(Comparer().IsIgnored(u"/c", u"/a"));
    EXPECT_FALSE(Comparer().IsIgnored(u"/A", u"/b")); // exact comparison

    // A write of the new file that comes up short: the save fails and the old list stays whole.
    ASSERT_EQ(Comparer().AddIgnore(u"/x", u"/y"), 0);
    HResult hr = S_OK;
    {
        // The limit is set to the old file's size, and the new list is one line longer, so its
        // write comes up short. The limit ends with this scope.
        FileSizeLimit limit(bytes.size());
        ASSERT_TRUE(limit.IsSet());
        hr = Comparer().SaveIgnores();
    }
    EXPECT_EQ(hr, E_FAIL);
    std::string after;
    ASSERT_EQ(kes::ReadWholeFile(DataFile("ignores.list"), after), 0);
    // The old file is still there byte for byte.
    EXPECT_EQ(after, bytes);
    EXPECT_NE(ReadLog().find("CComparer::SaveIgnores:1240 failed"), std::string::npos);
}

TEST_F(ListFileTest, PathsTheListsCannotHoldAreRefused) {
    const struct {
        std::u16string a, b;
        HResult expected;
        const char* entry;
    } cases[] = {
        {u"", u"/b", E_FAIL, "CComparer::AddIgnore:1255 failed"},
        {u"/a\"b", u"/b", E_FAIL, "CComparer::AddIgnore:1256 failed"},
        {u"/a", u"/b\"", E_FAIL, "CComparer::AddIgnore:1256 failed"},
        {u"/a", u"/b", S_OK, nullptr},
        {u"/b", u"/a", static_cast<HResult>(0x80040002u), nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Comparer().AddIgnore(c.a, c.b), c.expected);
        if (c.entry != nullptr) {
            EXPECT_NE(ReadLog().find(c.entry), std::string::npos) << c.entry;
        }
    }
    // A null path and a whitespace-only path are both refused.
    EXPECT_EQ(Comparer().AddSkip(nullptr), E_FAIL);
    EXPECT_EQ(Comparer().AddSkip(u" \t\r\n"), E_FAIL);
    EXPECT_NE(ReadLog().find("CComparer::AddSkip:1271 failed"), std::string::npos);

    // A line break cannot go into the list; the run still skips the file.
    EXPECT_EQ(Comparer().AppendSkip(u"/bad\nname"), S_OK);
    EXPECT_TRUE(Comparer().IsSkipped(u"/bad\nname"));
    EXPECT_NE(ReadLog().find("CComparer::AppendSkip:1275 failed"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(DataFile("skips.list")));
}

TEST_F(ListFileTest, SkipsAppendAndLoad) {
    EXPECT_EQ(Comparer().LoadSkips(), E_FAIL);
    ASSERT_EQ(Comparer().AppendSkip(u"/crash/one.mp3"), 0);
    ASSERT_EQ(Comparer().AppendSkip(u"/crash/Two.mp3"), 0);
    std::string bytes;
    ASSERT_EQ(kes::ReadWholeFile(DataFile("skips.list"), bytes), 0);
    // Skip lines are CRLF-ended UTF-16 with no byte-order mark, unlike the ignore list.
    EXPECT_EQ(kes::UnitsFromBytes(bytes), u"/crash/one.mp3\r\n/crash/Two.mp3\r\n");
    // Each of CR and LF is followed by a zero byte, so the units are stored low byte first.
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\r\0\n\0", 4));
    FreshEngine();
    ASSERT_EQ(Comparer().LoadSkips(), 0);
    EXPECT_TRUE(Comparer().IsSkipped(u"/crash/Two.mp3"));
    // The lookup is exact, so a path that differs only in case is not skipped.
    EXPECT_FALSE(Comparer().IsSkipped(u"/crash/two.mp3"));
}

// A disk that fills up in the middle of a line: the write stops short at the size limit.
TEST_F(ListFileTest, AnAppendCutShortLeavesTheListAsItWas) {
    ASSERT_EQ(Comparer().AppendSkip(u"/crash/one.mp3"), 0);
    std::string before;
    ASSERT_EQ(kes::ReadWholeFile(DataFile("skips.list"), before), 0);

    HResult hr = E_FAIL;
    {
        // Seven bytes past the old end fit three whole UTF-16 units and half of a fourth. The
        // append still reports S_OK and the file ends up as before, so the partial line is not
        // kept.
        FileSizeLimit limit(before.size() + 7); // room for three and a half units of the next line
        ASSERT_TRUE(limit.IsSet());
        hr = Comparer().AppendSkip(u"/crash/two.mp3");
    }

    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(Comparer().IsSkipped(u"/crash/two.mp3")) << "the run still skips it";
    std::string after;
    ASSERT_EQ(kes::ReadWholeFile(DataFile("skips.list"), after), 0);
    EXPECT_EQ(after, before);
    EXPECT_NE(ReadLog().find("CComparer::AppendSkip:1277 failed"), std::string::npos);

    // The next append starts a line of its own, and the list reads back whole.
    ASSERT_EQ(Comparer().AppendSkip(u"/crash/three.mp3"), 0);
    FreshEngine();
    ASSERT_EQ(Comparer().LoadSkips(), 0);
    EXPECT_TRUE(Comparer().IsSkipped(u"/crash/one.mp3"));
    EXPECT_TRUE(Comparer().IsSkipped(u"/crash/three.mp3"));
}

TEST_F(ListFileTest, ListFilesThatAreNoRegularFilesOrTooLargeAreRefused) {
    CAnalysisIgnores analysisIgnores;
    const struct {
        const char* file;
        std::function<HResult()> load;
        const char* entry;
    } lists[] = {
        {"skips.list", [this] { return Comparer().LoadSkips(); }, "CComparer::LoadSkips:1 failed"},
        {"ignores.list", [this] { return Comparer().LoadIgnores(); }, "CComparer::LoadIgnores:1 failed"},
        {"ignores2.list", [&] { return analysisIgnores.Load(DataFile("ignores2.list")); },
         "CAnalysisIgnores::Load:1 failed"},
    };
    for (const auto& list : lists) {
        // Each refused kind has a name, a function that makes such a file at the path, and the
        // error number the load must log in brackets after the loader's entry.
        for (const RefusedFile& kind : RefusedFiles()) {
            SCOPED_TRACE(std::string(list.file) + ", " + kind.name);
            const std::string path = DataFile(list.file);
            // Whatever the previous kind made at this path is removed before the next one is made.
            std::filesystem::remove(path);
            kind.make(path, kes::kMaxListFileBytes);
            EXPECT_EQ(list.load(), E_FAIL);
            EXPECT_NE(ReadLog().find(std::string(list.entry) + " [" + std::to_string(kind.error) + "]"),
                      std::string::npos);
        }
        // The last kind's file is removed so the next list's loads start without it.
        std::filesystem::remove(DataFile(list.file));
    }
}

} // namespace
