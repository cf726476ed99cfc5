/*
 * Checks the comparer's text helpers: the substring-sharing score between two UTF-16 texts,
 * trimming of tag text, splitting of a path into folder, name and extension spans, and
 * lower-casing. The score is checked twice. Hand-made cases run through both CComparer entry
 * points, with the second call taking its arguments swapped so that the score must be symmetric.
 * Generated texts are then checked against a literal count of the definition.
 */
#include "engine/compare/Comparer.h"
#include "engine/compare/FileRecord.h"
#include "engine/compare/TextLikeness.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

// Two texts and the share of their substrings that the score must give for them.
struct LikenessCase {
    std::u16string a, b;
    float expected;
};

// The share counts, for each length k from 1 to the shorter text's length, every position of
// either text whose substring occurs in the other, over all positions counted. For abc and abd the
// three lengths give 4 + 2 + 0 of 6 + 4 + 2, so 6 of 12 is 0.5. For aa and a only k=1 is counted:
// both positions of aa and the single position of a are found, 3 of 3.
TEST(StringMatchScoreTest, SharesOfCommonSubstrings) {
    const LikenessCase cases[] = {
        {u"abc", u"abd", 0.5f}, // k=1: 4 of 6, k=2: 2 of 4, k=3: 0 of 2
        {u"abc", u"abc", 1.0f},   {u"", u"abc", 0.0f}, {u"abc", u"", 0.0f},
        {u"abc", u"xyz", 0.0f},   {u"aa", u"a", 1.0f}, // every position counts, repeated substrings too
        {u"Abc", u"abc", 0.5f},                        // exact units: A and a differ
        {u"ab", u"ba", 4.0f / 6},                      // k=1 all 4 found, k=2 neither
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a.begin(), c.a.end()) + " / " + std::string(c.b.begin(), c.b.end()));
        EXPECT_FLOAT_EQ(CComparer::StringMatchScore(c.a.data(), c.a.size(), c.b.data(), c.b.size()),
                        c.expected);
        // The second entry point gets the texts in the other order, so the expected shares also
        // prove the score symmetric.
        EXPECT_FLOAT_EQ(CComparer::CompareStrings(c.b, c.a), c.expected);
    }
}

// The cubic definition, counted literally, against the diagonal walk on texts with repeats; the share is
// the single-precision quotient of the two counts, bit for bit.
TEST(StringMatchScoreTest, AgreesWithTheLiteralCount) {
    std::vector<std::u16string> texts = {u"abcabcab", u"bcaxbca", u"aaaa", u"the beat goes on", u"beat"};
    // Texts on both sides of 64 units, over few letters so that long runs match.
    std::mt19937 random(3);
    // Each generated text uses only the letters a, b and c, drawn from a fixed seed, so runs stay
    // reproducible.
    for (const size_t length : {63u, 64u, 65u, 90u}) {
        std::u16string text;
        for (size_t i = 0; i < length; ++i) {
            text += static_cast<char16_t>(u'a' + random() % 3);
        }
        texts.push_back(text);
    }
    for (const auto& x : texts) {
        for (const auto& y : texts) {
            // Lengths stop at the shorter text, as in the definition, so a substring longer than
            // the other text is never counted.
            const size_t m = std::min(x.size(), y.size());
            double count = 0, total = 0;
            for (size_t k = 1; k <= m; ++k) {
                for (size_t i = 0; i + k <= x.size(); ++i, ++total) {
                    // find yields npos when the substring is absent, so the comparison adds
                    // exactly 1 or 0 to the count, while total counts every position tried.
                    count += y.find(x.substr(i, k)) != std::u16string::npos;
                }
                for (size_t j = 0; j + k <= y.size(); ++j, ++total) {
                    count += x.find(y.substr(j, k)) != std::u16string::npos;
                }
            }
            // EXPECT_EQ on floats demands the exact single-precision quotient, not a nearby value.
            EXPECT_EQ(kes::StringMatchScore(x.data(), x.size(), y.data(), y.size()),
                      static_cast<float>(count) / static_cast<float>(total));
        }
    }
}

TEST(TrimTagTest, CutsSpacesAndTabsOnly) {
    const struct {
        std::u16string text;
        std::u16string expected;
    } cases[] = {
        {u"  Song \t", u"Song"},
        {u"\tA B\t", u"A B"},
        {u" \t ", u""},
        {u"", u""},
        {u"\nSong\r", u"\nSong\r"},            // line breaks are not blanks here
        {std::u16string(u" a \0 b", 6), u"a"}, // the text ends at its first NUL
    };
    for (const auto& c : cases) {
        // out starts as "old" to show that TrimTag overwrites it, even when the result is empty.
        std::u16string out = u"old";
        CComparer::TrimTag(c.text.data(), c.text.data() + c.text.size(), out);
        EXPECT_EQ(out, c.expected);
    }
}

// The extension span starts after the last dot of the name and never holds the dot itself. A dot
// inside the folder is ignored, and with no dot the extension is empty at the path's end, as with
// 15 for /Audio.old/song. A leading dot makes the whole rest the extension, with an empty name. A
// path without a slash has an empty folder at 0.
TEST(PathPartsTest, SplitsAtTheLastSlashAndDot) {
    const struct {
        std::u16string path;
        PathParts expected;
    } cases[] = {
        {u"/Audio/song.mp3", {0, 6, 7, 4, 12, 3}}, {u"/Audio.old/song", {0, 10, 11, 4, 15, 0}},
        {u"song.mp3", {0, 0, 0, 4, 5, 3}},         {u"song", {0, 0, 0, 4, 4, 0}},
        {u"/a/.hidden", {0, 2, 3, 0, 4, 6}},       {u"/a/b.", {0, 2, 3, 1, 5, 0}},
    };
    for (const auto& c : cases) {
        const PathParts p = SplitPathParts(c.path);
        SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
        EXPECT_EQ(p.folderStart, c.expected.folderStart);
        EXPECT_EQ(p.folderLength, c.expected.folderLength);
        EXPECT_EQ(p.nameStart, c.expected.nameStart);
        EXPECT_EQ(p.nameLength, c.expected.nameLength);
        EXPECT_EQ(p.extensionStart, c.expected.extensionStart);
        EXPECT_EQ(p.extensionLength, c.expected.extensionLength);
    }
    // The record lower-cases the name beyond ASCII, gives the folder without its trailing slash
    // and keeps the extension's case.
    const FileRecord record(u"/Music/Ärger.MP3", 1);
    EXPECT_EQ(record.LowerName(), u"ärger");
    EXPECT_EQ(record.Folder(), u"/Music");
    EXPECT_EQ(record.Extension(), u"MP3");
}

TEST(LowerCaseTest, FoldsCommonScripts) {
    // The multiplication sign sits among the Latin-1 capitals but is not a letter, so it must come
    // out unchanged.
    EXPECT_EQ(kes::LowerCase(u"ABC xyz ÀÉÖ × Ł Ž Ÿ ΑΩ АЯ Ё"), u"abc xyz àéö × ł ž ÿ αω ая ё");
}

} // namespace
