/*
 * Checks kes::Utf8ToUtf16 and kes::Utf16ToUtf8. Valid text converts both ways, and each byte that
 * is not part of valid UTF-8 becomes one UTF-16 unit of 0xDC00 plus the byte, which converts back
 * to that byte. A lone surrogate that is not such an escape becomes U+FFFD. It also checks that
 * EqualsIgnoreAsciiCase folds only ASCII letters and compares whole strings.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>
#include <random>

namespace {

TEST(TextTest, ConvertsValidUtf8BothWays) {
    const struct {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"Song.mp3", u"Song.mp3"},
        {"Bj\xC3\xB6rk/J\xC3\xB3ga.flac", u"Bj\u00F6rk/J\u00F3ga.flac"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9D\x84\x9E", u"\U0001D11E"}, // outside the basic plane: a surrogate pair
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kes::Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(kes::Utf16ToUtf8(c.utf16), c.utf8) << c.utf8;
    }
}

// An overlong, cut, surrogate or out-of-range sequence is never decoded as a character: every one
// of its bytes gets its own escape unit, so the two-byte overlong case gives two units.
TEST(TextTest, InvalidBytesBecomeEscapesAndComeBack) {
    const struct {
        std::string bytes;
        std::u16string utf16;
    } cases[] = {
        {"a\xFF"
         "b",
         u"a\xDCFF"
         "b"},
        {"\xC3", u"\xDCC3"},                               // cut sequence
        {"\xC0\xAF", u"\xDCC0\xDCAF"},                     // overlong
        {"\xED\xB2\x80", u"\xDCED\xDCB2\xDC80"},           // encoded surrogate is not valid UTF-8
        {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"}, // above U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kes::Utf8ToUtf16(c.bytes), c.utf16);
        EXPECT_EQ(kes::Utf16ToUtf8(kes::Utf8ToUtf16(c.bytes)), c.bytes);
    }
}

TEST(TextTest, EveryByteStringRoundTrips) {
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        // The lengths run from 0 to 23, and seed 7 keeps the 2000 strings the same on every run.
        // Zero bytes are raised to 1, so no string holds a NUL.
        std::string bytes(rng() % 24, '\0');
        for (auto& b : bytes) {
            b = static_cast<char>(rng() % 256);
            if (b == 0) {
                b = 1;
            }
        }
        ASSERT_EQ(kes::Utf16ToUtf8(kes::Utf8ToUtf16(bytes)), bytes);
    }
}

TEST(TextTest, LoneSurrogatesOutsideTheEscapeRangeBecomeReplacement) {
    EXPECT_EQ(kes::Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(kes::Utf16ToUtf8(u"\xDC7F"), "\xEF\xBF\xBD");
}

TEST(TextTest, AsciiCaseInsensitiveCompareIsWhole) {
    EXPECT_TRUE(kes::EqualsIgnoreAsciiCase(u"/Portable", u"/portable"));
    EXPECT_FALSE(kes::EqualsIgnoreAsciiCase(u"/portablex", u"/portable"));
    EXPECT_TRUE(kes::EqualsIgnoreAsciiCase("CompareMethods", "comparemethods"));
    EXPECT_FALSE(kes::EqualsIgnoreAsciiCase(u"\u00C4", u"\u00E4")); // ASCII only
}

} // namespace
