/*
 * Tests the spectrum window's pure helpers by calling the free functions with fixed numbers, so
 * each expected pixel or text can be traced by hand. The areas covered are round-value picking for
 * axis marks, mapping levels to heights, and bar or polygon geometry depending on how many values
 * share the plot's width. The tests also cover one- and two-channel plot layout, axis label
 * placement and texts, whether a saved window placement meets a monitor, and the options round
 * trip. Only the last test touches stored settings, through SettingsAndEnglish.
 */
#include "tests/ui/core/UiCoreTestSupport.h"
#include "ui/core/spectrum/SpectrumAxes.h"
#include "ui/core/spectrum/SpectrumGeometry.h"
#include "ui/core/spectrum/SpectrumSettings.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Each case gives a span and the value expected inside it. From 0..22050 both 10000 and 20000 fit
// and 10000 is expected. From 61..89 the tens 70 and 80 fit as well as 65, 75 and 85, and 70 is
// expected, so a multiple of ten is taken before a multiple of five.
TEST(SpectrumDrawing, NiceValuePicksTheRoundestValueInsideTheSpan) {
    struct Case {
        int64_t a, b, expected;
    };
    const Case cases[] = {
        {0, 22050, 10000}, // the widest step that lies inside
        {12000, 22050, 15000},
        {1000, 9000, 5000},
        {200, 900, 500},
        {3, 40, 20},
        {21, 29, 25}, // tens miss, fives hit
        {31, 34, 32}, // only the even middle is left
        {7, 8, 7},    // no even value in [7, 8): the middle itself
        {40, 40, 40}, // an empty span gives its middle
        {61, 89, 70}, // tens come before fives
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NiceValue(c.a, c.b), c.expected) << c.a << ".." << c.b;
    }
}

// The logarithmic level spans 150 dB: 0.001 is -60 dB, so its level is (150 - 60) / 150 = 0.6, and
// amplitudes far below -150 dB stay at 0. The linear level is the amplitude itself. SpectrumHeight
// truncates: 0.5 * 301 = 150.5 gives 150. A level above 1 is held at the full height.
TEST(SpectrumDrawing, LevelsMapMinus150DbToTheBottomAndFullScaleToTheTop) {
    EXPECT_FLOAT_EQ(SpectrumLevel(0.0f, true), 0.0f);
    EXPECT_EQ(SpectrumHeight(SpectrumLevel(0.0f, true), 300), 0) << "a silent bin sits on the bottom line";
    EXPECT_EQ(SpectrumHeight(SpectrumLevel(1e-9f, true), 300), 0);
    EXPECT_FLOAT_EQ(SpectrumLevel(1.0f, true), 1.0f);
    EXPECT_NEAR(SpectrumLevel(0.001f, true), 0.6f, 1e-5f); // -60 dB
    EXPECT_FLOAT_EQ(SpectrumLevel(0.25f, false), 0.25f);
    EXPECT_EQ(SpectrumHeight(0.5f, 301), 150) << "truncated";
    EXPECT_EQ(SpectrumHeight(SpectrumLevel(2.0f, false), 300), 300) << "beyond full scale stays in the plot";
}

TEST(SpectrumDrawing, BarsOnANarrowPlotGiveTheEdgeValuesHalfWidth) {
    // N = 32: 17 values on 40 pixels (2n < W), e = 32 units of 1.25 pixels.
    std::vector<float> values(17, 0.5f);
    values[0] = 0.0f;
    // Bars are used only when twice the value count is below the width: 2 * 17 = 34 is below 40
    // but not below 34.
    ASSERT_TRUE(SpectrumUsesBars(17, 40));
    ASSERT_FALSE(SpectrumUsesBars(17, 34));
    // On the linear scale a value of 0.5 on a height of 100 puts the bar's top at 50 with its
    // bottom on 100. The first value, 0, gives top = bottom = 100.
    const std::vector<PixelRect> bars = BuildSpectrumBars(values.data(), 17, 40, 100, false);
    ASSERT_EQ(bars.size(), 17u);
    EXPECT_EQ(bars.front().left, 0);
    EXPECT_EQ(bars.back().right, 40) << "the last bar ends on the plot's edge";
    // Spans between the bars' shared outline columns: 1 unit at the edges, 2 units in between.
    EXPECT_EQ(bars[0].right - 1 - bars[0].left, 1);
    EXPECT_EQ(bars[16].right - bars[16].left, 2);
    // An inner bar spans 2 units of 1.25 pixels, that is 2.5 pixels. Rounded onto whole columns,
    // this gives spans of 2 or 3 between the shared outline columns.
    for (size_t i = 1; i < bars.size(); ++i) {
        EXPECT_EQ(bars[i].left, bars[i - 1].right - 1) << "neighbours share their outline column, bar " << i;
        if (i < bars.size() - 1) {
            EXPECT_GE(bars[i].right - 1 - bars[i].left, 2);
            EXPECT_LE(bars[i].right - 1 - bars[i].left, 3);
        }
        EXPECT_EQ(bars[i].top, 50);
        EXPECT_EQ(bars[i].bottom, 100);
    }
    EXPECT_EQ(bars[0].top, 100) << "a value of 0 has no height";
}

// 32769 bins on 300 columns is far beyond the bar limit, so a polygon is built. A single
// full-scale spike is moved across the spectrum, including both end bins. The polygon must start
// and end on the bottom corners, hold at most width + 2 points, and raise exactly one point to y
// 0. That point's x must lie near spike * 300 / 32768; for bin 20000 this is about 183.1.
TEST(SpectrumDrawing, APolygonOf65536PointSpectraShowsEachColumnsHighestBin) {
    const int32_t n = 65536 / 2 + 1;
    const int32_t width = 300;
    const int32_t height = 150;
    for (const int32_t spike : {0, 1, 12345, 20000, n - 2, n - 1}) {
        std::vector<float> values(static_cast<size_t>(n), 0.0f);
        values[static_cast<size_t>(spike)] = 1.0f;
        ASSERT_FALSE(SpectrumUsesBars(n, width));
        const std::vector<SpectrumPoint> points = BuildSpectrumPolygon(values.data(), n, width, height, true);
        ASSERT_GE(points.size(), 3u);
        EXPECT_EQ(points.front(), (SpectrumPoint{0, height}));
        EXPECT_EQ(points.back(), (SpectrumPoint{width, height}));
        EXPECT_LE(points.size(), static_cast<size_t>(width) + 2);
        int raised = 0;
        for (size_t i = 1; i + 1 < points.size(); ++i) {
            // x strictly grows from point to point, except that the first inner point may share
            // column 0 with the starting corner.
            EXPECT_GT(points[i].x, points[i - 1].x - (i == 1 ? 1 : 0));
            if (points[i].y != height) {
                ++raised;
                EXPECT_EQ(points[i].y, 0) << "the column keeps its bin's full height";
                const double expected = static_cast<double>(spike) * width / (n - 1);
                EXPECT_NEAR(points[i].x, expected, 1.0) << "spike at bin " << spike;
            }
        }
        EXPECT_EQ(raised, 1) << "spike at bin " << spike;
    }
}

// The area is 800 by 600 pixels from y 30. The mono plot is inset 50 on the left, 5 on top and
// right, and 20 at the bottom, so it is 795 - 50 = 745 wide and 610 - 35 = 575 high. Its frequency
// axis reaches the area's bottom edge.
TEST(SpectrumDrawing, MonoFillsTheAreaAndStereoStacksTwoEqualPlots) {
    const PixelRect area{0, 30, 800, 630};
    const std::vector<SpectrumPlotLayout> mono = LayoutSpectrumPlots(area, 1);
    ASSERT_EQ(mono.size(), 1u);
    EXPECT_EQ(mono[0].plot, (PixelRect{50, 35, 795, 610}));
    EXPECT_EQ(mono[0].width, 745);
    EXPECT_EQ(mono[0].height, 575);
    EXPECT_EQ(mono[0].origin, (SpectrumPoint{50, 35}));
    EXPECT_EQ(mono[0].frequencyAxis.bottom, 630);

    // In stereo the two plots have equal heights and each keeps a 20-pixel label row below it. The
    // first plot's row must end no lower than the second plot's top.
    const std::vector<SpectrumPlotLayout> stereo = LayoutSpectrumPlots(area, 2);
    ASSERT_EQ(stereo.size(), 2u);
    EXPECT_EQ(stereo[0].height, stereo[1].height);
    EXPECT_EQ(stereo[0].plot.top, 35) << "channel 1 above";
    EXPECT_EQ(stereo[1].plot.bottom, 610);
    EXPECT_EQ(stereo[0].plot.Height(), stereo[0].height);
    EXPECT_EQ(stereo[1].origin, (SpectrumPoint{50, stereo[1].plot.top}));
    for (const SpectrumPlotLayout& plot : stereo) {
        EXPECT_EQ(plot.levelAxis.bottom, plot.plot.bottom);
        EXPECT_EQ(plot.frequencyAxis.bottom, plot.plot.bottom + 20) << "a label row under each plot";
    }
    EXPECT_LE(stereo[0].frequencyAxis.bottom, stereo[1].plot.top)
        << "the first plot's labels stay above the second";
}

// Labels, each with its box and line, must lie in the axis and never touch each other.
void ExpectApart(const std::vector<SpectrumAxisLabel>& labels, const PixelRect& box,
                 const std::string& what) {
    // Every box is checked against the axis bounds, then against every later label, so each pair
    // is compared once.
    for (size_t i = 0; i < labels.size(); ++i) {
        EXPECT_GE(labels[i].box.top, box.top) << what;
        EXPECT_LE(labels[i].box.bottom, box.bottom) << what;
        EXPECT_GE(labels[i].box.left, box.left) << what;
        EXPECT_LE(labels[i].box.right, box.right) << what;
        for (size_t j = i + 1; j < labels.size(); ++j) {
            EXPECT_FALSE(labels[i].box.Intersects(labels[j].box))
                << what << ": \"" << std::string(labels[i].text.begin(), labels[i].text.end()) << "\" and \""
                << std::string(labels[j].text.begin(), labels[j].text.end()) << "\"";
        }
    }
}

// Both level scales are swept over heights from 40 to 5000 pixels, in steps of 7 up to 1200 and
// 131 beyond. Any axis taller than 400 pixels must carry at least six labels.
TEST(SpectrumDrawing, AxisLabelsNeverOverlapAtAnySize) {
    const int32_t textHeight = 14;
    for (const bool logarithmic : {true, false}) {
        // Up to very tall axes, where one step of the scale spans many pixels.
        for (int32_t height = 40; height < 5000; height += height < 1200 ? 7 : 131) {
            const PixelRect box{0, 20, 700, 20 + height};
            const std::vector<SpectrumAxisLabel> labels = LevelAxisLabels(box, logarithmic, textHeight);
            ExpectApart(labels, box, "level axis " + std::to_string(height));
            if (height > 400) {
                EXPECT_GE(labels.size(), 6u) << "a tall axis gets labels between its ends, " << height;
            }
        }
    }
    // Text is measured at 7 pixels per character. Sample rates from 1 kHz to 1 MHz are swept over
    // widths from 120 to 6000 pixels.
    const auto measure = [](std::u16string_view text) { return static_cast<int32_t>(text.size()) * 7; };
    for (const uint32_t rate : {1000u, 8000u, 22050u, 44100u, 48000u, 96000u, 1000000u}) {
        for (int32_t width = 120; width < 6000; width += width < 1500 ? 11 : 197) {
            const PixelRect box{50, 5, 50 + width, 400};
            const std::vector<SpectrumAxisLabel> labels = FrequencyAxisLabels(box, rate, measure);
            ExpectApart(labels, box, "frequency axis " + std::to_string(rate) + " " + std::to_string(width));
        }
    }
}

TEST(SpectrumDrawing, AxisTextsFollowTheScale) {
    const PixelRect box{0, 0, 600, 600};
    const std::vector<SpectrumAxisLabel> log = LevelAxisLabels(box, true, 14);
    EXPECT_EQ(log[0].text, u"0 dB");
    EXPECT_EQ(log[1].text, u"-150 dB");
    EXPECT_EQ(log[2].text, u"-50 dB");
    EXPECT_EQ(log[2].line, 200);
    const std::vector<SpectrumAxisLabel> linear = LevelAxisLabels(box, false, 14);
    EXPECT_EQ(linear[1].text, u"0");
    EXPECT_EQ(linear[2].text, u"0.60");

    const auto measure = [](std::u16string_view text) { return static_cast<int32_t>(text.size()) * 7; };
    const std::vector<SpectrumAxisLabel> hertz = FrequencyAxisLabels({50, 0, 850, 300}, 44100, measure);
    EXPECT_EQ(hertz[0].text, u"0");
    EXPECT_EQ(hertz[1].text, u"22 050");
    EXPECT_EQ(hertz[1].line, 850);
    EXPECT_EQ(hertz[2].text, u"10 000");
    EXPECT_EQ(hertz[2].line, 50 + 800 * 10000 / 22050);
}

// A placement counts only when it overlaps a monitor with some area. Sharing just the edge x 3200
// is not enough, and zero-sized or inverted rectangles are refused. An empty monitor list refuses
// every placement.
TEST(SpectrumDrawing, APlacementIsUsedOnlyWhenItMeetsAMonitor) {
    const std::vector<PixelRect> monitors{{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}};
    struct Case {
        PixelRect rect;
        bool usable;
    };
    const Case cases[] = {
        {{100, 100, 700, 500}, true},
        {{3000, 900, 3600, 1400}, true},    // partly on the second monitor
        {{-500, -300, 10, 10}, true},       // a corner on the first
        {{3200, 0, 3800, 400}, false},      // touches the second monitor's edge only
        {{0, 0, 0, 0}, false},              // never saved
        {{500, 500, 400, 700}, false},      // empty
        {{-2000, 2000, -1000, 2600}, false} // a monitor that is gone
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SpectrumPlacementUsable(c.rect, monitors), c.usable) << c.rect.left << "," << c.rect.top;
    }
    EXPECT_FALSE(SpectrumPlacementUsable({100, 100, 700, 500}, {}));
}

TEST(SpectrumDrawing, SettingsAndPlacementRoundTrip) {
    SettingsAndEnglish settings;
    // The defaults are the logarithmic scale, a size of 4096 and an overlap of 50. Loading a
    // placement before any save gives E_FAIL.
    const SpectrumOptions defaults = LoadSpectrumOptions();
    EXPECT_TRUE(defaults.logarithmic);
    EXPECT_EQ(defaults.size, 4096);
    EXPECT_EQ(defaults.overlap, 50);
    SpectrumPlacement placement;
    EXPECT_EQ(LoadSpectrumPlacement({{0, 0, 1920, 1080}}, placement), E_FAIL) << "nothing saved yet";

    SaveSpectrumOptions({false, 3000, 90});
    SaveSpectrumPlacement({{40, 50, 840, 650}, true});
    const SpectrumOptions options = LoadSpectrumOptions();
    EXPECT_FALSE(options.logarithmic);
    EXPECT_EQ(options.size, 3000);
    // A size of 3000 is saved and read back although it is no entry of the size choices, whose
    // index lookup then gives -1.
    EXPECT_EQ(SpectrumChoiceIndex(SpectrumSizeChoices(), options.size), -1) << "not in the list";
    EXPECT_EQ(SpectrumChoiceIndex(SpectrumOverlapChoices(), options.overlap), 9);
    ASSERT_EQ(LoadSpectrumPlacement({{0, 0, 1920, 1080}}, placement), S_OK);
    EXPECT_EQ(placement.rect, (PixelRect{40, 50, 840, 650}));
    EXPECT_TRUE(placement.maximised);
    // 62500 shows as 1:02, so the value is read as milliseconds and the half second is dropped.
    EXPECT_EQ(SpectrumBuildingText(62500), u"Building spectrum (1:02)");
    EXPECT_EQ(SpectrumOverlapText(90), u"90%");
}

} // namespace
