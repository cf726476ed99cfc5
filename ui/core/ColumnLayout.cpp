/*
 * Keeps a column layout as one record per slot and moves it between saved text of
 * "previous:width;" entries and a header. Parse fills m_slots, then Apply shows those slots on the
 * header. Switch toggles one slot while the list is up. Capture takes the header back into m_slots
 * so that Format can save it. Every method shares m_slots, whose size the constructor fixes.
 */
#include "ui/core/ColumnLayout.h"

#include "app/Logger.h"
#include "platform/ResultCodes.h"
#include "platform/Text.h"

#include <cstdlib>

namespace {

// Decimal conversion as the settings were written: an optional sign, then digits, stopping at the
// first other character.
int32_t ToInt(std::u16string_view text) {
    // Example: "-12x" reads the sign, then 12, stops at 'x' and gives -12; text without digits
    // gives 0. The value is clamped to 2147483647 after each digit, so a long run of digits cannot
    // overflow.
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

CColumnLayout::CColumnLayout(int32_t slotCount, const char* operation, int site)
    : m_slots(static_cast<size_t>(slotCount)), m_operation(operation), m_site(site) {}

void CColumnLayout::Parse(std::u16string_view text) {
    // Slots past the last well-formed entry keep these defaults: no predecessor, width 100.
    std::fill(m_slots.begin(), m_slots.end(), Slot{});
    size_t slot = 0;
    while (slot < m_slots.size()) {
        const size_t end = text.find(u';');
        // An entry needs its closing ';', so a last entry without one is dropped.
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
        // A predecessor outside the slots becomes -1, so ShowSlot can index m_slots with it.
        if (parsed.previous < 0 || parsed.previous >= SlotCount()) {
            parsed.previous = -1;
        }
        parsed.width = ToInt(entry.substr(colon + 1));
        text.remove_prefix(end + 1);
    }
    // The file column is always shown.
    m_slots[0].width = std::abs(m_slots[0].width);
    if (m_slots[0].width == 0) {
        m_slots[0].width = 300;
    }
}

std::u16string CColumnLayout::Format() const {
    std::string text;
    for (const Slot& slot : m_slots) {
        text += std::to_string(slot.previous) + ':' + std::to_string(slot.width) + ';';
    }
    return kes::AsciiToUtf16(text);
}

void CColumnLayout::Apply(IColumnHeader& header) {
    // The first pass shows only slots without a predecessor. A follower of such a slot then finds
    // it shown in the second pass.
    for (const bool first : {true, false}) {
        for (int32_t slot = 0; slot < SlotCount(); ++slot) {
            const Slot& entry = m_slots[static_cast<size_t>(slot)];
            if ((entry.previous == -1) == first && entry.width >= 1 && !header.IsShown(slot)) {
                ShowSlot(header, slot);
            }
        }
    }
}

void CColumnLayout::ShowSlot(IColumnHeader& header, int32_t slot) {
    Slot& entry = m_slots[static_cast<size_t>(slot)];
    entry.width = std::abs(entry.width);
    // The nearest shown predecessor through the chain of hidden ones; bounded, so a chain that loops
    // ends.
    int32_t after = entry.previous;
    for (int32_t step = 0; after != -1 && !header.IsShown(after) && step < SlotCount(); ++step) {
        after = m_slots[static_cast<size_t>(after)].previous;
    }
    // When the walk ends on a hidden slot, the column goes last.
    if (after != -1 && !header.IsShown(after)) {
        after = -1;
    }
    header.Show(slot, entry.width == 0 ? 100 : entry.width, after);
}

bool CColumnLayout::Switch(IColumnHeader& header, int32_t slot) {
    if (slot < 0 || slot >= SlotCount()) {
        LogFailure(m_operation, m_site, E_FAIL);
        return false;
    }
    if (slot == 0) {
        return false;
    }
    if (!header.IsShown(slot)) {
        ShowSlot(header, slot);
        return true;
    }
    Slot& entry = m_slots[static_cast<size_t>(slot)];
    // The width and the left neighbour are kept so that ShowSlot later puts the column back where
    // it was.
    entry.width = header.Width(slot);
    const int32_t position = header.Position(slot);
    entry.previous = position > 0 ? header.SlotAt(position - 1) : -1;
    header.Hide(slot);
    return true;
}

void CColumnLayout::Capture(const IColumnHeader& header) {
    for (int32_t slot = 0; slot < SlotCount(); ++slot) {
        Slot& entry = m_slots[static_cast<size_t>(slot)];
        if (header.IsShown(slot)) {
            const int32_t position = header.Position(slot);
            entry.previous = position > 0 ? header.SlotAt(position - 1) : -1;
            entry.width = header.Width(slot);
        } else {
            // A hidden slot keeps its predecessor and the magnitude of its width; the minus sign
            // is what Apply reads as hidden.
            entry.width = -std::abs(entry.width);
        }
    }
}
