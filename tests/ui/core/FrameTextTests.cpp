// The status bar's texts, the tab titles, the progress pane and the message about a damaged saved state.
#include "app/Translator.h"
#include "tests/support/TempFolder.h"
#include "ui/core/ProgressModel.h"
#include "ui/core/StateDamageText.h"
#include "ui/core/StatusTexts.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

// English for the keys the status uses; any other key comes back as itself.
const char16_t* English(const char16_t* key) {
    const std::u16string_view k(key);
    if (k == u"STATUS_DUPLICATES") {
        return u"duplicate(s)";
    }
    if (k == u"STATUS_CACHE") {
        return u"Cache";
    }
    if (k == u"STATUS_NEW") {
        return u"New";
    }
    if (k == u"RESULTS") {
        return u"Results";
    }
    if (k == u"ANALYSIS") {
        return u"Analysis";
    }
    if (k == u"NETWORK") {
        return u"Network";
    }
    return key;
}

TEST(StatusTextsTest, PanesAndTitles) {
    struct Case {
        StatusCounts counts;
        const char16_t* pairs;
        const char16_t* cache;
        const char16_t* progress;
        const char16_t* results;
        const char16_t* analysis;
        bool resultCommands;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0}, u"", u"Cache: 0", u"New: 0/0", u"Results", u"Analysis", false},
        {{1, 0, 5120, 250, 10},
         u"1 duplicate(s)",
         u"Cache: 5120",
         u"New: 10/250",
         u"Results (1)",
         u"Analysis",
         true},
        {{12, 3, 1234567, 250, 250},
         u"12 duplicate(s)",
         u"Cache: 1234567",
         u"New: 250/250",
         u"Results (12)",
         u"Analysis (3)",
         true},
    };
    for (const Case& c : cases) {
        const StatusTexts texts = BuildStatusTexts(c.counts, English);
        EXPECT_EQ(texts.pairsPane, c.pairs);
        EXPECT_EQ(texts.cachePane, c.cache);
        EXPECT_EQ(texts.progressPane, c.progress);
        EXPECT_EQ(texts.resultsTitle, c.results);
        EXPECT_EQ(texts.analysisTitle, c.analysis);
        EXPECT_EQ(texts.resultCommands, c.resultCommands);
    }
    EXPECT_EQ(NetworkTabTitle(English), u"Network (beta)");
    EXPECT_EQ(BuildStatusTexts({2, 0, 0, 0, 0}, [](const char16_t* key) { return key; }).pairsPane,
              u"2 STATUS_DUPLICATES")
        << "an untranslated key shows as itself";
}

TEST(ProgressModelTest, ShareTextAndColours) {
    struct Case {
        int32_t done;
        int32_t queued;
        const char16_t* text;
        int filledOf200;
        Rgb top;
        Rgb bottom;
    };
    const Case cases[] = {
        {0, 0, u"0.0%", 0, {255, 255, 255}, {255, 255, 255}},
        {5, 0, u"0.0%", 0, {255, 255, 255}, {255, 255, 255}},
        {3, 4, u"75.0%", 150, {128, 255, 128}, {198, 255, 198}},
        {453, 1000, u"45.3%", 90, {178, 255, 178}, {248, 255, 248}},
        {1, 3, u"33.3%", 66, {199, 255, 199}, {255, 255, 255}},
        // Counters a step apart: done above queued reads as full.
        {251, 250, u"100.0%", 200, {85, 255, 85}, {155, 255, 155}},
        {250, 250, u"100.0%", 200, {85, 255, 85}, {155, 255, 155}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.done << " of " << c.queued);
        const ProgressLook look = ProgressFor(c.done, c.queued);
        EXPECT_EQ(look.text, c.text);
        EXPECT_EQ(look.FilledWidth(200), c.filledOf200);
        EXPECT_EQ(look.top, c.top);
        EXPECT_EQ(look.bottom, c.bottom);
    }
    EXPECT_EQ(ProgressFor(3, 4).FilledWidth(-5), 0) << "a pane squeezed to nothing";
}

TEST(ProgressTest, AScanThatIsOverShowsFull) {
    // 6 of 26 files crashed a decoder or were passed by: never done, yet the scan has ended.
    EXPECT_EQ(ProgressFor(20, 26).text, u"76.9%");
    EXPECT_EQ(ProgressFor(20, 26, true).text, u"100.0%");
    EXPECT_EQ(ProgressFor(20, 26, true).FilledWidth(200), 200);
    EXPECT_EQ(ProgressFor(0, 0, true).text, u"0.0%") << "no scan yet";
}

// What could not be read is said only where something was lost, and where the file is, whether a copy was
// made or it stays in place until the next save; all in the built-in English.
TEST(StateDamageTextTest, SaysWhatWasLostAndWhereTheFileIs) {
    const TempFolder locale("kes-text");
    ASSERT_EQ(CTranslator::InitAt(locale.Path()), S_OK);
    const struct {
        StateDamage damage;
        std::vector<std::u16string> said;
        std::vector<std::u16string> unsaid;
    } cases[] = {
        {{false, 3, 10, u"/d/state.dat.damaged.1", false},
         {u"Damaged entries left out: 3.\n", u"Bytes that could not be read: 10.\n",
          u"A copy of the damaged file is kept as:\n/d/state.dat.damaged.1"},
         {u"Nothing of it", u"No copy"}},
        {{true, 0, 0, u"/d/state.dat.damaged.2", false},
         {u"Nothing of it could be read", u"kept as:\n/d/state.dat.damaged.2"},
         {u"Damaged entries", u"Bytes that"}},
        {{false, 0, 4, u"/d/state.dat", true},
         {u"Bytes that could not be read: 4.\n", u"until the next save keeps it aside:\n/d/state.dat"},
         {u"Damaged entries", u"A copy"}},
    };
    for (const auto& c : cases) {
        const std::u16string text = StateDamageText(c.damage);
        EXPECT_EQ(text.rfind(u"The results and the unfinished work saved at the last exit were damaged.", 0),
                  0u);
        for (const std::u16string& part : c.said) {
            EXPECT_NE(text.find(part), std::u16string::npos) << std::string(part.begin(), part.end());
        }
        for (const std::u16string& part : c.unsaid) {
            EXPECT_EQ(text.find(part), std::u16string::npos) << std::string(part.begin(), part.end());
        }
    }
    CTranslator::ResetForTesting();
}

} // namespace
