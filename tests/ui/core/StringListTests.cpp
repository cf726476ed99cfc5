// Histories kept in a string setting: the reader, the history rules and the field boxes' entries.
#include "app/Config.h"
#include "tests/ui/core/UiCoreTestSupport.h"
#include "ui/core/StringList.h"

#include <gtest/gtest.h>

namespace {

using Items = std::vector<std::u16string>;

// Only text between a pair of double quotes becomes an item. Text outside the quotes is skipped,
// an unclosed quote drops its tail, and an empty pair yields an empty item. A semicolon inside
// quotes stays part of the item. Formatting writes each item quoted and followed by ';', with
// inner quotes removed.
TEST(StringListParseTest, QuotedItemsOnly) {
    const struct {
        const char16_t* text;
        Items items;
    } cases[] = {
        {u"", {}},
        {u"\"a\";\"b\";", {u"a", u"b"}},
        {u"x\"a\"yy\"b\"z", {u"a", u"b"}},
        {u"\"a\";\"b", {u"a"}},
        {u"no quotes", {}},
        {u"\"\";\"c\";", {u"", u"c"}},
        {u"\"with space; and semicolon\";", {u"with space; and semicolon"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseStringList(c.text), c.items)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    }
    EXPECT_EQ(FormatStringList({u"a", u"say \"hi\""}), u"\"a\";\"say hi\";");
    EXPECT_EQ(FormatStringList({}), u"");
}

class StringListTest : public ::testing::Test {
protected:
    SettingsAndEnglish m_environment;

    // Reads the raw setting with "(missing)" as the default, so a test can tell an absent setting
    // from an empty one.
    static std::u16string Stored() { return CConfig::GetString("History", u"(missing)"); }
};

// An exact match moves to the front. The comparison is case-sensitive, so "rock" is added ahead of
// "Rock" rather than replacing it. The whole list is written to the setting, and LoadStringList
// reads back the same list.
TEST_F(StringListTest, AddMovesToFrontAndKeepsCase) {
    Items history{u"pop", u"Rock", u"jazz"};
    EXPECT_EQ(AddToStringList("History", u"Rock", history), S_OK);
    EXPECT_EQ(history, (Items{u"Rock", u"pop", u"jazz"}));

    history = {u"pop", u"Rock", u"jazz"};
    EXPECT_EQ(AddToStringList("History", u"rock", history), S_OK);
    EXPECT_EQ(history, (Items{u"rock", u"pop", u"Rock", u"jazz"}));
    EXPECT_EQ(Stored(), u"\"rock\";\"pop\";\"Rock\";\"jazz\";");

    Items loaded;
    LoadStringList(loaded, "History");
    EXPECT_EQ(loaded, history);
}

// Ten items fill the history. Adding "new" drops the last item, item9, so item8 becomes the last.
TEST_F(StringListTest, AddToAFullHistoryDropsTheOldest) {
    Items history;
    for (int i = 0; i < 10; ++i) {
        history.push_back(u"item" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
    }
    EXPECT_EQ(AddToStringList("History", u"new", history), S_OK);
    ASSERT_EQ(history.size(), 10u);
    EXPECT_EQ(history.front(), u"new");
    EXPECT_EQ(history.back(), u"item8");
    // Re-adding an item already held keeps the count.
    EXPECT_EQ(AddToStringList("History", u"item5", history), S_OK);
    EXPECT_EQ(history.size(), 10u);
    EXPECT_EQ(history.front(), u"item5");
}

// Quotes are removed before adding. An item that is empty after that, as "" or a bare pair of
// quotes, returns E_FAIL and changes neither the list nor the stored setting.
TEST_F(StringListTest, QuotesDroppedAndEmptyRefused) {
    Items history{u"a"};
    EXPECT_EQ(AddToStringList("History", u"say \"hi\"", history), S_OK);
    EXPECT_EQ(history.front(), u"say hi");
    EXPECT_EQ(Stored(), u"\"say hi\";\"a\";");

    const Items before = history;
    for (const char16_t* empty : {u"", u"\"\""}) {
        EXPECT_EQ(AddToStringList("History", empty, history), E_FAIL);
        EXPECT_EQ(history, before);
        EXPECT_EQ(Stored(), u"\"say hi\";\"a\";");
    }
}

// Loading clears the list first, so a missing setting leaves it empty instead of keeping "stale".
TEST_F(StringListTest, MissingSettingReadsEmpty) {
    Items history{u"stale"};
    LoadStringList(history, "NoSuchSetting");
    EXPECT_TRUE(history.empty());
}

// The box shows the history followed by the "<unchanged>" marker. Saving skips the marker, removes
// quotes and cuts each item to 1023 characters, so 1500 x's come back as 1023.
TEST_F(StringListTest, BoxEntriesEndWithTheMarkerWhichIsNeverStored) {
    CConfig::SetString("History", u"\"one\";\"two\";");
    const Items entries = StringListBoxEntries("History");
    EXPECT_EQ(entries, (Items{u"one", u"two", u"<unchanged>"}));

    // A box holding only the marker, or nothing, empties the history.
    for (const Items& box : {Items{u"<unchanged>"}, Items{}}) {
        CConfig::SetString("History", u"\"old\";");
        EXPECT_EQ(SaveStringListBoxEntries(box, "History"), S_OK);
        EXPECT_EQ(CConfig::GetString("History", u""), u"");
    }

    const std::u16string longText(1500, u'x');
    EXPECT_EQ(SaveStringListBoxEntries({u"a \"b\"", longText, u"<unchanged>"}, "History"), S_OK);
    Items stored;
    LoadStringList(stored, "History");
    EXPECT_EQ(stored, (Items{u"a b", std::u16string(1023, u'x')}));
}

} // namespace
