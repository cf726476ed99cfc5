/*
 * Turns analysis records into what the list shows: cell texts with a poor flag, an order for each
 * field, the column menu, the rating bar and band picture geometry, and the commands of the list's
 * keys. Fields index kTitles directly; kMenuOrder only changes the order of the menu. The
 * thresholds below decide which cells are flagged as poor. None of the functions keeps state of
 * its own.
 */
#include "ui/core/analysis/AnalysisFields.h"

#include "app/Translator.h"
#include "platform/Text.h"
#include "ui/core/ColumnMenu.h"
#include "ui/core/CommandIds.h"
#include "ui/core/Formatters.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// Indexed by field id, so the order of the entries must follow AnalysisField.
constexpr const char16_t* kTitles[kFieldCount] = {
    u"RESULTS_FILE",     u"ANALYSIS_RATING",   u"RESULTS_SIZE",     u"ANALYSIS_SAMPLERATE",
    u"RESULTS_BITRATE",  u"ANALYSIS_CHANNELS", u"RESULTS_DURATION", u"ANALYSIS_CLIPPING",
    u"ANALYSIS_SILENCE", u"ANALYSIS_ABSMEAN",  u"ANALYSIS_MINSTEP", u"ANALYSIS_ABSMAX",
    u"ANALYSIS_MAXFREQ", u"ANALYSIS_SPECTRUM"};

// The menu lists sample rate before size.
constexpr int32_t kMenuOrder[kFieldCount] = {
    kFieldFile,     kFieldRating,   kFieldSampleRate,   kFieldSize,    kFieldBitrate,
    kFieldChannels, kFieldDuration, kFieldClipping,     kFieldSilence, kFieldMeanLevel,
    kFieldStep,     kFieldMaxLevel, kFieldMaxFrequency, kFieldSpectrum};

// Thresholds of poor values, compared with the stored single-precision measures.
constexpr uint32_t kLowSampleRate = 22050;
constexpr uint32_t kLowBitRate = 64000;
constexpr float kManyClips = 100.0f;
constexpr float kLargeMean = 0.1f;
constexpr float kCoarseStep = 0.00004f;
constexpr float kLowMaxLevel = 0.25f;
constexpr uint32_t kLowFrequency = 12000;

// Builds a UTF-16 string from the ASCII characters that to_chars wrote between first and last.
std::u16string Chars(const char* first, const char* last) {
    return kes::AsciiToUtf16(std::string_view(first, static_cast<size_t>(last - first)));
}

// The highest frequency cut to a whole number of hertz.
uint32_t WholeHertz(float frequency) {
    // Written as a negated comparison, so NaN, zero and negative values all give 0, which the cell
    // then flags as poor.
    if (!(frequency > 0.0f)) {
        return 0;
    }
    // Values too large for uint32_t saturate at its maximum instead of overflowing the cast;
    // 12345.9 becomes 12345.
    return frequency >= 4294967295.0f ? 0xFFFFFFFFu : static_cast<uint32_t>(frequency);
}

// Descending swaps the operands instead of negating the result, so equal values are "not before"
// either way and stable sorts keep their order.
template <class T> bool Before(const T& a, const T& b, bool descending) {
    return descending ? b < a : a < b;
}

} // namespace

const char16_t* AnalysisFieldTitle(int32_t field) {
    return field >= 0 && field < kFieldCount ? kTitles[field] : u"";
}

bool AnalysisFieldRightAligned(int32_t field) {
    return field != kFieldFile && field != kFieldRating && field != kFieldSpectrum;
}

std::u16string FormatGeneral(float value) {
    char buffer[64];
    // Six significant digits in general notation: 0.5 gives "0.5" and 1234567 gives "1.23457e+06".
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return Chars(buffer, end.ptr);
}

std::u16string FormatFixed(double value, int decimals) {
    // Large enough for any finite double in fixed notation, whose integer part can run to 309
    // digits; a failed conversion gives an empty string.
    char buffer[400];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return end.ec == std::errc() ? Chars(buffer, end.ptr) : std::u16string();
}

std::u16string FormatRating(float rating) {
    // The rating is a share from 0 to 1: 0.734 becomes 73.4 and then "73.4%".
    return FormatFixed(static_cast<double>(rating) * 100.0, 1) + u"%";
}

AnalysisCell AnalysisCellText(const AnalysisResult& record, int32_t field) {
    const AnalysisData& data = record.data;
    switch (field) {
    case kFieldFile:
        return {record.path, false};
    case kFieldSize:
        return {FormatSize(data.fileSize), false};
    case kFieldSampleRate:
        // The test is at or below 22050 Hz, so 22050 itself is flagged as poor.
        return {FormatNumber(data.sampleRate), data.sampleRate <= kLowSampleRate};
    case kFieldBitrate:
        return {FormatBitrate(data.bitRate), data.bitRate <= kLowBitRate};
    case kFieldChannels:
        // Any channel count other than 1 shows as stereo; only mono is flagged as poor.
        return {Translate(data.channels == 1 ? u"FORMAT_MONO" : u"FORMAT_STEREO"), data.channels == 1};
    case kFieldDuration:
        return {FormatDuration(data.durationMs), false};
    case kFieldClipping:
        // Clipping is poor from 100 clips on, the mean level from 0.1 on, and the smallest step
        // only when strictly above 0.00004.
        return {FormatGeneral(data.clipping), data.clipping >= kManyClips};
    case kFieldSilence:
        return {FormatGeneral(data.silence), false};
    case kFieldMeanLevel:
        return {FormatFixed(data.meanLevel, 6), data.meanLevel >= kLargeMean};
    case kFieldStep:
        return {FormatFixed(data.smallestStep, 6), data.smallestStep > kCoarseStep};
    case kFieldMaxLevel:
        return {FormatFixed(data.maxLevel, 6), data.maxLevel <= kLowMaxLevel};
    // The frequency is cut to whole hertz before both the text and the test, so 12000.7 shows as
    // 12000 and counts as poor.
    case kFieldMaxFrequency: {
        const uint32_t hertz = WholeHertz(data.highestFrequency);
        return {FormatNumber(hertz), hertz <= kLowFrequency};
    }
    // Rating and spectrum are drawn, not written, so they get an empty cell that is not poor.
    default:
        return {};
    }
}

bool AnalysisRecordBefore(const AnalysisResult& a, const AnalysisResult& b, int32_t field, bool descending) {
    const AnalysisData& x = a.data;
    const AnalysisData& y = b.data;
    switch (field) {
    case kFieldFile:
        // Code unit by code unit, a prefix first.
        return Before(a.path, b.path, descending);
    case kFieldRating:
        return Before(x.rating, y.rating, descending);
    case kFieldSize:
        return Before(x.fileSize, y.fileSize, descending);
    case kFieldSampleRate:
        return Before(x.sampleRate, y.sampleRate, descending);
    case kFieldBitrate:
        return Before(x.bitRate, y.bitRate, descending);
    case kFieldChannels:
        return Before(x.channels, y.channels, descending);
    case kFieldDuration:
        return Before(x.durationMs, y.durationMs, descending);
    case kFieldClipping:
        return Before(x.clipping, y.clipping, descending);
    case kFieldSilence:
        return Before(x.silence, y.silence, descending);
    case kFieldMeanLevel:
        return Before(x.meanLevel, y.meanLevel, descending);
    case kFieldStep:
        return Before(x.smallestStep, y.smallestStep, descending);
    case kFieldMaxLevel:
        return Before(x.maxLevel, y.maxLevel, descending);
    case kFieldMaxFrequency:
        return Before(x.highestFrequency, y.highestFrequency, descending);
    // Spectrum and unknown fields compare equal, so a stable sort leaves their rows where they
    // are.
    default:
        return false;
    }
}

Menu AnalysisFieldsMenu(const IColumnHeader& header) {
    // ColumnChooserMenu keeps slot 0 shown, and slot 0 must be the file field.
    static_assert(kFieldFile == 0, "the chooser keeps slot 0 shown");
    return ColumnChooserMenu(header, kMenuOrder, &AnalysisFieldTitle);
}

RatingBarGeometry RatingBar(const PixelRect& cell, float rating) {
    RatingBarGeometry geometry;
    // A cell 20 pixels wide or less returns drawn false with empty rectangles.
    if (cell.Width() <= kNarrowCell) {
        return geometry;
    }
    // NaN draws an empty bar; values outside 0..1 are clamped, so 1.7 fills the bar.
    const double v = std::isnan(rating) ? 0.0 : std::clamp(static_cast<double>(rating), 0.0, 1.0);
    geometry.drawn = true;
    geometry.frame = {cell.left + 3, cell.top + 2, cell.right - 3, cell.bottom - 2};
    PixelRect bar{geometry.frame.left + 2, geometry.frame.top + 2, geometry.frame.right - 2,
                  geometry.frame.bottom - 2};
    // The bar keeps the inner left edge and takes the rating's share of the inner width, cut down:
    // 0.5 of 90 pixels gives 45.
    bar.right = bar.left + static_cast<int32_t>(bar.Width() * v);
    geometry.bar = bar;
    return geometry;
}

BandPicture BandPictureBars(const PixelRect& rect, const uint8_t* picture) {
    BandPicture result;
    const int32_t w = rect.Width();
    const int32_t h = rect.Height();
    // Under 4 pixels high there are no bars and no outline.
    if (h < 4) {
        return result;
    }
    result.outlined = w > 95;
    result.bars.reserve(AnalysisData::kPictureBands);
    // Edges are spread over w - 1 pixels in 64-bit arithmetic. With w = 65 the span is 64 and bar
    // 3 runs from left + 6 to left + 8, so neighbouring bars share an edge.
    const int64_t span = w - 1;
    // Reads picture[0] through picture[kPictureBands - 1], so the caller must pass that many
    // bytes.
    for (int32_t i = 0; i < static_cast<int32_t>(AnalysisData::kPictureBands); ++i) {
        BandBar bar;
        bar.left = rect.left + static_cast<int32_t>(i * span / 32);
        bar.right = rect.left + static_cast<int32_t>((i + 1) * span / 32);
        bar.bottom = rect.bottom - 1;
        // Scales the byte from 0..255 to 0..h-1: 255 reaches up to bottom - (h - 1), and 0 leaves
        // a bar one row high.
        bar.top = bar.bottom - static_cast<int32_t>(picture[i] * (h - 1) / 255);
        result.bars.push_back(bar);
    }
    return result;
}

bool SpectrumArea(const PixelRect& cell, PixelRect& area) {
    area = {cell.left + 1, cell.top + 1, cell.right - 1, cell.bottom - 1};
    return area.Width() >= 32;
}

std::vector<uint32_t> AnalysisKeyCommands(const ListKey& key) {
    std::vector<uint32_t> commands;
    const auto ctrlWith = [&key](char16_t letter) { return key.ctrl && key.letter == letter; };
    if (key.isDelete) {
        commands.push_back(cmd::kDelete);
    }
    if (ctrlWith(u'P')) {
        commands.push_back(cmd::kPlay);
    }
    // Space or Ctrl+M marks; Ctrl+M also matches the move test below, which gives kMarkUnmark and
    // then kMove.
    if (key.isSpace || ctrlWith(u'M')) {
        commands.push_back(cmd::kMarkUnmark);
    }
    if (ctrlWith(u'B')) {
        commands.push_back(cmd::kBrowse);
    }
    if (ctrlWith(u'I')) {
        commands.push_back(cmd::kIgnore);
    }
    if (ctrlWith(u'M')) {
        commands.push_back(cmd::kMove);
    }
    if (ctrlWith(u'S')) {
        commands.push_back(cmd::kSpectrum);
    }
    if (ctrlWith(u'N')) {
        commands.push_back(cmd::kNetFind);
    }
    return commands;
}
