/*
 * Ranks two duplicate files by a list of criterion codes, and parses that list from settings text.
 * The parsed list is accepted only when its codes are a rearrangement of the default order;
 * otherwise the default replaces it.
 */
#include "ui/core/results/CompareFiles.h"

#include <algorithm>

namespace {

// Compares instead of subtracting, because subtracting uint64_t values would wrap around.
int Sign(uint64_t a, uint64_t b) {
    return a > b ? 1 : (a < b ? -1 : 0);
}

int CompareTags(const ResultFileInfo& a, const ResultFileInfo& b) {
    const auto filled = [](const ResultFileInfo& info) {
        return static_cast<uint64_t>(!info.artist.empty()) + !info.title.empty() + !info.album.empty();
    };
    const auto length = [](const ResultFileInfo& info) {
        return static_cast<uint64_t>(info.artist.size() + info.title.size() + info.album.size());
    };
    // More filled fields wins first; only a tie falls to total length. For example, artist plus
    // title (2 fields) beats a long title alone (1 field).
    const int byCount = Sign(filled(a), filled(b));
    return byCount != 0 ? byCount : Sign(length(a), length(b));
}

} // namespace

int CompareFilesByOrder(const CriteriaOrder& order, const ResultFileInfo* file1, int32_t group1,
                        const ResultFileInfo* file2, int32_t group2) {
    if (file1 == nullptr || file2 == nullptr) {
        // Both null gives 0-0 = 0. Only file1 null gives 0-1 = -1, so the file with details ranks
        // higher.
        return (file1 != nullptr) - (file2 != nullptr);
    }
    for (const int32_t code : order) {
        int result = 0;
        switch (code) {
        case 1:
            result = Sign(file1->bitrate, file2->bitrate);
            break;
        case 2:
            result = Sign(file1->size, file2->size);
            break;
        case 3:
            result = Sign(file1->duration, file2->duration);
            break;
        case 4:
            result = CompareTags(*file1, *file2);
            break;
        case 5:
            // The lower folder group number is the preferred one.
            result = group1 < group2 ? 1 : (group1 > group2 ? -1 : 0);
            break;
        default:
            break;
        }
        if (result != 0) {
            return result;
        }
    }
    return 0;
}

bool ParseCriteriaOrder(std::u16string_view text, CriteriaOrder& order) {
    CriteriaOrder codes{};
    size_t found = 0;
    // Stops once the array is full, so later numbers are ignored. Fewer numbers leave zeros, which
    // then fail the check.
    for (size_t i = 0; i < text.size() && found < codes.size();) {
        if (text[i] < u'0' || text[i] > u'9') {
            ++i;
            continue;
        }
        int64_t value = 0;
        for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
            // Capping at 1000 keeps a long run of digits from overflowing; any value above 5 fails
            // the check anyway.
            value = std::min<int64_t>(value * 10 + (text[i] - u'0'), 1000);
        }
        codes[found++] = static_cast<int32_t>(value);
    }
    CriteriaOrder sorted = codes;
    std::sort(sorted.begin(), sorted.end());
    // For example, "3,1,2,5,4" sorts to the default and is kept as written. "1 1 2 3 4" does not
    // sort to it, so the default is stored.
    if (sorted != kDefaultCriteriaOrder) {
        order = kDefaultCriteriaOrder;
        return false;
    }
    order = codes;
    return true;
}
