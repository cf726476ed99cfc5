// The tagger's judgement of a save: the same value in another valid form of its tag is kept.

#include "addons/taglib-tagger/TagReading.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using tagread::Reading;

// Adds each pair in turn, so a key given twice is added twice, as the last case needs.
Reading Items(const std::vector<std::pair<std::string, std::string>>& items) {
    Reading reading;
    for (const auto& [key, value] : items) {
        reading.Add(key, value);
    }
    return reading;
}

// Takes an explicit size so embedded NULs stay in the string; a bare char pointer would end it at
// the first NUL.
std::string Text(const char* bytes, size_t size) {
    return std::string(bytes, size);
}

TEST(TagMeaningTest, AValueTheLibraryWritesInAnotherFormIsKept) {
    // Five bytes with an embedded NUL; the cases append a four-byte count to it.
    const std::string rating = Text("a@b\0\xC8", 5);
    const std::string gnre9 = Text("\0\0\0\0\0\x09\0", 7); // type, the number 9 (Jazz, counted from 1), NUL
    const std::string jazz = Text("\0\0\0\1Jazz\0", 9);
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> before;
        std::vector<std::pair<std::string, std::string>> after;
        std::string lost; // empty: kept
    };
    const Case cases[] = {
        {"a date written as 2.3 year and day",
         {{"id3:TDRC", "2001-02-03"}},
         {{"id3:TYER", "2001"}, {"id3:TDAT", "0302"}},
         ""},
        {"with its time",
         {{"id3:TDRC", "2001-02-03T04:05"}},
         {{"id3:TYER", "2001"}, {"id3:TDAT", "0302"}, {"id3:TIME", "0405"}},
         ""},
        {"a day lost", {{"id3:TDRC", "2001-02-03"}}, {{"id3:TYER", "2001"}}, "id3:TDRC"},
        {"a date beside the same year",
         {{"id3:TDRC", "2001"}, {"id3:TYER", "2001"}},
         {{"id3:TYER", "2001"}},
         ""},
        {"a date beside another year",
         {{"id3:TDRC", "2002"}, {"id3:TYER", "2001"}},
         {{"id3:TYER", "2001"}},
         "id3:TDRC"},
        {"the original year", {{"id3:TDOR", "1999"}}, {{"id3:TORY", "1999"}}, ""},
        {"another original year", {{"id3:TDOR", "1999"}}, {{"id3:TORY", "1998"}}, "id3:TDOR"},
        {"a rating given a zero count",
         {{"id3:POPM", rating}},
         {{"id3:POPM", rating + Text("\0\0\0\0", 4)}},
         ""},
        {"a rating given another count",
         {{"id3:POPM", rating}},
         {{"id3:POPM", rating + Text("\0\0\0\5", 4)}},
         "id3:POPM"},
        {"a genre as number and name", {{"id3:TCON", "(8)Jazz"}}, {{"id3:TCON", "Jazz"}}, ""},
        {"a genre as number", {{"id3:TCON", "(8)"}}, {{"id3:TCON", "Jazz"}}, ""},
        {"a genre as 2.4 number", {{"id3:TCON", "8"}}, {{"id3:TCON", "Jazz"}}, ""},
        {"a number and a refinement", {{"id3:TCON", "(8)Cool jazz"}}, {{"id3:TCON", "Jazz"}}, "id3:TCON"},
        {"another genre", {{"id3:TCON", "(8)Jazz"}}, {{"id3:TCON", "Blues"}}, "id3:TCON"},
        {"MP4's standard genre", {{"mp4:gnre", gnre9}}, {{"mp4:©gen", jazz}}, ""},
        {"MP4's standard genre as another",
         {{"mp4:gnre", gnre9}},
         {{"mp4:©gen", Text("\0\0\0\1Metal\0", 10)}},
         "mp4:gnre"},
        {"two equal frames written as one",
         {{"id3:TXXX:x", "y"}, {"id3:TXXX:x", "y"}},
         {{"id3:TXXX:x", "y"}},
         "id3:TXXX:x"},
    };
    // With TITLE asked, no key in these cases belongs to the asked field. FirstLost returns the
    // key of the first item judged lost, or an empty string when all are kept. For example, "a day
    // lost" turns TDRC 2001-02-03 into TYER 2001 alone, so the day is gone and "id3:TDRC" is
    // expected.
    for (const Case& c : cases) {
        EXPECT_EQ(tagread::FirstLost(Items(c.before), Items(c.after), {"TITLE"}), c.lost) << c.name;
    }
}

// A field's other stored forms belong to it: a comment write may replace a comment kept as TXXX or
// DESCRIPTION, and no other write may.
TEST(TagMeaningTest, TheAskedFieldsOtherFormsMayChange) {
    // The comment is held in three stored forms besides the usual one, and a title sits beside it.
    const Reading before = Items({{"id3:TXXX:comment", "old"},
                                  {"id3:TXXX:Description", "old"},
                                  {"xiph:DESCRIPTION", "old"},
                                  {"id3:TIT2", "Song"}});
    // The after side keeps only a COMM frame and the same title.
    const Reading after = Items({{"id3:COMM:", "eng\nnew"}, {"id3:TIT2", "Song"}});
    // With COMMENT asked, every other stored form of the comment may go without being reported.
    EXPECT_EQ(tagread::FirstLost(before, after, {"COMMENT"}), "");
    // With TITLE asked, the dropped comment forms are losses, and FirstLost reports
    // id3:TXXX:Description as the first.
    EXPECT_EQ(tagread::FirstLost(before, after, {"TITLE"}), "id3:TXXX:Description");
}

} // namespace
