#include "ui/core/results/ResultsColumns.h"

#include "app/Logger.h"
#include "platform/ResultCodes.h"
#include "platform/Text.h"

#include <cstdlib>
#include <string>

namespace {

constexpr const char16_t* kTitles[kSlotCount] = {u"RESULTS_FILE",    u"RESULTS_CONTENT",  u"RESULTS_TAGS",
                                                 u"RESULTS_PRECISE", u"RESULTS_DURATION", u"RESULTS_SIZE",
                                                 u"RESULTS_BITRATE", u"RESULTS_ARTIST",   u"RESULTS_TITLE",
                                                 u"RESULTS_ALBUM",   u"RESULTS_GROUP"};

// Decimal conversion as the settings were written: an optional sign, then digits, stopping at the
// first other character.
int32_t ToInt(std::u16string_view text) {
    bool negative = false;
    size_t i = 0;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i++] == u'-';
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > 0x7FFFFFFF) {
            value = 0x7FFFFFFF;
        }
    }
    return static_cast<int32_t>(negative ? -value : value);
}

} // namespace

const char16_t* ResultsSlotTitle(int32_t slot) {
    return slot >= 0 && slot < kSlotCount ? kTitles[slot] : u"";
}

bool ResultsSlotRightAligned(int32_t slot) {
    return slot == kSlotDuration || slot == kSlotSize || slot == kSlotBitrate;
}

void CResultsColumns::Parse(std::u16string_view text) {
    m_slots.fill(Slot{});
    size_t slot = 0;
    while (slot < m_slots.size()) {
        const size_t end = text.find(u';');
        if (end == std::u16string_view::npos) {
            break;
        }
        const std::u16string_view entry = text.substr(0, end);
        const size_t colon = entry.find(u':');
        if (colon == std::u16string_view::npos) {
            break;
        }
        Slot& parsed = m_slots[slot++];
        parsed.previous = ToInt(entry.substr(0, colon));
        if (parsed.previous < 0 || parsed.previous >= kSlotCount) {
            parsed.previous = -1;
        }
        parsed.width = ToInt(entry.substr(colon + 1));
        text.remove_prefix(end + 1);
    }
    // The file column is always shown.
    m_slots[kSlotFile].width = std::abs(m_slots[kSlotFile].width);
    if (m_slots[kSlotFile].width == 0) {
        m_slots[kSlotFile].width = 300;
    }
}

std::u16string CResultsColumns::Format() const {
    std::string text;
    for (const Slot& slot : m_slots) {
        text += std::to_string(slot.previous) + ':' + std::to_string(slot.width) + ';';
    }
    return kes::AsciiToUtf16(text);
}

void CResultsColumns::Apply(IColumnHeader& header) {
    for (const bool first : {true, false}) {
        for (int32_t slot = 0; slot < kSlotCount; ++slot) {
            const Slot& entry = m_slots[static_cast<size_t>(slot)];
            if ((entry.previous == -1) == first && entry.width >= 1 && !header.IsShown(slot)) {
                ShowSlot(header, slot);
            }
        }
    }
}

void CResultsColumns::ShowSlot(IColumnHeader& header, int32_t slot) {
    Slot& entry = m_slots[static_cast<size_t>(slot)];
    entry.width = std::abs(entry.width);
    // The nearest shown predecessor through the chain of hidden ones; at most ten steps, so a chain
    // that loops ends.
    int32_t after = entry.previous;
    for (int step = 0; after != -1 && !header.IsShown(after) && step < 10; ++step) {
        after = m_slots[static_cast<size_t>(after)].previous;
    }
    if (after != -1 && !header.IsShown(after)) {
        after = -1;
    }
    header.Show(slot, entry.width == 0 ? 100 : entry.width, after);
}

bool CResultsColumns::Switch(IColumnHeader& header, int32_t slot) {
    if (slot < 0 || slot >= kSlotCount) {
        LogFailure("CResultsView::SwitchField", 635, E_FAIL);
        return false;
    }
    if (slot == kSlotFile) {
        return false;
    }
    if (!header.IsShown(slot)) {
        ShowSlot(header, slot);
        return true;
    }
    Slot& entry = m_slots[static_cast<size_t>(slot)];
    entry.width = header.Width(slot);
    const int32_t position = header.Position(slot);
    entry.previous = position > 0 ? header.SlotAt(position - 1) : -1;
    header.Hide(slot);
    return true;
}

void CResultsColumns::ShowScoreColumns(IColumnHeader& header, uint32_t methods) {
    const std::pair<int32_t, uint32_t> scores[] = {{kSlotContent, 2}, {kSlotTags, 1}, {kSlotPrecise, 4}};
    for (const auto& [slot, bit] : scores) {
        if (header.IsShown(slot) != ((methods & bit) != 0)) {
            Switch(header, slot);
        }
    }
}

void CResultsColumns::Capture(const IColumnHeader& header) {
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        Slot& entry = m_slots[static_cast<size_t>(slot)];
        if (header.IsShown(slot)) {
            const int32_t position = header.Position(slot);
            entry.previous = position > 0 ? header.SlotAt(position - 1) : -1;
            entry.width = header.Width(slot);
        } else {
            entry.width = -std::abs(entry.width);
        }
    }
}
