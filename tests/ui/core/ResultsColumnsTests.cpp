// The results list's column layout and keys.
#include "tests/ui/core/FakeColumnHeader.h"
#include "ui/core/CommandIds.h"
#include "ui/core/results/ResultsColumns.h"
#include "ui/core/results/ResultsCommands.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

using FakeHeader = FakeColumnHeader;

// Each case parses a text of "slot:width;" entries and applies it to a fresh fake header, then
// compares the shown order. The same layout is then used for switching, capturing and formatting.
TEST(ResultsColumnsTest, LoadSwitchAndSave) {
    struct Case {
        const char* name;
        std::u16string_view text;
        std::vector<int32_t> order;
    };
    const Case cases[] = {
        {"the default shows all in slot order",
         CResultsColumns::kDefault,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"a negative width hides",
         u"-1:300;0:80;1:-80;2:80;3:80;4:80;5:80;6:200;7:200;8:200;9:50;",
         {0, 1, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"a malformed entry ends the text; the rest shown last",
         u"-1:300;0:80;bad;2:80;",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"order follows the previous slots", u"-1:300;2:80;0:80;", {0, 2, 1, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"the file column cannot be hidden", u"-1:-250;", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const Case& c : cases) {
        CResultsColumns columns;
        FakeHeader header;
        // Parse changes only the object. The header sees nothing until Apply.
        columns.Parse(c.text);
        columns.Apply(header);
        EXPECT_EQ(header.order, c.order) << c.name;
    }

    CResultsColumns columns;
    FakeHeader header;
    // This is the layout of the second case, with one column hidden by its negative width.
    columns.Parse(u"-1:300;0:80;1:-80;2:80;3:80;4:80;5:80;6:200;7:200;8:200;9:50;");
    columns.Apply(header);
    EXPECT_EQ(header.Width(kSlotFile), 300);
    // Shown again from the chooser, tags return after content at their width.
    EXPECT_TRUE(columns.Switch(header, kSlotTags));
    EXPECT_EQ(header.order, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(header.Width(kSlotTags), 80);
    // Hiding a predecessor of a hidden slot: the slot comes back after the nearest shown one.
    columns.Switch(header, kSlotPrecise);
    columns.Switch(header, kSlotTags);
    EXPECT_TRUE(columns.Switch(header, kSlotPrecise));
    EXPECT_EQ(header.order, (std::vector<int32_t>{0, 1, 3, 4, 5, 6, 7, 8, 9, 10}));
    // The file column cannot be switched. Slot 11 lies outside the eleven columns, so both calls
    // return false.
    EXPECT_FALSE(columns.Switch(header, kSlotFile));
    EXPECT_FALSE(columns.Switch(header, 11));
    header.widths[kSlotArtist] = 150;
    // Capture copies the header's current widths back, so the artist column's 150 appears in
    // Format's text.
    columns.Capture(header);
    EXPECT_EQ(columns.Format(), u"-1:300;0:80;1:-80;1:80;3:80;4:80;5:80;6:150;7:200;8:200;9:50;");
}

TEST(ResultsColumnsTest, ScoreColumnsFollowTheMethods) {
    CResultsColumns columns;
    FakeHeader header;
    columns.Parse(CResultsColumns::kDefault);
    columns.Apply(header);
    // The argument selects the score methods. With 4, two columns leave the order.
    columns.ShowScoreColumns(header, 4);
    EXPECT_EQ(header.order, (std::vector<int32_t>{0, 3, 4, 5, 6, 7, 8, 9, 10}));
    // Tags were hidden after content, so their predecessor is the file column.
    columns.ShowScoreColumns(header, 7);
    EXPECT_EQ(header.order, (std::vector<int32_t>{0, 2, 1, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(ResultsKeysTest, KeysSendTheirCommandsInOrder) {
    struct Case {
        ListKey key;
        std::vector<uint32_t> commands;
    };
    // A letter only sends commands with the fourth field true. The last case shows M without it
    // sending nothing.
    const Case cases[] = {
        {{true, false, 0, false}, {cmd::kDelete}},
        {{false, true, 0, false}, {cmd::kMarkUnmark}},
        {{false, false, u'M', true}, {cmd::kMarkUnmark, cmd::kMove}},
        {{false, false, u'P', true}, {cmd::kPlay}},
        {{false, false, u'B', true}, {cmd::kBrowse}},
        {{false, false, u'E', true}, {cmd::kTagEditor}},
        {{false, false, u'I', true}, {cmd::kIgnore}},
        {{false, false, u'S', true}, {cmd::kSpectrum}},
        {{false, false, u'N', true}, {cmd::kNetFind}},
        {{false, false, u'R', true}, {cmd::kRearrange}},
        {{false, false, u'A', true}, {cmd::kAutomark}},
        {{false, false, u'M', false}, {}},
    };
    for (const Case& c : cases) {
        // The letter is printed as a char so a failing case names its key.
        EXPECT_EQ(ResultsKeyCommands(c.key), c.commands) << static_cast<char>(c.key.letter);
    }
}

} // namespace
