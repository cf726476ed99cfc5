#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A list's header as a column layout drives it: one section per slot, shown or hidden, in a display order
// of its own. Implemented by the widgets over their header, by tests over a vector.
class IColumnHeader {
public:
    virtual ~IColumnHeader() = default;

    virtual bool IsShown(int32_t slot) const = 0;
    // The slot shown at a display position among the shown ones; -1 outside.
    virtual int32_t SlotAt(int32_t position) const = 0;
    virtual int32_t Position(int32_t slot) const = 0;
    virtual int32_t Width(int32_t slot) const = 0;
    // Shows the slot at `width` right after `after` in display order (-1: last).
    virtual void Show(int32_t slot, int32_t width, int32_t after) = 0;
    virtual void Hide(int32_t slot) = 0;
};

// A saved column layout ("ResultsColumns", "AnalysisColumns"): per slot the slot shown just before it (-1
// for none, kept while hidden so the column returns to its place) and the width (0 or less: hidden, at
// the magnitude). Slot 0 is the file column, which is always shown.
class CColumnLayout {
public:
    struct Slot {
        int32_t previous = -1;
        int32_t width = 100;
    };

    // `operation` and `site` name the failure entry of a switch outside the slots.
    CColumnLayout(int32_t slotCount, const char* operation, int site);

    // Reads the text: entries up to the first malformed one; slots without an entry are shown at 100.
    void Parse(std::u16string_view text);
    std::u16string Format() const;
    const Slot& At(int32_t slot) const { return m_slots[static_cast<size_t>(slot)]; }
    int32_t SlotCount() const { return static_cast<int32_t>(m_slots.size()); }

    // Shows the slots of the parsed layout on the header: first those without predecessor, then the
    // others, each after its nearest shown predecessor.
    void Apply(IColumnHeader& header);
    // Shows a hidden slot or hides a shown one. False for a slot outside the layout (logged), or for the
    // file slot, which always stays.
    bool Switch(IColumnHeader& header, int32_t slot);
    // Takes the header's widths and order into the layout, for saving.
    void Capture(const IColumnHeader& header);

private:
    void ShowSlot(IColumnHeader& header, int32_t slot);

    std::vector<Slot> m_slots;
    const char* m_operation;
    int m_site;
};
