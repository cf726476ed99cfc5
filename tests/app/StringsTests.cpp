/*
 * Tests the UTF-16 whitespace helpers. TrimWhitespace narrows a buffer range to its trimmed text
 * and returns the new end. IsBlankString treats null, empty or whitespace-only text as blank.
 */
#include "app/Strings.h"

#include <gtest/gtest.h>

namespace {

TEST(TrimWhitespaceTest, TrimsInPlace) {
    const struct {
        std::u16string in;
        std::u16string out;
    } cases[] = {
        {u"", u""},         {u" \t\r\n", u""},    {u"abc", u"abc"},
        {u"abc  ", u"abc"}, {u"  abc", u"abc"},   {u"\t a b \n", u"a b"},
        {u" x", u"x"},      {u"x\xA0", u"x\xA0"}, // only TAB, LF, CR and space count
    };
    for (const auto& c : cases) {
        std::u16string buffer = c.in;
        char16_t* begin = buffer.data();
        // The result is read from begin up to the returned end. For "\t a b \n" that span must be
        // "a b", with the inner space kept.
        char16_t* end = TrimWhitespace(begin, begin + buffer.size());
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(std::u16string(begin, end), c.out);
    }
    char16_t text[] = u"ab";
    // A null begin, or a begin past end, is refused with nullptr rather than trimmed.
    EXPECT_EQ(TrimWhitespace(nullptr, text), nullptr);
    EXPECT_EQ(TrimWhitespace(text + 1, text), nullptr);
}

TEST(IsBlankStringTest, OnlyWhitespaceIsBlank) {
    EXPECT_TRUE(IsBlankString(static_cast<const char16_t*>(nullptr)));
    EXPECT_TRUE(IsBlankString(u""));
    EXPECT_TRUE(IsBlankString(u" \t\r\n"));
    EXPECT_FALSE(IsBlankString(u" a "));
}

} // namespace
