// The order of folder names in the tree.
#include "platform/Text.h"
#include "ui/core/NaturalOrder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(NaturalOrderTest, SortsNumbersByValueAndLettersWithoutCase) {
    struct Case {
        std::vector<std::u16string> names; // in the expected order
    };
    const Case cases[] = {
        {{u"Disc 1", u"Disc 2", u"Disc 10", u"Disc 100"}},
        {{u"abba", u"Beatles", u"beatles 2", u"Cure"}},
        {{u"a", u"a0", u"a1", u"a01b", u"a1b", u"a2"}},
        {{u"2", u"10", u"10a", u"x"}},
        {{u"Beatles", u"beatles"}}, // equal without case: the exact order decides
        {{u"track 007", u"track 7", u"track 08"}},
        {{u"99999999999999999999998", u"99999999999999999999999", u"100000000000000000000000"}},
    };
    for (const Case& c : cases) {
        std::vector<std::u16string> sorted = c.names;
        std::reverse(sorted.begin(), sorted.end());
        std::sort(sorted.begin(), sorted.end(), NaturalLess);
        EXPECT_EQ(sorted, c.names) << kes::Utf16ToUtf8(c.names.front());
        for (const std::u16string& name : c.names) {
            EXPECT_EQ(NaturalCompare(name, name), 0);
        }
    }
}

} // namespace
