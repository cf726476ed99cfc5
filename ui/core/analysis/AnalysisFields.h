#pragma once

#include "engine/ports/AnalysisResult.h"
#include "ui/core/ColumnLayout.h"
#include "ui/core/Menu.h"
#include "ui/core/PixelRect.h"
#include "ui/core/results/ResultsCommands.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The analysis list's fourteen fields; a field's id is its column in the list's table.
enum AnalysisField : int32_t {
    kFieldFile,
    kFieldRating,
    kFieldSize,
    kFieldSampleRate,
    kFieldBitrate,
    kFieldChannels,
    kFieldDuration,
    kFieldClipping,
    kFieldSilence,
    kFieldMeanLevel,
    kFieldStep,
    kFieldMaxLevel,
    kFieldMaxFrequency,
    kFieldSpectrum,
    kFieldCount
};

// Title key of a field ("RESULTS_FILE", "ANALYSIS_RATING" ...); empty outside the fields.
const char16_t* AnalysisFieldTitle(int32_t field);
// File, rating and spectrum are left-aligned, the measures right-aligned.
bool AnalysisFieldRightAligned(int32_t field);

// A measure as its cell shows it; `poor` values are drawn in bold red.
struct AnalysisCell {
    std::u16string text;
    bool poor = false;
};
// The text of a plain field (not rating or spectrum, which are drawn); the path for the file field.
AnalysisCell AnalysisCellText(const AnalysisResult& record, int32_t field);

// A float as the standard stream writes it by default: six significant digits, "%g" style.
std::u16string FormatGeneral(float value);
// A float with a fixed number of decimals.
std::u16string FormatFixed(double value, int decimals);
// The rating bar's text: "73.4%".
std::u16string FormatRating(float rating);

// True when `a` goes before `b` in the order of `field` (ascending: smaller first). The spectrum field
// has no order: nothing goes before anything.
bool AnalysisRecordBefore(const AnalysisResult& a, const AnalysisResult& b, int32_t field, bool descending);

// The saved layout of the analysis list ("AnalysisColumns").
class CAnalysisColumns final : public CColumnLayout {
public:
    // Thirteen pairs: the spectrum field takes the values of a missing one and comes last.
    static constexpr std::u16string_view kDefault =
        u"-1:300;0:80;1:80;2:80;3:80;4:80;5:80;6:80;7:80;8:80;9:80;10:80;11:80;";

    CAnalysisColumns() : CColumnLayout(kFieldCount, "CAnalysisView::SwitchField", 407) {}
};

// The header's right-click menu: one item per field (id = field id), the file field checked and
// disabled, the others checked when shown.
Menu AnalysisFieldsMenu(const IColumnHeader& header);

// Cells this narrow or narrower stay empty.
constexpr int32_t kNarrowCell = 20;

// The rating cell: the frame (the cell less 3 pixels left and right, 2 at top and bottom) and the bar
// inside it (2 pixels in, as wide as the rating's share of the inner width). Empty for a narrow cell.
struct RatingBarGeometry {
    bool drawn = false;
    PixelRect frame;
    PixelRect bar;
};
RatingBarGeometry RatingBar(const PixelRect& cell, float rating);

// One bar of a band picture: x from left to right, y from top to bottom, all inclusive corners.
struct BandBar {
    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;
    bool operator==(const BandBar&) const = default;
};
// The 32 bars of a band picture in `rect`: none when it is less than 4 pixels high. `outlined` when the
// picture is wide enough (above 95 pixels) for outlines to help.
struct BandPicture {
    std::vector<BandBar> bars;
    bool outlined = false;
};
BandPicture BandPictureBars(const PixelRect& rect, const uint8_t* picture);
// Where a spectrum cell draws its two pictures: the cell less 1 pixel on every side; nothing (false) when
// that is narrower than 32 pixels.
bool SpectrumArea(const PixelRect& cell, PixelRect& area);

// The commands a key of the list sends, in order; each test is made on its own, so Ctrl+M marks and then
// moves.
std::vector<uint32_t> AnalysisKeyCommands(const ListKey& key);
