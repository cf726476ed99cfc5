/*
 * Computes the texts and positions of a spectrum plot's two axis labels. Each axis first gets
 * fixed labels at both ends. A labeller then fills the free span between them: it picks a round
 * value there through ValueInSpan and NiceValue, places it, and recurses into the spans left on
 * either side. It keeps kGap pixels clear and stops once a span is kSmallestSpan or narrower. The
 * labellers hold references to the box, the measuring function and the output vector, so they live
 * only within one call.
 */
#include "ui/core/spectrum/SpectrumAxes.h"

#include "ui/core/Formatters.h"

#include <cstdio>

namespace {

constexpr int32_t kLevelLabelWidth = 48;
constexpr int32_t kFrequencyRowHeight = 20;
// Spans this small get no label, and labels keep this distance from their neighbours.
constexpr int32_t kSmallestSpan = 9;
constexpr int32_t kGap = 10;

// Widens byte by byte, which fits only ASCII text such as the snprintf output below.
std::u16string Ascii(const char* text) {
    std::u16string out;
    for (; *text != '\0'; ++text) {
        out.push_back(static_cast<char16_t>(*text));
    }
    return out;
}

// Logarithmic values count dB down from full scale. Linear values count hundredths down from 1, so
// value 25 shows "0.75".
std::u16string LevelText(int64_t value, bool logarithmic) {
    char text[32];
    if (logarithmic) {
        std::snprintf(text, sizeof text, "-%lld dB", static_cast<long long>(value));
    } else {
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(100 - value) / 100.0);
    }
    return Ascii(text);
}

// The round value for a span of an axis `length` pixels long from `origin` showing 0 .. `range`. The span's
// ends are turned into values rounded down; when the value found that way lies above the span's start
// (on a long axis one step covers many pixels, and 0 is round) it would sit on the previous label and
// leave the same span to label again for ever, so the start is rounded up instead.
int64_t ValueInSpan(int32_t spanStart, int32_t spanEnd, int64_t origin, int64_t length, int64_t range) {
    // start is left undivided so that the value can be rounded down here and, in the retry,
    // rounded up from the same product.
    const int64_t start = (spanStart - origin) * range;
    const int64_t end = (spanEnd - origin) * range / length;
    // Example: origin 0, length 300, range 150, span 40..110. start is 6000 and end is 55, so
    // NiceValue(20, 55) gives 20. Its pixel is 300 * 20 / 150 = 40, which is not above 40 - kGap,
    // so 20 is kept.
    const int64_t value = NiceValue(start / length, end);
    // The chosen value is mapped back to its pixel to see whether it landed more than kGap above
    // the span.
    if (origin + length * value / range >= spanStart - kGap) {
        return value;
    }
    return NiceValue((start + length - 1) / length, end);
}

class LevelLabeller {
public:
    // Holds references only, so the box and the label vector must outlive the labeller.
    LevelLabeller(const PixelRect& box, bool logarithmic, int32_t textHeight,
                  std::vector<SpectrumAxisLabel>& labels)
        : m_box(box), m_logarithmic(logarithmic), m_textHeight(textHeight), m_labels(labels) {}

    // Each call adds at most one label and then recurses on what is left above and below it.
    // Because the leftover spans exclude the label plus kGap, labels cannot overlap.
    void Label(int32_t spanTop, int32_t spanBottom) {
        if (spanBottom - spanTop <= kSmallestSpan) {
            return;
        }
        // Values are measured from the top of the box: 0..150 dB down, or 0..100 hundredths when
        // linear.
        const int64_t range = m_logarithmic ? 150 : 100;
        const int64_t value = ValueInSpan(spanTop, spanBottom, m_box.top, m_box.Height(), range);
        const auto y = static_cast<int32_t>(m_box.top + m_box.Height() * value / range);
        const PixelRect label{m_box.left, y + 2, m_box.left + kLevelLabelWidth, y + 2 + m_textHeight};
        // When the text would reach the span's end, or the line falls more than kGap before the
        // span, this span gets no label at all.
        if (label.bottom >= spanBottom || y < spanTop - kGap) {
            return;
        }
        m_labels.push_back({LevelText(value, m_logarithmic), label, y});
        Label(spanTop, y - kGap);
        Label(label.bottom + kGap, spanBottom);
    }

private:
    const PixelRect& m_box;
    bool m_logarithmic;
    int32_t m_textHeight;
    std::vector<SpectrumAxisLabel>& m_labels;
};

class FrequencyLabeller {
public:
    FrequencyLabeller(const PixelRect& box, int64_t nyquist,
                      const std::function<int32_t(std::u16string_view)>& textWidth,
                      std::vector<SpectrumAxisLabel>& labels)
        : m_box(box), m_nyquist(nyquist), m_textWidth(textWidth), m_labels(labels) {}

    void Label(int32_t spanLeft, int32_t spanRight) {
        if (spanRight - spanLeft <= kSmallestSpan) {
            return;
        }
        // Frequencies run from 0 Hz at box.left to the Nyquist frequency at the right edge.
        const int64_t value = ValueInSpan(spanLeft, spanRight, m_box.left, m_box.Width(), m_nyquist);
        const auto x = static_cast<int32_t>(m_box.left + m_box.Width() * value / m_nyquist);
        std::u16string text = FormatNumber(static_cast<uint32_t>(value));
        const int32_t textLeft = x + 2;
        const PixelRect label{textLeft, m_box.bottom - kFrequencyRowHeight, textLeft + m_textWidth(text),
                              m_box.bottom};
        // An empty formatted number also leaves the span unlabelled.
        if (text.empty() || label.right >= spanRight || x < spanLeft - kGap) {
            return;
        }
        m_labels.push_back({std::move(text), label, x});
        Label(spanLeft, x - kGap);
        Label(label.right + kGap, spanRight);
    }

private:
    const PixelRect& m_box;
    int64_t m_nyquist;
    const std::function<int32_t(std::u16string_view)>& m_textWidth;
    std::vector<SpectrumAxisLabel>& m_labels;
};

} // namespace

// Rounds the midpoint to ever finer multiples and returns the first one inside [a, b). Example: a
// 20, b 55 gives sum 75. Every step down to {40, 20} gives 75 / 40 * 20 = 20, which lies in range.
int64_t NiceValue(int64_t a, int64_t b) {
    const int64_t sum = a + b;
    struct Step {
        int64_t divisor;
        int64_t multiple;
    };
    static constexpr Step kSteps[] = {{20000, 10000}, {10000, 5000}, {4000, 2000}, {2000, 1000},
                                      {1000, 500},    {400, 200},    {200, 100},   {100, 50},
                                      {40, 20},       {20, 10},      {10, 5}};
    for (const Step& step : kSteps) {
        // divisor is twice multiple, so this is (a + b) / 2 rounded down to a multiple of
        // `multiple`.
        const int64_t value = sum / step.divisor * step.multiple;
        if (value >= a && value < b) {
            return value;
        }
    }
    // When no multiple of 5 fits, the midpoint rounded down to even is tried, else the plain
    // midpoint is returned.
    const int64_t half = sum / 2;
    const int64_t even = half - half % 2;
    return even >= a && even < b ? even : half;
}

std::vector<SpectrumAxisLabel> LevelAxisLabels(const PixelRect& box, bool logarithmic, int32_t textHeight) {
    std::vector<SpectrumAxisLabel> labels;
    if (box.Height() <= 0) {
        return labels;
    }
    const int32_t right = box.left + kLevelLabelWidth;
    // The top and bottom labels sit 2 pixels inside the box, with their lines on box.top and
    // box.bottom.
    labels.push_back(
        {logarithmic ? u"0 dB" : u"1", {box.left, box.top + 2, right, box.top + 2 + textHeight}, box.top});
    labels.push_back({logarithmic ? u"-150 dB" : u"0",
                      {box.left, box.bottom - 2 - textHeight, right, box.bottom - 2},
                      box.bottom});
    // The free span starts 12 pixels beyond each end label's text.
    LevelLabeller(box, logarithmic, textHeight, labels)
        .Label(box.top + textHeight + 12, box.bottom - textHeight - 12);
    return labels;
}

std::vector<SpectrumAxisLabel>
FrequencyAxisLabels(const PixelRect& box, uint32_t sampleRate,
                    const std::function<int32_t(std::u16string_view)>& textWidth) {
    std::vector<SpectrumAxisLabel> labels;
    // Integer halving: a rate of 0 or 1 gives 0, and the axis then gets no labels.
    const int64_t nyquist = sampleRate / 2;
    if (box.Width() <= 0 || nyquist <= 0) {
        return labels;
    }
    const int32_t row = box.bottom - kFrequencyRowHeight;
    const std::u16string zero = u"0";
    const int32_t zeroWidth = textWidth(zero);
    labels.push_back({zero, {box.left + 2, row, box.left + 2 + zeroWidth, box.bottom}, box.left});
    std::u16string end = FormatNumber(static_cast<uint32_t>(nyquist));
    const int32_t endWidth = textWidth(end);
    // Right-aligned 2 pixels inside box.right, with its width measured first.
    labels.push_back({std::move(end), {box.right - 2 - endWidth, row, box.right - 2, box.bottom}, box.right});
    FrequencyLabeller(box, nyquist, textWidth, labels)
        .Label(box.left + zeroWidth + 12, box.right - endWidth - 12);
    return labels;
}
