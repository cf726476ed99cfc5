// The analysis list's decisions: the rating, the cell texts and their red thresholds, the rating colours,
// the bar and band geometry, the column layout, the fields menu and the keys.
#include "app/Translator.h"
#include "tests/support/TempFolder.h"
#include "tests/ui/core/FakeColumnHeader.h"
#include "ui/core/CommandIds.h"
#include "ui/core/analysis/AnalysisFields.h"
#include "ui/core/analysis/AnalysisRating.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The texts in the built-in English.
class AnalysisTextsTest : public ::testing::Test {
protected:
    // The translator is pointed at an empty temporary folder and reset after each test, so the
    // next test starts without it.
    void SetUp() override { CTranslator::InitAt(m_empty.Path()); }
    void TearDown() override { CTranslator::ResetForTesting(); }

private:
    TempFolder m_empty;
};

// Each UTF-16 unit is cut down to one char, which works only because every expected text here is
// ASCII.
std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// A clean 44.1 kHz stereo file at 128 kbit/s and full bandwidth: rates 1.0.
AnalysisData Clean() {
    AnalysisData data;
    data.sampleRate = 44100;
    data.bitRate = 128000;
    data.highestFrequency = 18500;
    data.channels = 2;
    data.maxLevel = 0.75f;
    data.meanLevel = 0.0f;
    data.smallestStep = 0.00001f;
    return data;
}

// The rating is a product of factors. Sample rate, bit rate and highest frequency each go linearly
// from 0.5 at their lower bound (22050 Hz, 64 kbit/s, 12 kHz) to 1.0 at their upper bound (44100,
// 128000, 18500), and are held at those ends. Mono halves the rating.
TEST(AnalysisRatingTest, FactorsAtTheirValuesAndBoundaries) {
    struct Case {
        const char* name;
        void (*change)(AnalysisData&);
        float rating;
    };
    const Case cases[] = {
        {"clean", [](AnalysisData&) {}, 1.0f},
        {"above every upper bound",
         [](AnalysisData& d) { d.sampleRate = 96000, d.bitRate = 320000, d.highestFrequency = 22000; }, 1.0f},
        {"22050 Hz mono 64 kbit/s to 12 kHz",
         [](AnalysisData& d) {
             // Four factors each at 0.5 give 0.5^4 = 0.0625. Halfway (33075, 96000, 15250) gives
             // 0.75^3 = 0.421875, and a bit rate of 0 leaves only the 0.5 of the sample rate.
             d.sampleRate = 22050, d.channels = 1, d.bitRate = 64000, d.highestFrequency = 12000;
         },
         0.0625f},
        {"below every lower bound",
         [](AnalysisData& d) { d.sampleRate = 8000, d.bitRate = 8000, d.highestFrequency = 3000; }, 0.125f},
        {"bit rate unknown", [](AnalysisData& d) { d.bitRate = 0, d.sampleRate = 22050; }, 0.5f},
        {"each factor halfway",
         [](AnalysisData& d) { d.sampleRate = 33075, d.bitRate = 96000, d.highestFrequency = 15250; },
         0.421875f},
        {"100 clipped samples", [](AnalysisData& d) { d.clipping = 100; }, 0.85f},
        {"max level 0.75 is not lowered", [](AnalysisData& d) { d.maxLevel = 0.75f; }, 1.0f},
        {"max level 0.5", [](AnalysisData& d) { d.maxLevel = 0.5f; }, 0.85f},
        {"max level 0.25", [](AnalysisData& d) { d.maxLevel = 0.25f; }, 0.7f},
        {"max level 0.1 counts as 0.25", [](AnalysisData& d) { d.maxLevel = 0.1f; }, 0.7f},
        {"mean 0.2 counts as 0.1", [](AnalysisData& d) { d.meanLevel = 0.2f; }, 0.7f},
        {"mean 0.1", [](AnalysisData& d) { d.meanLevel = 0.1f; }, 0.7f},
        {"mean 0.075", [](AnalysisData& d) { d.meanLevel = 0.075f; }, 0.85f},
        {"mean 0.05", [](AnalysisData& d) { d.meanLevel = 0.05f; }, 1.0f},
        {"mean just below 0.05", [](AnalysisData& d) { d.meanLevel = 0.0499f; }, 1.0f},
        {"step 0.00004 halves", [](AnalysisData& d) { d.smallestStep = 0.00004f; }, 0.5f},
        {"step just below 0.00004", [](AnalysisData& d) { d.smallestStep = 0.0000399f; }, 1.0f},
        {"everything at once",
         [](AnalysisData& d) {
             // Mono 0.5, 100 clips 0.85, max level 0.5 gives 0.85, mean 0.1 gives 0.7, and a step
             // above 0.00004 gives 0.5, all multiplied together.
             d.channels = 1, d.clipping = 100, d.maxLevel = 0.5f, d.meanLevel = 0.1f, d.smallestStep = 0.001f;
         },
         0.5f * 0.85f * 0.85f * 0.7f * 0.5f},
    };
    for (const Case& c : cases) {
        AnalysisData data = Clean();
        c.change(data);
        // The tolerance of 2e-7 absorbs float rounding in products such as the last case.
        EXPECT_NEAR(CalcQualityRating(data), c.rating, 2e-7) << c.name;
    }
}

// The light colour is the base plus 70 on each channel, capped at 255: 85 becomes 155, and 212
// becomes 255. A rating below 0 gives the colours of 0.
TEST(AnalysisRatingTest, BarColoursFromRedThroughPaleToBlue) {
    struct Case {
        float rating;
        Rgb base;
        Rgb light;
    };
    const Case cases[] = {
        {0.0f, {255, 0, 0}, {255, 70, 70}},       {0.25f, {255, 85, 85}, {255, 155, 155}},
        {0.5f, {255, 170, 170}, {255, 240, 240}}, {0.75f, {170, 170, 212}, {240, 240, 255}},
        {1.0f, {85, 170, 255}, {155, 240, 255}},  {-1.0f, {255, 0, 0}, {255, 70, 70}},
    };
    for (const Case& c : cases) {
        const RatingColours colours = RatingBarColours(c.rating);
        EXPECT_EQ(colours.base, c.base) << c.rating;
        EXPECT_EQ(colours.light, c.light) << c.rating;
    }
}

// Poor means at or below 22050 Hz, 64000 bit/s, 0.25 max level and 12000 Hz; at or above 100 clips
// and 0.1 mean; mono; and a step above 0.00004. Silence is never poor.
TEST_F(AnalysisTextsTest, CellTextsAndRedThresholdsAtTheirBoundaries) {
    struct Case {
        const char* name;
        int32_t field;
        void (*set)(AnalysisData&);
        const char* text;
        bool poor;
    };
    const Case cases[] = {
        {"rate 22050 is poor", kFieldSampleRate, [](AnalysisData& d) { d.sampleRate = 22050; }, "22 050",
         true},
        {"rate 22051 is not", kFieldSampleRate, [](AnalysisData& d) { d.sampleRate = 22051; }, "22 051",
         false},
        {"bit rate 64000 is poor", kFieldBitrate, [](AnalysisData& d) { d.bitRate = 64000; }, "64.00 Kbit",
         true},
        {"bit rate 64010 is not", kFieldBitrate, [](AnalysisData& d) { d.bitRate = 64010; }, "64.01 Kbit",
         false},
        {"mono is poor", kFieldChannels, [](AnalysisData& d) { d.channels = 1; }, "Mono", true},
        {"stereo", kFieldChannels, [](AnalysisData& d) { d.channels = 2; }, "Stereo", false},
        {"100 clips are poor", kFieldClipping, [](AnalysisData& d) { d.clipping = 100; }, "100", true},
        {"99 clips", kFieldClipping, [](AnalysisData& d) { d.clipping = 99; }, "99", false},
        {"clips in %g", kFieldClipping, [](AnalysisData& d) { d.clipping = 1234567; }, "1.23457e+06", true},
        {"silence is never poor", kFieldSilence, [](AnalysisData& d) { d.silence = 250; }, "250", false},
        {"mean 0.1 is poor", kFieldMeanLevel, [](AnalysisData& d) { d.meanLevel = 0.1f; }, "0.100000", true},
        {"mean 0.099999", kFieldMeanLevel, [](AnalysisData& d) { d.meanLevel = 0.099999f; }, "0.099999",
         false},
        {"step 0.00004 is not poor", kFieldStep, [](AnalysisData& d) { d.smallestStep = 0.00004f; },
         "0.000040", false},
        {"step 0.000041", kFieldStep, [](AnalysisData& d) { d.smallestStep = 0.000041f; }, "0.000041", true},
        {"max 0.25 is poor", kFieldMaxLevel, [](AnalysisData& d) { d.maxLevel = 0.25f; }, "0.250000", true},
        {"max 0.250001", kFieldMaxLevel, [](AnalysisData& d) { d.maxLevel = 0.250001f; }, "0.250001", false},
        {"12000 Hz is poor", kFieldMaxFrequency, [](AnalysisData& d) { d.highestFrequency = 12000; },
         "12 000", true},
        {"12000.9 Hz is cut to 12000", kFieldMaxFrequency,
         [](AnalysisData& d) { d.highestFrequency = 12000.9f; }, "12 000", true},
        {"12001 Hz", kFieldMaxFrequency, [](AnalysisData& d) { d.highestFrequency = 12001; }, "12 001",
         false},
        {"size", kFieldSize, [](AnalysisData& d) { d.fileSize = 5000000; }, "4.77 Mb", false},
        {"duration", kFieldDuration, [](AnalysisData& d) { d.durationMs = 62500; }, "1:02", false},
    };
    for (const Case& c : cases) {
        // Each case starts from Clean() and changes only the field it checks.
        AnalysisResult record{u"/m/a.mp3", Clean()};
        c.set(record.data);
        const AnalysisCell cell = AnalysisCellText(record, c.field);
        EXPECT_EQ(Narrow(cell.text), c.text) << c.name;
        EXPECT_EQ(cell.poor, c.poor) << c.name;
    }
    // The file column shows the path exactly as stored.
    EXPECT_EQ(Narrow(AnalysisCellText(AnalysisResult{u"/m/a.mp3", {}}, kFieldFile).text), "/m/a.mp3");
}

// FormatGeneral acts like printf's %g with six significant digits: 1234567 becomes 1.23457e+06 and
// 0.00001 becomes 1e-05. The rating is a percentage with one decimal.
TEST(AnalysisCellsTest, NumberFormats) {
    struct Case {
        float value;
        const char* general;
    };
    const Case cases[] = {{0.0f, "0"},
                          {3.0f, "3"},
                          {2044.0f, "2044"},
                          {123456.0f, "123456"},
                          {1234567.0f, "1.23457e+06"},
                          {0.5f, "0.5"},
                          {0.0001f, "0.0001"},
                          {0.00001f, "1e-05"},
                          {1.0f / 3.0f, "0.333333"}};
    for (const Case& c : cases) {
        EXPECT_EQ(Narrow(FormatGeneral(c.value)), c.general) << c.value;
    }
    EXPECT_EQ(Narrow(FormatRating(0.734f)), "73.4%");
    EXPECT_EQ(Narrow(FormatRating(1.0f)), "100.0%");
    EXPECT_EQ(Narrow(FormatRating(0.5f)), "50.0%");
    EXPECT_EQ(Narrow(FormatFixed(0.1234567, 6)), "0.123457");
}

// The frame is inset 3 pixels across and 2 down, {103,12,197,28}, and the bar 2 more,
// {105,14,195,26}. At 0.5 the bar ends at 105 + 90/2 = 150. A 20-pixel-wide cell is too narrow to
// draw, while 21 pixels is enough.
TEST(AnalysisCellsTest, RatingBarGeometry) {
    const PixelRect cell{100, 10, 200, 30};
    const RatingBarGeometry half = RatingBar(cell, 0.5f);
    ASSERT_TRUE(half.drawn);
    EXPECT_EQ(half.frame, (PixelRect{103, 12, 197, 28}));
    // Half of the 90-pixel inner width.
    EXPECT_EQ(half.bar, (PixelRect{105, 14, 150, 26}));
    EXPECT_EQ(RatingBar(cell, 1.0f).bar, (PixelRect{105, 14, 195, 26}));
    EXPECT_EQ(RatingBar(cell, 0.0f).bar.Width(), 0);
    EXPECT_FALSE(RatingBar(PixelRect{0, 0, 20, 20}, 1.0f).drawn);
    EXPECT_TRUE(RatingBar(PixelRect{0, 0, 21, 20}, 1.0f).drawn);
}

TEST(AnalysisCellsTest, BandPictureGeometryAtNarrowAndWideCells) {
    // The levels rise by 8 from 0 to 248, and the last one is set to 255, which reaches the top
    // row.
    uint8_t picture[32];
    for (int i = 0; i < 32; ++i) {
        picture[i] = static_cast<uint8_t>(i * 8);
    }
    picture[31] = 255;

    PixelRect area;
    // The area is inset one pixel on every side and needs 32 pixels inside, one per band, so a
    // width of 33 leaves 31 and fails while 34 leaves 32 and passes.
    EXPECT_FALSE(SpectrumArea(PixelRect{0, 0, 33, 20}, area)) << "31 pixels inside";
    ASSERT_TRUE(SpectrumArea(PixelRect{0, 0, 34, 20}, area));
    EXPECT_EQ(area, (PixelRect{1, 1, 33, 19}));

    // 32 pixels wide: bars one pixel apart, no outlines.
    const BandPicture narrow = BandPictureBars(PixelRect{10, 0, 42, 18}, picture);
    ASSERT_EQ(narrow.bars.size(), 32u);
    EXPECT_FALSE(narrow.outlined);
    // Level 0 gives a bar with top equal to bottom (17 of an 18-pixel cell), so nothing is filled.
    EXPECT_EQ(narrow.bars[0], (BandBar{10, 10, 17, 17}));
    EXPECT_EQ(narrow.bars[1].left, 10);
    EXPECT_EQ(narrow.bars[31], (BandBar{40, 41, 0, 17}));
    // Level 128 of 255 reaches about half of the 17 inner rows.
    EXPECT_EQ(narrow.bars[16].top, 17 - 128 * 17 / 255);

    // From 96 pixels on the bars get outlines and each spans three pixels.
    EXPECT_FALSE(BandPictureBars(PixelRect{0, 0, 95, 20}, picture).outlined);
    // At 96 pixels each of the 32 bars spans three pixels, 0 to 2 up to 92 to 95, and level 255
    // reaches row 0 of the 19 inner rows.
    const BandPicture wide = BandPictureBars(PixelRect{0, 0, 96, 20}, picture);
    EXPECT_TRUE(wide.outlined);
    EXPECT_EQ(wide.bars[0], (BandBar{0, 2, 19, 19}));
    EXPECT_EQ(wide.bars[31], (BandBar{92, 95, 0, 19}));
    for (size_t i = 1; i < wide.bars.size(); ++i) {
        EXPECT_EQ(wide.bars[i].left, wide.bars[i - 1].right) << "bars touch at " << i;
    }

    // A cell lower than 4 pixels gives no bars at all, while 4 pixels gives all 32.
    EXPECT_TRUE(BandPictureBars(PixelRect{0, 0, 96, 3}, picture).bars.empty()) << "below 4 pixels high";
    EXPECT_EQ(BandPictureBars(PixelRect{0, 0, 96, 4}, picture).bars.size(), 32u);
}

// The text holds one "predecessor:width;" entry per field in field-id order, with -1 for no
// predecessor. A negative width stores a hidden field's width, a width of 0 hides the field, and
// fields with no entry get 100 in id order.
TEST(AnalysisColumnsTest, LoadSwitchAndSave) {
    struct Case {
        const char* name;
        std::u16string_view text;
        std::vector<int32_t> order;
        std::vector<int32_t> widths; // of the shown fields, in display order
    };
    const Case cases[] = {
        {"the default: spectrum last at 100",
         CAnalysisColumns::kDefault,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
         {300, 80, 80, 80, 80, 80, 80, 80, 80, 80, 80, 80, 80, 100}},
        {"empty: all at 100 in id order",
         u"",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
         {100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100}},
        {"a width of 0 restores the field hidden",
         u"-1:300;0:80;1:0;2:80;",
         {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
         {300, 80, 80, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100}},
        {"a negative file width is shown positive",
         u"-1:-250;",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
         {}},
        {"a predecessor outside the fields counts as none",
         u"-1:300;14:80;",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
         {}},
    };
    for (const Case& c : cases) {
        CAnalysisColumns columns;
        FakeColumnHeader header;
        columns.Parse(c.text);
        columns.Apply(header);
        EXPECT_EQ(header.order, c.order) << c.name;
        std::vector<int32_t> widths;
        for (const int32_t field : header.order) {
            widths.push_back(header.Width(field));
        }
        if (!c.widths.empty()) {
            EXPECT_EQ(widths, c.widths) << c.name;
        }
    }

    CAnalysisColumns columns;
    FakeColumnHeader header;
    columns.Parse(CAnalysisColumns::kDefault);
    columns.Apply(header);
    // The width is set on the header directly, to check that Switch remembers it while Size is
    // hidden.
    header.widths[kFieldSize] = 120;
    // Hiding Size and showing it again puts it back after Rating with its width.
    EXPECT_TRUE(columns.Switch(header, kFieldSize));
    EXPECT_FALSE(header.IsShown(kFieldSize));
    EXPECT_TRUE(columns.Switch(header, kFieldSize));
    // Size goes back after its remembered predecessor, Rating, at position 2.
    EXPECT_EQ(header.Position(kFieldSize), 2);
    EXPECT_EQ(header.Width(kFieldSize), 120);
    // Hiding Size, then Rating, and showing Size again puts it right after File.
    columns.Switch(header, kFieldSize);
    columns.Switch(header, kFieldRating);
    columns.Switch(header, kFieldSize);
    // With its predecessor Rating hidden, Size goes in right after File.
    EXPECT_EQ(header.Position(kFieldSize), 1);
    // File cannot be switched, and id 14 lies outside the 14 fields, so both calls refuse.
    EXPECT_FALSE(columns.Switch(header, kFieldFile)) << "the file column stays";
    EXPECT_FALSE(columns.Switch(header, 14));
    // Capture reads the header back into the columns before Format. Rating now shows as "0:-80",
    // hidden with width 80, and Size as "0:120", after File with width 120.
    columns.Capture(header);
    EXPECT_EQ(columns.Format(),
              u"-1:300;0:-80;0:120;2:80;3:80;4:80;5:80;6:80;7:80;8:80;9:80;10:80;11:80;12:100;");
}

TEST_F(AnalysisTextsTest, FieldsMenuListsSampleRateBeforeSize) {
    FakeColumnHeader header;
    header.order = {0, 1, 2, 13};
    const Menu menu = AnalysisFieldsMenu(header);
    // There is one item for each of the 14 fields, shown or not. Checked items are the fields in
    // the header's order {0,1,2,13}, and File is disabled because it cannot be hidden.
    ASSERT_EQ(menu.items.size(), 14u);
    std::vector<uint32_t> ids;
    for (const MenuItem& item : menu.items) {
        ids.push_back(item.id);
    }
    // Sample rate (3) is listed before Size (2); all other items are in id order.
    EXPECT_EQ(ids, (std::vector<uint32_t>{0, 1, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(Narrow(menu.items[2].text), "Sample rate");
    EXPECT_EQ(menu.items[0].checked, true);
    EXPECT_EQ(menu.items[0].enabled, false);
    EXPECT_EQ(menu.items[2].checked, false);
    EXPECT_EQ(menu.items[3].checked, true);
    EXPECT_EQ(menu.items[13].checked, true);
    EXPECT_EQ(menu.items[13].enabled, true);
}

// Each key maps to a list of commands that run in that order: Ctrl+M gives mark, then move. A
// letter without Ctrl gives no commands.
TEST(AnalysisKeysTest, EachTestOnItsOwn) {
    struct Case {
        const char* name;
        ListKey key;
        std::vector<uint32_t> commands;
    };
    const Case cases[] = {
        {"Delete", {true, false, 0, false}, {cmd::kDelete}},
        {"Space", {false, true, 0, false}, {cmd::kMarkUnmark}},
        {"Ctrl+P", {false, false, u'P', true}, {cmd::kPlay}},
        {"Ctrl+B", {false, false, u'B', true}, {cmd::kBrowse}},
        {"Ctrl+I", {false, false, u'I', true}, {cmd::kIgnore}},
        {"Ctrl+M marks, then moves", {false, false, u'M', true}, {cmd::kMarkUnmark, cmd::kMove}},
        {"Ctrl+S", {false, false, u'S', true}, {cmd::kSpectrum}},
        {"Ctrl+N", {false, false, u'N', true}, {cmd::kNetFind}},
        {"P alone", {false, false, u'P', false}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AnalysisKeyCommands(c.key), c.commands) << c.name;
    }
}

} // namespace
