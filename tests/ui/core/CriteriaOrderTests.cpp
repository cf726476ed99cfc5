// The criteria order of the rearrange and automark dialogs: reading, writing, moving, and the automark
// thresholds.
#include "app/Config.h"
#include "app/Logger.h"
#include "platform/Text.h"
#include "tests/app/TestFolder.h"
#include "tests/ui/core/UiCoreTestSupport.h"
#include "ui/core/options/CriteriaOrder.h"
#include "ui/core/results/ResultsCommands.h"

#include <gtest/gtest.h>

namespace {

class CriteriaOrderTest : public ::testing::Test {
protected:
    SettingsAndEnglish m_settings;
};

TEST_F(CriteriaOrderTest, ReadingFallsBackToTheDefaultOrder) {
    const struct {
        const char16_t* text; // null: the setting is missing
        CriteriaOrder order;
        HResult result;
    } cases[] = {
        {u"3,1,2,5,4", {3, 1, 2, 5, 4}, S_OK},         {u"5x4y3z2w1", {5, 4, 3, 2, 1}, S_OK},
        {u" 2; 1 ;3;4;5;9", {2, 1, 3, 4, 5}, S_OK}, // five runs are read, the rest is left
        {u"1,1,2,3,4", kDefaultCriteriaOrder, E_FAIL}, {u"1,2,3,4", kDefaultCriteriaOrder, E_FAIL},
        {u"1,2,3,4,6", kDefaultCriteriaOrder, E_FAIL}, {u"0,1,2,3,4", kDefaultCriteriaOrder, E_FAIL},
        {u"-1,2,3,4,5", {1, 2, 3, 4, 5}, S_OK}, // the sign is no digit
        {u"", kDefaultCriteriaOrder, E_FAIL},          {nullptr, kDefaultCriteriaOrder, E_FAIL},
    };
    // Reading takes the first five runs of digits, whatever separates them, and accepts them only
    // if they are 1 to 5 each once; otherwise the order becomes the default and E_FAIL returns.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? kes::Utf16ToUtf8(c.text) : "missing");
        if (c.text != nullptr) {
            // A null text writes nothing, so the setting keeps what the previous case stored.
            CConfig::SetString("ArrangeOrder", c.text);
        }
        // Filled with 9s so a read that left the order untouched would show in the comparison.
        CriteriaOrder order{9, 9, 9, 9, 9};
        EXPECT_EQ(LoadOrder("ArrangeOrder", order), c.result);
        EXPECT_EQ(order, c.order);
    }
}

TEST_F(CriteriaOrderTest, ListShowsTheOrderAndMovesWithinIt) {
    CCriteriaList list({3, 1, 2, 5, 4});
    std::vector<std::u16string> keys;
    for (const int32_t code : list.Codes()) {
        keys.emplace_back(CriterionTextKey(code));
    }
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"RESULTS_DURATION", u"RESULTS_BITRATE", u"RESULTS_SIZE",
                                                 u"RESULTS_GROUP", u"OPTIONS_TAGS"}));
    EXPECT_FALSE(list.CanMoveUp(0));
    EXPECT_TRUE(list.CanMoveDown(0));
    EXPECT_TRUE(list.CanMoveUp(4));
    EXPECT_FALSE(list.CanMoveDown(4));
    EXPECT_FALSE(list.CanMoveUp(std::nullopt));
    EXPECT_EQ(list.MoveUp(0), std::nullopt);
    EXPECT_EQ(list.MoveDown(4), std::nullopt);
    // MoveUp returns the item's new index, 4 to 3 here, swapping the last two codes.
    EXPECT_EQ(list.MoveUp(4), 3u);
    EXPECT_EQ(list.Order(), (CriteriaOrder{3, 1, 2, 4, 5}));

    // Codes outside 1..5 show no item; the places they leave read as 0.
    EXPECT_EQ(CCriteriaList({2, 7, 1, 0, 3}).Order(), (CriteriaOrder{2, 1, 3, 0, 0}));
    // Zero and six lie outside the criteria and have no text key.
    EXPECT_EQ(CriterionTextKey(0), nullptr);
    EXPECT_EQ(CriterionTextKey(6), nullptr);
}

TEST_F(CriteriaOrderTest, SavedOrderReadsBack) {
    // Saving writes the codes comma-joined and returns 0 on success.
    ASSERT_EQ(SaveOrder({5, 4, 3, 2, 1}, "ArrangeOrder"), 0);
    EXPECT_EQ(CConfig::GetString("ArrangeOrder", u""), u"5,4,3,2,1");
    CriteriaOrder order{};
    EXPECT_EQ(LoadOrder("ArrangeOrder", order), 0);
    EXPECT_EQ(order, (CriteriaOrder{5, 4, 3, 2, 1}));
    // The two dialogs keep their orders apart.
    EXPECT_EQ(LoadOrder("AutomarkOrder", order), E_FAIL);
}

TEST(CriteriaOrderSaveTest, RefusedSaveIsLogged) {
    TempFolder folder;
    CLogger::SetFolder(kes::Utf8ToUtf16(folder.Path()));
    // With the store closed the save fails, and the failure must reach the log in this test's
    // folder.
    CConfig::Close(); // no store: every write fails
    EXPECT_TRUE(Failed(SaveOrder({1, 2, 3, 4, 5}, "ArrangeOrder")));
    CLogger::Close();
    const std::string log = ReadLogs(folder.Path());
    // Points the logger away from the temporary folder so later tests do not log into it.
    CLogger::SetFolder(u"");
    EXPECT_NE(log.find("CRearrangeDlg::Save"), std::string::npos) << log;
    // The log line must carry both the source name and 298.
    EXPECT_NE(log.find("298"), std::string::npos) << log;
}

TEST_F(CriteriaOrderTest, AutomarkRulesRoundTrip) {
    const AutomarkRules defaults = LoadAutomarkRules();
    // Without stored rules the methods read as 6 and the order as the default.
    EXPECT_EQ(defaults.methods, 6u);
    EXPECT_EQ(defaults.order, kDefaultCriteriaOrder);

    AutomarkRules rules;
    rules.methods = 1 | 2; // precise unticked: its threshold is kept all the same
    rules.tags = 0.73f;
    rules.content = 0.29f;
    rules.precise = 0.55f;
    rules.order = {2, 3, 1, 5, 4};
    ASSERT_EQ(SaveAutomarkRules(rules), 0);
    // Methods are stored as the bit sum 1 | 2 = 3 and thresholds as whole percents, 0.73 becoming
    // 73.
    EXPECT_EQ(CConfig::GetInt32("AutomarkMethod", -1), 3);
    EXPECT_EQ(CConfig::GetInt32("AutomarkTags", -1), 73);
    EXPECT_EQ(CConfig::GetInt32("AutomarkContent", -1), 29);
    EXPECT_EQ(CConfig::GetInt32("AutomarkPrecise", -1), 55);
    EXPECT_EQ(CConfig::GetString("AutomarkOrder", u""), u"2,3,1,5,4");
    // Saving the automark rules leaves the arrange order unset.
    EXPECT_EQ(CConfig::GetString("ArrangeOrder", u"none"), u"none");
    const AutomarkRules read = LoadAutomarkRules();
    EXPECT_EQ(read.methods, 3u);
    EXPECT_FLOAT_EQ(read.tags, 0.73f);
    EXPECT_FLOAT_EQ(read.precise, 0.55f);
    EXPECT_EQ(read.order, rules.order);
}

} // namespace
