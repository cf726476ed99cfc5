/*
 * Formats the status panes and tab titles from plain counts. The translator is passed in, so the
 * texts depend only on the arguments.
 */
#include "ui/core/StatusTexts.h"

#include <string>

namespace {

std::u16string Decimal(int32_t value) {
    const std::string digits = std::to_string(value);
    // to_string yields only ASCII digits and a minus sign, so each char widens to the same
    // char16_t.
    return std::u16string(digits.begin(), digits.end());
}

} // namespace

std::u16string TitleWithCount(std::u16string_view title, int32_t count) {
    std::u16string text(title);
    // A negative count still gets parentheses; only zero is left bare.
    if (count != 0) {
        text += u" (" + Decimal(count) + u")";
    }
    return text;
}

std::u16string NetworkTabTitle(const char16_t* (*translate)(const char16_t*)) {
    return std::u16string(translate(u"NETWORK")) + u" (beta)";
}

StatusTexts BuildStatusTexts(const StatusCounts& counts, const char16_t* (*translate)(const char16_t*)) {
    StatusTexts texts;
    // Pair counts of zero or below leave the pane empty, disable the result commands and show the
    // Results title without a count. Example: 3 pairs give "3 " plus the translated duplicates
    // word, and the title gains " (3)".
    if (counts.pairs >= 1) {
        texts.pairsPane = Decimal(counts.pairs) + u" " + translate(u"STATUS_DUPLICATES");
    }
    texts.resultCommands = counts.pairs >= 1;
    texts.resultsTitle = TitleWithCount(translate(u"RESULTS"), counts.pairs < 1 ? 0 : counts.pairs);
    texts.analysisTitle = TitleWithCount(translate(u"ANALYSIS"), counts.analysed);
    texts.cachePane = std::u16string(translate(u"STATUS_CACHE")) + u": " + Decimal(counts.cache);
    // Example: done 4 and queued 10 give the translated new-files text followed by ": 4/10".
    texts.progressPane = std::u16string(translate(u"STATUS_NEW")) + u": " + Decimal(counts.done) + u"/" +
                         Decimal(counts.queued);
    return texts;
}
